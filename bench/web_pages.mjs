// The programs' web pages: what each one loads (its WebAssembly and its JavaScript, the
// page's shared scripts apart) and how long destellos runs in the browser, flashing.
// Usage, after tools/web-site: node bench/web_pages.mjs [RUNS]   (markdown on stdout)
import {readFileSync, statSync} from 'node:fs';
import {join} from 'node:path';

import {launch, ProgramPage, siteDir} from '../web/tests/browser.mjs';

const programs = JSON.parse(readFileSync(new URL('../web/programs.json', import.meta.url)))
  .map((p) => p.name);
const runs = Number(process.argv[2] || 9);
const kib = (bytes) => (bytes / 1024).toFixed(1);

console.log('| page | .js file (KiB) | WebAssembly (KiB) | JavaScript glue (KiB) |');
console.log('|---|---|---|---|');
for (const name of programs) {
  const script = readFileSync(join(siteDir, `${name}.js`), 'latin1');
  const embedded = /data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/.exec(script);
  const wasm = Buffer.from(embedded[1], 'base64').length;
  const glue = script.length - embedded[0].length;
  console.log(`| ${name} | ${kib(script.length)} | ${kib(wasm)} | ${kib(glue)} |`);
}
const shared = ['xterm.js', 'xterm.css', 'terminal-page.js', 'page.css']
  .map((f) => `${f} ${kib(statSync(join(siteDir, f)).size)}`);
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
