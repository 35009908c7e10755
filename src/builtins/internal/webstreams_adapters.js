// Conversions between node:stream's streams and the Web streams: Readable.toWeb/fromWeb,
// Writable.toWeb/fromWeb and Duplex.toWeb/fromWeb. Back-pressure crosses both ways; errors and
// cancellation on one side destroy or error the other.

const { ReadableStream, WritableStream, CountQueuingStrategy, ByteLengthQueuingStrategy } = require("node:stream/web");
const { Buffer } = require("node:buffer");
const { isDestroyed, isReadable, isWritable, isWritableEnded } = require("internal:streams/utils");
const { destroyer } = require("internal:streams/destroy");
const { AbortError } = require("internal:errors");
const { validateBoolean, validateObject } = require("internal:validators");

var $Promise = Promise;
var promiseThen = Promise.prototype.then;
var isReadableStream = (value) => value instanceof ReadableStream;
var isWritableStream = (value) => value instanceof WritableStream;

function deferred() {
  var record = { __proto__: null, promise: undefined, resolve: undefined, reject: undefined };
  record.promise = new $Promise((resolve, reject) => {
    record.resolve = resolve;
    record.reject = reject;
  });
  return record;
}

function prematureCloseToAbort(error) {
  if (error && error.code === "ERR_STREAM_PREMATURE_CLOSE")
    return new AbortError(undefined, { cause: error });
  return error;
}

function lazyFinished() {
  return require("internal:streams/end-of-stream");
}

// The write side shared by Writable.fromWeb and Duplex.fromWeb: writes go to `writer` once it is
// ready; a callback that throws destroys `owner()`.
function writerSink(writer, owner, decodeStrings, objectMode, isClosed) {
  function settle(callback, error, later) {
    try {
      callback(error);
    } catch (thrown) {
      if (later)
        process.nextTick(() => destroyer(owner(), thrown));
      else
        destroyer(owner(), thrown);
    }
  }
  return {
    writev(chunks, callback) {
      const done = (error) => settle(callback, error || undefined, true);
      promiseThen.@call(writer.ready, () => {
        return promiseThen.@call($Promise.all(chunks.map((data) => writer.write(data.chunk))), () => done(), done);
      }, done);
    },
    write(chunk, encoding, callback) {
      if (typeof chunk === "string" && decodeStrings && !objectMode) {
        const bytes = Buffer.from(chunk, encoding);
        chunk = new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      }
      const done = (error) => settle(callback, error, false);
      promiseThen.@call(writer.ready, () => promiseThen.@call(writer.write(chunk), () => done(), done), done);
    },
    final(callback) {
      const done = (error) => settle(callback, error, true);
      if (!isClosed())
        promiseThen.@call(writer.close(), () => done(), done);
    },
  };
}

// Calls a destroy callback; an exception it throws is rethrown outside the stream's machinery.
function finishDestroy(callback, error) {
  try {
    callback(error);
  } catch (thrown) {
    process.nextTick(() => {
      throw thrown;
    });
  }
}

function newWritableStreamFromStreamWritable(streamWritable) {
  if (typeof (streamWritable && streamWritable._writableState) !== "object")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "streamWritable", "stream.Writable", streamWritable);
  if (isDestroyed(streamWritable) || !isWritable(streamWritable)) {
    const writable = new WritableStream();
    writable.close();
    return writable;
  }
  const highWaterMark = streamWritable.writableHighWaterMark;
  const strategy = streamWritable.writableObjectMode ? new CountQueuingStrategy({ highWaterMark }) : { highWaterMark };
  let controller;
  let backpressurePromise;
  let closed;

  function onDrain() {
    if (backpressurePromise !== undefined)
      backpressurePromise.resolve();
  }

  const cleanup = lazyFinished()(streamWritable, (error) => {
    error = prematureCloseToAbort(error);
    cleanup();
    // The Web side reports the error; a later one from the Node side has nobody to tell.
    streamWritable.on("error", () => {});
    if (error != null) {
      if (backpressurePromise !== undefined)
        backpressurePromise.reject(error);
      if (closed !== undefined) {
        closed.reject(error);
        closed = undefined;
      }
      controller.error(error);
      controller = undefined;
      return;
    }
    if (closed !== undefined) {
      closed.resolve();
      closed = undefined;
      return;
    }
    controller.error(new AbortError());
    controller = undefined;
  });

  streamWritable.on("drain", onDrain);

  return new WritableStream({
    start(c) {
      controller = c;
    },
    write(chunk) {
      if (streamWritable.writableNeedDrain || !streamWritable.write(chunk)) {
        backpressurePromise = deferred();
        return promiseThen.@call(backpressurePromise.promise, () => {
          backpressurePromise = undefined;
        }, (error) => {
          backpressurePromise = undefined;
          throw error;
        });
      }
    },
    abort(reason) {
      destroyer(streamWritable, reason);
    },
    close() {
      if (closed === undefined && !isWritableEnded(streamWritable)) {
        closed = deferred();
        streamWritable.end();
        return closed.promise;
      }
      controller = undefined;
      return $Promise.resolve();
    },
  }, strategy);
}

function newStreamWritableFromWritableStream(writableStream, options = {}) {
  if (!isWritableStream(writableStream))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "writableStream", "WritableStream", writableStream);
  validateObject(options, "options");
  const { highWaterMark, decodeStrings = true, objectMode = false, signal } = options;
  validateBoolean(objectMode, "options.objectMode");
  validateBoolean(decodeStrings, "options.decodeStrings");
  const { Writable } = require("internal:stream");
  const writer = writableStream.getWriter();
  let closed = false;

  const sink = writerSink(writer, () => writable, decodeStrings, objectMode, () => closed);
  const writable = new Writable({
    highWaterMark,
    objectMode,
    decodeStrings,
    signal,
    writev: sink.writev,
    write: sink.write,
    destroy(error, callback) {
      const done = () => finishDestroy(callback, error);
      if (!closed) {
        if (error != null)
          promiseThen.@call(writer.abort(error), done, done);
        else
          promiseThen.@call(writer.close(), done, done);
        return;
      }
      done();
    },
    final: sink.final,
  });

  promiseThen.@call(writer.closed, () => {
    closed = true;
  }, (error) => {
    closed = true;
    destroyer(writable, error);
  });
  return writable;
}

function newReadableStreamFromStreamReadable(streamReadable, options = {}) {
  if (typeof (streamReadable && streamReadable._readableState) !== "object")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "streamReadable", "stream.Readable", streamReadable);
  if (isDestroyed(streamReadable) || !isReadable(streamReadable)) {
    const readable = new ReadableStream();
    readable.cancel();
    return readable;
  }
  validateObject(options, "options");
  const objectMode = streamReadable.readableObjectMode;
  const highWaterMark = streamReadable.readableHighWaterMark;
  let strategy = options.strategy;
  if (!strategy)
    strategy = objectMode ? new CountQueuingStrategy({ highWaterMark }) : new ByteLengthQueuingStrategy({ highWaterMark });
  let controller;

  function onData(chunk) {
    // Web readers get plain bytes, not the Node stream's Buffer views.
    if (Buffer.isBuffer(chunk) && !objectMode)
      chunk = new Uint8Array(chunk);
    controller.enqueue(chunk);
    if (controller.desiredSize <= 0)
      streamReadable.pause();
  }

  function onFinished(error) {
    error = prematureCloseToAbort(error);
    cleanup();
    streamReadable.on("error", () => {});
    if (error)
      return controller.error(error);
    controller.close();
  }

  streamReadable.pause();
  const cleanup = lazyFinished()(streamReadable, onFinished);
  streamReadable.on("data", onData);

  return new ReadableStream({
    start(c) {
      controller = c;
    },
    pull() {
      streamReadable.resume();
    },
    cancel(reason) {
      destroyer(streamReadable, reason);
    },
  }, strategy);
}

function newStreamReadableFromReadableStream(readableStream, options = {}) {
  if (!isReadableStream(readableStream))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "readableStream", "ReadableStream", readableStream);
  validateObject(options, "options");
  const { highWaterMark, encoding, objectMode = false, signal } = options;
  if (encoding !== undefined && !Buffer.isEncoding(encoding))
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.encoding", encoding);
  validateBoolean(objectMode, "options.objectMode");
  const { Readable } = require("internal:stream");
  const reader = readableStream.getReader();
  let closed = false;

  const readable = new Readable({
    objectMode,
    highWaterMark,
    encoding,
    signal,
    read() {
      promiseThen.@call(reader.read(), (chunk) => {
        if (chunk.done)
          readable.push(null);
        else
          readable.push(chunk.value);
      }, (error) => destroyer(readable, error));
    },
    destroy(error, callback) {
      const done = () => finishDestroy(callback, error);
      if (!closed) {
        promiseThen.@call(reader.cancel(error), done, done);
        return;
      }
      done();
    },
  });

  promiseThen.@call(reader.closed, () => {
    closed = true;
  }, (error) => {
    closed = true;
    destroyer(readable, error);
  });
  return readable;
}

function newReadableWritablePairFromDuplex(duplex) {
  if (typeof (duplex && duplex._writableState) !== "object" || typeof duplex._readableState !== "object")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "duplex", "stream.Duplex", duplex);
  if (isDestroyed(duplex)) {
    const writable = new WritableStream();
    const readable = new ReadableStream();
    writable.close();
    readable.cancel();
    return { readable, writable };
  }
  let writable;
  if (isWritable(duplex)) {
    writable = newWritableStreamFromStreamWritable(duplex);
  } else {
    writable = new WritableStream();
    writable.close();
  }
  let readable;
  if (isReadable(duplex)) {
    readable = newReadableStreamFromStreamReadable(duplex);
  } else {
    readable = new ReadableStream();
    readable.cancel();
  }
  return { writable, readable };
}

function newStreamDuplexFromReadableWritablePair(pair = {}, options = {}) {
  validateObject(pair, "pair");
  const { readable: readableStream, writable: writableStream } = pair;
  if (!isReadableStream(readableStream))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "pair.readable", "ReadableStream", readableStream);
  if (!isWritableStream(writableStream))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "pair.writable", "WritableStream", writableStream);
  validateObject(options, "options");
  const { allowHalfOpen = false, objectMode = false, encoding, decodeStrings = true, highWaterMark, signal } = options;
  validateBoolean(objectMode, "options.objectMode");
  if (encoding !== undefined && !Buffer.isEncoding(encoding))
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.encoding", encoding);
  const { Duplex } = require("internal:stream");
  const writer = writableStream.getWriter();
  const reader = readableStream.getReader();
  let writableClosed = false;
  let readableClosed = false;

  const sink = writerSink(writer, () => duplex, decodeStrings, objectMode, () => writableClosed);
  const duplex = new Duplex({
    allowHalfOpen,
    highWaterMark,
    objectMode,
    encoding,
    decodeStrings,
    signal,
    writev: sink.writev,
    write: sink.write,
    final: sink.final,
    read() {
      promiseThen.@call(reader.read(), (chunk) => {
        if (chunk.done)
          duplex.push(null);
        else
          duplex.push(chunk.value);
      }, (error) => destroyer(duplex, error));
    },
    destroy(error, callback) {
      const done = () => finishDestroy(callback, error);
      const closeWriter = writableClosed ? $Promise.resolve() : writer.abort(error);
      const closeReader = readableClosed ? $Promise.resolve() : reader.cancel(error);
      if (!writableClosed || !readableClosed) {
        promiseThen.@call($Promise.all([closeWriter, closeReader]), done, done);
        return;
      }
      done();
    },
  });

  promiseThen.@call(writer.closed, () => {
    writableClosed = true;
    if (!isWritableEnded(duplex))
      destroyer(duplex, @makeErrorWithCode(ERR_STREAM_PREMATURE_CLOSE));
  }, (error) => {
    writableClosed = true;
    readableClosed = true;
    destroyer(duplex, error);
  });

  promiseThen.@call(reader.closed, () => {
    readableClosed = true;
  }, (error) => {
    writableClosed = true;
    readableClosed = true;
    destroyer(duplex, error);
  });
  return duplex;
}

export default {
  newWritableStreamFromStreamWritable,
  newStreamWritableFromWritableStream,
  newReadableStreamFromStreamReadable,
  newStreamReadableFromReadableStream,
  newReadableWritablePairFromDuplex,
  newStreamDuplexFromReadableWritablePair,
}
