// node:fs/promises: the promise forms of node:fs (each call runs and settles its promise; argument
// errors reject it, as node's async functions do) and FileHandle, an open descriptor as an object.
var fs = require("node:fs");
var EventEmitter = require("node:events");
var { kRef, kUnref } = require("internal:fs/binding");
var { validateObject, validateBuffer } = require("internal:validators");

var kFd = Symbol("kFd");
var kClosePromise = Symbol("kClosePromise");
var kRefs = Symbol("kRefs");
var kCloseResolve = Symbol("kCloseResolve");
var kCloseReject = Symbol("kCloseReject");
var kLocked = Symbol("kLocked");
var kBusy = Symbol("kBusy");
// The method a message's transfer list calls (the same symbol in every thread).
var kTransfer = Symbol.for("messaging_transfer_symbol");

var streamsModule;
function lazyStreams() {
  return (streamsModule ??= require("internal:fs/streams"));
}

function closeDescriptor(fd) {
  return new Promise((resolve, reject) => fs.close(fd, (error) => (error ? reject(error) : resolve())));
}

// Every method of a FileHandle gives a promise, so that this error rejects instead of throwing.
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
    if (isCustomIterable(data))
      return writeIterable(this, data, options);
    return callAsync(fs.appendFile, [checkOpen(this, "write"), data, options]);
  }
  async chmod(mode) {
    return callAsync(fs.fchmod, [checkOpen(this, "fchmod"), mode]);
  }
  async chown(uid, gid) {
    return callAsync(fs.fchown, [checkOpen(this, "fchown"), uid, gid]);
  }
  async datasync() {
    return callAsync(fs.fdatasync, [checkOpen(this, "fdatasync")]);
  }
  async sync() {
    return callAsync(fs.fsync, [checkOpen(this, "fsync")]);
  }
  async read(buffer, offset, length, position) {
    var fd = checkOpen(this, "read");
    if (!ArrayBuffer.isView(buffer)) {
      // read(options): an options argument must be an object (null counts as none), and the buffer
      // made when it names none is a Buffer, as node's.
      if (buffer != null)
        validateObject(buffer, "options");
      var options = buffer ?? {};
      buffer = options.buffer ?? Buffer.alloc(16384);
      validateBuffer(buffer, "buffer");
      offset = options.offset ?? 0;
      length = options.length ?? buffer.byteLength - offset;
      position = options.position ?? null;
    }
    if (offset != null && typeof offset === "object") {
      var rest = offset;
      offset = rest.offset ?? 0;
      length = rest.length ?? buffer.byteLength - offset;
      position = rest.position ?? null;
    }
    offset ??= 0;
    length ??= buffer.byteLength - offset;
    var bytesRead = length === 0 ? 0 : await callAsync(fs.read, [fd, buffer, offset, length, position ?? null]);
    return { bytesRead, buffer };
  }
  async readv(buffers, position) {
    var bytesRead = await callAsync(fs.readv, [checkOpen(this, "read"), buffers, position]);
    return { __proto__: null, bytesRead, buffers };
  }
  async readFile(options) {
    return callAsync(fs.readFile, [checkOpen(this, "read"), options]);
  }
  // A readline interface over a read stream of the file; a lone "\r" before "\n" never splits a line.
  readLines(options = @undefined) {
    var { Interface } = require("node:readline");
    return new Interface({ input: this.createReadStream(options), crlfDelay: Infinity });
  }
  async stat(options) {
    return callAsync(fs.fstat, [checkOpen(this, "fstat"), options]);
  }
  async truncate(len = 0) {
    return callAsync(fs.ftruncate, [checkOpen(this, "ftruncate"), len]);
  }
  async utimes(atime, mtime) {
    return callAsync(fs.futimes, [checkOpen(this, "futime"), atime, mtime]);
  }
  async write(buffer, offsetOrOptions, length, position) {
    var fd = checkOpen(this, "write");
    if (ArrayBuffer.isView(buffer)) {
      if (buffer.byteLength === 0)
        return { bytesWritten: 0, buffer };
      var bytesWritten = await callAsync(fs.write, [fd, buffer, offsetOrOptions, length, position]);
      return { bytesWritten, buffer };
    }
    // write(string, position, encoding)
    var written = await callAsync(fs.write, [fd, buffer, offsetOrOptions, length]);
    return { bytesWritten: written, buffer };
  }
  async writev(buffers, position) {
    var bytesWritten = await callAsync(fs.writev, [checkOpen(this, "write"), buffers, position]);
    return { __proto__: null, bytesWritten, buffers };
  }
  async writeFile(data, options) {
    if (isCustomIterable(data))
      return writeIterable(this, data, options);
    return callAsync(fs.writeFile, [checkOpen(this, "write"), data, options]);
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
  // A Web stream of the file from its current position: ArrayBuffer chunks, or with type
  // "bytes" a byte stream that BYOB readers fill directly. The handle is locked to it.
  readableWebStream(options = {}) {
    if (this[kFd] === -1)
      throw @makeErrorWithCode(ERR_INVALID_STATE, "The FileHandle is closed");
    if (this[kClosePromise])
      throw @makeErrorWithCode(ERR_INVALID_STATE, "The FileHandle is closing");
    if (this[kLocked])
      throw @makeErrorWithCode(ERR_INVALID_STATE, "The FileHandle is locked");
    this[kLocked] = true;
    if (options.type !== @undefined && typeof options.type !== "string")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.type", "string", options.type);
    var handle = this;
    var finished = false;
    var done = () => {
      if (!finished) {
        finished = true;
        handle[kUnref]();
      }
    };
    var readable;
    if (options.type !== "bytes") {
      readable = new ReadableStream({
        async pull(controller) {
          var chunk = new Uint8Array(65536);
          var { bytesRead } = await handle.read(chunk, 0, chunk.byteLength, null);
          if (bytesRead === 0) {
            done();
            controller.close();
            return;
          }
          controller.enqueue(bytesRead === chunk.byteLength ? chunk.buffer : chunk.buffer.slice(0, bytesRead));
        },
        cancel: done,
      });
    } else {
      readable = new ReadableStream({
        type: "bytes",
        autoAllocateChunkSize: 16384,
        async pull(controller) {
          var view = controller.byobRequest.view;
          var { bytesRead } = await handle.read(view, view.byteOffset, view.byteLength);
          if (bytesRead === 0) {
            done();
            controller.close();
          }
          controller.byobRequest.respond(bytesRead);
        },
        cancel: done,
      });
    }
    this[kRef]();
    this.once("close", () => {
      if (!readable.locked)
        readable.cancel().catch(() => {});
    });
    return readable;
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
  // Moving to another thread: this handle lets go of the descriptor, which the message owns
  // until the receiver's new handle takes it.
  [kTransfer]() {
    if (this[kClosePromise] || this[kRefs] > 1 || this[kBusy] > 0)
      throw new DOMException("Cannot transfer FileHandle while in use", "DataCloneError");
    var fd = this[kFd];
    this[kFd] = -1;
    this[kRefs] = 0;
    return { data: { fd }, deserializeInfo: "internal/fs/promises:FileHandle", descriptor: fd };
  }
}

for (var key of Reflect.ownKeys(EventEmitter.prototype)) {
  if (key !== "constructor")
    Object.defineProperty(FileHandle.prototype, key, { __proto__: null, ...Object.getOwnPropertyDescriptor(EventEmitter.prototype, key) });
}

// Calls a callback form of node:fs and settles with what its callback gets; an argument error it
// throws rejects.
function callAsync(callbackFunction, args) {
  return new Promise((resolve, reject) => {
    callbackFunction.@apply(@undefined, [...args, (error, value) => (error ? reject(error) : resolve(value))]);
  });
}

// callAsync's executor turns a throwing call into the rejection, so no async wrapper is needed.
// The arguments are padded to the callback form's own, so a missing one is reported as itself and
// never as a missing callback.
function promiseForm(name, callbackFunction, arity = 3) {
  var count = arity - 1;
  return {
    [name](...args) {
      args.length = count;
      return callAsync(callbackFunction, args);
    },
  }[name];
}

// Async functions of built-in code settle internal promises: the program gets an ordinary Promise
// (an instance of its Promise) that follows the internal one; a synchronous throw rejects it.
function programPromise(name, asyncFunction) {
  return {
    [name](...args) {
      return new Promise((resolve) => resolve(asyncFunction.@apply(this, args)));
    },
  }[name];
}

var open = programPromise("open", async function open(path, flags, mode) {
  return new FileHandle(await callAsync(fs.open, [path, flags ?? "r", mode ?? 0o666]));
});

// Strings and byte views are written whole; any other iterable (a stream, a generator) chunk by
// chunk as it yields, as node's promise writeFile does.
function isCustomIterable(data) {
  return data !== null && typeof data === "object" && !ArrayBuffer.isView(data) &&
    (typeof data[Symbol.asyncIterator] === "function" || typeof data[Symbol.iterator] === "function");
}

function checkAborted(signal) {
  if (signal?.aborted)
    throw new (require("internal:errors").AbortError)(@undefined, { cause: signal.reason });
}

async function writeIterable(handle, data, options) {
  var encoding = (typeof options === "string" ? options : options?.encoding) || "utf8";
  var signal = typeof options === "object" ? options?.signal : @undefined;
  checkAborted(signal);
  for await (var chunk of data) {
    checkAborted(signal);
    var bytes = ArrayBuffer.isView(chunk) ? chunk : Buffer.from(chunk, encoding);
    var done = 0;
    while (done < bytes.byteLength) {
      var { bytesWritten } = await handle.write(bytes, done, bytes.byteLength - done);
      done += bytesWritten;
      checkAborted(signal);
    }
  }
}

async function writeIterableToPath(target, data, options) {
  var flag = (typeof options === "object" ? options?.flag : @undefined) || "w";
  var mode = typeof options === "object" ? options?.mode : @undefined;
  var handle = await open(target, flag, mode ?? 0o666);
  try {
    await writeIterable(handle, data, options);
  } finally {
    await handle.close();
  }
}

function handleOrPath(name, callbackFunction) {
  return programPromise(name, {
    async [name](target, ...rest) {
      // appendFile is writeFile with the flag "a" unless the options give one, iterables too.
      if ((name === "writeFile" || name === "appendFile") && isCustomIterable(rest[0])) {
        if (target instanceof FileHandle)
          return writeIterable(target, rest[0], rest[1]);
        var options = rest[1];
        if (name === "appendFile")
          options = typeof options === "string" ? { encoding: options, flag: "a" } : { ...options, flag: options?.flag || "a" };
        return writeIterableToPath(target, rest[0], options);
      }
      rest.length = name === "readFile" ? 1 : 2;
      if (target instanceof FileHandle)
        return callAsync(callbackFunction, [checkOpen(target, "read"), ...rest]);
      // A descriptor is for the callback forms; here only a FileHandle stands for an open file.
      if (typeof target === "number")
        throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "path", "string or an instance of Buffer or URL", target);
      return callAsync(callbackFunction, [target, ...rest]);
    },
  }[name]);
}

// node's promise opendir hands on the arguments it was given, so with none the callback form
// sees the promise's own callback as the path and reports the callback missing.
function opendir(...args) {
  return callAsync(fs.opendir, args);
}
// It also keeps the callback form's length, as a promisified function does.
Object.defineProperty(opendir, "length", { __proto__: null, value: 3, configurable: true });

function glob(pattern, options) {
  return require("internal:fs/glob").globPromises(pattern, options);
}

function watch(filename, options) {
  return require("internal:fs/watch").watchPromises(filename, options);
}

// A handle with an operation in flight cannot move to another thread.
function busyMethod(name, asyncFunction) {
  var method = programPromise(name, asyncFunction);
  return {
    [name](...args) {
      this[kBusy] = (this[kBusy] ?? 0) + 1;
      var promise = method.@apply(this, args);
      var done = () => {
        this[kBusy]--;
      };
      promise.then(done, done);
      return promise;
    },
  }[name];
}

for (var method of ["appendFile", "chmod", "chown", "datasync", "sync", "read", "readv", "readFile", "stat", "truncate", "utimes", "write", "writev", "writeFile"]) {
  Object.defineProperty(FileHandle.prototype, method, {
    __proto__: null, value: busyMethod(method, FileHandle.prototype[method]), writable: true, configurable: true, enumerable: false,
  });
}

var promisesModule = {
  access: promiseForm("access", fs.access),
  copyFile: promiseForm("copyFile", fs.copyFile, 4),
  cp: promiseForm("cp", fs.cp, 4),
  open,
  opendir,
  rename: promiseForm("rename", fs.rename),
  truncate: promiseForm("truncate", fs.truncate),
  rm: promiseForm("rm", fs.rm),
  rmdir: promiseForm("rmdir", fs.rmdir),
  mkdir: promiseForm("mkdir", fs.mkdir),
  readdir: promiseForm("readdir", fs.readdir),
  readlink: promiseForm("readlink", fs.readlink),
  symlink: promiseForm("symlink", fs.symlink, 4),
  lstat: promiseForm("lstat", fs.lstat),
  stat: promiseForm("stat", fs.stat),
  statfs: promiseForm("statfs", fs.statfs),
  link: promiseForm("link", fs.link),
  unlink: promiseForm("unlink", fs.unlink, 2),
  chmod: promiseForm("chmod", fs.chmod),
  // Present as node's, and refused as node refuses it where links have no mode of their own.
  lchmod: programPromise("lchmod", async function lchmod(path, mode) {
    throw @makeErrorWithCode(ERR_METHOD_NOT_IMPLEMENTED, "lchmod()");
  }),
  lchown: promiseForm("lchown", fs.lchown, 4),
  chown: promiseForm("chown", fs.chown, 4),
  utimes: promiseForm("utimes", fs.utimes, 4),
  lutimes: promiseForm("lutimes", fs.lutimes, 4),
  realpath: promiseForm("realpath", fs.realpath.native),
  mkdtemp: promiseForm("mkdtemp", fs.mkdtemp),
  writeFile: handleOrPath("writeFile", fs.writeFile),
  appendFile: handleOrPath("appendFile", fs.appendFile),
  readFile: handleOrPath("readFile", fs.readFile),
  glob,
  watch,
  constants: fs.constants,
  // node's module does not export the class; the file streams still know it by this key.
  [Symbol.for("::kivfilehandle::")]: FileHandle,
};

// A FileHandle out of a message, over the descriptor it brought.
promisesModule.@kivStructuredClone = function reviveFileHandle(info, data) {
  return new FileHandle(data.fd);
};

export default promisesModule;
