// The built site as a server gives it, for the tests and the benchmarks.
import {existsSync, readFileSync, statSync} from 'node:fs';
import {createServer} from 'node:http';
import {extname, join} from 'node:path';

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.svg': 'image/svg+xml', '.png': 'image/png',
};
export const encodings = [['br', '.br'], ['gzip', '.gz']];

// A static server of `dirs` (the first that has a file gives it) on a port of its own,
// that sends a file's compressed copy, as it is, to a browser that accepts its encoding.
// `requests` keeps each path asked for and the encoding sent.
export function serve(...dirs) {
  const requests = [];
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '');
    if (path.includes('..')) return response.writeHead(403).end();
    const accepted = String(request.headers['accept-encoding'] || '').split(/\s*,\s*/);
    for (const [encoding, suffix] of [...encodings, ['identity', '']]) {
      if (encoding !== 'identity' && !accepted.includes(encoding)) continue;
      const file = dirs.map((dir) => join(dir, path || 'index.html')).find((f) => existsSync(f + suffix) && statSync(f + suffix).isFile());
      if (!file) continue;
      const body = readFileSync(file + suffix);
      requests.push({path, encoding});
      const headers = {'Content-Type': types[extname(file)] || 'application/octet-stream'};
      if (encoding !== 'identity') headers['Content-Encoding'] = encoding;
      return response.writeHead(200, headers).end(body);
    }
    requests.push({path, encoding: null});
    response.writeHead(404).end();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({server, requests})));
}

