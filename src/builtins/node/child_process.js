// node:child_process, and Kiv.spawn's Subprocess beside it (kept under @kivSpawn on the exports):
// both start children through the child-process binding (vm/process/child_handles.h), which reports
// output, exits and drained input to one callback per child. The synchronous forms run over
// Kiv.spawnSync. node:stream is loaded only when a child with Node's streams is made.
var binding = @lazy(child_process_binding);
var EventEmitter = require("node:events");
var { validateString, validateFunction, validateBoolean, validateObject, validateAbortSignal, validateInteger } =
  require("internal:validators");
var { AbortError, nodeError } = require("internal:errors");
var { eventRouter, systemError, errnoName } = require("internal:streams/native-readable");

var signalNumbers = require("node:os").constants.signals;
// While a hook listens, a child is a handle (node's PROCESSWRAP) whose exit is its callback, and
// each of its pipes one more (PIPEWRAP).
var asyncResources = @lazy(async_resource_state);
class Process {}
class Pipe {}
var customPromisify = Symbol.for("nodejs.util.promisify.custom");

function signalNumber(signal, name) {
  if (typeof signal === "number") {
    for (var key in signalNumbers) if (signalNumbers[key] === signal) return signal;
  } else if (typeof signal === "string") {
    var number = signalNumbers[signal.toUpperCase()];
    if (number !== @undefined) return number;
  } else if (name !== "signal") {
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name || "signal", ["string", "number"], signal);
  }
  throw @makeErrorWithCode(ERR_UNKNOWN_SIGNAL, "Unknown signal: " + (typeof signal === "string" ? signal : inspectValue(signal)));
}

var inspectValue = (value) => require("node:util").inspect(value);

function signalName(number) {
  for (var key in signalNumbers) if (signalNumbers[key] === number) return key;
  return null;
}

function toBuffer(data) {
  if (typeof data === "string") return Buffer.from(data);
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return data;
  return null;
}

// ---------------------------------------------------------------------------------------------
// Kiv.spawn

// The writer of a piped standard input: write takes the bytes (queued in the runtime when the pipe
// is full), end closes the pipe once they are written.
class FileSink {
  constructor(child) {
    this._child = child;
    this._ended = false;
  }
  write(data) {
    var bytes = toBuffer(data);
    if (!bytes) throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "data", ["string", "ArrayBuffer", "TypedArray"], data);
    if (this._ended) throw new Error("The stream is ended");
    var pending = binding.write(this._child._id, bytes);
    if (pending < 0 && pending !== -32) throw systemError(pending, "write");
    return bytes.byteLength;
  }
  flush() { return 0; }
  end() {
    if (!this._ended) {
      this._ended = true;
      binding.end(this._child._id);
    }
    return 0;
  }
  ref() { binding.ref(this._child._id, true); }
  unref() { binding.unref(this._child._id, true); }
}

function readableOver(child, fd) {
  if (typeof ReadableStream !== "function")
    throw new Error("Reading a child's output as a stream needs ReadableStream, which this build does not have yet");
  var controller;
  // With a maxBuffer the output is read whether or not the stream is, so that the limit also stops
  // a child nobody listens to; what is kept meanwhile is bounded by the limit.
  var eager = child._maxBuffer !== Infinity;
  var stream = new ReadableStream({
    type: "bytes",
    start(c) {
      controller = c;
      if (eager) binding.readStart(child._id, fd);
    },
    pull() {
      binding.readStart(child._id, fd);
    },
    cancel() {
      binding.close(child._id, fd);
    },
  });
  var received = 0;
  child._sinks[fd] = {
    data(bytes) {
      // Past maxBuffer bytes of this output the child is killed; what came stays readable.
      received += bytes.byteLength;
      if (received > child._maxBuffer && child._status === 0) child.kill();
      controller.enqueue(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength));
      if (controller.desiredSize <= 0 && !(eager && received <= child._maxBuffer)) binding.readStop(child._id, fd);
    },
    end() {
      try { controller.close(); } catch {}
    },
    error(error) {
      try { controller.error(error); } catch {}
    },
  };
  return stream;
}

var kivStreamModes = { pipe: true, inherit: true, ignore: true };

function kivStdio(value, index) {
  if (value === @undefined || value === null) return index === 1 ? "pipe" : index === 2 ? "inherit" : "ignore";
  if (typeof value === "number") return value;
  if (typeof value === "string" && kivStreamModes[value]) return value;
  if (value === "ipc" && index > 2) return value;
  if (index === 0 && (typeof value === "string" || value instanceof ArrayBuffer || ArrayBuffer.isView(value))) return value;
  // Kiv.file(path): the child gets the file itself (read for input, written from the start for output).
  if (isFileBlob(value)) return { path: value.name, flags: index === 0 ? "r" : "w" };
  if (index === 0 && (value instanceof Blob || value instanceof ReadableStream || value instanceof Response || value instanceof Request)) return value;
  throw new TypeError("stdio must be \"pipe\", \"inherit\", \"ignore\", a file descriptor or null");
}

function isFileBlob(value) {
  return value instanceof Blob && !(value instanceof File) && typeof value.name === "string";
}

// Feeds a Blob, a Response or Request body, or a ReadableStream to the child's piped input, waiting
// for the pipe to drain between chunks; the pipe is closed at the end or on a failure.
async function feedInput(child, source) {
  var waiting = null;
  child._sinks[0] = {
    drain() {
      if (waiting) waiting();
    },
    error() {
      child._inputFailed = true;
      if (waiting) waiting();
    },
  };
  var reader;
  try {
    if (source instanceof Response || source instanceof Request) source = source.body;
    if (source instanceof Blob) {
      var bytes = new Uint8Array(await source.arrayBuffer());
      if (bytes.byteLength && child._status === 0) binding.write(child._id, bytes);
    } else if (source) {
      reader = source.getReader();
      while (child._status === 0 && !child._inputFailed) {
        var { done, value } = await reader.read();
        if (done) break;
        var chunk = toBuffer(value);
        if (!chunk) throw new TypeError("A stream given as stdin must give strings or bytes");
        var pending = binding.write(child._id, chunk);
        if (pending < 0) break;
        if (pending > 0) await new Promise(resolve => (waiting = resolve));
        waiting = null;
      }
    }
  } catch (error) {
    if (reader) reader.cancel(error).catch(() => {});
  } finally {
    if (reader && (child._status !== 0 || child._inputFailed)) reader.cancel().catch(() => {});
    // A child that is gone read no more: its input pipe is closed here.
    if (child._status === 0) binding.end(child._id);
    else binding.close(child._id, 0);
  }
}

class Subprocess {
  constructor() {
    throw new TypeError("Subprocess is not constructible");
  }

  get pid() { return this._pid; }
  get exitCode() { return this._exitCode; }
  get signalCode() { return this._signalCode; }
  get killed() { return this._exitCode !== null || this._signalCode !== null; }
  get exited() { return this._exited; }
  get terminal() { return this._terminal || @undefined; }
  get stdio() {
    var list = [null, null, null];
    for (var i = 3; i < this._stdioModes.length; i++) list.push(typeof this._stdioModes[i] === "number" ? this._stdioModes[i] : null);
    return list;
  }
  get stdin() {
    if (this._terminal) return null;
    if (this._stdin === @undefined) {
      var mode = this._stdioModes[0];
      this._stdin = mode === "pipe" ? new FileSink(this) : typeof mode === "number" ? mode : @undefined;
    }
    return this._stdin;
  }
  get writable() { return this.stdin; }
  get stdout() {
    if (this._terminal) return null;
    if (this._stdout === @undefined)
      this._stdout = this._stdioModes[1] === "pipe" ? readableOver(this, 1) : typeof this._stdioModes[1] === "number" ? this._stdioModes[1] : @undefined;
    return this._stdout;
  }
  get readable() { return this.stdout; }
  get stderr() {
    if (this._terminal) return null;
    if (this._stderr === @undefined)
      this._stderr = this._stdioModes[2] === "pipe" ? readableOver(this, 2) : typeof this._stdioModes[2] === "number" ? this._stdioModes[2] : @undefined;
    return this._stderr;
  }
  get connected() { return this._channel === 0; }

  kill(signal) {
    var number = this._killSignal;
    if (signal !== @undefined) {
      if (typeof signal === "number") {
        if (!Number.isInteger(signal)) throw new TypeError("Invalid signal: must be a string or an integer");
        if (signal < 0) throw new TypeError("Invalid signal: must be >= 0");
        if (signal >= 32) throw new TypeError("Invalid signal: must be < 32");
        number = signal;
      } else if (typeof signal === "string") {
        number = signalNumbers[signal.toUpperCase()];
        if (number === @undefined) throw new TypeError("Unknown signal");
      } else {
        throw new TypeError("Invalid signal: must be a string or an integer");
      }
    }
    if (this._status !== 0) return;
    var result = binding.kill(this._id, number);
    if (result < 0 && result !== -3) throw systemError(result, "kill");
  }
  ref() { binding.ref(this._id, true); }
  unref() { binding.unref(this._id, true); }
  resourceUsage() {
    return this._usage ? binding.resourceUsage(this._usage) : @undefined;
  }
  send(message) {
    if (this._channel !== 0)
      throw new Error(this._status !== 0 ? "Subprocess.send() cannot be used after the process has exited." : "Subprocess.send() can only be used if an IPC channel is open.");
    var result = binding.send(this._id, message, -1, @undefined, false);
    if (result === "failed") throw new Error("Subprocess.send() failed to serialize the message");
    return typeof result !== "number";
  }
  disconnect() {
    if (this._channel !== 0) return;
    // connected is false at once; the channel closes after the current script.
    this._channel = 1;
    binding.disconnect(this._id);
  }
  [Symbol.asyncDispose]() {
    if (this._status !== 0) return @undefined;
    binding.unref(this._id, true);
    this.kill();
    return this._exited;
  }
  get [Symbol.toStringTag]() { return "Subprocess"; }
}

function kivSpawn(cmd, options) {
  if (Array.isArray(cmd)) {
    if (options !== @undefined && (options === null || typeof options !== "object")) throw new TypeError("options must be an object");
    options = options || {};
  } else if (cmd !== null && typeof cmd === "object") {
    options = cmd;
    cmd = options.cmd;
  } else {
    throw new TypeError("Kiv.spawn expects an array of strings (cmd) or an options object with cmd");
  }
  var stdio = Array.isArray(options.stdio) ? options.stdio.slice() : [];
  var modes = [];
  var names = ["stdin", "stdout", "stderr"];
  var terminal = null;
  var ownTerminal = false;
  if (options.terminal !== @undefined && options.terminal !== null) {
    if (isTerminal(options.terminal)) terminal = options.terminal;
    else if (typeof options.terminal === "object") ownTerminal = true;
    else throw new TypeError("terminal must be a Terminal object or options object");
    if (terminal && terminal.closed) throw new Error("Terminal is closed");
  }
  for (var i = 0; i < Math.max(3, stdio.length); i++) {
    // On a terminal the three standard streams are the terminal.
    var value = terminal || ownTerminal ? (i < 3 ? 0 : stdio[i]) : i < 3 && options[names[i]] !== @undefined ? options[names[i]] : stdio[i];
    modes.push(kivStdio(value, i));
  }
  var input = null;
  var source = null;
  var opened = [];
  if (typeof modes[0] !== "number" && !kivStreamModes[modes[0]] && !(modes[0] && modes[0].path !== @undefined)) {
    input = toBuffer(modes[0]);
    if (!input) source = modes[0];
    modes[0] = "pipe";
  }
  var killSignal = options.killSignal === @undefined ? 15 : signalNumber(options.killSignal, "killSignal");
  var signal = options.signal;
  if (signal !== @undefined && signal !== null) validateAbortSignal(signal, "signal");
  var onExit = options.onExit;
  if (onExit !== @undefined && onExit !== null && typeof onExit !== "function") throw new TypeError("onExit must be a function");
  var ipc = options.ipc;
  if (ipc !== @undefined && ipc !== null && typeof ipc !== "function") throw new TypeError("ipc must be a function");
  var onDisconnect = options.onDisconnect;
  if (onDisconnect !== @undefined && onDisconnect !== null && typeof onDisconnect !== "function") throw new TypeError("onDisconnect must be a function");
  var env = options.env;
  var serialization;
  var ipcIndex = -1;
  if (modes.indexOf("ipc") !== modes.lastIndexOf("ipc")) throw new TypeError("stdio may name \"ipc\" once");
  if (ipc || modes.indexOf("ipc") >= 0) {
    // Without a place in stdio the channel takes the first descriptor past the given ones; the
    // child finds it as node's children do.
    serialization = options.serialization === "json" ? "json" : "advanced";
    ipcIndex = modes.indexOf("ipc");
    if (ipcIndex < 0) {
      ipcIndex = modes.length;
      modes.push("ipc");
    }
    env = Object.assign({}, env === @undefined || env === null ? process.env : env);
    env.NODE_CHANNEL_FD = String(ipcIndex);
    env.NODE_CHANNEL_SERIALIZATION_MODE = serialization;
  }

  var child = Object.create(Subprocess.prototype);
  child._status = 0;
  child._exitCode = null;
  child._signalCode = null;
  child._usage = @undefined;
  child._stdioModes = modes;
  child._killSignal = killSignal;
  child._maxBuffer = Infinity;
  if (options.maxBuffer !== @undefined && options.maxBuffer !== null) {
    if (typeof options.maxBuffer !== "number" || !(options.maxBuffer >= 0)) throw new TypeError("maxBuffer must be a non-negative number");
    child._maxBuffer = options.maxBuffer;
  }
  child._sinks = [];
  child._stdin = @undefined;
  child._stdout = @undefined;
  child._stderr = @undefined;
  // -1 no channel, 0 open, 1 disconnect asked, 2 closed.
  child._channel = -1;
  var resolveExited;
  child._exited = new Promise(resolve => (resolveExited = resolve));
  var timer;

  var onEvent = eventRouter(child, (a, b, c) => {
    if (timer) clearTimeout(timer);
    if (signal) signal.removeEventListener("abort", onAbort);
    child._status = a === null ? 2 : 1;
    child._exitCode = a;
    child._signalCode = b;
    child._usage = c;
    var number = b === null ? 0 : signalNumbers[b] || 0;
    resolveExited(a !== null ? a : number >= 1 && number <= 31 ? 128 + number : 255);
    if (onExit) onExit(child, a, b === null ? null : b, @undefined);
  });

  var started;
  var given = modes.slice();
  if (ownTerminal) terminal = new Terminal(options.terminal);
  if (terminal) {
    var follower = terminalFollower(terminal);
    if (follower < 0) throw new Error("Terminal is closed");
    given[0] = given[1] = given[2] = follower;
    // The terminal's own type, unless the given environment names one.
    if (env === @undefined || env === null) env = Object.assign({}, process.env, { TERM: terminalName(terminal) });
    else if (env.TERM === @undefined) env = Object.assign({}, env, { TERM: terminalName(terminal) });
  }
  child._terminal = terminal;
  try {
    for (var m = 0; m < given.length; m++) {
      if (given[m] && given[m].path !== @undefined) {
        var fd = require("node:fs").openSync(given[m].path, given[m].flags);
        @putByValDirect(opened, opened.length, fd);
        given[m] = fd;
        // No face of its own in the parent: the getters give undefined.
        modes[m] = "file";
      }
    }
    started = binding.spawn(
      { cmd, cwd: options.cwd, env, stdio: given, argv0: options.argv0, detached: options.detached, serialization, terminal: !!terminal },
      onEvent,
    );
  } catch (error) {
    if (ownTerminal) terminal.close();
    throw error;
  } finally {
    // The child has its own copies of the files.
    for (var k = 0; k < opened.length; k++) require("node:fs").closeSync(opened[k]);
  }
  child._id = started[0];
  child._pid = started[1];
  if (child._maxBuffer !== Infinity) {
    child.stdout;
    child.stderr;
  }
  if (ownTerminal) terminalAdopt(terminal);
  if (ipcIndex >= 0) {
    child._channel = 0;
    var closed = () => {
      if (child._channel === 2) return;
      child._channel = 2;
      if (onDisconnect) onDisconnect.@call(child, child);
    };
    child._sinks[ipcIndex] = {
      data() {},
      message(value, internal) {
        if (!internal && ipc) ipc.@call(child, value, child, @undefined);
      },
      // A passed descriptor is not taken: its message comes without a handle.
      handle(message, fd) {
        if (fd >= 0) require("node:fs").closeSync(fd);
        if (ipc) ipc.@call(child, message, child, @undefined);
      },
      end: closed,
      error: closed,
    };
  }
  if (input) {
    if (input.byteLength) binding.write(child._id, input);
    binding.end(child._id);
    child._stdin = null;
  } else if (source) {
    child._stdin = null;
    feedInput(child, source);
  }
  function onAbort() {
    child.kill();
  }
  if (signal) {
    if (signal.aborted) child.kill();
    else signal.addEventListener("abort", onAbort, { once: true });
  }
  if (options.timeout !== @undefined && options.timeout !== null) {
    if (typeof options.timeout !== "number" || !(options.timeout >= 0)) throw new TypeError("timeout must be a non-negative number");
    if (options.timeout > 0 && options.timeout !== Infinity) {
      timer = setTimeout(() => child.kill(), options.timeout);
      if (timer.unref) timer.unref();
    }
  }
  return child;
}

// ---------------------------------------------------------------------------------------------
// Kiv.Terminal: a pseudo-terminal whose controller side is read and written on the loop
// (vm/terminal/terminal_handles.h); Kiv.spawn runs a child on its follower side.
var terminalHandles = @lazy(terminal_handles);
var maxTerminalName = 127;
var terminalFollower;
var terminalName;
var isTerminal;
var terminalAdopt;

function terminalDimension(value, fallback) {
  if (typeof value !== "number") return fallback;
  var whole = Math.trunc(value);
  return whole >= 1 && whole <= 65535 ? whole : fallback;
}

class Terminal {
  #id = 0;
  #follower = -1;
  #closed = false;
  #name = "xterm-256color";
  // A terminal made from spawn's options belongs to that child: it closes when its output ends.
  #ownedByChild = false;

  constructor(options) {
    if (options === null || typeof options !== "object") throw new TypeError("Terminal constructor requires an options object");
    var cols = terminalDimension(options.cols, 80);
    var rows = terminalDimension(options.rows, 24);
    var name = options.name;
    if (name !== @undefined && name !== null) {
      name = String(name);
      if (name.length > maxTerminalName) throw new Error("Terminal name too long (max " + maxTerminalName + " characters)");
      this.#name = name;
    }
    var data = typeof options.data === "function" ? options.data : null;
    var drain = typeof options.drain === "function" ? options.drain : null;
    var exit = typeof options.exit === "function" ? options.exit : null;
    var self = this;
    var opened = terminalHandles.open(cols, rows, (kind, value) => {
      if (kind === 0) {
        if (data) data.@call(self, self, value);
      } else if (kind === 1) {
        if (drain) drain.@call(self, self);
      } else {
        if (exit) exit.@call(self, self, value, null);
        if (self.#ownedByChild) self.close();
      }
    });
    this.#id = opened[0];
    this.#follower = opened[1];
  }

  static {
    isTerminal = value => value !== null && typeof value === "object" && #id in value;
    terminalFollower = terminal => (terminal.#closed ? -1 : terminal.#follower);
    terminalName = terminal => terminal.#name;
    terminalAdopt = terminal => {
      terminal.#ownedByChild = true;
      // The child has its copies: ours would keep the output from ever ending.
      terminalHandles.closeFollower(terminal.#id);
      terminal.#follower = -1;
    };
  }

  static #check(terminal) {
    if (terminal === null || typeof terminal !== "object" || !(#id in terminal))
      throw nodeError(TypeError, "ERR_INVALID_THIS", "Expected this to be instanceof Terminal");
  }

  static #checkOpen(terminal) {
    Terminal.#check(terminal);
    if (terminal.#closed) throw new Error("Terminal is closed");
  }

  get closed() {
    Terminal.#check(this);
    return this.#closed;
  }
  get inputFlags() { return this.#flags(0); }
  set inputFlags(value) { this.#setFlags(0, value); }
  get outputFlags() { return this.#flags(1); }
  set outputFlags(value) { this.#setFlags(1, value); }
  get controlFlags() { return this.#flags(2); }
  set controlFlags(value) { this.#setFlags(2, value); }
  get localFlags() { return this.#flags(3); }
  set localFlags(value) { this.#setFlags(3, value); }

  #flags(word) {
    return this.#closed ? 0 : terminalHandles.flags(this.#id, word);
  }
  #setFlags(word, value) {
    if (!this.#closed) terminalHandles.setFlags(this.#id, word, value);
  }

  write(data) {
    Terminal.#checkOpen(this);
    return terminalHandles.write(this.#id, data);
  }
  resize(cols, rows) {
    Terminal.#checkOpen(this);
    terminalHandles.resize(this.#id, cols, rows);
  }
  setRawMode(enabled) {
    Terminal.#checkOpen(this);
    terminalHandles.setRawMode(this.#id, enabled);
  }
  ref() {
    Terminal.#check(this);
    if (!this.#closed) terminalHandles.ref(this.#id);
  }
  unref() {
    Terminal.#check(this);
    if (!this.#closed) terminalHandles.unref(this.#id);
  }
  close() {
    Terminal.#check(this);
    if (this.#closed) return;
    this.#closed = true;
    this.#follower = -1;
    terminalHandles.close(this.#id);
  }
}
Object.defineProperty(Terminal.prototype, Symbol.asyncDispose, {
  value: {
    asyncDispose(_) {
      this.close();
      return Promise.resolve();
    },
  }.asyncDispose,
});
Object.defineProperty(Terminal.prototype, Symbol.toStringTag, { value: "Terminal" });

// ---------------------------------------------------------------------------------------------
// node:child_process

// Children that may hold the loop (their process and stdio pipes), for
// process.getActiveResourcesInfo() and process._getActiveHandles().
var liveChildren = new Set();
var kUnrefed = Symbol("kUnrefed");
// Marks a pipe of ours given to another child as a standard stream: that child reads it, never us.
var kUsedAsStdio = Symbol("kUsedAsStdio");
var SetPrototypeAdd = Set.prototype.add;
var SetPrototypeDelete = Set.prototype.delete;
var SetPrototypeForEach = Set.prototype.forEach;

function listLiveChildren() {
  var pairs = [];
  SetPrototypeForEach.@call(liveChildren, (child) => {
    var stdio = child.stdio;
    for (var i = 0; i < stdio.length; i++) {
      var s = stdio[i];
      if (s && !s.destroyed) {
        @putByValDirect(pairs, pairs.length, s);
        @putByValDirect(pairs, pairs.length, "PipeWrap");
      }
    }
    if (child._handle && !child[kUnrefed]) {
      @putByValDirect(pairs, pairs.length, child);
      @putByValDirect(pairs, pairs.length, "ProcessWrap");
    }
  });
  return pairs;
}
var handleListers = @lazy(active_handles_registry).handles;
@putByValDirect(handleListers, handleListers.length, listLiveChildren);

var streamModule;
function stream() {
  return streamModule || (streamModule = require("node:stream"));
}

class ChildProcess extends EventEmitter {
  constructor() {
    super();
    this._closesNeeded = 1;
    this._closesGot = 0;
    this.connected = false;
    this.signalCode = null;
    this.exitCode = null;
    this.killed = false;
    this.spawnfile = null;
    this._id = 0;
    this._handle = null;
  }
}

function maybeClose(child) {
  child._closesGot++;
  if (child._closesGot === child._closesNeeded) {
    SetPrototypeDelete.@call(liveChildren, child);
    child.emit("close", child.exitCode, child.signalCode);
  }
}

function flushStdio(child) {
  if (child.stdio == null)
    return;
  for (var i = 0; i < child.stdio.length; i++) {
    var s = child.stdio[i];
    // Reading a pipe another child was given would take the bytes it has not read yet.
    if (!s || !s.readable || s._readableState.readableListening || s[kUsedAsStdio]) continue;
    s.resume();
  }
}

function makeWritable(child) {
  var Writable = stream().Writable;
  var waiting = [];
  var writable = new Writable({
    write(chunk, encoding, callback) {
      var pending = child._id ? binding.write(child._id, chunk) : -32;
      if (pending < 0) return callback(systemError(pending, "write"));
      if (pending === 0) return callback();
      waiting.push(callback);
    },
    final(callback) {
      if (child._id) binding.end(child._id);
      callback();
    },
    destroy(error, callback) {
      if (child._id) binding.close(child._id, 0);
      var list = waiting;
      waiting = [];
      for (var i = 0; i < list.length; i++) list[i](error || null);
      callback(error);
    },
  });
  child._sinks[0] = {
    drain() {
      var list = waiting;
      waiting = [];
      for (var i = 0; i < list.length; i++) list[i]();
    },
    error(error) {
      var list = waiting;
      waiting = [];
      // A child that closed its input early is not an error of the parent's (node ignores EPIPE here).
      if (error.code === "EPIPE") {
        for (var i = 0; i < list.length; i++) list[i]();
        return;
      }
      writable.destroy(error);
    },
  };
  return writable;
}

// A piped output (1, 2 or past 2): a socket pair the parent reads and writes, ended as a socket is.
function makeDuplex(child, index) {
  var Duplex = stream().Duplex;
  var waiting = [];
  function release(error) {
    var list = waiting;
    waiting = [];
    for (var i = 0; i < list.length; i++) list[i](error);
  }
  var duplex = new Duplex({
    allowHalfOpen: false,
    read() {
      // A resume still due from before the pipe was passed on must not start our reader.
      if (child._id && !duplex[kUsedAsStdio]) binding.readStart(child._id, index);
    },
    write(chunk, encoding, callback) {
      var pending = child._id ? binding.write(child._id, chunk, index) : -32;
      if (pending < 0) return callback(systemError(pending, "write"));
      if (pending === 0) return callback();
      waiting.push(callback);
    },
    final(callback) {
      if (child._id) binding.end(child._id, index);
      callback();
    },
    destroy(error, callback) {
      if (child._id) binding.close(child._id, index);
      release(error || null);
      callback(error);
    },
  });
  child._sinks[index] = {
    data(bytes) {
      if (!duplex.push(bytes) && child._id) binding.readStop(child._id, index);
    },
    end() {
      // Ends now when nothing is buffered, even unread, as a socket does.
      duplex.push(null);
      duplex.read(0);
    },
    drain() {
      release();
    },
    error(error) {
      release(error);
      duplex.destroy(error);
    },
  };
  // As node's sockets, it reads at once, so the child's end is seen without a reader of ours.
  if (child._id) binding.readStart(child._id, index);
  return duplex;
}

function spawnError(errno, file, args) {
  var code = errnoName(errno);
  var error = new Error("spawn " + file + " " + code);
  error.errno = errno;
  error.code = code;
  error.syscall = "spawn " + file;
  error.path = file;
  error.spawnargs = args.slice(1);
  return error;
}

// A file the system will not run (no #! line, not a binary) is run by /bin/sh, as node's exec
// does: the shell reads it as a script.
function spawnOrAsScript(spawnOptions, start) {
  try {
    return start(spawnOptions);
  } catch (error) {
    if (error === null || typeof error !== "object" || error.errno !== -8) throw error;
    var cmd = spawnOptions.cmd;
    spawnOptions.cmd = ["/bin/sh"].concat(cmd);
    spawnOptions.argv0 = "/bin/sh";
    return start(spawnOptions);
  }
}

function spawnCallError(errno) {
  var code = errnoName(errno);
  var error = new Error("spawn " + code);
  error.errno = errno;
  error.code = code;
  error.syscall = "spawn";
  return error;
}

function refPipes() {
  var [owner] = childPipes.get(this);
  if (owner._id) binding.ref(owner._id, true);
  return this;
}

function unrefPipes() {
  var [owner] = childPipes.get(this);
  if (owner._id) binding.unref(owner._id, true);
  return this;
}

// The pipes of our children, by stream: [child, descriptor]. Another child may be given one as a
// standard stream; it gets the descriptor itself.
var childPipes = new WeakMap();

// The `_handle` of a child's pipe stream, as node's pipe handles offer it.
function pipeHandle(child, index, stream) {
  return {
    readStart() {
      if (child._id) binding.readStart(child._id, index);
      return 0;
    },
    readStop() {
      if (child._id) binding.readStop(child._id, index);
      return 0;
    },
    ref() {
      if (child._id) binding.ref(child._id, true);
    },
    unref() {
      if (child._id) binding.unref(child._id, true);
    },
    close(callback) {
      stream.destroy();
      if (typeof callback === "function") process.nextTick(callback);
    },
  };
}

function stdioMode(value, index, passed, sync) {
  if (value === null || value === @undefined || value === "pipe" || value === "overlapped") return index < 3 || value !== @undefined ? "pipe" : "ignore";
  if (value === "ignore" || value === "inherit") return value;
  if (value === "ipc") return "ipc";
  // A negative descriptor is no descriptor, which the child gets as /dev/null (below 3) or not at all.
  if (typeof value === "number") return value < 0 || value !== value ? "ignore" : Math.trunc(value);
  // Input given as data is for the synchronous forms only, which put it into the mode themselves.
  if ((typeof value === "string" || ArrayBuffer.isView(value)) && sync)
    return index === 0 ? (typeof value === "string" ? Buffer.from(value) : value) : "pipe";
  if (typeof value === "string" || ArrayBuffer.isView(value))
    throw nodeError(TypeError, "ERR_INVALID_SYNC_FORK_INPUT", "Asynchronous forks do not support Buffer, TypedArray, DataView or string input: " + inspectValue(value));
  if (typeof value === "object" && passed && childPipes.has(value)) {
    var [owner, pipeIndex] = childPipes.get(value);
    var descriptor = owner._id && !value.destroyed ? binding.fdOf(owner._id, pipeIndex) : -1;
    if (descriptor >= 0) {
      passed.push(value);
      return descriptor;
    }
  }
  if (typeof value === "object") {
    var fd = typeof value.fd === "number" ? value.fd : value._handle && typeof value._handle.fd === "number" ? value._handle.fd : @undefined;
    if (fd !== @undefined && fd >= 0) return fd;
  }
  throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "stdio", value);
}

function normalizeStdio(stdio, passed, sync) {
  if (stdio === @undefined || stdio === null) stdio = "pipe";
  if (typeof stdio === "string") {
    if (stdio !== "pipe" && stdio !== "ignore" && stdio !== "inherit" && stdio !== "overlapped") throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "stdio", stdio);
    stdio = [stdio, stdio, stdio];
  } else if (!Array.isArray(stdio)) {
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "stdio", stdio);
  }
  var modes = [];
  for (var i = 0; i < Math.max(3, stdio.length); i++) modes.push(stdioMode(stdio[i], i, passed, sync));
  if (modes.indexOf("ipc") !== modes.lastIndexOf("ipc")) throw @makeErrorWithCode(ERR_IPC_ONE_PIPE);
  return modes;
}

ChildProcess.prototype.spawn = function spawn(options) {
  validateObject(options, "options");
  var passed = [];
  var modes = normalizeStdio(options.stdio, passed);
  if (options.envPairs !== @undefined && !Array.isArray(options.envPairs))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.envPairs", "Array", options.envPairs);
  validateString(options.file, "options.file");
  this.spawnfile = options.file;
  if (options.args === @undefined) this.spawnargs = [];
  else if (Array.isArray(options.args)) this.spawnargs = options.args;
  else throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.args", "Array", options.args);

  var child = this;
  child._sinks = [];
  var ipcIndex = modes.indexOf("ipc");
  // Checked with a channel or without one.
  var serialization = options.serialization === @undefined ? "json" : options.serialization;
  if (serialization !== "json" && serialization !== "advanced")
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.serialization", serialization, "must be one of: undefined, 'json', 'advanced'");
  if (ipcIndex >= 0) {
    // A channel of our own parent's must not reach the child beside its own.
    options.envPairs = (options.envPairs || [])
      .filter(pair => !pair.startsWith("NODE_CHANNEL_FD=") && !pair.startsWith("NODE_CHANNEL_SERIALIZATION_MODE="))
      .concat(["NODE_CHANNEL_FD=" + ipcIndex, "NODE_CHANNEL_SERIALIZATION_MODE=" + serialization]);
  }
  var started;
  var failure;
  var processRecord = asyncResources.active ? asyncResources.init("PROCESSWRAP", new Process()) : @undefined;
  var onEvent = eventRouter(child, processRecord === @undefined ? onExit : exitOfRecord);
  try {
    var spawnOptions = {
      cmd: [options.file].concat(this.spawnargs.slice(1)),
      argv0: this.spawnargs.length ? String(this.spawnargs[0]) : options.file,
      cwd: options.cwd,
      envPairs: options.envPairs,
      stdio: modes,
      nodeStdio: true,
      detached: !!options.detached,
      serialization: ipcIndex >= 0 ? serialization : @undefined,
    };
    runAs(spawnOptions, options);
    started = spawnOrAsScript(spawnOptions, (attempt) => binding.spawn(attempt, onEvent));
  } catch (error) {
    if (typeof error.errno !== "number") throw error;
    failure = error.errno;
  }
  function exitOfRecord(code, signal, usage) {
    asyncResources.run(processRecord, onExit, @undefined, code, signal, usage);
    asyncResources.destroy(processRecord);
  }
  function onExit(code, signal, usage) {
    child._usage = usage;
    if (signal) child.signalCode = signal;
    else child.exitCode = code;
    if (child.stdin) child.stdin.destroy();
    child._handle = null;
    if (code < 0) {
      var error = spawnError(code, child.spawnfile, child.spawnargs);
      child.emit("error", error);
    } else {
      child.emit("exit", child.exitCode, child.signalCode);
    }
    process.nextTick(flushStdio, child);
    maybeClose(child);
  }

  // The new child reads a passed pipe now; we no longer do (our side stays open, as node's).
  if (failure === @undefined) {
    for (var given of passed) {
      if (typeof given.pause !== "function") continue;
      var [owner, pipeIndex] = childPipes.get(given);
      given[kUsedAsStdio] = true;
      given.pause();
      given._readableState.reading = false;
      if (owner._id) binding.readStop(owner._id, pipeIndex);
    }
  }
  if (failure !== @undefined) {
    // As node does for a program that cannot start: no pid, the error and then 'close' come next.
    // Out of descriptors (EMFILE, ENFILE) there are no pipes to set up either.
    if (failure === -2 || failure === -13 || failure === -20 || failure === -8 || failure === -11 || failure === -24 || failure === -23) {
      process.nextTick(processRecord === @undefined ? onExit : exitOfRecord, failure);
      if (failure === -24 || failure === -23)
        return failure;
    } else {
      throw spawnCallError(failure);
    }
  } else {
    this._id = started[0];
    this.pid = started[1];
    this._handle = { ref: () => binding.ref(this._id, false), unref: () => binding.unref(this._id, false) };
    SetPrototypeAdd.@call(liveChildren, this);
    process.nextTick(() => child.emit("spawn"));
    if (ipcIndex >= 0) setupChannel(child, ipcIndex);
  }

  this.stdio = [];
  for (var i = 0; i < modes.length; i++) {
    var piped = modes[i] === "pipe";
    var s = null;
    if (piped) {
      if (i === 0) s = makeWritable(child);
      else {
        s = makeDuplex(child, i);
        if (failure !== @undefined) i < 3 ? s.push(null) : s.destroy();
      }
    }
    if (s) {
      if (processRecord !== @undefined) {
        let pipeRecord = asyncResources.init("PIPEWRAP", new Pipe());
        s.once("close", () => asyncResources.destroy(pipeRecord));
      }
      childPipes.set(s, [child, i]);
      s._handle = pipeHandle(child, i, s);
      // As a socket's: whether the child's pipes hold the loop.
      s.ref = refPipes;
      s.unref = unrefPipes;
    }
    if (s && i > 0) {
      child._closesNeeded++;
      s.on("close", () => maybeClose(child));
    }
    this.stdio.push(s);
  }
  this.stdin = this.stdio[0];
  this.stdout = this.stdio[1];
  this.stderr = this.stdio[2];
  // Node's child streams are sockets, both ways but for standard input, which is only written.
  if (this.stdin) this.stdin.readable = false;
  return failure === @undefined ? 0 : failure;
};

// The parent's side of the message channel (the runtime's channel over the socket pair at
// `index`: JSON lines or, with serialization "advanced", clone records). Messages the runtime marks
// internal, and those whose cmd starts with NODE_, are 'internalMessage' events.
function setupChannel(child, index) {
  child.connected = true;
  child._closesNeeded++;
  child.channel = {
    ref: () => binding.channelRef(child._id, true),
    unref: () => binding.channelRef(child._id, false),
  };
  Object.defineProperty(child, "_channel", {
    __proto__: null,
    get() {
      return child.channel;
    },
    set(value) {
      child.channel = value;
    },
    configurable: true,
  });
  var channelClosed = false;
  function closed() {
    if (channelClosed) return;
    channelClosed = true;
    child.connected = false;
    held.length = 0;
    child.channel = null;
    process.nextTick(() => {
      child.emit("disconnect");
      maybeClose(child);
    });
  }
  // Messages that come before the first 'message' listener wait for it, as in node (a parent may
  // listen only once its own set-up is done).
  var held = [];
  function deliver(message, handle, internal) {
    if (internal || (message !== null && typeof message === "object" && typeof message.cmd === "string" && message.cmd.startsWith("NODE_")))
      child.emit("internalMessage", message, handle);
    else if (held.length > 0 || child.listenerCount("message") === 0) held.push([message, handle]);
    else child.emit("message", message, handle);
  }
  function deliverHeld() {
    while (held.length > 0 && child.connected && child.listenerCount("message") > 0) {
      var [message, handle] = held.shift();
      child.emit("message", message, handle);
    }
  }
  child.on("newListener", function onNewListener(name) {
    if (name === "message" && held.length > 0) process.nextTick(deliverHeld);
  });
  child._sinks[index] = {
    data() {},
    message(value, internal) {
      deliver(value, @undefined, internal);
    },
    handle(message, fd) {
      reviveHandle(child, message, fd);
    },
    end: closed,
    error: closed,
  };
  child._deliverWithHandle = deliver;
  // Shared by send and the cluster primary's internal messages.
  child._send = function sendOnChannel(message, handle, options, callback, internal) {
    if (!child.connected) {
      var error = @makeErrorWithCode(ERR_IPC_CHANNEL_CLOSED);
      if (typeof callback === "function") process.nextTick(callback, error);
      else process.nextTick(() => child.emit("error", error));
      return false;
    }
    var fd = -1;
    var after = null;
    if (handle !== @undefined && handle !== null) {
      var prepared = prepareHandle(handle, message, options, child);
      message = prepared[0];
      fd = prepared[1];
      after = prepared[2];
    }
    // The channel sends a copy of the descriptor of its own, so the handle may close here at once.
    // A message with a handle goes as an ordinary one: its receiver acknowledges the descriptor.
    var result = binding.send(child._id, message, fd, typeof callback === "function" ? callback : @undefined, !!internal && fd < 0);
    if (after && result !== "failed" && typeof result !== "number") after();
    if (result === "failed") {
      var failure = new Error("child_process.send() failed");
      failure.syscall = "write";
      if (typeof callback === "function") process.nextTick(callback, failure);
      else process.nextTick(() => child.emit("error", failure));
      return false;
    }
    if (typeof result === "number") {
      closed();
      return false;
    }
    return result;
  };
  child.send = function send(message, handle, options, callback) {
    if (typeof handle === "function") {
      callback = handle;
      handle = @undefined;
      options = @undefined;
    } else if (typeof options === "function") {
      callback = options;
      options = @undefined;
    } else if (options !== @undefined) {
      validateObject(options, "options");
    }
    if (message === @undefined) throw @makeErrorWithCode(ERR_MISSING_ARGS, "message");
    if (typeof message !== "string" && typeof message !== "object" && typeof message !== "number" && typeof message !== "boolean") {
      var invalid = @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "message", "string, object, number, or boolean", message);
      // Node's wording for this list.
      invalid.message = invalid.message.replace("must be of type", "must be one of type");
      throw invalid;
    }
    return child._send(message, handle, options, callback, false);
  };
  child.disconnect = function disconnect() {
    if (!child.connected) {
      child.emit("error", @makeErrorWithCode(ERR_IPC_DISCONNECTED));
      return;
    }
    // Nothing more may be sent from here on; the channel itself closes once what is queued is out.
    child.connected = false;
    binding.disconnect(child._id);
  };
}

// Passed handles. A net.Server goes as its listening descriptor and stays open here; a net.Socket
// goes as its connection and is closed here once sent, unless `keepOpen`. The receiver gets a new
// object over its copy of the descriptor with the message.
var lazyNet;
function netModule() {
  return (lazyNet ??= require("node:net"));
}

var lazyDgram;
function dgramModule() {
  return (lazyDgram ??= require("node:dgram"));
}

var toStringOf = Object.prototype.toString;

function handleType(handle) {
  var net = netModule();
  if (handle instanceof net.Server) return "net.Server";
  if (handle instanceof net.Socket) return "net.Socket";
  // The native listener of a server (server._handle).
  if (handle !== null && typeof handle === "object" && toStringOf.@call(handle) === "[object Listener]") return "net.Native";
  if (handle instanceof dgramModule().Socket) return "dgram.Socket";
  // The listener of a node:http server on the native road (its _handle).
  if (handle !== null && typeof handle === "object" && require("internal:http/native_server").isNativeListener(handle)) return "net.Native";
  return null;
}

// Sockets a server accepted and sent down a channel still count as its connections. The sender
// keeps one peer per channel and server key and asks the other process, with node's
// NODE_SOCKET_* messages, how many of them are open and to say when the last has closed.
var kSentSocketPeers = Symbol("kSentSocketPeers");
var kReceivedSocketCounts = Symbol("kReceivedSocketCounts");

function closedBeforeReply() {
  return nodeError(Error, "ERR_CHILD_CLOSED_BEFORE_REPLY", "Child closed before reply received");
}

// One question down `channel` about `key`: the callback gets the answer, or the error of a channel
// that closed first.
function askAboutSockets(channel, key, cmd, answerCmd, callback) {
  if (!channel.connected) {
    callback(closedBeforeReply());
    return;
  }
  var finish = (error, answer) => {
    channel.removeListener("disconnect", onDisconnect);
    channel.removeListener("internalMessage", onMessage);
    callback(error, answer);
  };
  var onDisconnect = () => finish(closedBeforeReply());
  var onMessage = (message) => {
    if (message !== null && typeof message === "object" && message.cmd === answerCmd && message.key === key)
      finish(null, message);
  };
  channel.on("disconnect", onDisconnect);
  channel.on("internalMessage", onMessage);
  channel._send({ cmd, key }, @undefined, @undefined, () => {}, false);
}

// The server's view of the process at the other end; it emits 'exit' (itself) when that process
// exits. A channel that closes before answering has no open sockets left to wait for.
function sentSocketPeer(channel, key) {
  var peers = (channel[kSentSocketPeers] ??= new Map());
  var peer = peers.get(key);
  if (peer)
    return { peer, added: false };
  peer = new EventEmitter();
  peers.set(key, peer);
  channel.once("exit", () => peer.emit("exit", peer));
  peer.close = (callback) => askAboutSockets(channel, key, "NODE_SOCKET_NOTIFY_CLOSE", "NODE_SOCKET_ALL_CLOSED", () => callback());
  peer.getConnections = (callback) =>
    askAboutSockets(channel, key, "NODE_SOCKET_GET_COUNT", "NODE_SOCKET_COUNT", (error, answer) => callback(error, answer && answer.count));
  return { peer, added: true };
}

// In the process the sockets went to: the open count per key, and how many close questions wait
// for it to reach zero. One listener answers for every key.
function countReceivedSocket(socket, key) {
  var counts = process[kReceivedSocketCounts];
  if (!counts) {
    counts = process[kReceivedSocketCounts] = new Map();
    process.on("internalMessage", (message) => answerSocketQuestion(counts, message));
  }
  var entry = counts.get(key);
  if (!entry)
    counts.set(key, (entry = { open: 0, closeAsked: 0 }));
  entry.open++;
  socket.once("close", () => {
    if (--entry.open !== 0)
      return;
    for (; entry.closeAsked > 0; entry.closeAsked--)
      answerSender({ cmd: "NODE_SOCKET_ALL_CLOSED", key });
  });
}

function answerSender(message) {
  if (process.connected)
    process.send(message, () => {});
}

function answerSocketQuestion(counts, message) {
  if (message === null || typeof message !== "object")
    return;
  var entry = counts.get(message.key);
  if (!entry)
    return;
  if (message.cmd === "NODE_SOCKET_GET_COUNT")
    answerSender({ cmd: "NODE_SOCKET_COUNT", key: message.key, count: entry.open });
  else if (message.cmd === "NODE_SOCKET_NOTIFY_CLOSE" && entry.open === 0)
    answerSender({ cmd: "NODE_SOCKET_ALL_CLOSED", key: message.key });
  else if (message.cmd === "NODE_SOCKET_NOTIFY_CLOSE")
    entry.closeAsked++;
}

function connectionKeyOf(server) {
  if (server._connectionKey === @undefined) {
    var address = server.address();
    server._connectionKey = address && typeof address === "object" ? `${address.family === "IPv6" ? 6 : 4}:${address.address}:${address.port}` : `-1:${address}:-1`;
  }
  return server._connectionKey;
}

function prepareHandle(handle, message, options, target) {
  if (options !== @undefined && options !== null) validateObject(options, "options");
  var keepOpen = options ? options.keepOpen : @undefined;
  var type = handleType(handle);
  if (!type) throw @makeErrorWithCode(ERR_INVALID_HANDLE_TYPE);
  var wrapped = { cmd: "NODE_HANDLE", type, msg: message };
  if (type === "net.Native") return [wrapped, handle.fd, null];
  // A datagram socket stays open here: both processes read the one port.
  if (type === "dgram.Socket") {
    var udp = handle._handle && handle._handle.socket;
    if (!udp) return [message, -1, null];
    wrapped.dgramType = handle.type;
    return [wrapped, udp.fd, null];
  }
  var native = handle._handle;
  // A connection of node:http's native road has no handle: its descriptor goes.
  var fromCore = !native && type === "net.Socket" && typeof handle._sendDescriptor === "function" ? handle._sendDescriptor() : -1;
  if (!native && fromCore < 0) return [message, -1, null];
  if (type === "net.Server") {
    if (handle._pipeName) wrapped.pipeName = handle._pipeName;
    return [wrapped, native.fd, null];
  }
  if (handle.server) {
    if (target) {
      var key = connectionKeyOf(handle.server);
      wrapped.key = key;
      var sent = sentSocketPeer(target, key);
      if (sent.added)
        handle.server._setupWorker(sent.peer);
    }
    // (The core counts its own connections: one sent away leaves them as it closes here.)
    if (!keepOpen && fromCore < 0) handle.server._connections--;
  }
  if (fromCore >= 0) {
    var response = handle._httpMessage;
    if (!keepOpen && response)
      response.detachSocket(handle);
    return [wrapped, fromCore, keepOpen ? null : () => handle._sentToProcess(response)];
  }
  var after = null;
  if (!keepOpen) {
    // An http connection's parser and response are let go here, as node's.
    releaseHTTP(handle);
    // A write still under way is lost with the handle: cancelled, as node's closed handle
    // cancels it, which fails its callback and destroys the socket.
    var writing = handle._writableState !== @undefined && handle._writableState.writing === true;
    after = () => {
      handle._handle = null;
      handle.setTimeout(0);
      native.data = null;
      native.terminate();
      if (writing)
        process.nextTick(cancelWrite, handle);
    };
  }
  return [wrapped, native.fd, after];
}

function cancelWrite(socket) {
  var error = require("node:util")._errnoException(-125, "write");
  netModule()[Symbol.for("::kivnethandlers::")].error({ data: socket }, error);
}

function releaseHTTP(socket) {
  var parser = socket.parser;
  if (parser !== null && parser !== @undefined) {
    var common = require("node:_http_common");
    if (parser instanceof common.HTTPParser)
      common.freeParser(parser, null, socket);
  }
  if (socket._httpMessage)
    socket._httpMessage.detachSocket(socket);
}

// `target`: the ChildProcess whose channel brought the descriptor, or null for this process's own.
function reviveHandle(target, message, fd) {
  var handle;
  var ready;
  try {
    var net = netModule();
    if (message.type === "net.Server" || message.type === "net.Native") {
      handle = new net.Server();
      if (message.pipeName) handle._pipeName = message.pipeName;
      ready = (done) => {
        handle.once("listening", done);
        handle.listen({ fd, exclusive: true });
      };
    } else if (message.type === "net.Socket") {
      handle = new net.Socket({ fd, readable: true, writable: true });
      // A server's socket: its sender asks this process when it has closed.
      if (message.key !== @undefined && !target) {
        countReceivedSocket(handle, message.key);
      }
      ready = (done) => done();
    } else if (message.type === "dgram.Socket") {
      handle = dgramModule().createSocket(message.dgramType);
      ready = (done) => handle.bind({ fd }, done);
    }
  } catch (error) {
    handle = @undefined;
  }
  if (!handle) {
    fs().closeSync(fd);
    return;
  }
  ready(() => {
    if (message.type === "net.Native") handle = handle._handle;
    if (target) target._deliverWithHandle(message.msg, handle, false);
    else emitHandleIPCMessage(null, message.msg, handle);
  });
}

var lazyFs;
function fs() {
  return (lazyFs ??= require("node:fs"));
}

var emitHandleIPCMessage = @lazy(emit_handle_ipc_message);

ChildProcess.prototype.kill = function kill(sig) {
  var signal = sig === 0 ? 0 : signalNumber(sig === @undefined ? "SIGTERM" : sig, "signal");
  if (!this._handle) return false;
  var result = binding.kill(this._id, signal);
  if (result === 0) {
    this.killed = true;
    return true;
  }
  if (result !== -3) this.emit("error", systemError(result, "kill"));
  return false;
};

ChildProcess.prototype[Symbol.dispose] = function () {
  if (!this.killed) this.kill();
};

ChildProcess.prototype.ref = function ref() {
  this[kUnrefed] = false;
  if (this._handle) this._handle.ref();
};

ChildProcess.prototype.unref = function unref() {
  this[kUnrefed] = true;
  if (this._handle) this._handle.unref();
};

var lastEnvKeys = [];
var lastEnvValues = [];
var lastEnvPairs = [];

var cwdTypes = "string or an instance of Buffer or URL";

function isGiven(value) {
  return value !== null && value !== @undefined;
}

function refuseNullBytes(name, value, what) {
  if (String(value).includes("\u0000"))
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, name, value, what);
}

// The checks of spawn's options, in the order node makes them (the first failing one is reported).
var spawnOptionChecks = [
  ["detached", (value) => validateBoolean(value, "options.detached")],
  ["uid", (value) => checkInt32(value, "options.uid")],
  ["gid", (value) => checkInt32(value, "options.gid")],
  ["shell", (value) => {
    if (typeof value !== "boolean" && typeof value !== "string")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.shell", ["boolean", "string"], value);
  }],
  ["argv0", (value) => validateString(value, "options.argv0")],
];

function checkInt32(value, name) {
  if ((value | 0) !== value)
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "int32", value);
}

// A working directory as text: a file: URL's path, or the Buffer's or string's own.
function spawnCwd(cwd) {
  if (!isGiven(cwd))
    return cwd;
  var text;
  if (cwd instanceof URL) {
    if (cwd.protocol !== "file:")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.cwd", cwdTypes, cwd);
    text = decodeURIComponent(cwd.pathname);
  } else if (typeof cwd === "string" || Buffer.isBuffer(cwd)) {
    text = String(cwd);
  } else {
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.cwd", cwdTypes, cwd);
  }
  refuseNullBytes("options.cwd", text, "must be a string, Uint8Array, or URL without null bytes");
  return text;
}

// spawn(file[, args][, options]) in every form, checked, as what the native spawn takes: the
// argument vector (argv0 first), the environment as "name=value" pairs, the working directory.
function normalizeSpawnArguments(file, args, options) {
  validateString(file, "file");
  if (file.length === 0)
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "file", file, "cannot be empty");
  var argv;
  if (Array.isArray(args)) {
    argv = args.slice();
  } else if (!isGiven(args)) {
    argv = [];
  } else if (typeof args === "object") {
    [argv, options] = [[], args];
  } else {
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "args", "object", args);
  }
  if (options !== @undefined)
    validateObject(options, "options");
  // Only the caller's own options count: a property added to Object.prototype must not become one.
  options = { __proto__: null, ...options };
  var cwd = spawnCwd(options.cwd);
  for (var [name, check] of spawnOptionChecks) {
    if (isGiven(options[name]))
      check(options[name]);
  }
  for (var textOption of ["argv0", "shell"]) {
    if (typeof options[textOption] === "string")
      refuseNullBytes(`options.${textOption}`, options[textOption], "must be a string without null bytes");
  }
  for (var flag of ["windowsHide", "windowsVerbatimArguments"]) {
    if (isGiven(options[flag]))
      validateBoolean(options[flag], `options.${flag}`);
  }
  for (var i = 0; i < argv.length; i++) {
    if (typeof argv[i] !== "string" && !ArrayBuffer.isView(argv[i]))
      argv[i] = String(argv[i]);
    refuseNullBytes(`args[${i}]`, argv[i], "must be a string without null bytes");
  }
  refuseNullBytes("file", file, "must be a string without null bytes");
  // A shell runs the whole command line as one string.
  if (options.shell) {
    var commandLine = argv.length ? `${file} ${argv.join(" ")}` : file;
    file = typeof options.shell === "string" ? options.shell : "/bin/sh";
    argv = ["-c", commandLine];
  }
  argv.unshift(typeof options.argv0 === "string" ? options.argv0 : file);
  return { ...options, args: argv, cwd, detached: !!options.detached, envPairs: spawnEnvironment(options.env || process.env), file, windowsHide: !!options.windowsHide };
}

function spawnEnvironment(env) {
  var envPairs = [];
  var nullByte = false;
  for (var key in env) {
    var value = env[key];
    if (value === @undefined) continue;
    var index = envPairs.length;
    var pair;
    // The pair of the last spawn's variable at this place when the variable is the same: a string
    // the runtime has already read (and scanned here), so that a spawn makes no new garbage for an
    // unchanged environment.
    if (typeof value === "string" && lastEnvKeys[index] === key && lastEnvValues[index] === value) {
      pair = lastEnvPairs[index];
    } else {
      pair = key + "=" + value;
      if (pair.includes("\u0000")) nullByte = true;
      else if (typeof value === "string") {
        lastEnvKeys[index] = key;
        lastEnvValues[index] = value;
        lastEnvPairs[index] = pair;
      }
    }
    @putByValDirect(envPairs, index, pair);
  }
  // The variable at fault is looked for only when there is one.
  if (nullByte) {
    for (var key in env) {
      var value = env[key];
      if (value !== @undefined && (String(key).includes("\u0000") || String(value).includes("\u0000")))
        throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.env['" + key + "']", value, "must be a string without null bytes");
    }
  }
  return envPairs;
}

function validateTimeout(timeout) {
  if (timeout !== @undefined && timeout !== null && !(Number.isInteger(timeout) && timeout >= 0))
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "timeout", "an unsigned integer", timeout);
}

function validateMaxBuffer(maxBuffer) {
  if (maxBuffer !== @undefined && maxBuffer !== null && !(typeof maxBuffer === "number" && maxBuffer >= 0))
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "options.maxBuffer", "a positive number", maxBuffer);
}

// The signal asks for the child to go: it is killed, and its 'error' is the abort.
function killOnAbort(child, signal, killSignal) {
  var abort = () => {
    try {
      if (child.kill(killSignal))
        child.emit("error", new AbortError(@undefined, { cause: signal.reason }));
    } catch (error) {
      child.emit("error", error);
    }
  };
  if (signal.aborted) {
    process.nextTick(abort);
    return;
  }
  signal.addEventListener("abort", abort, { once: true });
  child.once("exit", () => signal.removeEventListener("abort", abort));
}

// A child still running when the timeout passes is killed; one that exits first stops the timer.
function killAfter(child, timeout, killSignal) {
  var timer = setTimeout(() => {
    timer = null;
    try {
      child.kill(killSignal);
    } catch (error) {
      child.emit("error", error);
    }
  }, timeout);
  child.once("exit", () => {
    if (timer !== null)
      clearTimeout(timer);
    timer = null;
  });
}

function spawn(file, args, options) {
  options = normalizeSpawnArguments(file, args, options);
  validateTimeout(options.timeout);
  validateAbortSignal(options.signal, "options.signal");
  var killSignal = options.killSignal === @undefined ? @undefined : signalNumber(options.killSignal, "options.killSignal");
  var child = new ChildProcess();
  child.spawn(options);
  if (options.timeout > 0)
    killAfter(child, options.timeout, killSignal);
  if (options.signal)
    killOnAbort(child, options.signal, killSignal);
  return child;
}

// exec and execSync run the command through a shell: the one named, or the system's.
function shellCommand(command, options) {
  validateString(command, "command");
  var settings = { __proto__: null, ...options };
  if (typeof settings.shell !== "string")
    settings.shell = true;
  return settings;
}

function exec(command, options, callback) {
  if (typeof options === "function")
    [options, callback] = [@undefined, options];
  var settings = shellCommand(command, options);
  return execFile(command, settings, callback);
}

exec[customPromisify] = function (command, options) {
  return promisified(exec, [command, options]);
};

function promisified(fn, args) {
  var resolve, reject;
  var promise = new Promise((a, b) => ((resolve = a), (reject = b)));
  promise.child = fn(...args, (error, stdout, stderr) => {
    if (error !== null) {
      error.stdout = stdout;
      error.stderr = stderr;
      reject(error);
    } else {
      resolve({ stdout, stderr });
    }
  });
  return promise;
}

function execFile(file, args, options, callback) {
  // execFile(file[, args][, options][, callback]).
  if (typeof args === "function") {
    [args, options, callback] = [null, null, args];
  } else if (args !== null && typeof args === "object" && !Array.isArray(args)) {
    [args, options, callback] = [null, args, options];
  }
  if (typeof options === "function")
    [options, callback] = [null, options];
  else if (isGiven(options) && typeof options !== "object")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options", "object", options);
  if (isGiven(callback))
    validateFunction(callback, "callback");
  var settings = { __proto__: null, encoding: "utf8", timeout: 0, maxBuffer: 1024 * 1024, killSignal: "SIGTERM", cwd: null, env: null, shell: false, ...options };
  validateTimeout(settings.timeout);
  validateMaxBuffer(settings.maxBuffer);
  settings.killSignal = signalNumber(settings.killSignal, "options.killSignal");
  // argv0 is checked although the child is not given it, as node does.
  if (isGiven(settings.argv0)) {
    validateString(settings.argv0, "options.argv0");
    refuseNullBytes("options.argv0", settings.argv0, "must be a string without null bytes");
  }
  var child = spawn(file, args, {
    cwd: settings.cwd,
    env: settings.env,
    gid: settings.gid,
    shell: settings.shell,
    signal: settings.signal,
    uid: settings.uid,
    windowsHide: !!settings.windowsHide,
    windowsVerbatimArguments: !!settings.windowsVerbatimArguments,
  });
  var commandLine = args && args.length ? `${file} ${args.join(" ")}` : file;
  watchExec(child, settings, commandLine, callback);
  return child;
}

// Gathers an execFile child's output up to maxBuffer bytes a stream and reports the outcome once:
// the exit, or the first error of our own (output over the limit, a failed kill, a failed start).
function watchExec(child, settings, commandLine, callback) {
  var textEncoding = settings.encoding && Buffer.isEncoding(settings.encoding) ? settings.encoding : null;
  var captured = { stdout: { chunks: [], bytes: 0 }, stderr: { chunks: [], bytes: 0 } };
  var failure = null;
  var stoppedHere = false;
  var reported = false;
  var timer = null;

  var outputOf = (name) => {
    var chunks = captured[name].chunks;
    // A stream the caller gave an encoding yields strings.
    if (chunks.length > 0 && typeof chunks[0] === "string")
      return chunks.join("");
    var bytes = Buffer.concat(chunks);
    return textEncoding ? bytes.toString(textEncoding) : bytes;
  };
  var closeOutput = () => {
    child.stdout?.destroy();
    child.stderr?.destroy();
  };
  var report = (code, signal) => {
    if (reported)
      return;
    reported = true;
    if (timer !== null)
      clearTimeout(timer);
    timer = null;
    if (!callback)
      return;
    var stdout = outputOf("stdout");
    var stderr = outputOf("stderr");
    if (failure === null && code === 0 && signal === null) {
      callback(null, stdout, stderr);
      return;
    }
    if (failure === null) {
      failure = new Error(`Command failed: ${commandLine}\n${stderr}`);
      failure.code = code < 0 ? errnoName(code) : code;
      failure.killed = child.killed || stoppedHere;
      failure.signal = signal;
    }
    failure.cmd = commandLine;
    callback(failure, stdout, stderr);
  };
  var stop = () => {
    closeOutput();
    stoppedHere = true;
    try {
      child.kill(settings.killSignal);
    } catch (error) {
      failure = error;
      report();
    }
  };
  var capture = (name) => {
    var stream = child[name];
    var store = captured[name];
    // As node's: the pipes themselves decode, so a listener of the caller's gets text too, and text
    // over the limit is cut by characters.
    if (textEncoding && textEncoding !== "buffer") stream.setEncoding(textEncoding);
    stream.on("data", (chunk) => {
      // The limit is in bytes, also when the stream decodes to text.
      var size = stream.readableEncoding ? Buffer.byteLength(chunk, stream.readableEncoding) : chunk.length;
      store.bytes += size;
      if (store.bytes <= settings.maxBuffer) {
        store.chunks.push(chunk);
        return;
      }
      var room = size - (store.bytes - settings.maxBuffer);
      if (room > 0)
        store.chunks.push(chunk.slice(0, room));
      failure = @makeErrorWithCode(ERR_CHILD_PROCESS_STDIO_MAXBUFFER, name);
      stop();
    });
  };

  if (settings.timeout > 0) {
    timer = setTimeout(() => {
      timer = null;
      stop();
    }, settings.timeout);
  }
  if (child.stdout)
    capture("stdout");
  if (child.stderr)
    capture("stderr");
  child.addListener("close", report);
  child.addListener("error", (error) => {
    failure = error;
    closeOutput();
    report();
  });
}

execFile[customPromisify] = function (file, args, options) {
  return promisified(execFile, [file, args, options]);
};

// The user and group a child runs as travel under private names: only node's functions take them.
// Inherited properties are not options.
function runAs(spawnOptions, options) {
  var own = Object.prototype.hasOwnProperty;
  if (own.@call(options, "uid") && options.uid !== null && options.uid !== @undefined) spawnOptions.@uid = options.uid;
  if (own.@call(options, "gid") && options.gid !== null && options.gid !== @undefined) spawnOptions.@gid = options.gid;
}

function spawnSync(file, args, options) {
  options = { __proto__: null, maxBuffer: 1024 * 1024, ...normalizeSpawnArguments(file, args, options) };
  validateTimeout(options.timeout);
  validateMaxBuffer(options.maxBuffer);
  var killSignal = options.killSignal === @undefined ? 15 : signalNumber(options.killSignal, "options.killSignal");
  var modes = normalizeStdio(options.stdio, @undefined, true);
  if (modes.indexOf("ipc") >= 0) throw nodeError(Error, "ERR_IPC_SYNC_FORK", "IPC cannot be used with synchronous forks");
  var input = options.input;
  if (input !== @undefined && input !== null) {
    if (typeof input !== "string" && !ArrayBuffer.isView(input))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.stdio[0]", "string or an instance of Buffer, TypedArray, or DataView", input);
    if (modes[0] === "pipe") modes[0] = typeof input === "string" ? Buffer.from(input, options.encoding && options.encoding !== "buffer" ? options.encoding : "utf8") : input;
  }
  if (modes[0] === "pipe") modes[0] = "ignore";
  var result;
  try {
    var spawnOptions = {
      argv0: options.args[0],
      cwd: options.cwd,
      envPairs: options.envPairs,
      stdio: modes,
      timeout: options.timeout || @undefined,
      // The child is stopped at the read that crosses the limit; that whole read is kept, as node's.
      maxBuffer: options.maxBuffer === Infinity ? @undefined : options.maxBuffer,
      killSignal,
      detached: options.detached,
    };
    spawnOptions.@output = true;
    runAs(spawnOptions, options);
    spawnOptions.cmd = [options.file].concat(options.args.slice(1));
    result = spawnOrAsScript(spawnOptions, (attempt) => Kiv.spawnSync(attempt.cmd, attempt));
  } catch (error) {
    if (typeof error.errno !== "number") throw error;
    var failure = new Error("spawnSync " + options.file + " " + error.code);
    failure.errno = error.errno;
    failure.code = error.code;
    failure.syscall = "spawnSync " + options.file;
    failure.path = options.file;
    failure.spawnargs = options.args.slice(1);
    return syncResult(failure, null, null, null, 0, null, null);
  }
  var encoding = options.encoding && options.encoding !== "buffer" && Buffer.isEncoding(options.encoding) ? options.encoding : null;
  function decode(value) {
    if (value === @undefined) return null;
    return encoding ? value.toString(encoding) : value;
  }
  var stdout = decode(result.stdout);
  var stderr = decode(result.stderr);
  var output = [null, stdout, stderr];
  var extra = result.@output;
  var overLimit = outputLength(result.stdout) > options.maxBuffer || outputLength(result.stderr) > options.maxBuffer;
  for (var i = 0; i < extra.length; i++) {
    output.push(extra[i] === null ? null : decode(extra[i]));
    if (outputLength(extra[i]) > options.maxBuffer) overLimit = true;
  }
  var error = null;
  if (result.exitedDueToTimeout) error = syncError("ETIMEDOUT", -110, options);
  else if (result.exitedDueToMaxBuffer || overLimit)
    error = syncError("ENOBUFS", -105, options);
  return syncResult(error, result.exitCode, result.signalCode, output, result.pid, stdout, stderr);
}

// The result's keys come in node's order (callers print and spread it): the error, when there is
// one, first.
function syncResult(error, status, signal, output, pid, stdout, stderr) {
  var result = error ? { error } : {};
  result.status = status;
  result.signal = signal;
  result.output = output;
  result.pid = pid;
  result.stdout = stdout;
  result.stderr = stderr;
  return result;
}

function outputLength(output) {
  return output ? output.length : 0;
}

function syncError(code, errno, options) {
  var error = new Error("spawnSync " + options.file + " " + code);
  error.errno = errno;
  error.code = code;
  error.syscall = "spawnSync " + options.file;
  error.path = options.file;
  error.spawnargs = options.args.slice(1);
  return error;
}

// A synchronous run that failed to start, or exited other than with 0, as the error to throw: it
// carries everything spawnSync answered.
function syncRunError(result, commandLine) {
  if (result.error) {
    // As node's: the error is also its own `error` field.
    return Object.assign(result.error, result);
  }
  if (result.status === 0)
    return null;
  var stderr = result.stderr && result.stderr.length > 0 ? `\n${result.stderr.toString()}` : "";
  return Object.assign(new Error(`Command failed: ${commandLine}${stderr}`), result);
}

// execFileSync and execSync show the child's stderr unless the caller chose its stdio.
function finishSyncRun(result, showStderr, commandLine) {
  if (showStderr && result.stderr)
    process.stderr.write(result.stderr);
  var error = syncRunError(result, commandLine);
  if (error)
    throw error;
  return result.stdout;
}

function execFileSync(file, args, options) {
  var normalized = normalizeSpawnArguments(file, args, options);
  return finishSyncRun(spawnSync(file, args, options), !normalized.stdio, normalized.args.join(" "));
}

function execSync(command, options) {
  var settings = shellCommand(command, options);
  return finishSyncRun(spawnSync(command, settings), !settings.stdio, command);
}

// The parent's own code string: a child that ran it again would fork again, without end.
function withoutEvalSwitches(execArgv) {
  var kept = [];
  for (var i = 0; i < execArgv.length; i++) {
    var arg = execArgv[i];
    if (arg === "-e" || arg === "--eval" || arg === "-p" || arg === "--print" || arg === "-pe" || arg === "-ep") {
      i++;
      continue;
    }
    if (arg.startsWith("--eval=") || arg.startsWith("--print="))
      continue;
    kept.push(arg);
  }
  return kept;
}

function fork(modulePath, args, options) {
  if (modulePath instanceof URL) modulePath = decodeURIComponent(modulePath.pathname);
  else if (Buffer.isBuffer(modulePath)) modulePath = modulePath.toString();
  if (typeof modulePath !== "string")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "modulePath", ["string", "Buffer", "URL"], modulePath);
  if (args === null || args === @undefined) {
    args = [];
  } else if (typeof args === "object" && !Array.isArray(args)) {
    options = args;
    args = [];
  } else if (!Array.isArray(args)) {
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "args", "Array", args);
  }
  if (options !== @undefined && options !== null) validateObject(options, "options");
  options = { __proto__: null, ...options, shell: false };
  var stdio = options.stdio;
  // Anything but a string or an array is as if no stdio were given, as in node.
  if (typeof stdio !== "string" && !Array.isArray(stdio)) {
    stdio = options.silent ? ["pipe", "pipe", "pipe", "ipc"] : ["inherit", "inherit", "inherit", "ipc"];
  } else if (typeof stdio === "string") {
    if (stdio !== "pipe" && stdio !== "ignore" && stdio !== "inherit" && stdio !== "overlapped")
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "stdio", stdio);
    stdio = [stdio, stdio, stdio, "ipc"];
  } else if (!Array.isArray(stdio) || !stdio.includes("ipc")) {
    throw @makeErrorWithCode(ERR_CHILD_PROCESS_IPC_REQUIRED, "options.stdio");
  }
  options.stdio = stdio;
  var execArgv = options.execArgv || process.execArgv || [];
  if (execArgv === process.execArgv)
    execArgv = withoutEvalSwitches(execArgv);
  // Spread, as node's: any iterable is taken (a string as its characters).
  return spawn(options.execPath || process.execPath, [...execArgv, modulePath, ...args], options);
}

var exports = {
  ChildProcess,
  _forkChild() {},
  exec,
  execFile,
  execFileSync,
  execSync,
  fork,
  spawn,
  spawnSync,
};
exports.@kivSpawn = kivSpawn;
// For the internal testing module, which checks its argument (the function is reached only
// through the private name).
kivSpawn.isSubprocess = function isSubprocess(value) { return value instanceof Subprocess; };
exports.@kivTerminal = Terminal;
// The channel's native side reaches these to pass and receive handles.
exports.@handleEvent = { revive: reviveHandle, prepare: prepareHandle };

export default exports;
