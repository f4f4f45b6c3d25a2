// Keyboard only: every control by Tab in reading order with a visible focus ring; sliders by the arrow keys,
// Home and End; buttons by Space and Enter, with the page's Space shortcut only where no control has the
// focus; the dialog takes the focus, keeps it, and gives it back to its opener.
const { test, expect, play, recordAudio, audioContext, playButton, playback, shown } = require('./helpers');
const { openAt } = require('./layout-helpers');

const header = ['Info & Daten', 'Bergsee', 'Nebelwald', 'Abendküste'];
const panel = ['Wellen', 'Wind', 'Vögel', 'Regen', 'Kaminfeuer', 'E-Piano', 'Zurücksetzen', 'Mix speichern',
  'Aus', '15 min', '25 min', '45 min', '60 min'];
const transport = ['Vorherige Klangwelt', 'Abspielen', 'Nächste Klangwelt'];
const volume = ['Stummschalten', 'Lautstärke'];

test.describe('Tab', () => {
  // The volume group is hidden from 661 to 760px wide, so it has no stops there.
  const windows = [
    [1144, 821, [...header, ...panel, ...transport, ...volume]],
    [700, 650, [...header, ...panel, ...transport]],
    [364, 531, [...header, ...panel, ...transport, ...volume]],
    [243, 354, [...header, ...panel, ...transport, ...volume]],
  ];
  for (const [width, height, order] of windows) {
    test(`reaches every control in reading order, each with a whole focus ring, at ${width} by ${height}`, async ({ page }) => {
      await openAt(page, width, height);
      const stops = [];
      for (let i = 0; i < order.length; i++) {
        await page.keyboard.press('Tab');
        stops.push(await focused(page));
      }
      expect(stops.map((stop) => stop.name)).toEqual(order);
      for (const stop of stops) {
        expect(stop.ring, stop.name).toEqual({ visible: true, outline: 'rgb(232, 108, 33) solid 3px', offset: '4px', whole: true });
      }
      for (let i = 1; i < stops.length; i++) {
        const [a, b] = [stops[i - 1].box, stops[i].box];
        const sameLine = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > Math.min(a.height, b.height) / 2;
        const after = sameLine ? b.left >= a.right - 1 : b.top > a.top;
        expect(after, `${stops[i].name} comes after ${stops[i - 1].name} in reading order`).toBe(true);
      }
      // And back again.
      for (const name of order.slice(0, -1).reverse()) {
        await page.keyboard.press('Shift+Tab');
        expect((await focused(page)).name).toBe(name);
      }
    });
  }
});

test.describe('sliders', () => {
  test('a layer slider steps by the arrow keys and jumps by Home and End; its figure and the mix follow', async ({ page }) => {
    await openAt(page, 1144, 821);
    await tabTo(page, 'Wellen');
    const steps = [['ArrowRight', 57], ['ArrowUp', 58], ['ArrowLeft', 57], ['ArrowDown', 56], ['End', 100], ['Home', 0]];
    for (const [key, level] of steps) {
      await page.keyboard.press(key);
      expect([...await page.evaluate(() => [$('#track0').value, $('#track0').nextElementSibling.textContent]), (await shown(page)).mix[0]], key)
        .toEqual([String(level), `${level}%`, level]);
    }
  });

  test('the volume slider runs from 0 to 100 by Home and End, and the mute toggle follows', async ({ page }) => {
    await openAt(page, 1144, 821);
    await tabTo(page, 'Lautstärke');
    await page.keyboard.press('Home');
    await expect(page.getByRole('button', { name: 'Ton einschalten' })).toBeVisible();
    await page.keyboard.press('End');
    expect((await shown(page)).volume).toBe(100);
    await page.keyboard.press('ArrowLeft');
    expect((await shown(page)).volume).toBe(99);
    await expect(page.getByRole('button', { name: 'Stummschalten' })).toBeVisible();
  });
});

test.describe('buttons', () => {
  test('Enter and Space press the focused button and nothing else', async ({ page }) => {
    await page.addInitScript(recordAudio);
    await openAt(page, 1144, 821);
    await tabTo(page, 'Nebelwald');
    await page.keyboard.press('Enter');
    await expect(page.getByRole('button', { name: 'Nebelwald' })).toHaveAttribute('aria-pressed', 'true');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Space');
    await expect(page.getByRole('button', { name: 'Abendküste' })).toHaveAttribute('aria-pressed', 'true');
    await tabTo(page, '25 min');
    await page.keyboard.press('Space');
    await expect(page.getByRole('button', { name: '25 min' })).toHaveAttribute('aria-pressed', 'true');
    await tabTo(page, 'Mix speichern');
    await page.keyboard.press('Enter');
    await expect(page.getByRole('status').and(page.locator('#toast'))).toHaveText('Mix für Abendküste gespeichert');
    // Space on a control is the control's: playback never started.
    expect([await playback(page), await audioContext(page)]).toEqual(['paused', null]);
  });

  test('Space on the focused play button toggles playback once; on a slider it does nothing', async ({ page }) => {
    await openAt(page, 1144, 821);
    await play(page);
    await tabTo(page, 'Pausieren');
    await page.keyboard.press('Space');
    await expect(page.getByRole('button', { name: 'Abspielen' })).toBeFocused();
    expect(await playback(page)).toBe('paused');
    await page.keyboard.press('Enter');
    await expect(page.getByRole('button', { name: 'Pausieren' })).toBeFocused({ timeout: 20_000 });
    await tabTo(page, 'Wellen');
    await page.keyboard.press('Space');
    expect([await playback(page), ...await page.evaluate(() => [$('#track0').value, scrollY])]).toEqual(['playing', '56', 0]);
  });

  test('Space where no control has the focus plays and pauses, and does not scroll', async ({ page }) => {
    await openAt(page, 364, 531);
    await page.keyboard.press('Space');
    await expect(playButton(page)).toHaveAccessibleName('Pausieren', { timeout: 20_000 });
    await page.keyboard.press('Space');
    expect([await playback(page), await page.evaluate(() => scrollY)]).toEqual(['paused', 0]);
  });
});

test.describe('dialog', () => {
  test('takes the focus on opening, keeps Tab inside, and gives the focus back when it closes', async ({ page }) => {
    await openAt(page, 1144, 821);
    const dialog = page.getByRole('dialog', { name: 'Tovu 1.1' });
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await expect(dialog).toBeVisible();
    const stops = [];
    for (const key of ['', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
      if (key) await page.keyboard.press(key);
      const stop = await focused(page);
      stops.push([stop.name, stop.inDialog, stop.ring.visible, stop.ring.whole]);
    }
    const close = ['Schließen', true, true, true], erase = ['Tovu-Daten löschen', true, true, true];
    expect(stops).toEqual([close, erase, close, erase, close, erase, close]);

    await page.keyboard.press('Escape');
    await expect(dialog).not.toBeVisible();
    expect((await focused(page)).name).toBe('Info & Daten');

    await page.keyboard.press('Space');
    await expect(dialog).toBeVisible();
    await page.keyboard.press('Enter');
    await expect(dialog).not.toBeVisible();
    expect((await focused(page)).name).toBe('Info & Daten');
  });

  test('the erase button answers Enter with its question', async ({ page }) => {
    await openAt(page, 243, 354);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    const asked = new Promise((resolve) => page.once('dialog', async (question) => {
      resolve(question.message());
      await question.accept();
    }));
    await page.keyboard.press('Enter');
    expect(await asked).toBe('Alle gespeicherten Tovu-Mixe und Einstellungen in diesem Profil löschen?');
    await expect(page.locator('#result')).toHaveText('Die gespeicherten Tovu-Daten wurden gelöscht.');
    expect((await focused(page)).name).toBe('Tovu-Daten löschen');
  });
});

// The focused element: its accessible name (aria-label, else its text), its box, and its focus ring: shown
// for keyboard focus, in the page's colours, and whole, inside the window and every box that clips it. Read
// once the page's smooth scroll to the focus has come to rest (three frames without a change).
function focused(page) {
  return page.evaluate(async () => {
    const deadline = performance.now() + 3000;
    for (let still = 0, last = null; still < 3 && performance.now() < deadline;) {
      await new Promise(requestAnimationFrame);
      const now = `${scrollX},${scrollY},${document.querySelector('dialog')?.scrollTop}`;
      still = now === last ? still + 1 : 0;
      last = now;
    }
    const el = document.activeElement;
    const style = getComputedStyle(el);
    const r = el.getBoundingClientRect();
    const reach = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
    const ring = { left: r.left - reach, right: r.right + reach, top: r.top - reach, bottom: r.bottom + reach };
    const within = (box) => ring.left >= box.left - 0.5 && ring.right <= box.right + 0.5 && ring.top >= box.top - 0.5 &&
      ring.bottom <= box.bottom + 0.5;
    let whole = within({ left: 0, top: 0, right: innerWidth, bottom: innerHeight });
    for (let up = el.parentElement; up; up = up.parentElement) {
      const s = getComputedStyle(up);
      if (s.overflowX !== 'visible' || s.overflowY !== 'visible') whole &&= within(up.getBoundingClientRect());
    }
    return {
      name: el.getAttribute('aria-label') ?? el.textContent.trim(),
      inDialog: Boolean(el.closest('dialog')),
      box: { left: r.left + scrollX, right: r.right + scrollX, top: r.top + scrollY, bottom: r.bottom + scrollY, height: r.height },
      ring: { visible: el.matches(':focus-visible'), outline: `${style.outlineColor} ${style.outlineStyle} ${style.outlineWidth}`,
        offset: style.outlineOffset, whole },
    };
  });
}

// Tabs forward until the control with that name has the focus.
async function tabTo(page, name) {
  for (let i = 0; i < 30; i++) {
    await page.keyboard.press('Tab');
    if ((await focused(page)).name === name) return;
  }
  throw new Error(`Tab never reached ${name}`);
}
