// node:domain: domains as node has them. A domain entered (enter, run, a bound or intercepted
// function) is `process.domain` until it exits; emitters made while one is active join it, and an
// 'error' event such an emitter has no listener for goes to the domain instead. The active domain
// travels in the async context, so callbacks queued while it is active (timers, immediates, next
// ticks, promise reactions...) run inside it, and an error they throw reaches the domain's 'error'
// listeners through the process's uncaught-exception capture (which runs under the context of the
// code that threw), kept set while any domain listens for errors.
var EventEmitter = require("node:events");
var { AsyncLocalStorage } = require("node:async_hooks");
var { nodeError } = require("internal:errors");

var ReflectApply = Reflect.apply;
var ObjectDefineProperty = Object.defineProperty;

var originalSetCapture = process.setUncaughtExceptionCaptureCallback;
var hasCapture = process.hasUncaughtExceptionCaptureCallback;

if (hasCapture.@call(process)) {
  throw nodeError(Error, "ERR_DOMAIN_CALLBACK_NOT_AVAILABLE",
    "A callback was registered through process.setUncaughtExceptionCaptureCallback(), which is mutually exclusive with using the `domain` module");
}

var stack = [];
var exports = { __proto__: null };
var contextDomain = new AsyncLocalStorage();
// The domain the async context gave the code that entered the first domain of the stack: it is
// active again once the stack is empty.
var baseDomain;
// What `process.domain` reads with no domain active: null at first and after an uncaught
// exception cleared the stack, undefined once the last domain exited.
var idle = null;

function current() {
  if (stack.length > 0) return stack[stack.length - 1];
  var domain = contextDomain.getStore();
  return domain === @undefined ? idle : domain;
}

function setActive(domain) {
  if (domain === null || domain === @undefined) idle = domain;
  contextDomain.enterWith(domain === null ? @undefined : domain);
}

ObjectDefineProperty(exports, "active", {
  __proto__: null,
  enumerable: true,
  configurable: true,
  get: current,
  set: setActive,
});

ObjectDefineProperty(process, "domain", {
  __proto__: null,
  enumerable: true,
  configurable: true,
  get: current,
  set: setActive,
});

// The capture is set only while some entered domain listens for errors, so that an uncaught
// exception elsewhere still reaches the process's own handling.
var capturing = false;
function setCapture(fn) {
  ReflectApply(originalSetCapture, process, [null]);
  if (fn) ReflectApply(originalSetCapture, process, [fn]);
  capturing = !!fn;
}

// Domains with 'error' listeners: while there is one, errors may be the active domain's to handle.
var listeningDomains = new Set();

function listens(domain) {
  for (var d = domain; d; d = d.domain) if (d.listenerCount("error") > 0) return true;
  for (var i = 0; i < stack.length; i++) if (stack[i].listenerCount("error") > 0) return true;
  return false;
}

var abortsOnUncaught = process.execArgv.includes("--abort-on-uncaught-exception");

// A promise rejected inside a domain and never handled is the domain's error, heard by its 'error'
// listeners instead of the process's 'unhandledRejection' ones (the runtime reports it under the
// context it was rejected in).
var asyncResources = @lazy(async_resource_state);
asyncResources.unhandledRejection = function unhandledRejection(reason) {
  var domain = current();
  if (!domain) return false;
  return domain.emit("error", reason);
};

function captureToActiveDomain(er) {
  var domain = current();
  if (domain && listens(domain)) return domain._errorHandler(er);
  // With --abort-on-uncaught-exception an error no domain of this code listens for ends the
  // process as one nothing captures does.
  if (abortsOnUncaught) {
    console.error(er);
    process.abort();
  }
  // No domain of this code listens: the process handles it as it would without domains.
  var listeners = process.listeners("uncaughtException");
  if (listeners.length > (listeners.indexOf(clearAfterUncaught) >= 0 ? 1 : 0)) {
    process.emit("uncaughtException", er, "uncaughtException");
    return;
  }
  setCapture(null);
  throw er;
}

function updateExceptionCapture() {
  if (listeningDomains.size > 0) {
    if (!capturing) setCapture(captureToActiveDomain);
  } else if (capturing) {
    setCapture(null);
  }
}

function noteListeners() {
  if (this.listenerCount("error") > 0) listeningDomains.add(this);
  else listeningDomains.delete(this);
  updateExceptionCapture();
}

process.setUncaughtExceptionCaptureCallback = function setUncaughtExceptionCaptureCallback(fn) {
  if (fn === null) return;
  throw nodeError(Error, "ERR_DOMAIN_CANNOT_SET_UNCAUGHT_EXCEPTION_CAPTURE",
    "The `domain` module is in use, which is mutually exclusive with calling process.setUncaughtExceptionCaptureCallback()");
};

// An uncaught exception ends the current turn: no domain stays entered after it.
function clearAfterUncaught() {
  stack.length = 0;
  setActive(null);
}

process.on("newListener", (name, listener) => {
  if (name === "uncaughtException" && listener !== clearAfterUncaught) {
    process.removeListener(name, clearAfterUncaught);
    process.prependListener(name, clearAfterUncaught);
  }
});

process.on("removeListener", (name, listener) => {
  if (name === "uncaughtException" && listener !== clearAfterUncaught) {
    var listeners = process.listeners("uncaughtException");
    if (listeners.length === 1 && listeners[0] === clearAfterUncaught)
      process.removeListener(name, clearAfterUncaught);
  }
});

function defineDomain(target, domain) {
  ObjectDefineProperty(target, "domain", { __proto__: null, configurable: true, enumerable: false, value: domain, writable: true });
}

class Domain extends EventEmitter {
  constructor() {
    super();
    this.members = [];
    var self = this;
    // Counted after the change ('newListener' comes before the listener is added).
    this.on("removeListener", noteListeners);
    this.on("newListener", (name) => {
      if (name === "error") process.nextTick(() => noteListeners.@call(self));
      listeningDomains.add(self);
      updateExceptionCapture();
    });
  }
}

Domain.prototype.members = @undefined;

Domain.prototype._errorHandler = function _errorHandler(er) {
  var caught = false;
  if ((typeof er === "object" && er !== null) || typeof er === "function") {
    defineDomain(er, this);
    er.domainThrown = true;
  }
  // The handler does not run inside the domain it handles for.
  while (current() === this && stack.length > 0) this.exit();
  if (stack.length === 0 && current() === this) setActive(null);
  if (stack.length === 0) {
    if (EventEmitter.listenerCount(this, "error") > 0) {
      setCapture(null);
      try {
        caught = this.emit("error", er);
      } finally {
        updateExceptionCapture();
      }
    }
  } else {
    try {
      caught = this.emit("error", er);
    } catch (er2) {
      // The handler threw: an outer domain may catch that, or the process gets it.
      updateExceptionCapture();
      if (stack.length) {
        caught = current()._errorHandler(er2);
      } else {
        throw er2;
      }
    }
  }
  clearAfterUncaught();
  return caught;
};

Domain.prototype.enter = function enter() {
  if (stack.length === 0) baseDomain = contextDomain.getStore();
  stack.push(this);
  setActive(this);
};

Domain.prototype.exit = function exit() {
  var index = stack.lastIndexOf(this);
  if (index === -1) return;
  stack.splice(index);
  setActive(stack.length === 0 ? (baseDomain === this ? @undefined : baseDomain) : stack[stack.length - 1]);
};

Domain.prototype.add = function add(ee) {
  if (ee.domain === this) return;
  if (ee.domain) ee.domain.remove(ee);
  // A domain added to one of its own members would route errors in a circle.
  if (this.domain && ee instanceof Domain) {
    for (var d = this.domain; d; d = d.domain) if (ee === d) return;
  }
  defineDomain(ee, this);
  this.members.push(ee);
};

Domain.prototype.remove = function remove(ee) {
  ee.domain = null;
  var index = this.members.indexOf(ee);
  if (index !== -1) this.members.splice(index, 1);
};

Domain.prototype.run = function run(fn, ...args) {
  return insideDomain(this, fn, this, args);
};

// Runs `fn` inside `domain`, as enter and exit around it would.
function insideDomain(domain, fn, thisArg, args) {
  domain.enter();
  var result = ReflectApply(fn, thisArg, args);
  domain.exit();
  return result;
}

// An intercepted callback's first argument is its error: an Error goes to the domain, and the
// callback gets the arguments after it.
Domain.prototype.intercept = function intercept(cb) {
  var domain = this;
  return function runIntercepted(...args) {
    var error = args[0];
    if (error && error instanceof Error) {
      error.domainBound = cb;
      error.domainThrown = false;
      defineDomain(error, domain);
      domain.emit("error", error);
      return;
    }
    return insideDomain(domain, cb, this, args.slice(1));
  };
};

Domain.prototype.bind = function bind(cb) {
  var domain = this;
  function runBound(...args) {
    return insideDomain(domain, cb, this, args);
  }
  defineDomain(runBound, this);
  return runBound;
};

// Emitters ---------------------------------------------------------------------------------------

EventEmitter.usingDomains = true;

var eventInit = EventEmitter.init;
EventEmitter.init = function init(opts) {
  defineDomain(this, null);
  var active = current();
  if (active && !(this instanceof Domain)) this.domain = active;
  return ReflectApply(eventInit, this, [opts]);
};

// Runs `fn` with the active domain, and the entries for it on top of the stack, left: a domain's
// 'error' handler does not run inside the domain it handles for. The stack is as it was after.
function outsideActiveDomain(fn) {
  var saved = stack.slice();
  var active = current();
  var keep = stack.length;
  while (keep > 0 && stack[keep - 1] === active)
    keep--;
  stack.length = keep;
  setActive(keep > 0 ? stack[keep - 1] : null);
  try {
    fn();
  } finally {
    stack.length = 0;
    stack.push(...saved);
    setActive(active);
  }
}

var eventEmit = EventEmitter.prototype.emit;
EventEmitter.prototype.emit = function emit(...args) {
  var domain = this.domain;
  var type = args[0];
  var shouldEmitError = type === "error" && this.listenerCount(type) > 0;
  if (shouldEmitError || domain === null || domain === @undefined || this === process)
    return ReflectApply(eventEmit, this, args);
  if (type === "error") {
    var er = args.length > 1 && args[1] ? args[1] : @makeErrorWithCode(ERR_UNHANDLED_ERROR);
    if (typeof er === "object") {
      er.domainEmitter = this;
      defineDomain(er, domain);
      er.domainThrown = false;
    }
    outsideActiveDomain(() => domain.emit("error", er));
    return false;
  }
  return insideDomain(domain, eventEmit, this, args);
};

function createDomain() {
  return new Domain();
}

exports._stack = stack;
exports.Domain = Domain;
exports.createDomain = createDomain;
exports.create = createDomain;

export default exports;
