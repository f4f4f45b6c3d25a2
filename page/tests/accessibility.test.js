// What a screen reader meets: axe-core finds no violation at the named sizes, in each scene, paused and
// playing, and with the dialog open; the accessibility tree names every control, marks the pressed ones,
// and the messages arrive through the two live regions.
const AxeBuilder = require('@axe-core/playwright').default;
const { test, expect, openPage, play } = require('./helpers');
const { openAt } = require('./layout-helpers');

test.describe('axe-core', () => {
  // The launcher's default window, low work areas, the named smaller windows, and the minimum window at
  // 100, 125 and 150 %.
  const sizes = [[1144, 821], [1144, 659], [1000, 690], [800, 900], [700, 650], [364, 531], [288, 416], [243, 354]];
  for (const [width, height] of sizes) {
    test(`no violation at ${width} by ${height} in each scene, paused and playing, nor in the dialog`, async ({ page }) => {
      await openAt(page, width, height);
      const found = {};
      for (const state of ['paused', 'playing']) {
        if (state === 'playing') await play(page);
        for (const scene of ['Bergsee', 'Nebelwald', 'Abendküste']) {
          await page.getByRole('button', { name: scene }).click();
          record(found, `${state}, ${scene}`, await violations(page));
        }
      }
      await page.getByRole('button', { name: 'Info & Daten' }).click();
      await expect(page.getByRole('dialog')).toBeVisible();
      record(found, 'dialog', await violations(page));
      expect(found).toEqual({});
    });
  }
});

test.describe('accessibility tree', () => {
  test('one level-one heading, the brand; every control named, the current scene and time pressed', async ({ page }) => {
    await openPage(page);
    await expect(page.locator('body')).toMatchAriaSnapshot(`
      - main:
        - heading "Tovu" [level=1]
        - button "Info & Daten"
        - button "Bergsee" [pressed]
        - button "Nebelwald"
        - button "Abendküste"
        - region "Klangmixer":
          - heading "Klangmixer" [level=2]
          - slider "Wellen": "56"
          - slider "Wind": "35"
          - slider "Vögel": "46"
          - slider "Regen": "0"
          - slider "Kaminfeuer": "0"
          - slider "E-Piano": "0"
          - button "Zurücksetzen"
          - button "Mix speichern"
          - button "Aus" [pressed]
          - button "15 min"
          - button "25 min"
          - button "45 min"
          - button "60 min"
        - button "Vorherige Klangwelt"
        - button "Abspielen"
        - button "Nächste Klangwelt"
        - button "Stummschalten"
        - slider "Lautstärke": "65"
    `);
    expect(await page.getByRole('heading', { level: 1 }).count()).toBe(1);
  });

  test('pressed states, names and the play button follow the state', async ({ page }) => {
    await openPage(page);
    await page.getByRole('button', { name: 'Abendküste' }).click();
    await page.getByRole('button', { name: '45 min' }).click();
    await page.getByRole('button', { name: 'Stummschalten' }).click();
    await expect(page.locator('main')).toMatchAriaSnapshot(`
      - button "Bergsee" [pressed=false]
      - button "Nebelwald" [pressed=false]
      - button "Abendküste" [pressed]
      - region "Klangmixer":
        - button "Aus" [pressed=false]
        - button "45 min" [pressed]
      - button "Abspielen"
      - button "Ton einschalten"
      - slider "Lautstärke": "0"
    `);
    await page.getByRole('button', { name: 'Abspielen' }).click();
    await expect(page.getByRole('button', { name: /^(Lädt …|Pausieren)$/ })).toBeVisible();
    await expect(page.getByRole('button', { name: 'Pausieren' })).toBeEnabled({ timeout: 20_000 });
  });

  test('messages arrive in the toast\'s live region; the dialog\'s result line is the other one', async ({ page }) => {
    await openPage(page);
    // Exactly two live regions: the layer figures are outputs, live by default, and kept quiet.
    expect(await page.evaluate(() => all('[role="status"], output, [aria-live]')
      .filter((el) => el.getAttribute('aria-live') !== 'off').map((el) => el.id))).toEqual(['toast', 'result']);
    await page.getByRole('button', { name: 'Mix speichern' }).click();
    await expect(page.locator('body')).toMatchAriaSnapshot(`
      - status: Mix für Bergsee gespeichert
    `);
    await page.getByRole('button', { name: 'Info & Daten' }).click();
    page.once('dialog', (question) => question.accept());
    await page.getByRole('button', { name: 'Tovu-Daten löschen' }).click();
    await expect(page.getByRole('dialog')).toMatchAriaSnapshot(`
      - dialog "Tovu 1.1":
        - heading "Tovu 1.1" [level=2]
        - button "Schließen"
        - heading "Offline und Datenschutz" [level=3]
        - button "Tovu-Daten löschen"
        - status: Die gespeicherten Tovu-Daten wurden gelöscht.
    `);
  });
});

// axe-core's violations, each as its rule and the elements it names. Read once the page is at rest: no
// pointer over a control and no colour transition under way.
async function violations(page) {
  await page.mouse.move(0, 0);
  await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished)));
  const { violations } = await new AxeBuilder({ page }).analyze();
  return violations.map((v) => `${v.id}: ${v.nodes.map((node) => node.target.join(' ')).join(', ')}`);
}

function record(found, where, list) {
  if (list.length) found[where] = list;
}
