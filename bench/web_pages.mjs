// The programs' web pages: what each one loads (its WebAssembly and its JavaScript, the
// page's shared scripts apart, as they are and compressed) and how long destellos runs
// in the browser, flashing.
// Usage, after tools/web-site: node bench/web_pages.mjs [RUNS]   (markdown on stdout)
import {readFileSync, statSync} from 'node:fs';
import {join} from 'node:path';

import {launch, ProgramPage, siteDir} from '../web/tests/browser.mjs';

const programs = JSON.parse(readFileSync(new URL('../web/programs.json', import.meta.url)))
  .map((p) => p.name);
const runs = Number(process.argv[2] || 9);
const kib = (bytes) => (bytes / 1024).toFixed(1);

// What a server sends (the .js and the .wasm, as they are and as their brotli and gzip
// copies), and the base64 script that a page opened from file:// loads instead.
const size = (file) => statSync(join(siteDir, file)).size;
console.log('| page | .js (KiB) | .wasm (KiB) | .wasm .br / .gz (KiB) | .js .br / .gz (KiB) | .wasm.js, for file:// (KiB) |');
console.log('|---|---|---|---|---|---|');
for (const name of programs) {
  const [js, wasm] = [`${name}.js`, `${name}.wasm`];
  console.log(`| ${name} | ${kib(size(js))} | ${kib(size(wasm))} | ${kib(size(`${wasm}.br`))} / ${kib(size(`${wasm}.gz`))} | ` +
    `${kib(size(`${js}.br`))} / ${kib(size(`${js}.gz`))} | ${kib(size(`${wasm}.js`))} |`);
}
const shared = ['xterm.js', 'xterm.css', 'terminal-page.js', 'page.css']
  .map((f) => `${f} ${kib(size(f))} (.br ${kib(size(`${f}.br`))})`);
console.log(`\nShared by every page (KiB): ${shared.join(', ')}.\n`);

const browser = await launch();
const times = [];
const frames = [];
try {
  for (let i = 0; i < runs; ++i) {
    const page = await ProgramPage.open(browser, 'destellos', {
      beforeStart: () => {
        window.framesPainted = 0;
        // Frames from the start chosen past the page's warning to the end.
        const count = () => {
          if (window.program.state === 'running') ++window.framesPainted;
          if (window.program.state !== 'ended') requestAnimationFrame(count);
        };
        requestAnimationFrame(count);
      },
    });
    await page.startPastWarning();
    await page.exitStatus();
    const run = await page.page.evaluate(() => ({
      ms: window.program.endedAt - window.program.startedAt, frames: window.framesPainted,
    }));
    times.push(run.ms);
    frames.push(run.frames);
    await page.close();
  }
} finally {
  await browser.close();
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log('| destellos in headless Chromium | runs | median ms | min ms | max ms | median frames |');
console.log('|---|---|---|---|---|---|');
console.log(`| main to exit, 6501 clears | ${runs} | ${median(times).toFixed(0)} | ` +
  `${Math.min(...times).toFixed(0)} | ${Math.max(...times).toFixed(0)} | ${median(frames)} |`);
