// Shared by the layout tests: opening the built page at an exact viewport and reading its geometry.
const { expect, openPage } = require('./helpers');

// Opens the page at an exact viewport once its font and pictures are ready.
async function openAt(page, width, height) {
  await page.setViewportSize({ width, height });
  await openPage(page);
  await settle(page);
  return page;
}

function settle(page) {
  return page.evaluate(async () => {
    await document.fonts.ready;
    await Promise.all([...document.images].map(i => i.decode().catch(() => {})));
  });
}

// Every figure the layout tests compare, in CSS pixels, relative to the hero's top left corner.
function measure(page) {
  return page.evaluate(() => {
    const $ = s => document.querySelector(s);
    const hero = $('.hero').getBoundingClientRect();
    const box = el => {
      const r = el.getBoundingClientRect();
      return { left: r.left - hero.left, top: r.top - hero.top, width: r.width, height: r.height,
               right: r.right - hero.left, bottom: r.bottom - hero.top, cx: r.left - hero.left + r.width / 2,
               cy: r.top - hero.top + r.height / 2 };
    };
    const css = el => getComputedStyle(el);
    const shown = el => css(el).display !== 'none' && el.getBoundingClientRect().width > 0;
    const picture = $('.landscape img');
    return {
      scroll: document.documentElement.scrollHeight - innerHeight,
      hero: box($('.hero')),
      header: { ...box($('header')), direction: css($('header')).flexDirection },
      wordmark: box($('.wordmark')),
      scenes: box($('#scenes')),
      sceneButton: { size: css($('#scenes button')).fontSize, padding: css($('#scenes button')).padding },
      brand: css($('.brand')).fontSize,
      panel: { ...box($('#panel')), padding: css($('#panel')).padding },
      row: { height: box($('.mixrows label')).height, columns: css($('.mixrows label')).gridTemplateColumns },
      rowsMargin: css($('.mixrows')).margin,
      timeMargin: css($('.timehead')).margin,
      aboveLine: css($('.mixactions')).paddingBottom,
      actionIcons: shown($('.mixactions svg')),
      player: { ...box($('.player')), padding: css($('.player')).padding, gap: parseFloat(css($('.player')).columnGap),
                radius: css($('.player')).borderRadius },
      now: { ...box($('.now')), minWidth: css($('.now')).minWidth },
      thumb: shown($('.now img')) ? box($('.now img')) : null,
      transport: { ...box($('.buttons')), gap: css($('.buttons')).columnGap },
      play: box($('.play')),
      signal: shown($('.signal')),
      volume: shown($('.volume')) ? box($('.volume')) : null,
      slider: box($('#volume')),
      picture: { ...box(picture), fit: css(picture).objectFit, position: css(picture).objectPosition },
    };
  });
}

// Asserts a length to within a tenth of a pixel by default, which the layout engine's 1/64 px grid allows.
function near(actual, expected, what, within = 0.1) {
  expect(Math.abs(actual - expected), `${what}: ${actual} should be ${expected}`).toBeLessThanOrEqual(within);
}

module.exports = { openAt, measure, near };
