// node:stream/web: the Web streams (readable, byte, writable and transform streams with their
// readers and controllers, the queuing strategies and the text streams). The globals of the same
// names are this module's classes.
//
// State lives in private slots so that no script can see or forge it; a value is recognised
// by its slots, never by its prototype. Everything a program could replace later (Promise, its then,
// queueMicrotask, ArrayBuffer methods) is kept here when the module loads.

var $Promise = Promise;
var promiseThen = $Promise.prototype.then;
var $queueMicrotask = queueMicrotask;
var $TypeError = TypeError;
var $RangeError = RangeError;
var $Symbol = Symbol;
var $Number = Number;
var $String = String;
var $ArrayBuffer = ArrayBuffer;
var $Uint8Array = Uint8Array;
var $DataView = DataView;
var $WeakRef = WeakRef;
var weakRefDeref = WeakRef.prototype.deref;
var $FinalizationRegistry = FinalizationRegistry;
var finalizationRegistryRegister = FinalizationRegistry.prototype.register;
var ArrayBufferIsView = ArrayBuffer.isView;
var objectDefineProperty = Object.defineProperty;
var objectGetOwnPropertyNames = Object.getOwnPropertyNames;
var objectGetOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
var objectGetPrototypeOf = Object.getPrototypeOf;
var objectCreate = Object.create;
var mathMin = Math.min;
var mathMax = Math.max;
var mathTrunc = Math.trunc;
var numberIsNaN = Number.isNaN;
var numberIsFinite = Number.isFinite;
var SymbolAsyncIterator = Symbol.asyncIterator;
var SymbolIterator = Symbol.iterator;
var SymbolToStringTag = Symbol.toStringTag;
// node:stream's finished() and addAbortSignal() reach a Web stream through these two keys, as in
// node: a record whose promise settles when the stream closes or errors, and a function that errors
// the stream's controller.
var kIsClosedPromise = $Symbol.for("nodejs.webstream.isClosedPromise");
var kControllerErrorFunction = $Symbol.for("nodejs.webstream.controllerErrorFunction");
var kInspect = $Symbol.for("nodejs.util.inspect.custom");

// util.inspect shows a stream as node does: its class name and a few facts of its state, through
// the caller's inspect (the console's lays them out its own way); past the depth `[Name]` (node
// shows `undefined` there, its hook returning a module function's `this`).
function inspectAs(name, depth, options, inspect, facts) {
  if (depth < 0)
    return typeof options.stylize === "function" ? options.stylize(`[${name}]`, "special") : `[${name}]`;
  var inner = { __proto__: null };
  for (var key in options)
    inner[key] = options[key];
  inner.depth = options.depth == null ? null : options.depth - 1;
  if (typeof inspect !== "function")
    inspect = require("node:util").inspect;
  return name + " " + inspect(facts, inner);
}

function getterOf(object, name) {
  return objectGetOwnPropertyDescriptor(object, name).get;
}

var arrayBufferByteLength = getterOf(ArrayBuffer.prototype, "byteLength");
var arrayBufferDetached = getterOf(ArrayBuffer.prototype, "detached");
var arrayBufferTransfer = ArrayBuffer.prototype.transfer;
var arrayBufferSlice = ArrayBuffer.prototype.slice;
var TypedArrayPrototype = objectGetPrototypeOf($Uint8Array.prototype);
var typedArrayBuffer = getterOf(TypedArrayPrototype, "buffer");
var typedArrayByteOffset = getterOf(TypedArrayPrototype, "byteOffset");
var typedArrayByteLength = getterOf(TypedArrayPrototype, "byteLength");
var typedArrayTag = getterOf(TypedArrayPrototype, SymbolToStringTag);
var dataViewBuffer = getterOf($DataView.prototype, "buffer");
var dataViewByteOffset = getterOf($DataView.prototype, "byteOffset");
var dataViewByteLength = getterOf($DataView.prototype, "byteLength");
var uint8Set = TypedArrayPrototype.set;
var typedArraySlice = TypedArrayPrototype.slice;
var AsyncIteratorPrototype = objectGetPrototypeOf(objectGetPrototypeOf(async function* () {}).prototype);

var typedArrayConstructors = {
  __proto__: null,
  Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array, Uint32Array,
  Float32Array, Float64Array, BigInt64Array, BigUint64Array,
};
if (typeof Float16Array === "function") typedArrayConstructors.Float16Array = Float16Array;

// Only built-in code holds this, so the controller and request classes refuse other callers.
var constructionToken = $Symbol("stream construction");

function noop() {}

// The engine's test: objects and functions alike.
function isObject(value) {
  return @isObject(value);
}

// ---- promises ----

var promiseResolve = $Promise.resolve;
var promiseReject = $Promise.reject;

// A promise with its resolving steps. The engine's promise intrinsics spare the executor and the
// two resolving closures a `new Promise` makes for every read and write of a stream.
class Capability {
  constructor() {
    this.promise = @newPromise();
  }
  resolve(value) {
    @resolvePromiseWithFirstResolvingFunctionCallCheck(this.promise, value);
  }
  reject(reason) {
    @rejectPromiseWithFirstResolvingFunctionCallCheck(this.promise, reason);
  }
}

function newCapability() {
  return new Capability();
}

// A writer's ready and closed promises: a settled one is replaced rather than settled again.
class TrackedCapability {
  constructor() {
    this.promise = @newPromise();
    this.settled = false;
  }
  resolve(value) {
    this.settled = true;
    @resolvePromiseWithFirstResolvingFunctionCallCheck(this.promise, value);
  }
  reject(reason) {
    this.settled = true;
    @rejectPromiseWithFirstResolvingFunctionCallCheck(this.promise, reason);
  }
}

function newTrackedCapability() {
  return new TrackedCapability();
}

// The standard's "a promise resolved with": a promise of this realm is returned as it is.
function resolvedPromise(value) {
  return promiseResolve.@call($Promise, value);
}

function rejectedPromise(reason) {
  return promiseReject.@call($Promise, reason);
}

function markHandled(promise) {
  promiseThen.@call(promise, undefined, noop);
}

// Reacts to a promise; the derived promise never rejects unseen (handlers here do not throw).
function upon(promise, onFulfilled, onRejected) {
  promiseThen.@call(promise, onFulfilled, onRejected === undefined ? noop : onRejected);
}

function transformPromise(promise, onFulfilled, onRejected) {
  return promiseThen.@call(promise, onFulfilled, onRejected);
}

function setHandledRejected(capability, reason) {
  capability.reject(reason);
  markHandled(capability.promise);
}

// The stream's own closed record of kIsClosedPromise, made on first use (settled at once when the
// stream has already closed or errored); the stream settles it when it closes or errors later.
function streamClosedRecord(stream, closed, errored) {
  var record = stream.@closedPromise;
  if (record !== undefined)
    return record;
  record = newCapability();
  stream.@closedPromise = record;
  var state = stream.@state;
  if (state === closed)
    record.resolve(undefined);
  else if (state === errored)
    setHandledRejected(record, stream.@storedError);
  return record;
}

function settleStreamClosed(stream, errored, error) {
  var record = stream.@closedPromise;
  if (record === undefined)
    return;
  if (errored)
    setHandledRejected(record, error);
  else
    record.resolve(undefined);
}

// Call `method` of `object` with exactly the arguments given; always a promise.
function promiseCall0(method, object) {
  try {
    return resolvedPromise(method.@call(object));
  } catch (error) {
    return rejectedPromise(error);
  }
}

function promiseCall(method, object, a) {
  try {
    return resolvedPromise(method.@call(object, a));
  } catch (error) {
    return rejectedPromise(error);
  }
}

function promiseCall2(method, object, a, b) {
  try {
    return resolvedPromise(method.@call(object, a, b));
  } catch (error) {
    return rejectedPromise(error);
  }
}

// A pull algorithm's result: a promise, or undefined for a pull that finished at once, which the
// caller reacts to one microtask later as it would to a fulfilled promise, without making one.
function sourcePull(pull, source, controller) {
  try {
    var result = pull.@call(source, controller);
  } catch (error) {
    return rejectedPromise(error);
  }
  return isObject(result) ? resolvedPromise(result) : undefined;
}

// ---- small FIFO: an array with a moving head, compacted as it drains ----

class Fifo {
  constructor() {
    this.list = [];
    this.head = 0;
  }
  get length() {
    return this.list.length - this.head;
  }
  push(item) {
    var list = this.list;
    list[list.length] = item;
  }
  shift() {
    var list = this.list;
    var item = list[this.head];
    list[this.head++] = undefined;
    if (this.head === list.length) {
      this.list = [];
      this.head = 0;
    } else if (this.head > 1024 && this.head * 2 > list.length) {
      this.list = list.slice(this.head);
      this.head = 0;
    }
    return item;
  }
  peek() {
    return this.list[this.head];
  }
  last() {
    return this.list[this.list.length - 1];
  }
  at(index) {
    return this.list[this.head + index];
  }
}

// ---- queue with sizes ----

class QueueEntry {
  constructor(value, size) {
    this.value = value;
    this.size = size;
  }
}

function newQueue() {
  return { __proto__: null, content: new Fifo(), size: 0 };
}

function enqueueValueWithSize(queue, value, size) {
  size = $Number(size);
  if (!numberIsFinite(size) || size < 0)
    throw new $RangeError("size has an incorrect value");
  queue.content.push(new QueueEntry(value, size));
  queue.size += size;
}

function dequeueValue(queue) {
  var record = queue.content.shift();
  queue.size -= record.size;
  if (queue.size < 0)
    queue.size = 0;
  return record.value;
}

function peekQueueValue(queue) {
  return queue.content.peek().value;
}

function resetQueue(queue) {
  queue.content = new Fifo();
  queue.size = 0;
}

// ---- strategies and argument conversions ----

function extractHighWaterMark(highWaterMark, defaultHWM) {
  if (highWaterMark === undefined)
    return defaultHWM;
  if (numberIsNaN(highWaterMark) || highWaterMark < 0)
    throw new $RangeError("highWaterMark value is negative or not a number");
  return highWaterMark;
}

function extractSizeAlgorithm(size) {
  if (size === undefined)
    return function () { return 1; };
  return function (chunk) { return size(chunk); };
}

// A queuing strategy dictionary read as its two members, highWaterMark converted to a number.
function readStrategy(strategy, message) {
  if (strategy === undefined || strategy === null)
    return { __proto__: null, highWaterMark: undefined, size: undefined };
  if (!isObject(strategy))
    throw new $TypeError(message);
  var highWaterMark = strategy.highWaterMark;
  if (highWaterMark !== undefined)
    highWaterMark = $Number(highWaterMark);
  var size = strategy.size;
  if (size !== undefined && typeof size !== "function")
    throw new $TypeError("strategy.size must be a function");
  return { __proto__: null, highWaterMark, size };
}

function readCallback(dictionary, name, owner) {
  var value = dictionary[name];
  if (value !== undefined && typeof value !== "function")
    throw new $TypeError(owner + "." + name + " should be a function");
  return value;
}

function readOptionsObject(options, message) {
  if (options === undefined || options === null)
    return undefined;
  if (!isObject(options))
    throw new $TypeError(message);
  return options;
}

var abortSignalAborted = getterOf(globalThis.AbortSignal.prototype, "aborted");

// The getter checks the receiver natively, so only real signals pass.
function isAbortSignal(value) {
  if (!isObject(value))
    return false;
  try {
    abortSignalAborted.@call(value);
    return true;
  } catch {
    return false;
  }
}

function getterError(className, property) {
  return new $TypeError("The " + className + "." + property + " getter can only be used on instances of " + className);
}

function invalidThis(className) {
  return @makeErrorWithCode(ERR_INVALID_THIS, className);
}

// ---- array buffers ----

function isDetached(buffer) {
  return arrayBufferDetached.@call(buffer);
}

function transferArrayBuffer(buffer) {
  return arrayBufferTransfer.@call(buffer);
}

function canTransferArrayBuffer(buffer) {
  if (isDetached(buffer))
    return false;
  // Shared and wasm memory buffers cannot be transferred; try on a throwaway view of the rule.
  return !(typeof SharedArrayBuffer === "function" && buffer instanceof SharedArrayBuffer);
}

function cloneArrayBuffer(buffer, byteOffset, byteLength) {
  return arrayBufferSlice.@call(buffer, byteOffset, byteOffset + byteLength);
}

function copyBytes(destBuffer, destOffset, srcBuffer, srcOffset, count) {
  var destination = new $Uint8Array(destBuffer, destOffset, count);
  uint8Set.@call(destination, new $Uint8Array(srcBuffer, srcOffset, count));
}

// The buffer, offset, length and element kind of an array-buffer view.
function viewParts(view) {
  var tag = typedArrayTag.@call(view);
  if (tag !== undefined) {
    var constructor = typedArrayConstructors[tag];
    return {
      __proto__: null,
      buffer: typedArrayBuffer.@call(view),
      byteOffset: typedArrayByteOffset.@call(view),
      byteLength: typedArrayByteLength.@call(view),
      elementSize: constructor.BYTES_PER_ELEMENT,
      constructor,
    };
  }
  return {
    __proto__: null,
    buffer: dataViewBuffer.@call(view),
    byteOffset: dataViewByteOffset.@call(view),
    byteLength: dataViewByteLength.@call(view),
    elementSize: 1,
    constructor: $DataView,
  };
}

function makeView(constructor, buffer, byteOffset, length) {
  return new constructor(buffer, byteOffset, length);
}

function structuredCloneChunk(chunk) {
  if (chunk instanceof $ArrayBuffer)
    return arrayBufferSlice.@call(chunk, 0);
  if (ArrayBufferIsView(chunk)) {
    var parts = viewParts(chunk);
    var copy = cloneArrayBuffer(parts.buffer, parts.byteOffset, parts.byteLength);
    return makeView(parts.constructor, copy, 0, parts.byteLength / parts.elementSize);
  }
  return globalThis.structuredClone(chunk);
}

function makeClassMembersEnumerable(prototype, tag) {
  var names = objectGetOwnPropertyNames(prototype);
  for (var i = 0; i < names.length; i++) {
    if (names[i] === "constructor")
      continue;
    var descriptor = objectGetOwnPropertyDescriptor(prototype, names[i]);
    descriptor.enumerable = true;
    objectDefineProperty(prototype, names[i], descriptor);
  }
  objectDefineProperty(prototype, SymbolToStringTag, { __proto__: null, value: tag, configurable: true });
}

// ---- ReadableStream ----
// Stream states: 4 readable, 1 closed, 3 errored.

var READABLE = 4;
var CLOSED = 1;
var ERRORED = 3;

function isReadableStream(value) {
  return isObject(value) && value.@readableStreamController !== undefined;
}

function isReadableStreamDefaultReader(value) {
  return isObject(value) && value.@readRequests !== undefined;
}

function isReadableStreamBYOBReader(value) {
  return isObject(value) && value.@readIntoRequests !== undefined;
}

function isReadableStreamDefaultController(value) {
  return isObject(value) && value.@underlyingSource !== undefined;
}

function isReadableByteStreamController(value) {
  return isObject(value) && value.@underlyingByteSource !== undefined;
}

function isReadableStreamBYOBRequest(value) {
  return isObject(value) && value.@associatedReadableByteStreamController !== undefined;
}

function isReadableStreamLocked(stream) {
  return stream.@reader !== undefined;
}

function initializeReadableStream(stream) {
  stream.@state = READABLE;
  stream.@reader = undefined;
  stream.@storedError = undefined;
  stream.@disturbed = false;
  stream.@readableStreamController = null;
}

class ReadableStream {
  constructor(underlyingSource = undefined, strategy = undefined) {
    if (underlyingSource === undefined)
      underlyingSource = null;
    else if (!isObject(underlyingSource))
      throw new $TypeError("ReadableStream constructor takes an object as first argument");
    var queuing = readStrategy(strategy, "ReadableStream constructor takes an object as second argument, if any");
    initializeReadableStream(this);
    var source = underlyingSource;
    var autoAllocateChunkSize, cancel, pull, start, type;
    if (source !== null) {
      autoAllocateChunkSize = source.autoAllocateChunkSize;
      if (autoAllocateChunkSize !== undefined)
        autoAllocateChunkSize = enforceRangeUnsigned(autoAllocateChunkSize, "autoAllocateChunkSize");
      cancel = readCallback(source, "cancel", "underlyingSource");
      pull = readCallback(source, "pull", "underlyingSource");
      start = readCallback(source, "start", "underlyingSource");
      type = source.type;
      if (type !== undefined) {
        type = $String(type);
        if (type !== "bytes" && type !== "direct")
          throw new $TypeError("Invalid type for underlying source");
      }
    }
    if (type === "direct") {
      setUpDirectController(this, source, pull, cancel, queuing.highWaterMark);
    } else if (type === "bytes") {
      if (queuing.size !== undefined)
        throw new $RangeError("Strategy for a ReadableByteStreamController cannot have a size");
      var byteHWM = extractHighWaterMark(queuing.highWaterMark, 0);
      setUpReadableByteStreamControllerFromSource(this, source, start, pull, cancel, autoAllocateChunkSize, byteHWM);
    } else {
      var sizeAlgorithm = extractSizeAlgorithm(queuing.size);
      var highWaterMark = extractHighWaterMark(queuing.highWaterMark, 1);
      setUpReadableStreamDefaultControllerFromSource(this, source, start, pull, cancel, highWaterMark, sizeAlgorithm);
    }
  }

  get locked() {
    if (!isReadableStream(this))
      throw getterError("ReadableStream", "locked");
    return isReadableStreamLocked(this);
  }

  get [kIsClosedPromise]() {
    if (!isReadableStream(this))
      return undefined;
    return streamClosedRecord(this, CLOSED, ERRORED);
  }

  [kInspect](depth, options, inspect) {
    if (!isReadableStream(this))
      throw invalidThis("ReadableStream");
    var state = this.@state;
    return inspectAs("ReadableStream", depth, options, inspect, {
      locked: isReadableStreamLocked(this),
      state: state === READABLE ? "readable" : state === CLOSED ? "closed" : "errored",
      supportsBYOB: isReadableByteStreamController(this.@readableStreamController),
    });
  }

  get [kControllerErrorFunction]() {
    if (!isReadableStream(this))
      return undefined;
    var controller = this.@readableStreamController;
    if (isReadableStreamDirectController(controller))
      return (error) => directControllerError(controller, error);
    return isReadableByteStreamController(controller)
      ? (error) => readableByteStreamControllerError(controller, error)
      : (error) => readableStreamDefaultControllerError(controller, error);
  }

  cancel(reason = undefined) {
    if (!isReadableStream(this))
      return rejectedPromise(invalidThis("ReadableStream"));
    if (isReadableStreamLocked(this))
      return rejectedPromise(new $TypeError("ReadableStream is locked"));
    return readableStreamCancel(this, reason);
  }

  getReader(options = undefined) {
    if (!isReadableStream(this))
      throw invalidThis("ReadableStream");
    options = readOptionsObject(options, "ReadableStream.getReader takes an object as first argument");
    var mode = options === undefined ? undefined : options.mode;
    if (mode === undefined)
      return new ReadableStreamDefaultReader(this);
    mode = $String(mode);
    if (mode !== "byob")
      throw new $TypeError("Invalid mode is specified");
    return new ReadableStreamBYOBReader(this);
  }

  pipeThrough(transform, options = undefined) {
    if (!isReadableStream(this))
      throw invalidThis("ReadableStream");
    if (!isObject(transform))
      throw new $TypeError("readable should be ReadableStream");
    var readable = transform.readable;
    if (!isReadableStream(readable))
      throw new $TypeError("readable should be ReadableStream");
    var writable = transform.writable;
    if (!isWritableStream(writable))
      throw new $TypeError("writable should be WritableStream");
    var flags = readPipeOptions(options);
    if (isReadableStreamLocked(this))
      throw new $TypeError("ReadableStream is locked");
    if (isWritableStreamLocked(writable))
      throw new $TypeError("WritableStream is locked");
    var promise = readableStreamPipeTo(this, writable, flags.preventClose, flags.preventAbort, flags.preventCancel, flags.signal);
    markHandled(promise);
    return readable;
  }

  pipeTo(destination, options = undefined) {
    if (!isReadableStream(this))
      return rejectedPromise(invalidThis("ReadableStream"));
    if (!isWritableStream(destination))
      return rejectedPromise(new $TypeError("ReadableStream pipeTo requires a WritableStream"));
    var flags;
    try {
      flags = readPipeOptions(options);
    } catch (error) {
      return rejectedPromise(error);
    }
    if (isReadableStreamLocked(this))
      return rejectedPromise(new $TypeError("ReadableStream is locked"));
    if (isWritableStreamLocked(destination))
      return rejectedPromise(new $TypeError("WritableStream is locked"));
    return readableStreamPipeTo(this, destination, flags.preventClose, flags.preventAbort, flags.preventCancel, flags.signal);
  }

  tee() {
    if (!isReadableStream(this))
      throw invalidThis("ReadableStream");
    return readableStreamTee(this, false);
  }

  values(options = undefined) {
    if (!isReadableStream(this))
      throw invalidThis("ReadableStream");
    options = readOptionsObject(options, "options must be an object");
    var preventCancel = options === undefined ? false : !!options.preventCancel;
    return createAsyncIterator(this, preventCancel);
  }

  static from(asyncIterable) {
    return readableStreamFromIterable(asyncIterable);
  }

  // The whole stream in one form: its text, its bytes, its text parsed as JSON, or a Blob.
  text() {
    return readWholeStream(this, "text");
  }

  bytes() {
    return readWholeStream(this, "bytes");
  }

  json() {
    return readWholeStream(this, "json");
  }

  blob() {
    return readWholeStream(this, "blob");
  }
}

// Reads `reader`'s queued chunks a batch at a time (readMany), synchronously while they are there,
// until take(batch) answers false; a read that throws or rejects goes to fail. Returns the step
// that reads on, for a take that stopped to wait.
function readBatches(reader, take, fail) {
  function onBatch(batch) {
    if (take(batch))
      step();
  }
  function step() {
    while (true) {
      var batch;
      try {
        batch = readMany.@call(reader);
      } catch (error) {
        fail(error);
        return;
      }
      if (batch instanceof $Promise) {
        upon(batch, onBatch, fail);
        return;
      }
      if (!take(batch))
        return;
    }
  }
  step();
  return step;
}

// Reads every chunk (strings, ArrayBuffers or views) and gives the whole in the form asked for.
// `keepLocked` keeps the reader to the end, as a fetch body's read does: its stream stays locked.
function readWholeStream(stream, form, keepLocked = false) {
  if (!isReadableStream(stream))
    return rejectedPromise(this === kivReads
      ? @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "stream", "ReadableStream", stream)
      : invalidThis("ReadableStream"));
  if (isReadableStreamLocked(stream))
    return rejectedPromise(new $TypeError("ReadableStream is locked"));
  textCodecs();
  var reader = acquireReadableStreamDefaultReader(stream);
  var parts = [];
  var total = 0;
  var allStrings = true;
  var capability = newCapability();
  function finish() {
    if (!keepLocked)
      readableStreamDefaultReaderRelease(reader);
    if (form === "array")
      return parts;
    if (form === "blob")
      return new globalThis.Blob(parts);
    if (allStrings && form !== "bytes") {
      var text = parts.join("");
      return form === "json" ? JSON.parse(text) : text;
    }
    var encoder = new $TextEncoder();
    for (var i = 0; i < parts.length; i++) {
      if (typeof parts[i] === "string")
        parts[i] = textEncoderEncode.@call(encoder, parts[i]);
      total += parts[i].length;
    }
    var bytes = new $Uint8Array(total);
    var offset = 0;
    for (var j = 0; j < parts.length; j++) {
      uint8Set.@call(bytes, parts[j], offset);
      offset += parts[j].length;
    }
    if (form === "bytes")
      return bytes;
    if (form === "arrayBuffer")
      return bytes.buffer;
    var decoded = textDecoderDecode.@call(new $TextDecoder(), bytes);
    return form === "json" ? JSON.parse(decoded) : decoded;
  }
  // Returns false once the read is over (done, or a bad chunk cancelled it).
  function take(batch) {
    var values = batch.value;
    for (var i = 0; i < values.length; i++) {
      var chunk = values[i];
      if (form === "array" || typeof chunk === "string") {
        // kept as it came (text is joined or encoded at the end)
      } else if (chunk instanceof $ArrayBuffer) {
        chunk = new $Uint8Array(chunk);
        allStrings = false;
      } else if (ArrayBufferIsView(chunk)) {
        var viewed = viewParts(chunk);
        chunk = new $Uint8Array(viewed.buffer, viewed.byteOffset, viewed.byteLength);
        allStrings = false;
      } else {
        var error = new $TypeError("Expected text, ArrayBuffer or ArrayBufferView");
        markHandled(readableStreamReaderGenericCancel(reader, error));
        if (!keepLocked)
          readableStreamDefaultReaderRelease(reader);
        capability.reject(error);
        return false;
      }
      parts.push(chunk);
    }
    if (!batch.done)
      return true;
    try {
      capability.resolve(finish());
    } catch (error) {
      capability.reject(error);
    }
    return false;
  }
  function fail(error) {
    if (!keepLocked)
      readableStreamDefaultReaderRelease(reader);
    capability.reject(error);
  }
  readBatches(reader, take, fail);
  return capability.promise;
}

function enforceRangeUnsigned(value, name) {
  var number = $Number(value);
  if (!numberIsFinite(number))
    throw new $TypeError(name + " value is negative or equal to positive or negative infinity");
  number = mathTrunc(number);
  if (number < 0 || number > 9007199254740991)
    throw new $TypeError(name + " value is out of range");
  return number;
}

// WebIDL's dictionary order: preventAbort, preventCancel, preventClose, signal.
function readPipeOptions(options) {
  options = readOptionsObject(options, "options must be an object");
  if (options === undefined)
    return { __proto__: null, preventAbort: false, preventCancel: false, preventClose: false, signal: undefined };
  var preventAbort = !!options.preventAbort;
  var preventCancel = !!options.preventCancel;
  var preventClose = !!options.preventClose;
  var signal = options.signal;
  if (signal !== undefined && !isAbortSignal(signal))
    throw new $TypeError("options.signal must be AbortSignal");
  return { __proto__: null, preventAbort, preventCancel, preventClose, signal };
}

function acquireReadableStreamDefaultReader(stream) {
  return new ReadableStreamDefaultReader(stream);
}

function createReadableStream(startAlgorithm, pullAlgorithm, cancelAlgorithm, highWaterMark, sizeAlgorithm) {
  if (highWaterMark === undefined)
    highWaterMark = 1;
  if (sizeAlgorithm === undefined)
    sizeAlgorithm = function () { return 1; };
  var stream = objectCreate(ReadableStream.prototype);
  initializeReadableStream(stream);
  var controller = new ReadableStreamDefaultController(constructionToken);
  setUpReadableStreamDefaultController(stream, controller, startAlgorithm, pullAlgorithm, cancelAlgorithm, highWaterMark, sizeAlgorithm);
  return stream;
}

function createReadableByteStream(startAlgorithm, pullAlgorithm, cancelAlgorithm) {
  var stream = objectCreate(ReadableStream.prototype);
  initializeReadableStream(stream);
  var controller = new ReadableByteStreamController(constructionToken);
  setUpReadableByteStreamController(stream, controller, startAlgorithm, pullAlgorithm, cancelAlgorithm, 0, undefined);
  return stream;
}

function readableStreamCancel(stream, reason) {
  stream.@disturbed = true;
  var state = stream.@state;
  if (state === CLOSED)
    return resolvedPromise(undefined);
  if (state === ERRORED)
    return rejectedPromise(stream.@storedError);
  readableStreamClose(stream);
  var reader = stream.@reader;
  if (reader !== undefined && isReadableStreamBYOBReader(reader)) {
    var readIntoRequests = reader.@readIntoRequests;
    reader.@readIntoRequests = new Fifo();
    while (readIntoRequests.length > 0)
      readIntoRequests.shift().closeSteps(undefined);
  }
  var controller = stream.@readableStreamController;
  var sourceCancelPromise = controller.@cancel(controller, reason);
  return transformPromise(sourceCancelPromise, noop);
}

function readableStreamClose(stream) {
  stream.@state = CLOSED;
  settleStreamClosed(stream, false);
  var reader = stream.@reader;
  if (reader === undefined)
    return;
  reader.@closedPromiseCapability.resolve(undefined);
  if (isReadableStreamDefaultReader(reader)) {
    var readRequests = reader.@readRequests;
    reader.@readRequests = new Fifo();
    while (readRequests.length > 0)
      readRequests.shift().closeSteps();
  }
}

function readableStreamError(stream, error) {
  stream.@state = ERRORED;
  stream.@storedError = error;
  settleStreamClosed(stream, true, error);
  var reader = stream.@reader;
  if (reader === undefined)
    return;
  setHandledRejected(reader.@closedPromiseCapability, error);
  if (isReadableStreamDefaultReader(reader))
    readableStreamDefaultReaderErrorReadRequests(reader, error);
  else
    readableStreamBYOBReaderErrorReadIntoRequests(reader, error);
}

function readableStreamAddReadRequest(stream, readRequest) {
  stream.@reader.@readRequests.push(readRequest);
}

function readableStreamFulfillReadRequest(stream, chunk, done) {
  var readRequest = stream.@reader.@readRequests.shift();
  if (done)
    readRequest.closeSteps();
  else
    readRequest.chunkSteps(chunk);
}

function readableStreamGetNumReadRequests(stream) {
  return stream.@reader.@readRequests.length;
}

function readableStreamHasDefaultReader(stream) {
  var reader = stream.@reader;
  return reader !== undefined && isReadableStreamDefaultReader(reader);
}

function readableStreamHasBYOBReader(stream) {
  var reader = stream.@reader;
  return reader !== undefined && isReadableStreamBYOBReader(reader);
}

// ---- readers ----

function readableStreamReaderGenericInitialize(reader, stream) {
  reader.@ownerReadableStream = stream;
  stream.@reader = reader;
  var state = stream.@state;
  var capability = newCapability();
  if (state === CLOSED)
    capability.resolve(undefined);
  else if (state === ERRORED)
    setHandledRejected(capability, stream.@storedError);
  reader.@closedPromiseCapability = capability;
}

// A released reader's pending reads and its closed promise reject with TypeErrors, as the
// standard has them.
function releaseLockError() {
  return @makeErrorWithCode(ERR_INVALID_STATE_TypeError, "Releasing reader");
}

function releasedReaderError() {
  return @makeErrorWithCode(ERR_INVALID_STATE_TypeError, "Reader released");
}

function readableStreamReaderGenericRelease(reader) {
  var stream = reader.@ownerReadableStream;
  if (stream.@state === READABLE) {
    setHandledRejected(reader.@closedPromiseCapability, releasedReaderError());
  } else {
    var capability = newCapability();
    setHandledRejected(capability, releasedReaderError());
    reader.@closedPromiseCapability = capability;
  }
  if (isReadableByteStreamController(stream.@readableStreamController))
    readableByteStreamControllerReleaseSteps(stream.@readableStreamController);
  stream.@reader = undefined;
  reader.@ownerReadableStream = undefined;
}

function readableStreamReaderGenericCancel(reader, reason) {
  return readableStreamCancel(reader.@ownerReadableStream, reason);
}

function readableStreamDefaultReaderErrorReadRequests(reader, error) {
  var readRequests = reader.@readRequests;
  reader.@readRequests = new Fifo();
  while (readRequests.length > 0)
    readRequests.shift().errorSteps(error);
}

function readableStreamBYOBReaderErrorReadIntoRequests(reader, error) {
  var readIntoRequests = reader.@readIntoRequests;
  reader.@readIntoRequests = new Fifo();
  while (readIntoRequests.length > 0)
    readIntoRequests.shift().errorSteps(error);
}

// A read request that settles a promise with { value, done }.
// A read() of a default reader: one object holds the promise and the steps that settle it.
class PromiseReadRequest {
  constructor() {
    this.promise = @newPromise();
  }
  chunkSteps(chunk) {
    @resolvePromiseWithFirstResolvingFunctionCallCheck(this.promise, { value: chunk, done: false });
  }
  closeSteps(chunk) {
    @resolvePromiseWithFirstResolvingFunctionCallCheck(this.promise, { value: chunk, done: true });
  }
  errorSteps(error) {
    @rejectPromiseWithFirstResolvingFunctionCallCheck(this.promise, error);
  }
}

function promiseReadRequest() {
  return new PromiseReadRequest();
}

function readableStreamDefaultReaderRead(reader, readRequest) {
  var stream = reader.@ownerReadableStream;
  stream.@disturbed = true;
  var state = stream.@state;
  if (state === CLOSED)
    readRequest.closeSteps();
  else if (state === ERRORED)
    readRequest.errorSteps(stream.@storedError);
  else {
    var controller = stream.@readableStreamController;
    controller.@pull(controller, readRequest);
  }
}

function readableStreamDefaultReaderRelease(reader) {
  readableStreamReaderGenericRelease(reader);
  readableStreamDefaultReaderErrorReadRequests(reader, releaseLockError());
}

function readableStreamBYOBReaderRelease(reader) {
  readableStreamReaderGenericRelease(reader);
  readableStreamBYOBReaderErrorReadIntoRequests(reader, releaseLockError());
}

class ReadableStreamDefaultReader {
  constructor(stream) {
    if (!isReadableStream(stream))
      throw new $TypeError("ReadableStreamDefaultReader needs a ReadableStream");
    if (isReadableStreamLocked(stream))
      throw new $TypeError("ReadableStream is locked");
    readableStreamReaderGenericInitialize(this, stream);
    this.@readRequests = new Fifo();
  }

  get closed() {
    if (!isReadableStreamDefaultReader(this))
      return rejectedPromise(getterError("ReadableStreamDefaultReader", "closed"));
    return this.@closedPromiseCapability.promise;
  }

  cancel(reason = undefined) {
    if (!isReadableStreamDefaultReader(this))
      return rejectedPromise(invalidThis("ReadableStreamDefaultReader"));
    if (this.@ownerReadableStream === undefined)
      return rejectedPromise(new $TypeError("The reader is not attached to a stream"));
    return readableStreamReaderGenericCancel(this, reason);
  }

  read() {
    if (!isReadableStreamDefaultReader(this))
      return rejectedPromise(invalidThis("ReadableStreamDefaultReader"));
    if (this.@ownerReadableStream === undefined)
      return rejectedPromise(new $TypeError("The reader is not attached to a stream"));
    var stream = this.@ownerReadableStream;
    var controller = stream.@readableStreamController;
    // A chunk already queued settles the read at once, without a request object.
    if (stream.@state === READABLE && controller.@pull === readableStreamDefaultControllerPullSteps && controller.@queue.content.length > 0) {
      stream.@disturbed = true;
      var promise = @newPromise();
      @resolvePromiseWithFirstResolvingFunctionCallCheck(promise, { value: readableStreamDefaultControllerTakeChunk(controller), done: false });
      return promise;
    }
    var readRequest = promiseReadRequest();
    readableStreamDefaultReaderRead(this, readRequest);
    return readRequest.promise;
  }

  releaseLock() {
    if (!isReadableStreamDefaultReader(this))
      throw invalidThis("ReadableStreamDefaultReader");
    if (this.@ownerReadableStream === undefined)
      return;
    readableStreamDefaultReaderRelease(this);
  }
}

class ReadableStreamBYOBReader {
  constructor(stream) {
    if (!isReadableStream(stream))
      throw new $TypeError("ReadableStreamBYOBReader needs a ReadableStream");
    if (isReadableStreamLocked(stream))
      throw new $TypeError("ReadableStream is locked");
    if (!isReadableByteStreamController(stream.@readableStreamController))
      throw new $TypeError("ReadableStreamBYOBReader needs a ReadableByteStreamController");
    readableStreamReaderGenericInitialize(this, stream);
    this.@readIntoRequests = new Fifo();
  }

  get closed() {
    if (!isReadableStreamBYOBReader(this))
      return rejectedPromise(getterError("ReadableStreamBYOBReader", "closed"));
    return this.@closedPromiseCapability.promise;
  }

  cancel(reason = undefined) {
    if (!isReadableStreamBYOBReader(this))
      return rejectedPromise(invalidThis("ReadableStreamBYOBReader"));
    if (this.@ownerReadableStream === undefined)
      return rejectedPromise(new $TypeError("The reader is not attached to a stream"));
    return readableStreamReaderGenericCancel(this, reason);
  }

  read(view, options = undefined) {
    if (!isReadableStreamBYOBReader(this))
      return rejectedPromise(invalidThis("ReadableStreamBYOBReader"));
    if (!ArrayBufferIsView(view))
      return rejectedPromise(@makeErrorWithCode(ERR_INVALID_ARG_TYPE, "view", "Buffer, TypedArray, or DataView", view));
    var parts = viewParts(view);
    var min = 1;
    try {
      options = readOptionsObject(options, "options must be an object");
      if (options !== undefined && options.min !== undefined)
        min = enforceRangeUnsigned(options.min, "options.min");
    } catch (error) {
      return rejectedPromise(error);
    }
    if (parts.byteLength === 0 || arrayBufferByteLength.@call(parts.buffer) === 0)
      return rejectedPromise(@makeErrorWithCode(ERR_INVALID_STATE_TypeError, "View or Viewed ArrayBuffer is zero-length or detached"));
    if (isDetached(parts.buffer))
      return rejectedPromise(new $TypeError("Provided view's buffer is detached"));
    if (min === 0)
      return rejectedPromise(new $TypeError("options.min must be greater than 0"));
    if (parts.constructor !== $DataView) {
      if (min > parts.byteLength / parts.elementSize)
        return rejectedPromise(new $RangeError("options.min must be less than or equal to view's length"));
    } else if (min > parts.byteLength) {
      return rejectedPromise(new $RangeError("options.min must be less than or equal to view's byteLength"));
    }
    if (this.@ownerReadableStream === undefined)
      return rejectedPromise(new $TypeError("The reader is not attached to a stream"));
    var capability = newCapability();
    var readIntoRequest = {
      __proto__: null,
      chunkSteps(chunk) { capability.resolve({ value: chunk, done: false }); },
      closeSteps(chunk) { capability.resolve({ value: chunk, done: true }); },
      errorSteps(error) { capability.reject(error); },
    };
    readableStreamBYOBReaderRead(this, view, parts, min, readIntoRequest);
    return capability.promise;
  }

  releaseLock() {
    if (!isReadableStreamBYOBReader(this))
      throw invalidThis("ReadableStreamBYOBReader");
    if (this.@ownerReadableStream === undefined)
      return;
    readableStreamBYOBReaderRelease(this);
  }
}

function readableStreamBYOBReaderRead(reader, view, parts, min, readIntoRequest) {
  var stream = reader.@ownerReadableStream;
  stream.@disturbed = true;
  if (stream.@state === ERRORED)
    readIntoRequest.errorSteps(stream.@storedError);
  else
    readableByteStreamControllerPullInto(stream.@readableStreamController, view, parts, min, readIntoRequest);
}

// ---- default controller ----

class ReadableStreamDefaultController {
  constructor(token = undefined) {
    if (token !== constructionToken)
      throw new $TypeError("ReadableStreamDefaultController constructor should not be called directly");
    this.@underlyingSource = true;
  }

  get desiredSize() {
    if (!isReadableStreamDefaultController(this))
      throw getterError("ReadableStreamDefaultController", "desiredSize");
    return readableStreamDefaultControllerGetDesiredSize(this);
  }

  close() {
    if (!isReadableStreamDefaultController(this))
      throw invalidThis("ReadableStreamDefaultController");
    if (!readableStreamDefaultControllerCanCloseOrEnqueue(this))
      throw new $TypeError("Controller is already closed");
    readableStreamDefaultControllerClose(this);
  }

  enqueue(chunk = undefined) {
    if (!isReadableStreamDefaultController(this))
      throw invalidThis("ReadableStreamDefaultController");
    if (!readableStreamDefaultControllerCanCloseOrEnqueue(this))
      throw new $TypeError("Controller is already closed");
    readableStreamDefaultControllerEnqueue(this, chunk);
  }

  error(e = undefined) {
    if (!isReadableStreamDefaultController(this))
      throw invalidThis("ReadableStreamDefaultController");
    readableStreamDefaultControllerError(this, e);
  }
}

function readableStreamDefaultControllerCallPullIfNeeded(controller) {
  if (!readableStreamDefaultControllerShouldCallPull(controller))
    return;
  if (controller.@pulling) {
    controller.@pullAgain = true;
    return;
  }
  controller.@pulling = true;
  var pullPromise = controller.@pullAlgorithm();
  if (pullPromise === undefined)
    @enqueueJob(defaultControllerPullFulfilled, undefined, controller);
  else
    @performPromiseThen(pullPromise, defaultControllerPullFulfilled, defaultControllerPullRejected, undefined, controller);
}

function defaultControllerPullFulfilled(value, controller) {
  controller.@pulling = false;
  if (controller.@pullAgain) {
    controller.@pullAgain = false;
    readableStreamDefaultControllerCallPullIfNeeded(controller);
  }
}

function defaultControllerPullRejected(error, controller) {
  readableStreamDefaultControllerError(controller, error);
}

function readableStreamDefaultControllerShouldCallPull(controller) {
  var stream = controller.@controlledReadableStream;
  if (!readableStreamDefaultControllerCanCloseOrEnqueue(controller))
    return false;
  if (controller.@started !== 1)
    return false;
  if (isReadableStreamLocked(stream) && readableStreamHasDefaultReader(stream) && readableStreamGetNumReadRequests(stream) > 0)
    return true;
  return readableStreamDefaultControllerGetDesiredSize(controller) > 0;
}

function readableStreamDefaultControllerClearAlgorithms(controller) {
  controller.@pullAlgorithm = undefined;
  controller.@cancelAlgorithm = undefined;
  controller.@strategySizeAlgorithm = undefined;
}

function readableStreamDefaultControllerClose(controller) {
  if (!readableStreamDefaultControllerCanCloseOrEnqueue(controller))
    return;
  var stream = controller.@controlledReadableStream;
  controller.@closeRequested = true;
  if (controller.@queue.content.length === 0) {
    readableStreamDefaultControllerClearAlgorithms(controller);
    readableStreamClose(stream);
  }
}

function readableStreamDefaultControllerEnqueue(controller, chunk) {
  if (!readableStreamDefaultControllerCanCloseOrEnqueue(controller))
    return;
  var stream = controller.@controlledReadableStream;
  if (isReadableStreamLocked(stream) && readableStreamHasDefaultReader(stream) && readableStreamGetNumReadRequests(stream) > 0) {
    readableStreamFulfillReadRequest(stream, chunk, false);
  } else {
    var chunkSize;
    try {
      chunkSize = controller.@strategySizeAlgorithm(chunk);
    } catch (error) {
      readableStreamDefaultControllerError(controller, error);
      throw error;
    }
    try {
      enqueueValueWithSize(controller.@queue, chunk, chunkSize);
    } catch (error) {
      readableStreamDefaultControllerError(controller, error);
      throw error;
    }
  }
  readableStreamDefaultControllerCallPullIfNeeded(controller);
}

function readableStreamDefaultControllerError(controller, error) {
  var stream = controller.@controlledReadableStream;
  if (stream.@state !== READABLE)
    return;
  resetQueue(controller.@queue);
  readableStreamDefaultControllerClearAlgorithms(controller);
  readableStreamError(stream, error);
}

function readableStreamDefaultControllerGetDesiredSize(controller) {
  var state = controller.@controlledReadableStream.@state;
  if (state === ERRORED)
    return null;
  if (state === CLOSED)
    return 0;
  return controller.@strategyHWM - controller.@queue.size;
}

function readableStreamDefaultControllerHasBackpressure(controller) {
  return !readableStreamDefaultControllerShouldCallPull(controller);
}

function readableStreamDefaultControllerCanCloseOrEnqueue(controller) {
  return !controller.@closeRequested && controller.@controlledReadableStream.@state === READABLE;
}

function readableStreamDefaultControllerCancelSteps(controller, reason) {
  resetQueue(controller.@queue);
  var result = controller.@cancelAlgorithm(reason);
  readableStreamDefaultControllerClearAlgorithms(controller);
  return result;
}

// The first queued chunk, with what taking it starts: the close asked for, or the next pull.
function readableStreamDefaultControllerTakeChunk(controller) {
  var chunk = dequeueValue(controller.@queue);
  if (controller.@closeRequested && controller.@queue.content.length === 0) {
    readableStreamDefaultControllerClearAlgorithms(controller);
    readableStreamClose(controller.@controlledReadableStream);
  } else {
    readableStreamDefaultControllerCallPullIfNeeded(controller);
  }
  return chunk;
}

function readableStreamDefaultControllerPullSteps(controller, readRequest) {
  if (controller.@queue.content.length > 0) {
    readRequest.chunkSteps(readableStreamDefaultControllerTakeChunk(controller));
  } else {
    readableStreamAddReadRequest(controller.@controlledReadableStream, readRequest);
    readableStreamDefaultControllerCallPullIfNeeded(controller);
  }
}

function setUpReadableStreamDefaultController(stream, controller, startAlgorithm, pullAlgorithm, cancelAlgorithm, highWaterMark, sizeAlgorithm) {
  controller.@controlledReadableStream = stream;
  controller.@queue = newQueue();
  controller.@started = -1;
  controller.@closeRequested = false;
  controller.@pullAgain = false;
  controller.@pulling = false;
  controller.@strategySizeAlgorithm = sizeAlgorithm;
  controller.@strategyHWM = highWaterMark;
  controller.@pullAlgorithm = pullAlgorithm;
  controller.@cancelAlgorithm = cancelAlgorithm;
  controller.@pull = readableStreamDefaultControllerPullSteps;
  controller.@cancel = readableStreamDefaultControllerCancelSteps;
  stream.@readableStreamController = controller;
  var startResult = startAlgorithm();
  controller.@started = 0;
  upon(resolvedPromise(startResult), function () {
    controller.@started = 1;
    readableStreamDefaultControllerCallPullIfNeeded(controller);
  }, function (error) {
    readableStreamDefaultControllerError(controller, error);
  });
}

function setUpReadableStreamDefaultControllerFromSource(stream, source, start, pull, cancel, highWaterMark, sizeAlgorithm) {
  var controller = new ReadableStreamDefaultController(constructionToken);
  var startAlgorithm = start === undefined ? noop : function () { return start.@call(source, controller); };
  var pullAlgorithm = pull === undefined ? noop : function () { return sourcePull(pull, source, controller); };
  var cancelAlgorithm = cancel === undefined ? function () { return resolvedPromise(undefined); } : function (reason) { return promiseCall(cancel, source, reason); };
  setUpReadableStreamDefaultController(stream, controller, startAlgorithm, pullAlgorithm, cancelAlgorithm, highWaterMark, sizeAlgorithm);
}

// ---- direct streams ----
// A "direct" source writes text or bytes straight into a sink through its controller instead of
// enqueueing chunks: a read receives what was written up to the next flush() or close(). The
// written bytes gather in one native buffer, so many small writes cost one chunk.

var $ArrayBufferSink;

function newDirectSink(highWaterMark) {
  if ($ArrayBufferSink === undefined)
    $ArrayBufferSink = globalThis.Kiv.ArrayBufferSink;
  var sink = new $ArrayBufferSink();
  var options = { __proto__: null, stream: true, asUint8Array: true, highWaterMark: undefined };
  if (typeof highWaterMark === "number" && highWaterMark > 0)
    options.highWaterMark = highWaterMark;
  sink.start(options);
  return sink;
}

function directClosedError() {
  return new $TypeError("ReadableStreamDirectController is now closed");
}

function isReadableStreamDirectController(value) {
  return value instanceof ReadableStreamDirectController;
}

class ReadableStreamDirectController {
  #stream;
  #source;
  #pullMethod;
  #cancelMethod;
  #highWaterMark;
  #sink = undefined;
  #closed = false;
  // -1 while the source's pull runs synchronously: close() and flush() wait for it to return.
  #deferClose = 0;
  #deferFlush = 0;
  #deferCloseReason = undefined;
  #pullPending = false;
  #pullAgain = false;
  // Bytes flushed by close() with no read waiting: the last read takes them, then the stream closes.
  #leftover = undefined;

  constructor(token, stream, source, pull, cancel, highWaterMark) {
    if (token !== constructionToken)
      throw new $TypeError("ReadableStreamDirectController constructor should not be called directly");
    this.#stream = stream;
    this.#source = source;
    this.#pullMethod = pull;
    this.#cancelMethod = cancel;
    this.#highWaterMark = highWaterMark;
  }

  write(chunk) {
    if (this.#closed)
      throw directClosedError();
    if (this.#sink === undefined)
      this.#sink = newDirectSink(this.#highWaterMark);
    return this.#sink.write(chunk);
  }

  flush() {
    if (this.#closed)
      throw directClosedError();
    ReadableStreamDirectController.flushSteps(this);
  }

  close(reason = undefined) {
    if (this.#closed)
      throw directClosedError();
    ReadableStreamDirectController.closeSteps(this, reason);
  }

  end(reason = undefined) {
    if (this.#closed)
      throw directClosedError();
    ReadableStreamDirectController.closeSteps(this, reason);
  }

  error(e = undefined) {
    if (this.#closed)
      throw directClosedError();
    ReadableStreamDirectController.errorSteps(this, e);
  }

  static pullSteps(controller, readRequest) {
    var stream = controller.#stream;
    var leftover = controller.#leftover;
    if (leftover !== undefined) {
      controller.#leftover = undefined;
      readRequest.chunkSteps(leftover);
      readableStreamClose(stream);
      return;
    }
    readableStreamAddReadRequest(stream, readRequest);
    ReadableStreamDirectController.callPull(controller);
  }

  static callPull(controller) {
    if (controller.#closed || controller.#stream.@state !== READABLE)
      return;
    if (controller.#deferClose === -1 || controller.#pullPending) {
      controller.#pullAgain = true;
      return;
    }
    var pull = controller.#pullMethod;
    // Only pull is handed the controller: without it nothing can ever be written.
    if (pull === undefined) {
      ReadableStreamDirectController.closeSteps(controller, undefined);
      return;
    }
    controller.#deferClose = -1;
    controller.#deferFlush = -1;
    var result;
    try {
      result = pull.@call(controller.#source, controller);
    } catch (error) {
      controller.#deferClose = 0;
      controller.#deferFlush = 0;
      ReadableStreamDirectController.errorSteps(controller, error);
      return;
    }
    var deferClose = controller.#deferClose;
    var deferFlush = controller.#deferFlush;
    controller.#deferClose = 0;
    controller.#deferFlush = 0;
    if (isObject(result) && typeof result.then === "function") {
      controller.#pullPending = true;
      upon(resolvedPromise(result), function () {
        controller.#pullPending = false;
        if (controller.#pullAgain) {
          controller.#pullAgain = false;
          var stream = controller.#stream;
          if (stream.@reader !== undefined && isReadableStreamDefaultReader(stream.@reader) && readableStreamGetNumReadRequests(stream) > 0)
            ReadableStreamDirectController.callPull(controller);
        }
      }, function (error) {
        controller.#pullPending = false;
        ReadableStreamDirectController.errorSteps(controller, error);
      });
    }
    if (deferClose === 1)
      ReadableStreamDirectController.closeSteps(controller, controller.#deferCloseReason);
    else if (deferFlush === 1)
      ReadableStreamDirectController.flushSteps(controller);
  }

  static flushSteps(controller) {
    if (controller.#deferFlush === -1) {
      controller.#deferFlush = 1;
      return;
    }
    var stream = controller.#stream;
    var sink = controller.#sink;
    if (sink === undefined || stream.@state !== READABLE || !readableStreamHasDefaultReader(stream))
      return;
    if (readableStreamGetNumReadRequests(stream) === 0)
      return;
    var flushed = sink.flush();
    if (flushed !== undefined && flushed.byteLength > 0)
      readableStreamFulfillReadRequest(stream, flushed, false);
  }

  static closeSteps(controller, reason) {
    var stream = controller.#stream;
    if (stream.@state !== READABLE || controller.#closed)
      return;
    if (controller.#deferClose !== 0) {
      controller.#deferClose = 1;
      controller.#deferCloseReason = reason;
      return;
    }
    controller.#closed = true;
    var source = controller.#source;
    if (source !== null && typeof source.close === "function") {
      try {
        source.close(reason);
      } catch {}
    }
    var sink = controller.#sink;
    controller.#sink = undefined;
    var flushed;
    if (sink !== undefined) {
      try {
        flushed = sink.end();
      } catch (error) {
        readableStreamError(stream, error);
        return;
      }
    }
    if (flushed !== undefined && flushed.byteLength > 0) {
      if (readableStreamHasDefaultReader(stream) && readableStreamGetNumReadRequests(stream) > 0) {
        readableStreamFulfillReadRequest(stream, flushed, false);
      } else {
        controller.#leftover = flushed;
        return;
      }
    }
    readableStreamClose(stream);
  }

  static errorSteps(controller, error) {
    var stream = controller.#stream;
    controller.#closed = true;
    controller.#sink = undefined;
    controller.#leftover = undefined;
    if (stream.@state !== READABLE)
      return;
    var source = controller.#source;
    if (source !== null && typeof source.close === "function") {
      try {
        source.close(error);
      } catch {}
    }
    readableStreamError(stream, error);
  }

  static cancelSteps(controller, reason) {
    controller.#closed = true;
    controller.#sink = undefined;
    controller.#leftover = undefined;
    var cancel = controller.#cancelMethod;
    if (cancel === undefined)
      return resolvedPromise(undefined);
    return promiseCall(cancel, controller.#source, reason);
  }

  // What a native consumer (the server's response sink) needs to drive the source itself.
  static takeSource(controller) {
    var source = controller.#source;
    if (controller.#closed || controller.#sink !== undefined || controller.#deferClose !== 0 || controller.#pullPending)
      return undefined;
    controller.#closed = true;
    return { __proto__: null, source, pull: controller.#pullMethod, cancel: controller.#cancelMethod, highWaterMark: controller.#highWaterMark };
  }
}

function setUpDirectController(stream, source, pull, cancel, highWaterMark) {
  var controller = new ReadableStreamDirectController(constructionToken, stream, source, pull, cancel, highWaterMark);
  controller.@pull = ReadableStreamDirectController.pullSteps;
  controller.@cancel = ReadableStreamDirectController.cancelSteps;
  stream.@readableStreamController = controller;
}

function directControllerError(controller, error) {
  ReadableStreamDirectController.errorSteps(controller, error);
}

// An unread direct stream handed to a consumer that drives its source with a controller of its own.
function takeDirectSource(stream) {
  if (!isReadableStream(stream) || stream.@disturbed || isReadableStreamLocked(stream) || stream.@state !== READABLE)
    return undefined;
  var controller = stream.@readableStreamController;
  if (!isReadableStreamDirectController(controller))
    return undefined;
  var taken = ReadableStreamDirectController.takeSource(controller);
  if (taken !== undefined) {
    stream.@disturbed = true;
    stream.@reader = { __proto__: null };
  }
  return taken;
}

// readMany(): everything queued at once as { value: [chunks], size, done }, synchronously when
// something is queued, else a promise of the next batch. Whole-stream reads use it to skip a
// promise turn per chunk.
function readMany() {
  if (!isReadableStreamDefaultReader(this))
    throw new $TypeError("ReadableStreamDefaultReader.readMany() should not be called directly");
  var stream = this.@ownerReadableStream;
  if (stream === undefined)
    throw @makeErrorWithCode(ERR_INVALID_STATE, "The reader is not attached to a stream");
  stream.@disturbed = true;
  var state = stream.@state;
  if (state === ERRORED)
    throw stream.@storedError;
  var controller = stream.@readableStreamController;
  var queue = isReadableStreamDirectController(controller) ? undefined : controller.@queue;
  if (queue !== undefined && queue.content.length > 0) {
    var queuedSize = queue.size;
    return { value: drainQueue(controller, queue, []), size: queuedSize, done: false };
  }
  if (state === CLOSED)
    return { value: [], size: 0, done: true };
  var readRequest = promiseReadRequest();
  controller.@pull(controller, readRequest);
  return transformPromise(readRequest.promise, function (result) {
    if (result.done)
      return { value: result.value ? [result.value] : [], size: 0, done: true };
    var value = [result.value];
    var size = 0;
    if (queue !== undefined && queue.content.length > 0) {
      size = queue.size;
      drainQueue(controller, queue, value);
    }
    return { value, size, done: false };
  });
}

// Moves every queued chunk into `output`. The queue is emptied before the source is asked for
// more, so chunks it enqueues at once are kept for the next batch.
function drainQueue(controller, queue, output) {
  var content = queue.content;
  var bytes = isReadableByteStreamController(controller);
  var count = content.length;
  var at = output.length;
  for (var i = 0; i < count; i++) {
    var entry = content.at(i);
    output[at + i] = bytes ? new $Uint8Array(entry.buffer, entry.byteOffset, entry.byteLength) : entry.value;
  }
  resetQueue(queue);
  if (controller.@closeRequested) {
    if (bytes) {
      readableByteStreamControllerClearAlgorithms(controller);
    } else {
      readableStreamDefaultControllerClearAlgorithms(controller);
    }
    readableStreamClose(controller.@controlledReadableStream);
  } else if (bytes) {
    readableByteStreamControllerCallPullIfNeeded(controller);
  } else {
    readableStreamDefaultControllerCallPullIfNeeded(controller);
  }
  return output;
}

// ---- byte streams ----

class ReadableByteStreamController {
  constructor(token = undefined) {
    if (token !== constructionToken)
      throw new $TypeError("ReadableByteStreamController constructor should not be called directly");
    this.@underlyingByteSource = true;
  }

  get byobRequest() {
    if (!isReadableByteStreamController(this))
      throw getterError("ReadableByteStreamController", "byobRequest");
    return readableByteStreamControllerGetBYOBRequest(this);
  }

  get desiredSize() {
    if (!isReadableByteStreamController(this))
      throw getterError("ReadableByteStreamController", "desiredSize");
    return readableByteStreamControllerGetDesiredSize(this);
  }

  close() {
    if (!isReadableByteStreamController(this))
      throw invalidThis("ReadableByteStreamController");
    if (this.@closeRequested)
      throw new $TypeError("Close has already been requested");
    if (this.@controlledReadableStream.@state !== READABLE)
      throw new $TypeError("Controller is already closed");
    readableByteStreamControllerClose(this);
  }

  enqueue(chunk) {
    if (!isReadableByteStreamController(this))
      throw invalidThis("ReadableByteStreamController");
    if (!ArrayBufferIsView(chunk))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "chunk", "Buffer, TypedArray, or DataView", chunk);
    var parts = viewParts(chunk);
    if (parts.byteLength === 0)
      throw new $TypeError("chunk must have a non-zero byteLength");
    if (arrayBufferByteLength.@call(parts.buffer) === 0)
      throw new $TypeError("chunk's buffer must have a non-zero byteLength");
    if (this.@closeRequested)
      throw new $TypeError("Close has already been requested");
    if (this.@controlledReadableStream.@state !== READABLE)
      throw new $TypeError("Controller is already closed");
    readableByteStreamControllerEnqueue(this, parts);
  }

  error(e = undefined) {
    if (!isReadableByteStreamController(this))
      throw invalidThis("ReadableByteStreamController");
    readableByteStreamControllerError(this, e);
  }
}

class ReadableStreamBYOBRequest {
  constructor(token = undefined) {
    if (token !== constructionToken)
      throw new $TypeError("ReadableStreamBYOBRequest constructor should not be called directly");
    this.@associatedReadableByteStreamController = null;
    this.@view = null;
  }

  get view() {
    if (!isReadableStreamBYOBRequest(this))
      throw getterError("ReadableStreamBYOBRequest", "view");
    return this.@view;
  }

  respond(bytesWritten) {
    if (!isReadableStreamBYOBRequest(this))
      throw invalidThis("ReadableStreamBYOBRequest");
    bytesWritten = enforceRangeUnsigned(bytesWritten, "bytesWritten");
    var controller = this.@associatedReadableByteStreamController;
    if (controller === null)
      throw new $TypeError("This BYOB request has been invalidated");
    if (isDetached(viewParts(this.@view).buffer))
      throw new $TypeError("The BYOB request's buffer has been detached");
    readableByteStreamControllerRespond(controller, bytesWritten);
  }

  respondWithNewView(view) {
    if (!isReadableStreamBYOBRequest(this))
      throw invalidThis("ReadableStreamBYOBRequest");
    if (!ArrayBufferIsView(view))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "view", "Buffer, TypedArray, or DataView", view);
    var controller = this.@associatedReadableByteStreamController;
    if (controller === null)
      throw new $TypeError("This BYOB request has been invalidated");
    var parts = viewParts(view);
    if (isDetached(parts.buffer))
      throw @makeErrorWithCode(ERR_INVALID_STATE_TypeError, "Viewed ArrayBuffer is detached");
    readableByteStreamControllerRespondWithNewView(controller, parts, view);
  }
}

function readableByteStreamControllerCallPullIfNeeded(controller) {
  if (!readableByteStreamControllerShouldCallPull(controller))
    return;
  if (controller.@pulling) {
    controller.@pullAgain = true;
    return;
  }
  controller.@pulling = true;
  var pullPromise = controller.@pullAlgorithm();
  if (pullPromise === undefined)
    @enqueueJob(byteControllerPullFulfilled, undefined, controller);
  else
    @performPromiseThen(pullPromise, byteControllerPullFulfilled, byteControllerPullRejected, undefined, controller);
}

function byteControllerPullFulfilled(value, controller) {
  controller.@pulling = false;
  if (controller.@pullAgain) {
    controller.@pullAgain = false;
    readableByteStreamControllerCallPullIfNeeded(controller);
  }
}

function byteControllerPullRejected(error, controller) {
  readableByteStreamControllerError(controller, error);
}

function readableByteStreamControllerClearAlgorithms(controller) {
  controller.@pullAlgorithm = undefined;
  controller.@cancelAlgorithm = undefined;
}

function readableByteStreamControllerClearPendingPullIntos(controller) {
  readableByteStreamControllerInvalidateBYOBRequest(controller);
  controller.@pendingPullIntos = new Fifo();
}

function readableByteStreamControllerClose(controller) {
  var stream = controller.@controlledReadableStream;
  if (controller.@closeRequested || stream.@state !== READABLE)
    return;
  if (controller.@queue.size > 0) {
    controller.@closeRequested = true;
    return;
  }
  if (controller.@pendingPullIntos.length > 0) {
    var firstPendingPullInto = controller.@pendingPullIntos.peek();
    if (firstPendingPullInto.bytesFilled % firstPendingPullInto.elementSize !== 0) {
      var error = new $TypeError("Close requested while there remain pending bytes");
      readableByteStreamControllerError(controller, error);
      throw error;
    }
  }
  readableByteStreamControllerClearAlgorithms(controller);
  readableStreamClose(stream);
}

function readableByteStreamControllerCommitPullIntoDescriptor(stream, pullIntoDescriptor) {
  var done = false;
  if (stream.@state === CLOSED)
    done = true;
  var filledView = readableByteStreamControllerConvertPullIntoDescriptor(pullIntoDescriptor);
  if (pullIntoDescriptor.readerType === "default")
    readableStreamFulfillReadRequest(stream, filledView, done);
  else
    readableStreamFulfillReadIntoRequest(stream, filledView, done);
}

function readableByteStreamControllerConvertPullIntoDescriptor(pullIntoDescriptor) {
  var bytesFilled = pullIntoDescriptor.bytesFilled;
  var elementSize = pullIntoDescriptor.elementSize;
  var buffer = transferArrayBuffer(pullIntoDescriptor.buffer);
  return makeView(pullIntoDescriptor.viewConstructor, buffer, pullIntoDescriptor.byteOffset, bytesFilled / elementSize);
}

// `owned`: the chunk's buffer is a fresh one that only the stream's own source made and holds (a
// blob's, a file's or a descriptor's chunk), so moving it into the stream needs no transfer, whose
// detach costs far more than the chunk's bytes.
function readableByteStreamControllerEnqueue(controller, parts, owned) {
  var stream = controller.@controlledReadableStream;
  if (controller.@closeRequested || stream.@state !== READABLE)
    return;
  var buffer = parts.buffer;
  var byteOffset = parts.byteOffset;
  var byteLength = parts.byteLength;
  if (isDetached(buffer))
    throw new $TypeError("chunk's buffer is detached");
  var transferredBuffer = owned ? buffer : transferArrayBuffer(buffer);
  if (controller.@pendingPullIntos.length > 0) {
    var firstPendingPullInto = controller.@pendingPullIntos.peek();
    if (isDetached(firstPendingPullInto.buffer))
      throw new $TypeError("The BYOB request's buffer has been detached");
    readableByteStreamControllerInvalidateBYOBRequest(controller);
    firstPendingPullInto.buffer = transferArrayBuffer(firstPendingPullInto.buffer);
    if (firstPendingPullInto.readerType === "none")
      readableByteStreamControllerEnqueueDetachedPullIntoToQueue(controller, firstPendingPullInto);
  }
  if (readableStreamHasDefaultReader(stream)) {
    readableByteStreamControllerProcessReadRequestsUsingQueue(controller);
    if (readableStreamGetNumReadRequests(stream) === 0) {
      readableByteStreamControllerEnqueueChunkToQueue(controller, transferredBuffer, byteOffset, byteLength);
    } else {
      if (controller.@pendingPullIntos.length > 0)
        readableByteStreamControllerShiftPendingPullInto(controller);
      var transferredView = new $Uint8Array(transferredBuffer, byteOffset, byteLength);
      readableStreamFulfillReadRequest(stream, transferredView, false);
    }
  } else if (readableStreamHasBYOBReader(stream)) {
    readableByteStreamControllerEnqueueChunkToQueue(controller, transferredBuffer, byteOffset, byteLength);
    readableByteStreamControllerProcessPullIntoDescriptorsUsingQueue(controller);
  } else {
    readableByteStreamControllerEnqueueChunkToQueue(controller, transferredBuffer, byteOffset, byteLength);
  }
  readableByteStreamControllerCallPullIfNeeded(controller);
}

function readableByteStreamControllerEnqueueChunkToQueue(controller, buffer, byteOffset, byteLength) {
  controller.@queue.content.push({ __proto__: null, buffer, byteOffset, byteLength });
  controller.@queue.size += byteLength;
}

function readableByteStreamControllerEnqueueClonedChunkToQueue(controller, buffer, byteOffset, byteLength) {
  var cloneResult;
  try {
    cloneResult = cloneArrayBuffer(buffer, byteOffset, byteLength);
  } catch (error) {
    readableByteStreamControllerError(controller, error);
    throw error;
  }
  readableByteStreamControllerEnqueueChunkToQueue(controller, cloneResult, 0, byteLength);
}

function readableByteStreamControllerEnqueueDetachedPullIntoToQueue(controller, pullIntoDescriptor) {
  if (pullIntoDescriptor.bytesFilled > 0)
    readableByteStreamControllerEnqueueClonedChunkToQueue(controller, pullIntoDescriptor.buffer, pullIntoDescriptor.byteOffset, pullIntoDescriptor.bytesFilled);
  readableByteStreamControllerShiftPendingPullInto(controller);
}

function readableByteStreamControllerError(controller, error) {
  var stream = controller.@controlledReadableStream;
  if (stream.@state !== READABLE)
    return;
  readableByteStreamControllerClearPendingPullIntos(controller);
  resetQueue(controller.@queue);
  readableByteStreamControllerClearAlgorithms(controller);
  readableStreamError(stream, error);
}

function readableByteStreamControllerFillHeadPullIntoDescriptor(controller, size, pullIntoDescriptor) {
  pullIntoDescriptor.bytesFilled += size;
}

function readableByteStreamControllerFillPullIntoDescriptorFromQueue(controller, pullIntoDescriptor) {
  var maxBytesToCopy = mathMin(controller.@queue.size, pullIntoDescriptor.byteLength - pullIntoDescriptor.bytesFilled);
  var maxBytesFilled = pullIntoDescriptor.bytesFilled + maxBytesToCopy;
  var totalBytesToCopyRemaining = maxBytesToCopy;
  var ready = false;
  var remainderBytes = maxBytesFilled % pullIntoDescriptor.elementSize;
  var maxAlignedBytes = maxBytesFilled - remainderBytes;
  if (maxAlignedBytes >= pullIntoDescriptor.minimumFill) {
    totalBytesToCopyRemaining = maxAlignedBytes - pullIntoDescriptor.bytesFilled;
    ready = true;
  }
  var queue = controller.@queue.content;
  while (totalBytesToCopyRemaining > 0) {
    var headOfQueue = queue.peek();
    var bytesToCopy = mathMin(totalBytesToCopyRemaining, headOfQueue.byteLength);
    var destStart = pullIntoDescriptor.byteOffset + pullIntoDescriptor.bytesFilled;
    copyBytes(pullIntoDescriptor.buffer, destStart, headOfQueue.buffer, headOfQueue.byteOffset, bytesToCopy);
    if (headOfQueue.byteLength === bytesToCopy) {
      queue.shift();
    } else {
      headOfQueue.byteOffset += bytesToCopy;
      headOfQueue.byteLength -= bytesToCopy;
    }
    controller.@queue.size -= bytesToCopy;
    readableByteStreamControllerFillHeadPullIntoDescriptor(controller, bytesToCopy, pullIntoDescriptor);
    totalBytesToCopyRemaining -= bytesToCopy;
  }
  return ready;
}

function readableByteStreamControllerFillReadRequestFromQueue(controller, readRequest) {
  var entry = controller.@queue.content.shift();
  controller.@queue.size -= entry.byteLength;
  readableByteStreamControllerHandleQueueDrain(controller);
  readRequest.chunkSteps(new $Uint8Array(entry.buffer, entry.byteOffset, entry.byteLength));
}

function readableByteStreamControllerGetBYOBRequest(controller) {
  if (controller.@byobRequest === null && controller.@pendingPullIntos.length > 0) {
    var firstDescriptor = controller.@pendingPullIntos.peek();
    var view = new $Uint8Array(firstDescriptor.buffer, firstDescriptor.byteOffset + firstDescriptor.bytesFilled, firstDescriptor.byteLength - firstDescriptor.bytesFilled);
    var byobRequest = new ReadableStreamBYOBRequest(constructionToken);
    byobRequest.@associatedReadableByteStreamController = controller;
    byobRequest.@view = view;
    controller.@byobRequest = byobRequest;
  }
  return controller.@byobRequest;
}

function readableByteStreamControllerGetDesiredSize(controller) {
  var state = controller.@controlledReadableStream.@state;
  if (state === ERRORED)
    return null;
  if (state === CLOSED)
    return 0;
  return controller.@strategyHWM - controller.@queue.size;
}

function readableByteStreamControllerHandleQueueDrain(controller) {
  if (controller.@queue.size === 0 && controller.@closeRequested) {
    readableByteStreamControllerClearAlgorithms(controller);
    readableStreamClose(controller.@controlledReadableStream);
  } else {
    readableByteStreamControllerCallPullIfNeeded(controller);
  }
}

function readableByteStreamControllerInvalidateBYOBRequest(controller) {
  var byobRequest = controller.@byobRequest;
  if (byobRequest === null)
    return;
  byobRequest.@associatedReadableByteStreamController = null;
  byobRequest.@view = null;
  controller.@byobRequest = null;
}

function readableByteStreamControllerProcessPullIntoDescriptorsUsingQueue(controller) {
  while (controller.@pendingPullIntos.length > 0) {
    if (controller.@queue.size === 0)
      return;
    var pullIntoDescriptor = controller.@pendingPullIntos.peek();
    if (readableByteStreamControllerFillPullIntoDescriptorFromQueue(controller, pullIntoDescriptor)) {
      readableByteStreamControllerShiftPendingPullInto(controller);
      readableByteStreamControllerCommitPullIntoDescriptor(controller.@controlledReadableStream, pullIntoDescriptor);
    }
  }
}

function readableByteStreamControllerProcessReadRequestsUsingQueue(controller) {
  var reader = controller.@controlledReadableStream.@reader;
  while (reader.@readRequests.length > 0) {
    if (controller.@queue.size === 0)
      return;
    var readRequest = reader.@readRequests.shift();
    readableByteStreamControllerFillReadRequestFromQueue(controller, readRequest);
  }
}

function readableByteStreamControllerPullInto(controller, view, parts, min, readIntoRequest) {
  var stream = controller.@controlledReadableStream;
  var elementSize = parts.elementSize;
  var ctor = parts.constructor;
  var minimumFill = min * elementSize;
  var byteOffset = parts.byteOffset;
  var byteLength = parts.byteLength;
  var buffer;
  try {
    buffer = transferArrayBuffer(parts.buffer);
  } catch (error) {
    readIntoRequest.errorSteps(error);
    return;
  }
  var pullIntoDescriptor = {
    __proto__: null,
    buffer,
    bufferByteLength: arrayBufferByteLength.@call(buffer),
    byteOffset,
    byteLength,
    bytesFilled: 0,
    minimumFill,
    elementSize,
    viewConstructor: ctor,
    readerType: "byob",
  };
  if (controller.@pendingPullIntos.length > 0) {
    controller.@pendingPullIntos.push(pullIntoDescriptor);
    readableStreamAddReadIntoRequest(stream, readIntoRequest);
    return;
  }
  if (stream.@state === CLOSED) {
    var emptyView = makeView(ctor, pullIntoDescriptor.buffer, pullIntoDescriptor.byteOffset, 0);
    readIntoRequest.closeSteps(emptyView);
    return;
  }
  if (controller.@queue.size > 0) {
    if (readableByteStreamControllerFillPullIntoDescriptorFromQueue(controller, pullIntoDescriptor)) {
      var filledView = readableByteStreamControllerConvertPullIntoDescriptor(pullIntoDescriptor);
      readableByteStreamControllerHandleQueueDrain(controller);
      readIntoRequest.chunkSteps(filledView);
      return;
    }
    if (controller.@closeRequested) {
      var error = new $TypeError("Close requested while there remain pending bytes");
      readableByteStreamControllerError(controller, error);
      readIntoRequest.errorSteps(error);
      return;
    }
  }
  controller.@pendingPullIntos.push(pullIntoDescriptor);
  readableStreamAddReadIntoRequest(stream, readIntoRequest);
  readableByteStreamControllerCallPullIfNeeded(controller);
}

function readableStreamAddReadIntoRequest(stream, readIntoRequest) {
  stream.@reader.@readIntoRequests.push(readIntoRequest);
}

function readableStreamFulfillReadIntoRequest(stream, chunk, done) {
  var readIntoRequest = stream.@reader.@readIntoRequests.shift();
  if (done)
    readIntoRequest.closeSteps(chunk);
  else
    readIntoRequest.chunkSteps(chunk);
}

function readableStreamGetNumReadIntoRequests(stream) {
  return stream.@reader.@readIntoRequests.length;
}

function readableByteStreamControllerRespond(controller, bytesWritten) {
  var firstDescriptor = controller.@pendingPullIntos.peek();
  var state = controller.@controlledReadableStream.@state;
  if (state === CLOSED) {
    if (bytesWritten !== 0)
      throw new $TypeError("bytesWritten must be 0 when calling respond() on a closed stream");
  } else {
    if (bytesWritten === 0)
      throw new $TypeError("bytesWritten must be greater than 0 when calling respond() on a readable stream");
    if (firstDescriptor.bytesFilled + bytesWritten > firstDescriptor.byteLength)
      throw new $RangeError("bytesWritten value is too great");
  }
  firstDescriptor.buffer = transferArrayBuffer(firstDescriptor.buffer);
  readableByteStreamControllerRespondInternal(controller, bytesWritten);
}

function readableByteStreamControllerRespondInClosedState(controller, firstDescriptor) {
  if (firstDescriptor.readerType === "none")
    readableByteStreamControllerShiftPendingPullInto(controller);
  var stream = controller.@controlledReadableStream;
  if (readableStreamHasBYOBReader(stream)) {
    while (readableStreamGetNumReadIntoRequests(stream) > 0) {
      var pullIntoDescriptor = readableByteStreamControllerShiftPendingPullInto(controller);
      readableByteStreamControllerCommitPullIntoDescriptor(stream, pullIntoDescriptor);
    }
  }
}

function readableByteStreamControllerRespondInReadableState(controller, bytesWritten, pullIntoDescriptor) {
  readableByteStreamControllerFillHeadPullIntoDescriptor(controller, bytesWritten, pullIntoDescriptor);
  if (pullIntoDescriptor.readerType === "none") {
    readableByteStreamControllerEnqueueDetachedPullIntoToQueue(controller, pullIntoDescriptor);
    readableByteStreamControllerProcessPullIntoDescriptorsUsingQueue(controller);
    return;
  }
  if (pullIntoDescriptor.bytesFilled < pullIntoDescriptor.minimumFill)
    return;
  readableByteStreamControllerShiftPendingPullInto(controller);
  var remainderSize = pullIntoDescriptor.bytesFilled % pullIntoDescriptor.elementSize;
  if (remainderSize > 0) {
    var end = pullIntoDescriptor.byteOffset + pullIntoDescriptor.bytesFilled;
    readableByteStreamControllerEnqueueClonedChunkToQueue(controller, pullIntoDescriptor.buffer, end - remainderSize, remainderSize);
  }
  pullIntoDescriptor.bytesFilled -= remainderSize;
  readableByteStreamControllerCommitPullIntoDescriptor(controller.@controlledReadableStream, pullIntoDescriptor);
  readableByteStreamControllerProcessPullIntoDescriptorsUsingQueue(controller);
}

function readableByteStreamControllerRespondInternal(controller, bytesWritten) {
  var firstDescriptor = controller.@pendingPullIntos.peek();
  var state = controller.@controlledReadableStream.@state;
  readableByteStreamControllerInvalidateBYOBRequest(controller);
  if (state === CLOSED)
    readableByteStreamControllerRespondInClosedState(controller, firstDescriptor);
  else
    readableByteStreamControllerRespondInReadableState(controller, bytesWritten, firstDescriptor);
  readableByteStreamControllerCallPullIfNeeded(controller);
}

// Node's RangeError flavour of ERR_INVALID_ARG_VALUE for a view that does not fit the request.
function invalidViewError(view) {
  var error = new $RangeError(@makeErrorWithCode(ERR_INVALID_ARG_VALUE, "view", view).message);
  error.code = "ERR_INVALID_ARG_VALUE";
  return error;
}

function readableByteStreamControllerRespondWithNewView(controller, parts, view) {
  var firstDescriptor = controller.@pendingPullIntos.peek();
  var state = controller.@controlledReadableStream.@state;
  if (state === CLOSED) {
    if (parts.byteLength !== 0)
      throw new $TypeError("The view's length must be 0 when calling respondWithNewView() on a closed stream");
  } else if (parts.byteLength === 0) {
    throw new $TypeError("The view's length must be greater than 0 when calling respondWithNewView() on a readable stream");
  }
  if (firstDescriptor.byteOffset + firstDescriptor.bytesFilled !== parts.byteOffset ||
      firstDescriptor.bufferByteLength !== arrayBufferByteLength.@call(parts.buffer) ||
      firstDescriptor.bytesFilled + parts.byteLength > firstDescriptor.byteLength)
    throw invalidViewError(view);
  var viewByteLength = parts.byteLength;
  firstDescriptor.buffer = transferArrayBuffer(parts.buffer);
  readableByteStreamControllerRespondInternal(controller, viewByteLength);
}

function readableByteStreamControllerShiftPendingPullInto(controller) {
  return controller.@pendingPullIntos.shift();
}

function readableByteStreamControllerShouldCallPull(controller) {
  var stream = controller.@controlledReadableStream;
  if (stream.@state !== READABLE)
    return false;
  if (controller.@closeRequested)
    return false;
  if (controller.@started !== 1)
    return false;
  if (readableStreamHasDefaultReader(stream) && readableStreamGetNumReadRequests(stream) > 0)
    return true;
  if (readableStreamHasBYOBReader(stream) && readableStreamGetNumReadIntoRequests(stream) > 0)
    return true;
  return readableByteStreamControllerGetDesiredSize(controller) > 0;
}

function readableByteStreamControllerCancelSteps(controller, reason) {
  readableByteStreamControllerClearPendingPullIntos(controller);
  resetQueue(controller.@queue);
  var result = controller.@cancelAlgorithm(reason);
  readableByteStreamControllerClearAlgorithms(controller);
  return result;
}

function readableByteStreamControllerPullSteps(controller, readRequest) {
  var stream = controller.@controlledReadableStream;
  if (controller.@queue.size > 0) {
    readableByteStreamControllerFillReadRequestFromQueue(controller, readRequest);
    return;
  }
  var autoAllocateChunkSize = controller.@autoAllocateChunkSize;
  if (autoAllocateChunkSize !== undefined) {
    var buffer;
    try {
      buffer = new $ArrayBuffer(autoAllocateChunkSize);
    } catch (error) {
      readRequest.errorSteps(error);
      return;
    }
    controller.@pendingPullIntos.push({
      __proto__: null,
      buffer,
      bufferByteLength: autoAllocateChunkSize,
      byteOffset: 0,
      byteLength: autoAllocateChunkSize,
      bytesFilled: 0,
      minimumFill: 1,
      elementSize: 1,
      viewConstructor: $Uint8Array,
      readerType: "default",
    });
  }
  readableStreamAddReadRequest(stream, readRequest);
  readableByteStreamControllerCallPullIfNeeded(controller);
}

function readableByteStreamControllerReleaseSteps(controller) {
  if (controller.@pendingPullIntos.length > 0) {
    var firstPendingPullInto = controller.@pendingPullIntos.peek();
    firstPendingPullInto.readerType = "none";
    controller.@pendingPullIntos = new Fifo();
    controller.@pendingPullIntos.push(firstPendingPullInto);
  }
}

function setUpReadableByteStreamController(stream, controller, startAlgorithm, pullAlgorithm, cancelAlgorithm, highWaterMark, autoAllocateChunkSize) {
  controller.@controlledReadableStream = stream;
  controller.@pullAgain = false;
  controller.@pulling = false;
  controller.@byobRequest = null;
  controller.@queue = newQueue();
  controller.@closeRequested = false;
  controller.@started = -1;
  controller.@strategyHWM = highWaterMark;
  controller.@pullAlgorithm = pullAlgorithm;
  controller.@cancelAlgorithm = cancelAlgorithm;
  controller.@autoAllocateChunkSize = autoAllocateChunkSize;
  controller.@pendingPullIntos = new Fifo();
  controller.@pull = readableByteStreamControllerPullSteps;
  controller.@cancel = readableByteStreamControllerCancelSteps;
  stream.@readableStreamController = controller;
  var startResult = startAlgorithm();
  controller.@started = 0;
  upon(resolvedPromise(startResult), function () {
    controller.@started = 1;
    readableByteStreamControllerCallPullIfNeeded(controller);
  }, function (error) {
    readableByteStreamControllerError(controller, error);
  });
}

function setUpReadableByteStreamControllerFromSource(stream, source, start, pull, cancel, autoAllocateChunkSize, highWaterMark) {
  var controller = new ReadableByteStreamController(constructionToken);
  var startAlgorithm = start === undefined ? noop : function () { return start.@call(source, controller); };
  var pullAlgorithm = pull === undefined ? noop : function () { return sourcePull(pull, source, controller); };
  var cancelAlgorithm = cancel === undefined ? function () { return resolvedPromise(undefined); } : function (reason) { return promiseCall(cancel, source, reason); };
  if (autoAllocateChunkSize === 0)
    throw new $TypeError("autoAllocateChunkSize must be greater than 0");
  setUpReadableByteStreamController(stream, controller, startAlgorithm, pullAlgorithm, cancelAlgorithm, highWaterMark, autoAllocateChunkSize);
}

// ---- tee ----

function readableStreamTee(stream, cloneForBranch2) {
  if (isReadableByteStreamController(stream.@readableStreamController))
    return readableByteStreamTee(stream);
  return readableStreamDefaultTee(stream, cloneForBranch2);
}

function readableStreamDefaultTee(stream, cloneForBranch2) {
  var reader = acquireReadableStreamDefaultReader(stream);
  var reading = false;
  var readAgain = false;
  var canceled1 = false;
  var canceled2 = false;
  var reason1, reason2, branch1, branch2;
  var cancelPromise = newCapability();

  function pullAlgorithm() {
    if (reading) {
      readAgain = true;
      return resolvedPromise(undefined);
    }
    reading = true;
    readableStreamDefaultReaderRead(reader, {
      __proto__: null,
      chunkSteps(chunk) {
        $queueMicrotask(function () {
          readAgain = false;
          var chunk1 = chunk;
          var chunk2 = chunk;
          if (!canceled2 && cloneForBranch2) {
            try {
              chunk2 = structuredCloneChunk(chunk);
            } catch (error) {
              readableStreamDefaultControllerError(branch1.@readableStreamController, error);
              readableStreamDefaultControllerError(branch2.@readableStreamController, error);
              cancelPromise.resolve(readableStreamCancel(stream, error));
              return;
            }
          }
          if (!canceled1)
            readableStreamDefaultControllerEnqueue(branch1.@readableStreamController, chunk1);
          if (!canceled2)
            readableStreamDefaultControllerEnqueue(branch2.@readableStreamController, chunk2);
          reading = false;
          if (readAgain)
            pullAlgorithm();
        });
      },
      closeSteps() {
        reading = false;
        if (!canceled1)
          readableStreamDefaultControllerClose(branch1.@readableStreamController);
        if (!canceled2)
          readableStreamDefaultControllerClose(branch2.@readableStreamController);
        if (!canceled1 || !canceled2)
          cancelPromise.resolve(undefined);
      },
      errorSteps() {
        reading = false;
      },
    });
    return resolvedPromise(undefined);
  }

  function cancel1Algorithm(reason) {
    canceled1 = true;
    reason1 = reason;
    if (canceled2)
      cancelPromise.resolve(readableStreamCancel(stream, [reason1, reason2]));
    return cancelPromise.promise;
  }

  function cancel2Algorithm(reason) {
    canceled2 = true;
    reason2 = reason;
    if (canceled1)
      cancelPromise.resolve(readableStreamCancel(stream, [reason1, reason2]));
    return cancelPromise.promise;
  }

  branch1 = createReadableStream(noop, pullAlgorithm, cancel1Algorithm);
  branch2 = createReadableStream(noop, pullAlgorithm, cancel2Algorithm);
  upon(reader.@closedPromiseCapability.promise, undefined, function (error) {
    readableStreamDefaultControllerError(branch1.@readableStreamController, error);
    readableStreamDefaultControllerError(branch2.@readableStreamController, error);
    if (!canceled1 || !canceled2)
      cancelPromise.resolve(undefined);
  });
  return [branch1, branch2];
}

function readableByteStreamTee(stream) {
  var reader = acquireReadableStreamDefaultReader(stream);
  var reading = false;
  var readAgainForBranch1 = false;
  var readAgainForBranch2 = false;
  var canceled1 = false;
  var canceled2 = false;
  var reason1, reason2, branch1, branch2;
  var cancelPromise = newCapability();

  function forwardReaderError(thisReader) {
    upon(thisReader.@closedPromiseCapability.promise, undefined, function (error) {
      if (thisReader !== reader)
        return;
      readableByteStreamControllerError(branch1.@readableStreamController, error);
      readableByteStreamControllerError(branch2.@readableStreamController, error);
      if (!canceled1 || !canceled2)
        cancelPromise.resolve(undefined);
    });
  }

  function pullWithDefaultReader() {
    if (isReadableStreamBYOBReader(reader)) {
      readableStreamBYOBReaderRelease(reader);
      reader = acquireReadableStreamDefaultReader(stream);
      forwardReaderError(reader);
    }
    readableStreamDefaultReaderRead(reader, {
      __proto__: null,
      chunkSteps(chunk) {
        $queueMicrotask(function () {
          readAgainForBranch1 = false;
          readAgainForBranch2 = false;
          var chunk1 = chunk;
          var chunk2 = chunk;
          if (!canceled1 && !canceled2) {
            try {
              chunk2 = cloneAsUint8Array(chunk);
            } catch (error) {
              readableByteStreamControllerError(branch1.@readableStreamController, error);
              readableByteStreamControllerError(branch2.@readableStreamController, error);
              cancelPromise.resolve(readableStreamCancel(stream, error));
              return;
            }
          }
          if (!canceled1)
            readableByteStreamControllerEnqueue(branch1.@readableStreamController, viewParts(chunk1));
          if (!canceled2)
            readableByteStreamControllerEnqueue(branch2.@readableStreamController, viewParts(chunk2));
          reading = false;
          if (readAgainForBranch1)
            pull1Algorithm();
          else if (readAgainForBranch2)
            pull2Algorithm();
        });
      },
      closeSteps() {
        reading = false;
        if (!canceled1)
          readableByteStreamControllerClose(branch1.@readableStreamController);
        if (!canceled2)
          readableByteStreamControllerClose(branch2.@readableStreamController);
        if (branch1.@readableStreamController.@pendingPullIntos.length > 0)
          readableByteStreamControllerRespond(branch1.@readableStreamController, 0);
        if (branch2.@readableStreamController.@pendingPullIntos.length > 0)
          readableByteStreamControllerRespond(branch2.@readableStreamController, 0);
        if (!canceled1 || !canceled2)
          cancelPromise.resolve(undefined);
      },
      errorSteps() {
        reading = false;
      },
    });
  }

  function pullWithBYOBReader(view, forBranch2) {
    if (isReadableStreamDefaultReader(reader)) {
      readableStreamDefaultReaderRelease(reader);
      reader = new ReadableStreamBYOBReader(stream);
      forwardReaderError(reader);
    }
    var byobBranch = forBranch2 ? branch2 : branch1;
    var otherBranch = forBranch2 ? branch1 : branch2;
    readableStreamBYOBReaderRead(reader, view, viewParts(view), 1, {
      __proto__: null,
      chunkSteps(chunk) {
        $queueMicrotask(function () {
          readAgainForBranch1 = false;
          readAgainForBranch2 = false;
          var byobCanceled = forBranch2 ? canceled2 : canceled1;
          var otherCanceled = forBranch2 ? canceled1 : canceled2;
          if (!otherCanceled) {
            var clonedChunk;
            try {
              clonedChunk = cloneAsUint8Array(chunk);
            } catch (error) {
              readableByteStreamControllerError(byobBranch.@readableStreamController, error);
              readableByteStreamControllerError(otherBranch.@readableStreamController, error);
              cancelPromise.resolve(readableStreamCancel(stream, error));
              return;
            }
            if (!byobCanceled)
              readableByteStreamControllerRespondWithNewView(byobBranch.@readableStreamController, viewParts(chunk), chunk);
            readableByteStreamControllerEnqueue(otherBranch.@readableStreamController, viewParts(clonedChunk));
          } else if (!byobCanceled) {
            readableByteStreamControllerRespondWithNewView(byobBranch.@readableStreamController, viewParts(chunk), chunk);
          }
          reading = false;
          if (readAgainForBranch1)
            pull1Algorithm();
          else if (readAgainForBranch2)
            pull2Algorithm();
        });
      },
      closeSteps(chunk) {
        reading = false;
        var byobCanceled = forBranch2 ? canceled2 : canceled1;
        var otherCanceled = forBranch2 ? canceled1 : canceled2;
        if (!byobCanceled)
          readableByteStreamControllerClose(byobBranch.@readableStreamController);
        if (!otherCanceled)
          readableByteStreamControllerClose(otherBranch.@readableStreamController);
        if (chunk !== undefined) {
          if (!byobCanceled)
            readableByteStreamControllerRespondWithNewView(byobBranch.@readableStreamController, viewParts(chunk), chunk);
          if (!otherCanceled && otherBranch.@readableStreamController.@pendingPullIntos.length > 0)
            readableByteStreamControllerRespond(otherBranch.@readableStreamController, 0);
        }
        if (!byobCanceled || !otherCanceled)
          cancelPromise.resolve(undefined);
      },
      errorSteps() {
        reading = false;
      },
    });
  }

  function pull1Algorithm() {
    if (reading) {
      readAgainForBranch1 = true;
      return resolvedPromise(undefined);
    }
    reading = true;
    var byobRequest = readableByteStreamControllerGetBYOBRequest(branch1.@readableStreamController);
    if (byobRequest === null)
      pullWithDefaultReader();
    else
      pullWithBYOBReader(byobRequest.@view, false);
    return resolvedPromise(undefined);
  }

  function pull2Algorithm() {
    if (reading) {
      readAgainForBranch2 = true;
      return resolvedPromise(undefined);
    }
    reading = true;
    var byobRequest = readableByteStreamControllerGetBYOBRequest(branch2.@readableStreamController);
    if (byobRequest === null)
      pullWithDefaultReader();
    else
      pullWithBYOBReader(byobRequest.@view, true);
    return resolvedPromise(undefined);
  }

  function cancel1Algorithm(reason) {
    canceled1 = true;
    reason1 = reason;
    if (canceled2)
      cancelPromise.resolve(readableStreamCancel(stream, [reason1, reason2]));
    return cancelPromise.promise;
  }

  function cancel2Algorithm(reason) {
    canceled2 = true;
    reason2 = reason;
    if (canceled1)
      cancelPromise.resolve(readableStreamCancel(stream, [reason1, reason2]));
    return cancelPromise.promise;
  }

  branch1 = createReadableByteStream(noop, pull1Algorithm, cancel1Algorithm);
  branch2 = createReadableByteStream(noop, pull2Algorithm, cancel2Algorithm);
  forwardReaderError(reader);
  return [branch1, branch2];
}

function cloneAsUint8Array(view) {
  var parts = viewParts(view);
  var buffer = cloneArrayBuffer(parts.buffer, parts.byteOffset, parts.byteLength);
  return new $Uint8Array(buffer);
}

// ---- pipes ----

function readableStreamPipeTo(source, dest, preventClose, preventAbort, preventCancel, signal) {
  var reader = acquireReadableStreamDefaultReader(source);
  var writer = acquireWritableStreamDefaultWriter(dest);
  source.@disturbed = true;
  var pipe = new Pipe(source, reader, writer);
  dest.@pipeToLoop = pipe;
  var promise = newCapability();
  var abortAlgorithm;

  function isOrBecomesErrored(stream, promiseToWatch, action) {
    if (stream.@state === ERRORED || stream.@state === "errored")
      action(stream.@storedError);
    else
      upon(promiseToWatch, undefined, action);
  }

  function isOrBecomesClosed(stream, promiseToWatch, action) {
    if (stream.@state === CLOSED)
      action();
    else
      upon(promiseToWatch, action);
  }

  function waitForWritesToFinish() {
    return pipeWritesFinished(pipe);
  }

  function shutdownWithAnAction(action, originalIsError, originalError) {
    if (pipe.shuttingDown)
      return;
    pipe.shuttingDown = true;
    if (dest.@state === "writable" && !writableStreamCloseQueuedOrInFlight(dest))
      upon(waitForWritesToFinish(), doTheRest, doTheRest);
    else
      doTheRest();
    function doTheRest() {
      upon(action(), function () {
        finalize(originalIsError, originalError);
      }, function (newError) {
        finalize(true, newError);
      });
    }
  }

  function shutdown(isError, error) {
    if (pipe.shuttingDown)
      return;
    pipe.shuttingDown = true;
    if (dest.@state === "writable" && !writableStreamCloseQueuedOrInFlight(dest))
      upon(waitForWritesToFinish(), function () { finalize(isError, error); }, function () { finalize(isError, error); });
    else
      finalize(isError, error);
  }

  function finalize(isError, error) {
    dest.@pipeToLoop = undefined;
    writableStreamDefaultWriterRelease(writer);
    readableStreamDefaultReaderRelease(reader);
    if (signal !== undefined)
      signal.removeEventListener("abort", abortAlgorithm);
    if (isError)
      promise.reject(error);
    else
      promise.resolve(undefined);
  }

  if (signal !== undefined) {
    abortAlgorithm = function () {
      var error = signal.reason;
      var actions = [];
      if (!preventAbort) {
        actions.push(function () {
          if (dest.@state === "writable")
            return writableStreamAbort(dest, error);
          return resolvedPromise(undefined);
        });
      }
      if (!preventCancel) {
        actions.push(function () {
          if (source.@state === READABLE)
            return readableStreamCancel(source, error);
          return resolvedPromise(undefined);
        });
      }
      shutdownWithAnAction(function () {
        var promises = [];
        for (var i = 0; i < actions.length; i++)
          promises.push(actions[i]());
        return $Promise.all(promises);
      }, true, error);
    };
    if (signal.aborted) {
      abortAlgorithm();
      return promise.promise;
    }
    signal.addEventListener("abort", abortAlgorithm);
  }

  // Errors must be propagated forward.
  isOrBecomesErrored(source, reader.@closedPromiseCapability.promise, function (storedError) {
    if (!preventAbort)
      shutdownWithAnAction(function () { return writableStreamAbort(dest, storedError); }, true, storedError);
    else
      shutdown(true, storedError);
  });

  // Errors must be propagated backward.
  isOrBecomesErrored(dest, writer.@closedPromise.promise, function (storedError) {
    if (!preventCancel)
      shutdownWithAnAction(function () { return readableStreamCancel(source, storedError); }, true, storedError);
    else
      shutdown(true, storedError);
  });

  // Closing must be propagated forward.
  isOrBecomesClosed(source, reader.@closedPromiseCapability.promise, function () {
    if (!preventClose)
      shutdownWithAnAction(function () { return writableStreamDefaultWriterCloseWithErrorPropagation(writer); });
    else
      shutdown();
  });

  // Closing must be propagated backward.
  if (writableStreamCloseQueuedOrInFlight(dest) || dest.@state === "closed") {
    var destClosed = new $TypeError("closing is propagated backward");
    if (!preventCancel)
      shutdownWithAnAction(function () { return readableStreamCancel(source, destClosed); }, true, destClosed);
    else
      shutdown(true, destClosed);
  }

  // The loop starts in a later microtask, as a reaction to the writer's ready promise would.
  @enqueueJob(pipePump, pipe);
  return promise.promise;
}

// One pipe's loop. The pipe is its own read request and the context of its reactions, so a chunk
// costs no closures. Chunks already queued in the source are written at once while the destination
// wants more; a chunk that arrives through an enqueue is written in a later microtask, never inside
// the enqueue.
class Pipe {
  constructor(source, reader, writer) {
    this.source = source;
    this.reader = reader;
    this.writer = writer;
    this.shuttingDown = false;
    this.fromQueue = false;
    this.queuedChunk = undefined;
    this.haveQueuedChunk = false;
    this.currentWrite = resolvedPromise(undefined);
    this.deferredWrite = false;
    this.deferredWritten = undefined;
    this.waitingReady = false;
    this.completingWrite = false;
    this.readyNow = false;
    this.pumping = false;
  }

  chunkSteps(chunk) {
    if (this.fromQueue) {
      this.queuedChunk = chunk;
      this.haveQueuedChunk = true;
      return;
    }
    this.deferredWrite = true;
    @enqueueJob(pipeDeferredWrite, this, chunk);
  }

  closeSteps() {}

  errorSteps() {}
}

function isPromiseFulfilled(promise) {
  return (@getPromiseInternalField(promise, @promiseFieldFlags) & @promiseStateMask) === @promiseStateFulfilled;
}

// The write's rejection reaches the pipe through the destination's error, not through this promise.
function markPromiseHandled(promise) {
  @putPromiseInternalField(promise, @promiseFieldFlags, @getPromiseInternalField(promise, @promiseFieldFlags) | @promiseFlagsIsHandled);
}

function pipeWrite(pipe, chunk) {
  var written = writableStreamDefaultWriterWrite(pipe.writer, chunk);
  markPromiseHandled(written);
  pipe.currentWrite = written;
}

function pipeDeferredWrite(pipe, chunk) {
  pipe.deferredWrite = false;
  pipe.pumping = true;
  try {
    pipeWrite(pipe, chunk);
  } finally {
    pipe.pumping = false;
  }
  var waiting = pipe.deferredWritten;
  if (waiting !== undefined) {
    pipe.deferredWritten = undefined;
    waiting.resolve(undefined);
  }
  pipePump(pipe);
}

// The destination's backpressure is gone: the pipe goes on at once at the end of the write that
// ended it, or in a microtask, as a reaction to the ready promise would.
function pipeReady(pipe) {
  if (!pipe.waitingReady)
    return;
  pipe.waitingReady = false;
  if (pipe.completingWrite)
    pipe.readyNow = true;
  else
    @enqueueJob(pipePump, pipe);
}

function pipePump(pipe) {
  if (pipe.pumping)
    return;
  pipe.pumping = true;
  try {
    pipeLoop(pipe);
  } finally {
    pipe.pumping = false;
  }
}

function pipeLoop(pipe) {
  var writer = pipe.writer;
  var reader = pipe.reader;
  var source = pipe.source;
  while (!pipe.shuttingDown) {
    var ready = writer.@readyPromise.promise;
    if (!isPromiseFulfilled(ready)) {
      // The destination wakes the pipe when its backpressure goes (pipeReady); a rejected ready
      // promise ends the loop, and the error's own watcher shuts the pipe down.
      pipe.waitingReady = true;
      return;
    }
    var controller = source.@readableStreamController;
    pipe.fromQueue = source.@state === READABLE && isReadableStreamDefaultController(controller) && controller.@queue.content.length > 0;
    readableStreamDefaultReaderRead(reader, pipe);
    pipe.fromQueue = false;
    if (!pipe.haveQueuedChunk)
      return;
    var chunk = pipe.queuedChunk;
    pipe.queuedChunk = undefined;
    pipe.haveQueuedChunk = false;
    pipeWrite(pipe, chunk);
  }
}

// Settles once every write the pipe has read a chunk for has settled, the one still to be issued
// included.
function pipeWritesFinished(pipe) {
  if (pipe.deferredWrite) {
    if (pipe.deferredWritten === undefined)
      pipe.deferredWritten = newCapability();
    return transformPromise(pipe.deferredWritten.promise, function () { return pipeWritesFinished(pipe); });
  }
  var current = pipe.currentWrite;
  function settled() {
    return current !== pipe.currentWrite || pipe.deferredWrite ? pipeWritesFinished(pipe) : undefined;
  }
  return transformPromise(current, settled, settled);
}

// ---- async iteration ----

var ReadableStreamAsyncIteratorPrototype = objectCreate(AsyncIteratorPrototype);

function createAsyncIterator(stream, preventCancel) {
  var reader = acquireReadableStreamDefaultReader(stream);
  var iterator = objectCreate(ReadableStreamAsyncIteratorPrototype);
  iterator.@reader = reader;
  iterator.@state = { __proto__: null, reader, preventCancel, ongoingPromise: undefined, finished: false };
  return iterator;
}

var iterationEnd = { __proto__: null };

function asyncIteratorNextSteps(state) {
  if (state.finished)
    return resolvedPromise({ value: undefined, done: true });
  var reader = state.reader;
  if (reader.@ownerReadableStream === undefined)
    return rejectedPromise(new $TypeError("The reader is not attached to a stream"));
  var capability = newCapability();
  readableStreamDefaultReaderRead(reader, {
    __proto__: null,
    chunkSteps(chunk) {
      capability.resolve(chunk);
    },
    closeSteps() {
      readableStreamDefaultReaderRelease(reader);
      capability.resolve(iterationEnd);
    },
    errorSteps(error) {
      readableStreamDefaultReaderRelease(reader);
      capability.reject(error);
    },
  });
  return transformPromise(capability.promise, function (chunk) {
    state.ongoingPromise = undefined;
    if (chunk === iterationEnd) {
      state.finished = true;
      return { value: undefined, done: true };
    }
    return { value: chunk, done: false };
  }, function (error) {
    state.ongoingPromise = undefined;
    state.finished = true;
    throw error;
  });
}

function asyncIteratorReturnSteps(state, value) {
  if (state.finished)
    return resolvedPromise({ value, done: true });
  state.finished = true;
  var reader = state.reader;
  var result;
  if (reader.@ownerReadableStream === undefined) {
    result = resolvedPromise(undefined);
  } else if (!state.preventCancel) {
    result = readableStreamReaderGenericCancel(reader, value);
    readableStreamDefaultReaderRelease(reader);
  } else {
    readableStreamDefaultReaderRelease(reader);
    result = resolvedPromise(undefined);
  }
  return transformPromise(result, function () { return { value, done: true }; });
}

var asyncIteratorMethods = {
  next() {
    var state = isObject(this) ? this.@state : undefined;
    if (state === undefined || this.@reader === undefined)
      return rejectedPromise(invalidThis("ReadableStreamAsyncIterator"));
    var ongoing = state.ongoingPromise;
    var nextPromise = ongoing !== undefined
      ? transformPromise(ongoing, function () { return asyncIteratorNextSteps(state); }, function () { return asyncIteratorNextSteps(state); })
      : asyncIteratorNextSteps(state);
    state.ongoingPromise = nextPromise;
    return nextPromise;
  },
  return(value) {
    var state = isObject(this) ? this.@state : undefined;
    if (state === undefined || this.@reader === undefined)
      return rejectedPromise(invalidThis("ReadableStreamAsyncIterator"));
    var ongoing = state.ongoingPromise;
    var returnPromise = ongoing !== undefined
      ? transformPromise(ongoing, function () { return asyncIteratorReturnSteps(state, value); }, function () { return asyncIteratorReturnSteps(state, value); })
      : asyncIteratorReturnSteps(state, value);
    state.ongoingPromise = returnPromise;
    return returnPromise;
  },
};
objectDefineProperty(ReadableStreamAsyncIteratorPrototype, "next", { __proto__: null, value: asyncIteratorMethods.next, writable: true, enumerable: true, configurable: true });
objectDefineProperty(ReadableStreamAsyncIteratorPrototype, "return", { __proto__: null, value: asyncIteratorMethods.return, writable: true, enumerable: true, configurable: true });

// ---- ReadableStream.from ----

function getIterator(value) {
  var method = value == null ? undefined : value[SymbolAsyncIterator];
  var isAsync = true;
  if (method == null) {
    method = value == null ? undefined : value[SymbolIterator];
    isAsync = false;
  }
  if (typeof method !== "function")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "asyncIterable", "Iterable", value);
  var iterator = method.@call(value);
  if (!isObject(iterator))
    throw new $TypeError("The iterator method must return an object");
  return { __proto__: null, iterator, nextMethod: iterator.next, isAsync };
}

function readableStreamFromIterable(asyncIterable) {
  var record = getIterator(asyncIterable);
  var iterator = record.iterator;
  var stream;

  function nextResult() {
    var result = record.nextMethod.@call(iterator);
    if (record.isAsync)
      return resolvedPromise(result);
    // The async-from-sync wrapper: the value itself is awaited.
    if (!isObject(result))
      throw new $TypeError("The iterator result must be an object");
    var done = !!result.done;
    return transformPromise(resolvedPromise(result.value), function (value) { return { value, done }; });
  }

  function pullAlgorithm() {
    var nextPromise;
    try {
      nextPromise = nextResult();
    } catch (error) {
      return rejectedPromise(error);
    }
    return transformPromise(nextPromise, function (iterResult) {
      if (!isObject(iterResult))
        throw new $TypeError("The promise returned by the iterator.next() method must fulfill with an object");
      if (iterResult.done) {
        readableStreamDefaultControllerClose(stream.@readableStreamController);
      } else {
        readableStreamDefaultControllerEnqueue(stream.@readableStreamController, iterResult.value);
      }
    });
  }

  function cancelAlgorithm(reason) {
    var returnMethod;
    try {
      returnMethod = iterator.return;
    } catch (error) {
      return rejectedPromise(error);
    }
    if (returnMethod == null)
      return resolvedPromise(undefined);
    var returnResult;
    try {
      if (typeof returnMethod !== "function")
        throw new $TypeError("iterator.return must be a function");
      returnResult = returnMethod.@call(iterator, reason);
    } catch (error) {
      return rejectedPromise(error);
    }
    return transformPromise(resolvedPromise(returnResult), function (iterResult) {
      if (!isObject(iterResult))
        throw new $TypeError("The promise returned by the iterator.return() method must fulfill with an object");
    });
  }

  stream = createReadableStream(noop, pullAlgorithm, cancelAlgorithm, 0);
  return stream;
}

// ---- WritableStream ----
// States: "writable", "erroring", "errored", "closed".

function isWritableStream(value) {
  return isObject(value) && value.@writeRequests !== undefined;
}

function isWritableStreamDefaultWriter(value) {
  return isObject(value) && value.@readyPromise !== undefined;
}

function isWritableStreamDefaultController(value) {
  return isObject(value) && value.@underlyingSink !== undefined;
}

function isWritableStreamLocked(stream) {
  return stream.@writer !== undefined;
}

function initializeWritableStream(stream) {
  stream.@state = "writable";
  stream.@storedError = undefined;
  stream.@writer = undefined;
  stream.@controller = undefined;
  stream.@inFlightWriteRequest = undefined;
  stream.@closeRequest = undefined;
  stream.@inFlightCloseRequest = undefined;
  stream.@pendingAbortRequest = undefined;
  stream.@writeRequests = new Fifo();
  stream.@backpressure = false;
}

class WritableStream {
  constructor(underlyingSink = undefined, strategy = undefined) {
    if (underlyingSink === undefined)
      underlyingSink = null;
    else if (!isObject(underlyingSink))
      throw new $TypeError("WritableStream constructor takes an object as first argument");
    var queuing = readStrategy(strategy, "WritableStream constructor takes an object as second argument, if any");
    var sink = underlyingSink;
    var abort, close, start, type, write;
    if (sink !== null) {
      abort = readCallback(sink, "abort", "underlyingSink");
      close = readCallback(sink, "close", "underlyingSink");
      start = readCallback(sink, "start", "underlyingSink");
      type = sink.type;
      write = readCallback(sink, "write", "underlyingSink");
    }
    if (type !== undefined)
      throw new $RangeError("Invalid type is specified");
    initializeWritableStream(this);
    var sizeAlgorithm = extractSizeAlgorithm(queuing.size);
    var highWaterMark = extractHighWaterMark(queuing.highWaterMark, 1);
    setUpWritableStreamDefaultControllerFromUnderlyingSink(this, sink, abort, close, start, write, highWaterMark, sizeAlgorithm);
  }

  get locked() {
    if (!isWritableStream(this))
      throw getterError("WritableStream", "locked");
    return isWritableStreamLocked(this);
  }

  get [kIsClosedPromise]() {
    if (!isWritableStream(this))
      return undefined;
    return streamClosedRecord(this, "closed", "errored");
  }

  [kInspect](depth, options, inspect) {
    if (!isWritableStream(this))
      throw invalidThis("WritableStream");
    return inspectAs("WritableStream", depth, options, inspect, { locked: isWritableStreamLocked(this), state: this.@state });
  }

  get [kControllerErrorFunction]() {
    if (!isWritableStream(this))
      return undefined;
    var controller = this.@controller;
    return (error) => {
      if (controller.@stream.@state === "writable")
        writableStreamDefaultControllerError(controller, error);
    };
  }

  abort(reason = undefined) {
    if (!isWritableStream(this))
      return rejectedPromise(invalidThis("WritableStream"));
    if (isWritableStreamLocked(this))
      return rejectedPromise(new $TypeError("WritableStream.abort method can only be used on non locked WritableStream"));
    return writableStreamAbort(this, reason);
  }

  close() {
    if (!isWritableStream(this))
      return rejectedPromise(invalidThis("WritableStream"));
    if (isWritableStreamLocked(this))
      return rejectedPromise(new $TypeError("WritableStream.close method can only be used on non locked WritableStream"));
    if (writableStreamCloseQueuedOrInFlight(this))
      return rejectedPromise(new $TypeError("WritableStream.close method can only be used on a being close WritableStream"));
    return writableStreamClose(this);
  }

  getWriter() {
    if (!isWritableStream(this))
      throw invalidThis("WritableStream");
    return acquireWritableStreamDefaultWriter(this);
  }
}

function acquireWritableStreamDefaultWriter(stream) {
  return new WritableStreamDefaultWriter(stream);
}

function createWritableStream(startAlgorithm, writeAlgorithm, closeAlgorithm, abortAlgorithm, highWaterMark, sizeAlgorithm) {
  var stream = objectCreate(WritableStream.prototype);
  initializeWritableStream(stream);
  var controller = new WritableStreamDefaultController(constructionToken);
  setUpWritableStreamDefaultController(stream, controller, startAlgorithm, writeAlgorithm, closeAlgorithm, abortAlgorithm, highWaterMark, sizeAlgorithm);
  return stream;
}

function writableStreamAbort(stream, reason) {
  var state = stream.@state;
  if (state === "closed" || state === "errored")
    return resolvedPromise(undefined);
  stream.@controller.@signal.abort(reason);
  state = stream.@state;
  if (state === "closed" || state === "errored")
    return resolvedPromise(undefined);
  if (stream.@pendingAbortRequest !== undefined)
    return stream.@pendingAbortRequest.promise.promise;
  var wasAlreadyErroring = false;
  if (state === "erroring") {
    wasAlreadyErroring = true;
    reason = undefined;
  }
  var capability = newCapability();
  stream.@pendingAbortRequest = { __proto__: null, promise: capability, reason, wasAlreadyErroring };
  if (!wasAlreadyErroring)
    writableStreamStartErroring(stream, reason);
  return capability.promise;
}

function writableStreamClose(stream) {
  var state = stream.@state;
  if (state === "closed" || state === "errored")
    return rejectedPromise(new $TypeError("Cannot close a writable stream that is closed or errored"));
  var capability = newCapability();
  stream.@closeRequest = capability;
  var writer = stream.@writer;
  if (writer !== undefined && stream.@backpressure && state === "writable")
    writer.@readyPromise.resolve(undefined);
  writableStreamDefaultControllerClose(stream.@controller);
  return capability.promise;
}

function writableStreamAddWriteRequest(stream) {
  var capability = newCapability();
  stream.@writeRequests.push(capability);
  return capability.promise;
}

function writableStreamDealWithRejection(stream, error) {
  if (stream.@state === "writable") {
    writableStreamStartErroring(stream, error);
    return;
  }
  writableStreamFinishErroring(stream);
}

function writableStreamFinishErroring(stream) {
  stream.@state = "errored";
  var controller = stream.@controller;
  resetQueue(controller.@queue);
  var storedError = stream.@storedError;
  var writeRequests = stream.@writeRequests;
  stream.@writeRequests = new Fifo();
  while (writeRequests.length > 0)
    writeRequests.shift().reject(storedError);
  var abortRequest = stream.@pendingAbortRequest;
  if (abortRequest === undefined) {
    writableStreamRejectCloseAndClosedPromiseIfNeeded(stream);
    return;
  }
  stream.@pendingAbortRequest = undefined;
  if (abortRequest.wasAlreadyErroring) {
    abortRequest.promise.reject(storedError);
    writableStreamRejectCloseAndClosedPromiseIfNeeded(stream);
    return;
  }
  var promise = controller.@abortAlgorithm(abortRequest.reason);
  writableStreamDefaultControllerClearAlgorithms(controller);
  upon(promise, function () {
    abortRequest.promise.resolve(undefined);
    writableStreamRejectCloseAndClosedPromiseIfNeeded(stream);
  }, function (reason) {
    abortRequest.promise.reject(reason);
    writableStreamRejectCloseAndClosedPromiseIfNeeded(stream);
  });
}

function writableStreamFinishInFlightClose(stream) {
  stream.@inFlightCloseRequest.resolve(undefined);
  stream.@inFlightCloseRequest = undefined;
  if (stream.@state === "erroring") {
    stream.@storedError = undefined;
    if (stream.@pendingAbortRequest !== undefined) {
      stream.@pendingAbortRequest.promise.resolve(undefined);
      stream.@pendingAbortRequest = undefined;
    }
  }
  stream.@state = "closed";
  settleStreamClosed(stream, false);
  var writer = stream.@writer;
  if (writer !== undefined)
    writer.@closedPromise.resolve(undefined);
}

function writableStreamFinishInFlightCloseWithError(stream, error) {
  stream.@inFlightCloseRequest.reject(error);
  stream.@inFlightCloseRequest = undefined;
  if (stream.@pendingAbortRequest !== undefined) {
    stream.@pendingAbortRequest.promise.reject(error);
    stream.@pendingAbortRequest = undefined;
  }
  writableStreamDealWithRejection(stream, error);
}

function writableStreamFinishInFlightWrite(stream) {
  stream.@inFlightWriteRequest.resolve(undefined);
  stream.@inFlightWriteRequest = undefined;
}

function writableStreamFinishInFlightWriteWithError(stream, error) {
  stream.@inFlightWriteRequest.reject(error);
  stream.@inFlightWriteRequest = undefined;
  writableStreamDealWithRejection(stream, error);
}

function writableStreamCloseQueuedOrInFlight(stream) {
  return stream.@closeRequest !== undefined || stream.@inFlightCloseRequest !== undefined;
}

function writableStreamHasOperationMarkedInFlight(stream) {
  return stream.@inFlightWriteRequest !== undefined || stream.@inFlightCloseRequest !== undefined;
}

function writableStreamMarkCloseRequestInFlight(stream) {
  stream.@inFlightCloseRequest = stream.@closeRequest;
  stream.@closeRequest = undefined;
}

function writableStreamMarkFirstWriteRequestInFlight(stream) {
  stream.@inFlightWriteRequest = stream.@writeRequests.shift();
}

function writableStreamRejectCloseAndClosedPromiseIfNeeded(stream) {
  var storedError = stream.@storedError;
  settleStreamClosed(stream, true, storedError);
  if (stream.@closeRequest !== undefined) {
    stream.@closeRequest.reject(storedError);
    stream.@closeRequest = undefined;
  }
  var writer = stream.@writer;
  if (writer !== undefined)
    setHandledRejected(writer.@closedPromise, storedError);
}

function writableStreamStartErroring(stream, reason) {
  var controller = stream.@controller;
  stream.@state = "erroring";
  stream.@storedError = reason;
  var writer = stream.@writer;
  if (writer !== undefined)
    writableStreamDefaultWriterEnsureReadyPromiseRejected(writer, reason);
  if (!writableStreamHasOperationMarkedInFlight(stream) && controller.@started === 1)
    writableStreamFinishErroring(stream);
}

function writableStreamUpdateBackpressure(stream, backpressure) {
  var writer = stream.@writer;
  if (writer !== undefined && backpressure !== stream.@backpressure) {
    if (backpressure)
      writer.@readyPromise = newTrackedCapability();
    else {
      writer.@readyPromise.resolve(undefined);
      if (stream.@pipeToLoop !== undefined)
        pipeReady(stream.@pipeToLoop);
    }
  }
  stream.@backpressure = backpressure;
}

// ---- writer ----

class WritableStreamDefaultWriter {
  constructor(stream) {
    if (!isWritableStream(stream))
      throw new $TypeError("WritableStreamDefaultWriter constructor takes a WritableStream");
    if (isWritableStreamLocked(stream))
      throw new $TypeError("WritableStream is locked");
    this.@stream = stream;
    stream.@writer = this;
    var state = stream.@state;
    if (state === "writable") {
      var ready = newTrackedCapability();
      if (!writableStreamCloseQueuedOrInFlight(stream) && stream.@backpressure)
        this.@readyPromise = ready;
      else {
        ready.resolve(undefined);
        this.@readyPromise = ready;
      }
      this.@closedPromise = newTrackedCapability();
    } else if (state === "erroring") {
      this.@readyPromise = newTrackedCapability();
      setHandledRejected(this.@readyPromise, stream.@storedError);
      this.@closedPromise = newTrackedCapability();
    } else if (state === "closed") {
      this.@readyPromise = newTrackedCapability();
      this.@readyPromise.resolve(undefined);
      this.@closedPromise = newTrackedCapability();
      this.@closedPromise.resolve(undefined);
    } else {
      var storedError = stream.@storedError;
      this.@readyPromise = newTrackedCapability();
      setHandledRejected(this.@readyPromise, storedError);
      this.@closedPromise = newTrackedCapability();
      setHandledRejected(this.@closedPromise, storedError);
    }
  }

  get closed() {
    if (!isWritableStreamDefaultWriter(this))
      return rejectedPromise(getterError("WritableStreamDefaultWriter", "closed"));
    return this.@closedPromise.promise;
  }

  get desiredSize() {
    if (!isWritableStreamDefaultWriter(this))
      throw getterError("WritableStreamDefaultWriter", "desiredSize");
    if (this.@stream === undefined)
      throw new $TypeError("WritableStreamDefaultWriter has no stream");
    return writableStreamDefaultWriterGetDesiredSize(this);
  }

  get ready() {
    if (!isWritableStreamDefaultWriter(this))
      return rejectedPromise(getterError("WritableStreamDefaultWriter", "ready"));
    return this.@readyPromise.promise;
  }

  abort(reason = undefined) {
    if (!isWritableStreamDefaultWriter(this))
      return rejectedPromise(invalidThis("WritableStreamDefaultWriter"));
    if (this.@stream === undefined)
      return rejectedPromise(new $TypeError("WritableStreamDefaultWriter has no stream"));
    return writableStreamAbort(this.@stream, reason);
  }

  close() {
    if (!isWritableStreamDefaultWriter(this))
      return rejectedPromise(invalidThis("WritableStreamDefaultWriter"));
    var stream = this.@stream;
    if (stream === undefined)
      return rejectedPromise(new $TypeError("WritableStreamDefaultWriter has no stream"));
    if (writableStreamCloseQueuedOrInFlight(stream))
      return rejectedPromise(new $TypeError("WritableStreamDefaultWriter is being closed"));
    return writableStreamClose(stream);
  }

  releaseLock() {
    if (!isWritableStreamDefaultWriter(this))
      throw invalidThis("WritableStreamDefaultWriter");
    if (this.@stream === undefined)
      return;
    writableStreamDefaultWriterRelease(this);
  }

  write(chunk = undefined) {
    if (!isWritableStreamDefaultWriter(this))
      return rejectedPromise(invalidThis("WritableStreamDefaultWriter"));
    if (this.@stream === undefined)
      return rejectedPromise(new $TypeError("WritableStreamDefaultWriter has no stream"));
    return writableStreamDefaultWriterWrite(this, chunk);
  }
}

function writableStreamDefaultWriterCloseWithErrorPropagation(writer) {
  var stream = writer.@stream;
  var state = stream.@state;
  if (writableStreamCloseQueuedOrInFlight(stream) || state === "closed")
    return resolvedPromise(undefined);
  if (state === "errored")
    return rejectedPromise(stream.@storedError);
  return writableStreamClose(stream);
}

function writableStreamDefaultWriterEnsureClosedPromiseRejected(writer, error) {
  replaceOrReject(writer, false, error);
}

function writableStreamDefaultWriterEnsureReadyPromiseRejected(writer, error) {
  replaceOrReject(writer, true, error);
}

// A settled promise is replaced by a new rejected one; a pending one is rejected in place.
function replaceOrReject(writer, ready, error) {
  var capability = ready ? writer.@readyPromise : writer.@closedPromise;
  if (capability.settled) {
    capability = newTrackedCapability();
    if (ready)
      writer.@readyPromise = capability;
    else
      writer.@closedPromise = capability;
  }
  setHandledRejected(capability, error);
}

function writableStreamDefaultWriterGetDesiredSize(writer) {
  var stream = writer.@stream;
  var state = stream.@state;
  if (state === "errored" || state === "erroring")
    return null;
  if (state === "closed")
    return 0;
  return writableStreamDefaultControllerGetDesiredSize(stream.@controller);
}

function writableStreamDefaultWriterRelease(writer) {
  var stream = writer.@stream;
  var releasedError = new $TypeError("writableStreamDefaultWriterRelease");
  writableStreamDefaultWriterEnsureReadyPromiseRejected(writer, releasedError);
  writableStreamDefaultWriterEnsureClosedPromiseRejected(writer, releasedError);
  stream.@writer = undefined;
  writer.@stream = undefined;
}

function writableStreamDefaultWriterWrite(writer, chunk) {
  var stream = writer.@stream;
  var controller = stream.@controller;
  var chunkSize = writableStreamDefaultControllerGetChunkSize(controller, chunk);
  if (stream !== writer.@stream)
    return rejectedPromise(new $TypeError("writer is not stream's writer"));
  var state = stream.@state;
  if (state === "errored")
    return rejectedPromise(stream.@storedError);
  if (writableStreamCloseQueuedOrInFlight(stream) || state === "closed")
    return rejectedPromise(new $TypeError("stream is closing or closed"));
  if (state === "erroring")
    return rejectedPromise(stream.@storedError);
  var promise = writableStreamAddWriteRequest(stream);
  writableStreamDefaultControllerWrite(controller, chunk, chunkSize);
  return promise;
}

// ---- writable controller ----

class WritableStreamDefaultController {
  constructor(token = undefined) {
    if (token !== constructionToken)
      throw new $TypeError("WritableStreamDefaultController constructor should not be called directly");
    this.@underlyingSink = true;
  }

  get signal() {
    if (!isWritableStreamDefaultController(this))
      throw getterError("WritableStreamDefaultController", "signal");
    return this.@signal.signal;
  }

  error(e = undefined) {
    if (!isWritableStreamDefaultController(this))
      throw invalidThis("WritableStreamDefaultController");
    if (this.@stream.@state !== "writable")
      return;
    writableStreamDefaultControllerError(this, e);
  }
}

var closeSentinel = { __proto__: null };

function setUpWritableStreamDefaultController(stream, controller, startAlgorithm, writeAlgorithm, closeAlgorithm, abortAlgorithm, highWaterMark, sizeAlgorithm) {
  controller.@stream = stream;
  stream.@controller = controller;
  controller.@queue = newQueue();
  controller.@signal = new globalThis.AbortController();
  controller.@started = -1;
  controller.@strategySizeAlgorithm = sizeAlgorithm;
  controller.@strategyHWM = highWaterMark;
  controller.@writeAlgorithm = writeAlgorithm;
  controller.@closeAlgorithm = closeAlgorithm;
  controller.@abortAlgorithm = abortAlgorithm;
  var backpressure = writableStreamDefaultControllerGetBackpressure(controller);
  writableStreamUpdateBackpressure(stream, backpressure);
  var startResult = startAlgorithm();
  controller.@started = 0;
  upon(resolvedPromise(startResult), function () {
    controller.@started = 1;
    writableStreamDefaultControllerAdvanceQueueIfNeeded(controller);
  }, function (reason) {
    controller.@started = 1;
    writableStreamDealWithRejection(stream, reason);
  });
}

function setUpWritableStreamDefaultControllerFromUnderlyingSink(stream, sink, abort, close, start, write, highWaterMark, sizeAlgorithm) {
  var controller = new WritableStreamDefaultController(constructionToken);
  var startAlgorithm = start === undefined ? noop : function () { return start.@call(sink, controller); };
  var writeAlgorithm = write === undefined ? function () { return resolvedPromise(undefined); } : function (chunk) { return promiseCall2(write, sink, chunk, controller); };
  var closeAlgorithm = close === undefined ? function () { return resolvedPromise(undefined); } : function () { return promiseCall0(close, sink); };
  var abortAlgorithm = abort === undefined ? function () { return resolvedPromise(undefined); } : function (reason) { return promiseCall(abort, sink, reason); };
  setUpWritableStreamDefaultController(stream, controller, startAlgorithm, writeAlgorithm, closeAlgorithm, abortAlgorithm, highWaterMark, sizeAlgorithm);
}

function writableStreamDefaultControllerAdvanceQueueIfNeeded(controller) {
  var stream = controller.@stream;
  if (controller.@started !== 1)
    return;
  if (stream.@inFlightWriteRequest !== undefined)
    return;
  var state = stream.@state;
  if (state === "erroring") {
    writableStreamFinishErroring(stream);
    return;
  }
  if (controller.@queue.content.length === 0)
    return;
  var value = peekQueueValue(controller.@queue);
  if (value === closeSentinel)
    writableStreamDefaultControllerProcessClose(controller);
  else
    writableStreamDefaultControllerProcessWrite(controller, value);
}

function writableStreamDefaultControllerClearAlgorithms(controller) {
  controller.@writeAlgorithm = undefined;
  controller.@closeAlgorithm = undefined;
  controller.@abortAlgorithm = undefined;
  controller.@strategySizeAlgorithm = undefined;
}

function writableStreamDefaultControllerClose(controller) {
  enqueueValueWithSize(controller.@queue, closeSentinel, 0);
  writableStreamDefaultControllerAdvanceQueueIfNeeded(controller);
}

function writableStreamDefaultControllerError(controller, error) {
  var stream = controller.@stream;
  writableStreamDefaultControllerClearAlgorithms(controller);
  writableStreamStartErroring(stream, error);
}

function writableStreamDefaultControllerErrorIfNeeded(controller, error) {
  if (controller.@stream.@state === "writable")
    writableStreamDefaultControllerError(controller, error);
}

function writableStreamDefaultControllerGetBackpressure(controller) {
  return writableStreamDefaultControllerGetDesiredSize(controller) <= 0;
}

function writableStreamDefaultControllerGetChunkSize(controller, chunk) {
  var sizeAlgorithm = controller.@strategySizeAlgorithm;
  if (sizeAlgorithm === undefined)
    return 1;
  try {
    return sizeAlgorithm(chunk);
  } catch (error) {
    writableStreamDefaultControllerErrorIfNeeded(controller, error);
    return 1;
  }
}

function writableStreamDefaultControllerGetDesiredSize(controller) {
  return controller.@strategyHWM - controller.@queue.size;
}

function writableStreamDefaultControllerProcessClose(controller) {
  var stream = controller.@stream;
  writableStreamMarkCloseRequestInFlight(stream);
  dequeueValue(controller.@queue);
  var sinkClosePromise = controller.@closeAlgorithm();
  writableStreamDefaultControllerClearAlgorithms(controller);
  upon(sinkClosePromise, function () {
    writableStreamFinishInFlightClose(stream);
  }, function (reason) {
    writableStreamFinishInFlightCloseWithError(stream, reason);
  });
}

function writableStreamDefaultControllerProcessWrite(controller, chunk) {
  var stream = controller.@stream;
  writableStreamMarkFirstWriteRequestInFlight(stream);
  var transformStream = controller.@fastPath;
  if (transformStream !== undefined && stream.@pipeToLoop !== undefined && !transformStream.@backpressure
    && transformStream.@controller.@transformAlgorithm !== null) {
    // Only a pipe writes here and nothing else sees the write settle: a transform that returns
    // no promise finishes the write at once, and a promise is reacted to itself rather than
    // through one derived from it.
    var transformController = transformStream.@controller;
    var transform = transformController.@fastPath;
    var transformed;
    if (transform !== undefined) {
      try {
        transformed = transform.@call(transformController.@sink, chunk, transformController);
      } catch (error) {
        pipedTransformRejected(error, controller);
        return;
      }
      if (!isObject(transformed)) {
        processWriteFulfilled(undefined, controller);
        return;
      }
      transformed = resolvedPromise(transformed);
    } else {
      transformed = transformController.@transformAlgorithm(chunk);
    }
    @performPromiseThen(transformed, processWriteFulfilled, pipedTransformRejected, undefined, controller);
    return;
  }
  var sinkWritePromise = controller.@writeAlgorithm(chunk);
  @performPromiseThen(sinkWritePromise, processWriteFulfilled, processWriteRejected, undefined, controller);
}

function processWriteFulfilled(value, controller) {
  var stream = controller.@stream;
  var pipe = stream.@pipeToLoop;
  if (pipe !== undefined)
    pipe.completingWrite = true;
  writableStreamFinishInFlightWrite(stream);
  var state = stream.@state;
  dequeueValue(controller.@queue);
  if (!writableStreamCloseQueuedOrInFlight(stream) && state === "writable") {
    var backpressure = writableStreamDefaultControllerGetBackpressure(controller);
    writableStreamUpdateBackpressure(stream, backpressure);
  }
  writableStreamDefaultControllerAdvanceQueueIfNeeded(controller);
  if (pipe !== undefined) {
    pipe.completingWrite = false;
    if (pipe.readyNow) {
      pipe.readyNow = false;
      pipePump(pipe);
    }
  }
}

function processWriteRejected(reason, controller) {
  var stream = controller.@stream;
  if (stream.@state === "writable")
    writableStreamDefaultControllerClearAlgorithms(controller);
  writableStreamFinishInFlightWriteWithError(stream, reason);
}

function pipedTransformRejected(reason, controller) {
  transformStreamError(controller.@fastPath, reason);
  processWriteRejected(reason, controller);
}

function writableStreamDefaultControllerWrite(controller, chunk, chunkSize) {
  try {
    enqueueValueWithSize(controller.@queue, chunk, chunkSize);
  } catch (error) {
    writableStreamDefaultControllerErrorIfNeeded(controller, error);
    return;
  }
  var stream = controller.@stream;
  if (!writableStreamCloseQueuedOrInFlight(stream) && stream.@state === "writable") {
    var backpressure = writableStreamDefaultControllerGetBackpressure(controller);
    writableStreamUpdateBackpressure(stream, backpressure);
  }
  writableStreamDefaultControllerAdvanceQueueIfNeeded(controller);
}

// ---- TransformStream ----

function isTransformStream(value) {
  return isObject(value) && value.@readable !== undefined;
}

function isTransformStreamDefaultController(value) {
  return isObject(value) && value.@transformAlgorithm !== undefined;
}

class TransformStream {
  constructor(transformer = undefined, writableStrategy = undefined, readableStrategy = undefined) {
    if (transformer === undefined)
      transformer = null;
    else if (!isObject(transformer))
      throw new $TypeError("TransformStream constructor takes an object as first argument");
    var writableQueuing = readStrategy(writableStrategy, "TransformStream constructor takes an object as second argument, if any");
    var readableQueuing = readStrategy(readableStrategy, "TransformStream constructor takes an object as third argument, if any");
    var flush, readableType, start, transform, writableType;
    if (transformer !== null) {
      flush = readCallback(transformer, "flush", "transformer");
      readableType = transformer.readableType;
      start = readCallback(transformer, "start", "transformer");
      transform = readCallback(transformer, "transform", "transformer");
      writableType = transformer.writableType;
    }
    if (readableType !== undefined)
      throw new $RangeError("TransformStream transformer has a readableType");
    if (writableType !== undefined)
      throw new $RangeError("TransformStream transformer has a writableType");
    var readableHighWaterMark = extractHighWaterMark(readableQueuing.highWaterMark, 0);
    var readableSizeAlgorithm = extractSizeAlgorithm(readableQueuing.size);
    var writableHighWaterMark = extractHighWaterMark(writableQueuing.highWaterMark, 1);
    var writableSizeAlgorithm = extractSizeAlgorithm(writableQueuing.size);
    var startPromise = newCapability();
    initializeTransformStream(this, startPromise.promise, writableHighWaterMark, writableSizeAlgorithm, readableHighWaterMark, readableSizeAlgorithm);
    var controller = setUpTransformStreamDefaultControllerFromTransformer(this, transformer, transform, flush);
    if (start !== undefined)
      startPromise.resolve(start.@call(transformer, controller));
    else
      startPromise.resolve(undefined);
  }

  get readable() {
    if (!isTransformStream(this))
      throw getterError("TransformStream", "readable");
    return this.@readable;
  }

  get writable() {
    if (!isTransformStream(this))
      throw getterError("TransformStream", "writable");
    return this.@writable;
  }

  [kInspect](depth, options, inspect) {
    if (!isTransformStream(this))
      throw invalidThis("TransformStream");
    return inspectAs("TransformStream", depth, options, inspect, { readable: this.@readable, writable: this.@writable, backpressure: this.@backpressure });
  }
}

// A TransformStream made from algorithms (the text streams use it).
function createTransformStream(startAlgorithm, transformAlgorithm, flushAlgorithm, writableHighWaterMark, writableSizeAlgorithm, readableHighWaterMark, readableSizeAlgorithm) {
  if (writableHighWaterMark === undefined)
    writableHighWaterMark = 1;
  if (writableSizeAlgorithm === undefined)
    writableSizeAlgorithm = function () { return 1; };
  if (readableHighWaterMark === undefined)
    readableHighWaterMark = 0;
  if (readableSizeAlgorithm === undefined)
    readableSizeAlgorithm = function () { return 1; };
  var stream = objectCreate(TransformStream.prototype);
  var startPromise = newCapability();
  initializeTransformStream(stream, startPromise.promise, writableHighWaterMark, writableSizeAlgorithm, readableHighWaterMark, readableSizeAlgorithm);
  var controller = new TransformStreamDefaultController(constructionToken);
  setUpTransformStreamDefaultController(stream, controller, transformAlgorithm, flushAlgorithm);
  startPromise.resolve(startAlgorithm());
  return stream;
}

function initializeTransformStream(stream, startPromise, writableHighWaterMark, writableSizeAlgorithm, readableHighWaterMark, readableSizeAlgorithm) {
  function startAlgorithm() {
    return startPromise;
  }
  stream.@writable = createWritableStream(startAlgorithm, function (chunk) {
    return transformStreamDefaultSinkWriteAlgorithm(stream, chunk);
  }, function () {
    return transformStreamDefaultSinkCloseAlgorithm(stream);
  }, function (reason) {
    return transformStreamDefaultSinkAbortAlgorithm(stream, reason);
  }, writableHighWaterMark, writableSizeAlgorithm);
  stream.@readable = createReadableStream(startAlgorithm, function () {
    return transformStreamDefaultSourcePullAlgorithm(stream);
  }, function (reason) {
    transformStreamErrorWritableAndUnblockWrite(stream, reason);
    return resolvedPromise(undefined);
  }, readableHighWaterMark, readableSizeAlgorithm);
  stream.@writable.@controller.@fastPath = stream;
  stream.@backpressure = undefined;
  stream.@backpressureChangePromise = undefined;
  transformStreamSetBackpressure(stream, true);
  stream.@controller = undefined;
}

function transformStreamError(stream, error) {
  readableStreamDefaultControllerError(stream.@readable.@readableStreamController, error);
  transformStreamErrorWritableAndUnblockWrite(stream, error);
}

function transformStreamErrorWritableAndUnblockWrite(stream, error) {
  transformStreamDefaultControllerClearAlgorithms(stream.@controller);
  writableStreamDefaultControllerErrorIfNeeded(stream.@writable.@controller, error);
  if (stream.@backpressure)
    transformStreamSetBackpressure(stream, false);
}

function transformStreamSetBackpressure(stream, backpressure) {
  if (stream.@backpressureChangePromise !== undefined)
    stream.@backpressureChangePromise.resolve(undefined);
  stream.@backpressureChangePromise = newCapability();
  stream.@backpressure = backpressure;
}

class TransformStreamDefaultController {
  constructor(token = undefined) {
    if (token !== constructionToken)
      throw new $TypeError("TransformStreamDefaultController constructor should not be called directly");
    this.@transformAlgorithm = null;
  }

  get desiredSize() {
    if (!isTransformStreamDefaultController(this))
      throw getterError("TransformStreamDefaultController", "desiredSize");
    var readableController = this.@stream.@readable.@readableStreamController;
    return readableStreamDefaultControllerGetDesiredSize(readableController);
  }

  enqueue(chunk = undefined) {
    if (!isTransformStreamDefaultController(this))
      throw invalidThis("TransformStreamDefaultController");
    transformStreamDefaultControllerEnqueue(this, chunk);
  }

  error(reason = undefined) {
    if (!isTransformStreamDefaultController(this))
      throw invalidThis("TransformStreamDefaultController");
    transformStreamError(this.@stream, reason);
  }

  terminate() {
    if (!isTransformStreamDefaultController(this))
      throw invalidThis("TransformStreamDefaultController");
    transformStreamDefaultControllerTerminate(this);
  }
}

function setUpTransformStreamDefaultController(stream, controller, transformAlgorithm, flushAlgorithm) {
  controller.@stream = stream;
  stream.@controller = controller;
  controller.@transformAlgorithm = transformAlgorithm;
  controller.@flushAlgorithm = flushAlgorithm;
}

function setUpTransformStreamDefaultControllerFromTransformer(stream, transformer, transform, flush) {
  var controller = new TransformStreamDefaultController(constructionToken);
  var transformAlgorithm = transform === undefined
    ? function (chunk) {
      try {
        transformStreamDefaultControllerEnqueue(controller, chunk);
        return resolvedPromise(undefined);
      } catch (error) {
        return rejectedPromise(error);
      }
    }
    : function (chunk) { return promiseCall2(transform, transformer, chunk, controller); };
  controller.@fastPath = transform === undefined ? identityTransform : transform;
  controller.@sink = transformer;
  var flushAlgorithm = flush === undefined
    ? function () { return resolvedPromise(undefined); }
    : function () { return promiseCall(flush, transformer, controller); };
  setUpTransformStreamDefaultController(stream, controller, transformAlgorithm, flushAlgorithm);
  return controller;
}

function identityTransform(chunk, controller) {
  transformStreamDefaultControllerEnqueue(controller, chunk);
}

// Cleared algorithms leave null, so the controller is still recognised as one.
function transformStreamDefaultControllerClearAlgorithms(controller) {
  controller.@transformAlgorithm = null;
  controller.@flushAlgorithm = undefined;
}

function transformStreamDefaultControllerEnqueue(controller, chunk) {
  var stream = controller.@stream;
  var readableController = stream.@readable.@readableStreamController;
  if (!readableStreamDefaultControllerCanCloseOrEnqueue(readableController))
    throw new $TypeError("TransformStream.readable cannot close or enqueue");
  try {
    readableStreamDefaultControllerEnqueue(readableController, chunk);
  } catch (error) {
    transformStreamErrorWritableAndUnblockWrite(stream, error);
    throw stream.@readable.@storedError;
  }
  var backpressure = readableStreamDefaultControllerHasBackpressure(readableController);
  if (backpressure !== stream.@backpressure)
    transformStreamSetBackpressure(stream, true);
}

function transformStreamDefaultControllerPerformTransform(controller, chunk) {
  var transformPromiseResult = controller.@transformAlgorithm(chunk);
  return transformPromise(transformPromiseResult, undefined, function (reason) {
    transformStreamError(controller.@stream, reason);
    throw reason;
  });
}

function transformStreamDefaultControllerTerminate(controller) {
  var stream = controller.@stream;
  var readableController = stream.@readable.@readableStreamController;
  readableStreamDefaultControllerClose(readableController);
  transformStreamErrorWritableAndUnblockWrite(stream, new $TypeError("the stream has been terminated"));
}

function transformStreamDefaultSinkWriteAlgorithm(stream, chunk) {
  var controller = stream.@controller;
  if (stream.@backpressure) {
    return transformPromise(stream.@backpressureChangePromise.promise, function () {
      var writable = stream.@writable;
      if (writable.@state === "erroring")
        throw writable.@storedError;
      return transformStreamDefaultControllerPerformTransform(controller, chunk);
    });
  }
  return transformStreamDefaultControllerPerformTransform(controller, chunk);
}

function transformStreamDefaultSinkAbortAlgorithm(stream, reason) {
  transformStreamError(stream, reason);
  return resolvedPromise(undefined);
}

function transformStreamDefaultSinkCloseAlgorithm(stream) {
  var readable = stream.@readable;
  var controller = stream.@controller;
  var flushPromise = controller.@flushAlgorithm();
  transformStreamDefaultControllerClearAlgorithms(controller);
  return transformPromise(flushPromise, function () {
    if (readable.@state === ERRORED)
      throw readable.@storedError;
    readableStreamDefaultControllerClose(readable.@readableStreamController);
  }, function (reason) {
    transformStreamError(stream, reason);
    throw readable.@storedError;
  });
}

function transformStreamDefaultSourcePullAlgorithm(stream) {
  transformStreamSetBackpressure(stream, false);
  return stream.@backpressureChangePromise.promise;
}

// ---- queuing strategies ----

function readQueuingStrategyInit(init) {
  if (!isObject(init))
    throw new $TypeError("QueuingStrategyInit argument must be an object.");
  var highWaterMark = init.highWaterMark;
  if (highWaterMark === undefined)
    throw new $TypeError("QueuingStrategyInit.highWaterMark member is required.");
  return $Number(highWaterMark);
}

// One size function per global object, as the standard asks.
var byteLengthSize = {
  size(chunk) {
    return chunk.byteLength;
  },
}.size;
var countSize = {
  size() {
    return 1;
  },
}.size;
objectDefineProperty(byteLengthSize, "name", { __proto__: null, value: "size" });
objectDefineProperty(countSize, "name", { __proto__: null, value: "size" });

class ByteLengthQueuingStrategy {
  constructor(init) {
    this.@highWaterMark = readQueuingStrategyInit(init);
  }

  get highWaterMark() {
    if (!isObject(this) || this.@highWaterMark === undefined)
      throw new $TypeError("ByteLengthQueuingStrategy.highWaterMark getter called on incompatible |this| value.");
    return this.@highWaterMark;
  }

  get size() {
    if (!isObject(this) || this.@highWaterMark === undefined)
      throw new $TypeError("ByteLengthQueuingStrategy.size getter called on incompatible |this| value.");
    return byteLengthSize;
  }

  [kInspect](depth, options, inspect) {
    if (!isObject(this) || this.@highWaterMark === undefined)
      throw invalidThis("ByteLengthQueuingStrategy");
    return inspectAs("ByteLengthQueuingStrategy", depth, options, inspect, { highWaterMark: this.@highWaterMark });
  }
}

class CountQueuingStrategy {
  constructor(init) {
    this.@strategyHWM = readQueuingStrategyInit(init);
  }

  get highWaterMark() {
    if (!isObject(this) || this.@strategyHWM === undefined)
      throw new $TypeError("CountQueuingStrategy.highWaterMark getter called on incompatible |this| value.");
    return this.@strategyHWM;
  }

  get size() {
    if (!isObject(this) || this.@strategyHWM === undefined)
      throw new $TypeError("CountQueuingStrategy.size getter called on incompatible |this| value.");
    return countSize;
  }

  [kInspect](depth, options, inspect) {
    if (!isObject(this) || this.@strategyHWM === undefined)
      throw invalidThis("CountQueuingStrategy");
    return inspectAs("CountQueuingStrategy", depth, options, inspect, { highWaterMark: this.@strategyHWM });
  }
}

// ---- text streams ----

var $TextEncoder, $TextDecoder, textEncoderEncode, textDecoderDecode;

function textCodecs() {
  if ($TextEncoder === undefined) {
    $TextEncoder = globalThis.TextEncoder;
    $TextDecoder = globalThis.TextDecoder;
    if (typeof $TextEncoder !== "function" || typeof $TextDecoder !== "function") {
      $TextEncoder = undefined;
      throw new $TypeError("TextEncoder and TextDecoder are not available");
    }
    textEncoderEncode = $TextEncoder.prototype.encode;
    textDecoderDecode = $TextDecoder.prototype.decode;
  }
}

function isTextEncoderStream(value) {
  return isObject(value) && value.@textEncoderStreamTransform !== undefined;
}

function isTextDecoderStream(value) {
  return isObject(value) && value.@textDecoderStreamTransform !== undefined;
}

var replacementBytes = [0xef, 0xbf, 0xbd];

class TextEncoderStream {
  constructor() {
    textCodecs();
    var encoder = new $TextEncoder();
    var pendingHighSurrogate = "";
    var stream;
    function transformAlgorithm(chunk) {
      try {
        var text = pendingHighSurrogate + $String(chunk);
        pendingHighSurrogate = "";
        var last = text.length > 0 ? text.charCodeAt(text.length - 1) : 0;
        if (last >= 0xd800 && last <= 0xdbff) {
          pendingHighSurrogate = text[text.length - 1];
          text = text.slice(0, -1);
        }
        if (text.length > 0)
          transformStreamDefaultControllerEnqueue(stream.@controller, textEncoderEncode.@call(encoder, text));
        return resolvedPromise(undefined);
      } catch (error) {
        return rejectedPromise(error);
      }
    }
    function flushAlgorithm() {
      try {
        if (pendingHighSurrogate !== "")
          transformStreamDefaultControllerEnqueue(stream.@controller, new $Uint8Array(replacementBytes));
        return resolvedPromise(undefined);
      } catch (error) {
        return rejectedPromise(error);
      }
    }
    stream = createTransformStream(noop, transformAlgorithm, flushAlgorithm);
    this.@textEncoderStreamTransform = stream;
  }

  get encoding() {
    if (!isTextEncoderStream(this))
      throw getterError("TextEncoderStream", "encoding");
    return "utf-8";
  }

  get readable() {
    if (!isTextEncoderStream(this))
      throw getterError("TextEncoderStream", "readable");
    return this.@textEncoderStreamTransform.@readable;
  }

  get writable() {
    if (!isTextEncoderStream(this))
      throw getterError("TextEncoderStream", "writable");
    return this.@textEncoderStreamTransform.@writable;
  }

  [kInspect](depth, options, inspect) {
    if (!isTextEncoderStream(this))
      throw invalidThis("TextEncoderStream");
    var transform = this.@textEncoderStreamTransform;
    return inspectAs("TextEncoderStream", depth, options, inspect, { encoding: "utf-8", readable: transform.@readable, writable: transform.@writable });
  }
}

class TextDecoderStream {
  constructor(label = undefined, options = undefined) {
    textCodecs();
    // The settings are read as booleans here; the decoder itself refuses non-booleans.
    var fatal = false, ignoreBOM = false;
    if (options !== undefined) {
      fatal = !!options.fatal;
      ignoreBOM = !!options.ignoreBOM;
    }
    var decoder = new $TextDecoder(label, { __proto__: null, fatal, ignoreBOM });
    var streamOptions = { __proto__: null, stream: true };
    var stream;
    function transformAlgorithm(chunk) {
      try {
        if (!(chunk instanceof $ArrayBuffer) && !ArrayBufferIsView(chunk) && !(typeof SharedArrayBuffer === "function" && chunk instanceof SharedArrayBuffer))
          throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "chunk", "ArrayBuffer, SharedArrayBuffer, or ArrayBufferView", chunk);
        var text = textDecoderDecode.@call(decoder, chunk, streamOptions);
        if (text.length > 0)
          transformStreamDefaultControllerEnqueue(stream.@controller, text);
        return resolvedPromise(undefined);
      } catch (error) {
        return rejectedPromise(error);
      }
    }
    function flushAlgorithm() {
      try {
        var text = textDecoderDecode.@call(decoder);
        if (text.length > 0)
          transformStreamDefaultControllerEnqueue(stream.@controller, text);
        return resolvedPromise(undefined);
      } catch (error) {
        return rejectedPromise(error);
      }
    }
    stream = createTransformStream(noop, transformAlgorithm, flushAlgorithm);
    this.@textDecoderStreamTransform = stream;
    this.@textDecoder = decoder;
  }

  get encoding() {
    if (!isTextDecoderStream(this))
      throw getterError("TextDecoderStream", "encoding");
    return this.@textDecoder.encoding;
  }

  get fatal() {
    if (!isTextDecoderStream(this))
      throw getterError("TextDecoderStream", "fatal");
    return this.@textDecoder.fatal;
  }

  get ignoreBOM() {
    if (!isTextDecoderStream(this))
      throw getterError("TextDecoderStream", "ignoreBOM");
    return this.@textDecoder.ignoreBOM;
  }

  get readable() {
    if (!isTextDecoderStream(this))
      throw getterError("TextDecoderStream", "readable");
    return this.@textDecoderStreamTransform.@readable;
  }

  get writable() {
    if (!isTextDecoderStream(this))
      throw getterError("TextDecoderStream", "writable");
    return this.@textDecoderStreamTransform.@writable;
  }

  [kInspect](depth, options, inspect) {
    if (!isTextDecoderStream(this))
      throw invalidThis("TextDecoderStream");
    var decoder = this.@textDecoder;
    var transform = this.@textDecoderStreamTransform;
    return inspectAs("TextDecoderStream", depth, options, inspect, {
      encoding: decoder.encoding,
      fatal: decoder.fatal,
      ignoreBOM: decoder.ignoreBOM,
      readable: transform.@readable,
      writable: transform.@writable,
    });
  }
}

// ---- compression streams ----

// Both ends adapt one node:zlib transform. A malformed input errors the streams through the
// adapters; nothing is checked here.
var compressionFormats = ["deflate", "deflate-raw", "gzip", "brotli", "zstd"];
var compressorFactories = {
  __proto__: null, deflate: "createDeflate", "deflate-raw": "createDeflateRaw", gzip: "createGzip",
  brotli: "createBrotliCompress", zstd: "createZstdCompress",
};
var decompressorFactories = {
  __proto__: null, deflate: "createInflate", "deflate-raw": "createInflateRaw", gzip: "createGunzip",
  brotli: "createBrotliDecompress", zstd: "createZstdDecompress",
};

function initializeCompressionStream(stream, kind, factories, format) {
  var factory = typeof format === "string" ? factories[format] : undefined;
  if (factory === undefined)
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "format", format, "must be one of: " + compressionFormats.join(", "));
  var zlib = require("node:zlib");
  var nodeStream = require("node:stream");
  var handle = zlib[factory]();
  stream.@readable = nodeStream.Readable.toWeb(handle);
  stream.@writable = nodeStream.Writable.toWeb(handle);
  stream.@compressionStreamKind = kind;
}

function isCompressionStreamOfKind(value, kind) {
  return isObject(value) && value.@compressionStreamKind === kind;
}

class CompressionStream {
  constructor(format) {
    initializeCompressionStream(this, 5, compressorFactories, format);
  }

  get readable() {
    if (!isCompressionStreamOfKind(this, 5))
      throw getterError("CompressionStream", "readable");
    return this.@readable;
  }

  get writable() {
    if (!isCompressionStreamOfKind(this, 5))
      throw getterError("CompressionStream", "writable");
    return this.@writable;
  }

  [kInspect](depth, options, inspect) {
    if (!isCompressionStreamOfKind(this, 5))
      throw invalidThis("CompressionStream");
    return inspectAs("CompressionStream", depth, options, inspect, { readable: this.@readable, writable: this.@writable });
  }
}

class DecompressionStream {
  constructor(format) {
    initializeCompressionStream(this, 6, decompressorFactories, format);
  }

  get readable() {
    if (!isCompressionStreamOfKind(this, 6))
      throw getterError("DecompressionStream", "readable");
    return this.@readable;
  }

  get writable() {
    if (!isCompressionStreamOfKind(this, 6))
      throw getterError("DecompressionStream", "writable");
    return this.@writable;
  }

  [kInspect](depth, options, inspect) {
    if (!isCompressionStreamOfKind(this, 6))
      throw invalidThis("DecompressionStream");
    return inspectAs("DecompressionStream", depth, options, inspect, { readable: this.@readable, writable: this.@writable });
  }
}

// ---- streams of native bytes ----
// Their pulls finish at once, so they return undefined rather than a settled promise.

// A byte stream over `bytes` (a Uint8Array the stream owns) in chunks of `chunkSize`; Blob.stream()
// reaches it through the ReadableStream class.
// A file Blob's stream: a chunk read per pull with `readChunk(path, position, length)`, from `start`
// to `end` (the file's size when the stream was made); a file that shrank ends it early.
// A snapshot file (fs.openAsBlob) passes its size and time at opening: every pull, the last one
// too, checks the file is unchanged.
function createFileStream(path, chunkSize, start, end, readChunk, snapshotSize, snapshotTime) {
  var position = start;
  var stream;
  var snapshot = snapshotSize !== undefined;
  function pullAlgorithm() {
    var controller = stream.@readableStreamController;
    var chunk;
    if (position < end || snapshot) {
      try {
        chunk = snapshot
          ? readChunk(path, position, mathMax(0, mathMin(chunkSize, end - position)), snapshotSize, snapshotTime)
          : readChunk(path, position, mathMin(chunkSize, end - position));
      } catch (error) {
        position = end;
        readableByteStreamControllerError(controller, error);
        return undefined;
      }
    }
    if (chunk === undefined || chunk.length === 0) {
      position = end;
      readableByteStreamControllerClose(controller);
      if (controller.@pendingPullIntos.length > 0)
        readableByteStreamControllerRespond(controller, 0);
      return undefined;
    }
    position += chunk.length;
    readableByteStreamControllerEnqueue(controller, viewParts(chunk), true);
    if (position >= end)
      readableByteStreamControllerClose(controller);
    return undefined;
  }
  function cancelAlgorithm() {
    position = end;
    return resolvedPromise(undefined);
  }
  stream = createReadableByteStream(noop, pullAlgorithm, cancelAlgorithm);
  return stream;
}

// A pipe, FIFO, socket or terminal behind a Blob, read through the loop's descriptor reader over a
// descriptor of the stream's own, made at the first pull from `source` (the Blob's descriptor is
// copied, a path opened), so that a stream never read holds nothing. It reads only while a read
// waits, so a stream nobody reads neither fills memory nor keeps the program running. The reader's
// callback reaches the stream strongly only while a read waits on it; between reads, a stream
// dropped is collected and the registry closes its reader and descriptor.
function createDescriptorStream(source) {
  var binding = @lazy(child_process_binding);
  var state = { __proto__: null, id: 0, finished: false, weak: undefined, strong: undefined };
  var stream;
  function pullAlgorithm() {
    if (state.finished)
      return undefined;
    if (state.id === 0) {
      try {
        state.id = binding.readFd(source, descriptorStreamEvents(state, binding), true);
      } catch (error) {
        state.finished = true;
        return rejectedPromise(error);
      }
      state.weak = new $WeakRef(stream);
      registerDescriptorStream(stream, state.id);
    }
    state.strong = stream;
    binding.readStart(state.id, 0);
    return undefined;
  }
  function cancelAlgorithm() {
    if (!state.finished) {
      state.finished = true;
      state.strong = undefined;
      if (state.id !== 0)
        binding.close(state.id, 0);
    }
    return resolvedPromise(undefined);
  }
  stream = createReadableByteStream(noop, pullAlgorithm, cancelAlgorithm);
  return stream;
}

// The reader's callback, made apart from the stream's closures so that it holds only `state`.
function descriptorStreamEvents(state, binding) {
  return function onEvent(kind, index, bytes, errno) {
    if (state.finished)
      return;
    var stream = state.strong !== undefined ? state.strong : weakRefDeref.@call(state.weak);
    if (stream === undefined) {
      state.finished = true;
      binding.close(state.id, 0);
      return;
    }
    var controller = stream.@readableStreamController;
    if (kind === 0) {
      // The enqueue may pull again (another read waiting); the reader stops once none does.
      readableByteStreamControllerEnqueue(controller, viewParts(new $Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength)), true);
      if (!state.finished && !readableByteStreamControllerShouldCallPull(controller)) {
        state.strong = undefined;
        binding.readStop(state.id, 0);
      }
    } else if (kind === 1) {
      state.finished = true;
      state.strong = undefined;
      readableByteStreamControllerClose(controller);
      if (controller.@pendingPullIntos.length > 0)
        readableByteStreamControllerRespond(controller, 0);
    } else if (kind === 4) {
      state.finished = true;
      state.strong = undefined;
      binding.close(state.id, 0);
      readableByteStreamControllerError(controller, descriptorReadError(errno));
    }
  };
}

var descriptorStreamRegistry;
function registerDescriptorStream(stream, id) {
  if (descriptorStreamRegistry === undefined) {
    var binding = @lazy(child_process_binding);
    descriptorStreamRegistry = new $FinalizationRegistry(function (id) {
      binding.close(id, 0);
    });
  }
  finalizationRegistryRegister.@call(descriptorStreamRegistry, stream, id);
}

function descriptorReadError(errno) {
  var names = require("node:os").constants.errno;
  var code = "UNKNOWN";
  for (var key in names) {
    if (names[key] === -errno) {
      code = key;
      break;
    }
  }
  var error = new Error("read " + code);
  error.errno = errno;
  error.code = code;
  error.syscall = "read";
  return error;
}

// Native code makes a Blob's stream here: of bytes, of a file's path, or with `start` "descriptor"
// of a pipe's descriptor or path.
function createBlobStream(bytes, chunkSize, start, end, readChunk, snapshotSize, snapshotTime) {
  if (start === "descriptor")
    return createDescriptorStream(bytes);
  if (typeof bytes === "string")
    return createFileStream(bytes, chunkSize, start, end, readChunk, snapshotSize, snapshotTime);
  var offset = 0;
  var length = bytes.length;
  var stream;
  function pullAlgorithm() {
    var controller = stream.@readableStreamController;
    if (offset >= length) {
      readableByteStreamControllerClose(controller);
      if (controller.@pendingPullIntos.length > 0)
        readableByteStreamControllerRespond(controller, 0);
      return undefined;
    }
    var end = mathMin(offset + chunkSize, length);
    var chunk = typedArraySlice.@call(bytes, offset, end);
    offset = end;
    readableByteStreamControllerEnqueue(controller, viewParts(chunk), true);
    if (offset >= length) {
      bytes = undefined;
      readableByteStreamControllerClose(controller);
    }
    return undefined;
  }
  function cancelAlgorithm() {
    offset = length;
    bytes = undefined;
    return resolvedPromise(undefined);
  }
  stream = createReadableByteStream(noop, pullAlgorithm, cancelAlgorithm);
  return stream;
}

// A byte stream whose one chunk is `bytes`, a Uint8Array over a buffer nothing else holds (a
// body's own copy): the buffer moves into the stream uncopied.
function createOwnedBytesStream(bytes) {
  var stream;
  function pullAlgorithm() {
    var controller = stream.@readableStreamController;
    var chunk = bytes;
    bytes = undefined;
    if (chunk !== undefined && typedArrayByteLength.@call(chunk) > 0) {
      readableByteStreamControllerEnqueue(controller, viewParts(chunk), true);
      readableByteStreamControllerClose(controller);
      return undefined;
    }
    readableByteStreamControllerClose(controller);
    if (controller.@pendingPullIntos.length > 0)
      readableByteStreamControllerRespond(controller, 0);
    return undefined;
  }
  function cancelAlgorithm() {
    bytes = undefined;
    return resolvedPromise(undefined);
  }
  stream = createReadableByteStream(noop, pullAlgorithm, cancelAlgorithm);
  return stream;
}

ReadableStream.@createNativeReadableStream = createBlobStream;
ReadableStream.@createOwnedBytesStream = createOwnedBytesStream;
// Given a native sink instead of a form (Kiv.write of a stream into a file), the stream moves into it.
ReadableStream.@readBodyStream = function readBodyStream(stream, form) {
  if (typeof form === "object")
    return writeStreamIntoSink(stream, form);
  return readWholeStream(stream, form, true);
};

// Every chunk of `stream` into `sink` (a FileSink) as it comes, in batches; while the sink answers a
// write with a promise (its bytes are not out yet) the next read waits for it. A promise of the bytes
// written. A bad chunk, a failed read or a failed write cancels the stream, closes the sink and
// rejects; the stream is released either way.
function writeStreamIntoSink(stream, sink) {
  if (isReadableStreamLocked(stream)) {
    sink.close();
    return rejectedPromise(new $TypeError("ReadableStream is locked"));
  }
  var reader = acquireReadableStreamDefaultReader(stream);
  var capability = newCapability();
  var over = false;
  function fail(error) {
    if (over)
      return;
    over = true;
    if (stream.@state === READABLE)
      markHandled(readableStreamReaderGenericCancel(reader, error));
    readableStreamDefaultReaderRelease(reader);
    try {
      sink.close();
    } catch {}
    capability.reject(error);
  }
  function finish() {
    over = true;
    readableStreamDefaultReaderRelease(reader);
    var ended;
    try {
      ended = sink.end();
    } catch (error) {
      capability.reject(error);
      return;
    }
    capability.resolve(ended);
  }
  // Writes a batch; returns the promise of the last write that waits, or undefined.
  function write(values) {
    var waiting;
    for (var i = 0; i < values.length; i++) {
      var chunk = values[i];
      if (typeof chunk !== "string" && !(chunk instanceof $ArrayBuffer) && !ArrayBufferIsView(chunk))
        throw new $TypeError("Expected text, ArrayBuffer or ArrayBufferView");
      var result = sink.write(chunk);
      if (result instanceof $Promise)
        waiting = result;
    }
    return waiting;
  }
  // Returns true to read on at once.
  function take(batch) {
    if (over)
      return false;
    var waiting;
    try {
      waiting = write(batch.value);
    } catch (error) {
      fail(error);
      return false;
    }
    if (waiting !== undefined) {
      upon(waiting, function () {
        if (batch.done)
          finish();
        else
          step();
      }, fail);
      return false;
    }
    if (batch.done) {
      finish();
      return false;
    }
    return true;
  }
  var step = readBatches(reader, take, fail);
  return capability.promise;
}
ReadableStream.@readDirectStream = takeDirectSource;
// A fetched body's chunk, a buffer native code made for this stream alone, into its byte stream.
ReadableStream.@enqueueOwnedChunk = function enqueueOwnedChunk(controller, chunk) {
  readableByteStreamControllerEnqueue(controller, viewParts(chunk), true);
};

// Kiv.readableStreamTo*: the same whole-stream reads, by form ("array", "arrayBuffer", "bytes",
// "blob", "json", "text", "formData"); argument errors name the stream argument. Form data is
// parsed from the collected Blob: multipart with a boundary, URL-encoded without one.
var kivReads = { __proto__: null };
ReadableStream.@readableStreamIntoArray = function (stream, form, boundary) {
  if (form !== "formData")
    return readWholeStream.@call(kivReads, stream, form);
  return promiseThen.@call(readWholeStream.@call(kivReads, stream, "blob"), function (blob) {
    return globalThis.FormData.from(blob, boundary);
  });
};

// ---- class shapes ----

makeClassMembersEnumerable(ReadableStream.prototype, "ReadableStream");
objectDefineProperty(ReadableStream.prototype, SymbolAsyncIterator, {
  __proto__: null, value: ReadableStream.prototype.values, writable: true, enumerable: false, configurable: true,
});
objectDefineProperty(ReadableStream, "from", { __proto__: null, enumerable: true });
makeClassMembersEnumerable(ReadableStreamDefaultReader.prototype, "ReadableStreamDefaultReader");
objectDefineProperty(ReadableStreamDefaultReader.prototype, "readMany", {
  __proto__: null, value: readMany, writable: true, enumerable: false, configurable: true,
});
makeClassMembersEnumerable(ReadableStreamBYOBReader.prototype, "ReadableStreamBYOBReader");
makeClassMembersEnumerable(ReadableStreamDefaultController.prototype, "ReadableStreamDefaultController");
makeClassMembersEnumerable(ReadableByteStreamController.prototype, "ReadableByteStreamController");
makeClassMembersEnumerable(ReadableStreamBYOBRequest.prototype, "ReadableStreamBYOBRequest");
makeClassMembersEnumerable(WritableStream.prototype, "WritableStream");
makeClassMembersEnumerable(WritableStreamDefaultWriter.prototype, "WritableStreamDefaultWriter");
makeClassMembersEnumerable(WritableStreamDefaultController.prototype, "WritableStreamDefaultController");
makeClassMembersEnumerable(TransformStream.prototype, "TransformStream");
makeClassMembersEnumerable(TransformStreamDefaultController.prototype, "TransformStreamDefaultController");
makeClassMembersEnumerable(ByteLengthQueuingStrategy.prototype, "ByteLengthQueuingStrategy");
makeClassMembersEnumerable(CountQueuingStrategy.prototype, "CountQueuingStrategy");
makeClassMembersEnumerable(TextEncoderStream.prototype, "TextEncoderStream");
makeClassMembersEnumerable(TextDecoderStream.prototype, "TextDecoderStream");
objectDefineProperty(CompressionStream.prototype, SymbolToStringTag, {
  __proto__: null, value: "CompressionStream", writable: false, enumerable: false, configurable: true,
});
objectDefineProperty(DecompressionStream.prototype, SymbolToStringTag, {
  __proto__: null, value: "DecompressionStream", writable: false, enumerable: false, configurable: true,
});

export default {
  ReadableStream,
  ReadableStreamDefaultReader,
  ReadableStreamBYOBReader,
  ReadableStreamBYOBRequest,
  ReadableByteStreamController,
  ReadableStreamDefaultController,
  TransformStream,
  TransformStreamDefaultController,
  WritableStream,
  WritableStreamDefaultWriter,
  WritableStreamDefaultController,
  ByteLengthQueuingStrategy,
  CountQueuingStrategy,
  TextEncoderStream,
  TextDecoderStream,
  CompressionStream,
  DecompressionStream,
}
