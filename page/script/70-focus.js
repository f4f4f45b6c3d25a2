// The play button's keyboard focus over a start: disabled while loading, the button drops the focus to the
// page; it takes it back when loading ends, unless the focus has moved on meanwhile.
// Takes: $ (dom).

let focusHeld = false;

// Before the paint that disables the button.
function holdFocus() {
  focusHeld = document.activeElement === $('.play');
}

// After the paint that enables it again.
function returnFocus() {
  if (focusHeld && document.activeElement === document.body) $('.play').focus();
  focusHeld = false;
}
