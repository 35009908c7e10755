// internal:fs/watch: fs.watch's FSWatcher and the async iterator of fs.promises.watch, over the
// native watches of the file-system binding (the directory watch loop: inotify).
var EventEmitter = require("node:events");
var { native, getValidatedPath, getOptions, validateBoolean } = require("internal:fs/binding");
var { validateAbortSignal, validateObject } = require("internal:validators");
var { AbortError } = require("internal:errors");
var { Buffer } = require("node:buffer");

var kId = Symbol("kId");
// While a hook listens, a started watch is a handle (node's FSEVENTWRAP) whose events are its
// callbacks.
var asyncResources = @lazy(async_resource_state);
var kAsyncRecord = Symbol("kAsyncRecord");
var kEncoding = Symbol("kEncoding");

function filenameIn(name, encoding) {
  if (encoding === "buffer")
    return Buffer.from(name);
  if (typeof name !== "string" || encoding === "utf8" || encoding === "utf-8" || !encoding)
    return name;
  return Buffer.from(name).toString(encoding);
}

// The native error of a path that cannot be watched, with node's `filename` as well.
function startWatch(path, recursive, persistent, listener) {
  try {
    return native.watch(path, recursive, persistent, listener);
  } catch (error) {
    if (error && typeof error === "object" && error.syscall === "watch")
      error.filename = path;
    throw error;
  }
}

class FSWatcher extends EventEmitter {
  constructor() {
    super();
    this[kId] = 0;
    this[kEncoding] = "utf8";
  }
  // Starts once; the listener of the native watch turns its events into 'change' and 'error'.
  start(filename, persistent, recursive, encoding) {
    if (this[kId] !== 0)
      return;
    var path = getValidatedPath(filename, "filename");
    this[kEncoding] = encoding;
    var onEvent = (eventType, detail) => {
      if (eventType === "error") {
        // An error ends the watch, without the 'close' event.
        this.stop();
        detail.filename = path;
        this.emit("error", detail);
        return;
      }
      this.emit("change", eventType, filenameIn(detail, this[kEncoding]));
    };
    var record = asyncResources.active ? asyncResources.init("FSEVENTWRAP", this) : @undefined;
    if (record === @undefined) {
      this[kId] = startWatch(path, recursive, persistent, onEvent);
      return;
    }
    try {
      this[kId] = startWatch(path, recursive, persistent, (eventType, detail) => asyncResources.run(record, onEvent, @undefined, eventType, detail));
    } catch (error) {
      asyncResources.destroy(record);
      throw error;
    }
    this[kAsyncRecord] = record;
  }
  stop() {
    if (this[kId] > 0) {
      native.unwatch(this[kId]);
      this[kId] = -1;
      if (this[kAsyncRecord] !== @undefined) {
        asyncResources.destroy(this[kAsyncRecord]);
        this[kAsyncRecord] = @undefined;
      }
      return true;
    }
    return false;
  }
  close() {
    if (this.stop())
      process.nextTick(() => this.emit("close"));
  }
  ref() {
    if (this[kId] > 0)
      native.refWatch(this[kId], true);
    return this;
  }
  unref() {
    if (this[kId] > 0)
      native.refWatch(this[kId], false);
    return this;
  }
}

function watch(filename, options, listener) {
  if (typeof options === "function") {
    listener = options;
    options = @undefined;
  }
  options = { ...getOptions(options, {}) };
  if (options.persistent === @undefined)
    options.persistent = true;
  if (options.recursive === @undefined)
    options.recursive = false;
  validateBoolean(options.recursive, "options.recursive");
  if (options.signal !== @undefined)
    validateAbortSignal(options.signal, "options.signal");
  var watcher = new FSWatcher();
  // Only true itself keeps the loop alive, as node reads the flag.
  watcher.start(filename, options.persistent === true, options.recursive, options.encoding ?? "utf8");
  if (listener)
    watcher.addListener("change", listener);
  var signal = options.signal;
  if (signal) {
    if (signal.aborted) {
      process.nextTick(() => watcher.close());
    } else {
      var onAbort = () => watcher.close();
      signal.addEventListener("abort", onAbort, { __proto__: null, once: true });
      watcher.once("close", () => signal.removeEventListener("abort", onAbort));
    }
  }
  return watcher;
}

// fs.promises.watch: every event is queued until the loop asks for it, so none is lost between
// two reads of the iterator.
async function* watchPromises(filename, options = {}) {
  var path = getValidatedPath(filename);
  validateObject(options, "options");
  var { persistent = true, recursive = false, encoding = "utf8", signal } = options;
  validateBoolean(persistent, "options.persistent");
  validateBoolean(recursive, "options.recursive");
  validateAbortSignal(signal, "options.signal");
  if (encoding && encoding !== "buffer" && !Buffer.isEncoding(encoding))
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "encoding", encoding, "is invalid encoding");
  if (signal?.aborted)
    throw new AbortError(@undefined, { cause: signal?.reason });
  var queued = [];
  var failure = null;
  var wake = null;
  var notify = () => {
    if (wake) {
      var resolve = wake;
      wake = null;
      resolve();
    }
  };
  var id = 0;
  var onAbort = () => {
    failure = new AbortError(@undefined, { cause: signal?.reason });
    notify();
  };
  try {
    signal?.addEventListener("abort", onAbort, { __proto__: null, once: true });
    id = startWatch(path, recursive, persistent, (eventType, detail) => {
      if (eventType === "error") {
        detail.filename = path;
        failure = detail;
      } else {
        queued.push({ eventType, filename: filenameIn(detail, encoding) });
      }
      notify();
    });
    while (true) {
      if (failure)
        throw failure;
      if (queued.length) {
        yield queued.shift();
        continue;
      }
      await new Promise((resolve) => (wake = resolve));
    }
  } finally {
    if (id)
      native.unwatch(id);
    signal?.removeEventListener("abort", onAbort);
  }
}

export default {
  FSWatcher,
  watch,
  watchPromises,
};
