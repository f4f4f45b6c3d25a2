// DOM helpers: the shorthands, the page's own glyphs, icon and the brand mark, and the writers that touch a node
// only where its value differs.
// Takes: icons (tables).

const $ = (selector) => document.querySelector(selector);
const all = (selector) => [...document.querySelectorAll(selector)];

// Glyphs the icon set lacks; they inherit the wrapper's stroke unless they set their own.
const shapes = {
  play: '<path d="M6.5 4.7Q6.5 2.7 8.3 3.7L21 11Q22.7 12 21 13L8.3 20.3Q6.5 21.3 6.5 19.3Z" fill="currentColor" stroke="none"/>',
  pause: '<path d="M8 5.5v13m8-13v13" stroke-width="5"/>',
  next: '<path d="M4.6 5.5v13L15.5 12z" fill="currentColor"/><path d="M19 5v14" stroke-width="3"/>',
};

function icon(name) {
  return '<svg aria-hidden="true" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.85" ' +
    `stroke-linecap="round" stroke-linejoin="round">${shapes[name] ?? icons[name]}</svg>`;
}

for (const brand of all('.brand')) {
  brand.insertAdjacentHTML('afterbegin', '<svg aria-hidden="true" viewBox="0 0 48 48"><path ' +
    'd="M3 31v-7m7 11V16m7 23V7m7 29V19m7 14V12m7 19V20m7 9v-4" stroke="currentColor" stroke-width="4.6" ' +
    'stroke-linecap="round"/></svg>');
}

// Rewriting a node with what it already holds still repaints it, and each repaint re-runs the backdrop blur
// behind it: everything that paint and tick render goes through these.
function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

function setAttr(node, name, value) {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}

function setClass(node, name, on) {
  if (node.classList.contains(name) !== on) node.classList.toggle(name, on);
}

function setStyle(node, name, value) {
  if (node.style.getPropertyValue(name) !== value) node.style.setProperty(name, value);
}

function setProp(node, name, value) {
  if (node[name] !== value) node[name] = value;
}

// The engine writes markup back in its own form (closed paths), so the markup last given is what is compared.
const markups = new WeakMap();

function setMarkup(node, markup) {
  if (markups.get(node) === markup) return;
  markups.set(node, markup);
  node.innerHTML = markup;
}
