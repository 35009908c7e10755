// internal:fs/binding: what node:fs and node:fs/promises share: the native calls (`native`,
// node/fs_binding.h), the argument readers (paths, flags, modes, encodings, offsets and positions)
// and the Stats, BigIntStats, StatFs and Dirent classes, with node's checks and messages.
var { validateFunction, validateInteger, validateInt32, validateUint32, validateObject, validateBoolean, validateBuffer } = require("internal:validators");

var constants = {
  __proto__: null,
  UV_FS_SYMLINK_DIR: 1, UV_FS_SYMLINK_JUNCTION: 2, O_RDONLY: 0, O_WRONLY: 1, O_RDWR: 2,
  UV_DIRENT_UNKNOWN: 0, UV_DIRENT_FILE: 1, UV_DIRENT_DIR: 2, UV_DIRENT_LINK: 3, UV_DIRENT_FIFO: 4,
  UV_DIRENT_SOCKET: 5, UV_DIRENT_CHAR: 6, UV_DIRENT_BLOCK: 7,
  EXTENSIONLESS_FORMAT_JAVASCRIPT: 0, EXTENSIONLESS_FORMAT_WASM: 1,
  S_IFMT: 61440, S_IFREG: 32768, S_IFDIR: 16384, S_IFCHR: 8192, S_IFBLK: 24576, S_IFIFO: 4096,
  S_IFLNK: 40960, S_IFSOCK: 49152, O_CREAT: 64, O_EXCL: 128, UV_FS_O_FILEMAP: 0, O_NOCTTY: 256,
  O_TRUNC: 512, O_APPEND: 1024, O_DIRECTORY: 65536, O_NOATIME: 262144, O_NOFOLLOW: 131072,
  O_SYNC: 1052672, O_DSYNC: 4096, O_DIRECT: 16384, O_NONBLOCK: 2048, S_IRWXU: 448, S_IRUSR: 256,
  S_IWUSR: 128, S_IXUSR: 64, S_IRWXG: 56, S_IRGRP: 32, S_IWGRP: 16, S_IXGRP: 8, S_IRWXO: 7,
  S_IROTH: 4, S_IWOTH: 2, S_IXOTH: 1, F_OK: 0, R_OK: 4, W_OK: 2, X_OK: 1,
  UV_FS_COPYFILE_EXCL: 1, COPYFILE_EXCL: 1, UV_FS_COPYFILE_FICLONE: 2, COPYFILE_FICLONE: 2,
  UV_FS_COPYFILE_FICLONE_FORCE: 4, COPYFILE_FICLONE_FORCE: 4,
};

var { O_RDONLY, O_WRONLY, O_RDWR, O_CREAT, O_EXCL, O_TRUNC, O_APPEND, O_SYNC, S_IFMT, S_IFREG, S_IFDIR, S_IFCHR, S_IFBLK, S_IFIFO, S_IFLNK, S_IFSOCK } = constants;

var flagTable = {
  __proto__: null,
  r: O_RDONLY, rs: O_RDONLY | O_SYNC, sr: O_RDONLY | O_SYNC,
  "r+": O_RDWR, "rs+": O_RDWR | O_SYNC, "sr+": O_RDWR | O_SYNC,
  w: O_TRUNC | O_CREAT | O_WRONLY, wx: O_TRUNC | O_CREAT | O_WRONLY | O_EXCL, xw: O_TRUNC | O_CREAT | O_WRONLY | O_EXCL,
  "w+": O_TRUNC | O_CREAT | O_RDWR, "wx+": O_TRUNC | O_CREAT | O_RDWR | O_EXCL, "xw+": O_TRUNC | O_CREAT | O_RDWR | O_EXCL,
  a: O_APPEND | O_CREAT | O_WRONLY, ax: O_APPEND | O_CREAT | O_WRONLY | O_EXCL, xa: O_APPEND | O_CREAT | O_WRONLY | O_EXCL,
  as: O_APPEND | O_CREAT | O_WRONLY | O_SYNC, sa: O_APPEND | O_CREAT | O_WRONLY | O_SYNC,
  "a+": O_APPEND | O_CREAT | O_RDWR, "ax+": O_APPEND | O_CREAT | O_RDWR | O_EXCL, "xa+": O_APPEND | O_CREAT | O_RDWR | O_EXCL,
  "as+": O_APPEND | O_CREAT | O_RDWR | O_SYNC, "sa+": O_APPEND | O_CREAT | O_RDWR | O_SYNC,
};

function stringToFlags(flags, name = "flags") {
  if (typeof flags === "number") {
    validateInt32(flags, name);
    return flags;
  }
  if (flags == null)
    return O_RDONLY;
  var value = typeof flags === "string" ? flagTable[flags] : @undefined;
  if (value === @undefined)
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, name, flags, "is invalid");
  return value;
}

// The codes of the native byte conversion; 8 gives bytes.
var encodingCodes = {
  __proto__: null,
  utf8: 0, "utf-8": 0, ucs2: 2, "ucs-2": 2, utf16le: 2, "utf-16le": 2, latin1: 3, binary: 3,
  ascii: 4, base64: 5, base64url: 6, hex: 7, buffer: 8,
};

function encodingCode(encoding) {
  if (encoding == null)
    return 8;
  var code = encodingCodes[encoding];
  if (code === @undefined)
    code = encodingCodes[("" + encoding).toLowerCase()];
  if (code === @undefined)
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "encoding", encoding, "is invalid encoding");
  return code;
}

function getOptions(options, defaults) {
  if (options == null || typeof options === "function")
    return defaults;
  if (typeof options === "string") {
    encodingCode(options);
    return { __proto__: null, ...defaults, encoding: options };
  }
  if (typeof options !== "object")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options", ["string", "object"], options);
  var merged = { __proto__: null, ...defaults, ...options };
  if (merged.encoding !== "buffer" && merged.encoding != null)
    encodingCode(merged.encoding);
  return merged;
}

var textDecoder;
function pathFromBytes(bytes) {
  // Paths given as bytes reach the system as UTF-8 text.
  textDecoder ??= new TextDecoder();
  return textDecoder.decode(bytes);
}

function isURL(value) {
  return value != null && typeof value === "object" && typeof value.href === "string" && typeof value.protocol === "string" && value.auth === @undefined && value.path === @undefined;
}

function getValidatedPath(path, name = "path") {
  var text;
  if (typeof path === "string")
    text = path;
  else if (path instanceof Uint8Array)
    text = pathFromBytes(path);
  else if (isURL(path)) {
    if (path.protocol !== "file:") {
      var schemeError = new TypeError("The URL must be of scheme file");
      schemeError.code = "ERR_INVALID_URL_SCHEME";
      throw schemeError;
    }
    text = Kiv.fileURLToPath(path);
  } else
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "string or an instance of Buffer or URL", path);
  if (text.indexOf("\u0000") !== -1)
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, name, path, "must be a string, Uint8Array, or URL without null bytes");
  return text;
}

function getValidatedFd(fd, name = "fd") {
  if (Object.is(fd, -0))
    return 0;
  validateInt32(fd, name, 0);
  return fd;
}

var octalPattern = /^[0-7]+$/;
function parseFileMode(value, name, def) {
  value ??= def;
  if (typeof value === "string") {
    if (!octalPattern.test(value))
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, name, value, "must be a 32-bit unsigned integer or an octal string");
    value = Number.parseInt(value, 8);
  }
  validateUint32(value, name);
  return value;
}

function validateBufferArgument(buffer, name = "buffer") {
  if (!ArrayBuffer.isView(buffer))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "an instance of Buffer, TypedArray, or DataView", buffer);
}

function validateStringAfterArrayBufferView(value, name) {
  if (typeof value !== "string")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "string or an instance of Buffer, TypedArray, or DataView", value);
}

function validateOffsetLengthRead(offset, length, bufferLength) {
  if (offset < 0)
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "offset", ">= 0", offset);
  if (length < 0)
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "length", ">= 0", length);
  if (offset + length > bufferLength)
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "length", "<= " + (bufferLength - offset), length);
}

function validateOffsetLengthWrite(offset, length, byteLength) {
  if (offset > byteLength)
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "offset", "<= " + byteLength, offset);
  if (length > byteLength - offset)
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "length", "<= " + (byteLength - offset), length);
  if (length < 0)
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "length", ">= 0", length);
  // One write takes at most 2 GiB - 1, worded as node's validator words it.
  if (length > 2147483647)
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "length", ">= 0 && <= 2147483647", length);
  validateInt32(length, "length", 0);
}

// -1 is the descriptor's own position.
function validatePosition(position, name, length) {
  if (position == null || position === -1)
    return -1;
  if (typeof position === "number") {
    validateInteger(position, name, -1);
    return position;
  }
  if (typeof position === "bigint") {
    var maxPosition = 2n ** 63n - 1n - BigInt(length);
    if (!(position >= -1n && position <= maxPosition))
      throw @makeErrorWithCode(ERR_OUT_OF_RANGE, name, ">= -1 && <= " + maxPosition, position);
    return position;
  }
  throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "bigint or integer", position);
}

// Strings in encodings other than UTF-8 become bytes here, as node's Buffer.from makes them (ascii
// keeps the low byte, hex stops at the first pair that is no hex); UTF-8 text goes to the native
// side as it is.
var encodingNames = [, , "utf16le", "latin1", "ascii", "base64", "base64url", "hex"];
var BufferFrom;
function encodeString(text, encoding) {
  var code = encodingCode(encoding ?? "utf8");
  if (code === 0 || code === 8)
    return text;
  BufferFrom ??= require("node:buffer").Buffer.from;
  return BufferFrom(text, encodingNames[code]);
}

function dateFromMs(ms) {
  return new Date(Math.round(Number(ms)));
}

// Classes, not functions: functions of built-in code have no prototype.
class StatsBase {
  constructor(dev, mode, nlink, uid, gid, rdev, blksize, ino, size, blocks) {
    this.dev = dev;
    this.mode = mode;
    this.nlink = nlink;
    this.uid = uid;
    this.gid = gid;
    this.rdev = rdev;
    this.blksize = blksize;
    this.ino = ino;
    this.size = size;
    this.blocks = blocks;
  }
  isDirectory() { return this._checkModeProperty(S_IFDIR); }
  isFile() { return this._checkModeProperty(S_IFREG); }
  isBlockDevice() { return this._checkModeProperty(S_IFBLK); }
  isCharacterDevice() { return this._checkModeProperty(S_IFCHR); }
  isSymbolicLink() { return this._checkModeProperty(S_IFLNK); }
  isFIFO() { return this._checkModeProperty(S_IFIFO); }
  isSocket() { return this._checkModeProperty(S_IFSOCK); }
}

class Stats extends StatsBase {
  constructor(dev, mode, nlink, uid, gid, rdev, blksize, ino, size, blocks, atimeMs, mtimeMs, ctimeMs, birthtimeMs) {
    super(dev, mode, nlink, uid, gid, rdev, blksize, ino, size, blocks);
    this.atimeMs = atimeMs;
    this.mtimeMs = mtimeMs;
    this.ctimeMs = ctimeMs;
    this.birthtimeMs = birthtimeMs;
    this.atime = dateFromMs(atimeMs);
    this.mtime = dateFromMs(mtimeMs);
    this.ctime = dateFromMs(ctimeMs);
    this.birthtime = dateFromMs(birthtimeMs);
  }
  isFile() { return super.isFile(); }
  _checkModeProperty(property) {
    if (typeof this.mode !== "number")
      return false;
    return (this.mode & S_IFMT) === property;
  }
}

class BigIntStats extends StatsBase {
  constructor(dev, mode, nlink, uid, gid, rdev, blksize, ino, size, blocks, atimeNs, mtimeNs, ctimeNs, birthtimeNs) {
    super(dev, mode, nlink, uid, gid, rdev, blksize, ino, size, blocks);
    this.atimeMs = atimeNs / 1000000n;
    this.mtimeMs = mtimeNs / 1000000n;
    this.ctimeMs = ctimeNs / 1000000n;
    this.birthtimeMs = birthtimeNs / 1000000n;
    this.atimeNs = atimeNs;
    this.mtimeNs = mtimeNs;
    this.ctimeNs = ctimeNs;
    this.birthtimeNs = birthtimeNs;
    this.atime = dateFromMs(this.atimeMs);
    this.mtime = dateFromMs(this.mtimeMs);
    this.ctime = dateFromMs(this.ctimeMs);
    this.birthtime = dateFromMs(this.birthtimeMs);
  }
  _checkModeProperty(property) {
    return (this.mode & BigInt(S_IFMT)) === BigInt(property);
  }
}

// The native record: dev, mode, nlink, uid, gid, rdev, blksize, ino, size, blocks, then seconds
// and nanoseconds of the four times.
function statsFromArray(record, bigint) {
  if (record === @undefined)
    return @undefined;
  if (bigint) {
    var b = [];
    for (var i = 0; i < 10; i++)
      b.push(BigInt(record[i]));
    var ns = [];
    for (var j = 0; j < 4; j++)
      ns.push(BigInt(record[10 + 2 * j]) * 1000000000n + BigInt(record[11 + 2 * j]));
    return new BigIntStats(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], ns[0], ns[1], ns[2], ns[3]);
  }
  return new Stats(record[0], record[1], record[2], record[3], record[4], record[5], record[6], record[7], record[8], record[9],
    record[10] * 1e3 + record[11] / 1e6, record[12] * 1e3 + record[13] / 1e6, record[14] * 1e3 + record[15] / 1e6, record[16] * 1e3 + record[17] / 1e6);
}

class StatFs {
  constructor(type, bsize, blocks, bfree, bavail, files, ffree) {
    this.type = type;
    this.bsize = bsize;
    this.blocks = blocks;
    this.bfree = bfree;
    this.bavail = bavail;
    this.files = files;
    this.ffree = ffree;
  }
}

function statFsFromArray(record, bigint) {
  var values = [];
  for (var i = 0; i < 7; i++)
    values.push(bigint ? BigInt(record[i]) : record[i]);
  return new StatFs(...values);
}

var kType = Symbol("type");
// A FileHandle's users (its streams) count; the descriptor closes when the last one lets go.
var kRef = Symbol("kRef");
var kUnref = Symbol("kUnref");

class Dirent {
  constructor(name, type, path) {
    this.name = name;
    this.parentPath = path;
    this.path = path;
    this[kType] = type;
  }
  isDirectory() { return this[kType] === 2; }
  isFile() { return this[kType] === 1; }
  isBlockDevice() { return this[kType] === 7; }
  isCharacterDevice() { return this[kType] === 6; }
  isSymbolicLink() { return this[kType] === 3; }
  isFIFO() { return this[kType] === 4; }
  isSocket() { return this[kType] === 5; }
}

// Node's SystemError of the rm and cp checks ("Path is a directory: rm returned EISDIR (is a
// directory) /x").
function makeSystemError(row, prefix, context) {
  var message = prefix + ": " + context.syscall + " returned " + context.code + " (" + context.message + ") " + context.path;
  var error = new Error(message);
  Object.defineProperty(error, "name", { __proto__: null, value: "SystemError", writable: true, configurable: true });
  var codes = { 68: "ERR_FS_EISDIR", 62: "ERR_FS_CP_DIR_TO_NON_DIR", 63: "ERR_FS_CP_EINVAL", 64: "ERR_FS_CP_FIFO_PIPE", 65: "ERR_FS_CP_NON_DIR_TO_DIR", 66: "ERR_FS_CP_SOCKET", 67: "ERR_FS_CP_UNKNOWN" };
  // A code without a row of its own is passed by name.
  error.code = typeof row === "string" ? row : codes[row];
  error.info = context;
  Object.defineProperty(error, "errno", { __proto__: null, value: context.errno, writable: true, enumerable: true, configurable: true });
  Object.defineProperty(error, "syscall", { __proto__: null, value: context.syscall, writable: true, enumerable: true, configurable: true });
  Object.defineProperty(error, "path", { __proto__: null, value: context.path, writable: true, enumerable: true, configurable: true });
  Error.captureStackTrace(error, makeSystemError);
  return error;
}

export default {
  native: @lazy(fs_binding),
  constants,
  stringToFlags,
  encodingCode,
  getOptions,
  getValidatedPath,
  getValidatedFd,
  parseFileMode,
  validateBufferArgument,
  validateStringAfterArrayBufferView,
  validateOffsetLengthRead,
  validateOffsetLengthWrite,
  validatePosition,
  encodeString,
  isURL,
  Stats,
  BigIntStats,
  StatFs,
  Dirent,
  kType,
  kRef,
  kUnref,
  statsFromArray,
  statFsFromArray,
  makeSystemError,
  validateFunction,
  validateInteger,
  validateObject,
  validateBoolean,
};
