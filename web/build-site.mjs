// Puts the static site together: an index of the nine programs and one page per
// program. Each program is its script NAME.js and its WebAssembly NAME.wasm, fetched
// beside it when the site is served; NAME.wasm.js holds the same WebAssembly in base64
// for a page opened from file://, which cannot fetch. Every file a server sends has a
// gzip (.gz) and a brotli (.br) copy beside it, for a server that sends those as they are.
// Usage: node web/build-site.mjs BUILD_DIR SITE_DIR
import {copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync} from 'node:fs';
import {dirname, extname, join} from 'node:path';
import {fileURLToPath} from 'node:url';
import {brotliCompressSync, constants, gzipSync} from 'node:zlib';

const web = dirname(fileURLToPath(import.meta.url));
const repo = dirname(web);
const [buildDir, siteDir] = process.argv.slice(2);
if (!buildDir || !siteDir) {
  console.error('usage: node web/build-site.mjs BUILD_DIR SITE_DIR');
  process.exit(2);
}

const programs = JSON.parse(readFileSync(join(web, 'programs.json'), 'utf8'));
const escape = (text) =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

mkdirSync(join(siteDir, 'img'), {recursive: true});
const xterm = join(web, 'node_modules', '@xterm', 'xterm');
copyFileSync(join(xterm, 'lib', 'xterm.js'), join(siteDir, 'xterm.js'));
copyFileSync(join(xterm, 'css', 'xterm.css'), join(siteDir, 'xterm.css'));
copyFileSync(join(web, 'terminal-page.js'), join(siteDir, 'terminal-page.js'));
copyFileSync(join(web, 'page.css'), join(siteDir, 'page.css'));

const head = (title) => `<!doctype html>
<html lang="es">
<head>
<meta charset="utf-8">
<title>${escape(title)}</title>
<link rel="stylesheet" href="xterm.css">
<link rel="stylesheet" href="page.css">
</head>`;

// A program whose screen flashes is started only after its warning, on the page and
// beside it in the index.
const warningText = (warning) => `<strong>Aviso:</strong> ${escape(warning)}`;
const warningPanel = (warning) => warning ? `
<div id="aviso" hidden><p>${warningText(warning)}</p><button id="empezar" type="button">Empezar</button></div>` : '';

for (const {name, line, picture, warning} of programs) {
  for (const file of [`${name}.js`, `${name}.wasm`]) {
    if (!existsSync(join(buildDir, file))) throw new Error(`${join(buildDir, file)} is missing: build the web preset first`);
    copyFileSync(join(buildDir, file), join(siteDir, file));
  }
  const base64 = readFileSync(join(buildDir, `${name}.wasm`)).toString('base64');
  writeFileSync(join(siteDir, `${name}.wasm.js`), `programWebAssembly('${base64}');\n`);
  const source = join(repo, 'docs', picture);
  if (existsSync(source)) copyFileSync(source, join(siteDir, 'img', picture));
  writeFileSync(join(siteDir, `${name}.html`), `${head(name)}
<body>
<p><a href="index.html">Los nueve programas</a></p>
<h1>${escape(name)}</h1>
<p>${escape(line)}</p>${warningPanel(warning)}
<div id="terminal"></div>
<div id="final"><span id="estado" role="status" aria-live="polite" aria-atomic="true"></span><button id="otra-vez" type="button">Empezar de nuevo</button></div>
<script src="xterm.js"></script>
<script src="${name}.js"></script>
<script src="terminal-page.js" data-program="${name}"></script>
</body>
</html>
`);
}

const items = programs.map(({name, line, picture, warning}) => {
  const image = existsSync(join(siteDir, 'img', picture))
    ? `<img src="img/${picture}" alt="La pantalla de ${escape(name)}">` : '';
  const marked = warning ? `<p class="aviso">${warningText(warning)}</p>` : '';
  return `<li><a href="${name}.html"><h2>${escape(name)}</h2></a><p>${escape(line)}</p>${marked}` +
    `<a href="${name}.html">${image}</a></li>`;
}).join('\n');
writeFileSync(join(siteDir, 'index.html'), `${head('Los nueve programas')}
<body>
<h1>Los nueve programas</h1>
<p>Cada uno en una pantalla de 80 por 25 en los colores del PC, con el teclado del PC.</p>
<ul class="programas">
${items}
</ul>
<p class="archivos">Servido, cada programa es su script (<code>nombre.js</code>) y su WebAssembly al lado
(<code>nombre.wasm</code>); abierto como archivo (<code>file://</code>), la página carga el mismo WebAssembly
desde un script (<code>nombre.wasm.js</code>). Junto a cada archivo que sirve un servidor hay una copia
comprimida con gzip (<code>.gz</code>) y otra con brotli (<code>.br</code>).</p>
</body>
</html>
`);

// The copies a server sends to a browser that accepts them; the base64 script is only
// ever read from file://, and pictures in PNG are compressed already.
const compressed = new Set(['.html', '.js', '.css', '.wasm', '.svg']);
const compressDir = (dir) => {
  for (const entry of readdirSync(dir, {withFileTypes: true})) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      compressDir(path);
    } else if (compressed.has(extname(entry.name)) && !entry.name.endsWith('.wasm.js')) {
      const data = readFileSync(path);
      writeFileSync(`${path}.gz`, gzipSync(data, {level: 9}));
      writeFileSync(`${path}.br`, brotliCompressSync(data, {
        params: {[constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY, [constants.BROTLI_PARAM_SIZE_HINT]: data.length},
      }));
    }
  }
};
compressDir(siteDir);
console.log(`site: ${siteDir}/index.html`);
