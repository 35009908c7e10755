// node:worker_threads over the runtime's Worker (vm/worker): the thread facts from @lazy(worker_start_data)
// ([null, threadId, a Map, isMainThread, the port hub]), the node form of Worker as an
// EventEmitter, parentPort over the worker's global scope, and MessagePort and BroadcastChannel
// over the hub's native endpoints (vm/worker/message_port.h), which carry messages between
// threads. The hub calls `deliver(id)` on this thread for each message of a port or channel (and
// once when a port's peer closed) and `makePort(id)` for a port that arrived in a message.
var EventEmitter = require("node:events");
var { validateObject, validateFunction, validateBoolean } = require("internal:validators");
var { nodeError } = require("internal:errors");

var binding = @lazy(worker_start_data);
var threadId = binding[1];
var isMainThread = binding[3];
var hub = binding[4];

var NativeWorker = globalThis.Worker;
var nativePostMessage = globalThis.postMessage;
var globalAddEventListener = globalThis.addEventListener;
var globalRemoveEventListener = globalThis.removeEventListener;
var EventBase = globalThis.Event;
var EventTargetBase = globalThis.EventTarget;
var DOMExceptionClass = globalThis.DOMException;
var ReflectApply = Reflect.apply;
var ReflectConstruct = Reflect.construct;
var ObjectFreeze = Object.freeze;
var PromisePrototypeThen = Promise.prototype.then;
var ObjectDefineProperty = Object.defineProperty;
var isArray = Array.isArray;
var AtomicsLoad = Atomics.load;
var AtomicsAdd = Atomics.add;
var AtomicsWait = Atomics.wait;
var AtomicsNotify = Atomics.notify;

var SHARE_ENV = Symbol.for("nodejs.worker_threads.SHARE_ENV");
var kUntransferable = new WeakSet();
var kPortState = Symbol("kPortState");
var kPortId = hub.portId;
var hubPost = hub.post;
var hubTake = hub.take;
var hubStart = hub.start;
var hubClose = hub.close;
var hubLoopRef = hub.loopRef;
var hubParentPortRef = hub.parentPortRef;
var hubListenerVersion = hub.listenerVersion;
var hubNodeListeners = hub.nodeListeners;

function noop() {}

// ---------------------------------------------------------------------------------------------
// Message events.

// ERR_INVALID_ARG_TYPE for a value that is not a MessagePort, worded as node words it.
function notPortError(name, value) {
  var error = @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "MessagePort", value);
  error.message = error.message.replace("must be of type MessagePort", "must be an instance of MessagePort");
  return error;
}

function isPort(value) {
  return value instanceof MessagePort;
}

// What a port or channel hands a message event it made itself (see messageEventOf).
var kFromPort = {};
var givenData = null;
var givenPorts = null;
var noPorts = ObjectFreeze([]);

class MessageEvent extends EventBase {
  #data;
  #origin;
  #lastEventId;
  #source;
  #ports;

  constructor(type, init = @undefined) {
    if (init === kFromPort) {
      super(type);
      this.#data = givenData;
      this.#origin = "";
      this.#lastEventId = "";
      this.#source = null;
      this.#ports = givenPorts;
      return;
    }
    super(type, init);
    if (init !== @undefined && init !== null && typeof init !== "object")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "init", "object", init);
    var given = init ?? {};
    this.#data = given.data ?? null;
    this.#origin = given.origin === @undefined ? "" : `${given.origin}`;
    this.#lastEventId = given.lastEventId === @undefined ? "" : `${given.lastEventId}`;
    var source = given.source ?? null;
    if (source !== null && !isPort(source))
      throw notPortError("init.source", source);
    this.#source = source;
    var ports = given.ports;
    var list = [];
    if (ports !== @undefined && ports !== null) {
      if (typeof ports[Symbol.iterator] !== "function")
        throw new TypeError("ports is not iterable");
      for (var port of ports) {
        if (!isPort(port))
          throw notPortError("init.ports[" + list.length + "]", port);
        list.push(port);
      }
    }
    this.#ports = ObjectFreeze(list);
  }

  get data() { return this.#data; }
  get origin() { return this.#origin; }
  get lastEventId() { return this.#lastEventId; }
  get source() { return this.#source; }
  get ports() { return this.#ports; }

  initMessageEvent(type) {
    if (!(this instanceof MessageEvent) || !(#data in this))
      throw nodeError(TypeError, "ERR_INVALID_THIS", "Can only call MessageEvent.initMessageEvent on instances of MessageEvent");
    if (arguments.length === 0)
      throw nodeError(TypeError, "ERR_MISSING_ARGS", "Not enough arguments");
    var [, bubbles, cancelable, data, origin, lastEventId, source, ports] = arguments;
    type = `${type}`;
    data = data === @undefined ? null : data;
    origin = origin === @undefined ? "" : `${origin}`;
    lastEventId = lastEventId === @undefined ? "" : `${lastEventId}`;
    if (source === @undefined || source === null)
      source = null;
    else if (!isPort(source))
      throw new TypeError("Type error");
    var list = [];
    if (ports !== @undefined) {
      if (!@isObject(ports))
        throw nodeError(TypeError, "ERR_INVALID_ARG_TYPE", "Value is not a sequence");
      for (var port of ports) {
        if (!isPort(port))
          throw new TypeError("Type error");
        list.push(port);
      }
    }
    // During its dispatch an event keeps what it has.
    if (this.eventPhase !== 0)
      return;
    this.initEvent(type, !!bubbles, !!cancelable);
    this.#data = data;
    this.#origin = origin;
    this.#lastEventId = lastEventId;
    this.#source = source;
    this.#ports = ObjectFreeze(list);
  }
}

// A message event of a port or channel: `on` listeners get the value, the others the event.
function messageEventOf(type, data, ports) {
  givenData = data;
  givenPorts = ports === @undefined ? noPorts : ObjectFreeze(ports);
  var event = new MessageEvent(type, kFromPort);
  givenData = null;
  givenPorts = null;
  event.@nodeValue = data;
  return event;
}

// ---------------------------------------------------------------------------------------------
// Node's EventTarget face (on, once, off, emit, ...): `on` and `once` listeners are called with
// the value emit() was given (a message's data) instead of the event; otherwise the listeners are
// the target's own, so removeEventListener removes them and a listener is added only once.

var targetAddEventListener = EventTargetBase.prototype.addEventListener;
var targetRemoveEventListener = EventTargetBase.prototype.removeEventListener;
var targetDispatchEvent = EventTargetBase.prototype.dispatchEvent;
var targetListenerCount = @lazy(event_target_get_event_listeners_count);
var targetListenersOf = @lazy(node_events_get_event_listeners);
var kEventTypes = Symbol("kEventTypes");
var CustomEventClass = globalThis.CustomEvent;

function validateListener(listener) {
  if (typeof listener !== "function")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "listener", "function", listener);
}

function typesOf(target) {
  var types = target[kEventTypes];
  if (types === @undefined) {
    types = new Set();
    ObjectDefineProperty(target, kEventTypes, { __proto__: null, value: types, writable: false, enumerable: false, configurable: false });
  }
  return types;
}

function addNodeListener(target, type, listener, once) {
  validateListener(listener);
  var options = { __proto__: null, once };
  options.@nodeStyleListener = true;
  typesOf(target).add(`${type}`);
  ReflectApply(targetAddEventListener, target, [type, listener, options]);
  return target;
}

class NodeEventTarget extends EventTargetBase {
  setMaxListeners(n) {
    EventEmitter.setMaxListeners(n, this);
  }

  getMaxListeners() {
    return this[EventEmitter.kMaxEventTargetListeners] ?? EventEmitter.defaultMaxListeners;
  }

  eventNames() {
    var names = [];
    for (var type of typesOf(this))
      if (targetListenerCount(this, type) > 0)
        names.push(type);
    return names;
  }

  listenerCount(type) {
    return targetListenerCount(this, type) ?? 0;
  }

  off(type, listener, options) {
    ReflectApply(targetRemoveEventListener, this, [type, listener, options]);
    return this;
  }

  removeListener(type, listener, options) {
    ReflectApply(targetRemoveEventListener, this, [type, listener, options]);
    return this;
  }

  on(type, listener) {
    return addNodeListener(this, type, listener, false);
  }

  addListener(type, listener) {
    return addNodeListener(this, type, listener, false);
  }

  emit(type, arg) {
    if (typeof type !== "string")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "type", "string", type);
    var hadListeners = this.listenerCount(type) > 0;
    var event = this[kCreateEvent](type, arg);
    event.@nodeValue = arg;
    ReflectApply(targetDispatchEvent, this, [event]);
    return hadListeners;
  }

  once(type, listener) {
    return addNodeListener(this, type, listener, true);
  }

  removeAllListeners(type) {
    var types = type === @undefined ? [...typesOf(this), "message", "messageerror", "close"] : [`${type}`];
    for (var name of types) {
      for (var listener of targetListenersOf(this, name)) {
        ReflectApply(targetRemoveEventListener, this, [name, listener, false]);
        ReflectApply(targetRemoveEventListener, this, [name, listener, true]);
      }
    }
    return this;
  }
}
var kCreateEvent = Symbol("kCreateEvent");
ObjectDefineProperty(NodeEventTarget.prototype, kCreateEvent, {
  __proto__: null,
  value: function createEvent(type, value) {
    return new CustomEventClass(type, { detail: value });
  },
  writable: true,
  enumerable: false,
  configurable: true,
});

// ---------------------------------------------------------------------------------------------
// Message ports.

// Ports of this thread by endpoint number (a port is reachable while its endpoint is open here).
var portsById = new Map();

function portsIn(list) {
  var found = [];
  if (isArray(list))
    for (var item of list)
      if (item instanceof MessagePort)
        found.push(item);
  return found;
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
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "transferList", "Array", list);
  var kept = [];
  for (var item of list) {
    // A list of objects: anything else in it is refused, not left out.
    if ((typeof item !== "object" && typeof item !== "function") || item === null)
      throw new TypeError("Type error");
    if (kUntransferable.has(item))
      continue;
    kept.push(item);
  }
  return kept;
}

var asyncResources = @lazy(async_resource_state);

// A port keeps the thread alive while it is ref'd (by ref() or by getting a "message" listener)
// and open.
function portUpdateKeepAlive(port) {
  var state = port[kPortState];
  var wanted = state.refed && !state.closed;
  if (wanted !== state.keepAlive) {
    state.keepAlive = wanted;
    hubLoopRef(wanted);
  }
}

// The port no longer stands for its endpoint: closed here, sent away, or its peer closed.
function portRelease(port, emitClose) {
  var state = port[kPortState];
  if (state.closed)
    return;
  state.closed = true;
  portsById.delete(state.id);
  if (state.asyncRecord) {
    asyncResources.destroy(state.asyncRecord);
    state.asyncRecord = @undefined;
  }
  if (!emitClose) {
    portUpdateKeepAlive(port);
    return;
  }
  // As in node, the port keeps its reference until its close event.
  process.nextTick(() => {
    portUpdateKeepAlive(port);
    ReflectApply(targetDispatchEvent, port, [new EventBase("close")]);
  });
}

function emitMessage(port, entry) {
  if (entry[0] && entry.length === 2) {
    // Only `on` listeners, which get the data and never the event: called from here, as long as
    // none is added or removed meanwhile.
    var state = port[kPortState];
    var version = hubListenerVersion(port);
    if (version !== state.listenerVersion) {
      state.listenerVersion = version;
      state.listeners = hubNodeListeners(port);
    }
    var listeners = state.listeners;
    if (listeners !== @undefined) {
      callNodeListeners(port, listeners, version, entry[1]);
      return;
    }
  }
  var event = messageEventOf(entry[0] ? "message" : "messageerror", entry[1], entry[2]);
  ReflectApply(targetDispatchEvent, port, [event]);
}

// As a dispatch would: a listener removed by an earlier one is not called, and one that throws
// does not keep the others from the message (its error is reported as uncaught).
function callNodeListeners(port, listeners, version, data) {
  var thrown = kNothingThrown;
  for (var i = 0; i < listeners.length; i++) {
    var listener = listeners[i];
    if (i > 0 && hubListenerVersion(port) !== version && !targetListenersOf(port, "message").includes(listener))
      continue;
    try {
      listener.@call(port, data);
    } catch (error) {
      if (thrown === kNothingThrown)
        thrown = error;
      else
        process.nextTick(() => { throw error; });
    }
  }
  if (thrown !== kNothingThrown)
    throw thrown;
}
var kNothingThrown = {};

// One message for port `id` (true: ask again), or its close once the other end closed.
function portDeliver(id) {
  var port = portsById.get(id);
  if (!port)
    return false;
  var state = port[kPortState];
  var entry = state.started ? hubTake(id) : null;
  if (entry === @undefined)
    return false;
  if (entry === null) {
    // The other end closed: this one closes too, after what was queued for it.
    hubClose(id);
    portRelease(port, true);
    return false;
  }
  emitMessage(port, entry);
  return !state.closed;
}

hub.makePort = function makePort(id) {
  return new MessagePort(kPortState, id);
};

// The events of a worker's messages, on either side.
hub.messageEvent = function messageEvent(type, data, ports) {
  return messageEventOf(type, data, ports);
};

// A port sent away in a message: this object no longer stands for it, and its listeners are gone.
hub.detached = function detached(id) {
  var port = portsById.get(id);
  if (!port)
    return;
  portRelease(port, false);
  var state = port[kPortState];
  state.handlers.message = @undefined;
  state.handlers.messageerror = @undefined;
  port.removeAllListeners();
};

function portHandler(port, type, handler) {
  var handlers = port[kPortState].handlers;
  var old = handlers[type];
  if (old)
    ReflectApply(targetRemoveEventListener, port, [type, old]);
  handlers[type] = typeof handler === "function" ? handler : @undefined;
  if (handlers[type])
    ReflectApply(targetAddEventListener, port, [type, handlers[type]]);
  // Setting a handler, even to null, keeps the thread alive until unref() or close().
  port.ref();
}

class MessagePort extends NodeEventTarget {
  constructor(key, id) {
    if (key !== kPortState)
      throw nodeError(TypeError, "ERR_CONSTRUCT_CALL_INVALID", "Constructor cannot be called");
    super();
    this[kPortState] = { id, started: false, closed: false, refed: false, keepAlive: false, handlers: { __proto__: null }, asyncRecord: @undefined, listenerVersion: -1, listeners: @undefined };
    if (asyncResources.active)
      this[kPortState].asyncRecord = asyncResources.init("MESSAGEPORT", this);
    ObjectDefineProperty(this, kPortId, { __proto__: null, value: id, writable: false, enumerable: false, configurable: false });
    portsById.set(id, this);
  }

  postMessage(value, transferList) {
    if (arguments.length === 0)
      throw nodeError(TypeError, "ERR_MISSING_ARGS", "Not enough arguments to MessagePort.postMessage");
    var state = this[kPortState];
    var transfer = transferListOf(transferList);
    hubPost(state.closed ? -1 : state.id, value, transfer);
  }

  start() {
    var state = this[kPortState];
    if (state.closed || state.started)
      return;
    state.started = true;
    hubStart(state.id);
  }

  close(callback) {
    if (typeof callback === "function")
      this.once("close", callback);
    var state = this[kPortState];
    if (state.closed)
      return;
    hubClose(state.id);
    portRelease(this, true);
  }

  [Symbol.for("nodejs.util.inspect.custom")](depth, options, inspect) {
    var state = this[kPortState];
    var shown = { active: !state.closed, refed: state.keepAlive };
    return "MessagePort [EventTarget] " + inspect(shown, options);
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
    return this[kPortState].keepAlive;
  }

  get onmessage() {
    return this[kPortState].handlers.message ?? null;
  }

  set onmessage(handler) {
    portHandler(this, "message", handler);
  }

  get onmessageerror() {
    return this[kPortState].handlers.messageerror ?? null;
  }

  set onmessageerror(handler) {
    portHandler(this, "messageerror", handler);
  }
}

// The first "message" listener, however added, refs and starts the port; the last one's removal
// (a `once` listener's call, an aborted signal included) unrefs it.
MessagePort.prototype.@messageListenersChanged = function messageListenersChanged(listening) {
  var state = this[kPortState];
  if (state === @undefined)
    return;
  if (listening) {
    this.ref();
    this.start();
  } else {
    this.unref();
    state.listeners = @undefined;
  }
};

ObjectDefineProperty(MessagePort.prototype, kCreateEvent, {
  __proto__: null,
  value: function createEvent(type, value) {
    if (type === "message" || type === "messageerror")
      return messageEventOf(type, value, @undefined);
    return new CustomEventClass(type, { detail: value });
  },
  writable: true,
  enumerable: false,
  configurable: true,
});

class MessageChannel {
  constructor() {
    var ids = hub.channel();
    this.port1 = new MessagePort(kPortState, ids[0]);
    this.port2 = new MessagePort(kPortState, ids[1]);
  }
}

// Node's MessageChannel and MessagePort are native: called without `new` they throw their own
// coded error, where a script class gets the engine's plain one before its constructor runs. The
// exported constructor is a function over the class with the class's prototype, so instances,
// instanceof and subclasses stay as they are.
function constructOnly(Class, callError) {
  var Constructor = { [Class.name]: function () {
    if (new.target === @undefined)
      throw callError();
    return ReflectConstruct(Class, arguments, new.target);
  } }[Class.name];
  ObjectDefineProperty(Constructor, "prototype", { __proto__: null, value: Class.prototype, writable: false, enumerable: false, configurable: false });
  ObjectDefineProperty(Class.prototype, "constructor", { __proto__: null, value: Constructor, writable: true, enumerable: false, configurable: true });
  Object.setPrototypeOf(Constructor, Object.getPrototypeOf(Class));
  return Constructor;
}
var PublicMessageChannel = constructOnly(MessageChannel, () => nodeError(TypeError, "ERR_CONSTRUCT_CALL_REQUIRED", "Cannot call constructor without `new`"));
var PublicMessagePort = constructOnly(MessagePort, () => nodeError(TypeError, "ERR_CONSTRUCT_CALL_INVALID", "Constructor cannot be called"));

function receiveMessageOnPort(port) {
  if (arguments.length === 0)
    throw new TypeError("receiveMessageOnPort needs 1 argument");
  if (port instanceof BroadcastChannel)
    return @undefined;
  if (!(port instanceof MessagePort))
    throw nodeError(TypeError, "ERR_INVALID_ARG_TYPE", "The \"port\" argument must be a MessagePort instance");
  var state = port[kPortState];
  if (state.closed)
    return @undefined;
  var entry = hubTake(state.id);
  if (entry === @undefined || entry === null || !entry[0])
    return @undefined;
  return { message: entry[1] };
}

function markAsUntransferable(object) {
  if ((typeof object === "object" && object !== null) || typeof object === "function")
    kUntransferable.add(object);
}

// Ports moved into a vm context, by endpoint number: the context's port object and this thread's
// record of it. The hub hands their messages here instead of to a MessagePort of this realm.
var movedPorts = new Map();
var contextPortMakers = new WeakMap();

// Made inside each context that receives a port, so that the port, its methods, the events and
// every value a message carries belong to that context's realm, as in node. `handle` holds this
// realm's functions that reach the hub.
var contextPortSource = `(function (handle) {
  "use strict";
  const ids = new WeakMap();
  const handlers = new WeakMap();
  const errorHandlers = new WeakMap();
  class DOMException extends Error {
    constructor(message, name) {
      super(message);
      Object.defineProperty(this, "name", { value: name, writable: true, configurable: true });
    }
  }
  const typedArrays = ["Int8Array", "Uint8Array", "Uint8ClampedArray", "Int16Array", "Uint16Array", "Int32Array",
    "Uint32Array", "Float32Array", "Float64Array", "BigInt64Array", "BigUint64Array", "DataView"];
  function toRealm(value, seen, ports) {
    if (value === null || (typeof value !== "object" && typeof value !== "function"))
      return value;
    if (seen.has(value))
      return seen.get(value);
    // Key objects and certificates are made by node:crypto and FileHandles by node:fs, which a
    // context does not have.
    if (handle.unavailableInContext(value))
      throw new ContextUnavailable();
    const id = handle.takePort(value);
    if (id !== -1) {
      const port = makePort(id);
      seen.set(value, port);
      ports.push(port);
      return port;
    }
    const tag = Object.prototype.toString.call(value).slice(8, -1);
    let copy;
    if (tag === "Array") {
      copy = [];
      seen.set(value, copy);
      for (let i = 0; i < value.length; i++)
        copy[i] = toRealm(value[i], seen, ports);
      return copy;
    }
    if (tag === "Map" || tag === "Set") {
      copy = tag === "Map" ? new Map() : new Set();
      seen.set(value, copy);
      for (const entry of value) {
        if (tag === "Map")
          copy.set(toRealm(entry[0], seen, ports), toRealm(entry[1], seen, ports));
        else
          copy.add(toRealm(entry, seen, ports));
      }
      return copy;
    }
    if (tag === "Date")
      copy = new Date(value.getTime());
    else if (tag === "RegExp")
      copy = new RegExp(value.source, value.flags);
    else if (tag === "ArrayBuffer" || tag === "SharedArrayBuffer")
      copy = tag === "SharedArrayBuffer" ? value : new Uint8Array(new Uint8Array(value)).buffer;
    else if (typedArrays.includes(tag)) {
      const buffer = toRealm(value.buffer, seen, ports);
      copy = tag === "DataView" ? new DataView(buffer, value.byteOffset, value.byteLength) : new globalThis[tag](buffer, value.byteOffset, value.length);
    } else if (tag === "Error") {
      const Kind = typeof globalThis[value.name] === "function" ? globalThis[value.name] : Error;
      copy = new Kind(value.message);
      if (value.stack !== undefined)
        copy.stack = value.stack;
    } else {
      copy = {};
      seen.set(value, copy);
      for (const key of Object.keys(value))
        copy[key] = toRealm(value[key], seen, ports);
      return copy;
    }
    seen.set(value, copy);
    return copy;
  }
  class ContextUnavailable extends Error {
    constructor() {
      super("Message target context unavailable");
      this.code = "ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE";
    }
  }
  function idOf(port) {
    const id = ids.get(port);
    if (id === undefined)
      throw new TypeError("Illegal invocation");
    return id;
  }
  class MessagePort {
    postMessage(value, transfer) {
      if (arguments.length === 0)
        throw new TypeError("Not enough arguments to MessagePort.postMessage");
      try {
        handle.post(idOf(this), value, transfer);
      } catch (error) {
        if (handle.isDOMException(error))
          throw new DOMException(error.message, error.name);
        throw error;
      }
    }
    start() { handle.start(idOf(this)); }
    close() { handle.close(idOf(this)); }
    ref() { handle.ref(idOf(this), true); }
    unref() { handle.ref(idOf(this), false); }
    get onmessage() { return handlers.get(this); }
    set onmessage(handler) {
      const id = idOf(this);
      handlers.set(this, typeof handler === "function" ? handler : undefined);
      if (typeof handler === "function") {
        handle.ref(id, true);
        handle.start(id);
      }
    }
    get onmessageerror() { return errorHandlers.get(this); }
    set onmessageerror(handler) {
      idOf(this);
      errorHandlers.set(this, typeof handler === "function" ? handler : undefined);
    }
  }
  function makePort(id) {
    const port = Object.create(MessagePort.prototype);
    ids.set(port, id);
    handle.attach(id, (ok, value) => {
      let data;
      const ports = [];
      if (ok) {
        try {
          data = toRealm(value, new Map(), ports);
        } catch (error) {
          if (!(error instanceof ContextUnavailable))
            throw error;
          ok = false;
          data = error;
        }
      } else {
        data = value;
      }
      const handler = ok ? handlers.get(port) : errorHandlers.get(port);
      if (typeof handler === "function")
        handler.call(port, { type: ok ? "message" : "messageerror", data, ports, target: port });
    });
    return port;
  }
  return makePort;
})`;

var kTransferMethod = Symbol.for("messaging_transfer_symbol");

var contextPortHandle = {
  __proto__: null,
  takePort(value) {
    if (!(value instanceof MessagePort))
      return -1;
    var state = value[kPortState];
    if (state.closed)
      return -1;
    var id = state.id;
    portRelease(value, false);
    return id;
  },
  attach(id, deliver) {
    movedPorts.set(id, { deliver, started: false, refed: false });
  },
  post(id, value, transfer) {
    hubPost(movedPorts.has(id) ? id : -1, value, transferListOf(transfer));
  },
  start(id) {
    var record = movedPorts.get(id);
    if (!record || record.started)
      return;
    record.started = true;
    hubStart(id);
  },
  close(id) {
    if (!movedPorts.has(id))
      return;
    hubClose(id);
    movedPortRelease(id);
  },
  ref(id, wanted) {
    var record = movedPorts.get(id);
    if (!record || record.refed === wanted)
      return;
    record.refed = wanted;
    hubLoopRef(wanted);
  },
  isDOMException(error) {
    return error instanceof DOMExceptionClass;
  },
  unavailableInContext(value) {
    if (!@isObject(value))
      return false;
    if (value.@kivStructuredClone !== @undefined)
      return true;
    // A moved FileHandle cannot reach the context: its descriptor closes here.
    if (typeof value[kTransferMethod] === "function" && typeof value.close === "function") {
      ReflectApply(PromisePrototypeThen, value.close(), [@undefined, () => {}]);
      return true;
    }
    return false;
  },
};

function movedPortRelease(id) {
  var record = movedPorts.get(id);
  if (!record)
    return;
  movedPorts.delete(id);
  if (record.refed)
    hubLoopRef(false);
}

// One message for a moved port (true: ask again), as portDeliver does for ports of this realm.
function movedPortDeliver(id) {
  var record = movedPorts.get(id);
  if (!record.started)
    return false;
  var entry = hubTake(id);
  if (entry === @undefined)
    return false;
  if (entry === null) {
    hubClose(id);
    movedPortRelease(id);
    return false;
  }
  record.deliver(entry[0], entry[1]);
  return movedPorts.has(id);
}

function moveMessagePortToContext(port, contextifiedSandbox) {
  if (!(port instanceof MessagePort))
    throw nodeError(TypeError, "ERR_INVALID_ARG_TYPE", "The \"port\" argument must be a MessagePort instance");
  if (port[kPortState].closed)
    throw nodeError(Error, "ERR_CLOSED_MESSAGE_PORT", "Cannot send data on closed MessagePort");
  var vm = require("node:vm");
  if (typeof contextifiedSandbox !== "object" || contextifiedSandbox === null || !vm.isContext(contextifiedSandbox))
    throw nodeError(TypeError, "ERR_INVALID_ARG_TYPE", "Invalid context argument");
  var makePort = contextPortMakers.get(contextifiedSandbox);
  if (makePort === @undefined) {
    makePort = vm.runInContext(contextPortSource, contextifiedSandbox, { filename: "node:worker_threads" })(contextPortHandle);
    contextPortMakers.set(contextifiedSandbox, makePort);
  }
  var id = contextPortHandle.takePort(port);
  return makePort(id);
}

// ---------------------------------------------------------------------------------------------
// BroadcastChannel: every open channel of a name, in any thread of the process, hears the others.

var kChannel = Symbol("kChannel");
var channelsById = new Map();

// The channels of this thread hear what is queued for them in the order they were made, each
// all of its messages in turn, as in node.
function channelsDeliver() {
  for (var channel of channelsById.values()) {
    var state = channel[kChannel];
    while (!state.closed) {
      var entry = hubTake(state.id);
      if (entry === @undefined || entry === null)
        break;
      ReflectApply(targetDispatchEvent, channel, [messageEventOf(entry[0] ? "message" : "messageerror", entry[1], @undefined)]);
    }
  }
}

hub.deliver = function deliver(id) {
  if (movedPorts.has(id))
    return movedPortDeliver(id);
  if (!channelsById.has(id))
    return portDeliver(id);
  channelsDeliver();
  return false;
};

function channelHandler(channel, type, handler) {
  var state = channel[kChannel];
  var old = state.handlers[type];
  if (old)
    channel.removeEventListener(type, old);
  state.handlers[type] = typeof handler === "function" ? handler : @undefined;
  if (state.handlers[type])
    channel.addEventListener(type, state.handlers[type]);
}

class BroadcastChannel extends EventTargetBase {
  constructor(name) {
    if (arguments.length === 0)
      throw nodeError(TypeError, "ERR_MISSING_ARGS", "The \"name\" argument must be specified");
    super();
    var text = `${name}`;
    var id = hub.broadcast(text);
    this[kChannel] = { id, name: text, closed: false, refed: true, handlers: { __proto__: null } };
    channelsById.set(id, this);
    hubLoopRef(true);
  }

  get name() {
    return this[kChannel].name;
  }

  postMessage(message) {
    var state = this[kChannel];
    if (arguments.length === 0)
      throw nodeError(TypeError, "ERR_MISSING_ARGS", "The \"message\" argument must be specified");
    if (state.closed)
      throw new DOMExceptionClass("BroadcastChannel is closed.", "InvalidStateError");
    hubPost(state.id, message, @undefined);
  }

  close() {
    var state = this[kChannel];
    if (state.closed)
      return;
    state.closed = true;
    channelsById.delete(state.id);
    hubClose(state.id);
    if (state.refed)
      hubLoopRef(false);
  }

  ref() {
    var state = this[kChannel];
    if (!state.closed && !state.refed) {
      state.refed = true;
      hubLoopRef(true);
    }
    return this;
  }

  unref() {
    var state = this[kChannel];
    if (!state.closed && state.refed) {
      state.refed = false;
      hubLoopRef(false);
    }
    return this;
  }

  get onmessage() {
    return this[kChannel].handlers.message ?? null;
  }

  set onmessage(handler) {
    channelHandler(this, "message", handler);
  }

  get onmessageerror() {
    return this[kChannel].handlers.messageerror ?? null;
  }

  [Symbol.for("nodejs.util.inspect.custom")](depth, options, inspect) {
    if (!(this instanceof BroadcastChannel) || !this[kChannel])
      throw nodeError(TypeError, "ERR_INVALID_THIS", "Value of \"this\" must be of type BroadcastChannel");
    if (depth < 0)
      return "BroadcastChannel";
    var state = this[kChannel];
    var shown = { name: state.name, active: !state.closed };
    return "BroadcastChannel " + inspect(shown, { ...options, depth: options.depth === null ? null : options.depth - 1 });
  }

  set onmessageerror(handler) {
    channelHandler(this, "messageerror", handler);
  }
}

// A worker's data and environment, from its parent (the ports in them need makePort above), with
// the port its standard streams travel over.
var startData = hub.takeStartData();
var workerData = startData ? startData[0] : null;
var startExtras = startData && isArray(startData[1]) ? startData[1] : [];
var environmentData = startExtras[0] instanceof Map ? startExtras[0] : binding[2];
var stdioPort = startExtras[1] instanceof MessagePort ? startExtras[1] : null;
var hasStdin = startExtras[2] === true;
var stdioWake = startExtras[4] instanceof Int32Array ? startExtras[4] : null;
var waitForDebugger = startExtras[5] === true;

// Stdio messages: [stream, chunk]; a null chunk ends stdin. The same port carries the parent's
// heap snapshot requests, [kHeapSnapshot, id], and the worker's answers, [kHeapSnapshot, id, bytes],
// and the inspector sessions of one thread on the other (internal:inspector/workers).
var kStdin = 0;
var kStdout = 1;
var kStderr = 2;
var kHeapSnapshot = 3;
var inspectorWorkers = require("internal:inspector/workers");
var kInspector = inspectorWorkers.kInspector;
var kMainSession = inspectorWorkers.kMainSession;
var kDescendant = inspectorWorkers.kDescendant;

// The port's other side bumps its wake word (one per direction: 0 for the worker, 1 for the
// parent) after each inspector message, so a thread held by a session from the other side sleeps
// until one comes: it then takes the port's messages itself, in order, until `busy()` is false.
// A closed port ends it; the time limit only looks again.
function serveLink(port, wake, index, busy, handle) {
  var id = port[kPortState].id;
  while (busy()) {
    var seen = AtomicsLoad(wake, index);
    var entry = hubTake(id);
    if (entry === null)
      return;
    if (entry === @undefined) {
      AtomicsWait(wake, index, seen, 100);
      continue;
    }
    if (entry[0])
      handle(entry[1]);
  }
}

function postAndWake(port, wake, index, message) {
  port.postMessage(message);
  AtomicsAdd(wake, index, 1);
  AtomicsNotify(wake, index);
}

function bytesOf(chunk) {
  if (typeof chunk === "string")
    return chunk;
  return Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength);
}

// Every running worker pipes into this process's stdout and stderr, each pipe with its own
// listeners there: many workers at once are no leak, so no MaxListenersExceededWarning for them.
function pipeWithoutWarning(source, dest) {
  var destMaxListeners = dest._maxListeners;
  dest.setMaxListeners(Infinity);
  source.pipe(dest, { end: false });
  dest._maxListeners = destMaxListeners;
}

// In a worker, process.stdout and process.stderr (and the console over them) write to the parent's
// worker.stdout and worker.stderr, and process.stdin reads what the parent writes to worker.stdin.
// The port keeps the worker alive only while its stdin is being read.
function installWorkerStdio(port) {
  var { Readable, Writable } = require("node:stream");
  var stdinEnded = false;
  var reading = false;
  var stdin = new Readable({
    read() {
      if (stdinEnded || reading)
        return;
      reading = true;
      port.ref();
    },
  });
  var endStdin = () => {
    if (stdinEnded)
      return;
    stdinEnded = true;
    reading = false;
    port.unref();
    stdin.push(null);
  };
  var fromParent = (message) => {
    if (!isArray(message))
      return;
    if (message[0] === kHeapSnapshot) {
      sendHeapSnapshot(port, message[1]);
      return;
    }
    if (message[0] === kInspector || message[0] === kMainSession || message[0] === kDescendant) {
      inspectorWorkers.fromParent(message);
      return;
    }
    if (message[0] !== kStdin)
      return;
    if (message[1] === null)
      endStdin();
    else
      stdin.push(bytesOf(message[1]));
  };
  port.on("message", fromParent);
  port.on("close", endStdin);
  port.unref();
  if (stdioWake) {
    inspectorWorkers.setParentLink({
      post: (message) => postAndWake(port, stdioWake, 1, message),
      serve: (busy) => serveLink(port, stdioWake, 0, busy, fromParent),
    });
  }
  // Without `stdin: true` in the parent nothing ever comes.
  if (!hasStdin)
    endStdin();
  var outStream = (kind, fd) => {
    var stream = new Writable({
      write(chunk, encoding, callback) {
        port.postMessage([kind, chunk]);
        callback();
      },
      writev(chunks, callback) {
        for (var i = 0; i < chunks.length; i++)
          port.postMessage([kind, chunks[i].chunk]);
        callback();
      },
    });
    stream.fd = fd;
    stream.isTTY = false;
    return stream;
  };
  var stdout = outStream(kStdout, 1);
  var stderr = outStream(kStderr, 2);
  stdin.fd = 0;
  var define = (name, value) => ObjectDefineProperty(process, name, { __proto__: null, value, writable: true, enumerable: true, configurable: true });
  define("stdin", stdin);
  define("stdout", stdout);
  define("stderr", stderr);
  var { Console } = require("node:console");
  ObjectDefineProperty(globalThis, "console", { __proto__: null, value: new Console(stdout, stderr), writable: true, enumerable: false, configurable: true });
}

function sendHeapSnapshot(port, id) {
  var chunks = [];
  var snapshot = require("node:v8").getHeapSnapshot();
  snapshot.on("data", (chunk) => chunks.push(chunk));
  snapshot.on("end", () => port.postMessage([kHeapSnapshot, id, Buffer.concat(chunks)]));
}

// What a worker may not change for the whole process, as in node: these fail or are ignored.
function limitWorkerProcess() {
  var unsupported = (what) => nodeError(Error, "ERR_WORKER_UNSUPPORTED_OPERATION", `${what} is not supported in workers`);
  var stub = (name) => {
    var disabled = function () {
      throw unsupported(`process.${name}()`);
    };
    disabled.disabled = true;
    ObjectDefineProperty(process, name, { __proto__: null, value: disabled, writable: true, enumerable: true, configurable: true });
  };
  ["abort", "chdir", "send", "disconnect", "setuid", "seteuid", "setgid", "setegid", "setgroups", "initgroups"].forEach(stub);
  for (var name of ["channel", "connected"]) {
    var what = `process.${name}`;
    ObjectDefineProperty(process, name, { __proto__: null, get: ((what) => () => { throw unsupported(what); })(what), enumerable: false, configurable: true });
  }
  var title = process.title;
  ObjectDefineProperty(process, "title", { __proto__: null, get: () => title, set() {}, enumerable: true, configurable: true });
  var debugPort = process.debugPort;
  ObjectDefineProperty(process, "debugPort", { __proto__: null, get: () => debugPort, set() {}, enumerable: true, configurable: true });
  var processUmask = process.umask;
  var limited = {
    umask(mask) {
      if (mask !== @undefined)
        throw unsupported("Setting process.umask()");
      return ReflectApply(processUmask, process, []);
    },
  };
  ObjectDefineProperty(process, "umask", {
    __proto__: null,
    value: limited.umask,
    writable: true,
    enumerable: true,
    configurable: true,
  });
  for (var hidden of ["_startProfilerIdleNotifier", "_stopProfilerIdleNotifier", "_debugProcess", "_debugPause", "_debugEnd"])
    delete process[hidden];
  // The directory changes only when the main thread's process.chdir raises the shared count, so a
  // worker asks the system again only then. An ordinary function, as node's is (its source shows).
  var cwdState = { __proto__: null, generation: new Int32Array(binding[5]), value: @undefined, seen: -1, system: process.cwd, process };
  var cachedCwd = @functionFromText("Atomics", "apply", "state",
    "return function cwd() { var generation = Atomics.load(state.generation, 0); if (generation !== state.seen) { state.value = apply(state.system, state.process, []); state.seen = generation; } return state.value; };")(
    ObjectFreeze({ __proto__: null, load: Atomics.load }), ReflectApply, cwdState);
  ObjectDefineProperty(process, "cwd", { __proto__: null, value: cachedCwd, writable: true, enumerable: true, configurable: true });
}

if (!isMainThread && stdioPort) {
  installWorkerStdio(stdioPort);
  limitWorkerProcess();
  // A parent's session asked for this: the worker's code waits for the debugger's word.
  if (waitForDebugger && stdioWake)
    inspectorWorkers.waitAtStart();
}

// ---------------------------------------------------------------------------------------------
// parentPort: the worker's side of its channel to the parent, over the global scope's messages.

var parentPort = null;

var kListen = Symbol("kListen");

// A MessagePort as node's is, over the global scope's messages: their events go on to this port's
// listeners while it has any.
class ParentPort extends NodeEventTarget {
  #listening = false;
  #referenced = true;
  #handlers = { __proto__: null };
  #onGlobalMessage = (event) => {
    ReflectApply(targetDispatchEvent, this, [messageEventOf(event.type, event.data, event.ports)]);
  };

  [kListen](listening) {
    if (listening === this.#listening)
      return;
    this.#listening = listening;
    ReflectApply(listening ? globalAddEventListener : globalRemoveEventListener, globalThis, ["message", this.#onGlobalMessage]);
  }

  postMessage(value, transferList) {
    if (arguments.length === 0)
      throw nodeError(TypeError, "ERR_MISSING_ARGS", "Not enough arguments to MessagePort.postMessage");
    ReflectApply(nativePostMessage, globalThis, [value, transferListOf(transferList)]);
  }

  start() {}

  // The parent's end stays open as long as the worker runs: closing it ends the worker's listening.
  close() {
    this.removeAllListeners("message");
    process.nextTick(() => ReflectApply(targetDispatchEvent, this, [new EventBase("close")]));
  }

  // An unreferenced port lets the worker end while it still listens, as node's does.
  ref() {
    this.#referenced = true;
    hubParentPortRef(true);
  }

  unref() {
    this.#referenced = false;
    hubParentPortRef(false);
  }

  hasRef() {
    return this.#listening && this.#referenced;
  }

  get onmessage() {
    return this.#handlers.message ?? null;
  }

  set onmessage(handler) {
    this.#setHandler("message", handler);
  }

  get onmessageerror() {
    return this.#handlers.messageerror ?? null;
  }

  set onmessageerror(handler) {
    this.#setHandler("messageerror", handler);
  }

  #setHandler(type, handler) {
    var old = this.#handlers[type];
    if (old)
      ReflectApply(targetRemoveEventListener, this, [type, old]);
    this.#handlers[type] = typeof handler === "function" ? handler : @undefined;
    if (this.#handlers[type])
      ReflectApply(targetAddEventListener, this, [type, this.#handlers[type]]);
  }

  [Symbol.for("nodejs.util.inspect.custom")](depth, options, inspect) {
    return "MessagePort [EventTarget] " + inspect({ active: true, refed: this.#listening && this.#referenced }, options);
  }
}
ParentPort.prototype.@messageListenersChanged = function messageListenersChanged(listening) {
  this[kListen](listening);
};
ObjectDefineProperty(ParentPort.prototype, kCreateEvent, { __proto__: null, value: MessagePort.prototype[kCreateEvent], writable: true, enumerable: false, configurable: true });
// parentPort is a MessagePort to scripts, as node's is.
Object.setPrototypeOf(ParentPort.prototype, MessagePort.prototype);

if (!isMainThread)
  parentPort = new ParentPort();

// ---------------------------------------------------------------------------------------------
// Worker.

var kNative = Symbol("kNative");
var kExited = Symbol("kExited");
var kTerminating = Symbol("kTerminating");
var kStdioPort = Symbol("kStdioPort");
var kWake = Symbol("kWake");
var kSnapshotRequests = Symbol("kSnapshotRequests");
var kRefed = Symbol("kRefed");
var kAsyncRecord = Symbol("kAsyncRecord");
var snapshotRequestId = 0;
var resourceLimitNames = ["maxYoungGenerationSizeMb", "maxOldGenerationSizeMb", "codeRangeSizeMb", "stackSizeMb"];

function workerPathError(filename) {
  return nodeError(TypeError, "ERR_WORKER_PATH",
    "The worker script or module filename must be an absolute path or a relative path starting with './' or '../'. Received \"" + filename + "\"");
}

function workerUrl(resolved) {
  if (resolved.startsWith("data:"))
    return resolved;
  return require("node:url").pathToFileURL(require("node:path").resolve(resolved)).href;
}

function resolveFilename(filename, evalOption) {
  if (evalOption) {
    if (typeof filename !== "string")
      throw nodeError(TypeError, "ERR_INVALID_ARG_VALUE", "The property 'options.eval' must be false when 'filename' is not a string. Received " + require("node:util").inspect(evalOption));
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
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "filename", "string or an instance of URL", filename);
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
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, ["Array"], list);
  return list.map((item) => (typeof item === "symbol" ? item.toString() : String(item)));
}

// The options a worker's own start takes, as node's per-thread option parser knows them; options
// of the whole process (--title, the engine's heap sizes and the like) and unknown ones are refused.
// A boolean option also takes its "--no-" form.
var workerFlags = new Set([
  "addons", "allow-addons", "allow-child-process", "allow-wasi", "allow-worker", "check", "deprecation",
  "enable-network-family-autoselection", "enable-source-maps", "es-module-specifier-resolution",
  "experimental-abortcontroller", "experimental-detect-module", "experimental-eventsource",
  "experimental-fetch", "experimental-global-customevent", "experimental-global-webcrypto",
  "experimental-import-meta-resolve", "experimental-json-modules", "experimental-modules",
  "experimental-network-imports", "experimental-permission", "experimental-print-required-tla",
  "experimental-repl-await", "experimental-report", "experimental-require-module",
  "experimental-specifier-resolution", "experimental-top-level-await", "experimental-vm-modules",
  "experimental-wasi-unstable-preview1", "experimental-wasm-modules", "experimental-websocket",
  "experimental-worker", "expose-internals", "extra-info-on-fatal-exception", "force-async-hooks-checks",
  "force-context-aware", "force-node-api-uncaught-exceptions-policy", "frozen-intrinsics",
  "global-search-paths", "heap-prof", "http-parser", "insecure-http-parser", "inspect", "inspect-brk",
  "inspect-wait", "interactive", "napi-modules", "network-family-autoselection",
  "no-experimental-shadow-realm", "no-watch", "pending-deprecation", "preserve-symlinks",
  "preserve-symlinks-main", "print", "prof-process", "report-exclude-network", "report-on-signal",
  "report-uncaught-exception", "test", "test-only", "throw-deprecation", "tls-max-v1.2", "tls-max-v1.3",
  "tls-min-v1.0", "tls-min-v1.1", "tls-min-v1.2", "tls-min-v1.3", "trace-atomics-wait", "trace-deprecation",
  "trace-exit", "trace-promises", "trace-sync-io", "trace-tls", "trace-uncaught", "trace-warnings",
  "track-heap-objects", "verify-base-objects", "warnings", "watch-preserve-output",
]);
var workerValueFlags = new Set([
  "allow-fs-read", "allow-fs-write", "conditions", "debug-port", "diagnostic-dir", "disable-warning",
  "dns-result-order", "eval", "experimental-default-type", "experimental-loader", "experimental-policy",
  "heap-prof-dir", "heap-prof-interval", "heap-prof-name", "heapsnapshot-near-heap-limit",
  "heapsnapshot-signal", "import", "input-type", "inspect-port", "inspect-publish-uid", "loader",
  "max-http-header-size", "network-family-autoselection-attempt-timeout", "policy-integrity",
  "redirect-warnings", "report-signal", "require", "test-reporter", "test-reporter-destination",
  "test-shard", "tls-keylog", "trace-require-module", "unhandled-rejections", "watch-path",
]);
// Engine options: node hands them to V8 from a worker's NODE_OPTIONS (value or not), never from execArgv.
var workerEngineFlags = new Set([
  "abort-on-uncaught-exception", "disallow-code-generation-from-strings", "expose-gc",
  "huge-max-old-generation-size", "interpreted-frames-native-stack", "jitless", "max-old-space-size",
  "max-semi-space-size", "perf-basic-prof", "perf-basic-prof-only-functions", "perf-prof",
  "perf-prof-unwinding-info", "stack-trace-limit",
]);
var workerShortFlags = { __proto__: null, p: false, i: false, c: false, e: true, r: true, C: true };

// The problems of `list` as node words them, in order; `list` holds plain strings.
function execArgvProblems(list, forEnvironment) {
  var problems = [];
  for (var i = 0; i < list.length; i++) {
    var item = list[i];
    if (item === "--")
      break;
    if (item.length < 2 || item[0] !== "-")
      continue;
    var takesValue = @undefined;
    var hasValue = false;
    var name;
    if (item[1] !== "-") {
      takesValue = workerShortFlags[item.slice(1)];
      name = item;
    } else {
      var equals = item.indexOf("=");
      hasValue = equals !== -1;
      name = hasValue ? item.slice(0, equals) : item;
      var bare = name.slice(2).replaceAll("_", "-");
      if (workerValueFlags.has(bare))
        takesValue = true;
      else if (workerFlags.has(bare) || (bare.startsWith("no-") && workerFlags.has(bare.slice(3))))
        takesValue = false;
      else if (forEnvironment && workerEngineFlags.has(bare))
        continue;
    }
    if (takesValue === @undefined) {
      if (forEnvironment) {
        // node stops at the first option of the variable it does not take.
        @putByValDirect(problems, 0, `${hasValue ? name + "=" : name} is not allowed in NODE_OPTIONS`);
        break;
      }
      @putByValDirect(problems, problems.length, item);
      continue;
    }
    if (takesValue && !hasValue) {
      if (i + 1 < list.length)
        i++;
      else
        @putByValDirect(problems, problems.length, `${name} requires an argument`);
    }
  }
  return problems;
}

function nodeOptionsOf(env) {
  var nodeOptions = env !== null && typeof env === "object" ? env.NODE_OPTIONS : @undefined;
  return typeof nodeOptions === "string" ? nodeOptions.split(" ").filter((part) => part.length) : @undefined;
}

function validateExecArgv(execArgv, env) {
  var problems = execArgv === @undefined ? [] : execArgvProblems(execArgv, false);
  if (problems.length)
    throw nodeError(Error, "ERR_WORKER_INVALID_EXEC_ARGV", "Initiated Worker with invalid execArgv flags: " + problems.join(", "));
  var nodeOptions = env !== null && typeof env === "object" ? env.NODE_OPTIONS : @undefined;
  if (typeof nodeOptions !== "string")
    return;
  problems = execArgvProblems(nodeOptions.split(" ").filter((part) => part.length), true);
  if (problems.length)
    throw nodeError(Error, "ERR_WORKER_INVALID_EXEC_ARGV", "Initiated Worker with invalid NODE_OPTIONS env variable: " + problems.join(", "));
}

var getAsyncContext = @getAsyncContext;
var setAsyncContext = @setAsyncContext;
var kAsyncContext = Symbol("kAsyncContext");

// A worker's events run under the async context it was made in, as node's do, and so does the
// uncaught-exception handling of a listener that throws.
function emitFromNative(worker, type, value) {
  var context = worker[kAsyncContext];
  var previous = getAsyncContext();
  if (context === previous) {
    ReflectApply(EventEmitter.prototype.emit, worker, [type, value]);
    return;
  }
  setAsyncContext(context);
  try {
    ReflectApply(EventEmitter.prototype.emit, worker, [type, value]);
  } catch (error) {
    asyncResources.noteThrownContext(context);
    throw error;
  } finally {
    setAsyncContext(previous);
  }
}

class Worker extends EventEmitter {
  constructor(filename, options = {}) {
    super();
    validateObject(options, "options");
    var isEval = !!options.eval;
    var resolved = resolveFilename(filename, options.eval);
    var env = options.env;
    if (env !== @undefined && env !== null && env !== SHARE_ENV && typeof env !== "object")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.env", "object or one of undefined, null, or worker_threads.SHARE_ENV", env);
    var argv = stringList(options.argv, "options.argv");
    var execArgv = stringList(options.execArgv, "options.execArgv");
    validateExecArgv(execArgv, env);
    var limits = {};
    if (options.resourceLimits !== @undefined) {
      validateObject(options.resourceLimits, "options.resourceLimits");
      for (var name of resourceLimitNames)
        if (typeof options.resourceLimits[name] === "number")
          limits[name] = options.resourceLimits[name];
    }
    var transferList = transferListOf(options.transferList);
    this[kRefed] = true;
    this[kAsyncContext] = getAsyncContext();
    // Async hooks see the worker as node's handle: a WORKER resource that says whether it keeps
    // this thread alive, made before the ports of its channel.
    if (asyncResources.active)
      this[kAsyncRecord] = asyncResources.init("WORKER", new WorkerHandle(this));
    // The worker's standard streams travel over a channel of their own.
    var stdio = new MessageChannel();
    transferList = transferList ? [...transferList, stdio.port2] : [stdio.port2];
    var nativeOptions = {
      __proto__: null,
      name: typeof options.name === "string" ? options.name : @undefined,
      eval: isEval,
      argv,
      execArgv,
      // The options of NODE_OPTIONS in the environment given, which node applies before execArgv.
      nodeOptions: nodeOptionsOf(env),
      // SHARE_ENV: the worker starts with the parent's variables as they are now.
      env: env === SHARE_ENV || env === null ? @undefined : env,
      workerData: options.workerData,
      transferList,
      resourceLimits: limits,
    };
    // What the worker writes to its process.stdout and process.stderr arrives on this port. It is
    // started before the thread exists: a port started later leaves the first output waiting while
    // what comes on the worker's own channel (its error) is already queued, and goes out first.
    var port = stdio.port1;
    var fromWorker = (message) => {
      if (!isArray(message))
        return;
      if (message[0] === kStdout)
        this.stdout.push(bytesOf(message[1]));
      else if (message[0] === kStderr)
        this.stderr.push(bytesOf(message[1]));
      else if (message[0] === kHeapSnapshot)
        settleHeapSnapshot(this, message[1], message[2]);
      else if (message[0] === kInspector || message[0] === kMainSession || message[0] === kDescendant)
        inspectorWorkers.fromChild(this, message);
    };
    port.on("message", fromWorker);
    port.unref();
    var wake = new Int32Array(new SharedArrayBuffer(8));
    var waiting = inspectorWorkers.startsWaiting();
    // A relative path is taken from the current directory, as node does.
    var native;
    try {
      native = new NativeWorker(resolved, nativeOptions, [environmentData, stdio.port2, !!options.stdin, limits, wake, waiting]);
    } catch (error) {
      port.close();
      throw error;
    }
    this[kWake] = wake;
    this[kNative] = native;
    this[kExited] = false;
    this.threadId = native.threadId;
    this.resourceLimits = limits;
    var performanceBinding = @lazy(performance_binding);
    this.performance = {
      eventLoopUtilization: (util1, util2) => performanceBinding.eventLoopUtilization(native, util1, util2),
    };
    // Unless asked for with `stdout: true` / `stderr: true`, the worker's output goes on to this
    // process's own streams.
    var { Readable, Writable } = require("node:stream");
    this[kStdioPort] = port;
    this[kSnapshotRequests] = new Map();
    this.stdout = new Readable({ read() {} });
    this.stderr = new Readable({ read() {} });
    this.stdin = null;
    if (options.stdin) {
      this.stdin = new Writable({
        write(chunk, encoding, callback) {
          port.postMessage([kStdin, chunk]);
          callback();
        },
        final(callback) {
          port.postMessage([kStdin, null]);
          callback();
        },
      });
    }
    if (!options.stdout)
      pipeWithoutWarning(this.stdout, process.stdout);
    if (!options.stderr)
      pipeWithoutWarning(this.stderr, process.stderr);
    var stdioClosed = false;
    var exitWaiting = null;
    // The port closes once the worker's thread is gone, after the last of its output arrived.
    port.on("close", () => {
      stdioClosed = true;
      this.stdout.push(null);
      this.stderr.push(null);
      if (exitWaiting)
        exitWaiting();
    });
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
      if (error === @undefined || error === null) {
        var text = `${event.message}`;
        if (text.startsWith("Worker initialization failure: "))
          error = nodeError(Error, "ERR_WORKER_INIT_FAILED", text);
        else if (text.startsWith("Worker terminated due to reaching memory limit: "))
          error = nodeError(Error, "ERR_WORKER_OUT_OF_MEMORY", text);
        else
          error = new Error(text);
      }
      emitFromNative(this, "error", error);
    });
    native.addEventListener("close", (event) => {
      inspectorWorkers.childExited(this);
      this[kExited] = true;
      this.threadId = -1;
      this.resourceLimits = {};
      // A worker stopped by terminate() exits with code 1, as in node.
      var code = this[kTerminating] && event.code === 0 ? 1 : event.code;
      var emitExit = () => {
        exitWaiting = null;
        for (var request of this[kSnapshotRequests].values())
          request.reject(workerNotRunning());
        this[kSnapshotRequests].clear();
        port.unref();
        emitFromNative(this, "exit", code);
        if (this[kAsyncRecord]) {
          asyncResources.destroy(this[kAsyncRecord]);
          this[kAsyncRecord] = @undefined;
        }
      };
      if (stdioClosed) {
        emitExit();
      } else {
        exitWaiting = emitExit;
        port.ref();
      }
    });
    // The inspector's NodeWorker sessions see it under node's title, with its script's URL.
    inspectorWorkers.childStarted(this, {
      workerId: String(native.threadId),
      title: `[worker ${native.threadId}]` + (typeof options.name === "string" && options.name ? " " + options.name : ""),
      url: isEval ? "" : workerUrl(resolved),
      waiting,
    }, {
      post: (message) => postAndWake(port, wake, 0, message),
      serve: (busy) => serveLink(port, wake, 1, busy, fromWorker),
    });
    // As node announces every new worker to the process.
    process.nextTick(() => process.emit("worker", this));
  }

  postMessage(value, transferList) {
    if (arguments.length === 0)
      throw nodeError(TypeError, "ERR_MISSING_ARGS", "Not enough arguments to MessagePort.postMessage");
    var transfer = transferListOf(transferList);
    if (this[kExited])
      return;
    this[kNative].postMessage(value, transfer);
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
    // A worker held by an inspector session sleeps on its wake word: it wakes to be stopped.
    AtomicsAdd(this[kWake], 0, 1);
    AtomicsNotify(this[kWake], 0);
    // The promise settles with the exit, even for an unref'd worker.
    this[kNative].ref();
    this[kNative].terminate();
    return promise;
  }

  // As node's, the worker's port is ref'd and unref'd with it.
  ref() {
    this[kRefed] = true;
    this[kNative].ref();
    if (!this[kExited])
      this[kStdioPort].ref();
  }

  unref() {
    this[kRefed] = false;
    this[kNative].unref();
    if (!this[kExited])
      this[kStdioPort].unref();
  }

  // The worker takes the snapshot of its own heap on its thread, between two of its callbacks.
  getHeapSnapshot(options) {
    if (options !== @undefined) {
      validateObject(options, "options");
      var { exposeInternals = false, exposeNumericValues = false } = options;
      validateBoolean(exposeInternals, "options.exposeInternals");
      validateBoolean(exposeNumericValues, "options.exposeNumericValues");
    }
    if (this[kExited])
      return Promise.reject(workerNotRunning());
    var { promise, resolve, reject } = Promise.withResolvers();
    var id = ++snapshotRequestId;
    this[kSnapshotRequests].set(id, { resolve, reject });
    this[kStdioPort].postMessage([kHeapSnapshot, id]);
    return promise;
  }
}

class WorkerHandle {
  #worker;
  constructor(worker) {
    this.#worker = worker;
  }

  hasRef() {
    return this.#worker[kRefed];
  }
}

function workerNotRunning() {
  return nodeError(Error, "ERR_WORKER_NOT_RUNNING", "Worker instance not running");
}

// The whole snapshot is in the stream at once, as node's is when the promise settles.
function settleHeapSnapshot(worker, id, bytes) {
  var request = worker[kSnapshotRequests].get(id);
  if (!request)
    return;
  worker[kSnapshotRequests].delete(id);
  var { Readable } = require("node:stream");
  var stream = new Readable({ read() {} });
  stream.push(bytesOf(bytes));
  stream.push(null);
  request.resolve(stream);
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

var exported = {
  isMainThread,
  MessagePort: PublicMessagePort,
  MessageChannel: PublicMessageChannel,
  BroadcastChannel,
  markAsUntransferable,
  moveMessagePortToContext,
  receiveMessageOnPort,
  resourceLimits: isMainThread ? {} : startExtras[3] || {},
  threadId,
  SHARE_ENV,
  Worker,
  parentPort,
  workerData,
  setEnvironmentData,
  getEnvironmentData,
};
// The global MessageEvent's class, not one of node's exports.
ObjectDefineProperty(exported, "MessageEvent", { __proto__: null, value: MessageEvent, enumerable: false, writable: true, configurable: true });

export default exported;
