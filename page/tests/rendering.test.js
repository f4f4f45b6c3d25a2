// What the page redraws: the tick touches its two texts only when they change, and the frosted surfaces
// stand in for the live backdrop blur only where the level signal is shown.
const { test, expect, openPage, play, playButton, sceneNames } = require('./helpers');

test.describe('tick writes', () => {
  test.beforeEach(async ({ page }) => {
    await openPage(page, { clock: true });
    // Counts every write into the clock and the status line, by target.
    await page.evaluate(() => {
      window.writes = { clock: 0, status: 0 };
      const count = (records) => {
        for (const r of records) window.writes[r.target.closest('#clock') ? 'clock' : 'status']++;
      };
      window.observer = new MutationObserver(count);
      window.countPending = () => count(window.observer.takeRecords());
      for (const target of [$('#clock'), $('.now span')]) {
        window.observer.observe(target, { childList: true, characterData: true, subtree: true });
      }
    });
  });

  const writes = async (page) => {
    return page.evaluate(() => {
      window.countPending();
      return { ...window.writes, clock_: $('#clock').textContent, status_: $('.now span').textContent };
    });
  };

  test('paused ticks and repeated paints write nothing while nothing changes', async ({ page }) => {
    // Every change anywhere in the page (player bar, panel, header, landscape, body), as node, kind and attribute.
    await page.evaluate(() => {
      window.changes = [];
      window.note = (records) => {
        for (const r of records) {
          window.changes.push([r.target.id || r.target.className || r.target.tagName, r.type, r.attributeName].filter(Boolean).join(' '));
        }
      };
      window.pageObserver = new MutationObserver(window.note);
      window.pageObserver.observe(document.body, { attributes: true, childList: true, characterData: true, subtree: true });
    });
    const changes = () => page.evaluate(() => {
      window.note(window.pageObserver.takeRecords());
      return window.changes.splice(0);
    });
    await page.clock.runFor(10_000);
    // Two repaints as a user makes them, the current scene chosen again, and a tick of the page's own.
    for (let i = 0; i < 2; i++) await page.getByRole('button', { name: 'Bergsee' }).click();
    await page.clock.runFor(250);
    expect(await changes()).toEqual([]);
    expect(await writes(page)).toEqual({ clock: 0, status: 0, clock_: 'Aus', status_: 'Klangwelt 01 / 03' });

    // A volume drag repaints at every step and rewrites nothing but the volume slider's fill.
    const box = await page.locator('#volume').boundingBox();
    await page.mouse.move(box.x + box.width * 0.3, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.8, box.y + box.height / 2, { steps: 6 });
    await page.mouse.up();
    const drag = await changes();
    const volume = await page.evaluate(() => [$('#volume').value, $('#volume').style.getPropertyValue('--pos'), localStorage.getItem('tovu1.vol')]);
    expect(Number(volume[0])).toBeGreaterThan(70);
    expect(volume).toEqual([volume[0], volume[0] + '%', volume[0]]);
    expect(drag.length).toBeGreaterThan(1);
    expect(new Set(drag)).toEqual(new Set(['volume attributes style']));

    await page.getByRole('button', { name: '25 min' }).click();
    await page.clock.runFor(60_000);
    expect(await writes(page)).toEqual({ clock: 1, status: 1, clock_: '25:00', status_: 'Fokus · 25:00' });
  });

  test('a running timer rewrites each text once a second, at the second', async ({ page }) => {
    await page.getByRole('button', { name: '15 min' }).click();
    await play(page);
    await page.evaluate(() => { window.writes = { clock: 0, status: 0 }; });
    // The clock is held: the countdown began now, on a tick of the page's own (openPage), as the first step confirms.
    let now = 0;
    for (const [at, clock, count] of [[999, '15:00', 0], [1000, '14:59', 1], [1999, '14:59', 1], [2000, '14:58', 2]]) {
      await page.clock.runFor(at - now);
      now = at;
      expect(await writes(page), `at ${at} ms`).toEqual({ clock: count, status: count, clock_: clock, status_: 'Fokus · ' + clock });
    }
    await page.clock.runFor(8000);   // 32 ticks over 8 changes of the second
    expect(await writes(page)).toEqual({ clock: 10, status: 10, clock_: '14:50', status_: 'Fokus · 14:50' });
  });

  test('loading and its end change the status line, and only it', async ({ page }) => {
    // The audio output wakes only when the test says so, as in a slow engine.
    await page.evaluate(() => {
      const resume = AudioContext.prototype.resume;
      AudioContext.prototype.resume = function () {
        return new Promise((go) => { window.wake = () => resume.call(this).then(go); });
      };
    });
    await playButton(page).click();
    expect(await writes(page)).toEqual({ clock: 0, status: 1, clock_: 'Aus', status_: 'Lädt …' });
    await page.getByRole('button', { name: 'Abendküste' }).click();
    await page.evaluate(() => window.wake());
    await expect(playButton(page)).toHaveAccessibleName('Pausieren', { timeout: 20_000 });
    await page.clock.runFor(5000);
    expect(await writes(page)).toEqual({ clock: 0, status: 2, clock_: 'Aus', status_: 'Klangwelt 03 / 03' });
  });
});

test.describe('frosted surfaces', () => {
  const surfaces = ['#panel', '.player', '#scenes'];

  // For each surface: frosted or not, its computed backdrop filter, whether its copy is shown and lies on its
  // border box, and which scene's picture the copy was drawn from.
  const state = (page) => page.evaluate((selectors) => selectors.map((selector, g) => {
    const surface = $(selector);
    const box = surface.getBoundingClientRect();
    return {
      frosted: surface.classList.contains('frosted'),
      blur: getComputedStyle(surface).backdropFilter,
      picture: $(`.frost[data-glass="${g}"]`).dataset.picture ?? null,
      copies: all(`.landscape .frost[data-glass="${g}"] canvas`).map((c) => {
        if (getComputedStyle(c.parentElement).display === 'none') return 'hidden';
        const r = c.getBoundingClientRect();
        const near = (a, b) => Math.abs(a - b) <= 1;
        return near(r.left, box.left) && near(r.top, box.top) && near(r.width, box.width) && near(r.height, box.height) &&
          Math.abs(c.width - r.width * devicePixelRatio) <= 1 && Math.abs(c.height - r.height * devicePixelRatio) <= 1 ? 'fits' : 'off';
      }),
    };
  }), surfaces);

  // The copies are drawn after a quiet spell and in idle time: move the held clock on while waiting.
  const settled = (page) => expect.poll(async () => { await page.clock.runFor(200); return state(page); });
  const fits = (picture = '0') => ({ frosted: true, blur: 'none', picture, copies: ['fits'] });
  const live = (blur, frosted = false, picture = '0') => ({ frosted, blur, picture, copies: ['hidden'] });
  const paused = [live('blur(20px)', true), live('blur(20px)', true), live('blur(8px)', true)];
  const unfrosted = (picture = '0') => [live('blur(20px)', false, picture), live('blur(20px)', false, picture),
    live('blur(8px)', false, picture)];
  const frosted = (picture = '0') => [fits(picture), fits(picture), fits(picture)];

  test('stand in for the live blur once playing where the signal is shown, and give way to it on a resize', async ({ page }) => {
    await page.setViewportSize({ width: 1144, height: 821 });
    await openPage(page, { clock: true });
    // Nothing is drawn before the first play: while nothing moves, the live blur costs nothing.
    await page.clock.runFor(2000);
    expect(await state(page)).toEqual(unfrosted(null));
    await play(page);
    await settled(page).toEqual(frosted());
    await playButton(page).click();
    expect(await state(page)).toEqual(paused);
    await play(page);

    await page.setViewportSize({ width: 800, height: 900 });
    await settled(page).toEqual(unfrosted());
    // Narrow windows get no copies: the signal is hidden there, and nothing moves under the blur.
    await page.clock.runFor(2000);
    expect(await state(page)).toEqual(unfrosted());

    await page.setViewportSize({ width: 1280, height: 720 });
    await settled(page).toEqual(frosted());
  });

  test('give way to the live blur for a scene change\'s crossfade, then show the new scene\'s picture', async ({ page }) => {
    await page.setViewportSize({ width: 1144, height: 821 });
    await openPage(page, { clock: true });
    await play(page);
    await settled(page).toEqual(frosted('0'));
    for (const scene of [1, 2, 0]) {
      await page.getByRole('button', { name: sceneNames[scene] }).click();
      // The crossfade takes 0.85 s; until it is over the live blur shows it, also past a quiet spell.
      expect(await state(page), `scene ${scene} at once`).toEqual(unfrosted(String(scene - 1 < 0 ? 2 : scene - 1)));
      await page.clock.runFor(800);
      expect(await state(page), `scene ${scene} in its crossfade`).toEqual(unfrosted(String(scene - 1 < 0 ? 2 : scene - 1)));
      await settled(page).toEqual(frosted(String(scene)));
    }
  });

  // Each surface with its content hidden, as shown with the copies and with the live blur, away from its rim and
  // corners: the engine snaps a blurred surface's outline by up to a pixel differently, and its own handling of
  // the blur's edges differs a little from the copies' mirrored one.
  for (const scene of [0, 1, 2]) {
    test(`look like the live blur, scene ${scene + 1}`, async ({ page }) => {
      await page.setViewportSize({ width: 1144, height: 821 });
      await page.emulateMedia({ reducedMotion: 'reduce' });   // no crossfade under way, no moving bars
      await openPage(page, { clock: true, stored: { 'tovu1.scene': String(scene) } });
      await play(page);
      await settled(page).toEqual(frosted(String(scene)));
      const worst = {};
      for (const [g, selector] of surfaces.entries()) {
        await page.evaluate((s) => { for (const c of $(s).children) c.style.visibility = 'hidden'; }, selector);
        const box = await page.locator(selector).boundingBox();
        const inset = Math.min(30, Math.floor(box.height / 2) - 4);
        const clip = { x: box.x + 30, y: box.y + inset, width: box.width - 60, height: box.height - 2 * inset };
        const frosted = await page.screenshot({ clip });
        await page.evaluate(([s, g]) => {
          for (const el of [$(s), $(`.frost[data-glass="${g}"]`)]) el.classList.remove('frosted');
        }, [selector, g]);
        worst[selector] = await largestDifference(page, frosted, await page.screenshot({ clip }));
      }
      expect(Object.keys(worst)).toEqual(surfaces);
      for (const [selector, max] of Object.entries(worst)) expect(max, selector).toBeLessThanOrEqual(4);
    });
  }
});

// The largest difference of one colour channel between two screenshots of the same size.
function largestDifference(page, a, b) {
  return page.evaluate(async (shots) => {
    const pixels = await Promise.all(shots.map(async (b64) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + b64;
      await img.decode();
      const c = new OffscreenCanvas(img.width, img.height).getContext('2d');
      c.drawImage(img, 0, 0);
      return c.getImageData(0, 0, img.width, img.height).data;
    }));
    let max = 0;
    for (let i = 0; i < pixels[0].length; i++) max = Math.max(max, Math.abs(pixels[0][i] - pixels[1][i]));
    return max;
  }, [a.toString('base64'), b.toString('base64')]);
}
