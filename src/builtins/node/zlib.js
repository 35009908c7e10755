// node:zlib: compression streams over the native handles (node/zlib_handles.h), one handle per
// stream. The handle reports what it produced through a two-element write-state array and
// library failures through its onerror callback; every convenience function drives a stream.
var crc32 = @lazy(crc32);
var NativeZlib = @lazy(native_zlib);
var NativeBrotli = @lazy(native_brotli);
var NativeZstd = @lazy(native_zstd);

var { Transform, finished } = require("internal:stream");
var { Buffer, kMaxLength } = require("node:buffer");
var { checkRangesOrGetDefault, validateFunction, validateFiniteNumber } = require("internal:validators");

var ObjectDefineProperty = Object.defineProperty;
var ObjectDefineProperties = Object.defineProperties;
var ObjectFreeze = Object.freeze;
var ObjectKeys = Object.keys;
var ObjectSetPrototypeOf = Object.setPrototypeOf;
var ObjectGetPrototypeOf = Object.getPrototypeOf;
var ObjectGetOwnPropertyNames = Object.getOwnPropertyNames;
var ObjectGetOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
var ObjectPrototype = Object.prototype;
var NumberIsNaN = Number.isNaN;
var NumberIsInteger = Number.isInteger;
var ArrayPrototypePush = Array.prototype.push;
var { constructorFor } = require("internal:shared");
var isArrayBufferView = ArrayBuffer.isView;
var bufferConcat = Buffer.concat;
var bufferFrom = Buffer.from;
var bufferAllocUnsafe = Buffer.allocUnsafe;
var bufferByteLength = Buffer.byteLength;
var nextTick = process.nextTick;

function isAnyArrayBuffer(value) {
  return value instanceof ArrayBuffer || (typeof SharedArrayBuffer !== "undefined" && value instanceof SharedArrayBuffer);
}

// The constants are process.binding("constants").zlib itself (the values the handles use), published
// frozen as zlib.constants, so both names show one object as in node.
var constants = @lazy(constants_binding).zlib;

var {
  Z_NO_FLUSH, Z_BLOCK, Z_PARTIAL_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_FINISH,
  Z_MIN_CHUNK, Z_MIN_WINDOWBITS, Z_MAX_WINDOWBITS, Z_MIN_LEVEL, Z_MAX_LEVEL, Z_MIN_MEMLEVEL, Z_MAX_MEMLEVEL,
  Z_DEFAULT_CHUNK, Z_DEFAULT_COMPRESSION, Z_DEFAULT_STRATEGY, Z_DEFAULT_WINDOWBITS, Z_DEFAULT_MEMLEVEL, Z_FIXED,
  DEFLATE, DEFLATERAW, INFLATE, INFLATERAW, GZIP, GUNZIP, UNZIP,
  BROTLI_DECODE, BROTLI_ENCODE, ZSTD_COMPRESS, ZSTD_DECOMPRESS, ZSTD_e_continue, ZSTD_e_flush, ZSTD_e_end,
  BROTLI_OPERATION_PROCESS, BROTLI_OPERATION_FLUSH, BROTLI_OPERATION_FINISH, BROTLI_OPERATION_EMIT_METADATA,
} = constants;

var codes = {
  Z_OK: constants.Z_OK,
  Z_STREAM_END: constants.Z_STREAM_END,
  Z_NEED_DICT: constants.Z_NEED_DICT,
  Z_ERRNO: constants.Z_ERRNO,
  Z_STREAM_ERROR: constants.Z_STREAM_ERROR,
  Z_DATA_ERROR: constants.Z_DATA_ERROR,
  Z_MEM_ERROR: constants.Z_MEM_ERROR,
  Z_BUF_ERROR: constants.Z_BUF_ERROR,
  Z_VERSION_ERROR: constants.Z_VERSION_ERROR,
};
for (var codeName of ObjectKeys(codes)) codes[codes[codeName]] = codeName;

var kFlushFlag = Symbol("kFlushFlag");
var kError = Symbol("kError");
var owner_symbol = Symbol("owner_symbol");

// Writing one of these empty buffers requests its flush; weakest first.
var kFlushBuffers = [];
(function () {
  var shared = new ArrayBuffer(0);
  var order = [Z_NO_FLUSH, Z_BLOCK, Z_PARTIAL_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_FINISH];
  for (var flag of order) {
    kFlushBuffers[flag] = bufferFrom(shared);
    kFlushBuffers[flag][kFlushFlag] = flag;
  }
})();
var flushiness = [];
[Z_NO_FLUSH, Z_BLOCK, Z_PARTIAL_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_FINISH].forEach((flag, i) => {
  flushiness[flag] = i;
});

function maxFlush(a, b) {
  return flushiness[a] > flushiness[b] ? a : b;
}

function zlibBufferOnData(chunk) {
  if (!this.buffers) this.buffers = [chunk];
  else ArrayPrototypePush.@call(this.buffers, chunk);
  this.nread += chunk.length;
  if (this.nread > this._maxOutputLength) {
    this.close();
    this.removeAllListeners("end");
    this.cb(@makeErrorWithCode(ERR_BUFFER_TOO_LARGE, this._maxOutputLength));
  }
}

function zlibBufferOnError(err) {
  this.removeAllListeners("end");
  this.cb(err);
}

function zlibBufferOnEnd() {
  var buf;
  if (this.nread === 0) buf = Buffer.alloc(0);
  else {
    var bufs = this.buffers;
    buf = bufs.length === 1 ? bufs[0] : bufferConcat(bufs, this.nread);
  }
  this.close();
  if (this._info) this.cb(null, { buffer: buf, engine: this });
  else this.cb(null, buf);
}

function zlibBuffer(engine, buffer, callback) {
  validateFunction(callback, "callback");
  if (isArrayBufferView(buffer)) buffer = bufferFrom(buffer.buffer, buffer.byteOffset, buffer.byteLength);
  else if (isAnyArrayBuffer(buffer)) buffer = bufferFrom(buffer);
  engine.buffers = null;
  engine.nread = 0;
  engine.cb = callback;
  engine.on("data", zlibBufferOnData);
  engine.on("error", zlibBufferOnError);
  engine.on("end", zlibBufferOnEnd);
  engine.end(buffer);
}

function zlibBufferSync(engine, buffer) {
  if (typeof buffer === "string") {
    buffer = bufferFrom(buffer);
  } else if (!isArrayBufferView(buffer)) {
    if (isAnyArrayBuffer(buffer)) buffer = bufferFrom(buffer);
    else throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "buffer", "string or an instance of Buffer, TypedArray, DataView, or ArrayBuffer", buffer);
  }
  buffer = processChunkSync(engine, buffer, engine._finishFlushFlag);
  if (engine._info) return { buffer, engine };
  return buffer;
}

function zlibOnError(message, errno, code) {
  var self = this[owner_symbol];
  var error = new Error(message);
  error.errno = errno;
  error.code = code;
  self.destroy(error);
  self[kError] = error;
}

function processCallback() {
  // `this` is the handle.
  var handle = this;
  var self = this[owner_symbol];
  var state = self._writeState;
  if (self.destroyed) {
    this.buffer = null;
    this.cb();
    return;
  }
  var availOutAfter = state[0];
  var availInAfter = state[1];
  var inDelta = handle.availInBefore - availInAfter;
  self.bytesWritten += inDelta;
  var have = handle.availOutBefore - availOutAfter;
  var streamBufferIsFull = false;
  if (have > 0) {
    var out = self._outBuffer.slice(self._outOffset, self._outOffset + have);
    self._outOffset += have;
    streamBufferIsFull = !self.push(out);
  } else if (have < 0) {
    throw new Error("have should not go down");
  }
  if (self.destroyed) {
    this.cb();
    return;
  }
  if (availOutAfter === 0 || self._outOffset >= self._chunkSize) {
    handle.availOutBefore = self._chunkSize;
    self._outOffset = 0;
    self._outBuffer = bufferAllocUnsafe(self._chunkSize);
  }
  if (availOutAfter === 0) {
    // More output may be pending: write again over the rest of the input.
    handle.inOff += inDelta;
    handle.availInBefore = availInAfter;
    if (!streamBufferIsFull) {
      this.write(handle.flushFlag, this.buffer, handle.inOff, handle.availInBefore, self._outBuffer, self._outOffset, self._chunkSize);
    } else {
      var oldRead = self._read;
      self._read = (n) => {
        self._read = oldRead;
        this.write(handle.flushFlag, this.buffer, handle.inOff, handle.availInBefore, self._outBuffer, self._outOffset, self._chunkSize);
        self._read(n);
      };
    }
    return;
  }
  if (availInAfter > 0) {
    // The compressed stream ended before the input did.
    self.push(null);
  }
  this.buffer = null;
  this.cb();
}

function processChunkSync(self, chunk, flushFlag) {
  var availInBefore = chunk.byteLength;
  var availOutBefore = self._chunkSize - self._outOffset;
  var inOff = 0;
  var availOutAfter;
  var availInAfter;
  var buffers = null;
  var nread = 0;
  var inputRead = 0;
  var state = self._writeState;
  var handle = self._handle;
  var buffer = self._outBuffer;
  var offset = self._outOffset;
  var chunkSize = self._chunkSize;
  var error;
  self.on("error", function onError(er) {
    error = er;
  });
  while (true) {
    handle.writeSync(flushFlag, chunk, inOff, availInBefore, buffer, offset, availOutBefore);
    if (error) throw typeof error === "string" ? new Error(error) : error instanceof Error ? error : new Error(String(error));
    else if (self[kError]) throw self[kError];
    availOutAfter = state[0];
    availInAfter = state[1];
    var inDelta = availInBefore - availInAfter;
    inputRead += inDelta;
    var have = availOutBefore - availOutAfter;
    if (have > 0) {
      var out = buffer.slice(offset, offset + have);
      offset += have;
      if (!buffers) buffers = [out];
      else ArrayPrototypePush.@call(buffers, out);
      nread += out.byteLength;
      if (nread > self._maxOutputLength) {
        _close(self);
        throw @makeErrorWithCode(ERR_BUFFER_TOO_LARGE, self._maxOutputLength);
      }
    }
    if (availOutAfter === 0 || offset >= chunkSize) {
      availOutBefore = chunkSize;
      offset = 0;
      buffer = bufferAllocUnsafe(chunkSize);
    }
    if (availOutAfter === 0) {
      inOff += inDelta;
      availInBefore = availInAfter;
    } else {
      break;
    }
  }
  self.bytesWritten = inputRead;
  _close(self);
  if (nread === 0) return Buffer.alloc(0);
  return buffers.length === 1 ? buffers[0] : bufferConcat(buffers, nread);
}

function processChunk(self, chunk, flushFlag, cb) {
  var handle = self._handle;
  if (!handle) {
    nextTick(cb);
    return;
  }
  handle.buffer = chunk;
  handle.cb = cb;
  handle.availOutBefore = self._chunkSize - self._outOffset;
  handle.availInBefore = chunk.byteLength;
  handle.inOff = 0;
  handle.flushFlag = flushFlag;
  handle.write(flushFlag, chunk, 0, handle.availInBefore, self._outBuffer, self._outOffset, handle.availOutBefore);
}

function _close(engine) {
  if (!engine._handle) return;
  engine._handle.close();
  engine._handle = null;
}

function checkRangesOrGetDefaultLocal(number, name, lower, upper, def) {
  return checkRangesOrGetDefault(number, name, lower, upper, def);
}

// The shared construction of every compression stream.
function ZlibBaseInit(opts, mode, handle, { flush, finishFlush, fullFlush }) {
  var chunkSize = Z_DEFAULT_CHUNK;
  var maxOutputLength = kMaxLength;
  if (opts) {
    chunkSize = opts.chunkSize;
    if (!validateFiniteNumber(chunkSize, "options.chunkSize")) {
      chunkSize = Z_DEFAULT_CHUNK;
    } else if (chunkSize < Z_MIN_CHUNK) {
      throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "options.chunkSize", ">= " + Z_MIN_CHUNK, chunkSize);
    }
    flush = checkRangesOrGetDefaultLocal(opts.flush, "options.flush", Z_NO_FLUSH, Z_BLOCK, flush);
    finishFlush = checkRangesOrGetDefaultLocal(opts.finishFlush, "options.finishFlush", Z_NO_FLUSH, Z_BLOCK, finishFlush);
    maxOutputLength = checkRangesOrGetDefaultLocal(opts.maxOutputLength, "options.maxOutputLength", 1, kMaxLength, kMaxLength);
    if (opts.encoding || opts.objectMode || opts.writableObjectMode) {
      opts = { ...opts };
      opts.encoding = null;
      opts.objectMode = false;
      opts.writableObjectMode = false;
    }
  }
  Transform.@call(this, { autoDestroy: true, ...opts });
  this[kError] = null;
  this.bytesWritten = 0;
  this._handle = handle;
  handle[owner_symbol] = this;
  handle.onerror = zlibOnError;
  this._outBuffer = bufferAllocUnsafe(chunkSize);
  this._outOffset = 0;
  this._chunkSize = chunkSize;
  this._defaultFlushFlag = flush;
  this._finishFlushFlag = finishFlush;
  this._defaultFullFlushFlag = fullFlush;
  this._info = opts && opts.info;
  this._maxOutputLength = maxOutputLength;
}

// Constructors are made as script functions: functions of built-in code are not constructors.
var ZlibBase = constructorFor("ZlibBase", "opts, mode, handle, flushes", ZlibBaseInit, 22);
ObjectSetPrototypeOf(ZlibBase.prototype, Transform.prototype);
ObjectSetPrototypeOf(ZlibBase, Transform);

ObjectDefineProperty(ZlibBase.prototype, "_closed", {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() {
    return !this._handle;
  },
});

var bytesReadWarned = false;
ObjectDefineProperty(ZlibBase.prototype, "bytesRead", {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() {
    if (!bytesReadWarned) {
      bytesReadWarned = true;
      process.emitWarning("zlib.bytesRead is deprecated and will change its meaning in the future. Use zlib.bytesWritten instead.", "DeprecationWarning", "DEP0108");
    }
    return this.bytesWritten;
  },
  set(value) {
    this.bytesWritten = value;
  },
});

ZlibBase.prototype.reset = function reset() {
  return this._handle.reset();
};

ZlibBase.prototype._flush = function _flush(callback) {
  this._transform(Buffer.alloc(0), "", callback);
};

ZlibBase.prototype._final = function _final(callback) {
  callback();
};

ZlibBase.prototype.flush = function flush(kind, callback) {
  if (typeof kind === "function" || (kind === @undefined && !callback)) {
    callback = kind;
    kind = this._defaultFullFlushFlag;
  }
  if (this.writableFinished) {
    if (callback) nextTick(callback);
  } else if (this.writableEnded) {
    if (callback) this.once("end", callback);
  } else {
    this.write(kFlushBuffers[kind], "", callback);
  }
};

ZlibBase.prototype.close = function close(callback) {
  if (callback) finished(this, callback);
  this.destroy();
};

ZlibBase.prototype._destroy = function _destroy(err, callback) {
  _close(this);
  callback(err);
};

ZlibBase.prototype._transform = function _transform(chunk, encoding, cb) {
  var flushFlag = this._defaultFlushFlag;
  if (typeof chunk[kFlushFlag] === "number") flushFlag = chunk[kFlushFlag];
  // The last chunk of an ended stream finishes it.
  if (this.writableEnded && this.writableLength === chunk.byteLength) flushFlag = maxFlush(flushFlag, this._finishFlushFlag);
  processChunk(this, chunk, flushFlag, cb);
};

ZlibBase.prototype._processChunk = function _processChunk(chunk, flushFlag, cb) {
  if (typeof cb === "function") processChunk(this, chunk, flushFlag, cb);
  else return processChunkSync(this, chunk, flushFlag);
};

var zlibDefaultOpts = {
  flush: Z_NO_FLUSH,
  finishFlush: Z_FINISH,
  fullFlush: Z_FULL_FLUSH,
};

function ZlibInit(opts, mode) {
  var windowBits = Z_DEFAULT_WINDOWBITS;
  var level = Z_DEFAULT_COMPRESSION;
  var memLevel = Z_DEFAULT_MEMLEVEL;
  var strategy = Z_DEFAULT_STRATEGY;
  var dictionary;
  if (opts) {
    if ((opts.windowBits == null || opts.windowBits === 0) && (mode === INFLATE || mode === GUNZIP || mode === UNZIP)) {
      windowBits = 0;
    } else {
      windowBits = checkRangesOrGetDefaultLocal(opts.windowBits, "options.windowBits", mode === GZIP ? 9 : Z_MIN_WINDOWBITS, Z_MAX_WINDOWBITS, Z_DEFAULT_WINDOWBITS);
    }
    level = checkRangesOrGetDefaultLocal(opts.level, "options.level", Z_MIN_LEVEL, Z_MAX_LEVEL, Z_DEFAULT_COMPRESSION);
    memLevel = checkRangesOrGetDefaultLocal(opts.memLevel, "options.memLevel", Z_MIN_MEMLEVEL, Z_MAX_MEMLEVEL, Z_DEFAULT_MEMLEVEL);
    strategy = checkRangesOrGetDefaultLocal(opts.strategy, "options.strategy", Z_DEFAULT_STRATEGY, Z_FIXED, Z_DEFAULT_STRATEGY);
    dictionary = opts.dictionary;
    if (dictionary !== @undefined && !isArrayBufferView(dictionary)) {
      if (isAnyArrayBuffer(dictionary)) dictionary = bufferFrom(dictionary);
      else throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.dictionary", "an instance of Buffer, TypedArray, DataView, or ArrayBuffer", dictionary);
    }
  }
  var handle = new NativeZlib(mode);
  this._writeState = new Uint32Array(2);
  // The handle takes integers; node's truncates what the range checks let through (level 1.5 is 1).
  handle.init(windowBits | 0, level | 0, memLevel | 0, strategy | 0, this._writeState, processCallback, dictionary);
  ZlibBaseInit.@call(this, opts, mode, handle, zlibDefaultOpts);
  this._level = level;
  this._strategy = strategy;
}

var Zlib = constructorFor("Zlib", "opts, mode", ZlibInit, 22);
ObjectSetPrototypeOf(Zlib.prototype, ZlibBase.prototype);
ObjectSetPrototypeOf(Zlib, ZlibBase);

function paramsAfterFlushCallback(level, strategy, callback) {
  this._handle.params(level | 0, strategy | 0);
  if (!this.destroyed) {
    this._level = level;
    this._strategy = strategy;
    if (callback) callback();
  }
}

Zlib.prototype.params = function params(level, strategy, callback) {
  checkRangesOrGetDefaultLocal(level, "level", Z_MIN_LEVEL, Z_MAX_LEVEL);
  checkRangesOrGetDefaultLocal(strategy, "strategy", Z_DEFAULT_STRATEGY, Z_FIXED);
  if (this._level !== level || this._strategy !== strategy) {
    this.flush(Z_SYNC_FLUSH, paramsAfterFlushCallback.bind(this, level, strategy, callback));
  } else {
    nextTick(callback);
  }
};

// The seven zlib classes: plain functions that construct when called without new.
function zlibClass(name, mode, prepare) {
  var cls = constructorFor(name, "opts", function (opts) {
    if (prepare) prepare(opts);
    return ZlibInit.@call(this, opts, mode);
  }, 22, true);
  ObjectSetPrototypeOf(cls.prototype, Zlib.prototype);
  ObjectSetPrototypeOf(cls, Zlib);
  return cls;
}

var Deflate = zlibClass("Deflate", DEFLATE);
var Inflate = zlibClass("Inflate", INFLATE);
var Gzip = zlibClass("Gzip", GZIP);
var Gunzip = zlibClass("Gunzip", GUNZIP);
var DeflateRaw = zlibClass("DeflateRaw", DEFLATERAW, (opts) => {
  if (opts && opts.windowBits === 8) opts.windowBits = 9;
});
var InflateRaw = zlibClass("InflateRaw", INFLATERAW);
var Unzip = zlibClass("Unzip", UNZIP);

// Fills a module-wide parameter array from opts.params: all ones means "not set"; a key that is not a
// parameter number (or comes twice) is refused with Brotli's or Zstandard's error.
function readParams(opts, array, maxParam, brotli) {
  array.fill(-1);
  if (!opts || !opts.params) return;
  for (var origKey of ObjectKeys(opts.params)) {
    var key = +origKey;
    if (NumberIsNaN(key) || key < 0 || key > maxParam || (array[key] | 0) !== -1) {
      throw brotli ? @makeErrorWithCode(ERR_BROTLI_INVALID_PARAM, origKey) : @makeErrorWithCode(ERR_ZSTD_INVALID_PARAM, origKey);
    }
    var value = opts.params[origKey];
    if (typeof value !== "number" && typeof value !== "boolean") {
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.params[key]", "number", value);
    }
    array[key] = value;
  }
}

// Brotli: a module-wide parameter array.
var brotliInitParamsArray = new Uint32Array(10);
var brotliDefaultOpts = {
  flush: BROTLI_OPERATION_PROCESS,
  finishFlush: BROTLI_OPERATION_FINISH,
  fullFlush: BROTLI_OPERATION_FLUSH,
};

function BrotliInit(opts, mode) {
  readParams(opts, brotliInitParamsArray, 9, true);
  var handle = new NativeBrotli(mode);
  this._writeState = new Uint32Array(2);
  if (!handle.init(brotliInitParamsArray, this._writeState, processCallback)) {
    throw @makeErrorWithCode(ERR_ZLIB_INITIALIZATION_FAILED);
  }
  ZlibBaseInit.@call(this, opts, mode, handle, brotliDefaultOpts);
}

var Brotli = constructorFor("Brotli", "opts, mode", BrotliInit, 20);
ObjectSetPrototypeOf(Brotli.prototype, Zlib.prototype);
ObjectSetPrototypeOf(Brotli, Zlib);

function brotliClass(name, mode) {
  var cls = constructorFor(name, "opts", function (opts) {
    return BrotliInit.@call(this, opts, mode);
  }, 20, true);
  ObjectSetPrototypeOf(cls.prototype, Brotli.prototype);
  ObjectSetPrototypeOf(cls, Brotli);
  return cls;
}

var BrotliCompress = brotliClass("BrotliCompress", BROTLI_ENCODE);
var BrotliDecompress = brotliClass("BrotliDecompress", BROTLI_DECODE);

// Zstd: one parameter array per direction, one longer than the largest parameter number.
var zstdMaxCParam = 0;
var zstdMaxDParam = 0;
for (var constantName of ObjectKeys(constants)) {
  if (constantName.startsWith("ZSTD_c_")) zstdMaxCParam = Math.max(zstdMaxCParam, constants[constantName]);
  else if (constantName.startsWith("ZSTD_d_")) zstdMaxDParam = Math.max(zstdMaxDParam, constants[constantName]);
}
var zstdCompressParamsArray = new Uint32Array(zstdMaxCParam + 1);
var zstdDecompressParamsArray = new Uint32Array(zstdMaxDParam + 1);
var zstdDefaultOpts = {
  flush: ZSTD_e_continue,
  finishFlush: ZSTD_e_end,
  fullFlush: ZSTD_e_flush,
};

class Zstd extends ZlibBase {
  constructor(opts, mode, initParamsArray, maxParam) {
    readParams(opts, initParamsArray, maxParam, false);
    var handle = new NativeZstd(mode);
    var pledgedSrcSize = opts && opts.pledgedSrcSize != null ? opts.pledgedSrcSize : @undefined;
    var writeState = new Uint32Array(2);
    handle.init(initParamsArray, pledgedSrcSize, writeState, processCallback);
    super(opts, mode, handle, zstdDefaultOpts);
    this._writeState = writeState;
  }
}

class ZstdCompress extends Zstd {
  constructor(opts) {
    super(opts, ZSTD_COMPRESS, zstdCompressParamsArray, zstdMaxCParam);
  }
}

class ZstdDecompress extends Zstd {
  constructor(opts) {
    super(opts, ZSTD_DECOMPRESS, zstdDecompressParamsArray, zstdMaxDParam);
  }
}

// Options that leave every default: the one-shot decoders may then use libdeflate. The stream
// reads options as properties, so a class's getters or a hidden own property set them too.
function hasDefaultOptions(opts) {
  if (opts == null) return true;
  if (typeof opts !== "object") return false;
  var proto = ObjectGetPrototypeOf(opts);
  if (proto !== ObjectPrototype && proto !== null) return false;
  for (var key in opts) return false;
  return ObjectGetOwnPropertyNames(opts).length === 0 && !readsOtherOption(opts, "");
}

// The stream reads its options with plain gets, so a name that reaches the options object only
// through its prototype, enumerable or not, still sets that option. `in` finds those and runs no
// getter.
var streamOptionNames = ["chunkSize", "finishFlush", "flush", "windowBits", "level", "memLevel", "strategy",
  "dictionary", "maxOutputLength", "info", "params"];
function readsOtherOption(opts, except) {
  for (var i = 0; i < streamOptionNames.length; i++) {
    var name = streamOptionNames[i];
    if (name !== except && name in opts) return true;
  }
  return false;
}

// The level of options that set no other (a plain object, the level an own data property holding an
// integer from -1 to 9, or absent); undefined when the stream must read them.
function onlyLevel(opts) {
  if (hasDefaultOptions(opts)) return Z_DEFAULT_COMPRESSION;
  if (typeof opts !== "object") return;
  var proto = ObjectGetPrototypeOf(opts);
  if (proto !== ObjectPrototype && proto !== null) return;
  var names = ObjectGetOwnPropertyNames(opts);
  if (names.length !== 1 || names[0] !== "level") return;
  for (var key in opts) if (key !== "level") return;
  if (readsOtherOption(opts, "level")) return;
  var descriptor = ObjectGetOwnPropertyDescriptor(opts, "level");
  if (!("value" in descriptor)) return;
  var level = descriptor.value;
  if (level === @undefined) return Z_DEFAULT_COMPRESSION;
  if (typeof level !== "number" || !NumberIsInteger(level) || level < Z_MIN_LEVEL || level > Z_MAX_LEVEL) return;
  return level;
}

// Convenience functions over a stream of each class. Decoders with default options try the whole
// buffer at once first (libdeflate, or brotli into one output), and the deflate encoders with no
// option but the level (not 0) compress it into one output; undefined from these means the stream
// decides, errors included.
function createConvenienceMethod(ctor, sync, name, wholeMode, compressMode) {
  if (sync) {
    return {
      [name](buffer, opts) {
        if (wholeMode && hasDefaultOptions(opts)) {
          var whole = NativeZlib.decompressWhole(buffer, wholeMode);
          // Past the limit the stream gives the error (the limit is read when the module loads).
          if (whole !== @undefined && whole.length <= kMaxLength) return whole;
        }
        if (compressMode) {
          var level = onlyLevel(opts);
          var compressed = level === @undefined ? @undefined : NativeZlib.compressWhole(buffer, compressMode, level);
          if (compressed !== @undefined && compressed.length <= kMaxLength) return compressed;
        }
        return zlibBufferSync(new ctor(opts), buffer);
      },
    }[name];
  }
  return {
    [name](buffer, opts, callback) {
      if (typeof opts === "function") {
        callback = opts;
        opts = {};
      }
      if (compressMode && typeof callback === "function") {
        var level = onlyLevel(opts);
        if (level !== @undefined) {
          var begun = NativeZlib.compressWholeAsync(buffer, compressMode, level, (compressed) => {
            if (compressed !== @undefined && compressed.length <= kMaxLength) callback(null, compressed);
            else zlibBuffer(new ctor(opts), buffer, callback);
          });
          if (begun) return;
        }
      }
      if (wholeMode && typeof callback === "function" && hasDefaultOptions(opts)) {
        var started = NativeZlib.decompressWholeAsync(buffer, wholeMode, (whole) => {
          if (whole !== @undefined && whole.length <= kMaxLength) callback(null, whole);
          else zlibBuffer(new ctor(opts), buffer, callback);
        });
        if (started) return;
      }
      if (ctor === ZstdCompress && (!opts || opts.pledgedSrcSize == null)) {
        var length = typeof buffer === "string" ? bufferByteLength(buffer) : isArrayBufferView(buffer) || isAnyArrayBuffer(buffer) ? buffer.byteLength : 0;
        if (length > 0) opts = { ...opts, pledgedSrcSize: length };
      }
      return zlibBuffer(new ctor(opts), buffer, callback);
    },
  }[name];
}

function createProperty(ctor) {
  return {
    __proto__: null,
    configurable: true,
    enumerable: true,
    value: function (options) {
      return new ctor(options);
    },
  };
}

// The owner of a handle, for code that only has the handle.
ObjectDefineProperty(NativeZlib.prototype, "jsref", {
  __proto__: null,
  get() {
    return this[owner_symbol];
  },
  set(v) {
    return (this[owner_symbol] = v);
  },
});

var zlib = {
  crc32,
  Deflate,
  Inflate,
  Gzip,
  Gunzip,
  DeflateRaw,
  InflateRaw,
  Unzip,
  BrotliCompress,
  BrotliDecompress,
  ZstdCompress,
  ZstdDecompress,
  deflate: createConvenienceMethod(Deflate, false, "deflate", @undefined, DEFLATE),
  deflateSync: createConvenienceMethod(Deflate, true, "deflateSync", @undefined, DEFLATE),
  gzip: createConvenienceMethod(Gzip, false, "gzip", @undefined, GZIP),
  gzipSync: createConvenienceMethod(Gzip, true, "gzipSync", @undefined, GZIP),
  deflateRaw: createConvenienceMethod(DeflateRaw, false, "deflateRaw", @undefined, DEFLATERAW),
  deflateRawSync: createConvenienceMethod(DeflateRaw, true, "deflateRawSync", @undefined, DEFLATERAW),
  unzip: createConvenienceMethod(Unzip, false, "unzip", UNZIP),
  unzipSync: createConvenienceMethod(Unzip, true, "unzipSync", UNZIP),
  inflate: createConvenienceMethod(Inflate, false, "inflate", INFLATE),
  inflateSync: createConvenienceMethod(Inflate, true, "inflateSync", INFLATE),
  gunzip: createConvenienceMethod(Gunzip, false, "gunzip", GUNZIP),
  gunzipSync: createConvenienceMethod(Gunzip, true, "gunzipSync", GUNZIP),
  inflateRaw: createConvenienceMethod(InflateRaw, false, "inflateRaw", INFLATERAW),
  inflateRawSync: createConvenienceMethod(InflateRaw, true, "inflateRawSync", INFLATERAW),
  brotliCompress: createConvenienceMethod(BrotliCompress, false, "brotliCompress"),
  brotliCompressSync: createConvenienceMethod(BrotliCompress, true, "brotliCompressSync"),
  brotliDecompress: createConvenienceMethod(BrotliDecompress, false, "brotliDecompress", BROTLI_DECODE),
  brotliDecompressSync: createConvenienceMethod(BrotliDecompress, true, "brotliDecompressSync", BROTLI_DECODE),
  zstdCompress: createConvenienceMethod(ZstdCompress, false, "zstdCompress"),
  zstdCompressSync: createConvenienceMethod(ZstdCompress, true, "zstdCompressSync"),
  zstdDecompress: createConvenienceMethod(ZstdDecompress, false, "zstdDecompress"),
  zstdDecompressSync: createConvenienceMethod(ZstdDecompress, true, "zstdDecompressSync"),
};

ObjectDefineProperties(zlib, {
  createDeflate: createProperty(Deflate),
  createInflate: createProperty(Inflate),
  createDeflateRaw: createProperty(DeflateRaw),
  createInflateRaw: createProperty(InflateRaw),
  createGzip: createProperty(Gzip),
  createGunzip: createProperty(Gunzip),
  createUnzip: createProperty(Unzip),
  createBrotliCompress: createProperty(BrotliCompress),
  createBrotliDecompress: createProperty(BrotliDecompress),
  createZstdCompress: createProperty(ZstdCompress),
  createZstdDecompress: createProperty(ZstdDecompress),
  constants: {
    __proto__: null,
    enumerable: true,
    value: ObjectFreeze(constants),
  },
  codes: {
    __proto__: null,
    enumerable: true,
    value: ObjectFreeze(codes),
  },
});

// The older flat names, kept off enumeration.
for (var flatName of ["Z_NO_FLUSH", "Z_PARTIAL_FLUSH", "Z_SYNC_FLUSH", "Z_FULL_FLUSH", "Z_FINISH", "Z_BLOCK", "Z_OK",
  "Z_STREAM_END", "Z_NEED_DICT", "Z_ERRNO", "Z_STREAM_ERROR", "Z_DATA_ERROR", "Z_MEM_ERROR", "Z_BUF_ERROR",
  "Z_VERSION_ERROR", "Z_NO_COMPRESSION", "Z_BEST_SPEED", "Z_BEST_COMPRESSION", "Z_DEFAULT_COMPRESSION",
  "Z_FILTERED", "Z_HUFFMAN_ONLY", "Z_RLE", "Z_FIXED", "Z_DEFAULT_STRATEGY", "ZLIB_VERNUM", "DEFLATE", "INFLATE",
  "GZIP", "GUNZIP", "DEFLATERAW", "INFLATERAW", "UNZIP", "Z_MIN_WINDOWBITS", "Z_MAX_WINDOWBITS",
  "Z_DEFAULT_WINDOWBITS", "Z_MIN_CHUNK", "Z_MAX_CHUNK", "Z_DEFAULT_CHUNK", "Z_MIN_MEMLEVEL", "Z_MAX_MEMLEVEL",
  "Z_DEFAULT_MEMLEVEL", "Z_MIN_LEVEL", "Z_MAX_LEVEL", "Z_DEFAULT_LEVEL"]) {
  ObjectDefineProperty(zlib, flatName, {
    __proto__: null,
    enumerable: false,
    value: constants[flatName],
    writable: false,
  });
}

export default zlib
