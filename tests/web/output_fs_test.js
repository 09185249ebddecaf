// The page's output folder (web/output_fs.js) under Node, over fakes of
// Emscripten's FS, of the access handles and of the player's files: what a
// file holds after the program's copies, writes, size changes and reads,
// and what reaches its handle once it is synced. Each case runs on the same
// operations against a plain array that says what the file must hold.
//
// usage: node output_fs_test.js
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const S_IFREG = 0o100000;
const S_IFDIR = 0o040000;
const MiB = 1024 * 1024;

// The player's file: a Blob whose bytes FileReaderSync reads at once.
class FakeBlob {
  constructor(bytes) { this.bytes = bytes; }
  get size() { return this.bytes.length; }
  slice(start, end) {
    const part = new FakeBlob(this.bytes.slice(start, end));
    part.whole = this;
    return part;
  }
}
class FakeReader {
  readAsArrayBuffer(blob) {
    if ((blob.whole || blob).gone) throw new Error('NotReadableError');
    return blob.bytes.slice().buffer;
  }
}

// An access handle over a growable array; counts its calls.
function makeHandle() {
  const handle = {
    bytes: new Uint8Array(0), calls: 0, flushed: 0,
    read(view, { at }) {
      ++handle.calls;
      const n = Math.max(0, Math.min(view.length, handle.bytes.length - at));
      view.set(handle.bytes.subarray(at, at + n));
      return n;
    },
    write(view, { at }) {
      ++handle.calls;
      if (at + view.length > handle.bytes.length) handle.truncate(at + view.length);
      handle.bytes.set(view, at);
      return view.length;
    },
    truncate(size) {
      ++handle.calls;
      const grown = new Uint8Array(size);
      grown.set(handle.bytes.subarray(0, size));
      handle.bytes = grown;
    },
    flush() { ++handle.flushed; },
  };
  return handle;
}

// Just enough of Emscripten's FS for output_fs.js: nodes, streams by number.
function makeFS() {
  const streams = [];
  class ErrnoError extends Error {
    constructor(errno) { super(`errno ${errno}`); this.errno = errno; }
  }
  const FS = {
    ErrnoError,
    isDir: (mode) => (mode & 0o170000) === S_IFDIR,
    isFile: (mode) => (mode & 0o170000) === S_IFREG,
    createNode(parent, name, mode) {
      return { parent, name, mode, id: streams.length + 1, node_ops: {}, stream_ops: {} };
    },
    getStream: (fd) => streams[fd] || null,
    open(node) {
      streams.push({ node, position: 0 });
      return streams.length - 1;
    },
  };
  return FS;
}

function loadOutputFS() {
  const context = { FileReaderSync: FakeReader, Blob: FakeBlob, MessageChannel, Uint8Array, Math,
                    Date, Map, Set, Object, Infinity, Error };
  vm.createContext(context);
  const source = fs.readFileSync(path.join(__dirname, '../../web/output_fs.js'), 'utf8');
  vm.runInContext(`${source}\nthis.makeOutputFS = makeOutputFS;`, context);
  return context.makeOutputFS;
}

// One output folder with a file `name` and a player's file of `sourceBytes`.
function setUp(sourceBytes) {
  const makeOutputFS = loadOutputFS();
  const FS = makeFS();
  const handles = [makeHandle(), makeHandle()];
  const output = makeOutputFS(FS, handles.map((handle, i) => ({ name: `output-${i}`, handle })), () => {});
  const root = output.mount();
  const file = root.node_ops.mknod(root, 'Track1.bin', S_IFREG | 0o644, 0);
  const player = { contents: new FakeBlob(sourceBytes), mode: S_IFREG };
  const fd = FS.open(file);
  const src = FS.open(player);
  const ops = file.stream_ops;
  return {
    output, file, handle: handles[0], player,
    copy: (offset, length) => output.copyLazily(src, offset, length, fd),
    write: (at, bytes) => ops.write({ node: file }, bytes, 0, bytes.length, at),
    read: (at, length) => {
      const into = new Uint8Array(length);
      const n = ops.read({ node: file }, into, 0, length, at);
      return into.subarray(0, n);
    },
    resize: (size) => file.node_ops.setattr(file, { size }),
    sync: () => ops.fsync({ node: file }),
  };
}

function pattern(length, seed) {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; ++i) bytes[i] = (i * 31 + seed * 7 + (i >> 9)) & 0xff;
  return bytes;
}

// The expected content, changed as the operations change the file.
function apply(expected, op) {
  switch (op.kind) {
    case 'write': {
      const end = Math.max(expected.length, op.at + op.bytes.length);
      const grown = new Uint8Array(end);
      grown.set(expected);
      grown.set(op.bytes, op.at);
      return grown;
    }
    case 'resize': {
      const sized = new Uint8Array(op.size);
      sized.set(expected.subarray(0, op.size));
      return sized;
    }
    default:
      return expected;
  }
}

const source = pattern(3 * MiB + 1234, 1);
const cases = [
  { name: 'a copy read back as it is', copy: [0, source.length], ops: [] },
  { name: 'a range of the file', copy: [1000, 2 * MiB], ops: [] },
  { name: 'a range past the file\'s end is cut there', copy: [MiB, 10 * MiB], ops: [] },
  { name: 'writes over the copy, the later one wins where they overlap',
    copy: [0, source.length],
    ops: [{ kind: 'write', at: 2352 * 10, bytes: pattern(2352 * 3, 2) },
          { kind: 'write', at: 2352 * 11, bytes: pattern(2352, 3) },
          { kind: 'write', at: 2352 * 9 + 100, bytes: pattern(5000, 4) }] },
  { name: 'grown, then written past the copy\'s end',
    copy: [0, source.length],
    ops: [{ kind: 'resize', size: source.length + 5 * 2352 },
          { kind: 'write', at: source.length + 2352, bytes: pattern(2352, 5) }] },
  { name: 'cut, then grown: the cut part reads as zeros',
    copy: [0, source.length],
    ops: [{ kind: 'write', at: 2 * MiB + 10, bytes: pattern(4000, 6) },
          { kind: 'resize', size: 2 * MiB + 1000 },
          { kind: 'resize', size: 3 * MiB }] },
  { name: 'own writes past the limit: written whole at once, the rest as usual',
    copy: [0, source.length],
    ops: [...Array.from({ length: 70 }, (_, i) => ({ kind: 'write', at: (i % 3) * 100, bytes: pattern(MiB, 10 + i) })),
          { kind: 'write', at: 2 * MiB, bytes: pattern(2352, 99) }] },
];

let failures = 0;
for (const c of cases) {
  try {
    const t = setUp(source);
    const taken = t.copy(...c.copy);
    let expected = source.slice(c.copy[0], c.copy[0] + c.copy[1]);
    assert.strictEqual(taken, expected.length, 'bytes taken');
    assert.strictEqual(t.handle.bytes.length, 0, 'nothing written at the copy');
    for (const op of c.ops) {
      if (op.kind === 'write') t.write(op.at, op.bytes);
      else t.resize(op.size);
      expected = apply(expected, op);
    }
    assert.strictEqual(t.file.size, expected.length, 'size');
    // Read in pieces that cross the blocks, as the program's reads do.
    for (const [at, length] of [[0, 4096], [MiB - 7, 3 * 2352], [expected.length - 100, 100]]) {
      if (at < 0 || at >= expected.length) continue;
      assert.deepStrictEqual(t.read(at, length), expected.subarray(at, Math.min(expected.length, at + length)),
                             `read at ${at}`);
    }
    t.sync();
    assert.strictEqual(t.handle.flushed, 1, 'flushed');
    t.output.writeBack();
    assert.ok(Buffer.from(t.handle.bytes).equals(Buffer.from(expected)), 'the handle holds the file');
    assert.deepStrictEqual(t.read(0, MiB + 5), expected.subarray(0, MiB + 5), 'read back after the sync');
    console.log(`ok   ${c.name}`);
  } catch (e) {
    ++failures;
    console.log(`FAIL ${c.name}: ${e.stack || e}`);
  }
}

// Refusals and faults, each on its own file.
const checks = [
  ['a file that holds bytes already is not taken', () => {
    const t = setUp(source);
    t.write(0, pattern(10, 1));
    assert.strictEqual(t.copy(0, source.length), 0);
  }],
  ['a source that is not one of the player\'s files is not taken', () => {
    const t = setUp(source);
    t.player.contents = null;
    assert.strictEqual(t.copy(0, source.length), 0);
  }],
  ['the player\'s file gone before the copy is written: an input/output error, no success', () => {
    const t = setUp(source);
    t.copy(0, source.length);
    t.player.contents.gone = true;
    assert.throws(() => t.sync(), (e) => e.errno === 29);
  }],
  ['the read-ahead forgets what a write changed', () => {
    const t = setUp(source);
    t.write(0, source);  // an ordinary file
    assert.deepStrictEqual(t.read(0, MiB), source.subarray(0, MiB));
    const changed = pattern(MiB, 42);
    t.write(MiB, changed);
    assert.deepStrictEqual(t.read(MiB, MiB), changed);
  }],
];
for (const [name, body] of checks) {
  try {
    body();
    console.log(`ok   ${name}`);
  } catch (e) {
    ++failures;
    console.log(`FAIL ${name}: ${e.stack || e}`);
  }
}
if (failures) {
  console.log(`${failures} failed`);
  process.exit(1);
}
