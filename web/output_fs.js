// The program's own folder in the worker: a small file system for
// Emscripten's FS whose files are the origin-private file system's files,
// read and written through synchronous access handles. The handles can only
// be opened asynchronously, so the worker opens a few before the program
// starts ("slots"); each file the program creates takes a free slot, a
// rename only renames the node, and a removed file gives its slot back,
// emptied. What the program finally leaves is listed by outputFiles().
'use strict';

// Emscripten's errno values (not the host's).
const ERRNO_ENOENT = 44;
const ERRNO_EINVAL = 28;
const ERRNO_ENOSPC = 51;
const ERRNO_ENOTEMPTY = 55;
const ERRNO_EPERM = 63;

const S_IFDIR = 0o040000;

// makeOutputFS(FS, slots, onIO): slots are {name, handle} with empty files;
// onIO(kind, bytes) hears of every read ("outputRead") and write
// ("outputWrite").
function makeOutputFS(FS, slots, onIO) {
  const free = slots.slice();
  const takeSlot = () => {
    if (free.length === 0) throw new FS.ErrnoError(ERRNO_ENOSPC);
    return free.shift();
  };
  const giveBack = (node) => {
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
      newDir.contents[newName] = node;
      node.name = newName;
      newDir.timestamp = node.parent.timestamp = Date.now();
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
      const view = buffer.subarray(offset, offset + want);
      const target = transferable(view);
      const n = node.slot.handle.read(target, { at: position });
      if (target !== view) view.set(target.subarray(0, n));
      onIO('outputRead', n);
      return n;
    },
    write(stream, buffer, offset, length, position) {
      const node = stream.node;
      const n = node.slot.handle.write(transferable(buffer.subarray(offset, offset + length)),
                                       { at: position });
      node.size = Math.max(node.size, position + n);
      node.timestamp = Date.now();
      onIO('outputWrite', n);
      return n;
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
