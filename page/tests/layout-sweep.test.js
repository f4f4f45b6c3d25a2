// Every window size from the launcher's minimum window at 150 % up to a large desktop shows every text and
// control whole, in every scene and in the states that change the widest texts, and the dialog fits as well.
// layoutFaults (layout-faults.js) names what is clipped, wrapped, pushed sideways, overlapping or covered.
const { test, expect } = require('./helpers');
const { openAt } = require('./layout-helpers');
const { layoutFaults } = require('./layout-faults');

// [width, height] of the viewport in CSS pixels.
const groups = {
  // The launcher's minimum window (380 by 570) at 100, 125 and 150 %, and widths between them.
  'the minimum window': [[364, 531], [288, 416], [243, 354], [250, 380], [270, 400], [320, 480]],
  // Each width and height at which a row of the layout table starts, and the pixel beyond it.
  'the layout table\'s thresholds': [
    [300, 440], [301, 440], [355, 531], [356, 531], [390, 570], [391, 570], [550, 700], [551, 700],
    [660, 700], [661, 700], [760, 700], [761, 700], [850, 821], [851, 821], [1050, 821], [1051, 821],
    [1000, 790], [1000, 791], [1000, 680], [1000, 681], [900, 900], [901, 900], [900, 901],
    // Narrow and higher than 790px: the panel's wide margins.
    [660, 791], [660, 864], [550, 791], [300, 791], [243, 791], [243, 1000], [600, 1000],
  ],
  // The launcher's default window at 100, 125 and 150 %, low work areas, and maximised desktops.
  'desktop windows': [
    [1144, 821], [912, 649], [757, 534], [1144, 659], [1144, 575], [800, 600], [1024, 768], [1280, 720],
    [1366, 768], [1440, 900], [1536, 864], [1920, 1080], [2560, 1440],
  ],
};

// Page states that change the widest texts: the scene name, the clock and status line, the mute glyph. Each is
// set through the controls' own handlers: a click event, which neither scrolls nor moves the focus, and also
// reaches the mute toggle where the window is too narrow to show it.
const press = (page, name) => page.getByRole('button', { name, exact: true, includeHidden: true }).dispatchEvent('click');
const mute = (page) => page.locator('#mute').dispatchEvent('click');
const states = [
  ['Bergsee', (page) => press(page, 'Bergsee')],
  ['Nebelwald', (page) => press(page, 'Nebelwald')],
  ['Abendküste, 60 min set, muted', async (page) => { await press(page, 'Abendküste'); await press(page, '60 min'); await mute(page); }],
];

for (const [group, sizes] of Object.entries(groups)) {
  test.describe(group, () => {
    test('shows every text and control whole', async ({ page }) => {
      await openAt(page, ...sizes[0]);
      await page.evaluate(`window.layoutFaults = ${layoutFaults}`);
      // The longest result line is the one of an erase that the storage refuses; confirmed at every size.
      await page.evaluate(() => { Storage.prototype.removeItem = () => { throw new DOMException('denied', 'SecurityError'); }; });
      page.on('dialog', (dialog) => dialog.accept());
      const faults = {};
      for (const [width, height] of sizes) {
        await page.setViewportSize({ width, height });
        for (const [name, set] of states) {
          await set(page);
          record(faults, `${width} by ${height}, ${name}`, [...await page.evaluate(() => layoutFaults()), ...await apart(page)]);
        }
        // Back to the first state: Bergsee, the timer off, the volume the mute toggle left (65).
        await press(page, 'Bergsee');
        await press(page, 'Aus');
        await mute(page);
        // The longest result line, in the dialog over the page.
        await press(page, 'Info & Daten');
        await page.locator('#erase').dispatchEvent('click');
        await expect(page.locator('#result')).toHaveText('Zugriff gesperrt. Bitte lösche die Websitedaten in den Browsereinstellungen.');
        record(faults, `${width} by ${height}, dialog`, await page.evaluate(() => layoutFaults()));
        await press(page, 'Schließen');
      }
      expect(faults).toEqual({});
    });
  });
}

test.describe('the fault finder', () => {
  // Each fixture breaks the page in one way the finder must name.
  const breaks = [
    ['a time button that wraps', () => { $('[data-time="15"]').style.maxWidth = '24px'; }, /"15 min" wraps onto 2 lines/],
    ['a switcher pushed out of the window', () => { $('#scenes').style.marginRight = '-200px'; }, /outside the viewport across/],
    ['the page scrolling sideways', () => { $('main').style.width = '1400px'; }, /the page scrolls sideways/],
    ['a panel over the player bar', () => { $('#panel').style.top = '90%'; }, /#panel overlaps div\.player/],
    ['a text clipped by its box', () => { Object.assign($('#save').style, { width: '40px', overflow: 'hidden', whiteSpace: 'nowrap' }); },
      /"Mix speichern" runs out of #save|"Mix speichern" is clipped by #save/],
    ['a control under a layer above it', () => {
      const cover = document.createElement('div');
      cover.style.cssText = 'position:fixed;inset:0;z-index:20';
      document.body.append(cover);
    }, /#info is covered by div/],
  ];
  test('names each kind of fault, and none on the page as built', async ({ page }) => {
    await openAt(page, 1144, 821);
    await page.evaluate(`window.layoutFaults = ${layoutFaults}`);
    expect(await page.evaluate(() => layoutFaults())).toEqual([]);
    for (const [what, fixture, fault] of breaks) {
      await page.reload();
      await page.evaluate(`window.layoutFaults = ${layoutFaults}`);
      await page.evaluate(fixture);
      const found = await page.evaluate(() => layoutFaults());
      expect(found.some((line) => fault.test(line)), `${what}: ${found.join('; ')}`).toBe(true);
    }
  });
});

// The mixer panel and the player bar are two cards: where one stands above the other, a clear gap between them.
function apart(page) {
  return page.evaluate(() => {
    const panel = $('#panel').getBoundingClientRect(), player = $('.player').getBoundingClientRect();
    const gap = player.top - panel.bottom;
    const across = Math.min(panel.right, player.right) > Math.max(panel.left, player.left);
    return across && gap < 8 ? [`panel and player bar only ${gap.toFixed(1)}px apart`] : [];
  });
}

function record(faults, where, found) {
  if (found.length) faults[where] = found;
}
