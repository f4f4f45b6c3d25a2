// The info and data dialog, with the erase action. The credit line and the imprint are the publisher's, set
// when the page is built.
// Takes: $, icon, setText (dom); playing, forget, resetState (state); paint (view); toggle, setTime (actions).

const about = { credit: {{credit}}, imprint: {{imprint}} };

function buildDialog() {
  const dialog = document.createElement('dialog');
  dialog.id = 'settings';
  dialog.setAttribute('aria-labelledby', 'info-title');
  dialog.innerHTML =
    `<div class="mixhead"><h2 id="info-title">Tovu 1.1</h2><button class="close" aria-label="Schließen">${icon('X')}</button></div>` +
    '<p class="credit"></p><p class="imprint"></p>' +
    '<h3>Offline und Datenschutz</h3>' +
    '<p>Klänge, Bilder und Schriften sind eingebettet. Tovu erfasst keine Nutzungsstatistik. WebView2 oder dein ' +
    'Browser kann eigene Profildaten anlegen und Microsoft-Dienste für Updates oder Diagnosen nutzen.</p>' +
    '<p>Tovu speichert die letzte Klangwelt, die Lautstärke und deine gespeicherten Mixe lokal im aktuellen Profil. ' +
    'Diese Daten bleiben auf dem Gerät, bis du sie überschreibst oder löschst.</p>' +
    '<p>Die Lizenzen findest du im Ordner \u201eLizenzen\u201c im Windows-Paket. Die Löschung betrifft nur die gespeicherten ' +
    'Tovu-Einstellungen in diesem Profil.</p>' +
    '<button id="erase" class="pill primary">Tovu-Daten löschen</button>' +
    '<p id="result" role="status"></p>';
  dialog.querySelector('.credit').textContent = about.credit;
  dialog.querySelector('.imprint').textContent = about.imprint;
  document.body.append(dialog);
  $('#info').onclick = () => {
    showResult('');
    dialog.showModal();
  };
  dialog.querySelector('.close').onclick = () => dialog.close();
  $('#erase').onclick = erase;
  // Tab stays within the open dialog: past its last button the engine would hand the focus to the page's
  // end or to the host window, where Space would reach the page behind it.
  dialog.onkeydown = (event) => {
    if (event.key !== 'Tab') return;
    const stops = [...dialog.querySelectorAll('button')];
    const from = document.activeElement;
    const edge = event.shiftKey ? from === stops[0] || from === dialog : from === stops[stops.length - 1];
    if (!edge) return;
    event.preventDefault();
    stops[event.shiftKey ? stops.length - 1 : 0].focus();
  };
}

// The result line, the dialog's one text that changes.
function showResult(text) {
  setText($('#result'), text);
}

function erase() {
  if (!confirm('Alle gespeicherten Tovu-Mixe und Einstellungen in diesem Profil löschen?')) return;
  try {
    forget();
    if (playing) toggle();
    resetState();
    // The timer off, "Aus" pressed, and the master steered from the state as it now stands.
    setTime(0);
    paint();
    showResult('Die gespeicherten Tovu-Daten wurden gelöscht.');
  } catch {
    showResult('Zugriff gesperrt. Bitte lösche die Websitedaten in den Browsereinstellungen.');
  }
}
