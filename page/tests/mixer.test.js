// The mixer model and its controls: stored settings, scenes, sliders, volume, save, reset, messages.
const { test, expect, openPage, muteButton, sceneNames, shown, shownMixes, unmutedVolume, glyphShown, stored } = require('./helpers');
const { defaultMixes: defaults, glyph } = require('./facts');

test.describe('stored settings at load', () => {
  const mixCases = [
    ['five elements', '[1,2,3,4,5]'],
    ['seven elements', '[1,2,3,4,5,6,7]'],
    ['a string element', '[1,2,"50",4,5,6]'],
    ['an element above 100', '[1,2,3,4,5,100.5]'],
    ['an element below 0', '[1,-1,3,4,5,6]'],
    ['text that is not JSON', '[1,2,3'],
    ['an object', '{"0":1}'],
  ];
  for (const [name, text] of mixCases) {
    test(`a mix with ${name} gives the default mix and leaves the other keys alone`, async ({ page }) => {
      await openPage(page, { stored: { 'tovu1.mix0': text, 'tovu1.mix1': '[0,100,0,0,12,7]', 'tovu1.scene': '1', 'tovu1.vol': '30' } });
      expect(await shown(page)).toMatchObject({ scene: 1, volume: 30 });
      expect(await shownMixes(page)).toEqual([defaults[0], [0, 100, 0, 0, 12, 7], defaults[2]]);
      expect(await page.evaluate(() => localStorage.getItem('tovu1.mix0'))).toBe(text);
    });
  }

  test('a fraction is kept in the mix, shown rounded and saved unchanged', async ({ page }) => {
    await openPage(page, { stored: { 'tovu1.mix0': '[12.5,0,0,0,0,99.4]' } });
    expect(await row(page, 0)).toEqual({ value: '13', output: '13%', pos: '12.5%' });
    expect(await row(page, 5)).toEqual({ value: '99', output: '99%', pos: '99.4%' });
    await page.getByRole('button', { name: 'Mix speichern' }).click();
    expect(await shownMixes(page)).toEqual([[12.5, 0, 0, 0, 0, 99.4], defaults[1], defaults[2]]);
    expect(await page.evaluate(() => localStorage.getItem('tovu1.mix0'))).toBe('[12.5,0,0,0,0,99.4]');
  });

  const sceneCases = [['"1"', 0], ['0', 0], ['3', 0], ['1.5', 0], ['-1', 0], ['1', 1], ['2', 2]];
  for (const [text, index] of sceneCases) {
    test(`a stored scene ${text} starts on scene ${index}`, async ({ page }) => {
      await openPage(page, { stored: { 'tovu1.scene': text } });
      expect((await shown(page)).scene).toBe(index);
      await expect(page.locator('.now strong')).toHaveText(sceneNames[index]);
    });
  }

  // A stored volume that is not a level from 0 to 100 counts as none stored.
  const volumeCases = [['0', 0, 65], ['null', 65, 65], ['"50"', 65, 65], ['150', 65, 65], ['-3', 65, 65], ['true', 65, 65],
    ['12.5', 12.5, 12.5], ['100', 100, 100]];
  for (const [text, volume, previous] of volumeCases) {
    test(`a stored volume ${text} gives volume ${volume}`, async ({ page }) => {
      await openPage(page, { stored: { 'tovu1.vol': text, 'tovu1.scene': '2' } });
      expect(await shown(page)).toMatchObject({ volume, scene: 2 });
      expect(await shownMixes(page)).toEqual(defaults);
      expect(await unmutedVolume(page)).toBe(previous);
    });
  }

  test('a stored volume of 0 starts muted and the first mute press returns to 65', async ({ page }) => {
    await openPage(page, { stored: { 'tovu1.vol': '0' } });
    const mute = muteButton(page);
    await expect(mute).toHaveAttribute('aria-label', 'Ton einschalten');
    await expect(page.getByRole('slider', { name: 'Lautstärke' })).toHaveValue('0');
    expect((await shown(page)).volume).toBe(0);
    await mute.click();
    expect([(await shown(page)).volume, await stored(page)]).toEqual([65, { 'tovu1.vol': '65' }]);
    await expect(mute).toHaveAttribute('aria-label', 'Stummschalten');
    expect(await unmutedVolume(page)).toBe(65);
  });
});

test.describe('storage that throws', () => {
  const blocked = () => Object.defineProperty(window, 'localStorage', {
    get() { throw new DOMException('The operation is insecure.', 'SecurityError'); },
  });
  const full = () => {
    Storage.prototype.setItem = () => { throw new DOMException('quota', 'QuotaExceededError'); };
  };
  for (const [name, script] of [['blocked', blocked], ['full', full]]) {
    test(`${name}: defaults at start, changes kept in memory, saving reports it`, async ({ page }) => {
      await page.addInitScript(script);
      await openPage(page, { clock: true });
      expect(await shown(page)).toMatchObject({ scene: 0, volume: 65 });
      expect(await shownMixes(page)).toEqual(defaults);
      // At load the mute toggle returns to 65; the slider at 0 and back to 65 on the toggle leaves that as it was.
      expect(await unmutedVolume(page)).toBe(65);
      await page.getByRole('button', { name: 'Nebelwald' }).click();
      await page.getByRole('slider', { name: 'Lautstärke' }).fill('20');
      await page.getByRole('slider', { name: 'Regen' }).fill('70');
      expect(await shown(page)).toMatchObject({ scene: 1, volume: 20 });
      expect(await shownMixes(page)).toEqual([defaults[0], [0, 30, 0, 70, 43, 0], defaults[2]]);
      await expect(page.locator('#toast')).not.toHaveClass(/show/);
      await page.getByRole('button', { name: 'Mix speichern' }).click();
      await expect(page.locator('#toast')).toHaveText('Speicher nicht verfügbar');
      await expect(page.locator('#toast')).toHaveClass(/show/);
      await muteButton(page).click();
      expect((await shown(page)).volume).toBe(0);
      expect(await unmutedVolume(page)).toBe(20);
    });
  }
});

test.describe('scenes', () => {
  test('prev and next wrap around, store every step and repaint the scene', async ({ page }) => {
    await openPage(page);
    const [prev, next] = ['Vorherige Klangwelt', 'Nächste Klangwelt'];
    const steps = [[prev, 2], [prev, 1], [next, 2], [next, 0], [next, 1]];
    for (const [button, index] of steps) {
      await page.getByRole('button', { name: button }).click();
      expect(await scene(page)).toEqual(sceneView(index));
      expect(await page.evaluate(() => localStorage.getItem('tovu1.scene'))).toBe(String(index));
    }
    // Out of range: no control passes such an index, so only the script can; choose wraps all the same.
    await page.evaluate(() => { choose(-1); });
    expect(await scene(page)).toEqual(sceneView(2));
    await page.evaluate(() => { choose(3); });
    expect(await scene(page)).toEqual(sceneView(0));
  });

  test('the scene buttons choose by position and paint the mix of the scene', async ({ page }) => {
    await openPage(page);
    for (const index of [2, 1, 1, 0]) {
      await page.getByRole('button', { name: sceneNames[index], exact: true }).click();
      expect(await scene(page)).toEqual(sceneView(index));
      expect(await sliderValues(page)).toEqual(defaults[index].map(String));
    }
  });

  test('a moved slider survives a scene change and back, but not a reload without saving', async ({ page }) => {
    await openPage(page);
    const wind = page.getByRole('slider', { name: 'Wind' });
    await wind.focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    expect(await row(page, 1)).toEqual({ value: '37', output: '37%', pos: '37%' });
    await page.getByRole('button', { name: 'Nächste Klangwelt' }).click();
    expect(await row(page, 1)).toEqual({ value: '30', output: '30%', pos: '30%' });
    await page.getByRole('button', { name: 'Vorherige Klangwelt' }).click();
    expect(await row(page, 1)).toEqual({ value: '37', output: '37%', pos: '37%' });
    expect(await stored(page)).toEqual({ 'tovu1.scene': '0' });
    await page.reload();
    expect(await row(page, 1)).toEqual({ value: '35', output: '35%', pos: '35%' });
  });
});

test.describe('save and reset', () => {
  test('save stores the mix of the scene and names it; reset brings back the default, leaving the store', async ({ page }) => {
    await openPage(page, { clock: true });
    await page.getByRole('button', { name: 'Nebelwald' }).click();
    await page.getByRole('slider', { name: 'Vögel' }).fill('64');
    await page.getByRole('button', { name: 'Mix speichern' }).click();
    await expect(page.locator('#toast')).toHaveText('Mix für Nebelwald gespeichert');
    expect((await stored(page))['tovu1.mix1']).toBe('[0,30,64,51,43,0]');

    const wellen = page.getByRole('slider', { name: 'Wellen' });
    await wellen.fill('9');
    await page.getByRole('button', { name: 'Zurücksetzen' }).click();
    await expect(page.locator('#toast')).toHaveText('Originalmix wiederhergestellt');
    expect(await page.evaluate(() => all('.mixrows input').map((s) => s.value + '|' + s.nextElementSibling.textContent)))
      .toEqual(defaults[1].map((v) => `${v}|${v}%`));
    expect((await stored(page))['tovu1.mix1']).toBe('[0,30,64,51,43,0]');
    expect(await shownMixes(page)).toEqual(defaults);
    // The mix after a reset is the scene's own, never the table's default: a moved level stays through a
    // scene change and back, and the next reset still finds the default.
    await wellen.fill('9');
    expect(await shownMixes(page)).toEqual([defaults[0], [9, 30, 0, 51, 43, 0], defaults[2]]);
    await page.getByRole('button', { name: 'Zurücksetzen' }).click();
    expect(await shownMixes(page)).toEqual(defaults);

    await page.reload();
    expect((await shown(page)).scene).toBe(1);
    expect(await shownMixes(page)).toEqual([defaults[0], [0, 30, 64, 51, 43, 0], defaults[2]]);
  });
});

test.describe('volume and mute', () => {
  test('glyph and label follow the volume; the mute toggle returns to the volume of the last mute', async ({ page }) => {
    await openPage(page);
    const mute = muteButton(page);
    const volume = page.getByRole('slider', { name: 'Lautstärke' });
    // The glyph the toggle shows, against the icon of the volume that the slider shows.
    const glyphFits = async () => await glyphShown(mute, ['Volume2', 'VolumeX']) === (Number(await volume.inputValue()) ? 'Volume2' : 'VolumeX');
    await expect(mute).toHaveAttribute('aria-label', 'Stummschalten');
    expect(await glyphFits()).toBe(true);
    await mute.click();
    expect([(await shown(page)).volume, await stored(page)]).toEqual([0, { 'tovu1.vol': '0' }]);
    await expect(mute).toHaveAttribute('aria-label', 'Ton einschalten');
    expect(await glyphFits()).toBe(true);
    await mute.click();
    expect((await shown(page)).volume).toBe(65);
    await volume.fill('40');
    await mute.click();
    await volume.fill('0');
    expect((await shown(page)).volume).toBe(0);
    await mute.click();
    expect([(await shown(page)).volume, (await stored(page))['tovu1.vol']]).toEqual([40, '40']);
    expect(await page.evaluate(() => [$('#volume').value, $('#volume').style.getPropertyValue('--pos')])).toEqual(['40', '40%']);
  });
});

test.describe('markup', () => {
  test('player bar and mixer panel are built in order with their labels', async ({ page }) => {
    await openPage(page);
    const icons = ['Waves', 'Wind', 'Bird', 'CloudRain', 'Flame', 'Piano'];
    const glyphs = Object.fromEntries([...icons, 'next', 'RotateCcw', 'Bookmark', 'Timer'].map((name) => [name, glyph(name)]));
    const markup = await page.evaluate(([icons, glyphs]) => {
      const html = (markup) => Object.assign(document.createElement('div'), { innerHTML: markup }).innerHTML;
      const shape = (el) => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + (el.className && typeof el.className === 'string' ? '.' + el.className.split(' ').join('.') : '');
      return {
        player: [...$('.player').children].map(shape),
        now: [...$('.now').children].map(shape).concat([...$('.now div').children].map(shape)),
        buttons: all('.buttons button').map((b) => [shape(b), b.getAttribute('aria-label')]),
        prevNext: [$('#prev').innerHTML, $('#next').innerHTML].every((h) => h === html(glyphs.next)),
        volume: [...$('.volume').children].map((el) => [shape(el), el.getAttribute('aria-label'), el.type,
          ['min', 'max', 'step'].filter((a) => el.hasAttribute(a)).length]),
        panel: [...$('#panel').children].map(shape),
        head: $('.mixhead').innerHTML,
        rows: all('.mixrows > label').map((row, i) => [row.firstElementChild.outerHTML === html(glyphs[icons[i]]),
          row.textContent, row.querySelector('input').id, row.querySelector('input').getAttribute('aria-label'),
          row.querySelector('input').min + '-' + row.querySelector('input').max, row.querySelector('input').hasAttribute('step'),
          row.querySelector('output').htmlFor.value, row.querySelector('input').nextElementSibling.tagName]),
        actions: all('.mixactions button').map((b) => [b.id, b.textContent, b.firstElementChild.outerHTML]),
        icons: [html(glyphs.RotateCcw), html(glyphs.Bookmark)],
        timehead: $('.timehead').innerHTML === html(glyphs.Timer) + 'Fokus-Timer<strong id="clock">Aus</strong>',
        times: all('.times button').map((b) => [b.dataset.time, b.textContent, b.getAttribute('aria-pressed')]),
        toast: [$('#toast').getAttribute('role'), $('#toast').nextElementSibling.id],
      };
    }, [icons, glyphs]);
    expect(markup).toMatchObject({
      player: ['div.now', 'div.buttons', 'div.signal', 'div.volume'],
      now: ['img', 'div', 'strong', 'span'],
      buttons: [['button#prev', 'Vorherige Klangwelt'], ['button.play.circle', 'Abspielen'], ['button#next', 'Nächste Klangwelt']],
      prevNext: true,
      volume: [['button#mute', 'Stummschalten', 'submit', 0], ['input#volume', 'Lautstärke', 'range', 0]],
      panel: ['div.mixhead', 'div.mixrows', 'div.mixactions', 'div.timehead', 'div.times'],
      head: '<h2>Klangmixer</h2>',
      rows: ['Wellen', 'Wind', 'Vögel', 'Regen', 'Kaminfeuer', 'E-Piano'].map((label, i) =>
        [true, `${label}${defaults[0][i]}%`, `track${i}`, label, '0-100', false, `track${i}`, 'OUTPUT']),
      timehead: true,
      times: [['0', 'Aus', 'true'], ['15', '15 min', 'false'], ['25', '25 min', 'false'], ['45', '45 min', 'false'], ['60', '60 min', 'false']],
      toast: ['status', 'settings'],
    });
    expect(markup.actions).toEqual([['reset', 'Zurücksetzen', markup.icons[0]], ['save', 'Mix speichern', markup.icons[1]]]);
    expect(await page.locator('.signal').getAttribute('aria-hidden')).toBe('true');
    await expect(page.locator('.now span')).toHaveText('Klangwelt 01 / 03');
  });

  test('the level signal has 64 bars of fixed heights and delays, the same at every load', async ({ page }) => {
    await openPage(page);
    const read = () => page.evaluate(() => all('.signal b').map((b) => [parseFloat(b.style.height), parseFloat(b.style.animationDelay)]));
    const bars = await read();
    expect(bars.length).toBe(64);
    expect(bars.reduce((sum, [h]) => sum + h, 0)).toBe(1142);
    expect(Math.min(...bars.map(([h]) => h))).toBe(7);
    expect(Math.max(...bars.map(([h]) => h))).toBe(37);
    const telling = { 0: [7, 0], 1: [16, -0.572], 2: [9, -1.144], 4: [15, -0.052], 36: [37, -0.468], 43: [12, 0], 63: [14, -0.26] };
    for (const [i, expected] of Object.entries(telling)) expect(bars[i], `bar ${i}`).toEqual(expected);
    expect(Math.min(...bars.map(([, d]) => d))).toBe(-2.184);
    await page.reload();
    expect(await read()).toEqual(bars);
  });
});

test.describe('messages', () => {
  test('a newer message replaces the text at once and stays its own full 2500 ms', async ({ page }) => {
    await openPage(page, { clock: true });
    const toast = page.locator('#toast');
    await page.getByRole('button', { name: 'Mix speichern' }).click();
    await expect(toast).toHaveClass(/show/);
    await page.clock.runFor(1000);
    await page.getByRole('button', { name: 'Zurücksetzen' }).click();
    await expect(toast).toHaveText('Originalmix wiederhergestellt');
    await page.clock.runFor(2499);
    await expect(toast).toHaveClass(/show/);
    await page.clock.runFor(1);
    await expect(toast).not.toHaveClass(/show/);
    await expect(toast).toHaveText('Originalmix wiederhergestellt');
  });

  test('text is set as text, never as markup, and the toast moves to the end of the body', async ({ page }) => {
    await openPage(page);
    // No control sends a text of its own: the markup comes from the script.
    const result = await page.evaluate(() => {
      message('<img src=x onerror="window.hit=1">Mix & <b>fett</b>');
      return { text: $('#toast').textContent, children: $('#toast').childElementCount, last: document.body.lastElementChild.id };
    });
    expect(result).toEqual({ text: '<img src=x onerror="window.hit=1">Mix & <b>fett</b>', children: 0, last: 'toast' });
    expect(await page.evaluate(() => window.hit)).toBeUndefined();
  });
});

// Helpers

async function sliderValues(page) {
  return Promise.all((await page.getByRole('region', { name: 'Klangmixer' }).getByRole('slider').all()).map((s) => s.inputValue()));
}

async function row(page, i) {
  return page.evaluate((i) => {
    const slider = $(`#track${i}`);
    return { value: slider.value, output: slider.nextElementSibling.textContent, pos: slider.style.getPropertyValue('--pos') };
  }, i);
}

async function scene(page) {
  const pressed = (await shown(page)).scene;
  return page.evaluate((pressed) => ({
    thumb: $('.now img').getAttribute('src') === artwork[['lake', 'rain', 'sea'][pressed]],
    name: $('.now strong').textContent,
    selected: all('.landscape img').map((img) => img.classList.contains('selected')),
    pressed: all('[data-scene]').map((b) => b.getAttribute('aria-pressed')),
    status: $('.now span').textContent,
  }), pressed);
}

function sceneView(index) {
  return {
    thumb: true,
    name: ['Bergsee', 'Nebelwald', 'Abendküste'][index],
    selected: [0, 1, 2].map((k) => k === index),
    pressed: [0, 1, 2].map((k) => String(k === index)),
    status: `Klangwelt 0${index + 1} / 03`,
  };
}
