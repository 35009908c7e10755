// node:util as node 20 documents it. inspect and the format directives print through the
// console's value formatter (internal:util/inspect); the deep comparison is assert's.
var { inspect, format, formatWithOptions, stripVTControlCharacters } = require("internal:util/inspect");
var { validateFunction, validateString, validateBoolean, validateOneOf, validateAbortSignal, validateNumber } = require("internal:validators");
var { nodeError, hideStackFrames } = require("internal:errors");
var types = require("node:util/types");
var { MIMEParams, MIMEType } = require("internal:util/mime");

var customPromisified = Symbol.for("nodejs.util.promisify.custom");
var customPromisifyArgs = Symbol("customPromisifyArgs");

function promisify(original) {
  validateFunction(original, "original");
  if (original[customPromisified]) {
    var custom = original[customPromisified];
    validateFunction(custom, "util.promisify.custom");
    return Object.defineProperty(custom, customPromisified, { __proto__: null, value: custom, enumerable: false, writable: false, configurable: true });
  }
  // Callbacks that give several values name them (node's own callbacks mark themselves so).
  var argumentNames = original[customPromisifyArgs];
  function fn(...args) {
    return new Promise((resolve, reject) => {
      args.push((error, ...values) => {
        if (error)
          return reject(error);
        if (argumentNames !== @undefined && values.length > 1) {
          var named = {};
          for (var i = 0; i < argumentNames.length; i++)
            named[argumentNames[i]] = values[i];
          resolve(named);
        } else {
          resolve(values[0]);
        }
      });
      Reflect.apply(original, this, args);
    });
  }
  Object.setPrototypeOf(fn, Object.getPrototypeOf(original));
  Object.defineProperty(fn, customPromisified, { __proto__: null, value: fn, enumerable: false, writable: false, configurable: true });
  var descriptors = Object.getOwnPropertyDescriptors(original);
  for (var key of Reflect.ownKeys(descriptors))
    Object.setPrototypeOf(descriptors[key], null);
  return Object.defineProperties(fn, descriptors);
}
promisify.custom = customPromisified;

// As node's, setTimeout and setImmediate name their promise forms (node:timers/promises), so that
// promisify gives those: a timer takes its callback first and calls it with no error.
for (let name of ["setTimeout", "setImmediate"]) {
  let timer = globalThis[name];
  if (typeof timer === "function" && timer[customPromisified] === @undefined) {
    Object.defineProperty(timer, customPromisified, {
      __proto__: null,
      enumerable: true,
      configurable: true,
      get() {
        return require("node:timers/promises")[name];
      },
    });
  }
}

function callbackifyOnRejected(reason, cb) {
  // A falsy rejection still reaches the callback as an error.
  if (!reason)
    reason = hideStackFrames(nodeError(Error, "ERR_FALSY_VALUE_REJECTION", "Promise was rejected with falsy value", { reason }), callbackifyOnRejected);
  return cb(reason);
}

function callbackify(original) {
  validateFunction(original, "original");
  function callbackified(...args) {
    var maybeCb = args.pop();
    validateFunction(maybeCb, "last argument");
    var cb = maybeCb.bind(this);
    Reflect.apply(original, this, args).then(
      (value) => process.nextTick(cb, null, value),
      (reason) => process.nextTick(callbackifyOnRejected, reason, cb));
  }
  var descriptors = Object.getOwnPropertyDescriptors(original);
  if (typeof descriptors.length.value === "number")
    descriptors.length.value++;
  if (typeof descriptors.name.value === "string")
    descriptors.name.value += "Callbackified";
  for (var key of Reflect.ownKeys(descriptors))
    Object.setPrototypeOf(descriptors[key], null);
  Object.defineProperties(callbackified, descriptors);
  return callbackified;
}

function inherits(ctor, superCtor) {
  if (ctor === @undefined || ctor === null)
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "ctor", "function", ctor);
  if (superCtor === @undefined || superCtor === null)
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "superCtor", "function", superCtor);
  if (superCtor.prototype === @undefined)
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "superCtor.prototype", "object", superCtor.prototype);
  Object.defineProperty(ctor, "super_", { __proto__: null, value: superCtor, writable: true, configurable: true });
  Object.setPrototypeOf(ctor.prototype, superCtor.prototype);
}

var codesWarned = new Set();

function deprecate(fn, msg, code) {
  if (code !== @undefined)
    validateString(code, "code");
  var warned = false;
  function deprecated(...args) {
    if (!warned && !process.noDeprecation) {
      warned = true;
      if (code !== @undefined) {
        if (!codesWarned.has(code)) {
          process.emitWarning(msg, "DeprecationWarning", code, deprecated);
          codesWarned.add(code);
        }
      } else {
        process.emitWarning(msg, "DeprecationWarning", deprecated);
      }
    }
    if (new.target)
      return Reflect.construct(fn, args, new.target);
    return Reflect.apply(fn, this, args);
  }
  Object.setPrototypeOf(deprecated, fn);
  // Defined: a class's own prototype property is read-only and would refuse an assignment.
  if (fn.prototype)
    Object.defineProperty(deprecated, "prototype", { __proto__: null, value: fn.prototype, writable: true, enumerable: false, configurable: false });
  return deprecated;
}

// debuglog: sections named in NODE_DEBUG (comma-separated, "*" a wildcard, any case) print to
// standard error as "SECTION <pid>: message"; the environment is read on the first call.
var debugImpls;
var testEnabled;

function initializeDebugEnv(debugEnv) {
  debugImpls = { __proto__: null };
  if (debugEnv) {
    debugEnv = debugEnv.replace(/[|\\{}()[\]^$+?.]/g, "\\$&").replaceAll("*", ".*").replaceAll(",", "$|^");
    var pattern = new RegExp(`^${debugEnv}$`, "i");
    testEnabled = (section) => pattern.exec(section) !== null;
  } else {
    testEnabled = () => false;
  }
}

function debuglogImpl(enabled, section) {
  if (debugImpls[section] === @undefined) {
    if (enabled) {
      var pid = process.pid;
      if (section === "HTTP" || section === "HTTP2")
        process.emitWarning("Setting the NODE_DEBUG environment variable to '" + section.toLowerCase() + "' can expose sensitive data (such as passwords, tokens and authentication headers) in the resulting log.");
      debugImpls[section] = function debug(...args) {
        // Coloured as the console would colour standard error.
        var colors = shouldColorize(process.stderr);
        var list = [{ colors }];
        for (var i = 0; i < args.length; i++)
          @putByValDirect(list, i + 1, args[i]);
        var message = formatWithOptions.@apply(@undefined, list);
        process.stderr.write(format("%s %s: %s\n", section, inspect(pid, { colors }), message));
      };
    } else {
      debugImpls[section] = function () {};
    }
  }
  return debugImpls[section];
}

function debuglog(section, cb) {
  var enabled;
  function init() {
    if (debugImpls === @undefined)
      initializeDebugEnv(process.env.NODE_DEBUG);
    section = section.toUpperCase();
    enabled = testEnabled(section);
  }
  var debug = (...args) => {
    init();
    debug = debuglogImpl(enabled, section);
    if (typeof cb === "function")
      cb(debug);
    debug.@apply(@undefined, args);
  };
  var test = () => {
    init();
    test = () => enabled;
    return enabled;
  };
  // Called with the arguments list as it is: a spread would need the array iterator, which a
  // program may have taken away (the REPL logs each of its inputs through here).
  var logger = (...args) => debug.@apply(@undefined, args);
  Object.defineProperty(logger, "enabled", {
    __proto__: null,
    get() {
      return test();
    },
    configurable: true,
    enumerable: true,
  });
  return logger;
}

var { isDeepStrictEqual } = require("internal:assert/utils");

var internalErrorName = @lazy(internal_error_name);

function getSystemErrorName(err) {
  validateNumber(err, "err");
  if (err >= 0 || !Number.isSafeInteger(err))
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "err", "a negative integer", err);
  return internalErrorName(err);
}

function toUSVString(input) {
  return `${input}`.toWellFormed();
}

function escapeStyleCode(code) {
  return `\u001b[${code}m`;
}

// Whether a stream takes colours: FORCE_COLOR, NO_COLOR and NODE_DISABLE_COLORS as node reads
// them, then the stream's own terminal test.
function shouldColorize(stream) {
  var env = process.env;
  // Forced colours count when they give more than two: "", "1", "true", "2" or "3".
  if (env.FORCE_COLOR !== @undefined)
    return env.FORCE_COLOR === "" || env.FORCE_COLOR === "1" || env.FORCE_COLOR === "true" || env.FORCE_COLOR === "2" || env.FORCE_COLOR === "3";
  if (env.NO_COLOR !== @undefined || env.NODE_DISABLE_COLORS !== @undefined || env.TERM === "dumb")
    return false;
  return !!(stream && stream.isTTY);
}

function styleText(format, text, { validateStream = true, stream = process.stdout } = {}) {
  validateString(text, "text");
  validateBoolean(validateStream, "options.validateStream");
  if (validateStream) {
    var streams = require("internal:streams/utils");
    if (!streams.isReadableStream(stream) && !streams.isWritableStream(stream) && !streams.isNodeStream(stream))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "stream", ["ReadableStream", "WritableStream", "Stream"], stream);
  }
  var skipColorize = validateStream && !shouldColorize(stream);
  var formats = Array.isArray(format) ? format : [format];
  var left = "";
  var right = "";
  for (var key of formats) {
    var codes = inspect.colors[key];
    if (codes == null)
      validateOneOf(key, "format", Object.keys(inspect.colors));
    left += escapeStyleCode(codes[0]);
    right = escapeStyleCode(codes[1]) + right;
  }
  return skipColorize ? text : left + text + right;
}

// Async as node's: bad arguments reject rather than throw.
async function aborted(signal, resource) {
  if (signal === @undefined)
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "signal", "AbortSignal", signal);
  validateAbortSignal(signal, "signal");
  if (typeof resource !== "object" || resource === null)
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "resource", "object", resource);
  if (signal.aborted)
    return;
  // The promise settles with the abort event; `resource` only has to stay alive meanwhile.
  return new Promise((resolve) => signal.addEventListener("abort", resolve, { once: true }));
}

var months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

function pad(n) {
  return n.toString().padStart(2, "0");
}

function log(...args) {
  var d = new Date();
  var time = [pad(d.getHours()), pad(d.getMinutes()), pad(d.getSeconds())].join(":");
  console.log("%s - %s", `${d.getDate()} ${months[d.getMonth()]} ${time}`, format(...args));
}

function _extend(target, source) {
  if (source === null || typeof source !== "object")
    return target;
  var keys = Object.keys(source);
  var i = keys.length;
  while (i--)
    target[keys[i]] = source[keys[i]];
  return target;
}

function _errnoException(err, syscall, original) {
  var name = internalErrorName(err);
  var message = original ? `${syscall} ${name} ${original}` : `${syscall} ${name}`;
  var error = new Error(message);
  error.errno = err;
  error.code = name;
  error.syscall = syscall;
  return error;
}

// [name, description] of every system error number, from the uv binding's table.
var systemErrorMap;
function getSystemErrorMap() {
  return new Map((systemErrorMap ??= process.binding("uv").getErrorMap()));
}

function _exceptionWithHostPort(err, syscall, address, port, additional) {
  var name = internalErrorName(err);
  var details = "";
  if (port && port > 0)
    details = ` ${address}:${port}`;
  else if (address)
    details = ` ${address}`;
  if (additional)
    details += ` - Local (${additional})`;
  var error = new Error(`${syscall} ${name}${details}`);
  error.errno = err;
  error.code = name;
  error.syscall = syscall;
  error.address = address;
  if (port)
    error.port = port;
  return error;
}

var util = {
  getSystemErrorMap,
  _errnoException,
  _exceptionWithHostPort,
  // Deprecated in the documentation only, as node 20 has it.
  _extend,
  callbackify,
  debug: debuglog,
  debuglog,
  deprecate,
  format,
  styleText,
  formatWithOptions,
  getSystemErrorName,
  inherits,
  inspect,
  isArray: Array.isArray,
  isBoolean: (arg) => typeof arg === "boolean",
  isBuffer: (arg) => typeof globalThis.Buffer === "function" && globalThis.Buffer.isBuffer(arg),
  isNull: (arg) => arg === null,
  isNullOrUndefined: (arg) => arg === null || arg === @undefined,
  isNumber: (arg) => typeof arg === "number",
  isString: (arg) => typeof arg === "string",
  isSymbol: (arg) => typeof arg === "symbol",
  isUndefined: (arg) => arg === @undefined,
  isRegExp: types.isRegExp,
  isObject: (arg) => arg !== null && typeof arg === "object",
  isDate: types.isDate,
  isError: (arg) => types.isNativeError(arg) || arg instanceof Error,
  isFunction: (arg) => typeof arg === "function",
  isPrimitive: (arg) => arg === null || (typeof arg !== "object" && typeof arg !== "function"),
  isDeepStrictEqual,
  log,
  promisify,
  stripVTControlCharacters,
  toUSVString,
  aborted,
  types,
  parseArgs: @lazy(parse_args),
  parseEnv: @lazy(parse_env),
  MIMEParams,
  MIMEType,
  TextDecoder: globalThis.TextDecoder,
  TextEncoder: globalThis.TextEncoder,
};


// AbortSignals that can go through a MessagePort: the receiver gets a signal of its own that
// aborts, with the reason, when this one does. Each send opens a channel that carries the abort.
var kTransferMethod = Symbol.for("messaging_transfer_symbol");
var kAbortSignalInfo = "internal/abort_controller:AbortSignal";

function markTransferable(signal) {
  @Object.@defineProperty(signal, kTransferMethod, { value: transferAbortSignal, configurable: true });
  return signal;
}

function transferAbortSignal() {
  var signal = this;
  if (signal.aborted) return { data: { aborted: true, reason: signal.reason }, deserializeInfo: kAbortSignalInfo };
  var { MessageChannel } = require("node:worker_threads");
  var { port1, port2 } = new MessageChannel();
  port1.unref();
  signal.addEventListener("abort", () => {
    try {
      port1.postMessage(signal.reason);
    } catch {
      // A reason that cannot be cloned still aborts the other side, with the default reason.
      port1.postMessage(@undefined);
    }
    port1.close();
  }, { once: true });
  return { data: { aborted: false, port: port2 }, deserializeInfo: kAbortSignalInfo, transfer: [port2] };
}

function reviveAbortSignal(info, data) {
  if (data.aborted) return markTransferable(AbortSignal.abort(data.reason));
  var controller = new AbortController();
  var port = data.port;
  port.once("message", (reason) => {
    controller.abort(reason);
    port.close();
  });
  // After the listener, which refs the port: waiting for an abort holds no process open.
  port.unref();
  return markTransferable(controller.signal);
}

function transferableAbortSignal(signal) {
  if (!(signal instanceof AbortSignal))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "signal", "AbortSignal", signal);
  // A signal of its own that follows the one given, as the controller's own stays unmarked.
  return markTransferable(AbortSignal.any([signal]));
}

function transferableAbortController() {
  var controller = new AbortController();
  markTransferable(controller.signal);
  return controller;
}

util.transferableAbortSignal = transferableAbortSignal;
util.transferableAbortController = transferableAbortController;
util.@kivStructuredClone = reviveAbortSignal;

export default util;
