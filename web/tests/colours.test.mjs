// The page's terminal is given the PC's sixteen colours as its palette, so the programs
// send the short 16-colour SGR forms and never 24-bit colour: the screen must still
// show each PC colour exactly.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {launch, pcPalette, withProgram} from './browser.mjs';

let browser;
before(async () => { browser = await launch(); });
after(() => browser?.close());

const hex = (colour) => colour.toString(16).padStart(6, '0');

test('destellos sends its 6501 clears in 16-colour SGR only, at most 12 bytes a clear', () => withProgram(browser, 'destellos', {
  beforeStart: (term) => {
    window.sent = {bytes: 0, extendedColours: 0, colourChanges: 0};
    const write = term.write.bind(term);
    term.write = (data, callback) => {
      window.sent.bytes += data.length;
      return write(data, callback);
    };
    term.parser.registerCsiHandler({final: 'm'}, (params) => {
      ++window.sent.colourChanges;
      if (params.some((p) => p === 38 || p === 48 || Array.isArray(p))) ++window.sent.extendedColours;
      return false;
    });
  },
}, async (p) => {
  await p.startPastWarning();
  assert.equal(await p.exitStatus(), 0);
  const sent = await p.page.evaluate(() => window.sent);
  assert.equal(sent.extendedColours, 0);
  assert.ok(sent.colourChanges >= 6501, `colour changes: ${sent.colourChanges}`);
  // One clear is ESC[4xm ESC[H ESC[J or shorter: 6501 of them fit in 12 bytes each.
  assert.ok(sent.bytes <= 6501 * 12, `bytes: ${sent.bytes}`);
}));

// muestrario writes its sixteen text colours in two columns: colour n on row 6 + 2n,
// from column 3, and colour n + 8 on the same row from column 40.
test('muestrario\'s sixteen text colours are painted in the PC\'s exact colours', () => withProgram(browser, 'muestrario', {}, async (p) => {
  await p.idle();
  const words = [];
  for (let n = 0; n < 8; ++n) {
    words.push({colour: n, x: 3, y: 6 + 2 * n}, {colour: n + 8, x: 40, y: 6 + 2 * n});
  }
  const cells = await p.cells();
  for (const {colour, x, y} of words) assert.equal(cells[y - 1][x - 1].fg, colour, `(${x}, ${y})`);
  // "Esto": every pixel of its four cells; the glyphs' solid strokes carry the colour
  // itself, their edges a blend with the blue behind.
  const painted = await p.paintedInCells(words.map(({x, y}) => ({x, y, width: 4})));
  const missing = words.filter(({colour}, i) => !painted[i].has(pcPalette[colour]))
    .map(({colour, x, y}) => `${hex(pcPalette[colour])} at (${x}, ${y})`);
  assert.deepEqual(missing, []);
}));
