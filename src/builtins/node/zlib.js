// node:zlib: Transform streams over the native codec handles (node/zlib_handles.h), one handle per
// stream. A write hands the handle an input range and the free end of the stream's output area; the
// handle reports the room and input it left in a two-element array and library failures through
// onerror. A stream either pushes what it makes (streaming) or gathers it into one buffer (the
// one-call functions, which skip the stream machinery and drive the handle directly).
var nativeCrc32 = @lazy(crc32);
var NativeZlib = @lazy(native_zlib);
var NativeBrotli = @lazy(native_brotli);
var NativeZstd = @lazy(native_zstd);

var { Transform, finished } = require("internal:stream");
var { Buffer, kMaxLength } = require("node:buffer");
var { checkRangesOrGetDefault, validateFunction, validateFiniteNumber, validateUint32 } = require("internal:validators");
var { constructorFor } = require("internal:shared");

var ObjectDefineProperty = Object.defineProperty;
var ObjectSetPrototypeOf = Object.setPrototypeOf;
var ObjectGetPrototypeOf = Object.getPrototypeOf;
var ObjectGetOwnPropertyNames = Object.getOwnPropertyNames;
var ObjectGetOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
var ObjectKeys = Object.keys;
var isArrayBufferView = ArrayBuffer.isView;
var bufferFrom = Buffer.from;
var bufferAlloc = Buffer.alloc;
var bufferAllocUnsafe = Buffer.allocUnsafe;
var bufferConcat = Buffer.concat;
var nextTick = process.nextTick;

// process.binding("constants").zlib itself, so zlib.constants and the binding show one object.
var constants = @lazy(constants_binding).zlib;
var {
  Z_NO_FLUSH, Z_BLOCK, Z_PARTIAL_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_FINISH, Z_MIN_CHUNK, Z_DEFAULT_CHUNK,
  Z_MIN_WINDOWBITS, Z_MAX_WINDOWBITS, Z_DEFAULT_WINDOWBITS, Z_MIN_LEVEL, Z_MAX_LEVEL, Z_DEFAULT_COMPRESSION,
  Z_MIN_MEMLEVEL, Z_MAX_MEMLEVEL, Z_DEFAULT_MEMLEVEL, Z_DEFAULT_STRATEGY, Z_FIXED,
  DEFLATE, DEFLATERAW, INFLATE, INFLATERAW, GZIP, GUNZIP, UNZIP, BROTLI_DECODE, BROTLI_ENCODE,
  ZSTD_COMPRESS, ZSTD_DECOMPRESS, ZSTD_e_continue, ZSTD_e_flush, ZSTD_e_end,
  BROTLI_OPERATION_PROCESS, BROTLI_OPERATION_FLUSH, BROTLI_OPERATION_FINISH, BROTLI_OPERATION_EMIT_METADATA,
} = constants;

var codes = {};
for (var codeName of ["Z_OK", "Z_STREAM_END", "Z_NEED_DICT", "Z_ERRNO", "Z_STREAM_ERROR", "Z_DATA_ERROR",
  "Z_MEM_ERROR", "Z_BUF_ERROR", "Z_VERSION_ERROR"]) codes[codeName] = constants[codeName];
for (var codeName of ObjectKeys(codes)) codes[codes[codeName]] = codeName;

var kOwner = Symbol("kOwner");
var kFlushKind = Symbol("kFlushKind");

function isAnyArrayBuffer(value) {
  return value instanceof ArrayBuffer || (typeof SharedArrayBuffer !== "undefined" && value instanceof SharedArrayBuffer);
}

// Where a stream's output goes when a caller wants it whole: the pieces, their total, and the
// caller's continuation (null for the synchronous forms, which read `error` and the pieces).
class Gathering {
  constructor(limit, done) {
    this.pieces = [];
    this.total = 0;
    this.limit = limit;
    this.done = done;
    this.error = null;
  }

  add(piece) {
    this.pieces.push(piece);
    this.total += piece.length;
    if (this.total > this.limit) this.error = @makeErrorWithCode(ERR_BUFFER_TOO_LARGE, this.limit);
  }

  joined() {
    if (this.total === 0) return bufferAlloc(0);
    return this.pieces.length === 1 ? this.pieces[0] : bufferConcat(this.pieces, this.total);
  }
}

// --- driving the handle -------------------------------------------------------------------------

// Reads what the last write did: counts the input taken, slices off the output made, and gives the
// stream a fresh output area once the write filled it (pushed slices keep the old one).
function takeWriteResult(stream) {
  var roomLeft = stream._writeState[0];
  var inputLeft = stream._writeState[1];
  var taken = stream._inputLength - inputLeft;
  stream.bytesWritten += taken;
  stream._inputOffset += taken;
  stream._inputLength = inputLeft;
  var start = stream._outOffset;
  var end = stream._chunkSize - roomLeft;
  stream._outOffset = end;
  var piece = end > start ? stream._outBuffer.slice(start, end) : null;
  if (roomLeft === 0) {
    stream._outBuffer = bufferAllocUnsafe(stream._chunkSize);
    stream._outOffset = 0;
  }
  return piece;
}

function writeAsync(stream) {
  var room = stream._chunkSize - stream._outOffset;
  stream._handle.write(stream._flushKind, stream._input, stream._inputOffset, stream._inputLength,
    stream._outBuffer, stream._outOffset, room);
}

function beginWrite(stream, input, flushKind, done) {
  stream._input = input;
  stream._inputOffset = 0;
  stream._inputLength = input.byteLength;
  stream._flushKind = flushKind;
  stream._writeDone = done;
  writeAsync(stream);
}

function endWrite(stream) {
  var done = stream._writeDone;
  stream._writeDone = null;
  stream._input = null;
  done();
}

// The handle's write callback (`this` is the handle).
function onWriteComplete() {
  var stream = this[kOwner];
  if (stream.destroyed) {
    endWrite(stream);
    return;
  }
  var outputFull = stream._writeState[0] === 0;
  var piece = takeWriteResult(stream);
  var gathering = stream._gathering;
  if (gathering !== null) {
    if (piece !== null) gathering.add(piece);
    if (gathering.error !== null) {
      gatheringFailed(stream, gathering.error);
      return;
    }
    if (outputFull) writeAsync(stream);
    else endWrite(stream);
    return;
  }
  var wantsMore = piece === null || stream.push(piece);
  if (stream.destroyed) {
    endWrite(stream);
    return;
  }
  if (outputFull) {
    // Output may still be pending inside the library: write again once the reader has room.
    if (wantsMore) writeAsync(stream);
    else stream._resumeOnRead = true;
    return;
  }
  // Input left after the compressed data ended: the rest is not ours to decode.
  if (stream._inputLength > 0) stream.push(null);
  endWrite(stream);
}

function onHandleError(message, errno, code) {
  var stream = this[kOwner];
  var error = new Error(message);
  error.errno = errno;
  error.code = code;
  var gathering = stream._gathering;
  if (gathering !== null) {
    // The synchronous forms throw it once writeSync returns.
    if (gathering.done === null) gathering.error = error;
    else gatheringFailed(stream, error);
    return;
  }
  stream.destroy(error);
}

function gatheringFailed(stream, error) {
  var done = stream._gathering.done;
  stream._gathering = null;
  closeHandle(stream);
  stream.destroy();
  done(error);
}

// Runs one input through the handle on this thread and returns all the output.
function runSync(stream, input, flushKind) {
  var handle = stream._handle;
  var gathering = new Gathering(stream._maxOutputLength, null);
  stream._gathering = gathering;
  stream._input = input;
  stream._inputOffset = 0;
  stream._inputLength = input.byteLength;
  try {
    for (;;) {
      handle.writeSync(flushKind, input, stream._inputOffset, stream._inputLength,
        stream._outBuffer, stream._outOffset, stream._chunkSize - stream._outOffset);
      if (gathering.error !== null) break;
      var outputFull = stream._writeState[0] === 0;
      var piece = takeWriteResult(stream);
      if (piece !== null) gathering.add(piece);
      if (gathering.error !== null || !outputFull) break;
    }
  } finally {
    stream._gathering = null;
    stream._input = null;
    closeHandle(stream);
  }
  if (gathering.error !== null) {
    stream.destroy();
    throw gathering.error;
  }
  return gathering.joined();
}

function closeHandle(stream) {
  var handle = stream._handle;
  if (!handle) return;
  stream._handle = null;
  handle.close();
}

// --- the stream ---------------------------------------------------------------------------------

function readRange(value, name, lower, upper, fallback) {
  return checkRangesOrGetDefault(value, name, lower, upper, fallback);
}

// The options every kind shares, then the Transform itself. `kinds` holds the kind's flush values:
// [while writing, for flush(), at the end, the largest allowed].
function setUpStream(stream, opts, handle, kinds) {
  var chunkSize = Z_DEFAULT_CHUNK;
  var flush = kinds[0];
  var finishFlush = kinds[2];
  var maxOutputLength = kMaxLength;
  if (opts) {
    if (validateFiniteNumber(opts.chunkSize, "options.chunkSize")) {
      chunkSize = opts.chunkSize;
      if (chunkSize < Z_MIN_CHUNK) throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "options.chunkSize", ">= " + Z_MIN_CHUNK, chunkSize);
    }
    flush = readRange(opts.flush, "options.flush", Z_NO_FLUSH, kinds[3], flush);
    finishFlush = readRange(opts.finishFlush, "options.finishFlush", Z_NO_FLUSH, kinds[3], finishFlush);
    maxOutputLength = readRange(opts.maxOutputLength, "options.maxOutputLength", 1, kMaxLength, kMaxLength);
    // The stream carries bytes only, whatever the options ask of the Transform.
    if (opts.encoding || opts.objectMode || opts.writableObjectMode)
      opts = { ...opts, encoding: null, objectMode: false, writableObjectMode: false };
  }
  Transform.@call(stream, { autoDestroy: true, ...opts });
  stream.bytesWritten = 0;
  stream._handle = handle;
  handle[kOwner] = stream;
  handle.onerror = onHandleError;
  stream._outBuffer = bufferAllocUnsafe(chunkSize);
  stream._outOffset = 0;
  stream._chunkSize = chunkSize;
  stream._defaultFlushFlag = flush;
  stream._finishFlushFlag = finishFlush;
  stream._defaultFullFlushFlag = kinds[1];
  stream._info = opts && opts.info;
  stream._maxOutputLength = maxOutputLength;
  stream._gathering = null;
  stream._resumeOnRead = false;
  stream._input = null;
  stream._inputOffset = 0;
  stream._inputLength = 0;
  stream._flushKind = flush;
  stream._writeDone = null;
}

// Constructors are made as script functions: functions of built-in code are not constructors.
// Named as node names the classes between a stream and Transform (ZlibBase, Zlib, Brotli).
var CodecStream = constructorFor("ZlibBase", "", function () {}, 0);
ObjectSetPrototypeOf(CodecStream.prototype, Transform.prototype);
ObjectSetPrototypeOf(CodecStream, Transform);
var codecProto = CodecStream.prototype;

ObjectDefineProperty(codecProto, "_closed", {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() {
    return !this._handle;
  },
});

var warnedBytesRead = false;
ObjectDefineProperty(codecProto, "bytesRead", {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() {
    if (!warnedBytesRead) {
      warnedBytesRead = true;
      process.emitWarning("zlib.bytesRead is deprecated and will change its meaning in the future. Use zlib.bytesWritten instead.", "DeprecationWarning", "DEP0108");
    }
    return this.bytesWritten;
  },
  set(value) {
    this.bytesWritten = value;
  },
});

// How hard each flush value pushes output out, indexed by value: Z_BLOCK sits between none and partial.
// The brotli and zstd values (0 to 2, their weakest first) rank in the same order.
var flushRank = [];
[Z_NO_FLUSH, Z_BLOCK, Z_PARTIAL_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_FINISH].forEach((value, rank) => (flushRank[value] = rank));

codecProto._transform = function _transform(chunk, encoding, callback) {
  if (!this._handle) {
    nextTick(callback);
    return;
  }
  var kind = chunk[kFlushKind];
  if (kind === @undefined) kind = this._defaultFlushFlag;
  // The last chunk of an ended input already finishes the stream (or flushes as hard as asked).
  if (this.writableEnded && this.writableLength === chunk.byteLength && flushRank[kind] < flushRank[this._finishFlushFlag])
    kind = this._finishFlushFlag;
  beginWrite(this, chunk, kind, callback);
};

// The end of the input: finish the compressed stream.
codecProto._flush = function _flush(callback) {
  if (!this._handle) {
    nextTick(callback);
    return;
  }
  beginWrite(this, bufferAlloc(0), this._finishFlushFlag, callback);
};

// 'finish' comes as soon as the input has ended, before the closing output is made.
codecProto._final = function _final(callback) {
  callback();
};

codecProto._read = function _read(size) {
  if (this._resumeOnRead) {
    this._resumeOnRead = false;
    writeAsync(this);
  }
  Transform.prototype._read.@call(this, size);
};

codecProto._processChunk = function _processChunk(chunk, flushKind, callback) {
  if (typeof callback !== "function") return runSync(this, chunk, flushKind);
  if (!this._handle) nextTick(callback);
  else beginWrite(this, chunk, flushKind, callback);
};

codecProto.flush = function flush(kind, callback) {
  if (typeof kind === "function") {
    callback = kind;
    kind = @undefined;
  }
  if (kind === @undefined) kind = this._defaultFullFlushFlag;
  if (this.writableFinished) {
    if (callback) nextTick(callback);
  } else if (this.writableEnded) {
    if (callback) this.once("end", callback);
  } else {
    // An empty chunk marked with the flush it asks for, so it keeps its place among the writes.
    var marker = bufferAlloc(0);
    marker[kFlushKind] = kind;
    this.write(marker, "", callback);
  }
};

codecProto.reset = function reset() {
  if (!this._handle) {
    throw @makeErrorWithCode(ERR_INTERNAL_ASSERTION, "zlib binding closed");
  }
  return this._handle.reset();
};

codecProto.close = function close(callback) {
  if (callback) finished(this, callback);
  this.destroy();
};

codecProto._destroy = function _destroy(error, callback) {
  closeHandle(this);
  callback(error);
};

// --- the kinds ----------------------------------------------------------------------------------

var zlibFlushes = [Z_NO_FLUSH, Z_FULL_FLUSH, Z_FINISH, Z_BLOCK];
var brotliFlushes = [BROTLI_OPERATION_PROCESS, BROTLI_OPERATION_FLUSH, BROTLI_OPERATION_FINISH, BROTLI_OPERATION_EMIT_METADATA];
var zstdFlushes = [ZSTD_e_continue, ZSTD_e_flush, ZSTD_e_end, Z_BLOCK];

function isDecoder(mode) {
  return mode === INFLATE || mode === GUNZIP || mode === UNZIP;
}

function openZlib(stream, opts, mode) {
  var windowBits = Z_DEFAULT_WINDOWBITS;
  var level = Z_DEFAULT_COMPRESSION;
  var memLevel = Z_DEFAULT_MEMLEVEL;
  var strategy = Z_DEFAULT_STRATEGY;
  var dictionary;
  if (opts) {
    var askedBits = opts.windowBits;
    // A decoder left to choose reads the window size from the stream's header.
    if ((askedBits == null || askedBits === 0) && isDecoder(mode)) windowBits = 0;
    else {
      // A raw deflater cannot make an 8-bit window; zlib widens it to 9 the same way.
      if (mode === DEFLATERAW && askedBits === 8) opts.windowBits = askedBits = 9;
      windowBits = readRange(askedBits, "options.windowBits", mode === GZIP ? 9 : Z_MIN_WINDOWBITS, Z_MAX_WINDOWBITS, Z_DEFAULT_WINDOWBITS);
    }
    level = readRange(opts.level, "options.level", Z_MIN_LEVEL, Z_MAX_LEVEL, Z_DEFAULT_COMPRESSION);
    memLevel = readRange(opts.memLevel, "options.memLevel", Z_MIN_MEMLEVEL, Z_MAX_MEMLEVEL, Z_DEFAULT_MEMLEVEL);
    strategy = readRange(opts.strategy, "options.strategy", Z_DEFAULT_STRATEGY, Z_FIXED, Z_DEFAULT_STRATEGY);
    dictionary = opts.dictionary;
    if (dictionary !== @undefined && !isArrayBufferView(dictionary)) {
      if (!isAnyArrayBuffer(dictionary))
        throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.dictionary", "an instance of Buffer, TypedArray, DataView, or ArrayBuffer", dictionary);
      dictionary = bufferFrom(dictionary);
    }
  }
  var handle = new NativeZlib(mode);
  var writeState = new Uint32Array(2);
  // The handle takes integers; fractions the range checks let through are truncated (level 1.5 is 1).
  handle.init(windowBits | 0, level | 0, memLevel | 0, strategy | 0, writeState, onWriteComplete, dictionary);
  setUpStream(stream, opts, handle, zlibFlushes);
  stream._writeState = writeState;
  stream._level = level;
  stream._strategy = strategy;
}

// Fills a module-wide parameter array from opts.params, -1 meaning "not set"; a key that is not a
// parameter number, or comes twice, is refused with the library's own error.
function readParams(opts, array, largest, invalidKey) {
  array.fill(-1);
  var params = opts && opts.params;
  if (!params) return;
  for (var name of ObjectKeys(params)) {
    var key = +name;
    if (Number.isNaN(key) || key < 0 || key > largest || (array[key] | 0) !== -1) throw invalidKey(name);
    var value = params[name];
    if (typeof value !== "number" && typeof value !== "boolean")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.params[key]", "number", value);
    array[key] = value;
  }
}

var brotliParams = new Uint32Array(10);
function openBrotli(stream, opts, mode) {
  readParams(opts, brotliParams, 9, (name) => @makeErrorWithCode(ERR_BROTLI_INVALID_PARAM, name));
  var handle = new NativeBrotli(mode);
  var writeState = new Uint32Array(2);
  if (!handle.init(brotliParams, writeState, onWriteComplete)) throw @makeErrorWithCode(ERR_ZLIB_INITIALIZATION_FAILED);
  setUpStream(stream, opts, handle, brotliFlushes);
  stream._writeState = writeState;
}

// One parameter array per direction, long enough for the largest parameter number.
function largestConstant(prefix) {
  var largest = 0;
  for (var name of ObjectKeys(constants)) if (name.startsWith(prefix) && constants[name] > largest) largest = constants[name];
  return largest;
}
var zstdLargest = { [ZSTD_COMPRESS]: largestConstant("ZSTD_c_"), [ZSTD_DECOMPRESS]: largestConstant("ZSTD_d_") };
var zstdParams = { [ZSTD_COMPRESS]: new Uint32Array(zstdLargest[ZSTD_COMPRESS] + 1), [ZSTD_DECOMPRESS]: new Uint32Array(zstdLargest[ZSTD_DECOMPRESS] + 1) };
function openZstd(stream, opts, mode) {
  var params = zstdParams[mode];
  readParams(opts, params, zstdLargest[mode], (name) => @makeErrorWithCode(ERR_ZSTD_INVALID_PARAM, name));
  var handle = new NativeZstd(mode);
  var pledgedSrcSize = opts && opts.pledgedSrcSize != null ? opts.pledgedSrcSize : @undefined;
  var writeState = new Uint32Array(2);
  handle.init(params, pledgedSrcSize, writeState, onWriteComplete);
  setUpStream(stream, opts, handle, zstdFlushes);
  stream._writeState = writeState;
}

// The deflate family and brotli share params() (brotli's handle has none to call, as in node);
// every class constructs when called without `new`.
var ZlibStream = constructorFor("Zlib", "", function () {}, 0);
ObjectSetPrototypeOf(ZlibStream.prototype, codecProto);
ObjectSetPrototypeOf(ZlibStream, CodecStream);

ZlibStream.prototype.params = function params(level, strategy, callback) {
  readRange(level, "level", Z_MIN_LEVEL, Z_MAX_LEVEL);
  readRange(strategy, "strategy", Z_DEFAULT_STRATEGY, Z_FIXED);
  if (this._level === level && this._strategy === strategy) {
    nextTick(callback);
    return;
  }
  // The data written so far is compressed under the old settings first.
  this.flush(Z_SYNC_FLUSH, () => {
    if (this._handle) this._handle.params(level | 0, strategy | 0);
    if (this.destroyed) return;
    this._level = level;
    this._strategy = strategy;
    if (callback) callback();
  });
};

function defineKind(name, base, open, mode, fields) {
  var kind = constructorFor(name, "opts", function (opts) {
    open(this, opts, mode);
  }, fields, true);
  ObjectSetPrototypeOf(kind.prototype, base.prototype);
  ObjectSetPrototypeOf(kind, base);
  return kind;
}

var Deflate = defineKind("Deflate", ZlibStream, openZlib, DEFLATE, 24);
var Inflate = defineKind("Inflate", ZlibStream, openZlib, INFLATE, 24);
var Gzip = defineKind("Gzip", ZlibStream, openZlib, GZIP, 24);
var Gunzip = defineKind("Gunzip", ZlibStream, openZlib, GUNZIP, 24);
var DeflateRaw = defineKind("DeflateRaw", ZlibStream, openZlib, DEFLATERAW, 24);
var InflateRaw = defineKind("InflateRaw", ZlibStream, openZlib, INFLATERAW, 24);
var Unzip = defineKind("Unzip", ZlibStream, openZlib, UNZIP, 24);
var BrotliStream = constructorFor("Brotli", "", function () {}, 0);
ObjectSetPrototypeOf(BrotliStream.prototype, ZlibStream.prototype);
ObjectSetPrototypeOf(BrotliStream, ZlibStream);
var BrotliCompress = defineKind("BrotliCompress", BrotliStream, openBrotli, BROTLI_ENCODE, 22);
var BrotliDecompress = defineKind("BrotliDecompress", BrotliStream, openBrotli, BROTLI_DECODE, 22);
var ZstdCompress = defineKind("ZstdCompress", CodecStream, openZstd, ZSTD_COMPRESS, 22);
var ZstdDecompress = defineKind("ZstdDecompress", CodecStream, openZstd, ZSTD_DECOMPRESS, 22);

function crc32(data, value = 0) {
  if (typeof data !== "string" && !isArrayBufferView(data))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "data", "string or an instance of Buffer, TypedArray, or DataView", data);
  validateUint32(value, "value");
  return nativeCrc32(data, value);
}

// --- one-call functions -------------------------------------------------------------------------

// The bytes of a callback form's input, as a stream's end() would take it (no chunk at all is empty
// input); undefined for what end() refuses.
function callbackInput(stream, input) {
  if (input == null) return bufferAlloc(0);
  if (typeof input === "string") return bufferFrom(input, stream._writableState.defaultEncoding);
  if (isArrayBufferView(input)) return input instanceof Uint8Array ? input : bufferFrom(input.buffer, input.byteOffset, input.byteLength);
  if (isAnyArrayBuffer(input)) return bufferFrom(input);
}

function asBytesForSync(input) {
  if (typeof input === "string") return bufferFrom(input);
  if (isArrayBufferView(input)) return input;
  if (isAnyArrayBuffer(input)) return bufferFrom(input);
  throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "buffer", "string or an instance of Buffer, TypedArray, DataView, or ArrayBuffer", input);
}

function compressSync(stream, input) {
  var output = runSync(stream, asBytesForSync(input), stream._finishFlushFlag);
  return stream._info ? { buffer: output, engine: stream } : output;
}

function compressWithCallback(stream, input, callback) {
  validateFunction(callback, "callback");
  var bytes = callbackInput(stream, input);
  if (bytes === @undefined) {
    // The same refusal a stream's write gives.
    stream.end(input);
    return;
  }
  var gathering = new Gathering(stream._maxOutputLength, callback);
  stream._gathering = gathering;
  // As a stream given the input by end(): the input under the usual flush, then the finish alone.
  beginWrite(stream, bytes, stream._defaultFlushFlag, () => {
    if (stream._gathering !== gathering) return;
    // Input left after the compressed data ended is not decoded; there is nothing to finish.
    if (stream._inputLength > 0) deliver();
    else beginWrite(stream, bufferAlloc(0), stream._finishFlushFlag, deliver);
  });
  function deliver() {
    if (stream._gathering !== gathering) return;
    stream._gathering = null;
    var output = gathering.joined();
    closeHandle(stream);
    stream.destroy();
    if (stream._info) callback(null, { buffer: output, engine: stream });
    else callback(null, output);
  }
}

// Options that leave every default: the one-call decoders may then decode the whole input at once.
// The stream reads options as plain gets, so anything the object or its prototype could answer for
// one of them keeps the stream's way.
var optionNames = ["chunkSize", "finishFlush", "flush", "windowBits", "level", "memLevel", "strategy",
  "dictionary", "maxOutputLength", "info", "params"];
function answersOption(opts, except) {
  for (var name of optionNames) if (name !== except && name in opts) return true;
  return false;
}

function isPlainObject(value) {
  if (typeof value !== "object") return false;
  var proto = ObjectGetPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

function leavesDefaults(opts) {
  if (opts == null) return true;
  if (!isPlainObject(opts)) return false;
  for (var key in opts) return false;
  return ObjectGetOwnPropertyNames(opts).length === 0 && !answersOption(opts, "");
}

// The level of options that set nothing else (a plain object whose one own data property `level`
// holds an integer from -1 to 9, or nothing); undefined when the stream must read them.
function levelAlone(opts) {
  if (leavesDefaults(opts)) return Z_DEFAULT_COMPRESSION;
  if (!isPlainObject(opts)) return;
  var names = ObjectGetOwnPropertyNames(opts);
  if (names.length !== 1 || names[0] !== "level" || answersOption(opts, "level")) return;
  for (var key in opts) if (key !== "level") return;
  var descriptor = ObjectGetOwnPropertyDescriptor(opts, "level");
  if (!("value" in descriptor)) return;
  var level = descriptor.value;
  if (level === @undefined) return Z_DEFAULT_COMPRESSION;
  if (typeof level === "number" && Number.isInteger(level) && level >= Z_MIN_LEVEL && level <= Z_MAX_LEVEL) return level;
}

// A whole-buffer result (libdeflate, or brotli into one output) stands only when it fits a Buffer;
// otherwise, and when the native side declines (undefined), the stream decides, errors included.
function fits(output) {
  return output !== @undefined && output.length <= kMaxLength;
}

function oneCallPair(Kind, name, wholeDecode, wholeEncode) {
  function syncForm(buffer, opts) {
    if (wholeDecode !== @undefined && leavesDefaults(opts)) {
      var decoded = NativeZlib.decompressWhole(buffer, wholeDecode);
      if (fits(decoded)) return decoded;
    }
    if (wholeEncode !== @undefined) {
      var level = levelAlone(opts);
      if (level !== @undefined) {
        var encoded = NativeZlib.compressWhole(buffer, wholeEncode, level);
        if (fits(encoded)) return encoded;
      }
    }
    return compressSync(new Kind(opts), buffer);
  }

  function callbackForm(buffer, opts, callback) {
    if (typeof opts === "function") {
      callback = opts;
      opts = {};
    }
    var byStream = () => compressWithCallback(new Kind(opts), buffer, callback);
    if (typeof callback === "function") {
      if (wholeEncode !== @undefined) {
        var level = levelAlone(opts);
        if (level !== @undefined && NativeZlib.compressWholeAsync(buffer, wholeEncode, level, (out) => (fits(out) ? callback(null, out) : byStream())))
          return;
      }
      if (wholeDecode !== @undefined && leavesDefaults(opts)) {
        if (NativeZlib.decompressWholeAsync(buffer, wholeDecode, (out) => (fits(out) ? callback(null, out) : byStream())))
          return;
      }
    }
    // Zstandard writes the input's size into the frame when told it.
    if (Kind === ZstdCompress && (!opts || opts.pledgedSrcSize == null)) {
      var size = typeof buffer === "string" ? Buffer.byteLength(buffer) : isArrayBufferView(buffer) || isAnyArrayBuffer(buffer) ? buffer.byteLength : 0;
      if (size > 0) opts = { ...opts, pledgedSrcSize: size };
    }
    byStream();
  }

  // Named after the export.
  ObjectDefineProperty(syncForm, "name", { __proto__: null, value: name + "Sync" });
  ObjectDefineProperty(callbackForm, "name", { __proto__: null, value: name });
  return [callbackForm, syncForm];
}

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
};

for (var [name, Kind, wholeDecode, wholeEncode] of [
  ["deflate", Deflate, @undefined, DEFLATE],
  ["gzip", Gzip, @undefined, GZIP],
  ["deflateRaw", DeflateRaw, @undefined, DEFLATERAW],
  ["unzip", Unzip, UNZIP],
  ["inflate", Inflate, INFLATE],
  ["gunzip", Gunzip, GUNZIP],
  ["inflateRaw", InflateRaw, INFLATERAW],
  ["brotliCompress", BrotliCompress],
  ["brotliDecompress", BrotliDecompress, BROTLI_DECODE],
  ["zstdCompress", ZstdCompress],
  ["zstdDecompress", ZstdDecompress],
]) {
  var [callbackForm, syncForm] = oneCallPair(Kind, name, wholeDecode, wholeEncode);
  zlib[name] = callbackForm;
  zlib[name + "Sync"] = syncForm;
}

for (var Kind of [Deflate, Inflate, DeflateRaw, InflateRaw, Gzip, Gunzip, Unzip, BrotliCompress, BrotliDecompress,
  ZstdCompress, ZstdDecompress]) {
  var create = ((Kind) => function (options) {
    return new Kind(options);
  })(Kind);
  ObjectDefineProperty(zlib, "create" + Kind.name, { __proto__: null, configurable: true, enumerable: true, value: create });
}

// The binding's properties are read-only already; the object itself stays open, as node's.
ObjectDefineProperty(zlib, "constants", { __proto__: null, enumerable: true, value: constants });
ObjectDefineProperty(zlib, "codes", { __proto__: null, enumerable: true, value: Object.freeze(codes) });

// The flat names of older releases, kept off enumeration.
for (var flatName of ["Z_NO_FLUSH", "Z_PARTIAL_FLUSH", "Z_SYNC_FLUSH", "Z_FULL_FLUSH", "Z_FINISH", "Z_BLOCK", "Z_OK",
  "Z_STREAM_END", "Z_NEED_DICT", "Z_ERRNO", "Z_STREAM_ERROR", "Z_DATA_ERROR", "Z_MEM_ERROR", "Z_BUF_ERROR",
  "Z_VERSION_ERROR", "Z_NO_COMPRESSION", "Z_BEST_SPEED", "Z_BEST_COMPRESSION", "Z_DEFAULT_COMPRESSION",
  "Z_FILTERED", "Z_HUFFMAN_ONLY", "Z_RLE", "Z_FIXED", "Z_DEFAULT_STRATEGY", "ZLIB_VERNUM", "DEFLATE", "INFLATE",
  "GZIP", "GUNZIP", "DEFLATERAW", "INFLATERAW", "UNZIP", "Z_MIN_WINDOWBITS", "Z_MAX_WINDOWBITS",
  "Z_DEFAULT_WINDOWBITS", "Z_MIN_CHUNK", "Z_MAX_CHUNK", "Z_DEFAULT_CHUNK", "Z_MIN_MEMLEVEL", "Z_MAX_MEMLEVEL",
  "Z_DEFAULT_MEMLEVEL", "Z_MIN_LEVEL", "Z_MAX_LEVEL", "Z_DEFAULT_LEVEL"]) {
  ObjectDefineProperty(zlib, flatName, { __proto__: null, enumerable: false, value: constants[flatName], writable: false });
}

// The owner of a handle, for code that only has the handle.
ObjectDefineProperty(NativeZlib.prototype, "jsref", {
  __proto__: null,
  get() {
    return this[kOwner];
  },
  set(value) {
    this[kOwner] = value;
  },
});

export default zlib
