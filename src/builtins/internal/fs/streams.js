// internal:fs/streams: fs.ReadStream and fs.WriteStream, node:stream's Readable and Writable over
// the callback forms of node:fs (or the `fs` option's own functions, or a FileHandle's methods).
var { Readable, Writable, finished } = require("node:stream");
var { errorOrDestroy } = require("internal:streams/destroy");
var { getOptions, getValidatedPath, getValidatedFd, isURL, validateFunction, validateInteger, validateBoolean, kRef, kUnref } = require("internal:fs/binding");
var { Buffer } = require("node:buffer");

var ReflectApply = Reflect.apply;
var ObjectDefineProperty = Object.defineProperty;
var ObjectSetPrototypeOf = Object.setPrototypeOf;
var MathMin = Math.min;

var kIoDone = Symbol("kIoDone");
var kIsPerformingIO = Symbol("kIsPerformingIO");
var kFs = Symbol("kFs");
var kHandle = Symbol("kHandle");

var fsModule;
function lazyFs() {
  return (fsModule ??= require("node:fs"));
}

var promisesModule;
function lazyPromises() {
  return (promisesModule ??= require("node:fs/promises"));
}

// The path as node keeps it on the stream: a file: URL becomes its path, strings and buffers stay.
function toPathIfFileURL(path) {
  if (isURL(path) && path.protocol === "file:")
    return Kiv.fileURLToPath(path);
  return path;
}

function validatePath(path) {
  getValidatedPath(path);
}

// The streams open themselves; calling open() does nothing but warn (once for each class).
var openWarned = { __proto__: null };
function warnOpen(className) {
  if (openWarned[className] || process.noDeprecation)
    return;
  openWarned[className] = true;
  process.emitWarning(className + ".prototype.open() is deprecated", "DeprecationWarning", "DEP0135");
}
function warnWriteStreamOpen() {
  warnOpen("WriteStream");
}
function warnReadStreamOpen() {
  warnOpen("ReadStream");
}

// A program that replaced open() ends the construction with the 'open' or 'error' it emits: the
// error goes to the construction (which destroys the stream) rather than to the listeners.
function awaitOwnOpen(stream, callback) {
  var emit = stream.emit;
  stream.emit = function emitWhileOpening(name, ...args) {
    if (name !== "open" && name !== "error")
      return ReflectApply(emit, this, [name, ...args]);
    this.emit = emit;
    if (name === "error")
      return callback(args[0]);
    callback();
    return ReflectApply(emit, this, [name, ...args]);
  };
  stream.open();
}

function constructStream(callback) {
  var stream = this;
  if (typeof stream.fd === "number") {
    callback();
    return;
  }
  if (stream.open !== warnWriteStreamOpen && stream.open !== warnReadStreamOpen) {
    awaitOwnOpen(stream, callback);
    return;
  }
  stream[kFs].open(stream.path, stream.flags, stream.mode, (error, fd) => {
    if (error) {
      callback(error);
      return;
    }
    stream.fd = fd;
    callback();
    stream.emit("open", stream.fd);
    stream.emit("ready");
  });
}

// The fs-shaped operations of a stream made over a FileHandle.
function fileHandleOperations(handle) {
  return {
    open() {
      throw @makeErrorWithCode(ERR_METHOD_NOT_IMPLEMENTED, "open()");
    },
    close(fd, cb) {
      handle[kUnref]();
      handle.close().then(() => cb(), cb);
    },
    fsync(fd, cb) {
      handle.sync().then(() => cb(), cb);
    },
    read(fd, buffer, offset, length, position, cb) {
      handle.read(buffer, offset, length, position).then((result) => cb(null, result.bytesRead, result.buffer), (error) => cb(error, 0, buffer));
    },
    write(fd, buffer, offset, length, position, cb) {
      handle.write(buffer, offset, length, position).then((result) => cb(null, result.bytesWritten, result.buffer), (error) => cb(error, 0, buffer));
    },
    writev(fd, buffers, position, cb) {
      handle.writev(buffers, position).then((result) => cb(null, result.bytesWritten, result.buffers), (error) => cb(error, 0, buffers));
    },
  };
}

function close(stream, error, cb) {
  if (!stream.fd) {
    cb(error);
  } else if (stream.flush) {
    stream[kFs].fsync(stream.fd, (flushError) => closeDescriptor(stream, error || flushError, cb));
  } else {
    closeDescriptor(stream, error, cb);
  }
}

function closeDescriptor(stream, error, cb) {
  stream[kFs].close(stream.fd, (closeError) => cb(closeError || error));
  stream.fd = null;
}

function adoptDescriptor(stream, options) {
  if (typeof options.fd === "number") {
    // A raw descriptor is the caller's: nothing tells the stream when it is closed elsewhere.
    stream[kFs] = options.fs || lazyFs();
    return options.fd;
  }
  var FileHandle = lazyPromises()[Symbol.for("::kivfilehandle::")];
  if (typeof options.fd === "object" && options.fd instanceof FileHandle) {
    if (options.fs)
      throw @makeErrorWithCode(ERR_METHOD_NOT_IMPLEMENTED, "FileHandle with fs");
    stream[kHandle] = options.fd;
    stream[kFs] = fileHandleOperations(stream[kHandle]);
    stream[kHandle][kRef]();
    options.fd.on("close", stream.close.bind(stream));
    return options.fd.fd;
  }
  throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.fd", "number or an instance of FileHandle", options.fd);
}

function copyOptions(options) {
  // Without options (the common call) the copy is a fresh object of its own.
  if (options == null)
    return {};
  return { ...getOptions(options, {}) };
}

function ReadStreamInit(path, options) {
  options = copyOptions(options);
  if (options.highWaterMark === @undefined)
    options.highWaterMark = 64 * 1024;
  if (options.autoDestroy === @undefined)
    options.autoDestroy = false;
  if (options.fd == null) {
    this.fd = null;
    this[kFs] = options.fs || lazyFs();
    validateFunction(this[kFs].open, "options.fs.open");
    this.path = toPathIfFileURL(path);
    this.flags = options.flags === @undefined ? "r" : options.flags;
    this.mode = options.mode === @undefined ? 0o666 : options.mode;
    validatePath(this.path);
  } else {
    this.fd = getValidatedFd(adoptDescriptor(this, options));
  }
  options.autoDestroy = options.autoClose === @undefined ? true : options.autoClose;
  validateFunction(this[kFs].read, "options.fs.read");
  if (options.autoDestroy)
    validateFunction(this[kFs].close, "options.fs.close");
  this.start = options.start;
  this.end = options.end;
  this.pos = @undefined;
  this.bytesRead = 0;
  this[kIsPerformingIO] = false;
  if (this.start !== @undefined) {
    validateInteger(this.start, "start", 0);
    this.pos = this.start;
  }
  if (this.end === @undefined) {
    this.end = Infinity;
  } else if (this.end !== Infinity) {
    validateInteger(this.end, "end", 0);
    if (this.start !== @undefined && this.start > this.end)
      throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "start", '<= "end" (here: ' + this.end + ")", this.start);
  }
  Readable.@call(this, options);
}

// Built-in functions are not constructors; this one is called with and without `new`, and by
// subclasses written the old way (ReadStream.call(this, ...)).
var ReadStream = require("internal:shared").constructorFor("ReadStream", "path, options", ReadStreamInit, 15, true);
ObjectSetPrototypeOf(ReadStream.prototype, Readable.prototype);
ObjectSetPrototypeOf(ReadStream, Readable);

ObjectDefineProperty(ReadStream.prototype, "autoClose", {
  __proto__: null,
  get() {
    return this._readableState.autoDestroy;
  },
  set(value) {
    this._readableState.autoDestroy = value;
  },
});

ReadStream.prototype.open = warnReadStreamOpen;
ReadStream.prototype._construct = constructStream;

ReadStream.prototype._read = function (n) {
  n = this.pos !== @undefined ? MathMin(this.end - this.pos + 1, n) : MathMin(this.end - this.bytesRead + 1, n);
  if (n <= 0) {
    this.push(null);
    return;
  }
  var buffer = Buffer.allocUnsafeSlow(n);
  this[kIsPerformingIO] = true;
  this[kFs].read(this.fd, buffer, 0, n, this.pos, (error, bytesRead, buffer) => {
    this[kIsPerformingIO] = false;
    // _destroy waits for this to close the descriptor.
    if (this.destroyed) {
      this.emit(kIoDone, error);
      return;
    }
    if (error) {
      errorOrDestroy(this, error);
    } else if (bytesRead > 0) {
      if (this.pos !== @undefined)
        this.pos += bytesRead;
      this.bytesRead += bytesRead;
      if (bytesRead !== buffer.length) {
        // A copy, so a short read does not keep the whole allocation alive.
        var fitted = Buffer.allocUnsafeSlow(bytesRead);
        buffer.copy(fitted, 0, 0, bytesRead);
        buffer = fitted;
      }
      this.push(buffer);
    } else {
      this.push(null);
    }
  });
};

// A descriptor in use by a read or write on the worker pool is not closed under it: the close
// waits for that operation to come back.
function destroyStream(error, cb) {
  if (this[kIsPerformingIO])
    this.once(kIoDone, (ioError) => close(this, error || ioError, cb));
  else
    close(this, error, cb);
}

ReadStream.prototype._destroy = destroyStream;

ReadStream.prototype.close = function (cb) {
  if (typeof cb === "function")
    finished(this, cb);
  this.destroy();
};

ObjectDefineProperty(ReadStream.prototype, "pending", {
  __proto__: null,
  get() {
    return this.fd === null;
  },
  configurable: true,
});

function WriteStreamInit(path, options) {
  options = copyOptions(options);
  // Strings are written as bytes.
  options.decodeStrings = true;
  if (options.fd == null) {
    this.fd = null;
    this[kFs] = options.fs || lazyFs();
    validateFunction(this[kFs].open, "options.fs.open");
    this.path = toPathIfFileURL(path);
    this.flags = options.flags === @undefined ? "w" : options.flags;
    this.mode = options.mode === @undefined ? 0o666 : options.mode;
    validatePath(this.path);
  } else {
    this.fd = getValidatedFd(adoptDescriptor(this, options));
  }
  options.autoDestroy = options.autoClose === @undefined ? true : options.autoClose;
  if (!this[kFs].write && !this[kFs].writev)
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.fs.write", "function", this[kFs].write);
  if (this[kFs].write)
    validateFunction(this[kFs].write, "options.fs.write");
  if (this[kFs].writev)
    validateFunction(this[kFs].writev, "options.fs.writev");
  if (options.autoDestroy)
    validateFunction(this[kFs].close, "options.fs.close");
  this.flush = options.flush;
  if (this.flush == null) {
    this.flush = false;
  } else {
    validateBoolean(this.flush, "options.flush");
    validateFunction(this[kFs].fsync, "options.fs.fsync");
  }
  // Either operation alone is enough; Writable uses the one left.
  if (!this[kFs].write)
    this._write = null;
  if (!this[kFs].writev)
    this._writev = null;
  this.start = options.start;
  this.pos = @undefined;
  this.bytesWritten = 0;
  this[kIsPerformingIO] = false;
  if (this.start !== @undefined) {
    validateInteger(this.start, "start", 0);
    this.pos = this.start;
  }
  Writable.@call(this, options);
  if (options.encoding)
    this.setDefaultEncoding(options.encoding);
}

var WriteStream = require("internal:shared").constructorFor("WriteStream", "path, options", WriteStreamInit, 15, true);
ObjectSetPrototypeOf(WriteStream.prototype, Writable.prototype);
ObjectSetPrototypeOf(WriteStream, Writable);

ObjectDefineProperty(WriteStream.prototype, "autoClose", {
  __proto__: null,
  get() {
    return this._writableState.autoDestroy;
  },
  set(value) {
    this._writableState.autoDestroy = value;
  },
});

WriteStream.prototype.open = warnWriteStreamOpen;
WriteStream.prototype._construct = constructStream;

function writeFailed(syscall) {
  var error = new Error("A system error occurred: " + syscall + " failed");
  error.code = "ERR_SYSTEM_ERROR";
  return error;
}

// Writes until every byte is out: what a short write left goes again from where it stopped (EAGAIN
// counts as nothing written), and a descriptor that takes nothing six times in a row fails. A
// gathered write sends its chunks as one and, as node's does, at the stream's position each time.
function writeOut(stream, pending, size, gather, done) {
  var syscall = gather ? "writev" : "write";
  var position = stream.pos;
  var fruitless = 0;
  var onWritten = (error, written, buffers) => {
    if (error?.code === "EAGAIN") {
      error = null;
      written = 0;
    }
    if (stream.destroyed || error)
      return done(error || @makeErrorWithCode(ERR_STREAM_DESTROYED, syscall));
    stream.bytesWritten += written;
    fruitless = written ? 0 : fruitless + 1;
    size -= written;
    position += written;
    if (fruitless > 5)
      return done(writeFailed(syscall));
    if (size === 0)
      return done();
    attempt(gather ? [Buffer.concat(buffers).slice(written)] : buffers.slice(written));
  };
  var attempt = (data) => {
    if (gather)
      stream[kFs].writev(stream.fd, data, stream.pos, onWritten);
    else
      stream[kFs].write(stream.fd, data, 0, size, position, onWritten);
  };
  attempt(pending);
}

// The position moves on at once: the next write may start before this one has finished.
function startWrite(stream, data, size, gather, cb) {
  stream[kIsPerformingIO] = true;
  writeOut(stream, data, size, gather, (error) => {
    stream[kIsPerformingIO] = false;
    var destroyed = stream.destroyed;
    cb(error);
    // A destroy waits for the write in flight.
    if (destroyed)
      stream.emit(kIoDone, error);
  });
  if (stream.pos !== @undefined)
    stream.pos += size;
}

WriteStream.prototype._write = function (data, encoding, cb) {
  startWrite(this, data, data.length, false, cb);
};

WriteStream.prototype._writev = function (data, cb) {
  var chunks = data.map((entry) => entry.chunk);
  var size = 0;
  for (var chunk of chunks)
    size += chunk.length;
  startWrite(this, chunks, size, true, cb);
};

WriteStream.prototype._destroy = destroyStream;

WriteStream.prototype.close = function (cb) {
  if (cb) {
    if (this.closed) {
      process.nextTick(cb);
      return;
    }
    this.on("close", cb);
  }
  // Without autoClose the descriptor is closed once everything is written.
  if (!this.autoClose)
    this.on("finish", this.destroy);
  // end(), not destroy(): data still queued is written first.
  this.end();
};

// Files have no shutdown step: ending is enough.
WriteStream.prototype.destroySoon = WriteStream.prototype.end;

ObjectDefineProperty(WriteStream.prototype, "pending", {
  __proto__: null,
  get() {
    return this.fd === null;
  },
  configurable: true,
});

export default {
  ReadStream,
  WriteStream,
};
