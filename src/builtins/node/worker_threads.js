// node:worker_threads over the runtime's Worker (vm/worker): the thread facts from @lazy(90)
// ([workerData, threadId, environment data, isMainThread]), the node form of Worker as an
// EventEmitter, parentPort over the worker's global scope, and MessageChannel ports. Ports live on
// one thread: messages between them are structured clones delivered on a later turn; a port cannot
// be sent to another thread yet.
var EventEmitter = require("node:events");
var { validateObject, validateFunction } = require("internal:validators");
var { nodeError } = require("internal:errors");

var binding = @lazy(90);
var workerData = binding[0];
var threadId = binding[1];
var environmentData = binding[2];
var isMainThread = binding[3];

var NativeWorker = globalThis.Worker;
var nativePostMessage = globalThis.postMessage;
var globalAddEventListener = globalThis.addEventListener;
var globalRemoveEventListener = globalThis.removeEventListener;
var cloneValue = globalThis.structuredClone;
var setImmediateFunction = globalThis.setImmediate;
var setIntervalFunction = globalThis.setInterval;
var clearIntervalFunction = globalThis.clearInterval;
var ReflectApply = Reflect.apply;
var isArray = Array.isArray;
var eventListenerWrappers = new WeakMap();

var SHARE_ENV = Symbol.for("nodejs.worker_threads.SHARE_ENV");
var kUntransferable = new WeakSet();
var kPortState = Symbol("kPortState");

function noop() {}

// ---------------------------------------------------------------------------------------------
// Message ports.

function MessageEventLike(type, data, target) {
  return { __proto__: null, type, data, target, currentTarget: target, ports: [] };
}

// What `transferList` (or `{ transfer }`) names, minus what was marked untransferable.
function transferListOf(options) {
  if (options === @undefined || options === null)
    return [];
  var list = options;
  if (!isArray(options) && typeof options === "object" && typeof options[Symbol.iterator] !== "function")
    list = options.transfer;
  if (list === @undefined || list === null)
    return [];
  if (typeof list !== "object" || typeof list[Symbol.iterator] !== "function")
    throw @makeErrorWithCode(119, "transferList", "Array", list);
  var kept = [];
  for (var item of list) {
    if (item instanceof MessagePort)
      throw nodeError(Error, "ERR_WORKER_UNSUPPORTED_OPERATION", "Transferring a MessagePort is not supported yet");
    if (typeof item === "object" && item !== null && kUntransferable.has(item))
      continue;
    kept.push(item);
  }
  return kept;
}

function portDeliver(port) {
  var state = port[kPortState];
  state.scheduled = false;
  while (state.started && !state.closed && state.queue.length > 0) {
    var message = state.queue.shift();
    ReflectApply(EventEmitter.prototype.emit, port, ["message", message]);
  }
}

function portSchedule(port) {
  var state = port[kPortState];
  if (state.scheduled || !state.started || state.closed || state.queue.length === 0)
    return;
  state.scheduled = true;
  setImmediateFunction(portDeliver, port);
}

// A port with a "message" listener keeps the thread alive until it is closed or unref'd.
function portUpdateKeepAlive(port) {
  var state = port[kPortState];
  var wanted = state.refed && !state.closed && state.started && port.listenerCount("message") > 0;
  if (wanted && !state.keepAlive)
    state.keepAlive = setIntervalFunction(noop, 0x7fffffff);
  else if (!wanted && state.keepAlive) {
    clearIntervalFunction(state.keepAlive);
    state.keepAlive = @undefined;
  }
}

function portCloseOne(port) {
  var state = port[kPortState];
  if (state.closed)
    return;
  state.closed = true;
  state.queue.length = 0;
  portUpdateKeepAlive(port);
  process.nextTick(() => ReflectApply(EventEmitter.prototype.emit, port, ["close"]));
}

class MessagePort extends EventEmitter {
  constructor(key) {
    if (key !== kPortState)
      throw @makeErrorWithCode(119, "MessagePort", "a port made by MessageChannel", @undefined);
    super();
    this[kPortState] = { peer: null, queue: [], started: false, closed: false, scheduled: false, refed: true, keepAlive: @undefined, listeners: new Map() };
    this.on("newListener", (type) => {
      if (type === "message")
        process.nextTick(() => {
          if (this.listenerCount("message") > 0)
            this.start();
        });
    });
    this.on("removeListener", (type) => {
      if (type === "message")
        portUpdateKeepAlive(this);
    });
  }

  postMessage(value, transferList) {
    if (arguments.length === 0)
      throw nodeError(TypeError, "ERR_MISSING_ARGS", "Not enough arguments to MessagePort.postMessage");
    var state = this[kPortState];
    var transfer = transferListOf(transferList);
    var copy = cloneValue(value, { transfer });
    var peer = state.peer;
    if (state.closed || !peer || peer[kPortState].closed)
      return;
    peer[kPortState].queue.push(copy);
    portSchedule(peer);
  }

  start() {
    var state = this[kPortState];
    if (state.closed || state.started)
      return;
    state.started = true;
    portUpdateKeepAlive(this);
    portSchedule(this);
  }

  close() {
    var peer = this[kPortState].peer;
    portCloseOne(this);
    if (peer)
      portCloseOne(peer);
  }

  ref() {
    this[kPortState].refed = true;
    portUpdateKeepAlive(this);
  }

  unref() {
    this[kPortState].refed = false;
    portUpdateKeepAlive(this);
  }

  hasRef() {
    return !!this[kPortState].keepAlive;
  }

  // The EventTarget face: listeners get a MessageEvent-like object, `on("message")` the value.
  addEventListener(type, listener, options) {
    if (typeof listener !== "function" && !(listener && typeof listener.handleEvent === "function"))
      return;
    var listeners = this[kPortState].listeners;
    var key = type + "\0";
    var forType = listeners.get(key);
    if (!forType) {
      forType = new Map();
      listeners.set(key, forType);
    }
    if (forType.has(listener))
      return;
    var port = this;
    var once = typeof options === "object" && options !== null && !!options.once;
    var wrapped = function (data) {
      if (once)
        port.removeEventListener(type, listener);
      var event = MessageEventLike(type, data, port);
      if (typeof listener === "function")
        ReflectApply(listener, port, [event]);
      else
        listener.handleEvent(event);
    };
    forType.set(listener, wrapped);
    this.on(type, wrapped);
  }

  removeEventListener(type, listener) {
    var forType = this[kPortState].listeners.get(type + "\0");
    var wrapped = forType && forType.get(listener);
    if (!wrapped)
      return;
    forType.delete(listener);
    this.off(type, wrapped);
  }

  set onmessage(handler) {
    var state = this[kPortState];
    if (state.onmessage)
      this.removeEventListener("message", state.onmessage);
    state.onmessage = typeof handler === "function" ? handler : @undefined;
    if (state.onmessage)
      this.addEventListener("message", state.onmessage);
  }

  get onmessage() {
    return this[kPortState].onmessage ?? null;
  }
}

class MessageChannel {
  constructor() {
    var port1 = new MessagePort(kPortState);
    var port2 = new MessagePort(kPortState);
    port1[kPortState].peer = port2;
    port2[kPortState].peer = port1;
    this.port1 = port1;
    this.port2 = port2;
  }
}

function receiveMessageOnPort(port) {
  if (!(port instanceof MessagePort))
    throw nodeError(TypeError, "ERR_INVALID_ARG_TYPE", "The \"port\" argument must be a MessagePort instance");
  var state = port[kPortState];
  if (state.closed || state.queue.length === 0)
    return @undefined;
  return { message: state.queue.shift() };
}

function markAsUntransferable(object) {
  if ((typeof object === "object" && object !== null) || typeof object === "function")
    kUntransferable.add(object);
}

function moveMessagePortToContext() {
  throw nodeError(Error, "ERR_WORKER_UNSUPPORTED_OPERATION", "moveMessagePortToContext is not supported: this runtime has no node:vm contexts for ports");
}

// ---------------------------------------------------------------------------------------------
// parentPort: the worker's side of its channel to the parent, over the global scope's messages.

var parentPort = null;

class ParentPort extends EventEmitter {
  #listening = false;
  #onGlobalMessage = (event) => ReflectApply(EventEmitter.prototype.emit, this, ["message", event.data]);

  constructor() {
    super();
    this.on("newListener", (type) => {
      if (type === "message" && !this.#listening) {
        this.#listening = true;
        ReflectApply(globalAddEventListener, globalThis, ["message", this.#onGlobalMessage]);
      }
    });
    this.on("removeListener", (type) => {
      if (type === "message" && this.listenerCount("message") === 0 && this.#listening) {
        this.#listening = false;
        ReflectApply(globalRemoveEventListener, globalThis, ["message", this.#onGlobalMessage]);
      }
    });
  }

  postMessage(value, transferList) {
    if (arguments.length === 0)
      throw nodeError(TypeError, "ERR_MISSING_ARGS", "Not enough arguments to MessagePort.postMessage");
    transferListOf(transferList);
    ReflectApply(nativePostMessage, globalThis, [value]);
  }

  start() {}

  // The parent's end stays open as long as the worker runs: closing it ends the worker's listening.
  close() {
    this.removeAllListeners("message");
    process.nextTick(() => ReflectApply(EventEmitter.prototype.emit, this, ["close"]));
  }

  ref() {}
  unref() {}

  addEventListener(type, listener) {
    if (typeof listener !== "function" || eventListenerWrappers.has(listener))
      return;
    var wrapped = (data) => ReflectApply(listener, this, [MessageEventLike(type, data, this)]);
    eventListenerWrappers.set(listener, wrapped);
    this.on(type, wrapped);
  }

  removeEventListener(type, listener) {
    var wrapped = typeof listener === "function" ? eventListenerWrappers.get(listener) : @undefined;
    if (!wrapped)
      return;
    eventListenerWrappers.delete(listener);
    this.off(type, wrapped);
  }
}

if (!isMainThread)
  parentPort = new ParentPort();

// ---------------------------------------------------------------------------------------------
// Worker.

var kNative = Symbol("kNative");
var kExited = Symbol("kExited");
var kTerminating = Symbol("kTerminating");
var resourceLimitNames = ["maxYoungGenerationSizeMb", "maxOldGenerationSizeMb", "codeRangeSizeMb", "stackSizeMb"];

function workerPathError(filename) {
  return nodeError(TypeError, "ERR_WORKER_PATH",
    "The worker script or module filename must be an absolute path or a relative path starting with './' or '../'. Received \"" + filename + "\"");
}

function resolveFilename(filename, isEval) {
  if (isEval) {
    if (typeof filename !== "string")
      throw @makeErrorWithCode(119, "filename", "string", filename);
    return filename;
  }
  if (typeof filename === "object" && filename !== null && typeof filename.href === "string" && typeof filename.protocol === "string") {
    if (filename.protocol === "data:")
      return filename.href;
    if (filename.protocol !== "file:")
      throw nodeError(TypeError, "ERR_INVALID_URL_SCHEME", "The URL must be of scheme file");
    return Kiv.fileURLToPath(filename.href);
  }
  if (typeof filename !== "string")
    throw @makeErrorWithCode(119, "filename", "string or an instance of URL", filename);
  if (filename.startsWith("file://"))
    return Kiv.fileURLToPath(filename);
  if (filename.startsWith("data:"))
    return filename;
  if (!(filename.startsWith("/") || filename.startsWith("./") || filename.startsWith("../")))
    throw workerPathError(filename);
  return filename;
}

function stringList(list, name) {
  if (list === @undefined)
    return @undefined;
  if (!isArray(list))
    throw @makeErrorWithCode(119, name, ["Array"], list);
  return list.map((item) => (typeof item === "symbol" ? item.toString() : String(item)));
}

function emitFromNative(worker, type, value) {
  ReflectApply(EventEmitter.prototype.emit, worker, [type, value]);
}

class Worker extends EventEmitter {
  constructor(filename, options = {}) {
    super();
    validateObject(options, "options");
    var isEval = !!options.eval;
    var resolved = resolveFilename(filename, isEval);
    var env = options.env;
    if (env !== @undefined && env !== null && env !== SHARE_ENV && typeof env !== "object")
      throw @makeErrorWithCode(119, "options.env", "object or one of undefined, null, or worker_threads.SHARE_ENV", env);
    var argv = stringList(options.argv, "options.argv");
    var execArgv = stringList(options.execArgv, "options.execArgv");
    var limits = {};
    if (options.resourceLimits !== @undefined) {
      validateObject(options.resourceLimits, "options.resourceLimits");
      for (var name of resourceLimitNames)
        if (typeof options.resourceLimits[name] === "number")
          limits[name] = options.resourceLimits[name];
    }
    transferListOf(options.transferList);
    var nativeOptions = {
      __proto__: null,
      name: typeof options.name === "string" ? options.name : @undefined,
      eval: isEval,
      argv,
      execArgv,
      // SHARE_ENV: the worker starts with the parent's variables as they are now.
      env: env === SHARE_ENV || env === null ? @undefined : env,
      workerData: options.workerData,
    };
    // A relative path is taken from the current directory, as node does.
    var native = new NativeWorker(resolved, nativeOptions, environmentData);
    this[kNative] = native;
    this[kExited] = false;
    this.threadId = native.threadId;
    this.resourceLimits = limits;
    // The worker writes straight to the process's own output; these end when it exits.
    var { Readable, Writable } = require("node:stream");
    this.stdout = new Readable({ read() {} });
    this.stderr = new Readable({ read() {} });
    this.stdin = options.stdin ? new Writable({ write(chunk, encoding, callback) { callback(); } }) : null;
    // A worker is online once its code runs: a message it posted while its entry was still
    // evaluating may arrive before the thread's own notice, and is preceded by "online" as in node.
    var online = false;
    var goOnline = () => {
      if (online)
        return;
      online = true;
      emitFromNative(this, "online");
    };
    native.addEventListener("open", goOnline);
    native.addEventListener("message", (event) => {
      goOnline();
      emitFromNative(this, "message", event.data);
    });
    native.addEventListener("messageerror", (event) => emitFromNative(this, "messageerror", event.data));
    native.addEventListener("error", (event) => {
      var error = event.error;
      if (error === @undefined || error === null)
        error = new Error(event.message);
      emitFromNative(this, "error", error);
    });
    native.addEventListener("close", (event) => {
      this[kExited] = true;
      this.threadId = -1;
      this.stdout.push(null);
      this.stderr.push(null);
      // A worker stopped by terminate() exits with code 1, as in node.
      emitFromNative(this, "exit", this[kTerminating] && event.code === 0 ? 1 : event.code);
    });
  }

  postMessage(value, transferList) {
    if (arguments.length === 0)
      throw nodeError(TypeError, "ERR_MISSING_ARGS", "Not enough arguments to MessagePort.postMessage");
    transferListOf(transferList);
    if (this[kExited])
      return;
    this[kNative].postMessage(value);
  }

  terminate(callback) {
    if (callback !== @undefined) {
      validateFunction(callback, "callback");
      process.emitWarning("Passing a callback to worker.terminate() is deprecated. It returns a Promise instead.", "DeprecationWarning", "DEP0132");
    }
    if (this[kExited]) {
      if (callback)
        process.nextTick(callback, null, @undefined);
      return Promise.resolve();
    }
    var { promise, resolve } = Promise.withResolvers();
    this.once("exit", (code) => {
      if (callback)
        callback(null, code);
      resolve(code);
    });
    this[kTerminating] = true;
    this[kNative].terminate();
    return promise;
  }

  ref() {
    this[kNative].ref();
  }

  unref() {
    this[kNative].unref();
  }

  getHeapSnapshot() {
    return Promise.reject(nodeError(Error, "ERR_WORKER_UNSUPPORTED_OPERATION", "worker.getHeapSnapshot() is not supported by this runtime"));
  }
}

function setEnvironmentData(key, value) {
  if (value === @undefined)
    environmentData.delete(key);
  else
    environmentData.set(key, value);
}

function getEnvironmentData(key) {
  return environmentData.get(key);
}

export default {
  isMainThread,
  MessagePort,
  MessageChannel,
  markAsUntransferable,
  moveMessagePortToContext,
  receiveMessageOnPort,
  resourceLimits: {},
  threadId,
  SHARE_ENV,
  Worker,
  parentPort,
  workerData,
  setEnvironmentData,
  getEnvironmentData,
};
