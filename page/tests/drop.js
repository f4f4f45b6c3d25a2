// Runs in the page, on one element: drags a file in over it and drops it there, as the engine would, and gives
// for each event whether the page refused its default and the drop effect it left. Shared by the Chromium and
// Firefox tests of the refused drop.
function dropFile(element) {
  const transfer = new DataTransfer();
  transfer.items.add(new File(['<h1>dropped</h1>'], 'dropped.html', { type: 'text/html' }));
  const box = element.getBoundingClientRect();
  const at = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 };
  const events = {};
  for (const type of ['dragenter', 'dragover', 'drop']) {
    transfer.dropEffect = 'copy';
    const event = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer, ...at });
    element.dispatchEvent(event);
    events[type] = { prevented: event.defaultPrevented, effect: transfer.dropEffect };
  }
  return events;
}

// What a refused drop leaves: the dragover and the drop refused with no effect. A dragenter need not be
// refused: the dragover decides the drop, and only a drop left to the engine replaces the page.
const refused = (expect) => ({
  dragenter: expect.any(Object),
  dragover: { prevented: true, effect: 'none' },
  drop: { prevented: true, effect: 'none' },
});

module.exports = { dropFile, refused };
