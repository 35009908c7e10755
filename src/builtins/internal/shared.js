// internal:shared: the error codes and small helpers the stream modules share.
var internalErrors = require("internal:errors");

var kTypes = ["string", "function", "number", "object", "Function", "Object", "boolean", "bigint", "symbol"];
var classRegExp = /^([A-Z][a-z0-9]*)+$/;

function joinList(list, last) {
  if (list.length <= 2)
    return list.join(" " + last + " ");
  return list.slice(0, -1).join(", ") + ", " + last + " " + list[list.length - 1];
}

// Node's "of type X or an instance of Y" text for a list of expected types.
function expectedText(expected) {
  if (!Array.isArray(expected))
    return expected;
  var types = [], instances = [], other = [];
  for (var i = 0; i < expected.length; i++) {
    var value = expected[i];
    if (kTypes.includes(value))
      types.push(value.toLowerCase());
    else if (classRegExp.test(value))
      instances.push(value);
    else
      other.push(value);
  }
  var text = "";
  if (types.length)
    text += joinList(types, "or");
  if (instances.length) {
    if (text)
      text += " or ";
    text += "an instance of " + joinList(instances, "or");
  }
  if (other.length) {
    if (text)
      text += " or ";
    text += joinList(other, "or");
  }
  return text;
}

var codes = {
  ERR_ILLEGAL_CONSTRUCTOR: function () { return @makeErrorWithCode(ERR_ILLEGAL_CONSTRUCTOR); },
  ERR_INVALID_ARG_TYPE: function (name, expected, actual) { return @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, expectedText(expected), actual); },
  ERR_INVALID_ARG_VALUE: function (name, value, reason) { return @makeErrorWithCode(ERR_INVALID_ARG_VALUE, name, value, reason); },
  ERR_INVALID_RETURN_VALUE: function (expected, fn, value) { return @makeErrorWithCode(ERR_INVALID_RETURN_VALUE, expected, fn, value); },
  ERR_METHOD_NOT_IMPLEMENTED: function (name) { return @makeErrorWithCode(ERR_METHOD_NOT_IMPLEMENTED, name); },
  // Only the names given are listed: a missing one would read "undefined".
  ERR_MISSING_ARGS: function (a, b, c) {
    if (arguments.length <= 1) return @makeErrorWithCode(ERR_MISSING_ARGS, a);
    if (arguments.length === 2) return @makeErrorWithCode(ERR_MISSING_ARGS, a, b);
    return @makeErrorWithCode(ERR_MISSING_ARGS, a, b, c);
  },
  ERR_MULTIPLE_CALLBACK: function () { return @makeErrorWithCode(ERR_MULTIPLE_CALLBACK); },
  ERR_OUT_OF_RANGE: function (name, range, value) { return @makeErrorWithCode(ERR_OUT_OF_RANGE, name, range, value); },
  ERR_STREAM_ALREADY_FINISHED: function (name) { return @makeErrorWithCode(ERR_STREAM_ALREADY_FINISHED, name); },
  ERR_STREAM_CANNOT_PIPE: function () { return @makeErrorWithCode(ERR_STREAM_CANNOT_PIPE); },
  ERR_STREAM_DESTROYED: function (name) { return @makeErrorWithCode(ERR_STREAM_DESTROYED, name); },
  ERR_STREAM_NULL_VALUES: function () { return @makeErrorWithCode(ERR_STREAM_NULL_VALUES); },
  ERR_STREAM_PREMATURE_CLOSE: function () { return @makeErrorWithCode(ERR_STREAM_PREMATURE_CLOSE); },
  ERR_STREAM_PUSH_AFTER_EOF: function () { return @makeErrorWithCode(ERR_STREAM_PUSH_AFTER_EOF); },
  ERR_STREAM_UNSHIFT_AFTER_END_EVENT: function () { return @makeErrorWithCode(ERR_STREAM_UNSHIFT_AFTER_END_EVENT); },
  ERR_STREAM_WRITE_AFTER_END: function () { return @makeErrorWithCode(ERR_STREAM_WRITE_AFTER_END); },
  // The encoding reads as node's %s shows it ({} for an object).
  ERR_UNKNOWN_ENCODING: function (encoding) { return @makeErrorWithCode(ERR_UNKNOWN_ENCODING, format("%s", encoding)); },
};

var kResistStopPropagation = Symbol("kResistStopPropagation");
var SymbolDispose = Symbol.dispose || Symbol.for("nodejs.dispose");
var AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;

function once(callback) {
  var called = false;
  return function (...args) {
    if (called)
      return;
    called = true;
    callback.apply(this, args);
  };
}

function createDeferredPromise() {
  var resolve, reject;
  var promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function addAbortListener(signal, listener) {
  if (signal === @undefined)
    throw codes.ERR_INVALID_ARG_TYPE("signal", "AbortSignal", signal);
  var validators = require("internal:validators");
  validators.validateAbortSignal(signal, "signal");
  validators.validateFunction(listener, "listener");
  var removeEventListener;
  if (signal.aborted) {
    queueMicrotask(() => listener());
  } else {
    signal.addEventListener("abort", listener, { __proto__: null, once: true, [kResistStopPropagation]: true });
    removeEventListener = () => {
      signal.removeEventListener("abort", listener);
    };
  }
  return {
    __proto__: null,
    [SymbolDispose]() {
      if (removeEventListener)
        removeEventListener();
    },
  };
}

function AbortSignalAny(signals) {
  if (signals.length === 1)
    return signals[0];
  return AbortSignal.any(signals);
}

function isBlob(value) {
  return typeof Blob !== "undefined" && value instanceof Blob;
}

function format(...args) {
  return require("node:util").format(...args);
}

function inspect(...args) {
  return require("node:util").inspect(...args);
}

// `callback` gets the resolved logger on first use, as node:util's does, so a caller can swap its
// variable for it (a no-op when the section is off) and stop paying for this wrapper.
function debuglog(name, callback) {
  var log;
  return function (...args) {
    if (log === @undefined)
      log = require("node:util").debuglog(name, callback);
    log(...args);
  };
}

function deprecate(fn, message, code) {
  return require("node:util").deprecate(fn, message, code);
}

function promisify(fn) {
  return new Promise((resolve, reject) => {
    fn((err, ...args) => {
      if (err)
        return reject(err);
      return resolve(...args);
    });
  });
}
promisify.custom = Symbol.for("nodejs.util.promisify.custom");

// Modules that time their work (http, http2) hand entries to node:perf_hooks' observers through
// this, without loading perf_hooks: until it is loaded nobody observes.
var performanceSink = {
  __proto__: null,
  observes(type) {
    return false;
  },
  enqueue(name, type, startTime, duration, detail) {},
  now() {
    return process.uptime() * 1000;
  },
};

// Functions of built-in code are not constructors, so a built-in class's constructor is script code
// made here that hands its named parameters to `init` (an arguments object through Reflect.apply
// cost more than the construction). The engine sizes a new object from the `this.x =` stores in
// its constructor's own text: `fields`, the number the instance ends up with, are stored in a branch
// that never runs, or a 40-field object starts with room for 6 and is copied as it grows.
var callInit = (init, self, a, b, c, d) => init.@call(self, a, b, c, d);
// With `newWhenCalled`, a call without `new` constructs, as node's net.Socket and net.Server do.
function constructorFor(name, parameters, init, fields, newWhenCalled) {
  var stores = "";
  for (var i = 0; i < fields; i++)
    stores += "this.f" + i + " = 0; ";
  var guard = newWhenCalled ? "if (!(this instanceof " + name + ")) return new " + name + "(" + parameters + "); " : "";
  // callInit always gets all its parameters: a shorter call goes through the engine's arity fix-up.
  var forwarded = parameters ? parameters.split(", ") : [];
  while (forwarded.length < 4)
    forwarded.push("undefined");
  return @functionFromText("init", "call",
    "return function " + name + "(" + parameters + ") { " + guard + "if (init === undefined) { " + stores + "} " +
    "return call(init, this, " + forwarded.join(", ") + "); };")(init, callInit);
}

// A callback run in a promise reaction, where its throw would only reject that reaction: the throw
// is the program's, and goes the uncaught way as from any other callback.
function throwUncaught(error) {
  throw error;
}

function callOutside(callback, ...args) {
  try {
    callback(...args);
  } catch (thrown) {
    process.nextTick(throwUncaught, thrown);
  }
}

export default {
  codes,
  throwUncaught,
  callOutside,
  performanceSink,
  constructorFor,
  AbortError: internalErrors.AbortError,
  aggregateTwoErrors: internalErrors.aggregateTwoErrors,
  kEmptyObject: Object.freeze({ __proto__: null }),
  kResistStopPropagation,
  once,
  createDeferredPromise,
  addAbortListener,
  AbortSignalAny,
  isBlob,
  format,
  inspect,
  debuglog,
  deprecate,
  promisify,
  types: {
    isAsyncFunction(fn) {
      return fn instanceof AsyncFunction;
    },
    isArrayBufferView(value) {
      return ArrayBuffer.isView(value);
    },
  },
};
