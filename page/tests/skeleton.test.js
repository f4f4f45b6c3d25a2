// The page file as a whole: format, head, body skeleton, script tables, icons, brand mark, favicon.
const fs = require('node:fs');
const path = require('node:path');
const { test, expect, openPage, pageUrl } = require('./helpers');
const { lucide, ownGlyphs, iconSetMarkup } = require('./facts');

const root = path.resolve(__dirname, '../..');
const file = fs.readFileSync(path.join(root, 'dist/Tovu.html'));
const html = file.toString('utf8');
const base64Of = (name) => fs.readFileSync(path.join(root, 'page/assets', name)).toString('base64');
const count = (text, part) => text.split(part).length - 1;

test.describe('page file format', () => {
  test('is UTF-8 with LF line ends and no BOM, with every medium as unbroken base64', () => {
    expect([...file.subarray(0, 3)]).not.toEqual([0xef, 0xbb, 0xbf]);
    expect(Buffer.from(html, 'utf8').equals(file)).toBe(true);
    expect(html).not.toContain('\r');
    expect(html).not.toContain('{{');
    for (const name of ['font/dm-sans-latin-wght-normal.woff2', 'mark.svg']) {
      expect(count(html, base64Of(name)), name).toBe(1);
    }
    expect(html).toContain(`url(data:font/woff2;base64,${base64Of('font/dm-sans-latin-wght-normal.woff2')}) format("woff2")`);
  });

  test('carries each picture twice, byte for byte the same, and each recording once', () => {
    for (const id of ['lake', 'rain', 'sea']) {
      expect(count(html, `data:image/webp;base64,${base64Of(`pictures/${id}.webp`)}`), id).toBe(2);
    }
    for (const id of ['wind', 'keys', 'bird', 'rain', 'wave', 'fire']) {
      expect(count(html, `'${base64Of(`sounds/${id}.mp3`)}'`), id).toBe(1);
    }
  });

  test('opens its script with the three tables before any code, and the code with $, all, shapes, icon and the brand mark', () => {
    const script = html.slice(html.indexOf('<script>\n') + 9, html.lastIndexOf('</script>'));
    // The script's top-level statements as they open a line, comments left out; the rest of the order is free.
    const statements = script.split('\n').filter((line) => /^[^\s/}\])]/.test(line));
    const opening = [/^const icons = \{$/, /^window\.soundData = \{$/, /^const artwork = \{$/, /^const \$ = /, /^const all = /,
      /^const shapes = \{$/, /^function icon\(/, /^for \(const brand of all\('\.brand'\)\)/];
    expect(statements.slice(0, opening.length).map((line, k) => opening[k].test(line) || line)).toEqual(opening.map(() => true));
  });

  test('keeps its script to Latin-1, so the engine holds the 8 MB text at one byte a character', () => {
    const script = html.slice(html.indexOf('<script>\n'), html.lastIndexOf('</script>'));
    expect(script.match(/[^\u0000-\u00ff]/gu) ?? []).toEqual([]);
  });
});

test.describe('head', () => {
  test('holds charset, viewport, title, the app mark favicon and the style with the font face', async ({ page }) => {
    await openPage(page);
    const head = await page.evaluate(() => [...document.head.children].map((el) => el.outerHTML.slice(0, 80)));
    expect(head.map((tag) => tag.match(/^<(\w+)/)[1])).toEqual(['meta', 'meta', 'title', 'link', 'style']);
    expect(head[0]).toBe('<meta charset="utf-8">');
    expect(head[1]).toBe('<meta name="viewport" content="width=device-width,initial-scale=1">');
    expect(await page.title()).toBe('Tovu');
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('de');

    const href = await page.getAttribute('link[rel="icon"]', 'href');
    expect(href.startsWith('data:image/svg+xml;base64,')).toBe(true);
    const svg = Buffer.from(href.slice(26), 'base64');
    expect(svg.length).toBe(238);
    expect(svg.toString()).toBe('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48">' +
      '<rect width="48" height="48" rx="12" fill="#133b31"/><path d="M9 29v-5m6 8V17m6 18V10m6 23V19m6 12V15m6 14v-7" ' +
      'stroke="#fff4d9" stroke-width="4.3" stroke-linecap="round"/></svg>\n');

    const face = await page.evaluate(async () => {
      await document.fonts.load('16px DM');
      const [font] = [...document.fonts];
      return { count: document.fonts.size, family: font.family, weight: font.weight, display: font.display,
        style: font.style, status: font.status, covers: document.fonts.check('16px DM', 'äöüß·…„“') };
    });
    expect(face).toEqual({ count: 1, family: 'DM', weight: '100 1000', display: 'swap', style: 'normal',
      status: 'loaded', covers: true });
  });
});

test.describe('body skeleton', () => {
  test('carries the hero with landscape, header, panel and player bar, then one classic script', async ({ page }) => {
    const source = html.slice(html.indexOf('<body'), html.indexOf('<script>'));
    expect(source).toContain('<body class="desktop">');
    expect(source).toContain('<button id="info">Info &amp; Daten</button>');
    expect(source).toContain('<section id="panel" aria-label="Klangmixer"></section>');
    expect(source).toContain('<div class="player"></div>');
    expect(source).toMatch(/<div class="landscape" aria-hidden="true"><img class="selected" alt="" src="data:image\/webp;base64,[^"]+"><img alt="" src/);

    await openPage(page);
    const skeleton = await page.evaluate(() => ({
      body: document.body.className,
      outside: [...document.body.children].map((el) => el.tagName + (el.id ? '#' + el.id : '')),
      hero: [...$('main.hero').children].map((el) => el.tagName + (el.className ? '.' + el.className : '')),
      landscape: all('.landscape img').map((img) => [img.alt, img.src === artwork[['lake', 'rain', 'sea'][all('.landscape img').indexOf(img)]],
        img.complete && img.naturalWidth > 0]),
      header: [...$('header').children].map((el) => el.className || '#' + el.id),
      wordmark: [...$('.wordmark').children].map((el) => el.tagName + ':' + el.textContent),
      scenes: all('#scenes > *').map((el) => [el.tagName, el.dataset.scene, el.textContent]),
      script: (({ type, src, text }) => ({ type, src, after: $('main').nextElementSibling.tagName }))(document.scripts[0]),
    }));
    expect(skeleton).toEqual({
      body: 'desktop',
      outside: ['MAIN', 'SCRIPT', 'DIV#toast', 'DIALOG#settings'],
      hero: ['DIV.landscape', 'HEADER', 'SECTION', 'DIV.player'],
      landscape: [['', true, true], ['', true, true], ['', true, true]],
      header: ['wordmark', '#scenes'],
      wordmark: ['H1:Tovu', 'BUTTON:Info & Daten'],
      scenes: [['BUTTON', '0', 'Bergsee'], ['BUTTON', '1', 'Nebelwald'], ['BUTTON', '2', 'Abendküste']],
      script: { type: '', src: '', after: 'SCRIPT' },
    });
    expect(await page.evaluate(() => document.scripts.length)).toBe(1);
  });
});

test.describe('script tables', () => {
  test('soundData is a window property keyed in order; icons and artwork are script constants', async ({ page }) => {
    await openPage(page);
    const tables = await page.evaluate(() => ({
      sounds: Object.keys(window.soundData),
      soundOwn: Object.hasOwn(window, 'soundData'),
      base64: Object.values(window.soundData).every((text) => /^[A-Za-z0-9+/]+={0,2}$/.test(text) && text.length % 4 === 0),
      artwork: Object.keys(artwork),
      artworkGlobal: 'artwork' in window,
      iconsGlobal: 'icons' in window,
      landscapes: all('.landscape img').map((img) => img.getAttribute('src')),
      pictures: Object.values(artwork),
    }));
    expect(tables.sounds).toEqual(['wind', 'keys', 'bird', 'rain', 'wave', 'fire']);
    expect(tables.soundOwn).toBe(true);
    expect(tables.base64).toBe(true);
    expect(tables.artwork).toEqual(['lake', 'rain', 'sea']);
    expect([tables.artworkGlobal, tables.iconsGlobal]).toEqual([false, false]);
    expect(tables.pictures).toEqual(tables.landscapes);
  });

  test('icons holds the icon set’s inner markup of the twelve icons, unchanged', async ({ page }) => {
    await openPage(page);
    const icons = await page.evaluate(() => icons);
    expect(Object.keys(icons).sort()).toEqual(Object.keys(lucide).sort());
    for (const name of Object.keys(lucide)) expect(icons[name], name).toBe(iconSetMarkup(name));
  });
});

test.describe('icon and brand mark', () => {
  test('icon wraps own glyphs first, then the icon set, in one wrapper', async ({ page }) => {
    await openPage(page);
    const result = await page.evaluate(() => {
      const parse = (markup) => {
        const box = document.createElement('div');
        box.innerHTML = markup;
        const svg = box.firstElementChild;
        return { count: box.childElementCount, attrs: Object.fromEntries([...svg.attributes].map((a) => [a.name, a.value])),
          inner: svg.innerHTML };
      };
      icons.play = '<path d="M0 0"/>'; // a same-named icon of the set must not win over the own glyph
      return { play: parse(icon('play')), waves: parse(icon('Waves')), pause: parse(icon('pause')), next: parse(icon('next')),
        shapes, wavesInner: parse(`<svg>${icons.Waves}</svg>`).inner };
    });
    const wrapper = { 'aria-hidden': 'true', viewBox: '0 0 24 24', fill: 'none', stroke: 'currentColor',
      'stroke-width': '1.85', 'stroke-linecap': 'round', 'stroke-linejoin': 'round' };
    for (const name of ['play', 'waves', 'pause', 'next']) {
      expect(result[name].count).toBe(1);
      expect(result[name].attrs).toEqual(wrapper);
    }
    for (const name of ['play', 'pause', 'next']) expect(result[name].inner, name).toBe(ownGlyphs[name]);
    expect(result.waves.inner).toBe(result.wavesInner);
  });

  test('the wordmark shows the seven-bar mark in its text colour before "Tovu"', async ({ page }) => {
    await openPage(page);
    const brand = await page.evaluate(() => {
      const [mark, ...rest] = $('.brand').childNodes;
      const bar = mark.firstElementChild;
      return { brands: all('.brand').length, tag: mark.tagName, rest: rest.map((node) => node.textContent),
        attrs: Object.fromEntries([...mark.attributes].map((a) => [a.name, a.value])), paths: mark.children.length,
        path: Object.fromEntries([...bar.attributes].map((a) => [a.name, a.value])),
        stroke: getComputedStyle(bar).stroke === getComputedStyle($('.brand')).color };
    });
    expect(brand).toEqual({ brands: 1, tag: 'svg', rest: ['Tovu'], attrs: { 'aria-hidden': 'true', viewBox: '0 0 48 48' },
      paths: 1, stroke: true,
      path: { d: 'M3 31v-7m7 11V16m7 23V7m7 29V19m7 14V12m7 19V20m7 9v-4', stroke: 'currentColor', 'stroke-width': '4.6',
        'stroke-linecap': 'round' } });
  });
});

test.describe('offline', () => {
  test('the whole page, font and pictures included, needs nothing but its own file', async ({ page }) => {
    const requests = [];
    page.on('request', (request) => requests.push(request.url()));
    await openPage(page);
    await page.evaluate(async () => {
      await document.fonts.ready;
      await Promise.all(all('img').map((img) => img.decode()));
    });
    expect(requests.filter((url) => !url.startsWith('data:'))).toEqual([pageUrl]);
  });
});
