// The site as a server gives it: each program fetches its .wasm beside its script (the
// base64 copy is for file:// only), and the compressed copies are the files themselves.
import assert from 'node:assert/strict';
import {readdirSync, readFileSync} from 'node:fs';
import {join} from 'node:path';
import {after, before, test} from 'node:test';
import {brotliDecompressSync, gunzipSync} from 'node:zlib';

import {launch, ProgramPage, siteDir} from './browser.mjs';
import {encodings, serve} from './site-server.mjs';

let browser;
let site;
before(async () => {
  browser = await launch();
  site = await serve(siteDir);
});
after(async () => {
  await browser?.close();
  site?.server.close();
});

test('served, calculadora fetches calculadora.wasm compressed and never the base64 script', async () => {
  const url = `http://127.0.0.1:${site.server.address().port}/calculadora.html`;
  const p = await ProgramPage.open(browser, 'calculadora', {url});
  try {
    await p.idle();
    assert.equal(await p.text(20, 5), '1. SUMAR');
    const asked = new Map(site.requests.map(({path, encoding}) => [path, encoding]));
    assert.ok(['br', 'gzip'].includes(asked.get('calculadora.wasm')), `calculadora.wasm: ${asked.get('calculadora.wasm')}`);
    assert.ok(['br', 'gzip'].includes(asked.get('calculadora.js')));
    assert.equal(asked.has('calculadora.wasm.js'), false);
    assert.deepEqual(site.requests.filter((r) => r.encoding === null && r.path !== 'favicon.ico'), []);
    assert.deepEqual(p.errors, []);
  } finally {
    await p.close();
  }
});

test('every compressed copy is its file, and the base64 script holds the .wasm', () => {
  const files = readdirSync(siteDir, {recursive: true}).map(String);
  const copies = files.filter((f) => f.endsWith('.gz') || f.endsWith('.br'));
  for (const copy of copies) {
    const original = readFileSync(join(siteDir, copy.slice(0, -3)));
    const unpacked = (copy.endsWith('.gz') ? gunzipSync : brotliDecompressSync)(readFileSync(join(siteDir, copy)));
    assert.ok(unpacked.equals(original), copy);
  }
  for (const file of files.filter((f) => /\.(html|js|css|wasm|svg)$/.test(f) && !f.endsWith('.wasm.js'))) {
    for (const [, suffix] of encodings) assert.ok(copies.includes(file + suffix), `${file}${suffix}`);
  }
  const wasms = files.filter((f) => f.endsWith('.wasm'));
  assert.equal(wasms.length, 9);
  for (const wasm of wasms) {
    const script = readFileSync(join(siteDir, `${wasm}.js`), 'latin1');
    const [, base64] = /^programWebAssembly\('([A-Za-z0-9+/=]+)'\);\n$/.exec(script);
    assert.ok(Buffer.from(base64, 'base64').equals(readFileSync(join(siteDir, wasm))), wasm);
  }
});
