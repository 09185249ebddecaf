// One timed run of the page in headless Chromium: the split dump's folder
// handed to the page's folder picker, the chosen output format, from the
// click on the start button to the page's finished state; prints the wall time and the
// renderer processes' peak resident memory (VmHWM of /proc/PID/status),
// where the worker that runs the program lives.
//
// usage: node page_bench.js SITE_DIR DISC_FOLDER PATCH FORMAT ISOLATED(0|1)
'use strict';
const fs = require('fs');
const path = require('path');
const { chromium } = require(path.join(__dirname, '../../tests/web/node_modules/playwright-core'));
const { startServer } = require('../../tests/web/server');

const [siteDir, discFolder, patch, format, isolated] = process.argv.slice(2);

function renderers() {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (command.includes('--type=renderer')) found.push(pid);
    } catch (e) {
      // The process ended meanwhile.
    }
  }
  return found;
}

function peakMiB(pid) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    return Number(/VmHWM:\s+(\d+) kB/.exec(status)[1]) / 1024;
  } catch (e) {
    return 0;
  }
}

async function main() {
  const server = await startServer(siteDir);
  server.settings.patch = patch;
  server.settings.isolated = isolated === '1';
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(server.origin + '/index.html');
  await page.waitForSelector('body[data-patch=beside]', { state: 'attached' });
  await page.setInputFiles('#folderInput', discFolder);
  await page.check(`input[name=format][value="${format}"]`);
  // Peaks are read while the run goes on too: a renderer may end with it.
  const peaks = new Map();
  const sample = () => {
    for (const pid of renderers()) peaks.set(pid, Math.max(peaks.get(pid) || 0, peakMiB(pid)));
  };
  const sampler = setInterval(sample, 200);
  // Timed inside the page, from the click to the finished state: the wait
  // below looks only every half second once a run is long.
  await page.evaluate(() => {
    document.querySelector('#startButton').addEventListener('click', () => {
      window.benchStart = performance.now();
    }, { capture: true });
    new MutationObserver(() => {
      if (document.body.dataset.state === 'finished' && window.benchEnd === undefined) {
        window.benchEnd = performance.now();
      }
    }).observe(document.body, { attributes: true });
  });
  await page.click('#startButton');
  await page.waitForSelector('body[data-state=finished]', { timeout: 60 * 60 * 1000 });
  const seconds = await page.evaluate(() => (window.benchEnd - window.benchStart) / 1000);
  sample();
  clearInterval(sampler);
  const outcome = await page.textContent('#outcome');
  const peak = Math.max(...peaks.values());
  console.log(JSON.stringify({ seconds, rendererPeakMiB: Math.round(peak), outcome }));
  await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    for await (const name of root.keys()) await root.removeEntry(name);
  });
  await browser.close();
  await server.close();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
