// The page script reads top to bottom: each piece of page/script/ uses only names that the pieces before it
// define, assigns no other piece's variables, and its opening names what it takes. Only the start, the last
// piece, reaches everything: it wires the controls and hands the one function in that the order cannot name.
const { test, expect } = require('./helpers');
const { readPieces, layering, statedTakes } = require('./layering');

const pieces = readPieces();
const start = pieces[pieces.length - 1].file;

test.describe('the pieces of the page script', () => {
  test('use no name that only a later piece defines, but for the start', () => {
    expect(start).toBe('99-start.js');
    const later = layering(pieces).filter(({ file, later }) => file !== start && later.length)
      .map(({ file, later }) => `${file}: ${later.map(([name, at]) => `${name} (${at})`).join(', ')}`);
    expect(later).toEqual([]);
  });

  test('assign no variable that another piece declares', () => {
    const assigns = layering(pieces).filter(({ assigns }) => assigns.length)
      .map(({ file, assigns }) => `${file}: ${assigns.map(([name, at]) => `${name} (${at})`).join(', ')}`);
    expect(assigns).toEqual([]);
  });

  test('each say in their opening, in one line, which names they take from the pieces before them', () => {
    for (const [k, { file, takes }] of layering(pieces).entries()) {
      expect(statedTakes(pieces[k].text), `${file}: its "// Takes:" line`).toEqual(takes);
    }
  });
});

test.describe('the layering finder', () => {
  // Each case: pieces as [file, text] in join order, and what the finder must report for them.
  const cases = [
    ['a later function called inside a function', [['10-a.js', 'function f() { g(); }'], ['20-b.js', 'function g() {}']],
      { later: { '10-a.js': [['g', '20-b.js']] } }],
    ['a later variable read at the top level and in a template', [['10-a.js', 'const x = `${n + 1}`;'], ['20-b.js', 'let n = 0;']],
      { later: { '10-a.js': [['n', '20-b.js']] } }],
    ['an earlier name is no back reference, and is taken', [['10-a.js', 'let n = 0;'], ['20-b.js', 'function g() { return n; }']],
      { later: {}, takes: { '20-b.js': ['n'] } }],
    ['property names, object keys, strings, comments and regular expressions are no uses',
      [['10-a.js', "const o = { g: 1 }; o.g = 2; o?.g; // g\nconst s = 'g' + \"g\" + `g`; /g/.test(s); /* g */"], ['20-b.js', 'function g() {}']],
      { later: {} }],
    ['a name in the middle of a conditional is a use', [['10-a.js', 'const a = 1 ? g : 2;'], ['20-b.js', 'const g = 1;']],
      { later: { '10-a.js': [['g', '20-b.js']] } }],
    ['a local or a parameter of the same name shadows', [['10-a.js', 'function f(g) { const h = 1; return g + h; }\nconst k = (h) => h;\ntry {} catch (g) {}'],
      ['20-b.js', 'const g = 1; const h = 2;']], { later: {} }],
    ['every declarator of a statement at the top level is defined', [['10-a.js', 'function f() { return b; }'], ['20-b.js', 'let a = 0, b = [1, 2];']],
      { later: { '10-a.js': [['b', '20-b.js']] } }],
    ['an assignment to another piece\'s variable, plain, compound or stepped', [['10-a.js', 'let n = 0; let m = 0; let k = 0;'],
      ['20-b.js', 'function f() { n = 1; m += 2; k++; return n == m; }']],
      { later: {}, assigns: { '20-b.js': [['k', '10-a.js'], ['m', '10-a.js'], ['n', '10-a.js']] } }],
  ];
  for (const [what, files, expected] of cases) {
    test(what, () => {
      const found = layering(files.map(([file, text]) => ({ file, text })));
      const by = (key) => Object.fromEntries(found.filter((p) => p[key].length).map((p) => [p.file, p[key]]));
      expect(by('later')).toEqual(expected.later);
      if (expected.takes) expect(by('takes')).toEqual(expected.takes);
      expect(by('assigns')).toEqual(expected.assigns ?? {});
    });
  }

  test('reads a piece\'s "// Takes:" line, grouped by the pieces the names come from', () => {
    expect(statedTakes('// Opening.\n// Takes: $, all (dom); index (state).\n')).toEqual(['$', 'all', 'index']);
    expect(statedTakes('// Takes: nothing.\n')).toEqual([]);
    expect(statedTakes('// No such line.\n')).toBe(null);
  });
});
