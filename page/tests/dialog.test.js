// The info and data dialog: its markup, opening and closing, the erase action, and the publisher's texts.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { pathToFileURL } = require('node:url');
const { test, expect, openPage, recordAudio, play, scheduled, audibleGains, playButton, muteButton, playback, shown, shownMixes,
  unmutedVolume, timerTexts, expectLeft, stored: storedNow } = require('./helpers');
const { defaultMixes: defaults, glyph } = require('./facts');

const question = 'Alle gespeicherten Tovu-Mixe und Einstellungen in diesem Profil löschen?';
const done = 'Die gespeicherten Tovu-Daten wurden gelöscht.';
const blocked = 'Zugriff gesperrt. Bitte lösche die Websitedaten in den Browsereinstellungen.';
const keys = ['tovu1.mix0', 'tovu1.mix1', 'tovu1.mix2', 'tovu1.scene', 'tovu1.vol'];
const stored = { 'tovu1.mix0': '[1,2,3,4,5,6]', 'tovu1.mix1': '[9,9,9,9,9,9]', 'tovu1.mix2': '[7,7,7,7,7,7]',
  'tovu1.scene': '2', 'tovu1.vol': '30', 'elsewhere.key': '"mine"' };

test.describe('markup and handlers', () => {
  test('the dialog follows the toast with its nine children, opens modal, closes by button or Escape only', async ({ page }) => {
    await openPage(page);
    const dialog = page.locator('#settings');
    const markup = await page.evaluate((x) => {
      const box = document.createElement('div');
      box.innerHTML = x;
      const d = $('#settings');
      return {
        after: d.previousElementSibling.id, last: document.body.lastElementChild === d, label: d.getAttribute('aria-labelledby'),
        children: [...d.children].map((el) => [el.tagName, el.id, el.className, el.tagName === 'DIV' ? '' : el.textContent]),
        head: [...d.firstElementChild.children].map((el) => [el.tagName, el.id, el.className, el.getAttribute('aria-label'), el.textContent]),
        close: $('#settings .close').innerHTML === box.innerHTML,
        result: $('#result').getAttribute('role'),
      };
    }, glyph('X'));
    expect(markup).toMatchObject({ after: 'toast', last: true, label: 'info-title', close: true, result: 'status',
      head: [['H2', 'info-title', '', null, 'Tovu 1.1'], ['BUTTON', '', 'close', 'Schließen', '']] });
    expect(markup.children.map(([tag, id, cls]) => [tag, id, cls])).toEqual([['DIV', '', 'mixhead'], ['P', '', 'credit'],
      ['P', '', 'imprint'], ['H3', '', ''], ['P', '', ''], ['P', '', ''], ['P', '', ''], ['BUTTON', 'erase', 'pill primary'], ['P', 'result', '']]);
    expect(markup.children.slice(3).map(([, , , text]) => text)).toEqual([
      'Offline und Datenschutz',
      'Klänge, Bilder und Schriften sind eingebettet. Tovu erfasst keine Nutzungsstatistik. WebView2 oder dein Browser kann eigene Profildaten anlegen und Microsoft-Dienste für Updates oder Diagnosen nutzen.',
      'Tovu speichert die letzte Klangwelt, die Lautstärke und deine gespeicherten Mixe lokal im aktuellen Profil. Diese Daten bleiben auf dem Gerät, bis du sie überschreibst oder löschst.',
      'Die Lizenzen findest du im Ordner „Lizenzen“ im Windows-Paket. Die Löschung betrifft nur die gespeicherten Tovu-Einstellungen in diesem Profil.',
      'Tovu-Daten löschen',
      '',
    ]);
    // The development build's neutral texts name no one.
    expect(markup.children[1][3]).toBe('Tovu ist ein Klangmixer zum Arbeiten und Entspannen.');
    expect(markup.children[2][3]).toBe('Medieninhaber, Datenschutz und Kontakt: Diese Entwicklungsausgabe nennt noch keinen Herausgeber.');

    await expect(dialog).not.toBeVisible();
    await page.getByRole('button', { name: 'Info & Daten' }).click();
    await expect(dialog).toBeVisible();
    expect(await page.evaluate(() => $('#settings').matches(':modal'))).toBe(true);
    await page.mouse.click(4, 4);
    await expect(dialog).toBeVisible();
    await page.getByRole('button', { name: 'Schließen' }).click();
    await expect(dialog).not.toBeVisible();
    await page.getByRole('button', { name: 'Info & Daten' }).click();
    await page.keyboard.press('Escape');
    await expect(dialog).not.toBeVisible();
  });
});

test.describe('erase', () => {
  test.beforeEach(async ({ page }) => {
    await page.addInitScript(recordAudio);
    await page.addInitScript(() => {
      window.removed = [];
      const remove = Storage.prototype.removeItem;
      Storage.prototype.removeItem = function (key) {
        if (window.failRemovalAfter === window.removed.length) throw new DOMException('denied', 'SecurityError');
        window.removed.push(key);
        return remove.call(this, key);
      };
    });
  });

  test('declining changes nothing, not even the result line; opening again clears the result', async ({ page }) => {
    await openPage(page, { stored });
    await erase(page, true);
    await expect(page.locator('#result')).toHaveText(done);
    // Nothing a user does reaches this: the page behind the modal dialog is inert, and closing and opening the
    // dialog again would clear the result line. So the state changes from the script.
    await page.evaluate(() => { choose(1); setVol(20); });
    const before = await state(page);
    expect(before).toMatchObject({ scene: 1, volume: 20 });
    await erase(page, false);
    await expect(page.locator('#result')).toHaveText(done);
    expect(await state(page)).toEqual(before);
    await page.getByRole('button', { name: 'Schließen' }).click();
    // What the dialog hid: the mixes of every scene and the volume the mute toggle returns to, as the erase left them.
    expect(await shownMixes(page)).toEqual(defaults);
    expect(await unmutedVolume(page)).toBe(65);
    await page.getByRole('button', { name: 'Info & Daten' }).click();
    await expect(page.locator('#result')).toHaveText('');
  });

  test('removes exactly the five keys, in order, and a reload starts from the defaults', async ({ page }) => {
    await openPage(page, { stored });
    expect(await state(page)).toMatchObject({ scene: 2, volume: 30 });
    await erase(page, true);
    await expect(page.locator('#result')).toHaveText(done);
    expect(await page.evaluate(() => window.removed)).toEqual(keys);
    expect((await state(page)).stored).toEqual({ 'elsewhere.key': '"mine"' });
    expect(await state(page)).toMatchObject({ scene: 0, volume: 65, mix: defaults[0] });
    await page.getByRole('button', { name: 'Schließen' }).click();
    expect(await shownMixes(page)).toEqual(defaults);
    expect((await state(page)).stored).toEqual({ 'elsewhere.key': '"mine"' });
    await page.reload();
    expect(await state(page)).toMatchObject({ scene: 0, volume: 65, stored: { 'elsewhere.key': '"mine"' } });
    await expect(page.locator('.now strong')).toHaveText('Bergsee');
    expect(await shownMixes(page)).toEqual(defaults);
    expect(await unmutedVolume(page)).toBe(65);
  });

  test('while playing with a running timer: pauses, suspends 450 ms later, and no end message follows', async ({ page }) => {
    await openPage(page, { stored, clock: true });
    await play(page);
    await page.getByRole('button', { name: '15 min' }).click();
    await muteButton(page).click();
    await erase(page, true);
    await expect(playButton(page)).toHaveAttribute('aria-label', 'Abspielen');
    expect([await playback(page), await page.evaluate(() => document.body.classList.contains('live')), (await shown(page)).volume])
      .toEqual(['paused', false, 65]);
    expect((await scheduled(page, 'master')).slice(-1)[0].args.slice(0, 1)).toEqual([0]);
    expect(await timerTexts(page)).toEqual({ clock: 'Aus', status: 'Klangwelt 01 / 03', pressed: '0' });
    await page.clock.runFor(449);
    expect(await page.evaluate(() => window.__audio.suspends)).toBe(0);
    await page.clock.runFor(1);
    expect(await page.evaluate(() => window.__audio.suspends)).toBe(1);
    await page.clock.runFor(20 * 60_000);
    await expect(page.locator('#toast')).not.toHaveText('Fokuszeit vorbei. Zeit für eine Pause.');
    await page.getByRole('button', { name: 'Schließen' }).click();
    expect(await unmutedVolume(page)).toBe(65);
    // No time was kept for the next start either.
    await play(page);
    await page.clock.runFor(1000);
    expect(await timerTexts(page)).toEqual({ clock: 'Aus', status: 'Klangwelt 01 / 03', pressed: '0' });
  });

  test('with a timer set while paused: the timer is off', async ({ page }) => {
    await openPage(page, { clock: true });
    await page.getByRole('button', { name: '45 min' }).click();
    await erase(page, true);
    expect(await timerTexts(page)).toEqual({ clock: 'Aus', status: 'Klangwelt 01 / 03', pressed: '0' });
    // Nothing waits for the next start: it plays without a countdown.
    await page.getByRole('button', { name: 'Schließen' }).click();
    await play(page);
    await page.clock.runFor(1000);
    expect(await timerTexts(page)).toEqual({ clock: 'Aus', status: 'Klangwelt 01 / 03', pressed: '0' });
  });

  test('while loading pauses nothing, and the start ends with the reset state and no focus time', async ({ page }) => {
    await openPage(page, { stored, clock: true });
    await page.evaluate(() => { window.__audio.holdDecodes = true; });
    await playButton(page).click();
    await page.getByRole('button', { name: '25 min' }).click();
    await erase(page, true);
    expect([await playback(page), await timerTexts(page)]).toEqual(['loading', { clock: 'Aus', status: 'Lädt …', pressed: '0' }]);
    await page.evaluate(() => window.__audio.release());
    await expect(playButton(page)).toHaveAccessibleName('Pausieren');
    expect(await shown(page)).toMatchObject({ scene: 0, volume: 65 });
    await expect.poll(async () => (await audibleGains(page)).map((v) => Math.round(v * 1000))).toEqual([585, 560, 350, 460, 0, 0, 0]);
    await page.clock.runFor(1000);
    expect(await timerTexts(page)).toEqual({ clock: 'Aus', status: 'Klangwelt 01 / 03', pressed: '0' });
  });

  test('storage that throws on removal: the blocked text, the state untouched, earlier removals kept', async ({ page }) => {
    await openPage(page, { stored, clock: true });
    await play(page);
    await page.getByRole('button', { name: '15 min' }).click();
    await page.getByRole('slider', { name: 'Regen' }).fill('44');
    const before = await state(page);
    await page.evaluate(() => { window.failRemovalAfter = 2; });
    await erase(page, true);
    await expect(page.locator('#result')).toHaveText(blocked);
    const after = await state(page);
    expect(after).toEqual({ ...before, stored: Object.fromEntries(Object.entries(before.stored).filter(([key]) => !['tovu1.mix0', 'tovu1.mix1'].includes(key))) });
    expect(await timerTexts(page)).toEqual({ clock: '15:00', status: 'Fokus · 15:00', pressed: '15' });
    expect([await playback(page), await page.evaluate(() => document.body.classList.contains('live'))]).toEqual(['playing', true]);
    // The timer runs on to the millisecond; the mixes of every scene and the mute toggle's volume are as they were.
    await expectLeft(page, '15:00');
    await page.getByRole('button', { name: 'Schließen' }).click();
    expect(await shownMixes(page)).toEqual([[1, 2, 3, 4, 5, 6], [9, 9, 9, 9, 9, 9], [7, 7, 7, 44, 7, 7]]);
    expect(await unmutedVolume(page)).toBe(30);
  });

  test('storage that is blocked altogether: the blocked text', async ({ page }) => {
    await page.addInitScript(() => Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('denied', 'SecurityError'); } }));
    await openPage(page);
    await erase(page, true);
    await expect(page.locator('#result')).toHaveText(blocked);
  });
});

test.describe('publisher settings', () => {
  const pagepack = process.env.TOVU_PAGEPACK ?? path.resolve(__dirname, '../../build/host/tools/pagepack/pagepack');

  test('the credit line and the imprint flow in as text; a release refuses the defaults', async ({ page }) => {
    test.skip(!fs.existsSync(pagepack), `no pagepack at ${pagepack}`);
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovu-page-'));
    try {
      const out = path.join(dir, 'Tovu.html');
      const credit = 'Gemacht von </script><b>A & B</b> in „Ort“';
      const imprint = 'Medieninhaber: C\u2028D, post@example.org "zitiert" \\ Ende';
      const refused = spawnSync(pagepack, ['--release', '--credit', credit, 'page', out], { cwd: path.resolve(__dirname, '../..'), encoding: 'utf8', env: { ...process.env, TOVU_IMPRINT: '' } });
      expect(refused.status).toBe(1);
      expect(refused.stderr).toContain('imprint');
      expect(fs.existsSync(out)).toBe(false);
      execFileSync(pagepack, ['--release', '--credit', credit, 'page', out], { cwd: path.resolve(__dirname, '../..'), env: { ...process.env, TOVU_IMPRINT: imprint } });
      await page.goto(pathToFileURL(out).href);
      expect(await page.evaluate(() => [$('#settings .credit').textContent, $('#settings .imprint').textContent, $('#settings .credit').childElementCount]))
        .toEqual([credit, imprint, 0]);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});

// Helpers

async function erase(page, accept) {
  if (!(await page.locator('#settings').isVisible())) await page.getByRole('button', { name: 'Info & Daten' }).click();
  const asked = new Promise((resolve) => page.once('dialog', async (dialog) => {
    resolve(dialog.message());
    await (accept ? dialog.accept() : dialog.dismiss());
  }));
  await page.getByRole('button', { name: 'Tovu-Daten löschen' }).click();
  expect(await asked).toBe(question);
}

// What the page shows while the dialog is open: the pressed scene, the volume and the scene's mix, the play
// button's state, the focus timer, and the store.
async function state(page) {
  return { ...(await shown(page)), playback: await playback(page), ...(await timerTexts(page)), stored: await storedNow(page) };
}
