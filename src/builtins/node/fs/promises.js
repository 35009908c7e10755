// node:fs/promises: the promise forms of node:fs (each call runs and settles its promise; argument
// errors reject it, as node's async functions do) and FileHandle, an open descriptor as an object.
var fs = require("node:fs");

var kFd = Symbol("kFd");
var kClosePromise = Symbol("kClosePromise");

function checkOpen(handle, syscall) {
  if (handle[kFd] === -1) {
    var error = new Error("file closed");
    error.code = "EBADF";
    error.syscall = syscall;
    throw error;
  }
  return handle[kFd];
}

class FileHandle {
  constructor(fd) {
    this[kFd] = fd;
    this[kClosePromise] = null;
  }
  get fd() {
    return this[kFd];
  }
  async appendFile(data, options) {
    return fs.appendFileSync(checkOpen(this, "write"), data, options);
  }
  async chmod(mode) {
    return fs.fchmodSync(checkOpen(this, "fchmod"), mode);
  }
  async chown(uid, gid) {
    return fs.fchownSync(checkOpen(this, "fchown"), uid, gid);
  }
  async datasync() {
    return fs.fdatasyncSync(checkOpen(this, "fdatasync"));
  }
  async sync() {
    return fs.fsyncSync(checkOpen(this, "fsync"));
  }
  async read(buffer, offset, length, position) {
    var fd = checkOpen(this, "read");
    if (buffer != null && !ArrayBuffer.isView(buffer)) {
      // read(options)
      var options = buffer;
      buffer = options.buffer ?? new Uint8Array(16384);
      offset = options.offset ?? 0;
      length = options.length ?? buffer.byteLength - offset;
      position = options.position ?? null;
    } else if (buffer == null) {
      buffer = new Uint8Array(16384);
    }
    if (offset != null && typeof offset === "object") {
      var rest = offset;
      offset = rest.offset ?? 0;
      length = rest.length ?? buffer.byteLength - offset;
      position = rest.position ?? null;
    }
    offset ??= 0;
    length ??= buffer.byteLength - offset;
    var bytesRead = length === 0 ? 0 : fs.readSync(fd, buffer, offset, length, position ?? null);
    return { bytesRead, buffer };
  }
  async readv(buffers, position) {
    var bytesRead = fs.readvSync(checkOpen(this, "read"), buffers, position);
    return { bytesRead, buffers };
  }
  async readFile(options) {
    return fs.readFileSync(checkOpen(this, "read"), options);
  }
  async readLines() {
    throw @makeErrorWithCode(150, "readLines()");
  }
  async stat(options) {
    return fs.fstatSync(checkOpen(this, "fstat"), options);
  }
  async truncate(len = 0) {
    return fs.ftruncateSync(checkOpen(this, "ftruncate"), len);
  }
  async utimes(atime, mtime) {
    return fs.futimesSync(checkOpen(this, "futime"), atime, mtime);
  }
  async write(buffer, offsetOrOptions, length, position) {
    var fd = checkOpen(this, "write");
    if (ArrayBuffer.isView(buffer)) {
      if (buffer.byteLength === 0)
        return { bytesWritten: 0, buffer };
      var bytesWritten = fs.writeSync(fd, buffer, offsetOrOptions, length, position);
      return { bytesWritten, buffer };
    }
    var written = fs.writeSync(fd, buffer, offsetOrOptions, length);
    return { bytesWritten: written, buffer };
  }
  async writev(buffers, position) {
    var bytesWritten = fs.writevSync(checkOpen(this, "write"), buffers, position);
    return { bytesWritten, buffers };
  }
  async writeFile(data, options) {
    return fs.writeFileSync(checkOpen(this, "write"), data, options);
  }
  close() {
    if (this[kFd] === -1)
      return Promise.resolve();
    if (this[kClosePromise])
      return this[kClosePromise];
    var fd = this[kFd];
    this[kClosePromise] = new Promise((resolve, reject) => {
      try {
        fs.closeSync(fd);
        this[kFd] = -1;
        resolve();
      } catch (error) {
        this[kClosePromise] = null;
        reject(error);
      }
    });
    return this[kClosePromise];
  }
  async [Symbol.asyncDispose]() {
    return this.close();
  }
}

function promiseForm(name, syncFunction) {
  return {
    async [name](...args) {
      return syncFunction.@apply(@undefined, args);
    },
  }[name];
}

async function open(path, flags, mode) {
  return new FileHandle(fs.openSync(path, flags ?? "r", mode));
}

function handleOrPath(name, syncFunction) {
  return {
    async [name](target, ...rest) {
      if (target instanceof FileHandle)
        return syncFunction.@call(@undefined, checkOpen(target, "read"), ...rest);
      return syncFunction.@call(@undefined, target, ...rest);
    },
  }[name];
}

async function opendir(path, options) {
  return fs.opendirSync(path, options);
}

function watch() {
  throw @makeErrorWithCode(150, "watch()");
}

export default {
  access: promiseForm("access", fs.accessSync),
  copyFile: promiseForm("copyFile", fs.copyFileSync),
  cp: promiseForm("cp", fs.cpSync),
  open,
  opendir,
  rename: promiseForm("rename", fs.renameSync),
  truncate: promiseForm("truncate", fs.truncateSync),
  rm: promiseForm("rm", fs.rmSync),
  rmdir: promiseForm("rmdir", fs.rmdirSync),
  mkdir: promiseForm("mkdir", fs.mkdirSync),
  readdir: promiseForm("readdir", fs.readdirSync),
  readlink: promiseForm("readlink", fs.readlinkSync),
  symlink: promiseForm("symlink", fs.symlinkSync),
  lstat: promiseForm("lstat", fs.lstatSync),
  stat: promiseForm("stat", fs.statSync),
  statfs: promiseForm("statfs", fs.statfsSync),
  link: promiseForm("link", fs.linkSync),
  unlink: promiseForm("unlink", fs.unlinkSync),
  chmod: promiseForm("chmod", fs.chmodSync),
  lchmod: @undefined,
  lchown: promiseForm("lchown", fs.lchownSync),
  chown: promiseForm("chown", fs.chownSync),
  utimes: promiseForm("utimes", fs.utimesSync),
  lutimes: promiseForm("lutimes", fs.lutimesSync),
  realpath: promiseForm("realpath", fs.realpathSync),
  mkdtemp: promiseForm("mkdtemp", fs.mkdtempSync),
  writeFile: handleOrPath("writeFile", fs.writeFileSync),
  appendFile: handleOrPath("appendFile", fs.appendFileSync),
  readFile: handleOrPath("readFile", fs.readFileSync),
  watch,
  constants: fs.constants,
  FileHandle,
};
