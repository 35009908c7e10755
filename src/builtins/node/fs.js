// node:fs: the synchronous functions over the native calls of internal:fs/binding, the callback
// forms over them (the call runs at once, its callback on the next tick; argument errors throw at
// once, as node's do), fs.Dir, cp, recursive readdir and stat-polling watchFile.
var fsBinding = require("internal:fs/binding");
var {
  native, constants, stringToFlags, encodingCode, getOptions, getValidatedPath, getValidatedFd, parseFileMode,
  validateBufferArgument, validateStringAfterArrayBufferView, validateOffsetLengthRead, validateOffsetLengthWrite,
  validatePosition, encodeString, Stats, BigIntStats, StatFs, Dirent, statsFromArray, statFsFromArray,
  makeSystemError, validateFunction, validateInteger, validateObject, validateBoolean,
} = fsBinding;
var pathModule = require("node:path");

var { validateAbortSignal, validateInt32, validateUint32 } = require("internal:validators");
var { AbortError } = require("internal:errors");
var { F_OK, O_RDONLY, O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND, COPYFILE_EXCL, S_IFMT, S_IFDIR, S_IFLNK } = constants;
var NumberIsSafeInteger = Number.isSafeInteger;

function isFd(value) {
  return typeof value === "number";
}

// Operations of many native calls (cp, recursive listings) are generators of steps: each yields
// [native call name, arguments] and gets the call's value back, or [kFilter, [filter, src, dest]]
// for a call of cp's filter. runSteps runs them here; queueSteps runs each call on the worker pool
// and lets a filter's promise settle first.
var kFilter = Symbol("kFilter");

// A failed call is thrown into the steps, which may catch it.
function runSteps(steps) {
  var result = steps.next();
  while (!result.done) {
    var [name, args] = result.value;
    var value;
    try {
      value = name === kFilter ? args[0](args[1], args[2]) : native[name].@apply(native, args);
    } catch (error) {
      result = steps.throw(error);
      continue;
    }
    result = steps.next(value);
  }
  return result.value;
}

function queueSteps(steps, callback) {
  var resume = (error, value) => {
    var result;
    try {
      result = error ? steps.throw(error) : steps.next(value);
    } catch (thrown) {
      return callback(thrown);
    }
    if (result.done)
      return callback(null, result.value);
    var [name, args] = result.value;
    if (name !== kFilter)
      return queue(resume, name, args);
    var kept;
    try {
      kept = args[0](args[1], args[2]);
    } catch (thrown) {
      return resume(thrown);
    }
    if (kept && typeof kept.then === "function")
      kept.then((settled) => resume(null, settled), (thrown) => resume(thrown ?? new Error("filter failed")));
    else
      resume(null, kept);
  };
  resume(null);
}

// The `...Args` functions check a call's arguments and give the native call's; the synchronous
// form runs that call here, the callback form on the worker pool. Items past the native call's
// own arguments are context for turning its value into the result (the native side ignores them).
// The modes of access and copyFile, checked with node's own texts for them.
function validMode(mode, fallback) {
  if (mode == null)
    return fallback;
  if (typeof mode !== "number" || (mode | 0) !== mode) {
    var typeError = new TypeError("mode must be int32 or null/undefined");
    typeError.code = "ERR_INVALID_ARG_TYPE";
    throw typeError;
  }
  if (mode < 0 || mode > 7) {
    var rangeError = new RangeError("mode is out of range: >= 0 && <= 7");
    rangeError.code = "ERR_OUT_OF_RANGE";
    throw rangeError;
  }
  return mode;
}

function accessArgs(path, mode) {
  path = getValidatedPath(path);
  return [path, validMode(mode, F_OK)];
}

function accessSync(path, mode) {
  native.access.@apply(native, accessArgs(path, mode));
}

function existsSync(path) {
  try {
    path = getValidatedPath(path);
  } catch {
    return false;
  }
  return native.exists(path);
}

function openArgs(path, flags, mode) {
  path = getValidatedPath(path);
  mode = parseFileMode(mode, "mode", 0o666);
  return [path, stringToFlags(flags), mode];
}

function openSync(path, flags, mode) {
  return native.open.@apply(native, openArgs(path, flags, mode));
}

function fdArgs(fd) {
  return [getValidatedFd(fd)];
}

function closeSync(fd) {
  native.close(getValidatedFd(fd));
}

function readSync(fd, buffer, offsetOrOptions, length, position) {
  var args = readArgs.@apply(@undefined, arguments);
  return args === null ? 0 : native.read.@apply(native, args);
}

// The range an options object names: from `offset` (0), `length` bytes (to the end of the
// buffer), at `position` (the descriptor's own).
function optionsRange(options, byteLength) {
  var offset = options?.offset ?? 0;
  return { offset, length: options?.length ?? byteLength - offset, position: options?.position ?? null };
}

// read's (fd, buffer, offset, length, position) and (fd, buffer[, options]) forms as the native
// call's arguments; null when nothing is to be read.
function readArgs(fd, buffer, offsetOrOptions, length, position) {
  fd = getValidatedFd(fd);
  validateBufferArgument(buffer);
  var range;
  if (arguments.length > 3 && typeof offsetOrOptions !== "object") {
    range = { offset: offsetOrOptions, length, position };
  } else {
    if (offsetOrOptions != null)
      validateObject(offsetOrOptions, "options", 1);
    range = optionsRange(offsetOrOptions, buffer.byteLength);
  }
  var start = range.offset === @undefined ? 0 : range.offset;
  if (range.offset !== @undefined)
    validateInteger(start, "offset", 0);
  var count = range.length | 0;
  if (count === 0)
    return null;
  var size = buffer.byteLength;
  if (size === 0)
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "buffer", buffer, "is empty and cannot be written");
  validateOffsetLengthRead(start, count, size);
  return [fd, bytesOf(buffer), start, count, validatePosition(range.position, "position", count)];
}

// Native calls read and write the view's own bytes; a DataView or other typed array is seen as bytes.
function bytesOf(view) {
  return view instanceof Uint8Array ? view : new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
}

function writeSync(fd, buffer, offsetOrOptions, length, position) {
  return native.write.@apply(native, writeArgs.@apply(@undefined, arguments));
}

function writeArgs(fd, buffer, offsetOrOptions, length, position) {
  fd = getValidatedFd(fd);
  var offset = offsetOrOptions;
  if (ArrayBuffer.isView(buffer)) {
    var size = buffer.byteLength;
    var range = offset !== null && typeof offset === "object" ? optionsRange(offset, size) : { offset, length, position };
    var start = range.offset == null ? 0 : range.offset;
    if (range.offset != null)
      validateInteger(start, "offset", 0);
    var count = typeof range.length === "number" ? range.length : size - start;
    validateOffsetLengthWrite(start, count, size);
    return [fd, bytesOf(buffer), start, count, validatePosition(range.position ?? null, "position", count)];
  }
  validateStringAfterArrayBufferView(buffer, "buffer");
  // writeSync(fd, string, position, encoding): odd hex text is refused rather than cut short.
  if (length != null && buffer.length % 2 !== 0 && encodingCode(length) === 7)
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "encoding", length, "is invalid for data of length " + buffer.length);
  var data = encodeString(buffer, length);
  // As in node, a text write's position that is no safe integer of 0 or more means the current
  // one (never an error): callers of the old write(fd, string, encoding) form (sonic-boom, so pino)
  // pass the encoding there.
  position = NumberIsSafeInteger(offset) && offset >= 0 ? offset : null;
  if (typeof data === "string")
    return [fd, data, 0, 0, position];
  return [fd, data, 0, data.byteLength, position];
}

// readv and writev: one vectored system call into or from the views in place (a write of more than
// IOV_MAX views, or cut short, goes on to the end). As node, a position that is no safe integer of 0 or more
// means the descriptor's own.
function vectorPosition(position) {
  return typeof position === "number" && NumberIsSafeInteger(position) && position >= 0 ? position : -1;
}

function readvSync(fd, buffers, position) {
  fd = getValidatedFd(fd);
  validateBufferArray(buffers);
  return native.readv(fd, buffers, vectorPosition(position));
}

function writevSync(fd, buffers, position) {
  fd = getValidatedFd(fd);
  validateBufferArray(buffers);
  if (buffers.length === 0)
    return 0;
  return native.writev(fd, buffers, vectorPosition(position));
}

function validateBufferArray(buffers) {
  if (!Array.isArray(buffers))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "buffers", "ArrayBufferView[]", buffers);
  for (var i = 0; i < buffers.length; i++)
    if (!ArrayBuffer.isView(buffers[i]))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "buffers", "ArrayBufferView[]", buffers);
}

// Options as node reads them: from the object itself (inherited properties count), no defaults
// merged in, a missing flag the call's own.
function optionsObject(options) {
  if (options == null || typeof options === "function")
    return @undefined;
  if (typeof options !== "object")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options", ["string", "object"], options);
  return options;
}

// [file, flags, encoding code, signal]
// "buffer" names no text encoding: node turns the bytes into text with it and fails.
function readFileEncodingCode(encoding) {
  if (encoding === "buffer")
    throw @makeErrorWithCode(ERR_UNKNOWN_ENCODING, encoding);
  return encodingCode(encoding);
}

function readFileArgs(path, options) {
  var code = 8;
  var flag;
  var signal;
  if (typeof options === "string") {
    code = readFileEncodingCode(options);
  } else if ((options = optionsObject(options)) !== @undefined) {
    code = readFileEncodingCode(options.encoding);
    signal = options.signal;
    if (signal !== @undefined)
      validateAbortSignal(signal, "options.signal");
    flag = options.flag;
  }
  if (isFd(path))
    return [getValidatedFd(path), 0, code, signal];
  path = getValidatedPath(path);
  return [path, stringToFlags(flag), code, signal];
}

function readFileSync(path, options) {
  // The common calls, a path and no options or an encoding, build no argument list.
  if (typeof path === "string") {
    if (options === @undefined)
      return native.readFile(getValidatedPath(path), O_RDONLY, 8);
    if (typeof options === "string") {
      var code = readFileEncodingCode(options);
      return native.readFile(getValidatedPath(path), O_RDONLY, code);
    }
    // An options object read in the same order as readFileArgs, without its argument list.
    if (typeof options === "object" && options !== null) {
      var code = readFileEncodingCode(options.encoding);
      var signal = options.signal;
      if (signal !== @undefined)
        validateAbortSignal(signal, "options.signal");
      var flag = options.flag;
      return native.readFile(getValidatedPath(path), flag === @undefined ? O_RDONLY : stringToFlags(flag), code);
    }
  }
  var args = readFileArgs(path, options);
  return native.readFile(args[0], args[1], args[2]);
}

// Text in UTF-8 stays a string: the native write converts it on its way out.
function dataBytes(data, encoding) {
  if (ArrayBuffer.isView(data))
    return bytesOf(data);
  validateStringAfterArrayBufferView(data, "data");
  if (!encoding || encoding === "utf8" || encoding === "utf-8")
    return data;
  // Not a text encoding: node's Buffer.from refuses it.
  if (encoding === "buffer")
    return require("node:buffer").Buffer.from(data, encoding);
  return encodeString(data, encoding);
}

// [file, bytes, flags, mode, flush, signal]
function writeFileArgs(path, data, options) {
  var encoding = "utf8";
  var flag = "w";
  var mode;
  var flush = false;
  var signal;
  if (typeof options === "string") {
    encodingCode(options);
    encoding = options;
  } else if ((options = optionsObject(options)) !== @undefined) {
    encoding = options.encoding;
    if (encoding !== "buffer" && encoding != null)
      encodingCode(encoding);
    signal = options.signal;
    if (signal !== @undefined)
      validateAbortSignal(signal, "options.signal");
    flush = options.flush ?? false;
    validateBoolean(flush, "options.flush");
    flag = options.flag || "w";
    mode = options.mode;
  }
  var bytes = dataBytes(data, encoding);
  if (isFd(path))
    return [getValidatedFd(path), bytes, 0, 0, flush, signal];
  path = getValidatedPath(path);
  return [path, bytes, stringToFlags(flag), parseFileMode(mode, "mode", 0o666), flush, signal];
}

function writeFileSync(path, data, options) {
  // The common call, a path, bytes or text and no options, builds no argument list.
  if (options === @undefined && typeof path === "string" && (typeof data === "string" || ArrayBuffer.isView(data)))
    return native.writeFile(getValidatedPath(path), typeof data === "string" ? data : bytesOf(data), O_WRONLY | O_CREAT | O_TRUNC, 0o666);
  var args = writeFileArgs(path, data, options);
  var file = args[0];
  var bytes = args[1];
  if (isFd(file)) {
    native.writeFile(file, bytes, 0, 0);
    if (args[4])
      native.fsync(file);
    return;
  }
  if (!args[4])
    return native.writeFile(file, bytes, args[2], args[3]);
  var fd = native.open(file, args[2], args[3]);
  try {
    native.writeFile(fd, bytes, 0, 0);
    native.fsync(fd);
  } finally {
    native.close(fd);
  }
}

function appendOptions(path, options) {
  options = getOptions(options, { encoding: "utf8", mode: 0o666, flag: "a" });
  options = { __proto__: null, ...options };
  if (!options.flag || isFd(path))
    options.flag = "a";
  return options;
}

function appendFileSync(path, data, options) {
  writeFileSync(path, data, appendOptions(path, options));
}

// Only an object (not a function) is read as the options; anything else is left alone, as node does.
function statOptions(options) {
  if (options === null || typeof options !== "object")
    return { bigint: false, throwIfNoEntry: true };
  return { bigint: !!options.bigint, throwIfNoEntry: options.throwIfNoEntry ?? true };
}

// [path, follow links, throw if missing, bigint]
function statArgs(path, options) {
  var { bigint, throwIfNoEntry } = statOptions(options);
  return [getValidatedPath(path), true, !!throwIfNoEntry, bigint];
}

function lstatArgs(path, options) {
  var { bigint, throwIfNoEntry } = statOptions(options);
  return [getValidatedPath(path), false, !!throwIfNoEntry, bigint];
}

function statResult(record, args) {
  return statsFromArray(record, args[3]);
}

// The synchronous stat calls share one record: each is read into its Stats before the next call.
var statValues = new Float64Array(18);

function statSync(path, options) {
  if (options === @undefined)
    return statsFromArray(native.stat(getValidatedPath(path), true, true, false, statValues), false);
  var args = statArgs(path, options);
  return statResult(native.stat(args[0], args[1], args[2], args[3], statValues), args);
}

function lstatSync(path, options) {
  var args = lstatArgs(path, options);
  return statResult(native.stat(args[0], args[1], args[2], args[3], statValues), args);
}

// [fd, bigint]
function fstatArgs(fd, options) {
  var { bigint } = statOptions(options);
  return [getValidatedFd(fd), bigint];
}

function fstatResult(record, args) {
  return statsFromArray(record, args[1]);
}

function fstatSync(fd, options) {
  var args = fstatArgs(fd, options);
  return fstatResult(native.fstat.@apply(native, args), args);
}

function statfsArgs(path, options) {
  var { bigint } = statOptions(options);
  return [getValidatedPath(path), bigint];
}

function statfsResult(record, args) {
  return statFsFromArray(record, args[1]);
}

function statfsSync(path, options) {
  var args = statfsArgs(path, options);
  return statfsResult(native.statfs.@apply(native, args), args);
}

// [path, with file types, as bytes, recursive, encoding]
function readdirArgs(path, options) {
  options = getOptions(options, { encoding: "utf8", withFileTypes: false, recursive: false });
  path = getValidatedPath(path);
  if (options.recursive != null)
    validateBoolean(options.recursive, "options.recursive");
  return [path, !!options.withFileTypes, options.encoding === "buffer", !!options.recursive, options.encoding];
}

// Names in an encoding other than UTF-8 or bytes are the UTF-8 bytes read in that encoding.
function encodedNames(names, encoding) {
  if (encoding == null || encoding === "buffer" || encodingCode(encoding) === 0)
    return names;
  return names.map((name) => Buffer.from(name).toString(encoding));
}

function readdirResult(listing, args) {
  if (!args[1])
    return encodedNames(listing, args[4]);
  var [names, kinds] = listing;
  names = encodedNames(names, args[4]);
  var entries = new Array(names.length);
  for (var i = 0; i < names.length; i++)
    entries[i] = new Dirent(names[i], kinds[i], args[0]);
  return entries;
}

function readdirSync(path, options) {
  var args = readdirArgs(path, options);
  if (!args[3])
    return readdirResult(native.readdir.@apply(native, args), args);
  return runSteps(readdirTreeSteps(args[0], args[1], args[2], args[4]));
}

// The UTF-8 length of a path, counted only when its UTF-16 length leaves it in doubt.
function utf8LengthOver(text, limit) {
  if (text.length * 3 < limit)
    return false;
  var bytes = 0;
  for (var i = 0; i < text.length; i++) {
    var unit = text.charCodeAt(i);
    bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : unit >= 0xd800 && unit < 0xdc00 ? 4 : unit >= 0xdc00 && unit < 0xe000 ? 0 : 3;
  }
  return bytes > limit;
}

function* readdirTreeSteps(path, withFileTypes, asBytes, encoding) {
  // Breadth first, as node lists a tree. A link to a folder is listed and, for names, walked into
  // under the link's own name, unless it leads back to a folder above it (two such links would
  // double the work at every level); paths stop growing at 1,024 bytes. A folder below the top
  // that vanished, is no folder or may not be read is left out.
  var result = [];
  var pending = [[path, "", -1]];
  var identities = [];
  function* identityOf(index) {
    if (identities[index] === @undefined) {
      var record = yield ["stat", [pending[index][0], true, false]];
      identities[index] = record === @undefined ? "" : record[0] + ":" + record[7];
    }
    return identities[index];
  }
  function* leadsBack(target, index) {
    var record = yield ["stat", [target, true, false]];
    if (record === @undefined || (record[1] & S_IFMT) !== S_IFDIR)
      return true;
    var identity = record[0] + ":" + record[7];
    for (var at = index; at >= 0; at = pending[at][2]) {
      if ((yield* identityOf(at)) === identity)
        return true;
    }
    return false;
  }
  for (var head = 0; head < pending.length; head++) {
    var [directory, relative] = pending[head];
    var listing;
    try {
      listing = yield ["readdir", [directory, true, false]];
    } catch (error) {
      // ELOOP: the kernel's own limit on links within one path
      if (head > 0 && (error?.code === "ENOENT" || error?.code === "ENOTDIR" || error?.code === "EPERM" || error?.code === "ELOOP"))
        continue;
      throw error;
    }
    var [names, kinds] = listing;
    for (var i = 0; i < names.length; i++) {
      var childRelative = relative ? relative + "/" + names[i] : names[i];
      if (relative && utf8LengthOver(childRelative, 1022))
        continue;
      if (withFileTypes)
        result.push(new Dirent(names[i], kinds[i], directory));
      else
        result.push(convertName(childRelative, asBytes, encoding));
      var child = directory + "/" + names[i];
      var walks = kinds[i] === 2 || (kinds[i] === 3 && !withFileTypes && !(yield* leadsBack(child, head)));
      if (walks && !utf8LengthOver(childRelative + "/" + names[i], 1024))
        pending.push([child, childRelative, head]);
    }
  }
  return result;
}

function convertName(name, asBytes, encoding) {
  if (asBytes)
    return require("node:buffer").Buffer.from(name, "utf8");
  if (encoding && encoding !== "utf8" && encoding !== "utf-8")
    return new TextDecoder("latin1").decode(new TextEncoder().encode(name)) === name ? name : name;
  return name;
}

function mkdirArgs(path, options) {
  var mode = 0o777;
  var recursive = false;
  if (typeof options === "number" || typeof options === "string")
    mode = parseFileMode(options, "mode");
  else if (options) {
    if (options.recursive !== @undefined)
      recursive = options.recursive;
    if (options.mode !== @undefined)
      mode = parseFileMode(options.mode, "mode");
  }
  validateBoolean(recursive, "options.recursive");
  return [getValidatedPath(path), mode, recursive];
}

function mkdirSync(path, options) {
  return native.mkdir.@apply(native, mkdirArgs(path, options));
}

// [prefix, encoding]
function mkdtempArgs(prefix, options) {
  options = getOptions(options, { encoding: "utf8" });
  if (typeof prefix !== "string" && !(prefix instanceof Uint8Array) && !fsBinding.isURL(prefix))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "prefix", "string, Buffer, or URL", prefix);
  return [getValidatedPath(prefix, "prefix"), options.encoding];
}

function mkdtempResult(made, args) {
  if (args[1] === "buffer")
    return Buffer.from(made);
  return encodedNames([made], args[1])[0];
}

function mkdtempSync(prefix, options) {
  var args = mkdtempArgs(prefix, options);
  return mkdtempResult(native.mkdtemp.@apply(native, args), args);
}

var recursiveRmdirWarned = false;

// The recursive form is rm's: [path, true, false] for native.rm, [path] for native.rmdir.
// As node: options left out are the defaults, but null is no options object.
function rmdirArgs(path, options) {
  path = getValidatedPath(path);
  if (options !== @undefined)
    validateObject(options, "options");
  if (options?.recursive) {
    validateBoolean(options.recursive, "options.recursive");
    if (!recursiveRmdirWarned && !process.noDeprecation) {
      recursiveRmdirWarned = true;
      process.emitWarning("In future versions of Node.js, fs.rmdir(path, { recursive: true }) will be removed. " +
        "Use fs.rm(path, { recursive: true }) instead", "DeprecationWarning", "DEP0147");
    }
    return [path, true, false];
  }
  return [path];
}

// A recursive rmdir of anything but a directory is the plain rmdir, so that it fails with ENOTDIR
// instead of removing a file.
function rmdirIsTree(record) {
  return (record[1] & S_IFMT) === S_IFDIR;
}

function rmdirSync(path, options) {
  var args = rmdirArgs(path, options);
  if (args.length > 1 && rmdirIsTree(native.stat(args[0], false, true)))
    return native.rm.@apply(native, args);
  native.rmdir(args[0]);
}

function pathArgs(path) {
  return [getValidatedPath(path)];
}

function unlinkSync(path) {
  native.unlink(getValidatedPath(path));
}

// [path, recursive, force]
function rmArgs(path, options) {
  path = getValidatedPath(path);
  if (options !== @undefined)
    validateObject(options, "options");
  var force = options?.force ?? false;
  var recursive = options?.recursive ?? false;
  validateBoolean(force, "options.force");
  validateBoolean(recursive, "options.recursive");
  var maxRetries = options?.maxRetries ?? 0;
  var retryDelay = options?.retryDelay ?? 100;
  validateUint32(maxRetries, "options.maxRetries");
  validateInt32(retryDelay, "options.retryDelay", 0);
  return [path, recursive, force, maxRetries, retryDelay];
}

// A removal can fail for a moment while another process still writes into the tree or descriptors
// run short; with maxRetries rm tries again after retryDelay ms, longer each time, as node's does.
function rmMayRetry(error) {
  var code = error?.code;
  return code === "EBUSY" || code === "EMFILE" || code === "ENFILE" || code === "ENOTEMPTY" || code === "EPERM";
}

var rmPauseCell;
function rmPause(milliseconds) {
  if (milliseconds <= 0)
    return;
  rmPauseCell ??= new Int32Array(new SharedArrayBuffer(4));
  Atomics.wait(rmPauseCell, 0, 0, milliseconds);
}

// rm first looks at the target without following links: a missing one is an error unless forced,
// a directory needs `recursive`. The error, or null when rm may go on.
function rmTargetError(record, args) {
  if (record !== @undefined && (record[1] & S_IFMT) === S_IFDIR && !args[1])
    return makeSystemError(68, "Path is a directory", { code: "EISDIR", message: "is a directory", path: args[0], syscall: "rm", errno: 21 });
  return null;
}

function rmSync(path, options) {
  var args = rmArgs(path, options);
  var record = native.stat(args[0], false, !args[2]);
  var error = rmTargetError(record, args);
  if (error)
    throw error;
  if (record === @undefined)
    return;
  for (var attempt = 1; ; attempt++) {
    try {
      return native.rm(args[0], args[1], args[2]);
    } catch (failure) {
      if (attempt > args[3] || !rmMayRetry(failure))
        throw failure;
      rmPause(attempt * args[4]);
    }
  }
}

function renameArgs(oldPath, newPath) {
  return [getValidatedPath(oldPath, "oldPath"), getValidatedPath(newPath, "newPath")];
}

function renameSync(oldPath, newPath) {
  native.rename.@apply(native, renameArgs(oldPath, newPath));
}

function linkArgs(existingPath, newPath) {
  return [getValidatedPath(existingPath, "existingPath"), getValidatedPath(newPath, "newPath")];
}

function linkSync(existingPath, newPath) {
  native.link.@apply(native, linkArgs(existingPath, newPath));
}

function symlinkArgs(target, path, type) {
  if (type != null && typeof type !== "string")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "type", "string", type);
  if (typeof type === "string" && type !== "dir" && type !== "file" && type !== "junction") {
    var typeError = new Error(`Symlink type must be one of "dir", "file", or "junction". Received "${type}"`);
    typeError.code = "ERR_FS_INVALID_SYMLINK_TYPE";
    throw typeError;
  }
  return [getValidatedPath(target, "target"), getValidatedPath(path)];
}

function symlinkSync(target, path, type) {
  native.symlink.@apply(native, symlinkArgs(target, path, type));
}

function readlinkArgs(path, options) {
  options = getOptions(options, { encoding: "utf8" });
  return [getValidatedPath(path, "oldPath"), encodingCode(options.encoding)];
}

function readlinkSync(path, options) {
  return native.readlink.@apply(native, readlinkArgs(path, options));
}

function realpathArgs(path, options) {
  options = getOptions(options, { encoding: "utf8" });
  return [getValidatedPath(path), encodingCode(options.encoding)];
}

// realpath (not its native form) takes any value as text, as node's does.
function realpathTextArgs(path, options) {
  if (typeof path !== "string" && !(path instanceof Uint8Array) && !fsBinding.isURL(path))
    path += "";
  return realpathArgs(path, options);
}

// node resolves the path one name at a time: it lstats each, and stats each link before it reads
// it. Its failure names the call that failed and the path as resolved so far, absolute; a link that
// resolves is followed before the next name.
function realpathWalkError(error, path) {
  if (!error || error.syscall !== "realpath")
    return error;
  var names = pathModule.resolve(path).split("/");
  var resolved = "";
  for (var i = 0; i < names.length; i++) {
    if (names[i] === "")
      continue;
    var part = resolved + "/" + names[i];
    try {
      var record = native.stat(part, false, true);
      if ((record[1] & S_IFMT) !== S_IFLNK) {
        resolved = part;
        continue;
      }
      native.stat(part, true, true);
      resolved = native.realpath(part, encodingCode("utf8"));
    } catch (partError) {
      return partError;
    }
  }
  return error;
}

function realpathSync(path, options) {
  var args = realpathTextArgs(path, options);
  try {
    return native.realpath.@apply(native, args);
  } catch (error) {
    throw realpathWalkError(error, args[0]);
  }
}
realpathSync.native = function realpathSync(path, options) {
  return native.realpath.@apply(native, realpathArgs(path, options));
};

function chmodArgs(path, mode) {
  return [getValidatedPath(path), parseFileMode(mode, "mode")];
}

function chmodSync(path, mode) {
  native.chmod.@apply(native, chmodArgs(path, mode));
}

function fchmodArgs(fd, mode) {
  return [fd, parseFileMode(mode, "mode")];
}

function fchmodSync(fd, mode) {
  native.fchmod.@apply(native, withValidatedFd(fchmodArgs(fd, mode)));
}

function validateId(id, name) {
  validateInteger(id, name, -1, 4294967295);
  return id;
}

function chownArgs(path, uid, gid) {
  return [getValidatedPath(path), validateId(uid, "uid"), validateId(gid, "gid"), true];
}

function lchownArgs(path, uid, gid) {
  return [getValidatedPath(path), validateId(uid, "uid"), validateId(gid, "gid"), false];
}

function chownSync(path, uid, gid) {
  native.chown.@apply(native, chownArgs(path, uid, gid));
}

function lchownSync(path, uid, gid) {
  native.chown.@apply(native, lchownArgs(path, uid, gid));
}

function fchownArgs(fd, uid, gid) {
  return [fd, validateId(uid, "uid"), validateId(gid, "gid")];
}

function fchownSync(fd, uid, gid) {
  native.fchown.@apply(native, withValidatedFd(fchownArgs(fd, uid, gid)));
}

// As node: the length is checked before the callback and the path; undefined means 0, null is an
// error.
function truncateLength(len) {
  if (len === @undefined)
    return 0;
  validateInteger(len, "len");
  return Math.max(0, len);
}

var truncateFdWarned = false;
function showTruncateDeprecation() {
  if (truncateFdWarned || process.noDeprecation)
    return;
  truncateFdWarned = true;
  process.emitWarning("Using fs.truncate with a file descriptor is deprecated. Please use fs.ftruncate with a file descriptor instead.",
    "DeprecationWarning", "DEP0081");
}

function truncateSync(path, len) {
  if (isFd(path)) {
    showTruncateDeprecation();
    return ftruncateSync(path, len);
  }
  path = getValidatedPath(path);
  var length;
  try {
    length = truncateLength(len);
  } catch (error) {
    // node opens the file before it looks at the length: a file that cannot be opened reports that.
    native.close(native.open(path, O_RDWR, 0o666));
    throw error;
  }
  native.truncate(path, length);
}

function ftruncateSync(fd, len = 0) {
  len = truncateLength(len);
  native.ftruncate(getValidatedFd(fd), len);
}

function fsyncSync(fd) {
  native.fsync(getValidatedFd(fd));
}

function fdatasyncSync(fd) {
  native.fdatasync(getValidatedFd(fd));
}

// Seconds since the epoch, as node's utimes take them: numbers, numeric strings or Dates.
function toUnixTimestamp(time, name = "time") {
  if (typeof time === "string" && +time == time)
    return +time;
  if (Number.isFinite(time)) {
    if (time < 0)
      return Date.now() / 1000;
    return time;
  }
  if (time instanceof Date)
    return time.getTime() / 1000;
  throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "Date, Time in seconds", time);
}

// Node names the times "time" for a path and "atime"/"mtime" for a descriptor.
function utimesArgs(path, atime, mtime) {
  return [getValidatedPath(path), toUnixTimestamp(atime), toUnixTimestamp(mtime), true];
}

function lutimesArgs(path, atime, mtime) {
  return [getValidatedPath(path), toUnixTimestamp(atime), toUnixTimestamp(mtime), false];
}

function utimesSync(path, atime, mtime) {
  native.utimes.@apply(native, utimesArgs(path, atime, mtime));
}

function lutimesSync(path, atime, mtime) {
  native.utimes.@apply(native, lutimesArgs(path, atime, mtime));
}

function futimesArgs(fd, atime, mtime) {
  return [fd, toUnixTimestamp(atime, "atime"), toUnixTimestamp(mtime, "mtime")];
}

function futimesSync(fd, atime, mtime) {
  native.futimes.@apply(native, withValidatedFd(futimesArgs(fd, atime, mtime)));
}

function copyFileArgs(src, dest, mode) {
  src = getValidatedPath(src, "src");
  dest = getValidatedPath(dest, "dest");
  mode = validMode(mode, 0);
  // Copy-on-write clones are asked for, not required: the plain copy is what every file system gives.
  return [src, dest, (mode & COPYFILE_EXCL) !== 0];
}

function copyFileSync(src, dest, mode) {
  native.copyFile.@apply(native, copyFileArgs(src, dest, mode));
}

// cp: files, links and trees, with node's options and its ERR_FS_CP_* checks. Written once as
// steps (see runSteps) that both the synchronous and the pooled form run.
function cpArgs(src, dest, options) {
  return [getValidatedPath(src, "src"), getValidatedPath(dest, "dest"), validateCpOptions(options)];
}

function* cpSteps(src, dest, options) {
  var srcRecord = yield ["stat", [src, !!options.dereference, true]];
  var destRecord = yield ["stat", [dest, !!options.dereference, false]];
  var srcIsDir = (srcRecord[1] & S_IFMT) === S_IFDIR;
  if (destRecord !== @undefined) {
    if (srcRecord[0] === destRecord[0] && srcRecord[7] === destRecord[7])
      throw makeSystemError(63, "Invalid src or dest", { message: "src and dest cannot be the same", path: dest, syscall: "cp", errno: 22, code: "EINVAL" });
    var destIsDir = (destRecord[1] & S_IFMT) === S_IFDIR;
    if (srcIsDir && !destIsDir)
      throw makeSystemError(62, "Cannot overwrite non-directory with directory", { message: "cannot overwrite " + dest + " with " + src, path: dest, syscall: "cp", errno: 21, code: "EISDIR" });
    if (!srcIsDir && destIsDir)
      throw makeSystemError(65, "Cannot overwrite directory with non-directory", { message: "cannot overwrite " + dest + " with " + src, path: dest, syscall: "cp", errno: 20, code: "ENOTDIR" });
  }
  var resolvedSrc = pathModule.resolve(src);
  var resolvedDest = pathModule.resolve(dest);
  if (srcIsDir && (resolvedDest + "/").startsWith(resolvedSrc + "/") && resolvedDest !== resolvedSrc)
    throw makeSystemError(63, "Invalid src or dest", { message: "cannot copy " + src + " to a subdirectory of self " + dest, path: dest, syscall: "cp", errno: 22, code: "EINVAL" });
  if (srcIsDir && !options.recursive)
    throw makeSystemError(68, "Path is a directory", { message: src + " is a directory (not copied)", path: src, syscall: "cp", errno: 21, code: "EISDIR" });
  if (options.filter && !(yield [kFilter, [options.filter, src, dest]]))
    return;
  var parent = pathModule.dirname(dest);
  if (!(yield ["exists", [parent]]))
    yield ["mkdir", [parent, 0o777, true]];
  if (options.filter || options.dereference || options.preserveTimestamps)
    return yield* copyEntrySteps(src, dest, srcRecord, options);
  // Without a per-entry option the whole copy is one native call: the tree is walked once and its
  // files copied in parallel on the worker pool, with the outcomes of the steps below.
  try {
    yield ["cpTree", [pathModule.resolve(src), pathModule.resolve(dest), options.errorOnExist, options.force, options.verbatimSymlinks]];
  } catch (error) {
    if (error?.code === "EEXIST" && error.syscall === "copyfile") {
      // Named as the caller named the destination.
      var existing = error.dest.startsWith(resolvedDest + "/") ? dest + error.dest.slice(resolvedDest.length) : error.dest;
      throw makeSystemError("ERR_FS_CP_EEXIST", "Target already exists", { message: existing + " already exists", path: existing, syscall: "cp", errno: 17, code: "EEXIST" });
    }
    if (error?.code === "EINVAL" && error.syscall === "symlink" && error.dest) {
      // The tree copy refused to replace a link; the reason is told as node tells it.
      var linkTarget = yield ["readlink", [error.path, 0]];
      if (!options.verbatimSymlinks && !pathModule.isAbsolute(linkTarget))
        linkTarget = pathModule.resolve(pathModule.dirname(error.path), linkTarget);
      var named = error.dest === resolvedDest || error.dest.startsWith(resolvedDest + "/") ? dest + error.dest.slice(resolvedDest.length) : error.dest;
      var clash = yield* linkClashSteps(linkTarget, error.dest, named);
      if (clash)
        throw clash;
    }
    if (error?.code === "ENOTSUP" && error.syscall === "copyfile") {
      var kind = (yield ["stat", [error.path, false, true]])[1] & S_IFMT;
      if (kind === 0o10000)
        throw makeSystemError(64, "Cannot copy a FIFO pipe", { message: "cannot copy a FIFO pipe: " + error.dest, path: error.dest, syscall: "cp", errno: 22, code: "EINVAL" });
      if (kind === 0o140000)
        throw makeSystemError(66, "Cannot copy a socket file", { message: "cannot copy a socket file: " + error.dest, path: error.dest, syscall: "cp", errno: 22, code: "EINVAL" });
    }
    throw error;
  }
}

function validateCpOptions(options) {
  if (options == null)
    options = {};
  validateObject(options, "options");
  var merged = { __proto__: null, dereference: false, errorOnExist: false, force: true, preserveTimestamps: false, recursive: false, verbatimSymlinks: false, ...options };
  validateBoolean(merged.dereference, "options.dereference");
  validateBoolean(merged.errorOnExist, "options.errorOnExist");
  validateBoolean(merged.force, "options.force");
  validateBoolean(merged.preserveTimestamps, "options.preserveTimestamps");
  validateBoolean(merged.recursive, "options.recursive");
  validateBoolean(merged.verbatimSymlinks, "options.verbatimSymlinks");
  if (merged.filter != null)
    validateFunction(merged.filter, "options.filter");
  if (merged.dereference && merged.verbatimSymlinks)
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "cp options", "dereference and verbatimSymlinks", "cannot be used together");
  return merged;
}

function* copyEntrySteps(src, dest, record, options) {
  var kind = record[1] & S_IFMT;
  if (kind === S_IFDIR) {
    var destRecord = yield ["stat", [dest, false, false]];
    if (destRecord === @undefined)
      yield ["mkdir", [dest, record[1] & 0o7777, false]];
    var names = yield ["readdir", [src, false, false]];
    for (var i = 0; i < names.length; i++) {
      var from = src + "/" + names[i];
      var to = dest + "/" + names[i];
      if (options.filter && !(yield [kFilter, [options.filter, from, to]]))
        continue;
      yield* copyEntrySteps(from, to, yield ["stat", [from, !!options.dereference, true]], options);
    }
    if (destRecord === @undefined)
      yield ["chmod", [dest, record[1] & 0o7777]];
    return;
  }
  if (kind === S_IFLNK) {
    var target = yield ["readlink", [src, 0]];
    if (!options.verbatimSymlinks && !pathModule.isAbsolute(target))
      target = pathModule.resolve(pathModule.dirname(src), target);
    if ((yield ["stat", [dest, false, false]]) !== @undefined) {
      var clash = yield* linkClashSteps(target, dest, dest);
      if (clash)
        throw clash;
      yield ["unlink", [dest]];
    }
    yield ["symlink", [target, dest]];
    return;
  }
  if (kind === 0o10000)
    throw makeSystemError(64, "Cannot copy a FIFO pipe", { message: "cannot copy a FIFO pipe: " + dest, path: dest, syscall: "cp", errno: 22, code: "EINVAL" });
  if (kind === 0o140000)
    throw makeSystemError(66, "Cannot copy a socket file", { message: "cannot copy a socket file: " + dest, path: dest, syscall: "cp", errno: 22, code: "EINVAL" });
  var exists = (yield ["stat", [dest, false, false]]) !== @undefined;
  if (exists) {
    if (!options.force) {
      if (options.errorOnExist)
        throw makeSystemError("ERR_FS_CP_EEXIST", "Target already exists", { message: dest + " already exists", path: dest, syscall: "cp", errno: 17, code: "EEXIST" });
      return;
    }
    yield ["unlink", [dest]];
  }
  yield ["copyFile", [src, dest, false]];
  if (options.preserveTimestamps)
    yield ["utimes", [dest, record[10] + record[11] / 1e9, record[12] + record[13] / 1e9, true]];
}

// Whether `inner` is `outer` or lies below it, by whole components.
function isWithin(inner, outer) {
  var innerParts = pathModule.resolve(inner).split("/").filter(Boolean);
  return pathModule.resolve(outer).split("/").filter(Boolean).every((part, i) => innerParts[i] === part);
}

// A link already at `dest` is not replaced when it points at the source link's `target` or below
// it (the copy would point into itself), nor when it names a directory holding `target` (node takes
// removing that link for removing what the source points into). Gives the error, or nothing when it may go;
// `named` is `dest` as the caller named it. The tree copy keeps the same rule.
function* linkClashSteps(target, dest, named) {
  var existing;
  try {
    existing = yield ["readlink", [dest, 0]];
  } catch {
    return @undefined;
  }
  var onto = pathModule.resolve(pathModule.dirname(dest), existing);
  if (isWithin(onto, target))
    return makeSystemError(63, "Invalid src or dest", { message: "cannot copy " + target + " to a subdirectory of self " + onto, path: named, syscall: "cp", errno: 22, code: "EINVAL" });
  if (isWithin(target, onto) && ((yield ["stat", [dest, true, false]])?.[1] & S_IFMT) === S_IFDIR)
    return makeSystemError("ERR_FS_CP_SYMLINK_TO_SUBDIRECTORY", "Cannot overwrite symlink in subdirectory of self", { message: "cannot overwrite " + onto + " with " + target, path: named, syscall: "cp", errno: 22, code: "EINVAL" });
  return @undefined;
}

function cpSync(src, dest, options) {
  try {
    runSteps(cpSteps.@apply(@undefined, cpArgs(src, dest, options)));
  } catch (error) {
    // node's synchronous copy gives EINVAL's number for a folder copied without recursive.
    if (error?.code === "ERR_FS_EISDIR" && error.errno === 21) {
      error.errno = 22;
      if (error.info)
        error.info.errno = 22;
    }
    throw error;
  }
}

// Dir: the entries of one directory, read when it is opened.
var kDirEntries = Symbol("entries");
var kDirClosed = Symbol("closed");

class Dir {
  constructor(path, entries) {
    this[kDirEntries] = entries;
    this[kDirClosed] = false;
    Object.defineProperty(this, "path", { __proto__: null, value: path, enumerable: false });
  }
  get path() {
    return @undefined;
  }
  readSync() {
    if (this[kDirClosed])
      throw @makeErrorWithCode(ERR_DIR_CLOSED, "Directory handle was closed");
    return this[kDirEntries].shift() ?? null;
  }
  read(callback) {
    if (callback === @undefined)
      return new Promise((resolve, reject) => {
        try {
          resolve(this.readSync());
        } catch (error) {
          reject(error);
        }
      });
    validateFunction(callback, "callback");
    var entry;
    try {
      entry = this.readSync();
    } catch (error) {
      process.nextTick(callback, error);
      return;
    }
    process.nextTick(callback, null, entry);
  }
  closeSync() {
    if (this[kDirClosed])
      throw @makeErrorWithCode(ERR_DIR_CLOSED, "Directory handle was closed");
    this[kDirClosed] = true;
    this[kDirEntries] = [];
  }
  close(callback) {
    if (callback === @undefined)
      return new Promise((resolve, reject) => {
        try {
          resolve(this.closeSync());
        } catch (error) {
          reject(error);
        }
      });
    validateFunction(callback, "callback");
    try {
      this.closeSync();
    } catch (error) {
      process.nextTick(callback, error);
      return;
    }
    process.nextTick(callback, null);
  }
  async *entries() {
    try {
      while (true) {
        var entry = this.readSync();
        if (entry === null)
          break;
        yield entry;
      }
    } finally {
      if (!this[kDirClosed])
        this.closeSync();
    }
  }
  [Symbol.asyncIterator]() {
    return this.entries();
  }
}

// [path, recursive]
function opendirArgs(path, options) {
  path = getValidatedPath(path);
  options = getOptions(options, { encoding: "utf8" });
  if (options.bufferSize !== @undefined)
    validateInteger(options.bufferSize, "options.bufferSize", 1, 4294967295);
  if (options.recursive !== @undefined)
    validateBoolean(options.recursive, "options.recursive");
  return [path, !!options.recursive];
}

// `named`: the error of a failed opening names the path, as node's callback and promise forms do
// (its sync form does not).
function* opendirSteps(path, recursive, named) {
  var entries;
  try {
    entries = recursive ? yield* readdirTreeSteps(path, true, false, "utf8") : readdirResult(yield ["readdir", [path, true, false]], [path, true]);
  } catch (error) {
    // The listing is read at once, but the failure is the opening's, as node reports it.
    if (error?.syscall === "scandir") {
      error.syscall = "opendir";
      if (named) {
        error.message = error.message.replace(/, scandir /s, ", opendir ");
      } else {
        error.message = error.message.replace(/, scandir .*$/s, ", opendir");
        error.path = @undefined;
      }
    }
    throw error;
  }
  return new Dir(path, entries);
}

function opendirSync(path, options) {
  return runSteps(opendirSteps.@apply(@undefined, opendirArgs(path, options)));
}

// watchFile: each watched path is polled with stat on a timer; listeners get (current, previous).
// The first status is read at once, so a change right after the call is seen.
var statWatchers = new Map();

var EventEmitter = require("node:events");
var kWatch = Symbol("kWatch");

// An event emitter, as node's: 'change' (current, previous) on every difference, 'stop' after stop().
class StatWatcher extends EventEmitter {
  constructor(path, interval, bigint) {
    super();
    var watch = { path, bigint, polling: false, stopped: false, previous: @undefined, timer: @undefined };
    this[kWatch] = watch;
    // A path that cannot be read (missing, no permission) polls as zeroed statuses: never a throw.
    var record;
    try {
      record = native.stat(path, true, false);
    } catch (error) {
      record = @undefined;
    }
    watch.previous = statsFromArray(record ?? new Float64Array(18), bigint);
    // While a hook listens the watcher is one handle (node's STATWATCHER), its changes its
    // callbacks, and its polling timer is its own business.
    watch.asyncRecord = asyncResources.active ? asyncResources.init("STATWATCHER", this) : @undefined;
    if (watch.asyncRecord === @undefined)
      watch.timer = setInterval(() => this.check(), interval);
    else
      watch.timer = asyncResources.internal(setInterval, () => this.check(), interval);
    // Such a path at the start is reported once, with zeroed statuses, as node's poller does.
    if (record === @undefined) {
      var firstChange = () => watch.stopped || this.emit("change", watch.previous, watch.previous);
      if (watch.asyncRecord !== @undefined)
        asyncResources.runSoon(watch.asyncRecord, firstChange);
      else
        process.nextTick(firstChange);
    }
  }
  // Each poll's stat runs on the worker pool; a poll still out skips the next tick.
  check() {
    var watch = this[kWatch];
    if (watch.polling)
      return;
    watch.polling = true;
    pool.stat((error, record) => {
      watch.polling = false;
      if (!watch.stopped)
        this.compare(statsFromArray(record ?? new Float64Array(18), watch.bigint));
    }, watch.path, true, false);
  }
  compare(current) {
    var watch = this[kWatch];
    var previous = watch.previous;
    if (current.mtimeMs == previous.mtimeMs && current.ctimeMs == previous.ctimeMs && current.size == previous.size && current.ino == previous.ino && current.nlink == previous.nlink && current.mode == previous.mode)
      return;
    watch.previous = current;
    if (watch.asyncRecord !== @undefined)
      asyncResources.run(watch.asyncRecord, this.emit, this, "change", current, previous);
    else
      this.emit("change", current, previous);
  }
  ref() {
    this[kWatch].timer.ref?.();
    return this;
  }
  unref() {
    this[kWatch].timer.unref?.();
    return this;
  }
  stop() {
    var watch = this[kWatch];
    if (watch.stopped)
      return;
    watch.stopped = true;
    clearInterval(watch.timer);
    if (watch.asyncRecord !== @undefined) {
      asyncResources.destroy(watch.asyncRecord);
      watch.asyncRecord = @undefined;
    }
    process.nextTick(() => this.emit("stop"));
  }
}

function watchFile(filename, options, listener) {
  filename = pathModule.resolve(getValidatedPath(filename, "filename"));
  // Any non-object in the options place is the listener, as node reads it.
  if (options === null || typeof options !== "object") {
    listener = options;
    options = {};
  }
  options = { interval: 5007, persistent: true, bigint: false, ...options };
  validateFunction(listener, "listener");
  validateInteger(options.interval, "interval", 0, 4294967295);
  var watcher = statWatchers.get(filename);
  if (watcher === @undefined) {
    watcher = new StatWatcher(filename, options.interval, !!options.bigint);
    if (options.persistent === false)
      watcher.unref();
    statWatchers.set(filename, watcher);
  }
  watcher.addListener("change", listener);
  return watcher;
}

function unwatchFile(filename, listener) {
  filename = pathModule.resolve(getValidatedPath(filename, "filename"));
  var watcher = statWatchers.get(filename);
  if (watcher === @undefined)
    return;
  if (typeof listener === "function")
    watcher.removeListener("change", listener);
  else
    watcher.removeAllListeners("change");
  if (watcher.listenerCount("change") === 0) {
    watcher.stop();
    statWatchers.delete(filename);
  }
}

// Removes and returns the callback that ends `args`; throws node's error when there is none.
function takeCallback(args, arity) {
  var callback = args[args.length - 1];
  if (typeof callback !== "function")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "cb", "function", args.length >= arity ? callback : @undefined);
  args.pop();
  return callback;
}

var pool = native.async;
var asyncResources = @lazy(async_resource_state);
var getAsyncContext = @getAsyncContext;
var setAsyncContext = @setAsyncContext;

// The calls on the pool whose callbacks have not returned yet, for process._getActiveRequests()
// and process.getActiveResourcesInfo().
class FSReqCallback {}
var pendingRequests = new Set();
var SetPrototypeAdd = Set.prototype.add;
var SetPrototypeDelete = Set.prototype.delete;
var SetPrototypeForEach = Set.prototype.forEach;

function listPendingRequests() {
  var pairs = [];
  SetPrototypeForEach.@call(pendingRequests, (request) => {
    @putByValDirect(pairs, pairs.length, request);
    @putByValDirect(pairs, pairs.length, "FSReqCallback");
  });
  return pairs;
}
var requestListers = @lazy(active_handles_registry).requests;
@putByValDirect(requestListers, requestListers.length, listPendingRequests);

// Runs one native call on the worker pool; the callback gets (error) or (null, value) on the event
// loop, `map(value, args)` making the value.
// The callback runs under the async context of the code that made the call and, with async hooks
// listening, as the request's resource.
function queue(callback, name, args, map) {
  var request = new FSReqCallback();
  var context = getAsyncContext();
  var record = asyncResources.active ? asyncResources.init("FSREQCALLBACK", request) : @undefined;
  var finish = (results) => {
    var error = results[0], value = results[1];
    if (error || !map)
      return callback.@apply(@undefined, results);
    var result;
    try {
      result = map(value, args);
    } catch (mapError) {
      return callback(mapError);
    }
    callback(null, result);
  };
  var done = (...results) => {
    var previous = getAsyncContext();
    if (context !== previous)
      setAsyncContext(context);
    try {
      if (record === @undefined)
        finish(results);
      else
        asyncResources.runCompletion(record, finish, @undefined, results);
    } catch (error) {
      // The uncaught-exception handling runs under the callback's context.
      asyncResources.noteThrownContext(context);
      throw error;
    } finally {
      SetPrototypeDelete.@call(pendingRequests, request);
      if (context !== previous)
        setAsyncContext(previous);
    }
  };
  SetPrototypeAdd.@call(pendingRequests, request);
  try {
    pool[name].@call(pool, done, ...args);
  } catch (error) {
    SetPrototypeDelete.@call(pendingRequests, request);
    throw error;
  }
}

// The callback form of a call that is one native operation: `prepare` checks the arguments
// (throwing at once, as node) and gives the native call's.
function pooledForm(name, prepare, nativeName, map, arity = 3) {
  return {
    [name](...args) {
      var callback = takeCallback(args, arity);
      queue(callback, nativeName, prepare.@apply(@undefined, args), map);
    },
  }[name];
}

// The `...Args` of the descriptor calls leave the descriptor to be checked last, as node does.
function withValidatedFd(args) {
  args[0] = getValidatedFd(args[0]);
  return args;
}

// As pooledForm for the calls node checks the other arguments of before the callback; with
// `fdLast`, the descriptor after the callback.
function argumentsFirstForm(name, prepare, nativeName, map, arity = 3, fdLast = false) {
  return {
    [name](...args) {
      var callback;
      if (typeof args[args.length - 1] === "function" || args.length >= arity)
        callback = args.pop();
      var prepared = prepare.@apply(@undefined, args);
      if (typeof callback !== "function")
        throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "cb", "function", callback);
      queue(callback, nativeName, fdLast ? withValidatedFd(prepared) : prepared, map);
    },
  }[name];
}

var access = argumentsFirstForm("access", accessArgs, "access");
var chmod = argumentsFirstForm("chmod", chmodArgs, "chmod");
var chown = pooledForm("chown", chownArgs, "chown", @undefined, 4);
var fchmod = argumentsFirstForm("fchmod", fchmodArgs, "fchmod", @undefined, 3, true);
var fchown = argumentsFirstForm("fchown", fchownArgs, "fchown", @undefined, 4, true);
var fdatasync = pooledForm("fdatasync", fdArgs, "fdatasync", @undefined, 2);
var fsync = pooledForm("fsync", fdArgs, "fsync", @undefined, 2);
var futimes = argumentsFirstForm("futimes", futimesArgs, "futimes", @undefined, 4, true);
var lchown = pooledForm("lchown", lchownArgs, "chown", @undefined, 4);
var link = pooledForm("link", linkArgs, "link");
var lutimes = pooledForm("lutimes", lutimesArgs, "utimes", @undefined, 4);
var mkdtemp = pooledForm("mkdtemp", mkdtempArgs, "mkdtemp", mkdtempResult);
var rename = pooledForm("rename", renameArgs, "rename");
// The callback is the last argument whatever their number, as node takes it.
var symlink = pooledForm("symlink", symlinkArgs, "symlink", @undefined, 1);
var unlink = pooledForm("unlink", pathArgs, "unlink", @undefined, 2);
var utimes = pooledForm("utimes", utimesArgs, "utimes", @undefined, 4);
var fstat = pooledForm("fstat", fstatArgs, "fstat", fstatResult);
var lstat = pooledForm("lstat", lstatArgs, "stat", statResult);
var stat = pooledForm("stat", statArgs, "stat", statResult);
var statfs = pooledForm("statfs", statfsArgs, "statfs", statfsResult);
var mkdir = pooledForm("mkdir", mkdirArgs, "mkdir");
// A call with an abort signal: already aborted, nothing is opened and the callback gets node's
// AbortError; aborted while the call runs, the callback gets it whatever the call did.
function abortable(signal, callback) {
  if (!signal)
    return callback;
  if (signal.aborted) {
    process.nextTick(callback, new AbortError(@undefined, { cause: signal.reason }));
    return null;
  }
  return (error, value) => {
    if (signal.aborted)
      return callback(new AbortError(@undefined, { cause: signal.reason }));
    if (error)
      return callback(error);
    callback(null, value);
  };
}

function readFile(path, options, callback) {
  if (typeof options === "function") {
    callback = options;
    options = @undefined;
  }
  validateFunction(callback, "cb");
  var args = readFileArgs(path, options);
  var done = abortable(args[3], callback);
  if (!done)
    return;
  // While a hook listens, a file read by its path is node's requests, one after the other.
  if (asyncResources.active && typeof args[0] !== "number" && args[3] === @undefined)
    readFileInSteps(args[0], args[1], typeof options === "string" ? options : optionsObject(options)?.encoding, done);
  else
    queue(done, "readFile", args);
}

// readFile as node makes it: open, fstat, the reads up to the size (or to the end, for a file of
// no size), close, and the callback as the close's.
function readFileInSteps(path, flags, encoding, callback) {
  open(path, flags, 0o666, (error, fd) => {
    if (error)
      return callback(error);
    var failed = (error) => close(fd, () => callback(error));
    fstat(fd, (error, stats) => {
      if (error)
        return failed(error);
      var size = stats.isFile() ? stats.size : 0;
      var chunks = [];
      var total = 0;
      var readMore = () => {
        var buffer = Buffer.allocUnsafe(size > total ? size - total : 64 * 1024);
        read(fd, buffer, 0, buffer.length, null, (error, bytesRead) => {
          if (error)
            return failed(error);
          if (bytesRead > 0) {
            chunks.push(bytesRead === buffer.length ? buffer : buffer.subarray(0, bytesRead));
            total += bytesRead;
          }
          if (bytesRead > 0 && (size === 0 || total < size))
            return readMore();
          close(fd, (error) => {
            if (error)
              return callback(error);
            var data = Buffer.concat(chunks, total);
            callback(null, encoding && encoding !== "buffer" ? data.toString(encoding) : data);
          });
        });
      };
      readMore();
    });
  });
}
var readlink = pooledForm("readlink", readlinkArgs, "readlink");
function realpath(path, options, callback) {
  if (typeof options === "function") {
    callback = options;
    options = @undefined;
  }
  validateFunction(callback, "cb");
  var args = realpathTextArgs(path, options);
  queue((error, value) => (error ? callback(realpathWalkError(error, args[0])) : callback(null, value)), "realpath", args);
}
realpath.native = pooledForm("realpath", realpathArgs, "realpath");
function cp(src, dest, options, callback) {
  if (typeof options === "function") {
    callback = options;
    options = @undefined;
  }
  validateFunction(callback, "cb");
  queueSteps(cpSteps.@apply(@undefined, cpArgs(src, dest, options)), (error) => (error ? callback(error) : callback(null, @undefined)));
}

function opendir(path, options, callback) {
  if (typeof options === "function") {
    callback = options;
    options = @undefined;
  }
  validateFunction(callback, "callback");
  queueSteps(opendirSteps.@apply(@undefined, [...opendirArgs(path, options), true]), callback);
}

function close(fd, callback = () => {}) {
  validateFunction(callback, "cb");
  queue(callback, "close", fdArgs(fd));
}

function copyFile(src, dest, mode, callback) {
  if (typeof mode === "function") {
    callback = mode;
    mode = 0;
  }
  // The paths first, the mode after the callback, as node checks them.
  getValidatedPath(src, "src");
  getValidatedPath(dest, "dest");
  validateFunction(callback, "cb");
  queue(callback, "copyFile", copyFileArgs(src, dest, mode));
}

function ftruncate(fd, len = 0, callback) {
  if (typeof len === "function") {
    callback = len;
    len = 0;
  }
  len = truncateLength(len);
  validateFunction(callback, "cb");
  queue(callback, "ftruncate", [getValidatedFd(fd), len]);
}

function truncate(path, len, callback) {
  if (isFd(path)) {
    showTruncateDeprecation();
    return ftruncate(path, len, callback);
  }
  if (typeof len === "function") {
    callback = len;
    len = 0;
  }
  len = truncateLength(len);
  validateFunction(callback, "cb");
  queue(callback, "truncate", [getValidatedPath(path), len]);
}

function open(path, flags, mode, callback) {
  if (typeof flags === "function") {
    callback = flags;
    flags = "r";
    mode = @undefined;
  } else if (typeof mode === "function") {
    callback = mode;
    mode = @undefined;
  }
  var args = openArgs(path, flags, mode);
  validateFunction(callback, "cb");
  queue(callback, "open", args);
}

function readdir(path, options, callback) {
  if (typeof options === "function") {
    callback = options;
    options = @undefined;
  }
  validateFunction(callback, "cb");
  var args = readdirArgs(path, options);
  if (args[3])
    return readdirTreeQueued(args[0], args[1], args[2], args[4], callback);
  queue(callback, "readdir", args, readdirResult);
}

// The asynchronous tree, by the rules of readdirTreeSteps: each folder is asked of the pool as soon
// as its parent's listing names it, so the pool reads many folders at once, and the result is put
// together in the same breadth-first order as the synchronous form's.
function readdirTreeQueued(path, withFileTypes, asBytes, encoding, callback) {
  var nodes = [{ directory: path, relative: "", parent: -1, entries: null, children: [] }];
  var identities = [];
  var outstanding = 0;
  var failed = false;
  function fail(error) {
    if (!failed) {
      failed = true;
      callback(error);
    }
  }
  function settled() {
    if (--outstanding !== 0 || failed)
      return;
    var result = [];
    for (var at = 0, order = [0]; at < order.length; at++) {
      var node = nodes[order[at]];
      for (var i = 0; i < node.entries.length; i++)
        result.push(node.entries[i]);
      for (var j = 0; j < node.children.length; j++) {
        if (node.children[j] >= 0)
          order.push(node.children[j]);
      }
    }
    callback(null, result);
  }
  function identityOf(index, done) {
    if (identities[index] !== @undefined)
      return done(identities[index]);
    queue((error, record) => {
      identities[index] = error || record === @undefined ? "" : record[0] + ":" + record[7];
      done(identities[index]);
    }, "stat", [nodes[index].directory, true, false]);
  }
  function leadsBack(target, index, done) {
    queue((error, record) => {
      if (error || record === @undefined || (record[1] & S_IFMT) !== S_IFDIR)
        return done(true);
      var identity = record[0] + ":" + record[7];
      var up = (at) => (at < 0 ? done(false) : identityOf(at, (known) => (known === identity ? done(true) : up(nodes[at].parent))));
      up(index);
    }, "stat", [target, true, false]);
  }
  function descend(parent, slot, directory, relative) {
    var index = nodes.length;
    nodes.push({ directory: directory, relative: relative, parent: parent, entries: null, children: [] });
    nodes[parent].children[slot] = index;
    list(index);
  }
  function list(index) {
    outstanding++;
    var node = nodes[index];
    queue((error, listing) => {
      if (failed)
        return;
      node.entries = [];
      if (error) {
        if (index > 0 && (error?.code === "ENOENT" || error?.code === "ENOTDIR" || error?.code === "EPERM" || error?.code === "ELOOP"))
          return settled();
        return fail(error);
      }
      var [names, kinds] = listing;
      for (var i = 0; i < names.length; i++) {
        var childRelative = node.relative ? node.relative + "/" + names[i] : names[i];
        if (node.relative && utf8LengthOver(childRelative, 1022))
          continue;
        node.entries.push(withFileTypes ? new Dirent(names[i], kinds[i], node.directory) : convertName(childRelative, asBytes, encoding));
        if (utf8LengthOver(childRelative + "/" + names[i], 1024))
          continue;
        var child = node.directory + "/" + names[i];
        var slot = node.children.length;
        node.children.push(-1);
        if (kinds[i] === 2) {
          descend(index, slot, child, childRelative);
        } else if (kinds[i] === 3 && !withFileTypes) {
          outstanding++;
          leadsBack(child, index, ((slot, child, childRelative) => (back) => {
            if (failed)
              return;
            if (!back)
              descend(index, slot, child, childRelative);
            settled();
          })(slot, child, childRelative));
        }
      }
      settled();
    }, "readdir", [node.directory, true, false]);
  }
  list(0);
}

function rmdir(path, options, callback) {
  if (typeof options === "function") {
    callback = options;
    options = @undefined;
  }
  validateFunction(callback, "cb");
  var args = rmdirArgs(path, options);
  if (args.length === 1)
    return queue(callback, "rmdir", args);
  queue((statError, record) => {
    if (statError)
      return callback(statError);
    if (rmdirIsTree(record))
      return queue(callback, "rm", args);
    queue(callback, "rmdir", [args[0]]);
  }, "stat", [args[0], false, true]);
}

function rm(path, options, callback) {
  if (typeof options === "function") {
    callback = options;
    options = @undefined;
  }
  var args = rmArgs(path, options);
  validateFunction(callback, "cb");
  queue((statError, record) => {
    if (statError)
      return callback(statError);
    var error = rmTargetError(record, args);
    if (error)
      return callback(error);
    if (record === @undefined)
      return callback(null);
    var retries = 0;
    var attempt = () => queue((failure) => {
      if (failure && rmMayRetry(failure) && retries < args[3]) {
        retries++;
        return require("node:timers").setTimeout(attempt, retries * args[4]);
      }
      callback(failure);
    }, "rm", [args[0], args[1], args[2]]);
    attempt();
  }, "stat", [args[0], false, !args[2]]);
}

// With `flush` the data reaches the disk before the callback: open, write, fsync, then close
// (closed on failure too).
function writeWithFlush(callback, file, bytes, flags, mode) {
  if (isFd(file))
    return queue((error) => (error ? callback(error) : queue(callback, "fsync", [file])), "writeFile", [file, bytes, 0, 0]);
  queue((openError, fd) => {
    if (openError)
      return callback(openError);
    var closeThen = (error) => queue((closeError) => callback(error || closeError), "close", [fd]);
    queue((writeError) => {
      if (writeError)
        return closeThen(writeError);
      queue(closeThen, "fsync", [fd]);
    }, "writeFile", [fd, bytes, 0, 0]);
  }, "open", [file, flags, mode]);
}

function writeFile(path, data, options, callback) {
  if (typeof options === "function") {
    callback = options;
    options = @undefined;
  }
  validateFunction(callback, "cb");
  var [file, bytes, flags, mode, flush, signal] = writeFileArgs(path, data, options);
  var done = abortable(signal, callback);
  if (!done)
    return;
  if (flush)
    return writeWithFlush(done, file, bytes, flags, mode);
  queue(done, "writeFile", [file, bytes, flags, mode]);
}

function appendFile(path, data, options, callback) {
  if (typeof options === "function") {
    callback = options;
    options = @undefined;
  }
  validateFunction(callback, "cb");
  writeFile(path, data, appendOptions(path, options), callback);
}

// One pool job each; the callback gets (error, bytes, buffers) as node's, 0 bytes on failure.
function readv(fd, buffers, position, callback) {
  if (typeof position === "function") {
    callback = position;
    position = null;
  }
  fd = getValidatedFd(fd);
  validateBufferArray(buffers);
  validateFunction(callback, "cb");
  queue((error, got) => callback(error ?? null, got || 0, buffers), "readv", [fd, buffers, vectorPosition(position)]);
}

function writev(fd, buffers, position, callback) {
  if (typeof position === "function") {
    callback = position;
    position = null;
  }
  fd = getValidatedFd(fd);
  validateBufferArray(buffers);
  validateFunction(callback, "cb");
  // Later, even when there is nothing to write: the callback never runs before writev returns.
  if (buffers.length === 0)
    return process.nextTick(callback, null, 0, buffers);
  queue((error, put) => callback(error ?? null, put || 0, buffers), "writev", [fd, buffers, vectorPosition(position)]);
}

function read(fd, buffer, offsetOrOptions, length, position, callback) {
  getValidatedFd(fd);
  var args = Array.prototype.slice.@call(arguments);
  callback = args.pop();
  if (typeof callback !== "function")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "cb", "function", callback);
  if (args.length === 1 || (args.length === 2 && !ArrayBuffer.isView(args[1]))) {
    // read(fd, [options], callback): a buffer of 16 KiB unless the options give one.
    var options = args[1] ?? {};
    buffer = options.buffer ?? require("node:buffer").Buffer.alloc(16384);
    args = [fd, buffer, options.offset ?? 0, options.length ?? buffer.byteLength - (options.offset ?? 0), options.position ?? null];
  }
  buffer = args[1];
  var nativeArgs = readArgs.@apply(@undefined, args);
  if (nativeArgs === null)
    return process.nextTick(callback, null, 0, buffer);
  // A failed read still hands on a count of 0 and the buffer, as node's does.
  queue((error, got) => (error ? callback(error, 0, buffer) : callback(null, got, buffer)), "read", nativeArgs);
}

function write(fd, buffer, offsetOrOptions, length, position, callback) {
  getValidatedFd(fd);
  var args = Array.prototype.slice.@call(arguments);
  callback = args.pop();
  if (typeof callback !== "function")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "cb", "function", callback);
  queue((error, written) => (error ? callback(error, 0, buffer) : callback(null, written, buffer)), "write", writeArgs.@apply(@undefined, args));
}

function exists(path, callback) {
  validateFunction(callback, "cb");
  var checked;
  try {
    checked = getValidatedPath(path);
  } catch {
    process.nextTick(callback, false);
    return;
  }
  queue((error, found) => callback(!error && found), "exists", [checked]);
}

// util.promisify of the calls whose callbacks give two values resolves with both, named as node
// names them; exists' callback has no error argument.
var promisifyCustom = Symbol.for("nodejs.util.promisify.custom");
function promisifiedPair(name, call, first, second) {
  var promised = {
    [name](...args) {
      return new Promise((resolve, reject) => call(...args, (error, a, b) => (error ? reject(error) : resolve({ [first]: a, [second]: b }))));
    },
  }[name];
  Object.defineProperty(call, promisifyCustom, { __proto__: null, value: promised, enumerable: false, writable: false, configurable: true });
}
promisifiedPair("read", read, "bytesRead", "buffer");
promisifiedPair("write", write, "bytesWritten", "buffer");
promisifiedPair("readv", readv, "bytesRead", "buffers");
promisifiedPair("writev", writev, "bytesWritten", "buffers");
Object.defineProperty(exists, promisifyCustom, {
  __proto__: null,
  value: function exists(path) {
    return new Promise((resolve) => fs.exists(path, resolve));
  },
  enumerable: false,
  writable: false,
  configurable: true,
});

var watchModule;
function watch(filename, options, listener) {
  watchModule ??= require("internal:fs/watch");
  return watchModule.watch(filename, options, listener);
}

var globModule;
function glob(pattern, options, callback) {
  globModule ??= require("internal:fs/glob");
  return globModule.glob(pattern, options, callback);
}
function globSync(pattern, options) {
  globModule ??= require("internal:fs/glob");
  return globModule.globSync(pattern, options);
}

var streamsModule;
function lazyStreams() {
  return (streamsModule ??= require("internal:fs/streams"));
}

// The classes load on first use; a program may replace fs.ReadStream and fs.WriteStream (and so
// what these make), as in node.
var streamClasses = { __proto__: null };
function streamClass(key) {
  return streamClasses[key] ?? lazyStreams()[key === "FileReadStream" ? "ReadStream" : key === "FileWriteStream" ? "WriteStream" : key];
}

function createReadStream(path, options) {
  var ReadStream = streamClass("ReadStream");
  return new ReadStream(path, options);
}

function createWriteStream(path, options) {
  var WriteStream = streamClass("WriteStream");
  return new WriteStream(path, options);
}

// The file is read whole when the blob is made: the blob holds its bytes as they were then, and a
// later change to the file does not show in it. A path that cannot be opened throws at once.
// A Blob over the file as it is now, read when its bytes are asked for; it fails to read
// (NotReadableError) once the file's size or modification time changes, as node's.
var openFileAsBlob;
function openAsBlob(path, options = { __proto__: null }) {
  validateObject(options, "options");
  var type = options.type || "";
  if (typeof type !== "string")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.type", "string", type);
  path = getValidatedPath(path);
  openFileAsBlob ??= @lazy(open_file_as_blob);
  var blob = openFileAsBlob(typeof path === "string" ? path : `${path}`, type);
  if (blob === null) {
    var error = new TypeError("Unable to open file as blob");
    error.code = "ERR_INVALID_ARG_VALUE";
    throw error;
  }
  return Promise.resolve(blob);
}

var promises;

var fs = {
  appendFile, appendFileSync, access, accessSync, chown, chownSync, chmod, chmodSync, close, closeSync,
  copyFile, copyFileSync, cp, cpSync, exists, existsSync, fchown, fchownSync, fchmod, fchmodSync,
  fdatasync, fdatasyncSync, fstat, fstatSync, fsync, fsyncSync, ftruncate, ftruncateSync, futimes,
  futimesSync, glob, globSync, lchown, lchownSync, lchmod: @undefined, lchmodSync: @undefined, link, linkSync, lstat, lstatSync, lutimes,
  lutimesSync, mkdir, mkdirSync, mkdtemp, mkdtempSync, open, openSync, readdir, readdirSync, read,
  readSync, readv, readvSync, readFile, readFileSync, readlink, readlinkSync, realpath, realpathSync,
  rename, renameSync, rm, rmSync, rmdir, rmdirSync, stat, statfs, statSync, statfsSync, symlink,
  symlinkSync, truncate, truncateSync, unwatchFile, unlink, unlinkSync, utimes, utimesSync, watch,
  watchFile, writeFile, writeFileSync, write, writeSync, writev, writevSync, Dirent, Stats,
  _toUnixTimestamp: toUnixTimestamp, Dir, opendir, openAsBlob, opendirSync, createReadStream, createWriteStream,
  F_OK: constants.F_OK, R_OK: constants.R_OK, W_OK: constants.W_OK, X_OK: constants.X_OK, constants,
};

function streamClassProperty(key) {
  return {
    __proto__: null,
    configurable: true,
    enumerable: true,
    get() {
      return streamClass(key);
    },
    set(value) {
      streamClasses[key] = value;
    },
  };
}
Object.defineProperty(fs, "ReadStream", streamClassProperty("ReadStream"));
Object.defineProperty(fs, "WriteStream", streamClassProperty("WriteStream"));
Object.defineProperty(fs, "FileReadStream", streamClassProperty("FileReadStream"));
Object.defineProperty(fs, "FileWriteStream", streamClassProperty("FileWriteStream"));

Object.defineProperty(fs, "promises", {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() {
    return (promises ??= require("node:fs/promises"));
  },
});

export default fs;
