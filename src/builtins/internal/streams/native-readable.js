// internal:streams/native-readable: node Readables over the readers of the child-process binding
// (vm/process/child_handles.h), for a child's outputs and for process.stdin on a pipe, socket or
// terminal. A reader reads only while its stream wants data: a full buffer stops it, and a paused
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
    else if (kind === STREAM_ERROR) sink.error(systemError(c, a === 0 && !sink.data ? "write" : "read"));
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

// process.stdin: a pipe, socket or terminal through a reader, a file (or /dev/null) through a file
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
  if (kind === "stream") {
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
  if (isTTY) {
    stream.isTTY = true;
    stream.isRaw = false;
    stream.setRawMode = function setRawMode(flag) {
      var errno = terminal.setRawMode(0, !!flag);
      if (errno) throw systemError(-errno, "uv_tty_set_mode");
      this.isRaw = !!flag;
      return this;
    };
  }
  return stream;
}

export default {
  eventRouter,
  nativeReadable,
  processStdin,
  systemError,
  errnoName,
};
