// Shared by the layout tests: opening the built page at an exact viewport and reading its geometry.
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { expect } = require('@playwright/test');

const pageFile = process.env.TOVU_PAGE || path.resolve(__dirname, '../../dist/Tovu.html');

// A fresh context per viewport, since the display scale is fixed per context.
async function openAt(browser, { width, height, scale = 1, reducedMotion = 'no-preference' }) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale, reducedMotion });
  const page = await context.newPage();
  const problems = [];
  await page.route('**/*', route => {
    const url = route.request().url();
    if (url.startsWith('file:') || url.startsWith('data:')) return route.continue();
    problems.push(`request ${url}`);
    return route.abort();
  });
  page.on('pageerror', e => problems.push(`page error ${e.message}`));
  page.on('console', m => { if (m.type() === 'error') problems.push(`console error ${m.text()}`); });
  await page.goto(pathToFileURL(pageFile).href);
  await page.evaluate(async () => {
    await document.fonts.ready;
    await Promise.all([...document.images].map(i => i.decode().catch(() => {})));
  });
  return {
    page,
    async close() {
      await context.close();
      expect(problems, 'requests and errors while the page was open').toEqual([]);
    },
  };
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

// Asserts a length to within a tenth of a pixel, which the layout engine's 1/64 px grid allows.
function near(actual, expected, what) {
  expect(Math.abs(actual - expected), `${what}: ${actual} should be ${expected}`).toBeLessThanOrEqual(0.1);
}

module.exports = { openAt, measure, near, pageFile };
