// calculadora in the browser: the road of one addition with its blue screens, keys typed
// through the browser's keyboard, and the exit statuses shown in the page.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {BLACK, BLUE, expectPainted, expectScreen, GREY, launch, withProgram} from './browser.mjs';

const menu = {
  5: [[20, '1. SUMAR']], 7: [[20, '2. RESTAR']], 9: [[20, '3. MULTIPLICAR']],
  11: [[20, '4. DIVIDIR']], 13: [[20, '5. POTENCIACIÓN']], 15: [[20, '6. FIN']],
  19: [[20, 'OPCION']],
};
const start = {fg: GREY, bg: BLACK};
const blue = {fg: GREY, bg: BLUE};
const blankCells = [{x: 2, y: 2}, {x: 40, y: 25}, {x: 80, y: 25}];

let browser;
before(async () => { browser = await launch(); });
after(() => browser?.close());

test('one addition, from the first menu to item 6', () => withProgram(browser, 'calculadora', {}, async (p) => {
  await p.idle();
  await expectScreen(p, menu, start);
  assert.deepEqual(await p.cursor(), {x: 27, y: 19});
  await expectPainted(p, blankCells, BLACK);

  await p.type('1');
  await p.idle();
  const prompts = {5: [[10, 'DAME UN NÚMERO...']], 7: [[10, 'DAME OTRO NÚMERO...']]};
  await expectScreen(p, prompts, blue);
  assert.deepEqual(await p.cursor(), {x: 30, y: 5});

  // A digit taken back with Backspace never reaches the number.
  await p.type('125');
  await p.press('Backspace');
  await p.press('Enter');
  await p.idle();
  assert.deepEqual(await p.cursor(), {x: 30, y: 7});
  await p.type('30');
  await p.press('Enter');
  await p.idle();
  await expectScreen(p, {
    5: [[10, 'DAME UN NÚMERO...'], [30, '12']],
    7: [[10, 'DAME OTRO NÚMERO...'], [30, '30']],
    10: [[30, 'LA SUMA ES 42']],
  }, blue);
  assert.deepEqual(await p.cursor(), {x: 43, y: 10});

  await p.type('x');
  await p.idle();
  await expectScreen(p, menu, blue);
  await expectPainted(p, blankCells, BLUE);

  await p.type('6');
  assert.equal(await p.exitStatus(), 0);
  await expectScreen(p, {...menu, 19: [[20, 'OPCION 6']]}, blue);
  assert.equal(await p.statusLine(), 'El programa ha terminado con el estado 0.');
}));

test('Alt+N at the menu gives 0 and then 49: item 1', () => withProgram(browser, 'calculadora', {}, async (p) => {
  await p.idle();
  await p.press('n', 'Alt');
  await p.idle();
  assert.equal(await p.text(10, 5), 'DAME UN NÚMERO...');
  assert.deepEqual(await p.cursor(), {x: 30, y: 5});
}));

test('F1 at the menu gives two codes that are no item: the menu again', () => withProgram(browser, 'calculadora', {}, async (p) => {
  await p.idle();
  await p.press('F1');
  await p.idle();
  await expectScreen(p, menu, blue);
  assert.deepEqual(await p.cursor(), {x: 27, y: 19});
}));

// The failure lines stay on the screen, under the operands, and the page tells the status.
for (const {what, keys, lines, status} of [
  {what: '7 / 0', keys: ['4', '7\r', '0\r'], lines: {8: 'Divide error'}, status: 3},
  {what: '0 ^ -1', keys: ['5', '0\r', '-1\r'],
    lines: {8: 'pow: DOMAIN error', 9: 'Floating point error: Domain.'}, status: 1},
]) {
  test(`${what} ends with status ${status}`, () => withProgram(browser, 'calculadora', {}, async (p) => {
    await p.idle();
    for (const k of keys) {
      await p.type(k.replace('\r', ''));
      if (k.endsWith('\r')) await p.press('Enter');
      if (k !== keys.at(-1)) await p.idle();
    }
    assert.equal(await p.exitStatus(), status);
    const rows = await p.rows();
    assert.deepEqual([rows[7], rows[8]], [lines[8], lines[9] || '']);
    assert.equal(await p.statusLine(), `El programa ha terminado con el estado ${status}.`);
  }));
}

test('Ctrl-C in an operand ends the program as interrupted, status 130', () => withProgram(browser, 'calculadora', {}, async (p) => {
  await p.idle();
  await p.type('1');
  await p.idle();
  await p.type('12');
  await p.press('c', 'Control');
  assert.equal(await p.exitStatus(), 130);
  assert.equal(await p.text(30, 5), '12');
}));

test('starting again after the end runs the program afresh', () => withProgram(browser, 'calculadora', {}, async (p) => {
  await p.idle();
  await p.type('6');
  assert.equal(await p.exitStatus(), 0);
  await p.page.click('#otra-vez');
  await p.idle();
  await expectScreen(p, menu, start);
  assert.equal(await p.statusLine(), 'El programa espera una tecla.');
}));
