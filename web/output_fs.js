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
'use strict';

// Emscripten's errno values (not the host's).
const ERRNO_ENOENT = 44;
const ERRNO_EINVAL = 28;
const ERRNO_ENOSPC = 51;
const ERRNO_ENOTEMPTY = 55;
const ERRNO_EPERM = 63;

const S_IFDIR = 0o040000;
const PAGE_BYTES = 1024 * 1024;
const MAX_PAGES = 32;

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
    node.slot.handle.truncate(0);
    free.push(node.slot);
    node.slot = null;
  };
  // With threads the heap is shared memory, which the handles do not take.
  const transferable = (view) =>
    view.buffer instanceof ArrayBuffer ? view : new Uint8Array(view);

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
      if (attr.mode !== undefined) node.mode = attr.mode;
      if (attr.timestamp !== undefined) node.timestamp = attr.timestamp;
      if (attr.size !== undefined && !FS.isDir(node.mode)) {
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
      if (want >= PAGE_BYTES) {
        cache.settle(node, position, position + want, false);
        const view = buffer.subarray(offset, offset + want);
        const target = transferable(view);
        const n = node.slot.handle.read(target, { at: position });
        if (target !== view) view.set(target.subarray(0, n));
        onIO('outputRead', n);
        return n;
      }
      let done = 0;
      while (done < want) {
        const at = position + done;
        const page = cache.page(node, Math.floor(at / PAGE_BYTES));
        const from = at - page.index * PAGE_BYTES;
        const n = Math.min(want - done, PAGE_BYTES - from);
        buffer.set(page.bytes.subarray(from, from + n), offset + done);
        done += n;
      }
      onIO('outputRead', done);
      return done;
    },
    write(stream, buffer, offset, length, position) {
      const node = stream.node;
      if (length >= PAGE_BYTES) {
        cache.settle(node, position, position + length, true);
        const n = node.slot.handle.write(transferable(buffer.subarray(offset, offset + length)),
                                         { at: position });
        node.size = Math.max(node.size, position + n);
        node.timestamp = Date.now();
        onIO('outputWrite', n);
        return n;
      }
      let done = 0;
      while (done < length) {
        const at = position + done;
        const page = cache.page(node, Math.floor(at / PAGE_BYTES));
        const from = at - page.index * PAGE_BYTES;
        const n = Math.min(length - done, PAGE_BYTES - from);
        page.bytes.set(buffer.subarray(offset + done, offset + done + n), from);
        page.dirty = true;
        done += n;
        node.size = Math.max(node.size, at + n);
      }
      node.timestamp = Date.now();
      onIO('outputWrite', done);
      return done;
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
    // Every cached write put into its file; the run's end.
    writeBack() {
      cache.writeBackAll();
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
