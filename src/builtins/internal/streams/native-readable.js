// internal:streams/native-readable: node Readables over the readers of the child-process binding
// (vm/process/child_handles.h), for a child's outputs and for process.stdin on a pipe, socket or
// terminal; and the writers process.stdout and process.stderr. A reader reads only while its stream wants data: a full buffer stops it, and a paused
// stdin neither holds the program open nor loses what arrives.
var binding = @lazy(child_process_binding);
var terminal = @lazy(terminal_binding);

var DATA = 0, END = 1, EXIT = 2, DRAIN = 3, STREAM_ERROR = 4, CHANNEL_MESSAGE = 5, CHANNEL_HANDLE = 6;

function errnoName(errno) {
  var names = require("node:os").constants.errno;
  for (var key in names) if (names[key] === -errno) return key;
  return "UNKNOWN";
}

function systemError(errno, syscall) {
  var code = errnoName(errno);
  var error = new Error(syscall + " " + code);
  error.errno = errno;
  error.code = code;
  error.syscall = syscall;
  return error;
}

// The binding's callback of one record: stream events go to its sinks by descriptor, the exit to
// onExit.
function eventRouter(owner, onExit) {
  return function onEvent(kind, a, b, c) {
    if (kind === EXIT) return onExit(a, b, c);
    var sink = owner._sinks[a];
    if (!sink) return;
    if (kind === DATA) sink.data(b);
    else if (kind === END) sink.end();
    else if (kind === DRAIN) sink.drain && sink.drain();
    else if (kind === STREAM_ERROR) sink.error(systemError(c, b === "write" || (a === 0 && !sink.data) ? "write" : "read"));
    else if (kind === CHANNEL_MESSAGE) sink.message(b, c);
    else if (kind === CHANNEL_HANDLE) sink.handle(b, c);
  };
}

// `owner` holds the record's `_id` and `_sinks`; `fd` is the reader's descriptor in the record.
// With `holdWhilePaused`, a paused stream without a 'readable' listener does not start reading
// (node's read-ahead would otherwise restart it right after the pause).
function nativeReadable(owner, fd, readNow, holdWhilePaused) {
  var Readable = require("node:stream").Readable;
  var readable = new Readable({
    read() {
      if (holdWhilePaused && this.isPaused() && !this._readableState.readableListening) {
        this._readableState.reading = false;
        return;
      }
      if (owner._id) binding.readStart(owner._id, fd);
    },
    destroy(error, callback) {
      if (owner._id) binding.close(owner._id, fd);
      callback(error);
    },
  });
  owner._sinks[fd] = {
    data(bytes) {
      if (!readable.push(bytes) && owner._id) binding.readStop(owner._id, fd);
    },
    end() {
      readable.push(null);
    },
    error(error) {
      readable.destroy(error);
    },
  };
  readable.ref = function () {
    if (owner._id) binding.ref(owner._id, true);
    return this;
  };
  readable.unref = function () {
    if (owner._id) binding.unref(owner._id, true);
    return this;
  };
  if (readNow && owner._id) binding.readStart(owner._id, fd);
  return readable;
}

// process.stdin: a terminal as a tty.ReadStream, a pipe or socket through a reader, a file (or /dev/null) through a file
// stream, a closed descriptor as an empty stream.
function processStdin() {
  var fs = require("node:fs");
  var isTTY = terminal.isatty(0);
  var kind = "closed";
  try {
    var stats = fs.fstatSync(0);
    kind = isTTY || stats.isFIFO() || stats.isSocket() ? "stream" : "file";
  } catch {}
  var stream;
  if (isTTY) {
    // A terminal: node's tty.ReadStream, a net.Socket over the terminal's handle.
    var { ReadStream } = require("node:tty");
    stream = new ReadStream(0);
  } else if (kind === "stream") {
    var owner = { _id: 0, _sinks: [] };
    owner._id = binding.readFd(0, eventRouter(owner, () => {}));
    stream = nativeReadable(owner, 0, false, true);
    // A pause stops the reading once the stream has settled, so that the program can end; a resume
    // reads again.
    stream.on("pause", () => process.nextTick(onPause));
    function onPause() {
      if (stream.readableFlowing || stream.destroyed) return;
      stream._readableState.reading = false;
      binding.readStop(owner._id, 0);
    }
    // As node's pipe handle: closing it under a reading stream fails that stream's read.
    var closed = false;
    stream._handle = {
      readStart() {
        if (!closed) binding.readStart(owner._id, 0);
        return closed ? -9 : 0;
      },
      readStop() {
        if (!closed) binding.readStop(owner._id, 0);
        return 0;
      },
      ref() {
        if (!closed) binding.ref(owner._id, true);
      },
      unref() {
        if (!closed) binding.unref(owner._id, true);
      },
      close(callback) {
        if (closed) return;
        closed = true;
        binding.close(owner._id, 0);
        process.nextTick(() => {
          if (!stream.destroyed && !stream.readableEnded && stream.readableFlowing)
            stream.destroy(systemError(-22, "read"));
          if (typeof callback === "function") callback();
        });
      },
    };
  } else if (kind === "file") {
    stream = fs.createReadStream(null, { fd: 0, autoClose: false });
  } else {
    var Readable = require("node:stream").Readable;
    stream = new Readable({
      read() {
        this.push(null);
      },
    });
  }
  stream.fd = 0;
  return stream;
}

// An fs.WriteStream that is ready at once (it has its descriptor: no open step, so the first write
// is not held back behind a construction tick) and takes strings as they are.
var StdioFileStream;
function stdioFileStream() {
  if (StdioFileStream)
    return StdioFileStream;
  var { WriteStream } = require("node:fs");
  StdioFileStream = @functionFromText("base", "return function WriteStream(fd) { base.call(this, null, { fd, autoClose: false }); };")(WriteStream);
  StdioFileStream.prototype = Object.create(WriteStream.prototype, {
    constructor: { value: StdioFileStream, writable: true, configurable: true },
    _construct: { value: @undefined, writable: true, configurable: true },
  });
  Object.setPrototypeOf(StdioFileStream, WriteStream);
  return StdioFileStream;
}

// process.stdout (fd 1) and process.stderr (fd 2): a tty.WriteStream on a terminal, else an
// fs.WriteStream on the descriptor. Either writes synchronously through `write` (the sink console
// output uses, so the two keep their order), and survives destroy(): the descriptor stays open and
// later writes still go out.
function processStdio(fd, write) {
  var stream;
  if (terminal.isatty(fd)) {
    var { WriteStream } = require("node:tty");
    stream = new WriteStream(fd);
    stream.readable = true;
    process.on("SIGWINCH", () => stream._refreshSize());
  } else {
    var fs = require("node:fs");
    stream = new (stdioFileStream())(fd);
    stream._writableState.decodeStrings = false;
    stream.readable = false;
    stream._type = "fs";
    var kind = "file";
    try {
      var stats = fs.fstatSync(fd);
      if (stats.isFIFO() || stats.isSocket()) kind = "stream";
    } catch {}
    // Nothing can be read back from a pipe or socket we write.
    if (kind === "stream")
      stream[Symbol.asyncIterator] = async function* () {};
  }
  var { Buffer } = require("node:buffer");
  var writeChunk = (chunk, encoding) => {
    if (typeof chunk === "string" && encoding !== "utf8" && encoding !== "utf-8" && encoding !== "buffer")
      chunk = Buffer.from(chunk, encoding);
    var result = write(fd, chunk);
    if (result === 0)
      return null;
    // Unheard, the failure ends the program at the end of the turn (as node's uncaught 'error').
    if (stream.listenerCount("error") === 0) {
      write(fd);
      return null;
    }
    return systemError(result, "write");
  };
  stream._write = function (chunk, encoding, callback) {
    callback(writeChunk(chunk, encoding));
  };
  stream._writev = function (chunks, callback) {
    var error = null;
    for (var i = 0; i < chunks.length && !error; i++)
      error = writeChunk(chunks[i].chunk, chunks[i].encoding);
    callback(error);
  };
  stream.destroySoon = stream.destroy;
  stream._destroy = function (error, callback) {
    callback(error);
    this._undestroy();
    if (!this._writableState.emitClose)
      process.nextTick(() => this.emit("close"));
  };
  stream._final = function (callback) {
    callback(null);
  };
  stream._isStdio = true;
  stream.fd = fd;
  return stream;
}

export default {
  processStdio,
  eventRouter,
  nativeReadable,
  processStdin,
  systemError,
  errnoName,
};
