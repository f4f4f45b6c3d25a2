// The frosted glass: blurred copies of the scene's picture under the panel, the player bar and the scene
// switcher; this piece alone writes them and the surfaces' class frosted.
// The engine redoes a live backdrop blur over the whole surface whenever anything on the page moves, and the
// level signal moves every frame while playing. Where the signal is shown, a blurred copy of the scene's
// picture under each surface, made once per size and scene, lies over the pictures under the surface and
// stands in for the live blur while playing. During a crossfade the live blur shows again: one copy per
// surface keeps the other pictures undecoded and the copies small.
// Takes: $, all (dom); index (state).

// Each surface with its blur radius and the scenes' crossfade, from the style sheet, which states them.
const sheet = getComputedStyle(document.documentElement);
const glass = [['#panel', '--blur'], ['.player', '--blur'], ['#scenes', '--blur-pill']]
  .map(([selector, radius]) => [selector, parseFloat(sheet.getPropertyValue(radius))]);
const crossfade = parseFloat(sheet.getPropertyValue('--crossfade')) * 1000;   // the sheet gives seconds
const quiet = 150;   // ms without a resize or a scene change before a copy is drawn
let frostTimer = 0;
let frostRun = 0;
let frostStale = true;
let frostScene = -1;
let frostAfter = 0;   // performance.now() at which a crossfade under way is over

function buildFrost() {
  $('.landscape').insertAdjacentHTML('beforeend', glass.map((_, g) => `<div class="frost" data-glass="${g}"><canvas></canvas></div>`).join(''));
  const resized = new ResizeObserver(() => {
    frostStale = true;
    unfrost();
    scheduleFrost();
  });
  for (const [selector] of glass) resized.observe($(selector));
  resized.observe($('.hero'));
  // Drawn only once playing (a first play is not kept waiting for them, and a page never played needs none),
  // and again for each scene.
  const changed = new MutationObserver(scheduleFrost);
  changed.observe(document.body, { attributes: true, attributeFilter: ['class'] });
  for (const img of all('.landscape img')) changed.observe(img, { attributes: true, attributeFilter: ['class'] });
}

function unfrost() {
  frostRun++;   // a drawing under way is for the old geometry or scene
  for (const element of all('.frosted')) element.classList.remove('frosted');
}

// Until the copies match the current geometry and scene the live blur shows, so the look never lags behind.
function scheduleFrost() {
  const scene = index;
  if (scene !== frostScene) {
    if (frostScene >= 0) {
      unfrost();
      frostAfter = performance.now() + crossfade + quiet;
    }
    frostStale = true;
    frostScene = scene;
  }
  if (!frostStale || !document.body.classList.contains('live')) return;
  clearTimeout(frostTimer);
  const run = ++frostRun;
  // After a quiet spell, and after a scene change once its crossfade is over.
  frostTimer = setTimeout(() => {
    if (getComputedStyle($('.signal')).display === 'none') return;
    const img = all('.landscape img')[scene];
    img.decode().then(() => {
      // One copy per idle slice keeps input and playback responsive; a newer run stops this one.
      let g = 0;
      const next = () => {
        if (run !== frostRun) return;
        frost(g, img, scene);
        if (++g < glass.length) requestIdleCallback(next);
        else frostStale = false;
      };
      requestIdleCallback(next);
    }, () => {});
  }, Math.max(quiet, frostAfter - performance.now()));
}

// Draws one copy: the picture's blur as it lies under surface g, with the backdrop mirrored at the surface's
// edges before blurring, as the engine does for a backdrop blur; the surface shows it at once.
function frost(g, img, scene) {
  const [selector, radius] = glass[g];
  const surface = $(selector);
  const scale = devicePixelRatio;
  const box = surface.getBoundingClientRect();
  const origin = $('.landscape').getBoundingClientRect();
  const x = Math.round(box.left * scale), y = Math.round(box.top * scale);
  const w = Math.round(box.right * scale) - x, h = Math.round(box.bottom * scale) - y;
  const m = Math.min(3 * radius * scale, w, h);
  if (w <= 0 || h <= 0) return;
  const style = getComputedStyle(img);
  const area = img.getBoundingClientRect();
  let [dx, dy, dw, dh] = [area.left, area.top, area.width, area.height];
  if (style.objectFit === 'cover') {
    const fit = Math.max(area.width / img.naturalWidth, area.height / img.naturalHeight);
    const [px, py] = style.objectPosition.split(' ').map((v) => parseFloat(v) / 100);
    [dw, dh] = [img.naturalWidth * fit, img.naturalHeight * fit];
    [dx, dy] = [area.left + (area.width - dw) * px, area.top + (area.height - dh) * py];
  }
  const crop = new OffscreenCanvas(w, h).getContext('2d');
  crop.setTransform(scale, 0, 0, scale, -x, -y);
  crop.drawImage(img, dx, dy, dw, dh);
  const padded = new OffscreenCanvas(w + 2 * m, h + 2 * m).getContext('2d');
  for (const i of [-1, 0, 1]) {
    for (const j of [-1, 0, 1]) {
      padded.setTransform(i ? -1 : 1, 0, 0, j ? -1 : 1, m + i * w + (i ? w : 0), m + j * h + (j ? h : 0));
      padded.drawImage(crop.canvas, 0, 0);
    }
  }
  const clip = $(`.frost[data-glass="${g}"]`);
  const canvas = clip.querySelector('canvas');
  canvas.width = w;
  canvas.height = h;
  const out = canvas.getContext('2d');
  out.filter = `blur(${radius * scale}px)`;
  out.drawImage(padded.canvas, -m, -m);
  // The scratch pictures' memory goes now, not at the next collection.
  crop.canvas.width = padded.canvas.width = 0;
  // On the surface's own outline, so that the edges of the two match where they are antialiased.
  const place = { x: box.left - origin.left, y: box.top - origin.top, w: box.width, h: box.height,
    r: parseFloat(getComputedStyle(surface).borderTopLeftRadius) };
  for (const [key, value] of Object.entries(place)) clip.style.setProperty('--' + key, value);
  clip.dataset.picture = scene;
  for (const element of [surface, clip]) element.classList.add('frosted');
}
