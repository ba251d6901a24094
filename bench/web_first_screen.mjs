// Load to first screen: a program's page, opened from file:// and from a server that
// sends the compressed copies, from navigation to the first frame painted once the
// program waits for a key with all its output parsed, against a plain xterm.js page
// opened the same way that writes the same bytes as soon as it loads (and paints a
// frame after they are parsed). Paired runs, alternating; markdown on stdout.
// Usage, after tools/web-site: node bench/web_first_screen.mjs [RUNS]
import {mkdtempSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {basename, join} from 'node:path';
import {pathToFileURL} from 'node:url';

import {launch, ProgramPage, siteDir} from '../web/tests/browser.mjs';
import {serve} from '../web/tests/site-server.mjs';

const runs = Number(process.argv[2] || 15);
const programs = ['calculadora', 'muestrario', 'listanum'];

// In the program's page, before it starts: keep every byte written, and the time of the
// first frame painted with the program waiting and nothing left to parse.
function listen(term) {
  window.firstScreen = {bytes: [], at: null};
  const write = term.write.bind(term);
  term.write = (data, callback) => {
    if (window.firstScreen.at === null) window.firstScreen.bytes.push(...data);
    return write(data, callback);
  };
  const look = () => {
    const p = window.program;
    if (p && p.state === 'waiting' && p.unparsedWrites === 0) {
      window.firstScreen.at = performance.now();
    } else {
      requestAnimationFrame(look);
    }
  };
  requestAnimationFrame(look);
}

async function programRun(browser, name, url) {
  const page = await ProgramPage.open(browser, name, {beforeStart: listen, url});
  await page.page.waitForFunction(() => window.firstScreen.at !== null, {timeout: 15000, polling: 20});
  const run = await page.page.evaluate(() => window.firstScreen);
  await page.close();
  return run;
}

// The same terminal options as the program's page, the bytes written at once; it takes
// xterm.js from `site` (the site's directory as a URL, or the server's root).
function plainPage(dir, name, bytes, site) {
  const [xterm, css] = [`${site}xterm.js`, `${site}xterm.css`];
  const file = join(dir, `plain-${name}.html`);
  writeFileSync(file, `<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="${css}"></head><body><div id="terminal"></div>
<script src="${xterm}"></script>
<script>
const pc = ['#000000','#0000aa','#00aa00','#00aaaa','#aa0000','#aa00aa','#aa5500','#aaaaaa',
  '#555555','#5555ff','#55ff55','#55ffff','#ff5555','#ff55ff','#ffff55','#ffffff'];
const ansi = [0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15].map((n) => pc[n]);
const names = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];
const theme = {background: ansi[0], foreground: ansi[7], cursor: ansi[7]};
names.forEach((n, i) => { theme[n] = ansi[i]; theme['bright' + n[0].toUpperCase() + n.slice(1)] = ansi[i + 8]; });
const term = new Terminal({cols: 80, rows: 25, fontFamily: '"DejaVu Sans Mono", monospace', fontSize: 16,
  scrollback: 0, theme, drawBoldTextInBrightColors: false, cursorStyle: 'underline'});
term.open(document.getElementById('terminal'));
window.firstScreen = {at: null};
term.write(Uint8Array.from(atob('${Buffer.from(bytes).toString('base64')}'), (c) => c.charCodeAt(0)),
  () => requestAnimationFrame(() => { window.firstScreen.at = performance.now(); }));
</script></body></html>
`);
  return file;
}

async function plainRun(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({width: 1000, height: 720});
  await page.goto(url);
  await page.waitForFunction(() => window.firstScreen.at !== null, {timeout: 15000, polling: 20});
  const at = await page.evaluate(() => window.firstScreen.at);
  await page.close();
  return at;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const quartiles = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return [sorted[Math.floor(sorted.length / 4)], sorted[Math.floor((3 * sorted.length) / 4)]];
};

const dir = mkdtempSync(join(tmpdir(), 'first-screen-'));
const browser = await launch();
const served = await serve(siteDir, dir);
const root = `http://127.0.0.1:${served.server.address().port}/`;
const ways = [
  {way: 'file://', program: () => undefined, site: `${pathToFileURL(siteDir).href}/`, plain: (file) => pathToFileURL(file).href},
  {way: 'served', program: (name) => `${root}${name}.html`, site: '', plain: (file) => root + basename(file)},
];
const rows = [];
try {
  for (const {way, program, site, plain: plainUrl} of ways) for (const name of programs) {
    const {bytes} = await programRun(browser, name, program(name));  // a first run, to learn its bytes
    const url = plainUrl(plainPage(dir, `${name}-${way === 'served' ? 's' : 'f'}`, bytes, site));
    const programMs = [];
    const plainMs = [];
    const ratios = [];
    for (let i = 0; i < runs; ++i) {
      const ours = (await programRun(browser, name, program(name))).at;
      const plain = await plainRun(browser, url);
      programMs.push(ours);
      plainMs.push(plain);
      ratios.push(ours / plain);
    }
    const [low, high] = quartiles(ratios);
    rows.push(`| ${name}, ${way} | ${bytes.length} | ${runs} | ${median(programMs).toFixed(0)} | ` +
      `${median(plainMs).toFixed(0)} | ${median(ratios).toFixed(2)} | ${low.toFixed(2)}-${high.toFixed(2)} |`);
  }
} finally {
  await browser.close();
  served.server.close();
  rmSync(dir, {recursive: true, force: true});
}
console.log('| first screen in headless Chromium | bytes | paired runs | program page, median ms | plain xterm.js page, median ms | ratio, median | ratio, middle half |');
console.log('|---|---|---|---|---|---|---|');
for (const row of rows) console.log(row);
