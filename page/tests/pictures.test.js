// The committed landscape pictures and the app icon: container, format, size window and a few pixels
// that show the mark was drawn right. The checkers are also run on broken copies, so they can fail.
const { test, expect } = require('@playwright/test');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const root = path.join(__dirname, '..', '..');
const pictureDir = path.join(root, 'page', 'assets', 'pictures');
const iconFile = path.join(root, 'launcher', 'tovu.ico');
const pictures = ['lake', 'rain', 'sea'];

test.describe('landscape pictures', () => {
  for (const id of pictures) {
    test(`${id}.webp is one lossy VP8 image of 1774 by 887 within the size window`, () => {
      const bytes = fs.readFileSync(path.join(pictureDir, `${id}.webp`));
      expect(webpProblems(bytes)).toEqual([]);
    });
  }

  test('Chromium decodes each picture at its full size', async ({ page }) => {
    await page.goto('about:blank');
    for (const id of pictures) {
      const url = 'data:image/webp;base64,' + fs.readFileSync(path.join(pictureDir, `${id}.webp`)).toString('base64');
      const size = await page.evaluate(async (src) => {
        const img = new Image();
        img.src = src;
        await img.decode();
        return [img.naturalWidth, img.naturalHeight];
      }, url);
      expect(size, id).toEqual([1774, 887]);
    }
  });

  test('the checker rejects pictures that are not the required format', () => {
    const good = fs.readFileSync(path.join(pictureDir, 'lake.webp'));
    const vp8 = good.subarray(12);
    const cases = [
      ['trailing metadata chunk', riff(Buffer.concat([vp8, chunk('EXIF', Buffer.alloc(10))])), /one VP8 chunk/],
      ['extended header first', riff(Buffer.concat([chunk('VP8X', Buffer.alloc(10)), vp8])), /VP8 chunk/],
      ['alpha chunk', riff(Buffer.concat([chunk('ALPH', Buffer.alloc(4)), vp8])), /VP8 chunk/],
      ['lossless image', riff(Buffer.concat([Buffer.from('VP8L'), vp8.subarray(4)])), /VP8 chunk/],
      ['wrong width', patched(good, 26, 1773 & 0xff), /1773 by 887/],
      ['too small', riff(Buffer.concat([vp8.subarray(0, 8), vp8.subarray(8, 3000)]), true), /size/],
      ['not RIFF', patched(good, 0, 0x52 ^ 1), /RIFF/],
    ];
    for (const [name, bytes, problem] of cases) expect(webpProblems(bytes).join('; '), name).toMatch(problem);
  });
});

test.describe('app icon', () => {
  const sizes = [256, 128, 64, 48, 32, 16];

  test('six images 256 to 16, the 256 as an RGBA PNG, the others 32-bit bitmaps with a mask', () => {
    const icon = readIcon(fs.readFileSync(iconFile));
    expect(icon.images.map((im) => im.size)).toEqual(sizes);
    expect(icon.images.map((im) => im.format)).toEqual(['png', 'bmp', 'bmp', 'bmp', 'bmp', 'bmp']);
    for (const im of icon.images) expect(im.bitCount, `${im.size}`).toBe(32);
  });

  test('transparent outside the rounded square, green inside, cream on the bars', () => {
    const icon = readIcon(fs.readFileSync(iconFile));
    for (const im of icon.images) expect(markProblems(im), `${im.size}`).toEqual([]);
  });

  test('the mask marks exactly the fully transparent pixels', () => {
    for (const im of readIcon(fs.readFileSync(iconFile)).images.filter((i) => i.format === 'bmp')) {
      let wrong = 0;
      for (let y = 0; y < im.size; ++y)
        for (let x = 0; x < im.size; ++x) wrong += im.masked(x, y) !== (im.pixel(x, y)[3] === 0);
      expect(wrong, `${im.size}`).toBe(0);
    }
  });

  test('at 32 and 16 pixels the bars are whole cream pixels with a whole pixel of green between neighbours', () => {
    const icon = readIcon(fs.readFileSync(iconFile));
    for (const im of icon.images.filter((i) => i.size <= 32)) expect(barProblems(im), `${im.size}`).toEqual([]);
  });

  test('the checks reject broken icons', () => {
    const good = fs.readFileSync(iconFile);
    const entry = (i) => 6 + 16 * i;
    const cases = [
      ['five images', patched(good, 4, 5), (icon) => icon.images.length === 6],
      ['24-bit bitmap', patched(good, entry(3) + 6, 24), (icon) => icon.images.every((im) => im.bitCount === 32)],
      ['256 not a PNG', patched(good, good.readUInt32LE(entry(0) + 12) + 1, 0x51), (icon) => icon.images[0].format === 'png'],
      ['opaque corner', opaqueCorner(good, 4), (icon) => markProblems(icon.images[4]).length === 0],
      ['bars 1 and 2 joined at 16', withPixel(good, 5, 4, 8, [0xff, 0xf4, 0xd9, 255]), (icon) => barProblems(icon.images[5]).length === 0],
      ['gap of bars 2 and 3 blurred at 32', withPixel(good, 4, 12, 15, [0x80, 0x8a, 0x78, 255]), (icon) => barProblems(icon.images[4]).length === 0],
    ];
    for (const [name, bytes, holds] of cases) {
      let ok;
      try {
        ok = holds(readIcon(bytes));
      } catch {
        ok = false;
      }
      expect(ok, name).toBe(false);
    }
  });

  // Sets the alpha of the top-left pixel of image i (a bitmap) to 255.
  function opaqueCorner(bytes, i) {
    const copy = Buffer.from(bytes);
    const at = copy.readUInt32LE(6 + 16 * i + 12), n = copy.readInt32LE(at + 4);
    copy[at + 40 + ((n - 1) * n) * 4 + 3] = 255;
    return copy;
  }

  // Sets pixel (x, y), counted from the top, of image i (a bitmap) to [r, g, b, a].
  function withPixel(bytes, i, x, y, [r, g, b, a]) {
    const copy = Buffer.from(bytes);
    const at = copy.readUInt32LE(6 + 16 * i + 12), n = copy.readInt32LE(at + 4);
    copy.set([b, g, r, a], at + 40 + ((n - 1 - y) * n + x) * 4);
    return copy;
  }
});

// ---- helpers ----

// Problems with a WebP file for the page: a RIFF/WEBP container holding exactly one lossy VP8 chunk (no
// VP8X, alpha or metadata), a key frame of 1774 by 887, and 400,000 to 490,000 bytes in all.
function webpProblems(bytes) {
  const problems = [];
  if (bytes.length < 30 || bytes.toString('latin1', 0, 4) !== 'RIFF' || bytes.toString('latin1', 8, 12) !== 'WEBP')
    return ['not a RIFF/WEBP file'];
  if (bytes.readUInt32LE(4) !== bytes.length - 8) problems.push('RIFF size does not match the file');
  const chunks = [];
  for (let at = 12; at + 8 <= bytes.length; ) {
    const size = bytes.readUInt32LE(at + 4);
    chunks.push({ type: bytes.toString('latin1', at, at + 4), at: at + 8, size });
    at += 8 + size + (size & 1);
  }
  if (chunks.length !== 1 || chunks[0].type !== 'VP8 ')
    problems.push(`want one VP8 chunk, found ${chunks.map((c) => JSON.stringify(c.type)).join(', ')}`);
  const vp8 = chunks.find((c) => c.type === 'VP8 ');
  if (vp8) {
    const d = bytes.subarray(vp8.at, vp8.at + vp8.size);
    if (d.length < 10 || (d[0] & 1) !== 0 || d[3] !== 0x9d || d[4] !== 0x01 || d[5] !== 0x2a)
      problems.push('VP8 chunk is not a key frame');
    else {
      const width = d.readUInt16LE(6) & 0x3fff, height = d.readUInt16LE(8) & 0x3fff;
      if (width !== 1774 || height !== 887) problems.push(`picture is ${width} by ${height}`);
    }
  }
  if (bytes.length < 400000 || bytes.length > 490000) problems.push(`file size ${bytes.length} outside 400000..490000`);
  return problems;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.write(type, 0, 'latin1');
  head.writeUInt32LE(data.length, 4);
  return Buffer.concat([head, data, Buffer.alloc(data.length & 1)]);
}

// A RIFF/WEBP file around the given chunk bytes; `fixChunk` rewrites the first chunk's size to fit.
function riff(body, fixChunk = false) {
  const b = Buffer.from(body);
  if (fixChunk) b.writeUInt32LE(b.length - 8, 4);
  const head = Buffer.alloc(12);
  head.write('RIFF', 0, 'latin1');
  head.writeUInt32LE(b.length + 4, 4);
  head.write('WEBP', 8, 'latin1');
  return Buffer.concat([head, b]);
}

function patched(bytes, offset, value) {
  const copy = Buffer.from(bytes);
  copy[offset] = value;
  return copy;
}

// Reads an icon file into its images, each with size, format, bit count, pixel(x, y) -> [r, g, b, a] (top
// down) and, for bitmaps, masked(x, y). Throws on anything malformed.
function readIcon(bytes) {
  if (bytes.readUInt16LE(0) !== 0 || bytes.readUInt16LE(2) !== 1) throw new Error('not an icon file');
  const count = bytes.readUInt16LE(4);
  const images = [];
  for (let i = 0; i < count; ++i) {
    const e = 6 + 16 * i;
    const size = bytes[e] || 256, length = bytes.readUInt32LE(e + 8), offset = bytes.readUInt32LE(e + 12);
    if (bytes[e + 1] !== bytes[e] || offset + length > bytes.length) throw new Error(`entry ${i} is malformed`);
    const data = bytes.subarray(offset, offset + length);
    const image = data.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))
      ? readPng(data)
      : readBitmap(data);
    if (image.size !== size) throw new Error(`entry ${i} says ${size}, image is ${image.size}`);
    images.push({ ...image, bitCount: bytes.readUInt16LE(e + 6) === 32 ? image.bitCount : bytes.readUInt16LE(e + 6) });
  }
  return { images };
}

function readPng(data) {
  let at = 8, width = 0, height = 0, depth = 0, colour = 0;
  const idat = [];
  while (at < data.length) {
    const len = data.readUInt32BE(at), type = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') [width, height, depth, colour] = [body.readUInt32BE(0), body.readUInt32BE(4), body[8], body[9]];
    if (type === 'IDAT') idat.push(body);
    at += 12 + len;
  }
  if (width !== height || depth !== 8 || colour !== 6) throw new Error('PNG is not square 8-bit RGBA');
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * 4, px = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const type = raw[y * (stride + 1)];
    for (let i = 0; i < stride; ++i) {
      const v = raw[y * (stride + 1) + 1 + i];
      const a = i >= 4 ? px[y * stride + i - 4] : 0, b = y ? px[(y - 1) * stride + i] : 0;
      const c = i >= 4 && y ? px[(y - 1) * stride + i - 4] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const pred = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][type];
      px[y * stride + i] = (v + pred) & 255;
    }
  }
  return { size: width, format: 'png', bitCount: 32, pixel: (x, y) => [...px.subarray((y * width + x) * 4, (y * width + x) * 4 + 4)] };
}

function readBitmap(data) {
  const n = data.readInt32LE(4);
  if (data.readUInt32LE(0) !== 40 || data.readInt32LE(8) !== 2 * n || data.readUInt16LE(12) !== 1 || data.readUInt32LE(16) !== 0)
    throw new Error('bitmap header is not a plain 32-bit icon image');
  const bitCount = data.readUInt16LE(14), maskStride = Math.ceil(n / 32) * 4, colours = 40 + n * n * 4;
  if (bitCount !== 32 || data.length !== colours + maskStride * n) throw new Error('bitmap is not 32-bit colour plus mask');
  const row = (y) => n - 1 - y;  // stored bottom up
  return {
    size: n,
    format: 'bmp',
    bitCount,
    pixel: (x, y) => {
      const at = 40 + (row(y) * n + x) * 4;
      return [data[at + 2], data[at + 1], data[at], data[at + 3]];
    },
    masked: (x, y) => (data[colours + row(y) * maskStride + (x >> 3)] & (0x80 >> (x & 7))) !== 0,
  };
}

// The mark on its 48-unit grid: corners outside the rounded square are clear, the top middle (above the
// bars) is the square's green, and the middle of bar 3 (x 21, y 10..35) is cream where it spans whole pixels.
function markProblems(im) {
  const problems = [], n = im.size, unit = n / 48;
  const near = (got, want) => want.every((v, k) => Math.abs(got[k] - v) <= 3);
  for (const [x, y] of [[0, 0], [n - 1, 0], [0, n - 1], [n - 1, n - 1]])
    if (im.pixel(x, y)[3] !== 0) problems.push(`corner ${x},${y} not transparent`);
  const top = im.pixel(Math.floor(24 * unit), Math.floor(4 * unit));
  if (!near(top, [0x13, 0x3b, 0x31, 255])) problems.push(`interior is ${top}, not green`);
  const bar = im.pixel(Math.floor(21 * unit), Math.floor(22.5 * unit));
  if (n >= 32 && !near(bar, [0xff, 0xf4, 0xd9, 255])) problems.push(`bar 3 centre is ${bar}, not cream`);
  if (n < 32 && !(bar[3] === 255 && bar[0] > top[0] + 100)) problems.push(`bar 3 centre is ${bar}, not light`);
  return problems;
}

// The app mark's bars on its 48-unit grid: centre line, and the ends of the straight part.
const markBars = [[9, 24, 29], [15, 17, 32], [21, 10, 35], [27, 19, 33], [33, 15, 31], [39, 22, 29]];

// On every row through the straight parts of two neighbouring bars, the pixels from one centre line to
// the next must read: full cream, then at least one full green, then full cream again. A bar drawn
// across pixel edges has no full cream pixel; bars run together have no full green one between them.
function barProblems(im) {
  const problems = [], unit = im.size / 48;
  const near = (got, want) => want.every((v, k) => Math.abs(got[k] - v) <= 3);
  const kind = (p) => (near(p, [0xff, 0xf4, 0xd9, 255]) ? 'c' : near(p, [0x13, 0x3b, 0x31, 255]) ? 'g' : '?');
  for (let i = 0; i + 1 < markBars.length; ++i) {
    const [xa, a0, a1] = markBars[i], [xb, b0, b1] = markBars[i + 1];
    for (let y = Math.ceil(Math.max(a0, b0) * unit); y + 1 <= Math.min(a1, b1) * unit; ++y) {
      let row = '';
      for (let x = Math.floor(xa * unit); x <= Math.ceil(xb * unit); ++x) row += kind(im.pixel(x, y));
      if (!/c.*g.*c/.test(row)) problems.push(`bars ${i + 1} and ${i + 2}, row ${y}: ${row}`);
    }
  }
  return problems;
}
