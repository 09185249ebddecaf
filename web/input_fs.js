// The player's files in the worker: Emscripten's worker file system over
// the File objects, with its read replaced by one that
// - reads the file in blocks of at least BLOCK_BYTES: every read is one
//   browser file read, and small ones (a CHD's hunks, a few KB each) run at
//   a few MB/s where 4 MiB blocks run at about 500 and 16 MiB ones at 650;
//   a block read to its end is let go at once, so the blocks of a dump's
//   files do not add up;
// - hands each block's ArrayBuffer away once it is done with it: the
//   browser keeps every buffer that FileReaderSync returns alive for as
//   long as the worker runs otherwise, a whole dump's worth;
// - counts what it read, for the page's progress bar.
'use strict';

const BLOCK_BYTES = 16 * 1024 * 1024;

// mountInput(FS, path, files, onIO): files are {name: path below the mount,
// data: File or Blob}; onIO("inputRead", bytes, node) hears of every read.
function mountInput(FS, path, files, onIO) {
  const workerfs = FS.filesystems.WORKERFS;
  const reader = new FileReaderSync();
  const drain = new MessageChannel();
  drain.port2.close();
  const release = (buffer) => drain.port1.postMessage(null, [buffer]);

  // The one block kept per file: {start, bytes}.
  const blocks = new Map();
  const readBlock = (node, position, length) =>
    reader.readAsArrayBuffer(node.contents.slice(position, position + length));

  const read = (stream, buffer, offset, length, position) => {
    const node = stream.node;
    if (position >= node.size) return 0;
    const want = Math.min(length, node.size - position);
    if (want >= BLOCK_BYTES) {
      const block = readBlock(node, position, want);
      const n = block.byteLength;  // 0 once the buffer is handed away
      buffer.set(new Uint8Array(block), offset);
      release(block);
      onIO('inputRead', n, node);
      return n;
    }
    let block = blocks.get(node);
    if (!block || position < block.start || position + want > block.start + block.bytes.byteLength) {
      if (block) release(block.bytes.buffer);
      const bytes = new Uint8Array(readBlock(node, position, BLOCK_BYTES));
      block = { start: position, bytes };
      blocks.set(node, block);
      onIO('inputRead', bytes.byteLength, node);
    }
    const from = position - block.start;
    const n = Math.min(want, block.bytes.byteLength - from);
    buffer.set(block.bytes.subarray(from, from + n), offset);
    if (from + n === block.bytes.byteLength) {
      release(block.bytes.buffer);
      blocks.delete(node);
    }
    return n;
  };
  FS.mkdirTree(path);
  FS.mount(workerfs, { blobs: files }, path);
  // Every mount's nodes share the file system's stream operations.
  workerfs.stream_ops.read = read;
}
