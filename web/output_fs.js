// The program's own folder in the worker: a small file system for
// Emscripten's FS whose files are the origin-private file system's files,
// read and written through synchronous access handles. The handles can only
// be opened asynchronously, so the worker opens a few before the program
// starts ("slots"); each file the program creates takes a free slot, a
// rename only renames the node, and a removed file gives its slot back,
// emptied. What the program finally leaves is listed by outputFiles().
//
// Every call on a handle costs a fraction of a millisecond whatever its
// size (0.25-0.55 ms measured in Chromium 156, even for getSize), and the
// program writes its patched sectors one at a time, 2,352 bytes each: so a
// file's small reads and writes go through a cache of PAGE_BYTES pages
// (MAX_PAGES at most, the least recently used written back first), and a
// transfer of a page or more goes straight to the handle once the pages it
// overlaps are written back. The file's size is kept here, not asked.
//
// A copy of one of the player's files (the program's whole-file or range
// copy, copyLazily) is not written when it is made: the file keeps where
// its bytes come from (node.source, a range of the player's File) and the
// program's own writes over it (node.overlay, in the order made), and is
// written once, front to back in large writes, when it is synced, when its
// own writes pass OVERLAY_LIMIT, or at the run's end. A track the program
// copies and then patches is so written once instead of twice.
'use strict';

// Emscripten's errno values (not the host's).
const ERRNO_ENOENT = 44;
const ERRNO_EINVAL = 28;
const ERRNO_ENOSPC = 51;
const ERRNO_ENOTEMPTY = 55;
const ERRNO_EPERM = 63;
const ERRNO_EIO = 29;

const S_IFDIR = 0o040000;
const PAGE_BYTES = 1024 * 1024;
const MAX_PAGES = 32;
// Writes of 16 MiB run at about 335 MB/s where 1 MiB ones run at 200.
const WHOLE_WRITE_BYTES = 16 * 1024 * 1024;
const OVERLAY_LIMIT = 64 * 1024 * 1024;
// A file read front to back in large reads (the final check) is read this
// much at a time: 16 MiB reads run at about 820 MB/s, 1 MiB ones at 640.
const READ_AHEAD_BYTES = 16 * 1024 * 1024;

// The cached pages of every file: at most MAX_PAGES in all.
function makePageCache(onIO) {
  const pages = new Map();  // "slot:index" -> {node, index, bytes, dirty}, least recent first

  const writeBack = (page) => {
    if (!page.dirty) return;
    const start = page.index * PAGE_BYTES;
    const length = Math.max(0, Math.min(PAGE_BYTES, page.node.size - start));
    if (length > 0) page.node.slot.handle.write(page.bytes.subarray(0, length), { at: start });
    page.dirty = false;
  };
  const keyOf = (node, index) => `${node.slot.name}:${index}`;

  const cache = {
    // The page, read from the file when it is not cached yet.
    page(node, index) {
      const key = keyOf(node, index);
      let page = pages.get(key);
      if (page) {
        pages.delete(key);
      } else {
        // The evicted page's memory is taken over: a fresh megabyte for each
        // page would leave the collector hundreds of them to find.
        let bytes;
        if (pages.size >= MAX_PAGES) {
          const [oldest, evicted] = pages.entries().next().value;
          writeBack(evicted);
          pages.delete(oldest);
          bytes = evicted.bytes.fill(0);
        } else {
          bytes = new Uint8Array(PAGE_BYTES);
        }
        page = { node, index, bytes, dirty: false };
        const start = index * PAGE_BYTES;
        if (start < node.size) {
          const n = node.slot.handle.read(page.bytes.subarray(0, Math.min(PAGE_BYTES, node.size - start)),
                                          { at: start });
          onIO('outputRead', n);
        }
      }
      pages.set(key, page);
      return page;
    },
    // visit(page, from, n, done) for each piece of the node's bytes
    // [position, position + length) in turn: n bytes at `from` in `page`,
    // `done` bytes after `position`.
    eachPage(node, position, length, visit) {
      for (let done = 0; done < length;) {
        const at = position + done;
        const page = cache.page(node, Math.floor(at / PAGE_BYTES));
        const from = at - page.index * PAGE_BYTES;
        const n = Math.min(length - done, PAGE_BYTES - from);
        visit(page, from, n, done);
        done += n;
      }
    },
    // Writes back the node's cached pages that overlap [start, end); with
    // `drop`, forgets them too.
    settle(node, start, end, drop) {
      for (const [key, page] of pages) {
        if (page.node !== node) continue;
        const pageStart = page.index * PAGE_BYTES;
        if (pageStart >= end || pageStart + PAGE_BYTES <= start) continue;
        writeBack(page);
        if (drop) pages.delete(key);
      }
    },
    // Forgets the node's pages without writing them (the file is gone or cut).
    forget(node) {
      for (const [key, page] of pages) if (page.node === node) pages.delete(key);
    },
    writeBackAll() {
      for (const page of pages.values()) writeBack(page);
    },
  };
  return cache;
}

// makeOutputFS(FS, slots, onIO): slots are {name, handle} with empty files;
// onIO(kind, bytes) hears of every read ("outputRead") and write
// ("outputWrite") the program makes.
function makeOutputFS(FS, slots, onIO) {
  const free = slots.slice();
  const cache = makePageCache(() => {});
  const takeSlot = () => {
    if (free.length === 0) throw new FS.ErrnoError(ERRNO_ENOSPC);
    return free.shift();
  };
  const giveBack = (node) => {
    cache.forget(node);
    forgetSource(node);
    node.slot.handle.truncate(0);
    free.push(node.slot);
    node.slot = null;
  };
  const bytesOf = (heap, offset, length) =>
    new Uint8Array(heap.buffer, heap.byteOffset + offset, length);

  // One buffer of WHOLE_WRITE_BYTES for a copy's whole writing and for the
  // read-ahead, which its writing ends; made when first needed.
  let scratch = null;
  const scratchBytes = () => (scratch ||= new Uint8Array(Math.max(WHOLE_WRITE_BYTES, READ_AHEAD_BYTES)));
  let ahead = null;  // {node, start, length}: the node's bytes read ahead into scratch
  const forgetAhead = (node) => {
    if (ahead && (!node || ahead.node === node)) ahead = null;
  };
  // A handle's transfer of the program's bytes (`view`, in its heap) at
  // `at`: with threads the heap is shared memory, which the handles do not
  // take, so the bytes go through the scratch buffer (not a fresh copy each
  // time: those would pile up faster than the collector frees them).
  function transferHeap(node, view, at, reading) {
    const handle = node.slot.handle;
    if (view.buffer instanceof ArrayBuffer) {
      return reading ? handle.read(view, { at }) : handle.write(view, { at });
    }
    forgetAhead(null);
    const bytes = scratchBytes();
    let done = 0;
    while (done < view.length) {
      const want = Math.min(bytes.length, view.length - done);
      const piece = bytes.subarray(0, want);
      if (!reading) piece.set(view.subarray(done, done + want));
      const n = reading ? handle.read(piece, { at: at + done }) : handle.write(piece, { at: at + done });
      if (reading) view.set(piece.subarray(0, n), done);
      done += n;
      if (n < want) break;
    }
    return done;
  }

  // Up to `want` bytes at `position` from the read-ahead, read afresh when
  // it does not hold them; 0 when it cannot serve the read.
  function readAhead(node, target, position) {
    const want = target.length;
    if (!ahead || ahead.node !== node || position < ahead.start ||
        position + want > ahead.start + ahead.length) {
      const length = Math.min(READ_AHEAD_BYTES, node.size - position);
      if (length < want) return 0;
      cache.settle(node, position, position + length, false);
      const bytes = scratchBytes();
      const n = node.slot.handle.read(bytes.subarray(0, length), { at: position });
      ahead = { node, start: position, length: n };
      if (n < want) return 0;
    }
    const from = position - ahead.start;
    target.set(scratch.subarray(from, from + want));
    return want;
  }

  // ---- Copies written later (see the top) ----
  const lazy = new Set();  // the nodes with a source
  const reader = new FileReaderSync();
  const drain = new MessageChannel();
  drain.port2.close();
  // The browser keeps every buffer FileReaderSync returns until it is handed away.
  const release = (buffer) => drain.port1.postMessage(null, [buffer]);

  function forgetSource(node) {
    forgetAhead(node);
    node.source = null;
    node.overlay = [];
    node.overlayBytes = 0;
    lazy.delete(node);
  }
  // The node's bytes [position, position + target.length): its source's,
  // zeros past the source's end, and its own writes over them.
  function fill(node, target, position) {
    const { blob, start, length } = node.source;
    const fromSource = Math.max(0, Math.min(target.length, length - position));
    if (fromSource > 0) {
      let bytes;
      try {
        bytes = reader.readAsArrayBuffer(blob.slice(start + position, start + position + fromSource));
      } catch (e) {
        throw new FS.ErrnoError(ERRNO_EIO);  // the player's file is gone or changed
      }
      const got = bytes.byteLength;
      target.set(new Uint8Array(bytes), 0);
      release(bytes);
      if (got !== fromSource) throw new FS.ErrnoError(ERRNO_EIO);
      onIO('inputRead', got);
    }
    target.fill(0, fromSource);
    for (const { at, bytes } of node.overlay) {
      const from = Math.max(at, position);
      const to = Math.min(at + bytes.length, position + target.length);
      if (from < to) target.set(bytes.subarray(from - at, to - at), from - position);
    }
    return fromSource;
  }
  // The whole file written to its handle; the node is then an ordinary one.
  function writeWhole(node) {
    if (!node.source) return;
    forgetAhead(null);
    const chunk = scratchBytes().subarray(0, WHOLE_WRITE_BYTES);
    for (let at = 0; at < node.size; at += chunk.length) {
      const view = chunk.subarray(0, Math.min(chunk.length, node.size - at));
      const copied = fill(node, view, at);
      let written;
      try {
        written = node.slot.handle.write(view, { at });
      } catch (e) {
        throw new FS.ErrnoError(e && e.name === 'QuotaExceededError' ? ERRNO_ENOSPC : ERRNO_EIO);
      }
      if (written !== view.length) throw new FS.ErrnoError(ERRNO_ENOSPC);
      onIO('outputWrite', copied);
    }
    forgetSource(node);
  }
  function cutSource(node, size) {
    node.source.length = Math.min(node.source.length, size);
    node.overlay = node.overlay.filter((write) => write.at < size).map((write) =>
      write.at + write.bytes.length <= size ? write : { at: write.at, bytes: write.bytes.subarray(0, size - write.at) });
    node.overlayBytes = node.overlay.reduce((sum, write) => sum + write.bytes.length, 0);
    node.size = size;
  }

  const nodeOps = {
    getattr(node) {
      const isDir = FS.isDir(node.mode);
      const size = isDir ? 4096 : node.size;
      const time = new Date(node.timestamp);
      return {
        dev: 1, ino: node.id, mode: node.mode, nlink: 1, uid: 0, gid: 0, rdev: 0,
        size, atime: time, mtime: time, ctime: time, blksize: 4096,
        blocks: Math.ceil(size / 4096),
      };
    },
    setattr(node, attr) {
      forgetAhead(node);
      if (attr.mode !== undefined) node.mode = attr.mode;
      if (attr.timestamp !== undefined) node.timestamp = attr.timestamp;
      if (attr.size !== undefined && !FS.isDir(node.mode) && node.source) {
        cutSource(node, attr.size);
      } else if (attr.size !== undefined && !FS.isDir(node.mode)) {
        cache.settle(node, 0, Infinity, true);
        node.slot.handle.truncate(attr.size);
        node.size = attr.size;
      }
    },
    lookup() {
      throw new FS.ErrnoError(ERRNO_ENOENT);
    },
    mknod(parent, name, mode, dev) {
      return createNode(parent, name, mode, dev);
    },
    rename(node, newDir, newName) {
      const existing = newDir.contents[newName];
      if (existing) {
        if (FS.isDir(existing.mode)) {
          if (Object.keys(existing.contents).length) throw new FS.ErrnoError(ERRNO_ENOTEMPTY);
        } else {
          giveBack(existing);
        }
      }
      delete node.parent.contents[node.name];
      node.parent.timestamp = Date.now();
      newDir.contents[newName] = node;
      newDir.timestamp = node.parent.timestamp;
      node.name = newName;
      node.parent = newDir;
    },
    unlink(parent, name) {
      const node = parent.contents[name];
      giveBack(node);
      delete parent.contents[name];
      parent.timestamp = Date.now();
    },
    rmdir(parent, name) {
      const node = parent.contents[name];
      if (Object.keys(node.contents).length) throw new FS.ErrnoError(ERRNO_ENOTEMPTY);
      delete parent.contents[name];
      parent.timestamp = Date.now();
    },
    readdir(node) {
      return ['.', '..', ...Object.keys(node.contents)];
    },
    symlink() {
      throw new FS.ErrnoError(ERRNO_EPERM);
    },
    readlink() {
      throw new FS.ErrnoError(ERRNO_EINVAL);
    },
  };

  const streamOps = {
    read(stream, buffer, offset, length, position) {
      const node = stream.node;
      const want = Math.max(0, Math.min(length, node.size - position));
      if (want === 0) return 0;
      if (node.source) {
        fill(node, bytesOf(buffer, offset, want), position);
        onIO('outputRead', want);
        return want;
      }
      if (want >= PAGE_BYTES && want <= READ_AHEAD_BYTES) {
        const n = readAhead(node, bytesOf(buffer, offset, want), position);
        if (n > 0) {
          onIO('outputRead', n);
          return n;
        }
      }
      if (want >= PAGE_BYTES) {
        cache.settle(node, position, position + want, false);
        const n = transferHeap(node, bytesOf(buffer, offset, want), position, true);
        onIO('outputRead', n);
        return n;
      }
      cache.eachPage(node, position, want, (page, from, n, done) => {
        buffer.set(page.bytes.subarray(from, from + n), offset + done);
      });
      onIO('outputRead', want);
      return want;
    },
    write(stream, buffer, offset, length, position) {
      const node = stream.node;
      forgetAhead(node);
      if (node.source && node.overlayBytes + length > OVERLAY_LIMIT) writeWhole(node);
      if (node.source) {
        node.overlay.push({ at: position, bytes: bytesOf(buffer, offset, length).slice() });
        node.overlayBytes += length;
        node.size = Math.max(node.size, position + length);
        node.timestamp = Date.now();
        onIO('outputWrite', length);
        return length;
      }
      if (length >= PAGE_BYTES) {
        cache.settle(node, position, position + length, true);
        const n = transferHeap(node, bytesOf(buffer, offset, length), position, false);
        node.size = Math.max(node.size, position + n);
        node.timestamp = Date.now();
        onIO('outputWrite', n);
        return n;
      }
      cache.eachPage(node, position, length, (page, from, n, done) => {
        page.bytes.set(buffer.subarray(offset + done, offset + done + n), from);
        page.dirty = true;
        node.size = Math.max(node.size, position + done + n);
      });
      node.timestamp = Date.now();
      onIO('outputWrite', length);
      return length;
    },
    // The file's bytes put into it and flushed: what is read back after a
    // sync is what the browser keeps.
    fsync(stream) {
      const node = stream.node;
      if (!FS.isFile(node.mode)) return 0;
      writeWhole(node);
      cache.settle(node, 0, Infinity, false);
      node.slot.handle.flush();
      return 0;
    },
    llseek(stream, offset, whence) {
      let position = offset;
      if (whence === 1) position += stream.position;
      else if (whence === 2 && FS.isFile(stream.node.mode)) position += stream.node.size;
      if (position < 0) throw new FS.ErrnoError(ERRNO_EINVAL);
      return position;
    },
  };

  function createNode(parent, name, mode, dev) {
    const node = FS.createNode(parent, name, mode, dev);
    node.node_ops = nodeOps;
    node.timestamp = Date.now();
    if (FS.isDir(mode)) {
      node.stream_ops = {};
      node.contents = {};
    } else if (FS.isFile(mode)) {
      node.stream_ops = streamOps;
      node.slot = takeSlot();
      node.size = 0;
      forgetSource(node);
    } else {
      throw new FS.ErrnoError(ERRNO_EPERM);
    }
    if (parent) {
      parent.contents[name] = node;
      parent.timestamp = node.timestamp;
    }
    return node;
  }

  return {
    mount() {
      return createNode(null, '/', S_IFDIR | 0o777, 0);
    },
    // Every cached write and every copy put into its file; the run's end.
    writeBack() {
      for (const node of [...lazy]) writeWhole(node);
      cache.writeBackAll();
    },
    // The program's copy of `length` bytes of the player's file open as
    // `srcFd`, from `srcOffset` on, into the empty output file open as
    // `dstFd`, taken without moving the bytes: how many it took (fewer at
    // the source's end), or 0 when it does not copy so.
    copyLazily(srcFd, srcOffset, length, dstFd) {
      const src = FS.getStream(srcFd);
      const dst = FS.getStream(dstFd);
      if (!src || !dst || !(src.node.contents instanceof Blob)) return 0;
      const node = dst.node;
      if (node.node_ops !== nodeOps || !FS.isFile(node.mode) || node.size !== 0 || node.source) return 0;
      const taken = Math.max(0, Math.min(length, src.node.contents.size - srcOffset));
      if (taken === 0) return 0;
      cache.forget(node);
      node.source = { blob: src.node.contents, start: srcOffset, length: taken };
      node.size = taken;
      node.timestamp = Date.now();
      lazy.add(node);
      return taken;
    },
    // Every file under the mount: {path (below the mount), slot, size}.
    outputFiles(root) {
      const files = [];
      const walk = (node, prefix) => {
        for (const [name, child] of Object.entries(node.contents)) {
          if (FS.isDir(child.mode)) walk(child, prefix + name + '/');
          else files.push({ path: prefix + name, slot: child.slot.name, size: child.size });
        }
      };
      walk(root, '');
      return files;
    },
  };
}
