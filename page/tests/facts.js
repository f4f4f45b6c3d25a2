// What the tests hold the page against, written down once: the recordings' lengths, the scenes' default mixes
// and the glyphs' markup. Fixed here rather than read from the page, so that a page that changes one fails.
//
//   const { recordings, recordingSeconds, defaultMixes, glyph } = require('./facts');
const fs = require('node:fs');
const path = require('node:path');

// Each recording by its sound id, in layer order (the order of the mixer's sliders), with its length in tenths
// of a second: whole numbers, so that tenths × rate / 10 is its exact length in samples at 44.1 and 48 kHz.
const recordings = [['wave', 322], ['wind', 282], ['bird', 422], ['rain', 212], ['fire', 262], ['keys', 480]];
const recordingSeconds = Object.fromEntries(recordings.map(([id, tenths]) => [id, tenths / 10]));

// Each scene's default mix, in scene order (Bergsee, Nebelwald, Abendküste): six levels in layer order.
const defaultMixes = [[56, 35, 46, 0, 0, 0], [0, 30, 0, 51, 43, 0], [71, 33, 0, 0, 0, 35]];

// The icon set's twelve icons by the page's name for them, each with its file name in lucide-static.
const lucide = {
  Waves: 'waves', Wind: 'wind', Bird: 'bird', CloudRain: 'cloud-rain', Flame: 'flame', Piano: 'piano',
  Timer: 'timer', RotateCcw: 'rotate-ccw', Bookmark: 'bookmark', Volume2: 'volume-2', VolumeX: 'volume-x', X: 'x',
};

// The page's own glyphs, which the icon set lacks.
const ownGlyphs = {
  play: '<path d="M6.5 4.7Q6.5 2.7 8.3 3.7L21 11Q22.7 12 21 13L8.3 20.3Q6.5 21.3 6.5 19.3Z" fill="currentColor" stroke="none"></path>',
  pause: '<path d="M8 5.5v13m8-13v13" stroke-width="5"></path>',
  next: '<path d="M4.6 5.5v13L15.5 12z" fill="currentColor"></path><path d="M19 5v14" stroke-width="3"></path>',
};

// The inner markup of an icon of the set, from its own file.
function iconSetMarkup(name) {
  const svg = fs.readFileSync(path.resolve(__dirname, '../../node_modules/lucide-static/icons', `${lucide[name]}.svg`), 'utf8');
  const inner = svg.slice(svg.indexOf('>', svg.indexOf('<svg')) + 1, svg.lastIndexOf('</svg>'));
  return inner.split('\n').map((line) => line.trim()).join('');
}

// The markup of a glyph as the page shows it: the one wrapper around an own glyph or an icon of the set. Compare
// it with what the page holds after the engine has parsed both (it writes markup back in its own form).
function glyph(name) {
  return '<svg aria-hidden="true" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.85" ' +
    `stroke-linecap="round" stroke-linejoin="round">${ownGlyphs[name] ?? iconSetMarkup(name)}</svg>`;
}

module.exports = { recordings, recordingSeconds, defaultMixes, lucide, ownGlyphs, iconSetMarkup, glyph };
