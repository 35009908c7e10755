// node:fs/promises: the promise forms of node:fs (each call runs and settles its promise; argument
// errors reject it, as node's async functions do) and FileHandle, an open descriptor as an object.
var fs = require("node:fs");
var EventEmitter = require("node:events");
var { kRef, kUnref } = require("internal:fs/binding");

var kFd = Symbol("kFd");
var kClosePromise = Symbol("kClosePromise");
var kRefs = Symbol("kRefs");
var kCloseResolve = Symbol("kCloseResolve");
var kCloseReject = Symbol("kCloseReject");

var streamsModule;
function lazyStreams() {
  return (streamsModule ??= require("internal:fs/streams"));
}

function closeDescriptor(fd) {
  return new Promise((resolve, reject) => fs.close(fd, (error) => (error ? reject(error) : resolve())));
}

function checkOpen(handle, syscall) {
  if (handle[kFd] === -1) {
    var error = new Error("file closed");
    error.code = "EBADF";
    error.syscall = syscall;
    throw error;
  }
  return handle[kFd];
}

// An event emitter by its methods, not by its prototype chain (a FileHandle is no instance of
// EventEmitter in node).
class FileHandle {
  constructor(fd) {
    EventEmitter.@call(this);
    this[kFd] = fd;
    this[kRefs] = 1;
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
  // The descriptor closes when no stream made from this handle still uses it; 'close' is
  // emitted at once, so those streams end.
  close() {
    if (this[kFd] === -1)
      return Promise.resolve();
    if (this[kClosePromise])
      return this[kClosePromise];
    this[kRefs]--;
    var settled = () => {
      this[kClosePromise] = @undefined;
      this[kCloseResolve] = @undefined;
      this[kCloseReject] = @undefined;
    };
    if (this[kRefs] === 0) {
      var fd = this[kFd];
      this[kFd] = -1;
      this[kClosePromise] = closeDescriptor(fd).finally(settled);
    } else {
      this[kClosePromise] = new Promise((resolve, reject) => {
        this[kCloseResolve] = resolve;
        this[kCloseReject] = reject;
      }).finally(settled);
    }
    this.emit("close");
    return this[kClosePromise];
  }
  createReadStream(options = @undefined) {
    var { ReadStream } = lazyStreams();
    return new ReadStream(@undefined, { ...options, fd: this });
  }
  createWriteStream(options = @undefined) {
    var { WriteStream } = lazyStreams();
    return new WriteStream(@undefined, { ...options, fd: this });
  }
  [kRef]() {
    this[kRefs]++;
  }
  [kUnref]() {
    this[kRefs]--;
    if (this[kRefs] === 0) {
      var fd = this[kFd];
      this[kFd] = -1;
      closeDescriptor(fd).then(this[kCloseResolve], this[kCloseReject]);
    }
  }
  async [Symbol.asyncDispose]() {
    return this.close();
  }
}

for (var key of Reflect.ownKeys(EventEmitter.prototype)) {
  if (key !== "constructor")
    Object.defineProperty(FileHandle.prototype, key, { __proto__: null, ...Object.getOwnPropertyDescriptor(EventEmitter.prototype, key) });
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
