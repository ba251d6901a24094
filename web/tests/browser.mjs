// The programs' pages in Debian's Chromium, driven headless: open a page from the built
// site (file://, as a user would), wait until the program waits for a key or has ended,
// type through the browser's keyboard, and read the screen back from xterm.js.
import assert from 'node:assert/strict';
import {existsSync} from 'node:fs';
import {dirname, join, resolve} from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';

import puppeteer from 'puppeteer-core';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const siteDir = process.env.WEB_SITE_DIR || join(repo, 'build', 'web', 'site');

// The PC's sixteen colours by number, as the terminal shows them.
export const pcPalette = [
  0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
  0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
];
export const BLACK = 0, BLUE = 1, GREEN = 2, RED = 4, BROWN = 6, GREY = 7, YELLOW = 14;

const WAIT_MS = 15000;

export async function launch() {
  if (!existsSync(join(siteDir, 'index.html'))) {
    throw new Error(`no site in ${siteDir}: run tools/web-site first`);
  }
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu'],
  });
}

export class ProgramPage {
  // beforeStart(term) runs in the page once its terminal exists, before the program
  // writes anything: a place for a test to listen to what the program sends. `url`
  // opens the page from a server instead of the site's file.
  static async open(browser, program, {beforeStart, url} = {}) {
    const page = await browser.newPage();
    await page.setViewport({width: 1000, height: 720});
    const errors = [];
    page.on('pageerror', (error) => errors.push(error));
    if (beforeStart) {
      await page.evaluateOnNewDocument(`window.beforeProgramStart = ${beforeStart.toString()};`);
    }
    await page.goto(url || pathToFileURL(join(siteDir, `${program}.html`)).href);
    return new ProgramPage(page, errors);
  }

  constructor(page, errors) {
    this.page = page;
    this.errors = errors;
  }

  close() {
    return this.page.close();
  }

  // The program waits for a key with every key read and all its output on the screen.
  async idle() {
    await this.page.waitForFunction(
      () => window.program && window.program.state === 'waiting' &&
        window.program.unreadKeys === 0 && window.program.unparsedWrites === 0,
      {timeout: WAIT_MS, polling: 20});
  }

  // The exit status, once the program has ended and its last bytes are on the screen.
  async exitStatus() {
    await this.page.waitForFunction(
      () => window.program && window.program.state === 'ended' && window.program.unparsedWrites === 0,
      {timeout: WAIT_MS, polling: 20});
    return this.page.evaluate(() => window.program.exitStatus);
  }

  // Text typed as keys, one at a time (Enter and Backspace by name: press).
  async type(text) {
    await this.page.keyboard.type(text);
  }

  // A key by its name, with modifiers held: press('F1'), press('n', 'Alt').
  async press(key, ...modifiers) {
    for (const m of modifiers) await this.page.keyboard.down(m);
    await this.page.keyboard.press(key);
    for (const m of [...modifiers].reverse()) await this.page.keyboard.up(m);
  }

  // Rows 1-25 as text, trailing blanks dropped.
  rows() {
    return this.page.evaluate(() => {
      const buffer = window.term.buffer.active;
      return Array.from({length: window.term.rows},
        (_, y) => buffer.getLine(buffer.viewportY + y).translateToString(true).trimEnd());
    });
  }

  // Row y (1-25) from column x on, trailing blanks dropped.
  async text(x, y) {
    return (await this.rows())[y - 1].slice(x - 1);
  }

  cursor() {
    return this.page.evaluate(() => {
      const buffer = window.term.buffer.active;
      return {x: buffer.cursorX + 1, y: buffer.cursorY + 1};
    });
  }

  // Every cell's PC colour numbers and blink bit: cells[y - 1][x - 1] = {fg, bg, blink}.
  // A colour that is not one of the PC's sixteen comes back as -1. A blank shows no
  // foreground: its fg is left out.
  cells() {
    return this.page.evaluate((palette) => {
      const ansiToPc = [0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15];
      const colour = (rgb, paletteIndex, isDefault, value, fallback) => {
        if (rgb) return palette.indexOf(value);
        if (paletteIndex) return value < 16 ? ansiToPc[value] : -1;
        return isDefault ? fallback : -1;
      };
      const buffer = window.term.buffer.active;
      const cell = buffer.getNullCell();
      const result = [];
      for (let y = 0; y < window.term.rows; ++y) {
        const line = buffer.getLine(buffer.viewportY + y);
        const row = [];
        for (let x = 0; x < window.term.cols; ++x) {
          line.getCell(x, cell);
          const shown = {
            bg: colour(cell.isBgRGB(), cell.isBgPalette(), cell.isBgDefault(), cell.getBgColor(), 0),
            blink: cell.isBlink() !== 0,
          };
          if (cell.getChars().trim() !== '') {
            shown.fg = colour(cell.isFgRGB(), cell.isFgPalette(), cell.isFgDefault(), cell.getFgColor(), 7);
          }
          row.push(shown);
        }
        result.push(row);
      }
      return result;
    }, pcPalette);
  }

  // The colour painted at the middle of each cell {x, y} (1-based) in a screenshot of
  // the page, as 0xRRGGBB; with `foot`, on the cell's last row of pixels instead.
  async paintedColours(positions, {foot = false} = {}) {
    const points = await this.screenshotPixels((screen) => positions.map(({x, y}) => ({
      x: screen.left + (x - 0.5) * screen.cellWidth,
      y: foot ? screen.top + y * screen.cellHeight - 1 : screen.top + (y - 0.5) * screen.cellHeight,
    })));
    return points.map((point) => point.colour);
  }

  // For each run of cells {x, y, width} (1-based), the set of colours (0xRRGGBB) painted
  // on any of its pixels in one screenshot of the page.
  async paintedInCells(runs) {
    const points = await this.screenshotPixels((screen) => runs.flatMap(({x, y, width}, run) => {
      const left = Math.ceil(screen.left + (x - 1) * screen.cellWidth);
      const right = Math.floor(screen.left + (x - 1 + width) * screen.cellWidth);
      const top = Math.ceil(screen.top + (y - 1) * screen.cellHeight);
      const bottom = Math.floor(screen.top + y * screen.cellHeight);
      const inside = [];
      for (let py = top; py < bottom; ++py) for (let px = left; px < right; ++px) inside.push({x: px, y: py, run});
      return inside;
    }));
    const sets = runs.map(() => new Set());
    for (const point of points) sets[point.run].add(point.colour);
    return sets;
  }

  // The colours painted along the screen's edges: `inside` on its outermost pixels,
  // `outside` on the page from 1 to 8 pixels beyond them, each as a sorted list of
  // distinct 0xRRGGBB.
  async aroundScreen() {
    const points = await this.screenshotPixels((screen) => {
      const left = Math.ceil(screen.left);
      const top = Math.ceil(screen.top);
      const right = Math.floor(screen.right) - 1;
      const bottom = Math.floor(screen.bottom) - 1;
      const ring = [];
      for (let d = 0; d <= 8; ++d) {
        for (let x = left - 8; x <= right + 8; x += 7) ring.push({x, y: top - d, d}, {x, y: bottom + d, d});
        for (let y = top - 8; y <= bottom + 8; y += 7) ring.push({x: left - d, y, d}, {x: right + d, y, d});
      }
      const within = ({x, y}) => x >= left && x <= right && y >= top && y <= bottom;
      return ring.filter((point) => (point.d === 0) === within(point));
    });
    const distinct = (list) => [...new Set(list.map((point) => point.colour))].sort((a, b) => a - b);
    return {
      inside: distinct(points.filter((point) => point.d === 0)),
      outside: distinct(points.filter((point) => point.d > 0)),
    };
  }

  // The points that `pointsOf(screen)` gives (CSS pixels of the page; `screen` is the
  // screen's rectangle with its cellWidth and cellHeight), each with the colour painted
  // there in a screenshot added to it.
  async screenshotPixels(pointsOf) {
    const screen = await this.page.evaluate(() => {
      const {left, top, right, bottom, width, height} =
        window.term.element.querySelector('.xterm-screen').getBoundingClientRect();
      return {left, top, right, bottom, cellWidth: width / window.term.cols, cellHeight: height / window.term.rows};
    });
    const points = pointsOf(screen);
    const png = await this.page.screenshot({encoding: 'base64'});
    const colours = await this.page.evaluate(async (dataUrl, wanted) => {
      const image = new Image();
      image.src = dataUrl;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const ratio = image.width / window.innerWidth;
      return wanted.map(({x, y}) => {
        const [r, g, b] = context.getImageData(Math.floor(x * ratio), Math.floor(y * ratio), 1, 1).data;
        return (r << 16) | (g << 8) | b;
      });
    }, 'data:image/png;base64,' + png, points);
    return points.map((point, i) => ({...point, colour: colours[i]}));
  }

  // What the page says under the terminal.
  statusLine() {
    return this.page.$eval('#estado', (element) => element.textContent);
  }

  // The warning shown before the program starts: its text, or null when it is hidden.
  warning() {
    return this.page.$eval('#aviso', (element) => (element.hidden ? null : element.querySelector('p').textContent));
  }

  // Chooses to start, past the warning.
  async startPastWarning() {
    await this.page.click('#empezar');
  }
}

// Opens a page for one test and always closes it, failing on any error the page met.
export async function withProgram(browser, program, options, body) {
  const page = await ProgramPage.open(browser, program, options);
  try {
    await body(page);
    if (page.errors.length > 0) throw page.errors[0];
  } finally {
    await page.close();
  }
}

// A row laid out from its texts: [[x, text], ...], trailing blanks dropped.
export function layout(texts) {
  let row = '';
  for (const [x, text] of texts) row = row.padEnd(x - 1, ' ').slice(0, x - 1) + text;
  return row.trimEnd();
}

// The whole screen holds exactly these texts ({y: [[x, text], ...]}, every other row
// blank), all its cells on the background `bg`, the texts' letters in `fg`.
export async function expectScreen(page, screen, {fg, bg}) {
  const rows = await page.rows();
  const expected = rows.map((_, i) => layout(screen[i + 1] || []));
  assert.deepStrictEqual(rows, expected);
  const cells = await page.cells();
  const wrong = [];
  cells.forEach((row, y) => row.forEach((cell, x) => {
    if (cell.bg !== bg || (cell.fg !== undefined && cell.fg !== fg)) wrong.push(`(${x + 1}, ${y + 1}) ${JSON.stringify(cell)}`);
  }));
  assert.deepStrictEqual(wrong.slice(0, 5), [], `cells not in fg ${fg} on bg ${bg}`);
}

// The screenshot shows the background `bg` (a PC colour number) at these blank cells.
export async function expectPainted(page, positions, bg) {
  const painted = await page.paintedColours(positions);
  assert.deepStrictEqual(painted.map((c) => c.toString(16).padStart(6, '0')),
    positions.map(() => pcPalette[bg].toString(16).padStart(6, '0')),
    `painted at ${JSON.stringify(positions)}`);
}
