// The page tests' web server: the built page's folder on the loopback
// address only, with the page's Content-Security-Policy, with or without the
// headers of cross-origin isolation, and the patch beside the page as the
// current case wants it (the good one, a damaged one, or none). It lives as
// long as the test that started it.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.imgpatch': 'application/octet-stream',
};
const PATCH_NAME = 'halvern_brisklow_r5.imgpatch';
const CSP = "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; " +
            "connect-src 'self'; img-src 'self' blob:; style-src 'self'; base-uri 'none'; form-action 'none'";

// startServer(siteDir): {origin, settings, close()}; settings.isolated and
// settings.patch (a file path, or null for none) apply to the next request.
async function startServer(siteDir) {
  const settings = { isolated: false, patch: null };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    let file = path.join(siteDir, name);
    if (name === PATCH_NAME) file = settings.patch;
    const headers = { 'Content-Security-Policy': CSP, 'Cache-Control': 'no-store' };
    if (settings.isolated) {
      headers['Cross-Origin-Opener-Policy'] = 'same-origin';
      headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
    }
    if (!file || name.includes('..') || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404, headers);
      response.end('not found');
      return;
    }
    headers['Content-Type'] = TYPES[path.extname(file)] || 'application/octet-stream';
    headers['Content-Length'] = fs.statSync(file).size;
    response.writeHead(200, headers);
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    settings,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}

module.exports = { startServer, PATCH_NAME };
