// Runs in the page (page.evaluate(layoutFaults)): every way in which the page, as it stands, fails to show a
// text or a control whole. Answers one line per fault; an empty list is a clean layout.
//
// - the page scrolls sideways;
// - a box (control, text, card) lies partly outside the viewport across, or outside a box that clips it;
// - a text runs out of its own element's box, or a one-line text (everything but the dialog's prose and the
//   toast) takes more than one line;
// - two controls, cards or texts overlap, where neither holds the other;
// - a control cannot be hit at its centre (something else lies over it).
// Decoration is left out: the landscape pictures and the level signal's bars, which the signal clips by design.
function layoutFaults() {
  const faults = [];
  const root = document.documentElement;
  const width = root.clientWidth;
  const slack = 0.5;
  const name = (el) => el.id ? '#' + el.id : el.tagName.toLowerCase() + (el.className && typeof el.className === 'string'
    ? '.' + el.className.trim().split(/\s+/).join('.') : '') + (el.textContent.trim() ? ` "${el.textContent.trim().slice(0, 24)}"` : '');
  const shown = (el) => el.checkVisibility({ opacityProperty: false, visibilityProperty: true }) && el.getClientRects().length > 0;
  const decoration = (el) => el.closest('.landscape, .signal, svg');
  // The dialog, while open, is the only part of the page that counts: the rest lies inert under its backdrop.
  const dialog = document.querySelector('dialog[open]');
  const scope = dialog ?? document.body;
  const page = (r) => ({ left: r.left + scrollX, right: r.right + scrollX, top: r.top + scrollY, bottom: r.bottom + scrollY,
    width: r.width, height: r.height });
  const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > slack &&
    Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > slack;
  const inside = (r, box, across = true, down = true) =>
    (!across || (r.left >= box.left - slack && r.right <= box.right + slack)) &&
    (!down || (r.top >= box.top - slack && r.bottom <= box.bottom + slack));

  if (root.scrollWidth > width) faults.push(`the page scrolls sideways by ${root.scrollWidth - width}px`);

  // Boxes that clip their content, each with the directions in which it clips.
  const clippers = (el) => {
    const out = [];
    for (let up = el.parentElement; up; up = up.parentElement) {
      const style = getComputedStyle(up);
      const across = style.overflowX !== 'visible', down = style.overflowY !== 'visible';
      if (!across && !down) continue;
      // A scrolling box shows all of its content, given a scroll; it may not scroll sideways, though.
      if (/auto|scroll/.test(style.overflowY) && up.scrollWidth > up.clientWidth + 1) {
        faults.push(`${name(up)} scrolls sideways by ${up.scrollWidth - up.clientWidth}px`);
      }
      const clipsDown = down && !/auto|scroll/.test(style.overflowY);
      const clipsAcross = across && !/auto|scroll/.test(style.overflowX);
      if (clipsAcross || clipsDown) out.push({ el: up, box: page(up.getBoundingClientRect()), across: clipsAcross, down: clipsDown });
    }
    return out;
  };

  const items = [];
  const controls = [...scope.querySelectorAll('button, input, output, #panel, .player, .wordmark, #scenes, .now img')]
    .filter((el) => shown(el) && !decoration(el));
  if (dialog) controls.push(dialog);
  for (const el of controls) items.push({ el, what: name(el), box: page(el.getBoundingClientRect()), control: true });

  const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!node.textContent.trim() || el.closest('script, style') || decoration(el) || !shown(el)) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    // A line height under the font's own ascent and descent lets the glyph boxes stand out above and below the
    // line box without anything being cut: count only the line box.
    const style = getComputedStyle(el);
    const lineHeight = parseFloat(style.lineHeight);
    const rects = [...range.getClientRects()].filter((r) => r.width > 0).map(page).map((r) => {
      // The font's ascent and descent need not split evenly about the line: a pixel either way.
      const trim = Number.isFinite(lineHeight) ? Math.max(0, (r.height - lineHeight) / 2 + 1) : 0;
      return { ...r, top: r.top + trim, bottom: r.bottom - trim, height: r.height - 2 * trim };
    });
    if (!rects.length) continue;
    const text = `"${node.textContent.trim().slice(0, 32)}"`;
    const lines = new Set(rects.map((r) => Math.round(r.top)));
    const mayWrap = el.closest('#settings p, #settings h3, #toast');
    if (lines.size > 1 && !mayWrap) faults.push(`${text} wraps onto ${lines.size} lines`);
    const own = page(el.getBoundingClientRect());
    for (const r of rects) {
      if (!inside(r, own, true, !mayWrap)) faults.push(`${text} runs out of ${name(el)}`);
      items.push({ el, what: text, box: r, text: true });
    }
  }

  for (const item of items) {
    if (item.box.left < -slack || item.box.right > width + slack) {
      faults.push(`${item.what} lies outside the viewport across (${item.box.left.toFixed(1)} to ${item.box.right.toFixed(1)} of ${width})`);
    }
    for (const clip of clippers(item.el)) {
      if (clip.el === item.el) continue;
      if (!inside(item.box, clip.box, clip.across, clip.down)) faults.push(`${item.what} is clipped by ${name(clip.el)}`);
    }
  }

  // Overlaps: texts stand in their own element, so a text is compared only with what does not hold it. The toast
  // floats over the player bar by design and lets the pointer through.
  const floating = (el) => el.closest('#toast');
  for (let i = 0; i < items.length; i++) {
    for (let j = i + 1; j < items.length; j++) {
      const a = items[i], b = items[j];
      if (a.el === b.el || a.el.contains(b.el) || b.el.contains(a.el) || floating(a.el) || floating(b.el)) continue;
      if (overlap(a.box, b.box)) faults.push(`${a.what} overlaps ${b.what}`);
    }
  }

  // Hit testing catches what lies over a control from another stacking layer. Each control is scrolled into
  // view first (the page, or the dialog when its content is longer than the window), and every scroll put back.
  const scrolled = [document.scrollingElement, ...(dialog ? [dialog] : [])].map((box) => [box, box.scrollTop]);
  for (const { el, what } of items.filter((item) => item.control && /^(BUTTON|INPUT)$/.test(item.el.tagName))) {
    el.scrollIntoView({ block: 'center', inline: 'nearest', behavior: 'instant' });
    const now = el.getBoundingClientRect();
    const hit = document.elementFromPoint(now.left + now.width / 2, now.top + now.height / 2);
    if (!hit || !(el === hit || el.contains(hit))) faults.push(`${what} is covered by ${hit ? name(hit) : 'nothing'}`);
  }
  for (const [box, top] of scrolled) box.scrollTo({ top, behavior: 'instant' });
  return [...new Set(faults)];
}

module.exports = { layoutFaults };
