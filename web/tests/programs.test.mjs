// The other programs in the browser: listanum's series, circulo's screen, muestrario's
// chart with its stars and its blink, destellos' clears, and each page's painted colours.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {BLACK, BLUE, expectPainted, expectScreen, GREY, launch, RED, withProgram, YELLOW} from './browser.mjs';

let browser;
before(async () => { browser = await launch(); });
after(() => browser?.close());

test('listanum: 1 to 50 in columns of sixteen, then the menu again', () => withProgram(browser, 'listanum', {}, async (p) => {
  await p.idle();
  await p.type('1');
  await p.idle();
  const screen = {};
  for (let a = 1; a <= 50; ++a) {
    const y = 5 + (a - 1) % 16;
    (screen[y] ||= []).push([5 + 5 * Math.floor((a - 1) / 16), String(a)]);
  }
  await expectScreen(p, screen, {fg: GREY, bg: BLACK});
  assert.deepEqual(await p.cursor(), {x: 22, y: 6});
  await p.type('x');
  await p.idle();
  assert.equal(await p.text(20, 15), 'OPCION...');
  await p.type('4');
  assert.equal(await p.exitStatus(), 0);
}));

test('circulo: its screen, then one key ends it', () => withProgram(browser, 'circulo', {}, async (p) => {
  await p.idle();
  await expectScreen(p, {
    2: [[9, 'Programa que calcula el Area y la Longitud del Circulo']],
    3: [[9, 'Num. PI: 3.1416']],
    4: [[9, 'Radio: 42']],
    6: [[9, 'Area: 5541']],
    7: [[1, 'Longitud: 263']],
  }, {fg: GREY, bg: BLACK});
  assert.deepEqual(await p.cursor(), {x: 14, y: 7});
  await p.type('x');
  assert.equal(await p.exitStatus(), 0);
}));

const blinking = 'Esto es un texto de color verde parpadeante';

// The console blinks that line while the program waits, its glyphs and then blanks: this
// waits until it shows `text` from column 20.
const lineShows = (p, text) => p.page.waitForFunction((t) => {
  const buffer = window.term.buffer.active;
  return buffer.getLine(buffer.viewportY + 21).translateToString(false).slice(19, 19 + t.length) === t;
}, {timeout: 15000, polling: 20}, text);
const offTheLine = (rows) => rows.filter((_, y) => y !== 21);

test('muestrario: the framed chart, its blinking line, the stars and the chart restored', () => withProgram(browser, 'muestrario', {}, async (p) => {
  await p.idle();
  await lineShows(p, blinking);
  const chart = await p.rows();
  assert.equal(chart[0], '╔' + '═'.repeat(78) + '╗');
  assert.equal(chart[2], '║' + ' '.repeat(17) + 'CONSTANTES SIMBÓLICAS PARA CONSTANTES DE TEXTO' + ' '.repeat(15) + '║');
  assert.equal(chart[4], '╠' + '═'.repeat(78) + '╣');
  assert.equal(chart[17], '║ Esto es un texto de color marrón     Esto es un texto de color amarillo      ║');
  assert.equal(chart[23], '╚' + '═'.repeat(78) + '╝');
  const cells = await p.cells();
  assert.deepEqual(cells[0][0], {fg: YELLOW, bg: BLUE, blink: false});
  assert.deepEqual(cells[1][1], {bg: BLUE, blink: false});
  assert.deepEqual(cells[17][2], {fg: 6, bg: BLUE, blink: false});   // marrón: brown, not dark yellow
  assert.deepEqual(cells[17][39], {fg: YELLOW, bg: BLUE, blink: false});
  // No cell blinks on the page's terminal: the console blinks the line, in its colours.
  assert.ok(cells.every((row) => row.every((c) => !c.blink)));
  assert.deepEqual(cells[21][19], {fg: 10, bg: BLUE, blink: false});
  await lineShows(p, ' '.repeat(blinking.length));

  await p.type('x');
  await p.idle();
  const starred = await p.rows();
  const starCells = await p.cells();
  for (let y = 5; y <= 10; ++y) {
    assert.equal(starred[y - 1].slice(19, 40), '*'.repeat(21), `row ${y}`);
    assert.equal(starred[y - 1].slice(40), chart[y - 1].slice(40));
    assert.deepEqual(starCells[y - 1][19], {fg: RED, bg: BLUE, blink: false});
  }
  await p.type('x');
  await p.idle();
  assert.deepEqual(offTheLine(await p.rows()), offTheLine(chart));
  assert.deepEqual(offTheLine(await p.cells()), offTheLine(cells));
  await p.type('x');
  assert.equal(await p.exitStatus(), 0);
  assert.equal((await p.rows())[21].slice(19, 19 + blinking.length), blinking, 'the line ends with its glyphs');
}));

// A key that gives 0 and a scan code passes two waits at once: the stars come and go, and
// one more key ends it. F1 comes through xterm.js; the others are keys xterm.js keeps for
// itself or sends without their modifier, which the page sends as a PC terminal does.
for (const [what, key, ...modifiers] of [
  ['F1', 'F1'], ['Shift+PageDown', 'PageDown', 'Shift'], ['Ctrl+2', '2', 'Control'],
]) {
  test(`muestrario: ${what} gives two codes, which pass the first two waits`, () => withProgram(browser, 'muestrario', {}, async (p) => {
    await p.idle();
    const chart = offTheLine(await p.rows());
    await p.press(key, ...modifiers);
    await p.idle();
    assert.deepEqual(offTheLine(await p.rows()), chart);
    await p.type('x');
    assert.equal(await p.exitStatus(), 0);
  }));
}

test('muestrario: the blinking line blinks on the page, the rest stands still', () => withProgram(browser, 'muestrario', {}, async (p) => {
  await p.idle();
  const clipOfRow = (y, fromX, toX) => p.page.evaluate((row, x0, x1) => {
    const box = window.term.element.querySelector('.xterm-screen').getBoundingClientRect();
    const w = box.width / window.term.cols;
    const h = box.height / window.term.rows;
    return {x: box.left + (x0 - 1) * w, y: box.top + (row - 1) * h, width: (x1 - x0 + 1) * w, height: h};
  }, y, fromX, toX);
  const blinkClip = await clipOfRow(22, 20, 19 + blinking.length);
  const stillClip = await clipOfRow(20, 3, 32);
  const blinkShots = new Set();
  const stillShots = new Set();
  for (let i = 0; i < 6; ++i) {
    blinkShots.add(await p.page.screenshot({clip: blinkClip, encoding: 'base64'}));
    stillShots.add(await p.page.screenshot({clip: stillClip, encoding: 'base64'}));
    await new Promise((resolve) => setTimeout(resolve, 140));
  }
  assert.ok(blinkShots.size >= 2, 'the blinking line looked the same in six shots over 0.8 s');
  assert.equal(stillShots.size, 1);
}));

// destellos flashes the whole screen: its page warns first, and calls the program only
// once the user chooses to start, each time.
test('destellos: the warning, then 6501 clears seen flashing, the blue end, the hand-back; again after "Empezar de nuevo"', () => withProgram(browser, 'destellos', {
  // In the page, before any program can start: count the erases of the whole screen (ED 2,
  // or ED 0 from the top left corner) and note the background of the top-left cell at
  // every frame the browser paints.
  beforeStart: (term) => {
    window.seen = {clears: 0, frames: []};  // frames: the top-left background while it runs
    term.parser.registerCsiHandler({final: 'J'}, (params) => {
      const buffer = term.buffer.active;
      const fromCorner = params[0] === 0 && buffer.cursorX === 0 && buffer.cursorY === 0;
      if (params[0] === 2 || fromCorner) ++window.seen.clears;
      return false;
    });
    term.parser.registerCsiHandler({prefix: '?', final: 'h'}, (params) => {
      if (params[0] === 25) window.seen.cursorShownAfter = window.seen.clears;
      return false;
    });
    const cell = term.buffer.active.getNullCell();
    const sample = () => {
      if (window.program.state === 'running') {
        term.buffer.active.getLine(0).getCell(0, cell);
        window.seen.frames.push(cell.isBgPalette() ? cell.getBgColor() : -1);
      }
      requestAnimationFrame(sample);
    };
    requestAnimationFrame(sample);
  },
}, async (p) => {
  // The page lets the browser paint once a frame's time (16 ms) has gone by; here the
  // 6501 clears alone may take less. On a processor slowed six times they take several
  // frames' time, on any machine, and some frames have to be painted while they run.
  await p.page.emulateCPUThrottling(6);
  const seen = () => p.page.evaluate(() => ({...window.seen, runs: window.program.runs}));
  for (const run of [1, 2]) {
    // Left alone, the page waits for the choice: nothing called, nothing cleared.
    await new Promise((resolve) => setTimeout(resolve, 500));
    const before = await seen();
    assert.deepEqual([before.runs, before.clears], [run - 1, 6501 * (run - 1)], `before run ${run}`);
    assert.match(await p.warning(), /^Aviso: .*toda la pantalla destellará en colores que cambian.*epilepsia fotosensible\.$/);
    await p.page.evaluate(() => { window.seen.frames = []; });

    await p.startPastWarning();
    assert.equal(await p.exitStatus(), 0);
    const after = await seen();
    assert.equal(await p.warning(), null);
    assert.deepEqual([after.runs, after.clears], [run, 6501 * run], `run ${run}`);
    assert.equal(after.cursorShownAfter, 6501 * run, 'the hand-back shows the cursor after the last clear');
    // Frames painted while it ran, with the colour of a clear: without a paint while it
    // runs, the browser would paint nothing before its end, and then its last screen only.
    const painted = after.frames.filter((c) => c !== -1);
    assert.ok(painted.length >= 2, `run ${run}: frames while running: ${after.frames.map((c) => c.toString(16))}`);
    for (const c of painted) assert.ok(c < 8, `background: colour ${c} of the terminal's palette`);
    await expectScreen(p, {}, {fg: BLUE, bg: BLUE});
    assert.deepEqual(await p.cursor(), {x: 1, y: 1});
    await p.page.click('#otra-vez');
  }
}));

// Each page as the browser paints it, at its first wait (destellos at its end).
for (const [program, bg] of [
  ['calculadora', BLACK], ['sumaresta', BLACK], ['listanum', BLACK], ['circulo', BLACK],
  ['cuadrado', BLACK], ['triangulo', BLACK], ['rectangulo', BLACK], ['muestrario', BLUE],
  ['destellos', BLUE],
]) {
  test(`${program}: the page paints the background of its screen`, () => withProgram(browser, program, {}, async (p) => {
    if (program === 'destellos') {
      await p.startPastWarning();
      assert.equal(await p.exitStatus(), 0);
    } else {
      await p.idle();
    }
    await expectPainted(p, [{x: 2, y: 2}, {x: 40, y: 25}, {x: 80, y: 25}, {x: 79, y: 12}], bg);
  }));
}

test('the index lists the nine programs, each with its page and its picture', async () => {
  const page = await browser.newPage();
  try {
    const {pathToFileURL} = await import('node:url');
    const {siteDir} = await import('./browser.mjs');
    await page.goto(pathToFileURL(`${siteDir}/index.html`).href);
    const items = await page.$$eval('ul.programas li', (lis) => lis.map((li) => ({
      name: li.querySelector('h2').textContent,
      href: li.querySelector('a').getAttribute('href'),
      line: li.querySelector('p').textContent,
      picture: li.querySelector('img') ? li.querySelector('img').naturalWidth > 0 : false,
      warning: li.querySelector('.aviso')?.textContent ?? null,
    })));
    assert.deepEqual(items.map((i) => i.name), ['calculadora', 'sumaresta', 'listanum', 'circulo',
      'cuadrado', 'triangulo', 'rectangulo', 'muestrario', 'destellos']);
    for (const item of items) {
      assert.equal(item.href, `${item.name}.html`);
      assert.ok(item.line.length > 10, item.name);
      assert.ok(item.picture, `${item.name}: no picture shown`);
    }
    // The flashing program is marked with the warning its page gives before it starts.
    const warned = await browser.newPage();
    await warned.goto(pathToFileURL(`${siteDir}/destellos.html`).href);
    const warning = await warned.$eval('#aviso p', (p) => p.textContent);
    await warned.close();
    assert.deepEqual(items.map((i) => i.warning), [...Array(8).fill(null), warning]);
  } finally {
    await page.close();
  }
});
