// Runs the program once, on the files the page hands over, and reports to
// the page: every piece of console text, the input and output counters for
// the progress bar, and at the end the exit status and the files written.
//
// The program sees:
//   /dump     the player's files, read in place (input_fs.js)
//   /patch    the patch, fetched beside the page or picked by the player
//   /program  the program's own folder, where it makes its output folder:
//             the origin-private file system (output_fs.js)
// and runs as "patcher -patch PATCH [-format F] DUMP", as if the dump's
// folder or file had been dropped onto it.
'use strict';
// A cross-origin isolated page runs the program built with threads (its
// digests beside its reads, its CHD hunks on every core); any other page the
// program of one thread. Both make the same bytes.
const PROGRAM = self.crossOriginIsolated ? 'patcher-threads' : 'patcher';
// The cores the program uses, at most: each of its threads is a worker of
// its own, a few megabytes of the page's memory even while it waits.
const MAX_CORES = 3;
if (self.crossOriginIsolated) {
  const cores = Math.min(navigator.hardwareConcurrency || 1, MAX_CORES);
  Object.defineProperty(navigator, 'hardwareConcurrency', { value: cores });
}
importScripts('input_fs.js', 'output_fs.js', `${PROGRAM}.js`);

// Fetched as soon as the worker starts, which the page does when it loads,
// so that a run needs no network.
const wasmBinary = fetch(`${PROGRAM}.wasm`).then((response) => {
  if (!response.ok) throw new Error(`${PROGRAM}.wasm: ${response.status}`);
  return response.arrayBuffer();
});
wasmBinary.then(() => postMessage({ type: 'ready' }),
                (e) => postMessage({ type: 'failure', text: String(e) }));

// Enough for every output the program makes (disc.cue, Track1.bin,
// Track2.bin, or disc.chd.partial that becomes disc.chd) and one spare.
const SLOT_COUNT = 4;
const PROGRESS_INTERVAL_MS = 100;

async function openSlots(root) {
  const slots = [];
  for (let i = 0; i < SLOT_COUNT; ++i) {
    const name = `output-${i}`;
    const file = await root.getFileHandle(name, { create: true });
    const handle = await file.createSyncAccessHandle();
    handle.truncate(0);
    slots.push({ name, handle });
  }
  return slots;
}

function makeCounters() {
  const counters = { inputRead: 0, inputFileBytes: 0, outputRead: 0, outputWrite: 0 };
  const seen = new Set();
  let last = 0;
  const post = (force) => {
    const now = Date.now();
    if (!force && now - last < PROGRESS_INTERVAL_MS) return;
    last = now;
    postMessage({ type: 'progress', counters: { ...counters } });
  };
  const onIO = (kind, bytes, node) => {
    counters[kind] += bytes;
    if (node && !seen.has(node)) {
      seen.add(node);
      counters.inputFileBytes += node.size;
    }
    post(false);
  };
  return { onIO, post };
}

async function run({ dump, patch, args }) {
  const root = await navigator.storage.getDirectory();
  const slots = await openSlots(root);
  const counters = makeCounters();
  const module = await createPatcher({
    wasmBinary: await wasmBinary,
    // Where the program's threads load it from.
    mainScriptUrlOrBlob: new URL(`${PROGRAM}.js`, self.location.href).href,
    thisProgram: '/program/patcher',
    consoleWrite: (stream, text) => postMessage({ type: 'console', stream, text }),
    print: (text) => postMessage({ type: 'console', stream: 1, text: text + '\n' }),
    printErr: (text) => postMessage({ type: 'console', stream: 2, text: text + '\n' }),
  });
  const FS = module.FS;
  mountInput(FS, '/dump', dump, counters.onIO);
  mountInput(FS, '/patch', [patch], counters.onIO);
  const outputFS = makeOutputFS(FS, slots, counters.onIO);
  module.copyLazily = outputFS.copyLazily;  // the program's copies (copy_web.cc)
  FS.mkdir('/program');
  FS.mount(outputFS, {}, '/program');
  const programRoot = FS.lookupPath('/program').node;

  let status;
  try {
    status = module.callMain(args);
  } catch (e) {
    status = e && typeof e.status === 'number' ? e.status : 1;
    postMessage({ type: 'console', stream: 2, text: `\n${e}\n` });
  }
  outputFS.writeBack();
  const outputs = outputFS.outputFiles(programRoot);
  for (const slot of slots) {
    slot.handle.flush();
    slot.handle.close();
  }
  counters.post(true);
  postMessage({ type: 'exit', status, outputs });
}

onmessage = (event) => {
  if (event.data.type === 'run') {
    run(event.data).catch((e) => postMessage({ type: 'failure', text: String(e) }));
  }
};
