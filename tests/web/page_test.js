// The page in Debian's headless Chromium, driven by playwright-core, on the
// dumps of make_dumps.sh: each case drops a dump onto the page (through its
// pickers), runs it and checks the outcome against the Linux program's run
// of the same dump: the same stage lines and summary, the same bytes in
// every downloaded file, the same error line, and nothing left in the
// browser's storage. Every request the page makes must be for its own
// files.
//
// usage: node page_test.js SITE_DIR DUMPS_DIR PATCHER SCREENSHOT_DIR
'use strict';
const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { chromium } = require('playwright-core');
const { startServer } = require('./server');

const [siteDir, dumpsDir, patcherPath, screenshotDir] = process.argv.slice(2);
// PAGE_TEST_ONLY=TEXT runs only the cases whose names hold TEXT (the edit loop).
const only = process.env.PAGE_TEST_ONLY || '';
// Bounds of one case, of the whole run and of one page action.
const CASE_TIMEOUT_MS = 10 * 60 * 1000;
const RUN_TIMEOUT_MS = 45 * 60 * 1000;
const PATCH = path.join(dumpsDir, 'halvern_brisklow_r5.imgpatch');
const STAGE = /^\[\d\/5\].*$/gm;

function sha256(file) {
  return crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
}

// The Linux program on the same dump and patch, as a player runs it (the
// dump dropped onto it): its stage lines, summary, error and output files.
function nativeRun(dumpPath, patchPath, format) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'patcher-web-native-'));
  const outDir = path.join(out, 'halvern_brisklow_r5_disc');
  const args = ['-patch', patchPath, '-out', outDir];
  if (format) args.push('-format', format);
  args.push(dumpPath);
  const run = spawnSync(patcherPath, args, { input: '', encoding: 'utf8', maxBuffer: 1 << 24 });
  const files = {};
  if (fs.existsSync(outDir)) {
    for (const name of fs.readdirSync(outDir)) files[name] = sha256(path.join(outDir, name));
  }
  fs.rmSync(out, { recursive: true, force: true });
  return {
    status: run.status,
    stages: run.stdout.match(STAGE) || [],
    summary: summaryOf(run.stdout),
    error: run.stderr.replace(/^\s*ERROR: /, '').trimEnd(),
    files,
  };
}

// The summary without what differs between two runs: the time taken and
// where the output folder is.
function summaryOf(stdout) {
  const at = stdout.indexOf('SUCCESS!');
  if (at < 0) return '';
  return stdout.slice(at)
    .replace(/\nPress Enter to exit\.\.\.\n?/, '')
    .replace(/in [0-9.]+s/, 'in N.NNs')
    .replace(/: \S*halvern_brisklow_r5_disc\//g, ': OUT/')
    .trimEnd();
}

// The page's run: the files handed to a picker, the format chosen, then
// the start button; resolves when the page shows the end of the run.
async function pageRun(page, { picker, files, format, duringRun }) {
  await page.setInputFiles(picker, files);
  await page.check(`input[name=format][value="${format || ''}"]`);
  await page.click('#startButton');
  if (duringRun) await duringRun(page);
  await page.waitForSelector('body[data-state=finished]', { timeout: CASE_TIMEOUT_MS });
  return {
    outcome: await page.textContent('#outcome'),
    console: await page.textContent('#console'),
    summary: await page.textContent('#summary'),
    explanation: await page.textContent('#explanation'),
  };
}

async function downloads(page) {
  const files = {};
  for (const link of await page.$$('#downloads a')) {
    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    files[download.suggestedFilename()] = sha256(await download.path());
  }
  return files;
}

async function storedNames(page) {
  return page.evaluate(async () => {
    const names = [];
    for await (const name of (await navigator.storage.getDirectory()).keys()) names.push(name);
    return names;
  });
}

// The error line of a page run: the program's paths are the worker's.
function pageError(summary) {
  return summary.replace(/^ERROR: /, '');
}

const split = path.join(dumpsDir, 'split', 'disc');
const dumps = {
  split: { picker: '#folderInput', files: split, native: split },
  merged: { picker: '#filesInput', files: [path.join(dumpsDir, 'merged', 'disc.bin')],
            native: path.join(dumpsDir, 'merged', 'disc.bin') },
  chd: { picker: '#filesInput', files: [path.join(dumpsDir, 'chd', 'disc.chd')],
         native: path.join(dumpsDir, 'chd', 'disc.chd') },
  zip: { picker: '#filesInput', files: [path.join(dumpsDir, 'zip', 'disc.zip')],
         native: path.join(dumpsDir, 'zip', 'disc.zip') },
  '7z': { picker: '#filesInput', files: [path.join(dumpsDir, '7z', 'disc.7z')],
          native: path.join(dumpsDir, '7z', 'disc.7z') },
  wrong: { picker: '#folderInput', files: path.join(dumpsDir, 'wrong', 'disc'),
           native: path.join(dumpsDir, 'wrong', 'disc') },
  empty: { picker: '#folderInput', files: path.join(dumpsDir, 'empty', 'notes'),
           native: path.join(dumpsDir, 'empty', 'notes') },
};

// Where each dump lies for the worker, and the patch: the error texts name them.
function asWorkerPaths(text, dump) {
  const dropped = Array.isArray(dump.files) ? path.basename(dump.files[0]) : path.basename(dump.files);
  return text.split(dump.native).join(`/dump/${dropped}`).split(PATCH).join('/patch/halvern_brisklow_r5.imgpatch');
}

// Successful runs: dump, format ("" as the program chooses), isolation.
const successCases = [
  { dump: 'split', format: '', isolated: false, screenshot: 'success' },
  { dump: 'split', format: '', isolated: true },
  { dump: 'merged', format: 'cue', isolated: false },
  { dump: 'chd', format: '', isolated: false },
  { dump: 'split', format: 'chd', isolated: false },
  { dump: 'split', format: 'chd', isolated: true },
  { dump: 'chd', format: 'cue', isolated: true },
  { dump: 'zip', format: '', isolated: false },
  { dump: '7z', format: '', isolated: false },
];
// Refusals: what goes wrong, and the page's expected outcome.
const refusalCases = [
  { name: 'wrong dump', dump: 'wrong', screenshot: 'error' },
  { name: 'corrupt patch', dump: 'split', patch: 'corrupt' },
  { name: 'no dump in the dropped files', dump: 'empty' },
];

async function main() {
  fs.mkdirSync(screenshotDir, { recursive: true });
  const corruptPatch = path.join(dumpsDir, 'corrupt.imgpatch');
  const patchBytes = fs.readFileSync(PATCH);
  patchBytes[Math.floor(patchBytes.length / 2)] ^= 0xff;
  fs.writeFileSync(corruptPatch, patchBytes);

  const server = await startServer(siteDir);
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox'],
  });
  const foreign = [];
  let failures = 0;
  let passes = 0;

  // check(name, body): one case in a fresh browser context (its own storage).
  async function check(name, settings, body, initScript) {
    if (only && !name.includes(only)) return;
    Object.assign(server.settings, { isolated: false, patch: PATCH }, settings);
    const context = await browser.newContext({ acceptDownloads: true });
    if (initScript) await context.addInitScript(initScript);
    const page = await context.newPage();
    page.on('request', (request) => {
      const url = request.url();
      if (!url.startsWith(server.origin + '/') && !url.startsWith('blob:' + server.origin + '/')) {
        foreign.push(`${name}: ${url}`);
      }
    });
    const started = Date.now();
    try {
      await page.goto(server.origin + '/index.html');
      await page.waitForSelector('body[data-patch]', { state: 'attached' });
      await body(page);
      console.log(`ok   ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
      ++passes;
    } catch (e) {
      console.log(`FAIL ${name}: ${e.stack || e}`);
      ++failures;
    } finally {
      await context.close();
    }
  }

  await check('start page in both languages', {}, async (page) => {
    await page.screenshot({ path: path.join(screenshotDir, 'start.png'), fullPage: true });
    const english = await page.textContent('#banner');
    await page.click('#language');
    const chinese = await page.textContent('#banner');
    assert.notStrictEqual(english, chinese);
    assert.match(chinese, /请将原版日版/);
    assert.match(await page.textContent('h1'), /Tessmark - Saturn Halvern \(Brisklow r5\)/);
  });

  for (const c of successCases) {
    const dump = dumps[c.dump];
    const name = `${c.dump} dump, ${c.format || 'default'} output, ${c.isolated ? '' : 'not '}cross-origin isolated`;
    await check(name, { isolated: c.isolated }, async (page) => {
      const native = nativeRun(dump.native, PATCH, c.format);
      assert.strictEqual(native.status, 0, native.error);
      const run = await pageRun(page, {
        ...dump,
        format: c.format,
        duringRun: c.screenshot && (async (p) => {
          await p.waitForFunction(() => /\[1\/5\]/.test(document.querySelector('#console').textContent) &&
                                        document.querySelector('#progress').value > 0.3);
          await p.screenshot({ path: path.join(screenshotDir, 'running.png'), fullPage: true });
        }),
      });
      assert.match(run.outcome, /Done/, run.summary);
      assert.deepStrictEqual(run.console.match(STAGE), native.stages);
      assert.strictEqual(summaryOf(run.summary), native.summary);
      if (c.screenshot) await page.screenshot({ path: path.join(screenshotDir, `${c.screenshot}.png`), fullPage: true });
      assert.deepStrictEqual(await downloads(page), native.files);
      await page.click('#clearButton');
      await page.waitForFunction(() => document.querySelector('#downloads').children.length === 0);
      assert.deepStrictEqual(await storedNames(page), []);
    });
  }

  for (const c of refusalCases) {
    const dump = dumps[c.dump];
    const patch = c.patch === 'corrupt' ? corruptPatch : PATCH;
    await check(`refused: ${c.name}`, { patch }, async (page) => {
      const native = nativeRun(dump.native, patch, '');
      assert.strictEqual(native.status, 1);
      const run = await pageRun(page, { ...dump, format: '' });
      assert.match(run.outcome, /could not be built/);
      assert.strictEqual(pageError(run.summary), asWorkerPaths(native.error, dump));
      assert.notStrictEqual(run.explanation, '');
      if (c.screenshot) await page.screenshot({ path: path.join(screenshotDir, `${c.screenshot}.png`), fullPage: true });
      assert.deepStrictEqual(await storedNames(page), []);
    });
  }

  await check('refused: too little storage (simulated)', {}, async (page) => {
    const run = await pageRun(page, { ...dumps.split, format: '' });
    assert.match(run.outcome, /offers only 100 MB/);
    assert.deepStrictEqual(await storedNames(page), []);
  }, () => {
    navigator.storage.estimate = async () => ({ quota: 100 * 1000 * 1000, usage: 0 });
  });

  await check('cancel while the tracks are copied', {}, async (page) => {
    const run = await pageRun(page, {
      ...dumps.split,
      format: '',
      duringRun: async (p) => {
        await p.waitForFunction(() => /\[3\/5\]/.test(document.querySelector('#console').textContent));
        await p.click('#cancelButton');
      },
    });
    assert.match(run.outcome, /Cancelled/);
    assert.deepStrictEqual(await storedNames(page), []);
  });

  await check('patch not beside the page: the player picks it', { patch: null }, async (page) => {
    assert.match(await page.textContent('#patchState'), /not beside this page/);
    await page.setInputFiles('#patchInput', PATCH);
    const native = nativeRun(dumps.split.native, PATCH, '');
    const run = await pageRun(page, { ...dumps.split, format: '' });
    assert.match(run.outcome, /Done/);
    assert.deepStrictEqual(await downloads(page), native.files);
  });

  await check('split dump with the network off once the page is loaded', {}, async (page) => {
    await page.waitForSelector('body[data-ready=yes]', { state: 'attached' });
    await page.context().setOffline(true);
    const reached = await page.evaluate(() => fetch('index.html', { cache: 'no-store' }).then(() => true, () => false));
    assert.strictEqual(reached, false, 'the page still reaches its server');
    const native = nativeRun(dumps.split.native, PATCH, '');
    const run = await pageRun(page, { ...dumps.split, format: '' });
    assert.match(run.outcome, /Done/, run.summary);
    assert.deepStrictEqual(await downloads(page), native.files);
  });

  await check('saving into a folder (a fake one: headless Chromium has no picker)', {}, async (page) => {
    const result = await page.evaluate(async () => {
      // A folder handle that keeps what is written into it.
      const makeFolder = (name) => {
        const entries = new Map();
        return {
          name, entries,
          async getDirectoryHandle(child, options = {}) {
            if (!entries.has(child)) {
              if (!options.create) throw new DOMException('no such folder', 'NotFoundError');
              entries.set(child, makeFolder(child));
            }
            return entries.get(child);
          },
          async getFileHandle(child) {
            const file = { chunks: [] };
            entries.set(child, file);
            return {
              async createWritable() {
                return new WritableStream({ write(chunk) { file.chunks.push(...chunk); } });
              },
            };
          },
        };
      };
      const parent = makeFolder('Games');
      const files = [{ name: 'disc.cue', file: new Blob(['FILE']) },
                     { name: 'Track2.bin', file: new Blob([new Uint8Array([1, 2, 3])]) }];
      const where = await saveIntoFolder(parent, files);
      const folder = parent.entries.get('halvern_brisklow_r5_disc');
      let again;
      try {
        await saveIntoFolder(parent, files);
      } catch (e) {
        again = e.message;
      }
      return {
        where, again,
        saved: Object.fromEntries([...folder.entries].map(([n, f]) => [n, f.chunks])),
      };
    });
    assert.strictEqual(result.where, 'Games/halvern_brisklow_r5_disc');
    assert.deepStrictEqual(result.saved, { 'disc.cue': [70, 73, 76, 69], 'Track2.bin': [1, 2, 3] });
    assert.strictEqual(result.again,
                       'output directory already exists (refusing overwrite): Games/halvern_brisklow_r5_disc');
  });

  if (foreign.length) {
    console.log(`FAIL requests outside the page's own files:\n  ${foreign.join('\n  ')}`);
    ++failures;
  } else {
    console.log('ok   no request outside the page\'s own files');
    ++passes;
  }
  await browser.close();
  await server.close();
  console.log(`${passes} passed, ${failures} failed`);
  return failures === 0 ? 0 : 1;
}

const deadline = setTimeout(() => {
  console.log(`FAIL the page tests took longer than ${RUN_TIMEOUT_MS / 60000} minutes`);
  process.exit(1);
}, RUN_TIMEOUT_MS);
main().then((status) => {
  clearTimeout(deadline);
  process.exit(status);
}, (e) => {
  console.log(`FAIL ${e.stack || e}`);
  process.exit(1);
});
