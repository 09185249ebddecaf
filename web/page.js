// The page: takes the player's files and the patch, runs the program in a
// worker (worker.js), shows its lines and a progress bar, and offers the
// files it wrote. Nothing is sent anywhere: the page fetches nothing but its
// own files.
'use strict';

const PATCH_NAME = 'halvern_brisklow_r5.imgpatch';
// What a cue/bin run of the retail disc leaves in storage, with room for
// the cue sheet: the "about 500 MB" the page names.
const NEEDED_BYTES = 500 * 1000 * 1000;
const OUTPUT_PREFIX = 'output-';
const DOWNLOAD_ORDER = ['disc.cue', 'Track1.bin', 'Track2.bin', 'disc.chd'];

const state = {
  language: (navigator.language || 'en').toLowerCase().startsWith('zh') ? 'zh' : 'en',
  dump: [],           // {name: path below the drop, data: File}
  dumpArgument: '',   // what the program is given: the dropped folder, file or /dump
  patch: null,        // Blob
  patchBeside: false,
  worker: null,       // the run's worker
  spare: null,        // a worker started at load (or after a run), ready for the next run
  outputs: [],        // {name, file}
  lastError: null,    // the program's error text, to explain again after a language switch
};

const $ = (id) => document.getElementById(id);
const text = (key, ...args) => {
  const value = STRINGS[state.language][key];
  return typeof value === 'function' ? value(...args) : value;
};

function applyLanguage() {
  document.documentElement.lang = state.language === 'zh' ? 'zh-CN' : 'en';
  $('language').textContent = text('language');
  for (const element of document.querySelectorAll('[data-text]')) {
    element.textContent = text(element.dataset.text);
  }
  showPatchState();
  showChosen();
  if (state.lastError !== null) showExplanation(state.lastError);
}

function show(section) {
  for (const id of ['start', 'running', 'finished']) $(id).hidden = id !== section;
  document.body.dataset.state = section;
}

// ---- The player's files --------------------------------------------------

// Every file below a dropped entry, with its path from the drop; links do
// not reach a page, so there are none to follow.
async function filesOfEntry(entry, prefix, into) {
  const path = prefix + entry.name;
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    into.push({ name: path, data: file });
    return;
  }
  const reader = entry.createReader();
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) break;
    for (const child of batch) await filesOfEntry(child, path + '/', into);
  }
}

// One dropped folder or file is given to the program as itself; several
// are searched as one folder, /dump.
function takeDump(files, topLevel) {
  state.dump = files;
  state.dumpArgument = topLevel.length === 1 ? `/dump/${topLevel[0]}` : '/dump';
  state.dumpLabel = topLevel.join(', ');
  showChosen();
  updateStart();
}

async function onDrop(event) {
  event.preventDefault();
  $('dropzone').classList.remove('over');
  const entries = [...event.dataTransfer.items]
    .map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null))
    .filter(Boolean);
  const files = [];
  for (const entry of entries) await filesOfEntry(entry, '', files);
  takeDump(files, entries.map((entry) => entry.name));
}

function onPickFolder(input) {
  const files = [...input.files].map((file) => ({ name: file.webkitRelativePath, data: file }));
  const top = [...new Set(files.map((file) => file.name.split('/')[0]))];
  takeDump(files, top);
}

function onPickFiles(input) {
  const files = [...input.files].map((file) => ({ name: file.name, data: file }));
  takeDump(files, files.map((file) => file.name));
}

function showChosen() {
  $('chosen').textContent = state.dump.length ? text('chosen', state.dump.length, state.dumpLabel) : '';
}

// ---- The patch -------------------------------------------------------------

async function findPatchBeside() {
  try {
    const response = await fetch(PATCH_NAME, { cache: 'no-store' });
    if (response.ok) {
      state.patch = await response.blob();
      state.patchBeside = true;
    }
  } catch (e) {
    // Not there (or the page was opened from a file): the player picks it.
  }
  state.patchLooked = true;
  document.body.dataset.patch = state.patchBeside ? 'beside' : 'missing';
  showPatchState();
  updateStart();
}

function showPatchState() {
  let line;
  if (!state.patchLooked) line = text('patchLooking');
  else if (state.patchBeside) line = text('patchBeside');
  else if (state.patch) line = text('patchPicked', state.patch.name);
  else line = text('patchMissing');
  $('patchState').textContent = line;
  $('patchPick').hidden = !state.patchLooked || state.patchBeside;
}

function updateStart() {
  $('startButton').disabled = !(state.dump.length && state.patch);
}

// ---- Browser storage -------------------------------------------------------

async function storageRoot() {
  if (!navigator.storage || !navigator.storage.getDirectory) return null;
  return navigator.storage.getDirectory();
}

// Removes every file that a run left; a worker that was just ended may
// still hold its files for a moment.
async function removeOutputs() {
  const root = await storageRoot();
  if (!root) return;
  const names = [];
  for await (const name of root.keys()) if (name.startsWith(OUTPUT_PREFIX)) names.push(name);
  for (const name of names) {
    for (let attempt = 0; ; ++attempt) {
      try {
        await root.removeEntry(name);
        break;
      } catch (e) {
        if (e.name === 'NotFoundError') break;
        if (attempt >= 50) throw e;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
  }
}

async function storageFree() {
  const { quota = 0, usage = 0 } = await navigator.storage.estimate();
  return quota - usage;
}

// ---- The run ---------------------------------------------------------------

// Which bytes each stage's bar counts, and against what: stage 1 reads the
// dump (whose size grows as each file of it is opened), stages 3 and 4 read
// it again (cue/bin copies, CHD compression), stage 5 reads the output back.
function stageProgress(stage, counters, base) {
  switch (stage) {
    case 1:
      return counters.inputFileBytes ? (counters.inputRead - base.inputRead) / counters.inputFileBytes : 0;
    case 3:
    case 4:
      return base.dumpRead ? (counters.inputRead - base.inputRead) / base.dumpRead : null;
    case 5:
      return base.outputBytes ? (counters.outputRead - base.outputRead) / base.outputBytes : null;
    default:
      return null;
  }
}

function makeProgress() {
  let stage = 0;
  let stageStart = 0;
  let base = { inputRead: 0, outputRead: 0, dumpRead: 0, outputBytes: 0 };
  let latest = { inputRead: 0, inputFileBytes: 0, outputRead: 0, outputWrite: 0 };
  const draw = () => {
    let share = stageProgress(stage, latest, base);
    const bar = $('progress');
    if (share === null || stage === 0) {
      bar.removeAttribute('value');
      $('progressText').textContent = text('working');
      return;
    }
    share = Math.max(0, Math.min(1, share));
    bar.value = share;
    const elapsed = (performance.now() - stageStart) / 1000;
    const left = share > 0.02 ? Math.round((elapsed * (1 - share)) / share) : null;
    $('progressText').textContent = left === null
      ? `${Math.floor(share * 100)}%`
      : text('elapsedLeft', Math.floor(share * 100), text('seconds', left));
  };
  return {
    stage(n) {
      if (n === 2) base.dumpRead = latest.inputRead;
      if (n === 5) base.outputBytes = latest.outputWrite;
      base.inputRead = latest.inputRead;
      base.outputRead = latest.outputRead;
      stage = n;
      stageStart = performance.now();
      draw();
    },
    counters(counters) {
      latest = counters;
      draw();
    },
  };
}

function appendConsole(piece) {
  // The program's wait for Enter at the end belongs to its console window.
  const shown = piece.replace(/^Press Enter to exit\.\.\.\n/m, '');
  $('console').textContent += shown;
}

async function startRun() {
  state.lastError = null;
  const root = await storageRoot();
  if (!root) return finishWithPageError(text('noStorage'));
  await removeOutputs();
  const free = await storageFree();
  if (free < NEEDED_BYTES) {
    return finishWithPageError(text('tooLittleStorage', Math.floor(free / 1e6)));
  }

  show('running');
  $('console').textContent = '';
  const progress = makeProgress();
  progress.stage(0);
  const format = document.querySelector('input[name=format]:checked').value;
  const args = ['-patch', `/patch/${PATCH_NAME}`];
  if (format) args.push('-format', format);
  args.push(state.dumpArgument);

  let stdout = '';
  let stderr = '';
  const worker = takeSpareWorker();
  state.worker = worker;
  worker.onmessage = async (event) => {
    const message = event.data;
    if (message.type === 'console') {
      if (message.stream === 1) stdout += message.text;
      else stderr += message.text;
      const stage = /^\[(\d)\/5\]/m.exec(message.text);
      if (stage) progress.stage(Number(stage[1]));
      appendConsole(message.text);
    } else if (message.type === 'progress') {
      progress.counters(message.counters);
    } else if (message.type === 'exit') {
      worker.terminate();
      state.worker = null;
      if (message.status === 0) await finishWithSuccess(stdout, message.outputs);
      else await finishWithProgramError(stderr);
    } else if (message.type === 'failure') {
      worker.terminate();
      state.worker = null;
      await removeOutputs();
      finishWithPageError(message.text);
    }
  };
  worker.postMessage({
    type: 'run',
    dump: state.dump,
    patch: { name: PATCH_NAME, data: state.patch },
    args,
  });
}

// Each run has a worker of its own, started before it is needed: it
// loads the program while the page is open, so that a run works offline.
function startSpareWorker() {
  state.spare = new Worker('worker.js');
  state.spare.onmessage = (event) => {
    if (event.data.type === 'ready') document.body.dataset.ready = 'yes';
  };
}

function takeSpareWorker() {
  const worker = state.spare;
  startSpareWorker();
  return worker;
}

async function cancelRun() {
  if (!state.worker) return;
  state.worker.terminate();
  state.worker = null;
  await removeOutputs();
  show('finished');
  setOutcome(text('cancelled'), 'error');
  $('summary').hidden = true;
  $('explanation').textContent = '';
  $('storageNote').textContent = '';
  $('downloads').replaceChildren();
  $('saveRow').hidden = true;
  $('clearButton').hidden = true;
}

function setOutcome(line, kind) {
  const outcome = $('outcome');
  outcome.textContent = line;
  outcome.className = kind;
}

async function finishWithSuccess(stdout, outputs) {
  const root = await storageRoot();
  const files = [];
  for (const output of outputs) {
    const name = output.path.split('/').pop();
    const file = await (await root.getFileHandle(output.slot)).getFile();
    files.push({ name, file, slot: output.slot });
  }
  files.sort((a, b) => DOWNLOAD_ORDER.indexOf(a.name) - DOWNLOAD_ORDER.indexOf(b.name));
  state.outputs = files;

  show('finished');
  setOutcome(text('success'), 'success');
  $('summary').hidden = false;
  $('summary').textContent = stdout.slice(stdout.indexOf('SUCCESS!')).replace(/\nPress Enter to exit\.\.\.\n/, '').trimEnd();
  $('explanation').textContent = '';
  const list = $('downloads');
  list.replaceChildren();
  for (const { name, file } of files) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(file);
    link.download = name;
    link.textContent = `${name} (${file.size.toLocaleString('en-US')} bytes)`;
    const item = document.createElement('li');
    item.append(link);
    list.append(item);
  }
  $('saveRow').hidden = !canSaveIntoFolder();
  $('storageNote').textContent = text('storedNote');
  $('clearButton').hidden = false;
}

async function finishWithProgramError(stderr) {
  await removeOutputs();
  const message = stderr.replace(/^\s*ERROR: /, '').trimEnd();
  show('finished');
  setOutcome(text('failed'), 'error');
  $('summary').hidden = false;
  $('summary').textContent = `ERROR: ${message}`;
  state.lastError = message;
  showExplanation(message);
  $('downloads').replaceChildren();
  $('saveRow').hidden = true;
  $('clearButton').hidden = true;
  $('storageNote').textContent = text('nothingLeft');
}

function finishWithPageError(line) {
  show('finished');
  setOutcome(line, 'error');
  $('summary').hidden = true;
  $('explanation').textContent = '';
  $('downloads').replaceChildren();
  $('saveRow').hidden = true;
  $('clearButton').hidden = true;
  $('storageNote').textContent = text('nothingLeft');
}

function showExplanation(message) {
  const meaning = explainMessage(message, state.language);
  $('explanation').textContent = meaning || text('noGuide');
}

async function clearOutputs() {
  for (const link of document.querySelectorAll('#downloads a')) URL.revokeObjectURL(link.href);
  state.outputs = [];
  await removeOutputs();
  $('downloads').replaceChildren();
  $('saveRow').hidden = true;
  $('clearButton').hidden = true;
  $('storageNote').textContent = text('removed');
}

async function saveToFolder() {
  let parent;
  try {
    parent = await showDirectoryPicker({ mode: 'readwrite' });
  } catch (e) {
    return;  // the player closed the picker
  }
  try {
    const where = await saveIntoFolder(parent, state.outputs);
    await clearOutputs();
    $('storageNote').textContent = text('savedFolder', where);
  } catch (e) {
    $('storageNote').textContent = String(e.message || e);
  }
}

// ---- Wiring ------------------------------------------------------------------

function init() {
  $('language').addEventListener('click', () => {
    state.language = state.language === 'zh' ? 'en' : 'zh';
    applyLanguage();
  });
  const zone = $('dropzone');
  zone.addEventListener('dragover', (event) => {
    event.preventDefault();
    zone.classList.add('over');
  });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', onDrop);
  // A drop beside the zone must not open the file in the tab.
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => event.preventDefault());
  $('folderInput').addEventListener('change', (event) => onPickFolder(event.target));
  $('filesInput').addEventListener('change', (event) => onPickFiles(event.target));
  $('patchInput').addEventListener('change', (event) => {
    state.patch = event.target.files[0] || null;
    state.patchBeside = false;
    showPatchState();
    updateStart();
  });
  $('startButton').addEventListener('click', startRun);
  $('cancelButton').addEventListener('click', cancelRun);
  $('clearButton').addEventListener('click', clearOutputs);
  $('saveFolderButton').addEventListener('click', saveToFolder);
  $('againButton').addEventListener('click', async () => {
    await clearOutputs();
    state.lastError = null;
    show('start');
  });
  applyLanguage();
  show('start');
  startSpareWorker();
  findPatchBeside();
}

init();
