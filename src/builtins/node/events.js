// node:events: EventEmitter and the promise, async-iterator and abort helpers around it. Event
// targets answer through the natives of the Web area (@lazy(node_events_get_event_listeners), @lazy(event_target_get_event_listeners_count)),
// and their leak warning, given natively as listeners are added, takes its limits from here.
var { validateObject, validateInteger, validateNumber, validateAbortSignal, validateBoolean, validateFunction, validateString } = require("internal:validators");
var { AbortError, nodeError } = require("internal:errors");
var { isEventTarget } = require("node:util/types");

var hasOwn = Object.prototype.hasOwnProperty;
var ownKeys = Reflect.ownKeys;
var ObjectDefineProperty = Object.defineProperty;
var ArrayPrototypeSlice = Array.prototype.slice;
// Object.create(null) is allocated inline by the optimising compilers; a `{ __proto__: null }`
// literal calls into the runtime to change the prototype, and every emitter makes such a store.
var ObjectCreate = Object.create;
// The runtime's own process object: a script may have replaced or removed the global.
var process = @lazy(process_object);
var nextTick = process.nextTick;
var emitWarning = process.emitWarning;

var kCapture = Symbol("kCapture");
// Whether the emitter came with an _events object of its own (kept when listeners are removed).
var kShapeMode = Symbol("shapeMode");
var kErrorMonitor = Symbol.for("events.errorMonitor");
var kMaxEventTargetListeners = Symbol("events.maxEventTargetListeners");
var kMaxEventTargetListenersWarned = Symbol("events.maxEventTargetListenersWarned");
var kWatermarkData = Symbol.for("nodejs.watermarkData");
var kRejection = Symbol.for("nodejs.rejection");
var kFirstEventParam = Symbol.for("nodejs.kFirstEventParam");
var kEmptyObject = Object.freeze({ __proto__: null });

var defaultMaxListeners = 10;
// (n, target, resetWarned); an undefined target sets the default limit.
var setTargetLimit = @lazy(event_target_set_max_listeners);

var inspectFunction;
function lazyInspect(value, options) {
  if (!inspectFunction)
    inspectFunction = require("internal:util/inspect").inspect;
  return inspectFunction(value, options);
}

function abortErrorFor(signal) {
  return new AbortError(@undefined, { cause: signal?.reason });
}

// Functions of built-in code are not constructors: the constructor is made as script code, since
// programs both call it (EventEmitter.call(this)) and extend it.
var ReflectApply = Reflect.apply;
// It calls EventEmitter.init as node's does, so that node:domain can extend the setup; with the one
// parameter node's passes (an arguments object through Reflect.apply costs more than the setup).
var EventEmitter = @functionFromText("call",
  "return function EventEmitter(opts) { call(EventEmitter.init, this, opts); };")((init, self, opts) => init.@call(self, opts));

EventEmitter.prototype._events = @undefined;
EventEmitter.prototype._eventsCount = 0;
EventEmitter.prototype._maxListeners = @undefined;
EventEmitter.prototype[kCapture] = false;

function init(opts) {
  if (this._events === @undefined || this._events === Object.getPrototypeOf(this)._events) {
    this._events = ObjectCreate(null);
    this._eventsCount = 0;
    this[kShapeMode] = false;
  } else {
    this[kShapeMode] = true;
  }
  this._maxListeners = this._maxListeners || @undefined;

  // emit reads kCapture on each call: an emitter has no emit of its own, as node's has none.
  if (opts?.captureRejections) {
    validateBoolean(opts.captureRejections, "options.captureRejections");
    this[kCapture] = true;
  } else {
    this[kCapture] = EventEmitter.prototype[kCapture];
  }
}

// A store entry is the listener itself while it is the only one and an array from the second on,
// as node keeps it: packages read and write `_events` directly.
function callEach(emitter, entry, args) {
  if (typeof entry === "function") {
    entry.@apply(emitter, args);
    return;
  }
  var handlers = ArrayPrototypeSlice.@call(entry);
  for (var i = 0; i < handlers.length; i++)
    handlers[i].@apply(emitter, args);
}

// The leak warning and the error rule are shared by both forms of emit.
function emitError(emitter, args) {
  var events = emitter._events;
  if (events !== @undefined) {
    var monitors = events[kErrorMonitor];
    if (monitors !== @undefined)
      callEach(emitter, monitors, args);
    var handlers = events.error;
    if (handlers !== @undefined) {
      callEach(emitter, handlers, args);
      return true;
    }
  }
  var er = args.length > 0 ? args[0] : @undefined;
  if (er instanceof Error)
    throw er;
  var text;
  try {
    text = lazyInspect(er);
  } catch {
    text = er;
  }
  var error = @makeErrorWithCode(ERR_UNHANDLED_ERROR, text);
  error.context = er;
  throw error;
}

// The arguments after the type: slicing an arguments object takes the generic path, several times
// slower than this copy.
function restOf(list) {
  var rest = @newArrayWithSize(list.length - 1);
  for (var i = 1; i < list.length; i++)
    @putByValDirect(rest, i - 1, list[i]);
  return rest;
}

// Up to eight values are passed one by one, as calls the optimising compilers can inline. A spread
// array is copied for each listener, and the compilers size that copy from the longest list seen:
// a longer list later makes emit leave optimised code again and again. Values past the count are
// read as undefined and not passed.
function callWith(listener, emitter, count, a, b, c, d, e, f, g, h) {
  switch (count) {
  case 2:
    listener.@call(emitter, a, b);
    return;
  case 3:
    listener.@call(emitter, a, b, c);
    return;
  case 4:
    listener.@call(emitter, a, b, c, d);
    return;
  case 5:
    listener.@call(emitter, a, b, c, d, e);
    return;
  case 6:
    listener.@call(emitter, a, b, c, d, e, f);
    return;
  case 7:
    listener.@call(emitter, a, b, c, d, e, f, g);
    return;
  default:
    listener.@call(emitter, a, b, c, d, e, f, g, h);
  }
}

// The same for a list, one loop for each count.
function callEachWith(emitter, handlers, length, count, a, b, c, d, e, f, g, h) {
  var i;
  switch (count) {
  case 2:
    for (i = 0; i < length; i++)
      handlers[i].@call(emitter, a, b);
    return;
  case 3:
    for (i = 0; i < length; i++)
      handlers[i].@call(emitter, a, b, c);
    return;
  case 4:
    for (i = 0; i < length; i++)
      handlers[i].@call(emitter, a, b, c, d);
    return;
  case 5:
    for (i = 0; i < length; i++)
      handlers[i].@call(emitter, a, b, c, d, e);
    return;
  case 6:
    for (i = 0; i < length; i++)
      handlers[i].@call(emitter, a, b, c, d, e, f);
    return;
  case 7:
    for (i = 0; i < length; i++)
      handlers[i].@call(emitter, a, b, c, d, e, f, g);
    return;
  default:
    for (i = 0; i < length; i++)
      handlers[i].@call(emitter, a, b, c, d, e, f, g, h);
  }
}

// Values are read with @argument: a rest parameter would allocate on every call, and reading
// `arguments` past its length takes a slow path until the optimising compilers have emit. The
// rare forms that need the whole list forward the call instead of naming `arguments` here: a
// function that names it makes the object on every call in the lower tiers. emit itself keeps only
// the common case (one listener, at most one value), small enough for the compilers to inline.
EventEmitter.prototype.emit = function emit(type) {
  // An emitter whose constructor never ran (util.inherits without the call) follows the global
  // EventEmitter.captureRejections through its prototype.
  if (type === "error" || this[kCapture] === true)
    return @tailCallForwardArguments(emitErrorOrCaptured, this);
  var events = this._events;
  if (events === @undefined)
    return false;
  var handlers = events[type];
  if (handlers === @undefined)
    return false;
  var argc = @argumentCount();
  if (typeof handlers !== "function" || argc > 2)
    return @tailCallForwardArguments(emitToListeners, this);
  // emit() without a type calls the listeners of undefined with no values, as node's does.
  if (argc === 2)
    handlers.@call(this, @argument(1));
  else
    handlers.@call(this);
  return true;
};

// Several listeners, or more than one value; `type` has listeners (emit checked). The values are
// named parameters: a forwarded call that the optimising compilers inline copies at least as many
// values as the callee names, while the count they learnt from earlier calls can be lost between
// their tiers, and a list longer than the copy leaves the compiled code on every emit.
function emitToListeners(type, a, b, c, d, e, f, g, h) {
  var handlers = this._events[type];
  var argc = @argumentCount();
  if (argc > 9)
    return @tailCallForwardArguments(emitMany, this);
  if (typeof handlers === "function") {
    callWith(handlers, this, argc - 1, a, b, c, d, e, f, g, h);
    return true;
  }
  var length = handlers.length;
  handlers = ArrayPrototypeSlice.@call(handlers);
  if (argc <= 1) {
    for (var i = 0; i < length; i++)
      handlers[i].@call(this);
  } else if (argc === 2) {
    for (var j = 0; j < length; j++)
      handlers[j].@call(this, a);
  } else {
    callEachWith(this, handlers, length, argc - 1, a, b, c, d, e, f, g, h);
  }
  return true;
}

function emitErrorOrCaptured(type) {
  if (type === "error")
    return emitError(this, restOf(arguments));
  return emitWithRejectionCapture.@apply(this, arguments);
}

// More than eight values: the listeners of `type` (present, checked by emit) get one array.
function emitMany(type) {
  var handlers = this._events[type];
  var args = restOf(arguments);
  if (typeof handlers === "function") {
    handlers.@apply(this, args);
    return true;
  }
  var length = handlers.length;
  handlers = ArrayPrototypeSlice.@call(handlers);
  for (var m = 0; m < length; m++)
    handlers[m].@apply(this, args);
  return true;
}

function emitWithRejectionCapture(type, ...args) {
  if (type === "error")
    return emitError(this, args);
  var events = this._events;
  if (events === @undefined)
    return false;
  var handlers = events[type];
  if (handlers === @undefined)
    return false;
  handlers = typeof handlers === "function" ? [handlers] : ArrayPrototypeSlice.@call(handlers);
  for (var i = 0; i < handlers.length; i++) {
    var result = handlers[i].@apply(this, args);
    if (result !== @undefined && result !== null)
      captureRejection(this, result, type, args);
  }
  return true;
}

function captureRejection(emitter, promise, type, args) {
  if (!emitter[kCapture])
    return;
  // `then` may be a getter that throws: its error is the emitter's.
  try {
    var then = promise.then;
    if (typeof then !== "function")
      return;
    then.@call(promise, @undefined, function (error) {
      nextTick(emitRejection, emitter, error, type, args);
    });
  } catch (error) {
    emitter.emit("error", error);
  }
}

function emitRejection(emitter, error, type, args) {
  if (typeof emitter[kRejection] === "function") {
    emitter[kRejection](error, type, ...args);
    return;
  }
  var previous = emitter[kCapture];
  try {
    emitter[kCapture] = false;
    emitter.emit("error", error);
  } finally {
    emitter[kCapture] = previous;
  }
}

EventEmitter.prototype.setMaxListeners = function setMaxListeners(n) {
  validateNumber(n, "setMaxListeners", 0);
  this._maxListeners = n;
  return this;
};

function limitOf(emitter) {
  var limit = emitter._maxListeners;
  return limit === @undefined || limit === null ? defaultMaxListeners : limit;
}

EventEmitter.prototype.getMaxListeners = function getMaxListeners() {
  return limitOf(this);
};

// The emitter as inspect shows an object past its depth: "[EventEmitter]".
function shallowName(emitter) {
  var name;
  try {
    name = emitter.constructor?.name;
  } catch {}
  return "[" + (typeof name === "string" && name ? name : "Object") + "]";
}

function warnOfLeak(emitter, type, list, limit) {
  list.warned = true;
  var warning = new Error("Possible EventEmitter memory leak detected. " + list.length + " " + String(type) +
    " listeners added to " + shallowName(emitter) + ". MaxListeners is " + limit +
    ". Use emitter.setMaxListeners() to increase limit");
  warning.name = "MaxListenersExceededWarning";
  warning.emitter = emitter;
  warning.type = type;
  warning.count = list.length;
  emitWarning.@call(process, warning);
}

function insertListener(emitter, type, listener, prepend) {
  validateFunction(listener, "listener");
  var events = emitter._events;
  if (events === @undefined) {
    events = emitter._events = ObjectCreate(null);
    emitter._eventsCount = 0;
  } else {
    if (events.newListener !== @undefined) {
      emitter.emit("newListener", type, listener.listener ?? listener);
      // A newListener listener may have replaced the store.
      events = emitter._events;
    }
  }
  var list = events[type];
  if (list === @undefined) {
    events[type] = listener;
    ++emitter._eventsCount;
    return emitter;
  }
  if (typeof list === "function")
    list = events[type] = prepend ? [listener, list] : [list, listener];
  else if (prepend)
    list.unshift(listener);
  else
    list.push(listener);
  var limit = limitOf(emitter);
  if (limit > 0 && list.length > limit && !list.warned)
    warnOfLeak(emitter, type, list, limit);
  return emitter;
}

EventEmitter.prototype.addListener = function addListener(type, listener) {
  return insertListener(this, type, listener, false);
};
EventEmitter.prototype.on = EventEmitter.prototype.addListener;

EventEmitter.prototype.prependListener = function prependListener(type, listener) {
  return insertListener(this, type, listener, true);
};

// A once listener is a wrapper that takes itself off before the first call; `.listener` lets
// removeListener and listeners() find the function that was given. It is a bound function, so
// that its name reads "bound onceWrapper" as programs print it from node.
function onceWrapper() {
  var call = this;
  if (call.done)
    return;
  call.done = true;
  call.target.removeListener(call.type, call.wrapper);
  return arguments.length === 0 ? call.listener.@call(call.target) : call.listener.@apply(call.target, arguments);
}

function onceWrap(target, type, listener) {
  var call = { done: false, target, type, listener, wrapper: null };
  var wrapper = (call.wrapper = onceWrapper.bind(call));
  wrapper.listener = listener;
  return wrapper;
}

// A store entry stands for `listener` when it is that function or a once wrapper of it.
function standsFor(entry, listener) {
  return entry === listener || entry.listener === listener;
}

EventEmitter.prototype.once = function once(type, listener) {
  validateFunction(listener, "listener");
  this.on(type, onceWrap(this, type, listener));
  return this;
};

EventEmitter.prototype.prependOnceListener = function prependOnceListener(type, listener) {
  validateFunction(listener, "listener");
  this.prependListener(type, onceWrap(this, type, listener));
  return this;
};

EventEmitter.prototype.removeListener = function removeListener(type, listener) {
  validateFunction(listener, "listener");
  var events = this._events;
  if (events === @undefined)
    return this;
  var list = events[type];
  if (list === @undefined)
    return this;
  if (standsFor(list, listener)) {
    // A fresh store for the last listener keeps the store's shape cacheable; deleting would
    // turn it into a dictionary that every later lookup pays for.
    if (--this._eventsCount === 0)
      this._events = ObjectCreate(null);
    else
      delete events[type];
  } else if (typeof list !== "function") {
    // The last one added goes first, as node removes.
    var position = list.length - 1;
    while (position >= 0 && !standsFor(list[position], listener))
      position--;
    if (position < 0)
      return this;
    if (position === 0)
      list.shift();
    else
      list.splice(position, 1);
    if (list.length === 1)
      events[type] = list[0];
  } else {
    return this;
  }
  if (events.removeListener !== @undefined)
    this.emit("removeListener", type, listener.listener || listener);
  return this;
};
EventEmitter.prototype.off = EventEmitter.prototype.removeListener;

EventEmitter.prototype.removeAllListeners = function removeAllListeners(type) {
  var events = this._events;
  if (events === @undefined)
    return this;
  if (events.removeListener === @undefined) {
    if (arguments.length === 0 || !type) {
      this._events = ObjectCreate(null);
      this._eventsCount = 0;
    } else if (events[type] !== @undefined) {
      delete events[type];
      --this._eventsCount;
    }
    return this;
  }
  if (arguments.length === 0 || !type) {
    var keys = ownKeys(events);
    for (var i = 0; i < keys.length; i++) {
      if (keys[i] !== "removeListener")
        this.removeAllListeners(keys[i]);
    }
    this.removeAllListeners("removeListener");
    this._events = ObjectCreate(null);
    this._eventsCount = 0;
    return this;
  }
  var list = events[type];
  if (typeof list === "function") {
    this.removeListener(type, list);
  } else if (list !== @undefined) {
    for (var j = list.length - 1; j >= 0; j--)
      this.removeListener(type, list[j]);
  }
  return this;
};

function unwrapListeners(list) {
  var result = new Array(list.length);
  for (var i = 0; i < list.length; i++)
    result[i] = list[i].listener ?? list[i];
  return result;
}

EventEmitter.prototype.listeners = function listeners(type) {
  var list = this._events?.[type];
  if (list === @undefined)
    return [];
  return typeof list === "function" ? [list.listener ?? list] : unwrapListeners(list);
};

EventEmitter.prototype.rawListeners = function rawListeners(type) {
  var list = this._events?.[type];
  if (list === @undefined)
    return [];
  return typeof list === "function" ? [list] : ArrayPrototypeSlice.@call(list);
};

function countOf(list, listener) {
  if (list === @undefined)
    return 0;
  if (typeof list === "function") {
    if (listener === @undefined || listener === null)
      return 1;
    return standsFor(list, listener) ? 1 : 0;
  }
  if (listener === @undefined || listener === null)
    return list.length;
  var count = 0;
  for (var i = 0; i < list.length; i++)
    count += standsFor(list[i], listener) ? 1 : 0;
  return count;
}

EventEmitter.prototype.listenerCount = function listenerCount(type, listener) {
  return countOf(this._events?.[type], listener);
};

EventEmitter.prototype.eventNames = function eventNames() {
  return this._eventsCount > 0 ? ownKeys(this._events) : [];
};

EventEmitter.EventEmitter = EventEmitter;
EventEmitter.init = init;
EventEmitter.usingDomains = false;
EventEmitter.captureRejectionSymbol = kRejection;
EventEmitter.errorMonitor = kErrorMonitor;

ObjectDefineProperty(EventEmitter, "captureRejections", {
  __proto__: null,
  get() {
    return EventEmitter.prototype[kCapture];
  },
  set(value) {
    validateBoolean(value, "EventEmitter.captureRejections");
    EventEmitter.prototype[kCapture] = value;
  },
  enumerable: true,
});

ObjectDefineProperty(EventEmitter, "defaultMaxListeners", {
  __proto__: null,
  get() {
    return defaultMaxListeners;
  },
  set(value) {
    validateNumber(value, "defaultMaxListeners", 0);
    defaultMaxListeners = value;
    setTargetLimit(value);
  },
  enumerable: true,
});

ObjectDefineProperty(EventEmitter, "kMaxEventTargetListeners", {
  __proto__: null, value: kMaxEventTargetListeners, enumerable: false, writable: false, configurable: false,
});
ObjectDefineProperty(EventEmitter, "kMaxEventTargetListenersWarned", {
  __proto__: null, value: kMaxEventTargetListenersWarned, enumerable: false, writable: false, configurable: false,
});

// Listening on an emitter or an event target alike.
function addTargetListener(emitter, name, listener, flags) {
  if (typeof emitter.on === "function") {
    if (flags?.once)
      emitter.once(name, listener);
    else
      emitter.on(name, listener);
  } else if (typeof emitter.addEventListener === "function") {
    emitter.addEventListener(name, listener, flags);
  } else {
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "emitter", "EventEmitter", emitter);
  }
}

function removeTargetListener(emitter, name, listener, flags) {
  if (typeof emitter.removeListener === "function")
    emitter.removeListener(name, listener);
  else if (typeof emitter.removeEventListener === "function")
    emitter.removeEventListener(name, listener, flags);
  else
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "emitter", "EventEmitter", emitter);
}

// node reads the options' members without checking the options themselves: a primitive has none.
async function once(emitter, name, options = kEmptyObject) {
  var signal = options?.signal;
  validateAbortSignal(signal, "options.signal");
  if (signal?.aborted)
    throw abortErrorFor(signal);
  return new Promise((resolve, reject) => {
    // The event, an 'error' or the abort: the first to come settles the promise and takes all
    // three listeners off.
    var installed = [];
    var settle = (outcome, value) => {
      for (var [target, type, handler] of installed)
        removeTargetListener(target, type, handler);
      outcome(value);
    };
    var install = (target, type, handler) => {
      installed.push([target, type, handler]);
      addTargetListener(target, type, handler, { once: true });
    };
    install(emitter, name, (...args) => settle(resolve, args));
    if (name !== "error" && typeof emitter.once === "function")
      install(emitter, "error", (error) => settle(reject, error));
    if (signal != null)
      install(signal, "abort", () => settle(reject, abortErrorFor(signal)));
  });
}

// A queue with an advancing head: the async iterator's buffers.
class EventQueue {
  constructor() {
    this.items = [];
    this.head = 0;
  }
  isEmpty() {
    return this.head === this.items.length;
  }
  push(value) {
    this.items.push(value);
  }
  shift() {
    var value = this.items[this.head];
    this.items[this.head++] = @undefined;
    if (this.head === this.items.length) {
      this.items.length = 0;
      this.head = 0;
    }
    return value;
  }
}

var AsyncIteratorPrototype;
function asyncIteratorPrototype() {
  if (!AsyncIteratorPrototype)
    AsyncIteratorPrototype = Object.getPrototypeOf(Object.getPrototypeOf(async function* () {}).prototype);
  return AsyncIteratorPrototype;
}

function on(emitter, event, options = kEmptyObject) {
  var signal = options.signal;
  validateAbortSignal(signal, "options.signal");
  if (signal?.aborted)
    throw abortErrorFor(signal);
  var high = options.highWaterMark ?? options.highWatermark ?? Number.MAX_SAFE_INTEGER;
  validateInteger(high, "options.highWaterMark", 1);
  var low = options.lowWaterMark ?? options.lowWatermark ?? 1;
  validateInteger(low, "options.lowWaterMark", 1);

  // Events not read yet wait in `buffered`; reads made before an event wait in `readers`. An
  // error with no reader waiting is kept for the next read.
  var buffered = new EventQueue();
  var readers = new EventQueue();
  var count = 0;
  var emitterPaused = false;
  var pendingError = null;
  var ended = false;
  var subscriptions = [];
  var abortSubscription = null;
  var endResult = () => ({ value: @undefined, done: true });

  var subscribe = (target, name, handler) => {
    addTargetListener(target, name, handler);
    subscriptions.push([target, name, handler]);
  };

  var deliver = (value) => {
    if (!readers.isEmpty()) {
      readers.shift().resolve({ value, done: false });
      return;
    }
    buffered.push(value);
    count++;
    if (count > high && !emitterPaused) {
      emitterPaused = true;
      emitter.pause();
    }
  };

  var finish = () => {
    abortSubscription?.[Symbol.dispose]();
    abortSubscription = null;
    for (var [target, name, handler] of subscriptions.splice(0).reverse())
      removeTargetListener(target, name, handler);
    ended = true;
    while (!readers.isEmpty())
      readers.shift().resolve(endResult());
    return Promise.resolve(endResult());
  };

  var fail = (error) => {
    if (readers.isEmpty())
      pendingError = error;
    else
      readers.shift().reject(error);
    finish();
  };

  var read = () => {
    if (!buffered.isEmpty()) {
      var value = buffered.shift();
      count--;
      if (emitterPaused && count < low) {
        emitterPaused = false;
        emitter.resume();
      }
      return Promise.resolve({ value, done: false });
    }
    if (pendingError !== null) {
      var error = pendingError;
      pendingError = null;
      return Promise.reject(error);
    }
    if (ended)
      return finish();
    return new Promise((resolve, reject) => readers.push({ resolve, reject }));
  };

  var iterator = Object.setPrototypeOf({
    next() {
      return read();
    },
    return() {
      return finish();
    },
    throw(error) {
      if (!(error instanceof Error))
        throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "EventEmitter.AsyncIterator", "Error", error);
      fail(error);
    },
    [Symbol.asyncIterator]() {
      return this;
    },
    // What node:stream's readers of the watermark see.
    [kWatermarkData]: {
      get size() {
        return count;
      },
      get low() {
        return low;
      },
      get high() {
        return high;
      },
      get isPaused() {
        return emitterPaused;
      },
    },
  }, asyncIteratorPrototype());

  // Each event is read as the array of its arguments, or as its first one when asked.
  subscribe(emitter, event, options[kFirstEventParam] ? deliver : (...args) => deliver(args));
  if (event !== "error" && typeof emitter.on === "function")
    subscribe(emitter, "error", fail);
  for (var closeEvent of options?.close ?? [])
    subscribe(emitter, closeEvent, finish);
  if (signal)
    abortSubscription = addAbortListener(signal, () => fail(abortErrorFor(signal)));
  return iterator;
}

var targetListenersOf = @lazy(node_events_get_event_listeners);
var targetListenerCount = @lazy(event_target_get_event_listeners_count);

function getEventListeners(emitterOrTarget, type) {
  if (typeof emitterOrTarget?.listeners === "function")
    return emitterOrTarget.listeners(type);
  return targetListenersOf(emitterOrTarget, type);
}

function setMaxListeners(n = defaultMaxListeners, ...eventTargets) {
  validateNumber(n, "setMaxListeners", 0);
  if (eventTargets.length === 0) {
    defaultMaxListeners = n;
    setTargetLimit(n);
    return;
  }
  for (var i = 0; i < eventTargets.length; i++) {
    var target = eventTargets[i];
    if (isEventTarget(target)) {
      // A new limit may warn again.
      Object.assign(target, { [kMaxEventTargetListeners]: n, [kMaxEventTargetListenersWarned]: false });
      setTargetLimit(n, target, true);
    } else if (typeof target?.setMaxListeners === "function") {
      target.setMaxListeners(n);
    } else {
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "eventTargets", ["EventEmitter", "EventTarget"], target);
    }
  }
}

function getMaxListeners(emitterOrTarget) {
  if (typeof emitterOrTarget?.getMaxListeners === "function")
    return limitOf(emitterOrTarget);
  if (isEventTarget(emitterOrTarget)) {
    var limit = emitterOrTarget[kMaxEventTargetListeners];
    if (limit === @undefined || limit === null) {
      // From now on the target keeps this limit, also when the default changes.
      limit = emitterOrTarget[kMaxEventTargetListeners] = defaultMaxListeners;
      setTargetLimit(limit, emitterOrTarget, false);
    }
    return limit;
  }
  throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "emitter", ["EventEmitter", "EventTarget"], emitterOrTarget);
}

function listenerCount(emitter, type) {
  if (typeof emitter.listenerCount === "function")
    return emitter.listenerCount(type);
  if (isEventTarget(emitter)) {
    var count = targetListenerCount(emitter, type);
    if (typeof count === "number")
      return count;
  }
  var list = emitter._events?.[type];
  if (typeof list === "function")
    return 1;
  return list === @undefined ? 0 : list.length;
}

function addAbortListener(signal, listener) {
  if (signal === @undefined)
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "signal", "AbortSignal", signal);
  validateAbortSignal(signal, "signal");
  if (typeof listener !== "function")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "listener", "function", listener);
  var removeEventListener;
  if (signal.aborted) {
    queueMicrotask(() => listener());
  } else {
    // The listener runs even when an earlier one stops the event's propagation, as node's does.
    var options = { __proto__: null, once: true };
    options.@resistStopPropagation = true;
    signal.addEventListener("abort", listener, options);
    removeEventListener = () => {
      signal.removeEventListener("abort", listener);
    };
  }
  return {
    __proto__: null,
    [Symbol.dispose]() {
      removeEventListener?.();
    },
  };
}

var kEventEmitter = Symbol("kEventEmitter");
var kAsyncResource = Symbol("kAsyncResource");
var EventEmitterReferencingAsyncResource;

// node:async_hooks loads on the first such emitter (it does not load node:events, so no cycle).
function newAsyncResource(emitter, name, options) {
  if (!EventEmitterReferencingAsyncResource) {
    var { AsyncResource } = require("node:async_hooks");
    EventEmitterReferencingAsyncResource = class EventEmitterReferencingAsyncResource extends AsyncResource {
      constructor(ee, type, options) {
        super(type, options);
        this[kEventEmitter] = ee;
      }

      get eventEmitter() {
        return this[kEventEmitter];
      }
    };
  }
  return new EventEmitterReferencingAsyncResource(emitter, name, options);
}

class EventEmitterAsyncResource extends EventEmitter {
  constructor(options = @undefined) {
    var name;
    if (typeof options === "string") {
      name = options;
      options = @undefined;
    } else {
      if (new.target === EventEmitterAsyncResource)
        validateString(options?.name, "options.name");
      name = options?.name || new.target.name;
    }
    super(options);
    this[kAsyncResource] = newAsyncResource(this, name, options);
  }

  emit(event, ...args) {
    var asyncResource = resourceOf(this);
    args.unshift(super.emit, this, event);
    return asyncResource.runInAsyncScope.@apply(asyncResource, args);
  }

  emitDestroy() {
    resourceOf(this).emitDestroy();
  }

  get asyncId() {
    return resourceOf(this).asyncId();
  }

  get triggerAsyncId() {
    return resourceOf(this).triggerAsyncId();
  }

  get asyncResource() {
    // Not a tail call: the getter keeps its frame in the stack of the error resourceOf throws.
    var resource = resourceOf(this);
    return resource;
  }
}

function resourceOf(emitter) {
  var resource = emitter?.[kAsyncResource];
  if (resource === @undefined)
    throw nodeError(TypeError, "ERR_INVALID_THIS", "Value of \"this\" must be of type EventEmitterAsyncResource");
  return resource;
}

function defineFunction(name, value) {
  ObjectDefineProperty(EventEmitter, name, { __proto__: null, value, writable: true, enumerable: true, configurable: true });
}

defineFunction("once", once);
defineFunction("on", on);
defineFunction("getEventListeners", getEventListeners);
defineFunction("getMaxListeners", getMaxListeners);
defineFunction("setMaxListeners", setMaxListeners);
defineFunction("listenerCount", listenerCount);
defineFunction("addAbortListener", addAbortListener);
EventEmitter.EventEmitterAsyncResource = EventEmitterAsyncResource;

// Node's process is an EventEmitter. Ours has every listener method natively on its own
// prototype, so putting EventEmitter.prototype behind that prototype changes no method lookup,
// only `instanceof` and the chain; a chain a program set itself is left alone.
var processPrototype = Object.getPrototypeOf(process);
if (processPrototype !== null && Object.getPrototypeOf(processPrototype) === Object.prototype)
  Object.setPrototypeOf(processPrototype, EventEmitter.prototype);

export default EventEmitter;
