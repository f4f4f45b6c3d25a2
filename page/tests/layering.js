// The page script's layering, read from its pieces: the top-level names each piece defines, the names it uses,
// and which of those a piece before it or only a piece after it defines. pagepack joins the pieces in name order
// into one script, so a use of a later name still works at run time; what it breaks is reading top to bottom.
//
//   const { readPieces, layering } = require('./layering');
//   layering(readPieces()) gives, per piece, { file, defines, takes, later, assigns }: later and assigns list
//   [name, file] pairs.
//
// A small tokenizer rather than a parser (none is installed): comments, strings, template texts and regular
// expressions are skipped, `${…}` inside a template is code. A name counts as used unless it follows a dot, is
// an object key, or the piece declares it itself anywhere (a local or a parameter shadows piece-wide: that can
// hide a use, never invent one).
const fs = require('node:fs');
const path = require('node:path');

const scriptDir = path.resolve(__dirname, '../script');

const words = new Set(('async await break case catch class const continue debugger default delete do else export extends ' +
  'false finally for function if import in instanceof let new null of return static super switch this throw true try ' +
  'typeof undefined var void while yield').split(' '));

// After these a slash starts a regular expression, after anything else it divides.
const beforeRegex = new Set(['(', ',', '=', ':', '[', '!', '&', '|', '?', '{', '}', ';', '+', '-', '*', '%', '<', '>', '~',
  '^', '=>', 'return', 'typeof', 'case', 'do', 'else', 'in', 'of', 'new', 'delete', 'void', 'throw']);

function tokenize(text) {
  const out = [];
  const braces = [];   // 'code' or 'template' for each open brace, to know where a template resumes
  let i = 0;
  const push = (type, value) => out.push({ type, value });
  const last = () => out[out.length - 1];
  // Reads template text from i up to its end or to a `${`; true when a `${` opened.
  const templateText = () => {
    while (i < text.length) {
      const c = text[i];
      if (c === '\\') i += 2;
      else if (c === '`') { i++; return false; }
      else if (c === '$' && text[i + 1] === '{') { i += 2; braces.push('template'); push('punct', '('); return true; }
      else i++;
    }
    return false;
  };
  while (i < text.length) {
    const c = text[i];
    if (/\s/.test(c)) { i++; continue; }
    if (c === '/' && text[i + 1] === '/') { while (i < text.length && text[i] !== '\n') i++; continue; }
    if (c === '/' && text[i + 1] === '*') { i = text.indexOf('*/', i + 2) + 2; if (i < 2) break; continue; }
    if (c === '"' || c === "'") {
      for (i++; i < text.length && text[i] !== c; i++) if (text[i] === '\\') i++;
      i++;
      push('string', '');
      continue;
    }
    if (c === '`') { i++; templateText(); push('string', ''); continue; }
    if (c === '/' && (!last() || beforeRegex.has(last().value) && (last().type === 'punct' || words.has(last().value)))) {
      let inClass = false;
      for (i++; i < text.length; i++) {
        if (text[i] === '\\') i++;
        else if (text[i] === '[') inClass = true;
        else if (text[i] === ']') inClass = false;
        else if (text[i] === '/' && !inClass) break;
      }
      for (i++; /[a-z]/.test(text[i] ?? ''); i++);
      push('regex', '');
      continue;
    }
    const name = /^[A-Za-z_$][\w$]*/.exec(text.slice(i, i + 200));
    if (name) { push(words.has(name[0]) ? 'word' : 'name', name[0]); i += name[0].length; continue; }
    const number = /^(\d[\w.]*|\.\d[\w]*)/.exec(text.slice(i, i + 100));
    if (number) { push('number', number[0]); i += number[0].length; continue; }
    const punct = ['...', '?.', '=>'].find((p) => text.startsWith(p, i)) ?? c;
    i += punct.length;
    if (punct === '{') braces.push('code');
    if (punct === '}' && braces.pop() === 'template') {
      push('punct', ')');
      templateText();
      continue;
    }
    push('punct', punct);
  }
  return out;
}

const opens = { '(': ')', '[': ']', '{': '}' };

// What one piece defines at its top level, declares anywhere (locals and parameters), and uses.
function analyse(text) {
  const t = tokenize(text);
  const defines = new Set();
  const locals = new Set();
  const uses = new Set();
  const writes = new Set();
  // Depth of every token, and for each opening bracket the index of its closing one.
  const depth = [];
  const closer = new Map();
  const stack = [];
  for (const [k, tok] of t.entries()) {
    if (tok.type === 'punct' && opens[tok.value]) { depth.push(stack.length); stack.push(k); continue; }
    if (tok.type === 'punct' && Object.values(opens).includes(tok.value)) {
      const from = stack.pop();
      closer.set(from, k);
      depth.push(stack.length);
      continue;
    }
    depth.push(stack.length);
  }
  const is = (k, value) => t[k]?.value === value && (t[k].type === 'punct' || t[k].type === 'word');
  // The names bound by a pattern (a name, or a bracketed pattern from k on); object keys in it are not bound.
  const bound = (k) => {
    if (t[k]?.type === 'name') return [t[k].value];
    if (!(is(k, '[') || is(k, '{'))) return [];
    const names = [];
    for (let j = k + 1; j < closer.get(k); j++) {
      if (t[j].type === 'name' && !is(j + 1, ':') && !is(j - 1, '=')) names.push(t[j].value);
    }
    return names;
  };
  const declare = (k, names) => { for (const name of names) (depth[k] === 0 ? defines : locals).add(name); };
  for (let k = 0; k < t.length; k++) {
    const tok = t[k];
    if (tok.type === 'word' && (tok.value === 'function' || tok.value === 'class')) {
      if (t[k + 1]?.type === 'name') declare(k, [t[k + 1].value]);
      const params = t[k + 1]?.type === 'name' ? k + 2 : k + 1;
      if (is(params, '(')) for (let j = params + 1; j < closer.get(params); j++) bound(j).forEach((n) => locals.add(n));
    } else if (tok.type === 'word' && ['const', 'let', 'var'].includes(tok.value)) {
      declare(k, bound(k + 1));
      // Further declarators of the same statement: a comma at the statement's own depth, up to its semicolon.
      for (let j = k + 1; j < t.length && !(is(j, ';') && depth[j] === depth[k]); j++) {
        if (is(j, ',') && depth[j] === depth[k]) declare(k, bound(j + 1));
      }
    } else if (tok.type === 'word' && tok.value === 'catch' && is(k + 1, '(')) {
      bound(k + 2).forEach((n) => locals.add(n));
    } else if (is(k, '=>')) {
      if (t[k - 1]?.type === 'name') locals.add(t[k - 1].value);
      else if (is(k - 1, ')')) {
        const from = [...closer.entries()].find(([, to]) => to === k - 1)?.[0];
        for (let j = from + 1; j < k - 1; j++) if (t[j].type === 'name' && !is(j + 1, ':') && !is(j - 1, '=')) locals.add(t[j].value);
      }
    }
  }
  for (let k = 0; k < t.length; k++) {
    if (t[k].type !== 'name') continue;
    if (is(k - 1, '.') || is(k - 1, '?.')) continue;
    // An object key: `{ name: …` or `, name: …`; a name in a conditional's middle is still a use.
    if (is(k + 1, ':') && (is(k - 1, '{') || is(k - 1, ','))) continue;
    uses.add(t[k].value);
    // An assignment, compound or not, or a step up or down.
    const assigned = is(k + 1, '=') && !is(k + 2, '=') ||
      ['+', '-', '*', '/', '%', '&', '|', '^'].some((op) => is(k + 1, op) && is(k + 2, '=') && !is(k + 3, '=')) ||
      is(k + 1, '+') && is(k + 2, '+') || is(k + 1, '-') && is(k + 2, '-') ||
      is(k - 1, '+') && is(k - 2, '+') || is(k - 1, '-') && is(k - 2, '-');
    if (assigned && !is(k - 1, 'const') && !is(k - 1, 'let') && !is(k - 1, 'var')) writes.add(t[k].value);
  }
  for (const name of defines) locals.delete(name);
  return { defines, locals, uses, writes };
}

// The pieces of page/script/ (or of dir) in join order, as { file, text }.
function readPieces(dir = scriptDir) {
  return fs.readdirSync(dir).filter((f) => f.endsWith('.js')).sort()
    .map((file) => ({ file, text: fs.readFileSync(path.join(dir, file), 'utf8') }));
}

// Per piece in join order: what it defines at its top level, the names it takes from pieces before it, the
// names it uses that only a later piece defines, each as [name, that piece], and the variables of other pieces
// that it assigns, the same way.
function layering(pieces) {
  const read = pieces.map(({ file, text }) => ({ file, ...analyse(text) }));
  return read.map((piece, k) => {
    const own = (name) => piece.defines.has(name) || piece.locals.has(name);
    const before = (name) => read.slice(0, k).some((p) => p.defines.has(name));
    const used = [...piece.uses].filter((name) => !own(name));
    return {
      file: piece.file,
      defines: [...piece.defines],
      takes: used.filter(before).sort(),
      later: used.filter((name) => !before(name)).flatMap((name) => {
        const at = read.slice(k + 1).find((p) => p.defines.has(name));
        return at ? [[name, at.file]] : [];
      }).sort(([a], [b]) => (a < b ? -1 : 1)),
      assigns: [...piece.writes].filter((name) => !own(name)).flatMap((name) => {
        const at = read.find((p) => p.defines.has(name));
        return at ? [[name, at.file]] : [];
      }).sort(([a], [b]) => (a < b ? -1 : 1)),
    };
  });
}

// The names a piece's opening says it takes: its comment line "// Takes: a, b (piece); c (other piece)."
function statedTakes(text) {
  const line = text.split('\n').find((l) => /^\/\/ Takes:/.test(l));
  if (!line) return null;
  const list = line.replace(/^\/\/ Takes:/, '').replace(/\([^)]*\)/g, '').replace(/\.\s*$/, '');
  return list.split(/[,;]/).map((s) => s.trim()).filter((s) => s && s !== 'nothing').sort();
}

module.exports = { readPieces, layering, statedTakes, tokenize };
