// What the page shows around the 80 x 25 screen: the line under it that says what the
// program is doing, the cursor in its cell's foreground, and no frame around the screen.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {BLACK, BLUE, launch, pcPalette, withProgram} from './browser.mjs';

let browser;
before(async () => { browser = await launch(); });
after(() => browser?.close());

const says = {
  key: 'El programa espera una tecla.',
  line: 'El programa espera una línea: escriba y pulse Intro.',
  running: 'El programa está en marcha.',
  ended: (status) => `El programa ha terminado con el estado ${status}.`,
};

const hex = (colours) => colours.map((c) => c.toString(16).padStart(6, '0'));

test('the line under the screen says what calculadora waits for, for screen readers too', () => withProgram(browser, 'calculadora', {}, async (p) => {
  const region = await p.page.$eval('#estado', (e) => [e.getAttribute('role'), e.getAttribute('aria-live')]);
  assert.deepEqual(region, ['status', 'polite']);
  // Each step: the keys typed, then what the line says once the program waits again.
  for (const [keys, said] of [
    ['', says.key],            // the menu
    ['1', says.line],          // the first operand
    ['12', says.line],         // the same line, half typed
    ['\r', says.line],         // the second operand
    ['30\r', says.key],        // the result, until a key
    ['x', says.key],           // the menu again
  ]) {
    for (const key of keys) await (key === '\r' ? p.press('Enter') : p.type(key));
    await p.idle();
    assert.equal(await p.statusLine(), said, `after ${JSON.stringify(keys)}`);
  }
  await p.type('6');
  assert.equal(await p.exitStatus(), 0);
  assert.equal(await p.statusLine(), says.ended(0));
}));

test('the line says the program is running while destellos flashes', () => withProgram(browser, 'destellos', {
  beforeStart: () => {
    window.said = new Set();
    new MutationObserver(() => window.said.add(document.getElementById('estado').textContent))
      .observe(document.getElementById('estado'), {childList: true, characterData: true, subtree: true});
  },
}, async (p) => {
  await p.startPastWarning();
  assert.equal(await p.exitStatus(), 0);
  const said = await p.page.evaluate(() => [...window.said]);
  assert.deepEqual(said, ['El programa no ha empezado.', says.running, says.ended(0)]);
}));

test('the cursor takes the foreground of its cell: light green on blue after the stars', () => withProgram(browser, 'muestrario', {}, async (p) => {
  await p.idle();
  await p.type('x');
  await p.idle();
  assert.deepEqual(await p.cursor(), {x: 41, y: 10});
  const [underCursor, besideIt] = await p.paintedColours([{x: 41, y: 10}, {x: 42, y: 10}], {foot: true});
  assert.deepEqual(hex([underCursor, besideIt]), hex([pcPalette[10], pcPalette[BLUE]]));
}));

test('no band around the screen: the page meets calculadora\'s black menu and its blue one', () => withProgram(browser, 'calculadora', {}, async (p) => {
  const page = await p.page.evaluate(() =>
    getComputedStyle(document.body).backgroundColor.match(/\d+/g).reduce((c, v) => (c << 8) | Number(v), 0));
  assert.notEqual(page, pcPalette[BLACK]);
  await p.idle();
  assert.deepEqual(hex((await p.aroundScreen()).inside), hex([pcPalette[BLACK]]));
  assert.deepEqual(hex((await p.aroundScreen()).outside), hex([page]));
  for (const key of ['1', '2', '\r', '3', '\r', 'x']) await (key === '\r' ? p.press('Enter') : p.type(key));
  await p.idle();
  assert.equal(await p.text(20, 5), '1. SUMAR');
  const around = await p.aroundScreen();
  assert.deepEqual(hex(around.inside), hex([pcPalette[BLUE]]));
  assert.deepEqual(hex(around.outside), hex([page]));
}));
