// The look and layout of the built page in Chromium at exact viewports: computed geometry and styles, not pixels.
const { test, expect, playButton, sceneNames } = require('./helpers');
const { openAt, measure, near } = require('./layout-helpers');

const ink = 'rgb(17, 47, 38)';
const paper = 'rgb(252, 247, 234)';
const clear = 'rgba(0, 0, 0, 0)';
const lift = 'matrix(1, 0, 0, 1, 0, -2)';

test.describe('wide layout', () => {
  test('1144 by 821 uses no size query', async ({ page }) => {
    await openAt(page, 1144, 821);
    const m = await measure(page);
    near(m.header.height, 90.31, 'header height (11vh)');
    expect(m.brand).toBe('32px');
    near(m.hero.height, 821, 'hero height');
    expect(m.scroll).toBe(0);
    near(m.panel.left, 57.2, 'panel left (5vw)');
    near(m.panel.cy, 377.66, 'panel centre (46%)');
    expect(m.panel.width).toBe(445);
    expect(m.panel.padding).toBe('28px 32px');
    near(m.player.width, 1029.6, 'player width (90vw)');
    near(m.player.cx, 572, 'player centre');
    near(m.hero.height - m.player.bottom, 32.84, 'player above the bottom (4%)');
    near(m.player.gap, 34.32, 'player gap (3vw)');
    expect(m.player.padding).toBe('17px 26px 17px 18px');
    expect(m.row.height).toBe(44);
    expect(m.row.columns).toMatch(/^22px 87px [\d.]+px 38px$/);
    expect(m.now.minWidth).toBe('190px');
    expect(m.thumb).toMatchObject({ width: 58, height: 58 });
    expect(m.play).toMatchObject({ width: 52, height: 52 });
    expect(m.signal).toBe(true);
    expect(m.volume).not.toBeNull();
    expect(m.slider.width).toBe(85);
    expect(m.picture).toMatchObject({ left: 0, top: 0, width: 1144, height: 821, fit: 'cover', position: '61% 40%' });
  });

  test('the header is one row: wordmark at the left, scene switcher at the right', async ({ page }) => {
    await openAt(page, 1144, 821);
    const m = await measure(page);
    expect(m.header.direction).toBe('row');
    near(m.wordmark.left, 57.2, 'wordmark at the left padding');
    near(m.scenes.right, 1144 - 57.2, 'scene switcher at the right padding');
    near(m.wordmark.cy, m.header.cy, 'wordmark centred in the header');
    near(m.scenes.cy, m.header.cy, 'scene switcher centred in the header');
  });
});

test.describe('type', () => {
  // Letter spacing in em follows each element's own size.
  const type = [
    ['#toast', 16, 400, 0], ['#info', 14, 620, -.02], ['#scenes button', 15, 620, -.02], ['.brand', 32, 780, -.066],
    ['#panel h2', 33, 620, -.063], ['.mixrows label', 15, 590, 0], ['.mixrows output', 13, 590, 0],
    ['#reset', 14, 620, -.02], ['#save', 14, 620, -.02], ['.timehead', 18, 640, -.04], ['#clock', 17, 900, -.04],
    ['[data-time]', 13, 620, -.02], ['.now strong', 19, 640, -.04], ['.now span', 13, 450, 0],
    ['#settings p', 15, 400, 0], ['#settings h2', 29, 620, -.045], ['#settings h3', 19, 610, -.04], ['#erase', 15, 650, -.02],
  ];
  test('every text has its size, weight and spacing, in the face DM', async ({ page }) => {
    await openAt(page, 1144, 821);
    expect(await page.evaluate(() => document.fonts.check('620 16px DM'))).toBe(true);
    const seen = await page.evaluate(rows => rows.map(([selector]) => {
      const style = getComputedStyle(document.querySelector(selector));
      return [style.fontFamily, style.fontSize, style.fontWeight, style.letterSpacing];
    }), type);
    type.forEach(([selector, size, weight, spacing], i) => {
      const [family, fontSize, fontWeight, letterSpacing] = seen[i];
      expect([family, fontSize, fontWeight], selector).toEqual(['DM, Arial, sans-serif', `${size}px`, String(weight)]);
      if (spacing) near(parseFloat(letterSpacing), spacing * size, `${selector} letter spacing`, 0.005);
      else expect(letterSpacing, selector).toBe('normal');
    });
    expect(await page.evaluate(() => [getComputedStyle(document.querySelector('#settings p')).lineHeight,
      getComputedStyle(document.querySelector('#panel h2')).lineHeight])).toEqual(['22.5px', '35.64px']);
  });
});

test.describe('surfaces', () => {
  // [selector, property, value as written in the style sheet's terms]; colours are compared after the engine parses both.
  const surfaces = [
    ['html', 'background-color', '#fcf7ea'], ['html', 'color', '#112f26'], ['.hero', 'background-color', '#ffebc5'],
    ['#info', 'border', '1px solid #12342555'], ['#info', 'border-radius', '30px'],
    ['#scenes', 'background-color', '#fff8eac9'], ['#scenes', 'backdrop-filter', 'blur(8px)'], ['#scenes', 'border-radius', '32px'],
    ['#panel', 'background-color', '#fff9eacc'], ['#panel', 'backdrop-filter', 'blur(20px)'], ['#panel', 'border', '1px solid #fff9'],
    ['#panel', 'border-radius', '26px'], ['#panel', 'box-shadow', '#13332915 0px 14px 40px 0px'],
    ['.mixactions', 'border-bottom', '1px solid #1834292b'], ['#save', 'background-color', '#1433230e'],
    ['[data-time="15"]', 'background-color', '#1433230e'],
    ['.player', 'background-color', '#122c26e8'], ['.player', 'backdrop-filter', 'blur(20px)'], ['.player', 'color', '#fcf7ea'],
    ['.player', 'border', '1px solid #ffffff42'], ['.player', 'border-radius', '25px'], ['.player', 'box-shadow', '#0e221d40 0px 20px 46px 0px'],
    ['.now span', 'color', '#d0d7c9'], ['.now img', 'border-radius', '13px'], ['.now img', 'object-position', '96% 50%'],
    ['.signal b', 'background-color', '#ffab69'], ['.signal b', 'width', '2px'], ['.signal b', 'border-radius', '3px'],
    ['.signal', 'mask-image', 'linear-gradient(90deg, transparent, black 7%, black 93%, transparent)'],
    ['#toast', 'background-color', '#112f26'], ['#toast', 'color', 'white'], ['#toast', 'border', '1px solid #fff4'],
    ['#toast', 'border-radius', '20px'], ['#toast', 'z-index', '10'], ['header', 'z-index', '2'],
    ['#settings', 'border-radius', '28px'], ['#settings .close', 'background-color', '#13332812'],
  ];
  test('every surface has its colour, border, radius, blur and shadow', async ({ page }) => {
    await openAt(page, 1144, 821);
    const seen = await page.evaluate(rows => {
      const probe = document.createElement('i');
      document.body.append(probe);
      // Spell every hex colour the way the engine reports it.
      const parsed = text => text.replace(/#[0-9a-f]{3,8}\b|\b(white|black|transparent)\b/g, hex => {
        probe.style.color = hex;
        return getComputedStyle(probe).color;
      });
      const out = rows.map(([selector, property, value]) =>
        [getComputedStyle(document.querySelector(selector)).getPropertyValue(property), parsed(value)]);
      probe.remove();
      return out;
    }, surfaces);
    surfaces.forEach(([selector, property], i) => expect(seen[i][0], `${selector} ${property}`).toBe(seen[i][1]));
  });
});

test.describe('smaller windows', () => {
  test('364 by 531, inside the launcher\'s minimum window, is one narrow column', async ({ page }) => {
    await openAt(page, 364, 531);
    const m = await measure(page);
    expect(m.hero.height).toBe(795);
    expect(m.scroll).toBe(264);
    expect(m.header.direction).toBe('column');
    near(m.wordmark.cx, 182, 'wordmark centred');
    near(m.scenes.cx, 182, 'scene switcher centred');
    near(m.wordmark.top, 14, 'header padding at the top');
    near(m.scenes.top - m.wordmark.bottom, 10, 'gap between wordmark and switcher');
    expect(m.sceneButton).toEqual({ size: '14px', padding: '8px 13px' });
    near(m.panel.width, 327.6, 'panel width (90vw)');
    near(m.panel.left, 18.2, 'panel left (5vw)');
    near(m.panel.cy, 405.45, 'panel centre (51% of 795)');
    expect(m.panel.padding).toBe('22px 18px');
    expect(m.row.height).toBe(39);
    expect(m.row.columns).toMatch(/^19px 76px [\d.]+px 37px$/);
    expect(m.rowsMargin).toBe('12px 0px');
    expect(m.aboveLine).toBe('14px');
    expect(m.actionIcons).toBe(false);
    near(m.player.width, 327.6, 'player width (90vw)');
    near(m.hero.height - m.player.bottom, 31.8, 'player above the hero\'s bottom (4%)');
    expect(m.player.top).toBeGreaterThan(531);
    expect(m.player.radius).toBe('20px');
    expect(m.thumb).toMatchObject({ width: 43, height: 45 });
    expect(m.play).toMatchObject({ width: 42, height: 42 });
    expect(m.signal).toBe(false);
    expect(Math.abs(m.now.cy - m.transport.cy), 'now-playing and transport on one line').toBeLessThan(2);
    expect(m.volume.top, 'volume group on a line of its own').toBeGreaterThanOrEqual(Math.max(m.now.bottom, m.transport.bottom));
    near(m.volume.width, 327.6 - 2 - 23, 'volume group across the line');
    near(m.slider.right, m.volume.right, 'volume slider fills the line');
    expect(m.picture).toMatchObject({ top: 0, width: 1165, height: 795, fit: 'fill' });
    near(m.picture.left + 0.53 * 1165, 0.53 * 364, 'picture box pinned at its 53% point');
  });

  // The minimum window at 125 and 150 %: below the table's narrowest row.
  for (const [width, height] of [[288, 416], [243, 354]]) {
    test(`${width} by ${height}: a full-width switcher, two even rows of time buttons, the transport beside the title`, async ({ page }) => {
      await openAt(page, width, height);
      const m = await measure(page);
      const times = await page.evaluate(() => all('[data-time]').map((b) => b.getBoundingClientRect())
        .map(({ left, right, top, width }) => ({ left, right, top, width })));
      near(m.scenes.left, m.header.left, 'switcher from the column\'s left');
      near(m.scenes.right, m.header.right, 'switcher to the column\'s right');
      const rows = [times.slice(0, 3), times.slice(3)];
      for (const row of rows) {
        for (const b of row) {
          near(b.top, row[0].top, 'time buttons of a row on one line');
          near(b.width, row[0].width, 'time buttons of a row equally wide');
        }
        near(row[0].left, times[0].left, 'rows start together');
        near(row[row.length - 1].right, times[2].right, 'rows end together');
      }
      expect(rows[1][0].top).toBeGreaterThan(rows[0][0].top);
      expect(Math.abs(m.now.cy - m.transport.cy), 'now-playing and transport on one line').toBeLessThan(4);
      expect(m.thumb).toBeNull();
    });
  }

  test('700 by 650 is compact, without level signal or volume group', async ({ page }) => {
    await openAt(page, 700, 650);
    const m = await measure(page);
    expect(m.signal).toBe(false);
    expect(m.volume).toBeNull();
    expect(m.row.height).toBe(30);
    expect(m.panel.padding).toBe('16px 24px');
    expect(m.rowsMargin).toBe('8px 0px');
    expect(m.timeMargin).toBe('8px 0px');
    expect(m.aboveLine).toBe('8px');
    expect(m.header.height).toBe(65);
    expect(m.player.padding).toBe('10px 14px');
    near(m.hero.height - m.player.bottom, 13, 'player above the bottom (2%)');
    expect(m.picture).toMatchObject({ width: 1165, height: 650, fit: 'fill' });
    near(m.picture.left + 0.53 * 1165, 0.53 * 700, 'picture box pinned at its 53% point');
  });

  test('800 by 900 puts the pictures in a 170svh box', async ({ page }) => {
    await openAt(page, 800, 900);
    const m = await measure(page);
    expect(m.volume).toBeNull();
    expect(m.signal).toBe(false);
    expect(m.picture).toMatchObject({ width: 1530, height: 900, fit: 'fill' });
    near(m.picture.left + 0.53 * 1530, 0.53 * 800, 'picture box pinned at its 53% point');
  });

  // The hero is 100svh, at least 700px; 575px in low windows that are not narrow.
  for (const [height, hero, scroll] of [[690, 700, 10], [680, 680, 0], [575, 575, 0], [560, 575, 15]]) {
    test(`1000 by ${height}: hero ${hero}px high`, async ({ page }) => {
      await openAt(page, 1000, height);
      const m = await measure(page);
      expect(m.hero.height).toBe(hero);
      expect(m.scroll).toBe(scroll);
    });
  }

  const thresholds = [
    { size: [1000, 790], what: 'layer rows', get: m => m.row.height, want: 36 },
    { size: [1000, 791], what: 'layer rows', get: m => m.row.height, want: 44 },
    { size: [850, 821], what: 'level signal', get: m => m.signal, want: false },
    { size: [851, 821], what: 'level signal', get: m => m.signal, want: true },
    { size: [660, 821], what: 'header', get: m => m.header.direction, want: 'column' },
    { size: [661, 821], what: 'header', get: m => m.header.direction, want: 'row' },
    { size: [355, 600], what: 'thumbnail', get: m => m.thumb !== null, want: false },
    { size: [356, 600], what: 'thumbnail', get: m => m.thumb !== null, want: true },
    { size: [390, 600], what: 'action icons', get: m => m.actionIcons, want: false },
    { size: [391, 600], what: 'action icons', get: m => m.actionIcons, want: true },
    { size: [1050, 821], what: 'now-playing minimum', get: m => m.now.minWidth, want: '170px' },
    { size: [1051, 821], what: 'now-playing minimum', get: m => m.now.minWidth, want: '190px' },
    { size: [550, 821], what: 'now-playing minimum', get: m => m.now.minWidth, want: '0px' },
    // Both the height row and the narrow row: rows and padding from the narrow row, margins from the height row.
    { size: [600, 700], what: 'rows, padding, margins', get: m => [m.row.height, m.panel.padding, m.rowsMargin, m.aboveLine],
      want: [39, '22px 18px', '12px 0px', '14px'] },
  ];
  for (const { size: [width, height], what, get, want } of thresholds) {
    test(`${width} by ${height}: ${what}`, async ({ page }) => {
      await openAt(page, width, height);
      expect(get(await measure(page))).toEqual(want);
    });
  }

  // Hidden from 661 to 760px wide and in windows at least as high as wide and wider than 660px.
  const volume = [[1144, 821, true], [761, 700, true], [760, 700, false], [661, 600, false], [660, 600, true],
                  [901, 900, true], [900, 900, false], [1000, 1200, false], [550, 900, true], [364, 531, true]];
  test('the volume group shows exactly where it should', async ({ page }) => {
    await openAt(page, 1144, 821);
    for (const [width, height, shown] of volume) {
      await page.setViewportSize({ width, height });
      expect((await measure(page)).volume !== null, `volume group at ${width} by ${height}`).toBe(shown);
    }
  });

  const fits = [
    { size: [761, 700], box: [761, 700], fit: 'cover', position: '61% 40%' },
    { size: [900, 900], box: [900, 900], fit: 'cover', position: '61% 40%' },
    { size: [899, 900], box: [1530, 900], fit: 'fill', pinned: true },
    { size: [760, 700], box: [1190, 700], fit: 'fill', pinned: true },
    { size: [680, 400], box: [1165, 575], fit: 'fill', pinned: true },
    { size: [681, 400], box: [681, 575], fit: 'fill' },
    { size: [758, 345], box: [758, 575], fit: 'fill' },
    { size: [759, 345], box: [759, 575], fit: 'cover', position: '50% 38%' },
  ];
  test('the pictures fill the hero by the first fit rule that matches', async ({ page }) => {
    await openAt(page, 1144, 821);
    for (const { size: [width, height], box: [bw, bh], fit, position, pinned } of fits) {
      await page.setViewportSize({ width, height });
      const { picture } = await measure(page);
      const where = `picture at ${width} by ${height}`;
      expect([picture.width, picture.height, picture.fit], where).toEqual([bw, bh, fit]);
      if (position) expect(picture.position, where).toBe(position);
      near(picture.left + 0.53 * bw, 0.53 * width, `${where}: 53% points`);
      if (!pinned) expect(picture.left, where).toBe(0);
    }
  });
});

test.describe('the launcher\'s windows', () => {
  // The default 1160 by 860 window less its frame (8px sides, 31px caption and 8px bottom at 100%), in CSS pixels.
  const windows = [
    { name: 'default window at 100%', width: 1144, height: 821, scale: 1,
      want: { rows: 44, header: 90.31, now: '190px', signal: true, volume: true, playerPad: '17px 26px 17px 18px', bottom: 0.04 } },
    { name: 'work area 1366 by 728 at 100%', width: 1144, height: 659, scale: 1,
      want: { rows: 30, header: 65, now: '190px', signal: true, volume: true, playerPad: '10px 26px 10px 18px', bottom: 0.02, thumb: 47 } },
    { name: 'default window at 125%', width: 912, height: 649, scale: 1.25,
      want: { rows: 30, header: 65, now: '170px', signal: true, volume: true, playerPad: '10px 26px 10px 18px', bottom: 0.02, thumb: 47 } },
    { name: 'default window at 150%', width: 757, height: 534, scale: 1.5,
      want: { rows: 30, header: 65, now: '170px', signal: false, volume: false, playerPad: '10px 14px', bottom: 0.02, thumb: 47 } },
    { name: 'minimum window at 125%', width: 288, height: 416, scale: 1.25,
      want: { rows: 39, now: '0px', signal: false, volume: true, thumb: 0 } },
  ];
  for (const { name, width, height, scale, want } of windows) {
    test.describe(name, () => {
      test.use({ deviceScaleFactor: scale });
      test('lands in its rows', async ({ page }) => {
        await openAt(page, width, height);
        expect(await page.evaluate(() => devicePixelRatio)).toBe(scale);
        const m = await measure(page);
        expect(m.row.height).toBe(want.rows);
        if (want.header) near(m.header.height, want.header, 'header height');
        expect(m.now.minWidth).toBe(want.now);
        expect(m.signal).toBe(want.signal);
        expect(m.volume !== null).toBe(want.volume);
        if (want.playerPad) expect(m.player.padding).toBe(want.playerPad);
        if (want.bottom) near(m.hero.height - m.player.bottom, want.bottom * m.hero.height, 'player above the bottom');
        if (want.thumb) expect(m.thumb).toMatchObject({ width: want.thumb, height: want.thumb });
        if (want.thumb === 0) expect(m.thumb).toBeNull();
      });
    });
  }
});

test.describe('control states', () => {
  test('pressed scene and time buttons are ink filled with paper text', async ({ page }) => {
    await openAt(page, 1144, 821);
    const scene = k => page.getByRole('button', { name: sceneNames[k] });
    await expect(scene(0)).toHaveCSS('background-color', ink);
    await expect(scene(0)).toHaveCSS('color', paper);
    await scene(1).click();
    await page.mouse.move(0, 0);
    await expect(scene(1)).toHaveCSS('background-color', ink);
    await expect(scene(1)).toHaveCSS('color', paper);
    await expect(scene(0)).toHaveCSS('background-color', clear);
    await expect(scene(0)).toHaveCSS('color', ink);
    const time = page.getByRole('button', { name: '25 min' });
    await time.click();
    await page.mouse.move(0, 0);
    await expect(time).toHaveCSS('background-color', ink);
    await expect(time).toHaveCSS('color', paper);
    await expect(page.getByRole('button', { name: 'Aus' })).toHaveCSS('color', ink);
  });

  test('hovered buttons lift; time buttons and the save action fill, scene buttons do not', async ({ page }) => {
    await openAt(page, 1144, 821);
    for (const [name, filled] of [['15 min', true], ['Mix speichern', true], ['Nebelwald', false], ['Info & Daten', false]]) {
      const button = page.getByRole('button', { name, exact: true });
      await button.hover();
      await expect(button, name).toHaveCSS('transform', lift);
      await expect(button, name).toHaveCSS('background-color', filled ? ink : clear);
      await expect(button, name).toHaveCSS('color', filled ? paper : ink);
    }
  });

  test('the play button turns orange under the pointer and shrinks while pressed', async ({ page }) => {
    await openAt(page, 1144, 821);
    const play = playButton(page);
    await expect(play).toHaveCSS('background-color', paper);
    await expect(play).toHaveCSS('color', ink);
    await play.hover();
    await expect(play).toHaveCSS('background-color', 'rgb(255, 140, 67)');
    await expect(play).toHaveCSS('transform', lift);
    await page.mouse.down();
    await expect(play).toHaveCSS('transform', 'matrix(0.97, 0, 0, 0.97, 0, 0)');
    // Let go elsewhere, so that no click starts playback.
    await page.mouse.move(0, 0);
    await page.mouse.up();
    await expect(play).toHaveCSS('transform', 'none');
  });

  test('the play button looks the same while disabled for loading', async ({ page }) => {
    await openAt(page, 1144, 821);
    const play = playButton(page);
    const look = () => play.evaluate(b => ['color', 'background-color', 'opacity', 'cursor'].map(p => getComputedStyle(b)[p]));
    const before = await look();
    await play.evaluate(b => { b.disabled = true; });
    expect(await look()).toEqual(before);
  });

  test('keyboard focus shows the orange ring; the previous glyph is the next glyph mirrored', async ({ page }) => {
    await openAt(page, 1144, 821);
    await page.keyboard.press('Tab');
    const focused = page.locator(':focus-visible');
    await expect(focused).toHaveCSS('outline', 'rgb(232, 108, 33) solid 3px');
    await expect(focused).toHaveCSS('outline-offset', '4px');
    await expect(page.locator('#prev svg')).toHaveCSS('transform', 'matrix(-1, 0, 0, 1, 0, 0)');
    await expect(page.locator('#next svg')).toHaveCSS('transform', 'none');
  });

  test('range tracks are filled up to --pos', async ({ page }) => {
    await openAt(page, 1144, 821);
    const tracks = await page.evaluate(() => [document.querySelector('#track0'), document.querySelector('#volume')]
      .map(e => [e.style.getPropertyValue('--pos'), getComputedStyle(e).backgroundImage, getComputedStyle(e).backgroundSize]));
    for (const [pos, image] of tracks) {
      expect(pos).toMatch(/^\d+(\.\d+)?%$/);
      expect(image).toContain(pos);
    }
    expect(tracks[0][1]).toBe(`linear-gradient(90deg, ${ink} ${tracks[0][0]}, rgba(21, 52, 40, 0.16) ${tracks[0][0]})`);
    expect(tracks[0][2]).toBe('100% 4px');
    expect(tracks[1][1]).toBe(`linear-gradient(90deg, ${paper} ${tracks[1][0]}, rgba(255, 255, 255, 0.3) ${tracks[1][0]})`);
    expect(tracks[1][2]).toBe('100% 3px');
  });
});

test.describe('motion', () => {
  test('scene pictures crossfade over 0.85 s above the first picture', async ({ page }) => {
    await openAt(page, 1144, 821);
    await page.getByRole('button', { name: 'Abendküste' }).click();
    const fades = await page.evaluate(() => document.querySelectorAll('.landscape img')[2].getAnimations()
      .map(a => [a.transitionProperty, a.effect.getTiming().duration]));
    expect(fades).toEqual([['opacity', 850]]);
    await expect.poll(() => opacities(page)).toEqual(['1', '0', '1']);
    await page.getByRole('button', { name: 'Bergsee' }).click();
    await expect.poll(() => opacities(page)).toEqual(['1', '0', '0']);
  });

  test('the level signal moves only while playing and holds its phase when paused', async ({ page }) => {
    await openAt(page, 1144, 821);
    expect(await signalStates(page)).toEqual(['paused']);
    await playButton(page).click();
    await expect(page.locator('body')).toHaveClass(/\blive\b/, { timeout: 20_000 });
    expect(await signalStates(page)).toEqual(['running']);
    await playButton(page).click();
    await expect(page.locator('body')).not.toHaveClass(/\blive\b/);
    expect(await signalStates(page)).toEqual(['paused']);
    // A pause takes hold at the next frame; read the phase once it has.
    await page.evaluate(() => Promise.all([...document.querySelectorAll('.signal b')]
      .flatMap(b => b.getAnimations()).map(a => a.ready)));
    const held = await signalTimes(page);
    await page.evaluate(() => new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done))));
    expect(await signalTimes(page)).toEqual(held);
  });

  test('the toast fades in above the player bar, 30px from the window\'s bottom', async ({ page }) => {
    await openAt(page, 1144, 821);
    const toast = page.locator('#toast');
    await expect(toast).toHaveCSS('opacity', '0');
    await page.getByRole('button', { name: 'Mix speichern' }).click();
    await expect(toast).toHaveCSS('opacity', '1');
    const box = await toast.boundingBox();
    near(821 - (box.y + box.height), 30, 'toast above the bottom');
    near(box.x + box.width / 2, 572, 'toast centre');
  });

  test('reduced motion switches pictures at once and stills the level signal', async ({ page }) => {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await openAt(page, 1144, 821);
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).scrollBehavior)).toBe('auto');
    await page.getByRole('button', { name: 'Nebelwald' }).click();
    expect(await page.evaluate(() => document.getAnimations().length)).toBe(0);
    expect(await opacities(page)).toEqual(['1', '1', '0']);
    await playButton(page).click();
    await expect(page.locator('body')).toHaveClass(/\blive\b/, { timeout: 20_000 });
    expect(await signalStates(page)).toEqual([]);
    expect(await page.evaluate(() => [...new Set([...document.querySelectorAll('.signal b')]
      .map(b => getComputedStyle(b).transform))])).toEqual(['none']);
    await playButton(page).hover();
    await page.getByRole('button', { name: 'Mix speichern' }).click();
    expect(await page.evaluate(() => getComputedStyle(document.querySelector('#toast')).opacity)).toBe('1');
    expect(await page.evaluate(() => document.getAnimations().length)).toBe(0);
  });
});

test.describe('info dialog', () => {
  for (const [width, height, dialogWidth] of [[1144, 821, 460], [364, 531, 342.16]]) {
    test(`opens centred over its backdrop at ${width} by ${height}`, async ({ page }) => {
      await openAt(page, width, height);
      await page.getByRole('button', { name: 'Info & Daten' }).click();
      const dialog = page.getByRole('dialog');
      await expect(dialog).toBeVisible();
      const box = await dialog.boundingBox();
      near(box.width, dialogWidth, 'dialog width');
      near(box.x + box.width / 2, width / 2, 'dialog centred across');
      expect(box.height).toBeLessThanOrEqual(0.94 * height + 0.1);
      expect(await dialog.evaluate(d => getComputedStyle(d, '::backdrop').backgroundColor)).toBe('rgba(8, 27, 22, 0.65)');
      await expect(dialog).toHaveCSS('background-color', paper);
      await expect(dialog).toHaveCSS('color', ink);
      const erase = dialog.getByRole('button', { name: 'Tovu-Daten löschen' });
      await expect(erase).toHaveCSS('height', '42px');
      await erase.hover();
      await expect(erase).toHaveCSS('background-color', 'rgb(33, 83, 66)');
      await expect(dialog.getByRole('button', { name: 'Schließen' })).toHaveCSS('width', '38px');
    });
  }
});

test.describe('text selection', () => {
  test('dragging across the page and the dialog selects nothing', async ({ page }) => {
    await openAt(page, 1144, 821);
    const drag = async (from, to) => {
      const a = await from.boundingBox(), b = await to.boundingBox();
      await page.mouse.move(a.x + 2, a.y + a.height / 2);
      await page.mouse.down();
      await page.mouse.move(b.x + b.width - 2, b.y + b.height / 2, { steps: 8 });
      await page.mouse.up();
      return page.evaluate(() => getSelection().toString());
    };
    expect(await drag(page.locator('.brand'), page.locator('.now span'))).toBe('');
    await page.getByRole('button', { name: 'Info & Daten' }).click();
    expect(await drag(page.locator('#settings h2'), page.locator('#settings p').nth(3))).toBe('');
  });
});

test.describe('screenshots for review', () => {
  // Written to the test's output folder, which every run regenerates; nothing compares them.
  for (const [width, height] of [[1144, 821], [364, 531], [700, 650], [288, 416], [243, 354]]) {
    test(`every scene, paused and playing, and the dialog at ${width} by ${height}`, async ({ page }, testInfo) => {
      await openAt(page, width, height);
      const shoot = name => page.screenshot({ path: testInfo.outputPath(`${width}x${height}-${name}.png`), fullPage: true });
      for (const state of ['paused', 'playing']) {
        if (state === 'playing') {
          await playButton(page).click();
          await expect(page.locator('body')).toHaveClass(/\blive\b/, { timeout: 20_000 });
        }
        for (const k of [0, 1, 2]) {
          await page.getByRole('button', { name: sceneNames[k] }).click();
          await page.mouse.move(0, 0);
          await expect.poll(() => opacities(page)).toEqual(['1', k === 1 ? '1' : '0', k === 2 ? '1' : '0']);
          await shoot(`scene${k}-${state}`);
        }
      }
      await page.getByRole('button', { name: 'Info & Daten' }).click();
      await expect(page.getByRole('dialog')).toBeVisible();
      // The backdrop covers the window, not the scrolled page.
      await page.screenshot({ path: testInfo.outputPath(`${width}x${height}-dialog.png`) });
    });
  }
});

function opacities(page) {
  return page.evaluate(() => [...document.querySelectorAll('.landscape img')].map(i => getComputedStyle(i).opacity));
}

// The distinct play states of the level signal's bar animations.
function signalStates(page) {
  return page.evaluate(() => [...new Set([...document.querySelectorAll('.signal b')]
    .flatMap(b => b.getAnimations()).map(a => a.playState))]);
}

function signalTimes(page) {
  return page.evaluate(() => [...document.querySelectorAll('.signal b')].map(b => b.getAnimations()[0]?.currentTime));
}
