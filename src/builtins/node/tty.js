// node:tty: isatty, and the terminal streams over the terminal binding (@lazy(terminal_binding): isatty,
// setRawMode, getWindowSize). Both streams are net.Sockets over a terminal handle, as node's are. A
// WriteStream writes synchronously, as node's do on a terminal, and knows the window size and colour
// depth; a ReadStream reads the descriptor and switches raw mode.
var net = require("node:net");
var fs = require("node:fs");
var { validateInteger } = require("internal:validators");
var { nodeError } = require("internal:errors");

var binding = @lazy(terminal_binding);
// A WriteStream's descriptor (node's has no `fd` property of its own).
var kFd = Symbol("kFd");
var os = require("node:os");

function isatty(fd) {
  return Number.isInteger(fd) && fd >= 0 && fd <= 2147483647 && binding.isatty(fd);
}

function errnoName(errno) {
  for (var name in os.constants.errno)
    if (os.constants.errno[name] === errno)
      return name;
  return "UNKNOWN";
}

function systemError(errno, syscall) {
  var code = errnoName(errno);
  var error = new Error(syscall + " " + code);
  error.errno = -errno;
  error.code = code;
  error.syscall = syscall;
  return error;
}

function checkTerminal(fd) {
  // Node's check and words: anything but a non-negative 32-bit integer is an invalid descriptor.
  if (fd >> 0 !== fd || fd < 0) throw nodeError(RangeError, "ERR_INVALID_FD", '"fd" must be a positive integer: ' + fd);
  if (!binding.isatty(fd)) {
    var error = nodeError(Error, "ERR_TTY_INIT_FAILED", "TTY initialization failed: uv_tty_init returned EINVAL (invalid argument)");
    // A system error of node's kind, by its name.
    Object.defineProperty(error, "name", { __proto__: null, value: "SystemError", writable: true, configurable: true });
    error.errno = -22;
    error.syscall = "uv_tty_init";
    throw error;
  }
}

// ---------------------------------------------------------------------------------------------
// The terminal handle.

// A terminal stream is a net.Socket over this handle, as node's is over its TTY wrap: the socket
// drives reading through resume/pause and holds the loop through ref/unref; reading goes through
// a descriptor reader of the child-process binding (@lazy(child_process_binding)), which never
// closes 0, 1 or 2.
var readers = @lazy(child_process_binding);
var READ_DATA = 0, READ_END = 1, READ_ERROR = 4;

class TTY {
  constructor(fd) {
    this.fd = fd;
    this.bytesWritten = 0;
    this.reading = false;
    this.closed = false;
    this.reader = 0;
    this.socket = null;
    // An unref() before the first read holds for the reader made then.
    this.referenced = true;
  }

  // The reader is made on the first read: a write-only terminal stream never reads.
  readerOf() {
    if (!this.reader && !this.closed) {
      var handle = this;
      this.reader = readers.readFd(this.fd, function onEvent(kind, slot, bytes, errno) {
        var socket = handle.socket;
        if (!socket || socket.destroyed)
          return;
        if (kind === READ_DATA) {
          socket.bytesRead += bytes.length;
          if (!socket.push(bytes))
            handle.readStop();
        } else if (kind === READ_END) {
          socket.push(null);
        } else if (kind === READ_ERROR) {
          socket.destroy(systemError(-errno, "read"));
        }
      });
      if (!this.referenced)
        readers.unref(this.reader, true);
    }
    return this.reader;
  }

  readStart() {
    if (this.closed)
      return -9;
    this.reading = true;
    readers.readStart(this.readerOf(), 0);
    return 0;
  }

  readStop() {
    this.reading = false;
    if (this.reader && !this.closed)
      readers.readStop(this.reader, 0);
    return 0;
  }

  resume() {
    return this.readStart();
  }

  pause() {
    return this.readStop();
  }

  ref() {
    this.referenced = true;
    if (this.reader && !this.closed)
      readers.ref(this.reader, true);
  }

  unref() {
    this.referenced = false;
    if (this.reader && !this.closed)
      readers.unref(this.reader, true);
  }

  getWindowSize(size) {
    var answer = binding.getWindowSize(this.fd);
    if (!Array.isArray(answer))
      return -answer;
    size[0] = answer[0];
    size[1] = answer[1];
    return 0;
  }

  setRawMode(flag) {
    var errno = binding.setRawMode(this.fd, !!flag);
    return errno ? -errno : 0;
  }

  // A terminal is written synchronously already.
  setBlocking() {
    return 0;
  }

  // Closing the handle under a stream that is reading fails that stream's read, as node's does.
  close(callback) {
    if (this.closed)
      return;
    this.closed = true;
    if (this.reader)
      readers.close(this.reader, 0);
    var socket = this.socket;
    process.nextTick(() => {
      if (socket && !socket.destroyed && !socket.readableEnded && socket.readableFlowing)
        socket.destroy(systemError(22, "read"));
      if (typeof callback === "function")
        callback();
    });
  }
}

// A terminal stream's end and destroy: the handle closes; the descriptor stays with its owner.
function terminalFinal(callback) {
  callback();
}

function terminalDestroy(error, callback) {
  var handle = this._handle;
  if (handle && handle.reader && !handle.closed) {
    handle.closed = true;
    readers.close(handle.reader, 0);
  }
  callback(error);
  process.nextTick(() => this.emit("close", !!error));
}

// ---------------------------------------------------------------------------------------------
// ReadStream.

function initReadStream(self, fd, options) {
  checkTerminal(fd);
  var handle = new TTY(fd);
  // As node's: no read-ahead (highWaterMark 0), so a paused terminal is not read from.
  net.Socket.@call(self, { readableHighWaterMark: 0, ...options, handle, manualStart: true });
  handle.socket = self;
  self.isRaw = false;
  self.isTTY = true;
}

var ReadStream = @functionFromText("init", "return function ReadStream(fd, options) { if (!new.target) return new ReadStream(fd, options); init(this, fd, options); };")(initReadStream);

function setRawMode(flag) {
  flag = !!flag;
  var errno = this._handle ? this._handle.setRawMode(flag) : 0;
  if (errno) {
    this.emit("error", systemError(-errno, "setRawMode"));
    return this;
  }
  this.isRaw = flag;
  return this;
}

// ---------------------------------------------------------------------------------------------
// WriteStream.

var COLORS_2 = 1;
var COLORS_16 = 4;
var COLORS_256 = 8;
var COLORS_16m = 24;

var TERM_ENVS = {
  __proto__: null,
  "eterm": COLORS_16, "cons25": COLORS_16, "console": COLORS_16, "cygwin": COLORS_16, "dtterm": COLORS_16,
  "gnome": COLORS_16, "hurd": COLORS_16, "jfbterm": COLORS_16, "konsole": COLORS_16, "kterm": COLORS_16,
  "mlterm": COLORS_16, "mosh": COLORS_16m, "putty": COLORS_16, "st": COLORS_16, "rxvt-unicode-24bit": COLORS_16m,
  "terminator": COLORS_16m, "xterm-kitty": COLORS_16m,
};
var CI_ENVS = ["APPVEYOR", "BUILDKITE", "CIRCLECI", "DRONE", "GITHUB_ACTIONS", "GITLAB_CI", "TRAVIS"];
var TERM_ENVS_REG_EXP = [/ansi/, /color/, /linux/, /direct/, /^con[0-9]*x[0-9]/, /^rxvt/, /^screen/, /^xterm/, /^vt100/, /^vt220/];

var warnedColors = false;
function warnOnDeactivatedColors(env) {
  if (warnedColors)
    return;
  var name = "";
  if (env.NODE_DISABLE_COLORS !== @undefined)
    name = "NODE_DISABLE_COLORS";
  if (env.NO_COLOR !== @undefined)
    name = name === "" ? "NO_COLOR" : name + "' and 'NO_COLOR";
  if (name !== "") {
    process.emitWarning("The '" + name + "' env is ignored due to the 'FORCE_COLOR' env being set.", "Warning");
    warnedColors = true;
  }
}

// The colour depth in bits (1, 4, 8 or 24) that the environment asks for.
function getColorDepth(env = process.env) {
  if (env.FORCE_COLOR !== @undefined) {
    switch (env.FORCE_COLOR) {
      case "":
      case "1":
      case "true":
        warnOnDeactivatedColors(env);
        return COLORS_16;
      case "2":
        warnOnDeactivatedColors(env);
        return COLORS_256;
      case "3":
        warnOnDeactivatedColors(env);
        return COLORS_16m;
      default:
        return COLORS_2;
    }
  }
  if (env.NODE_DISABLE_COLORS !== @undefined || env.NO_COLOR !== @undefined || env.TERM === "dumb")
    return COLORS_2;
  if (env.TMUX)
    return COLORS_256;
  if (env.CI) {
    if (CI_ENVS.some((name) => name in env) || env.CI_NAME === "codeship")
      return COLORS_256;
    return COLORS_2;
  }
  if ("TEAMCITY_VERSION" in env)
    return /^(9\.(0*[1-9]\d*)\.|\d{2,}\.)/.test(env.TEAMCITY_VERSION) ? COLORS_16 : COLORS_2;
  switch (env.TERM_PROGRAM) {
    case "iTerm.app":
      if (!env.TERM_PROGRAM_VERSION || /^[0-2]\./.test(env.TERM_PROGRAM_VERSION))
        return COLORS_256;
      return COLORS_16m;
    case "HyperTerm":
    case "MacTerm":
      return COLORS_16m;
    case "Apple_Terminal":
      return COLORS_256;
  }
  if (env.COLORTERM === "truecolor" || env.COLORTERM === "24bit")
    return COLORS_16m;
  if (env.TERM) {
    if (/^xterm-256/.test(env.TERM))
      return COLORS_256;
    var termEnv = env.TERM.toLowerCase();
    if (TERM_ENVS[termEnv])
      return TERM_ENVS[termEnv];
    if (TERM_ENVS_REG_EXP.some((term) => term.test(termEnv)))
      return COLORS_16;
  }
  if (env.COLORTERM)
    return COLORS_16;
  return COLORS_2;
}

function hasColors(count, env) {
  if (env === @undefined && (count === @undefined || (typeof count === "object" && count !== null))) {
    env = count;
    count = 16;
  } else {
    validateInteger(count, "count", 2);
  }
  return count <= 2 ** getColorDepth(env);
}

var readline;
function lazyReadline() {
  readline ??= require("node:readline");
  return readline;
}

function initWriteStream(self, fd) {
  checkTerminal(fd);
  var handle = new TTY(fd);
  net.Socket.@call(self, { readableHighWaterMark: 0, handle, manualStart: true });
  handle.socket = self;
  self[kFd] = fd;
  self._type = "tty";
  self.columns = @undefined;
  self.rows = @undefined;
  var size = [];
  if (handle.getWindowSize(size) === 0) {
    self.columns = size[0];
    self.rows = size[1];
  }
}

var WriteStream = @functionFromText("init", "return function WriteStream(fd) { if (!new.target) return new WriteStream(fd); init(this, fd); };")(initWriteStream);

// Each write goes out before it returns, as node's do on a terminal.
function writeOut(self, chunk, encoding) {
  var written = typeof chunk === "string" ? fs.writeSync(self[kFd], chunk, null, encoding) : fs.writeSync(self[kFd], chunk);
  if (self._handle)
    self._handle.bytesWritten += written;
}

var writeStreamMethods = {
  _write(chunk, encoding, callback) {
    try {
      writeOut(this, chunk, encoding);
    } catch (error) {
      callback(error);
      return;
    }
    callback();
  },

  _writev(chunks, callback) {
    try {
      for (var i = 0; i < chunks.length; i++)
        writeOut(this, chunks[i].chunk, chunks[i].encoding);
    } catch (error) {
      callback(error);
      return;
    }
    callback();
  },

  _final: terminalFinal,
  _destroy: terminalDestroy,

  _refreshSize() {
    var oldCols = this.columns;
    var oldRows = this.rows;
    var size = binding.getWindowSize(this[kFd]);
    if (!Array.isArray(size)) {
      this.emit("error", systemError(size, "getWindowSize"));
      return;
    }
    var [newCols, newRows] = size;
    if (oldCols !== newCols || oldRows !== newRows) {
      this.columns = newCols;
      this.rows = newRows;
      this.emit("resize");
    }
  },

  getColorDepth(env) {
    return getColorDepth(env);
  },

  hasColors(count, env) {
    return hasColors(count, env);
  },

  cursorTo(x, y, callback) {
    return lazyReadline().cursorTo(this, x, y, callback);
  },

  moveCursor(dx, dy, callback) {
    return lazyReadline().moveCursor(this, dx, dy, callback);
  },

  clearLine(dir, callback) {
    return lazyReadline().clearLine(this, dir, callback);
  },

  clearScreenDown(callback) {
    return lazyReadline().clearScreenDown(this, callback);
  },

  getWindowSize() {
    return [this.columns, this.rows];
  },
};

function defineMethods(target, methods) {
  for (var name of Object.keys(methods))
    Object.defineProperty(target, name, { __proto__: null, value: methods[name], writable: true, configurable: true, enumerable: true });
}

Object.setPrototypeOf(ReadStream.prototype, net.Socket.prototype);
Object.setPrototypeOf(ReadStream, net.Socket);
defineMethods(ReadStream.prototype, { setRawMode, _final: terminalFinal, _destroy: terminalDestroy });

Object.setPrototypeOf(WriteStream.prototype, net.Socket.prototype);
Object.setPrototypeOf(WriteStream, net.Socket);
defineMethods(WriteStream.prototype, writeStreamMethods);
WriteStream.prototype.isTTY = true;

export default {
  isatty,
  ReadStream,
  WriteStream,
};
