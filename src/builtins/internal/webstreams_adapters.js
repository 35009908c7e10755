// Conversions between node:stream's streams and the Web streams: Readable.toWeb/fromWeb,
// Writable.toWeb/fromWeb and Duplex.toWeb/fromWeb. Back-pressure crosses both ways; errors and
// cancellation on one side destroy or error the other.

var { ReadableStream, WritableStream, CountQueuingStrategy, ByteLengthQueuingStrategy } = require("node:stream/web");
var { Buffer } = require("node:buffer");
var streamUtils = require("internal:streams/utils");
var { destroyer } = require("internal:streams/destroy");
var { AbortError } = require("internal:errors");
var { validateBoolean, validateObject } = require("internal:validators");

var $Promise = Promise;
var promiseThen = $Promise.prototype.then;
var promiseAll = $Promise.all;
var promiseResolve = $Promise.resolve;

function ignore() {}

// Runs `after` once `promise` settles, whichever way.
function whenSettled(promise, after) {
  promiseThen.@call(promise, () => after(), () => after());
}

function pending() {
  var settle = { __proto__: null, promise: @undefined, resolve: @undefined, reject: @undefined };
  settle.promise = new $Promise((resolve, reject) => {
    settle.resolve = resolve;
    settle.reject = reject;
  });
  return settle;
}

function endOfStream() {
  return require("internal:streams/end-of-stream");
}

// A Node stream that closes before it finished tells the Web side it was aborted.
function webErrorOf(error) {
  if (error && error.code === "ERR_STREAM_PREMATURE_CLOSE")
    return new AbortError(@undefined, { cause: error });
  return error;
}

function checkEncoding(encoding) {
  if (encoding !== @undefined && !Buffer.isEncoding(encoding))
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.encoding", encoding);
}

function hasState(value, key) {
  return value != null && typeof value[key] === "object";
}

// The Web side of a Node stream that can no longer carry data.
function closedWebWritable() {
  var stream = new WritableStream();
  stream.close();
  return stream;
}

function cancelledWebReadable() {
  var stream = new ReadableStream();
  stream.cancel();
  return stream;
}

// A destroy callback that throws must not vanish in a promise reaction: it surfaces as an
// uncaught exception, as it would from a plain stream.
function callDestroyCallback(callback, error) {
  try {
    callback(error);
  } catch (thrown) {
    process.nextTick(() => {
      throw thrown;
    });
  }
}

// -- Node to Web ---------------------------------------------------------------------------------

function webWritableOf(nodeWritable) {
  if (!hasState(nodeWritable, "_writableState"))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "streamWritable", "stream.Writable", nodeWritable);
  if (streamUtils.isDestroyed(nodeWritable) || !streamUtils.isWritable(nodeWritable))
    return closedWebWritable();

  var limit = nodeWritable.writableHighWaterMark;
  var strategy = nodeWritable.writableObjectMode ? new CountQueuingStrategy({ highWaterMark: limit }) : { highWaterMark: limit };
  var controller;
  // The write waiting for 'drain', and the close waiting for 'finish'.
  var drained;
  var finishing;

  var stopWatching = endOfStream()(nodeWritable, (error) => {
    stopWatching();
    // Whatever goes wrong later has already been told to the Web side.
    nodeWritable.on("error", ignore);
    error = webErrorOf(error);
    if (error != null) {
      if (drained !== @undefined)
        drained.reject(error);
      if (finishing !== @undefined)
        finishing.reject(error);
      finishing = @undefined;
      controller.error(error);
    } else if (finishing !== @undefined) {
      finishing.resolve();
      finishing = @undefined;
    } else {
      // It finished without the Web side closing it: someone else ended it.
      controller.error(new AbortError());
    }
  });

  nodeWritable.on("drain", () => {
    if (drained !== @undefined)
      drained.resolve();
  });

  return new WritableStream({
    start(webController) {
      controller = webController;
    },
    write(chunk) {
      if (!nodeWritable.writableNeedDrain && nodeWritable.write(chunk))
        return;
      drained = pending();
      return promiseThen.@call(drained.promise, () => {
        drained = @undefined;
      }, (error) => {
        drained = @undefined;
        throw error;
      });
    },
    abort(reason) {
      destroyer(nodeWritable, reason);
    },
    close() {
      if (finishing !== @undefined || streamUtils.isWritableEnded(nodeWritable))
        return promiseResolve.@call($Promise);
      finishing = pending();
      nodeWritable.end();
      return finishing.promise;
    },
  }, strategy);
}

function webReadableOf(nodeReadable, options = {}) {
  if (!hasState(nodeReadable, "_readableState"))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "streamReadable", "stream.Readable", nodeReadable);
  if (streamUtils.isDestroyed(nodeReadable) || !streamUtils.isReadable(nodeReadable))
    return cancelledWebReadable();
  validateObject(options, "options");

  var objectMode = nodeReadable.readableObjectMode;
  var strategy = options.strategy;
  if (!strategy) {
    var limit = nodeReadable.readableHighWaterMark;
    strategy = objectMode ? new CountQueuingStrategy({ highWaterMark: limit }) : new ByteLengthQueuingStrategy({ highWaterMark: limit });
  }
  var controller;

  // The Node stream flows only while the Web queue has room.
  nodeReadable.pause();
  var stopWatching = endOfStream()(nodeReadable, (error) => {
    stopWatching();
    nodeReadable.on("error", ignore);
    error = webErrorOf(error);
    if (error)
      controller.error(error);
    else
      controller.close();
  });
  nodeReadable.on("data", (chunk) => {
    // A Buffer may view a pooled slab: the Web reader gets bytes of its own.
    if (!objectMode && Buffer.isBuffer(chunk))
      chunk = new Uint8Array(chunk);
    controller.enqueue(chunk);
    if (controller.desiredSize <= 0)
      nodeReadable.pause();
  });

  return new ReadableStream({
    start(webController) {
      controller = webController;
    },
    pull() {
      nodeReadable.resume();
    },
    cancel(reason) {
      destroyer(nodeReadable, reason);
    },
  }, strategy);
}

function webPairOf(duplex) {
  if (!hasState(duplex, "_writableState") || !hasState(duplex, "_readableState"))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "duplex", "stream.Duplex", duplex);
  if (streamUtils.isDestroyed(duplex))
    return { readable: cancelledWebReadable(), writable: closedWebWritable() };
  return {
    writable: streamUtils.isWritable(duplex) ? webWritableOf(duplex) : closedWebWritable(),
    readable: streamUtils.isReadable(duplex) ? webReadableOf(duplex) : cancelledWebReadable(),
  };
}

// -- Web to Node ---------------------------------------------------------------------------------

// The methods a Node writable (or a duplex's writable side) needs to feed a Web writer. A write
// waits for the writer's readiness, so the Web stream's back-pressure holds the Node side's
// callbacks back. A callback that throws destroys the Node stream (`nodeStream()`: it is made after
// these methods).
function writerMethods(writer, nodeStream, options, writerClosed) {
  var toBytes = options.decodeStrings && !options.objectMode;
  function report(callback, error, deferred) {
    try {
      callback(error);
    } catch (thrown) {
      if (deferred)
        process.nextTick(() => destroyer(nodeStream(), thrown));
      else
        destroyer(nodeStream(), thrown);
    }
  }
  function afterReady(start, callback, deferred) {
    var fail = (error) => report(callback, error || @undefined, deferred);
    promiseThen.@call(writer.ready, () => promiseThen.@call(start(), () => report(callback, @undefined, deferred), fail), fail);
  }
  return {
    write(chunk, encoding, callback) {
      if (toBytes && typeof chunk === "string") {
        var bytes = Buffer.from(chunk, encoding);
        chunk = new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      }
      afterReady(() => writer.write(chunk), callback, false);
    },
    writev(entries, callback) {
      afterReady(() => promiseAll.@call($Promise, entries.map((entry) => writer.write(entry.chunk))), callback, true);
    },
    final(callback) {
      if (writerClosed())
        return;
      promiseThen.@call(writer.close(), () => report(callback, @undefined, true), (error) => report(callback, error || @undefined, true));
    },
  };
}

// A Node read pulls one chunk from the Web reader.
function readFrom(reader, nodeStream) {
  promiseThen.@call(reader.read(), (result) => {
    nodeStream.push(result.done ? null : result.value);
  }, (error) => destroyer(nodeStream, error));
}

function nodeWritableOf(webWritable, options = {}) {
  if (!(webWritable instanceof WritableStream))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "writableStream", "WritableStream", webWritable);
  validateObject(options, "options");
  var { highWaterMark, decodeStrings = true, objectMode = false, signal } = options;
  validateBoolean(objectMode, "options.objectMode");
  validateBoolean(decodeStrings, "options.decodeStrings");

  var { Writable } = require("internal:stream");
  var writer = webWritable.getWriter();
  var writerClosed = false;
  var methods = writerMethods(writer, () => nodeWritable, { decodeStrings, objectMode }, () => writerClosed);
  var nodeWritable = new Writable({
    highWaterMark,
    objectMode,
    decodeStrings,
    signal,
    write: methods.write,
    writev: methods.writev,
    final: methods.final,
    destroy(error, callback) {
      if (writerClosed) {
        callDestroyCallback(callback, error);
        return;
      }
      whenSettled(error != null ? writer.abort(error) : writer.close(), () => callDestroyCallback(callback, error));
    },
  });

  promiseThen.@call(writer.closed, () => {
    writerClosed = true;
  }, (error) => {
    writerClosed = true;
    destroyer(nodeWritable, error);
  });
  return nodeWritable;
}

function nodeReadableOf(webReadable, options = {}) {
  if (!(webReadable instanceof ReadableStream))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "readableStream", "ReadableStream", webReadable);
  validateObject(options, "options");
  var { highWaterMark, encoding, objectMode = false, signal } = options;
  checkEncoding(encoding);
  validateBoolean(objectMode, "options.objectMode");

  var { Readable } = require("internal:stream");
  var reader = webReadable.getReader();
  var readerClosed = false;
  var nodeReadable = new Readable({
    objectMode,
    highWaterMark,
    encoding,
    signal,
    read() {
      readFrom(reader, nodeReadable);
    },
    destroy(error, callback) {
      if (readerClosed) {
        callDestroyCallback(callback, error);
        return;
      }
      whenSettled(reader.cancel(error), () => callDestroyCallback(callback, error));
    },
  });

  promiseThen.@call(reader.closed, () => {
    readerClosed = true;
  }, (error) => {
    readerClosed = true;
    destroyer(nodeReadable, error);
  });
  return nodeReadable;
}

function nodeDuplexOf(pair = {}, options = {}) {
  validateObject(pair, "pair");
  var webReadable = pair.readable;
  var webWritable = pair.writable;
  if (!(webReadable instanceof ReadableStream))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "pair.readable", "ReadableStream", webReadable);
  if (!(webWritable instanceof WritableStream))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "pair.writable", "WritableStream", webWritable);
  validateObject(options, "options");
  var { allowHalfOpen = false, objectMode = false, encoding, decodeStrings = true, highWaterMark, signal } = options;
  validateBoolean(objectMode, "options.objectMode");
  checkEncoding(encoding);

  var { Duplex } = require("internal:stream");
  var writer = webWritable.getWriter();
  var reader = webReadable.getReader();
  var writerClosed = false;
  var readerClosed = false;
  var methods = writerMethods(writer, () => duplex, { decodeStrings, objectMode }, () => writerClosed);
  var duplex = new Duplex({
    allowHalfOpen,
    highWaterMark,
    objectMode,
    encoding,
    decodeStrings,
    signal,
    write: methods.write,
    writev: methods.writev,
    final: methods.final,
    read() {
      readFrom(reader, duplex);
    },
    destroy(error, callback) {
      if (writerClosed && readerClosed) {
        callDestroyCallback(callback, error);
        return;
      }
      var sides = [
        writerClosed ? promiseResolve.@call($Promise) : writer.abort(error),
        readerClosed ? promiseResolve.@call($Promise) : reader.cancel(error),
      ];
      whenSettled(promiseAll.@call($Promise, sides), () => callDestroyCallback(callback, error));
    },
  });

  function failBoth(error) {
    writerClosed = true;
    readerClosed = true;
    destroyer(duplex, error);
  }
  promiseThen.@call(writer.closed, () => {
    writerClosed = true;
    // The Web side closed before the Node side ended its writing.
    if (!streamUtils.isWritableEnded(duplex))
      destroyer(duplex, @makeErrorWithCode(ERR_STREAM_PREMATURE_CLOSE));
  }, failBoth);
  promiseThen.@call(reader.closed, () => {
    readerClosed = true;
  }, failBoth);
  return duplex;
}

export default {
  newWritableStreamFromStreamWritable: webWritableOf,
  newStreamWritableFromWritableStream: nodeWritableOf,
  newReadableStreamFromStreamReadable: webReadableOf,
  newStreamReadableFromReadableStream: nodeReadableOf,
  newReadableWritablePairFromDuplex: webPairOf,
  newStreamDuplexFromReadableWritablePair: nodeDuplexOf,
}
