// node:assert as node 20 documents it. The deep comparisons are the runtime's native ones
// (Kiv.deepEquals, loose and strict); failures throw AssertionError with node's messages.
var AssertionError = require("internal:assert/assertion_error");
var { inspect } = require("internal:util/inspect");
var { validateFunction } = require("internal:validators");
var { isPromise, isRegExp, isNativeError } = require("node:util/types");

var { isDeepEqual, isDeepStrictEqual } = require("internal:assert/utils");
var noException = {};
// Node's wording of the accepted kinds ("function or an instance of ..."), given whole.
var errorTypes = "function or an instance of Error, RegExp, or Object";
var failWarned = false;

function isError(value) {
  return isNativeError(value) || value instanceof Error;
}

function innerFail(details) {
  if (details.message instanceof Error)
    throw details.message;
  throw new AssertionError(details);
}

function innerOk(fn, argLen, value, message) {
  if (value)
    return;
  var generatedMessage = false;
  if (argLen === 0) {
    generatedMessage = true;
    message = "No value argument passed to `assert.ok()`";
  } else if (message == null) {
    // Node quotes the call's source text here; without a file reader the values stand in.
    generatedMessage = true;
  } else if (message instanceof Error) {
    throw message;
  }
  var error = new AssertionError({ actual: value, expected: true, message, operator: "==", stackStartFn: fn });
  error.generatedMessage = generatedMessage;
  throw error;
}

function ok(...args) {
  innerOk(ok, args.length, ...args);
}

function assert(...args) {
  innerOk(assert, args.length, ...args);
}

function fail(actual, expected, message, operator, stackStartFn) {
  var argsLen = arguments.length;
  var internalMessage = false;
  if (actual == null && argsLen <= 1) {
    internalMessage = true;
    message = "Failed";
  } else if (argsLen === 1) {
    message = actual;
    actual = @undefined;
  } else {
    if (!failWarned) {
      failWarned = true;
      process.emitWarning("assert.fail() with more than one argument is deprecated. Please use assert.strictEqual() instead or only pass a message.", "DeprecationWarning", "DEP0094");
    }
    if (argsLen === 2)
      operator = "!=";
  }
  if (message instanceof Error)
    throw message;
  var error = new AssertionError({ actual, expected, operator: operator === @undefined ? "fail" : operator, stackStartFn: stackStartFn || fail, message });
  if (internalMessage)
    error.generatedMessage = true;
  throw error;
}

function missingArgs() {
  return @makeErrorWithCode(ERR_MISSING_ARGS, "actual", "expected");
}

function equal(actual, expected, message) {
  if (arguments.length < 2)
    throw missingArgs();
  if (actual != expected && (!Number.isNaN(actual) || !Number.isNaN(expected)))
    innerFail({ actual, expected, message, operator: "==", stackStartFn: equal });
}

function notEqual(actual, expected, message) {
  if (arguments.length < 2)
    throw missingArgs();
  if (actual == expected || (Number.isNaN(actual) && Number.isNaN(expected)))
    innerFail({ actual, expected, message, operator: "!=", stackStartFn: notEqual });
}

function deepEqual(actual, expected, message) {
  if (arguments.length < 2)
    throw missingArgs();
  if (!isDeepEqual(actual, expected))
    innerFail({ actual, expected, message, operator: "deepEqual", stackStartFn: deepEqual });
}

function notDeepEqual(actual, expected, message) {
  if (arguments.length < 2)
    throw missingArgs();
  if (isDeepEqual(actual, expected))
    innerFail({ actual, expected, message, operator: "notDeepEqual", stackStartFn: notDeepEqual });
}

function deepStrictEqual(actual, expected, message) {
  if (arguments.length < 2)
    throw missingArgs();
  if (!isDeepStrictEqual(actual, expected))
    innerFail({ actual, expected, message, operator: "deepStrictEqual", stackStartFn: deepStrictEqual });
}

function notDeepStrictEqual(actual, expected, message) {
  if (arguments.length < 2)
    throw missingArgs();
  if (isDeepStrictEqual(actual, expected))
    innerFail({ actual, expected, message, operator: "notDeepStrictEqual", stackStartFn: notDeepStrictEqual });
}

function strictEqual(actual, expected, message) {
  if (arguments.length < 2)
    throw missingArgs();
  if (!Object.is(actual, expected))
    innerFail({ actual, expected, message, operator: "strictEqual", stackStartFn: strictEqual });
}

function notStrictEqual(actual, expected, message) {
  if (arguments.length < 2)
    throw missingArgs();
  if (Object.is(actual, expected))
    innerFail({ actual, expected, message, operator: "notStrictEqual", stackStartFn: notStrictEqual });
}

// The compared keys of an error and its expectation, for a readable diff.
class Comparison {
  constructor(object, keys, actual) {
    for (var key of keys) {
      if (key in object) {
        if (actual !== @undefined && typeof actual[key] === "string" && isRegExp(object[key]) && object[key].exec(actual[key]) !== null)
          this[key] = actual[key];
        else
          this[key] = object[key];
      }
    }
  }
}

function compareExceptionKey(actual, expected, key, message, keys, fn) {
  if (key in actual && isDeepStrictEqual(actual[key], expected[key]))
    return;
  if (!message) {
    var a = new Comparison(actual, keys);
    var b = new Comparison(expected, keys, actual);
    var error = new AssertionError({ actual: a, expected: b, operator: "deepStrictEqual", stackStartFn: fn });
    error.actual = actual;
    error.expected = expected;
    error.operator = fn.name;
    throw error;
  }
  innerFail({ actual, expected, message, operator: fn.name, stackStartFn: fn });
}

function expectedException(actual, expected, message, fn) {
  var generatedMessage = false;
  var throwError = false;
  if (typeof expected !== "function") {
    if (isRegExp(expected)) {
      var text = String(actual);
      if (expected.exec(text) !== null)
        return;
      if (!message) {
        generatedMessage = true;
        message = `The input did not match the regular expression ${inspect(expected)}. Input:\n\n${inspect(text)}\n`;
      }
      throwError = true;
    } else if (typeof actual !== "object" || actual === null) {
      var primitiveError = new AssertionError({ actual, expected, message, operator: "deepStrictEqual", stackStartFn: fn });
      primitiveError.operator = fn.name;
      throw primitiveError;
    } else {
      // A validation object: each of its keys (and an error's name and message) must match.
      var keys = Object.keys(expected);
      if (expected instanceof Error)
        keys.push("name", "message");
      else if (keys.length === 0)
        throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "error", expected, "may not be an empty object");
      for (var key of keys) {
        if (typeof actual[key] === "string" && isRegExp(expected[key]) && expected[key].exec(actual[key]) !== null)
          continue;
        compareExceptionKey(actual, expected, key, message, keys, fn);
      }
      return;
    }
  } else if (expected.prototype !== @undefined && actual instanceof expected) {
    return;
  } else if (Object.prototype.isPrototypeOf.@call(Error, expected)) {
    if (!message) {
      generatedMessage = true;
      message = `The error is expected to be an instance of "${expected.name}". Received `;
      if (isError(actual)) {
        var name = (actual.constructor && actual.constructor.name) || actual.name;
        if (expected.name === name)
          message += "an error with identical name but a different prototype.";
        else
          message += `"${name}"`;
        if (actual.message)
          message += `\n\nError message:\n\n${actual.message}`;
      } else {
        message += `"${inspect(actual, { depth: -1 })}"`;
      }
    }
    throwError = true;
  } else {
    // A validation function must return true.
    var result = Reflect.apply(expected, {}, [actual]);
    if (result !== true) {
      if (!message) {
        generatedMessage = true;
        var fnName = expected.name ? `"${expected.name}" ` : "";
        message = `The ${fnName}validation function is expected to return "true". Received ${inspect(result)}`;
        if (isError(actual))
          message += `\n\nCaught error:\n\n${actual}`;
      }
      throwError = true;
    }
  }
  if (throwError) {
    var error = new AssertionError({ actual, expected, message, operator: fn.name, stackStartFn: fn });
    error.generatedMessage = generatedMessage;
    throw error;
  }
}

function getActual(fn) {
  validateFunction(fn, "fn");
  try {
    fn();
  } catch (error) {
    return error;
  }
  return noException;
}

function checkIsPromise(value) {
  return isPromise(value) || (value !== null && typeof value === "object" && typeof value.then === "function" && typeof value.catch === "function");
}

async function waitForActual(promiseFn) {
  var resultPromise;
  if (typeof promiseFn === "function") {
    resultPromise = promiseFn();
    if (!checkIsPromise(resultPromise))
      throw @makeErrorWithCode(ERR_INVALID_RETURN_VALUE, "instance of Promise", "promiseFn", resultPromise);
  } else if (checkIsPromise(promiseFn)) {
    resultPromise = promiseFn;
  } else {
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "promiseFn", "function or an instance of Promise", promiseFn);
  }
  try {
    await resultPromise;
  } catch (error) {
    return error;
  }
  return noException;
}

function expectsError(stackStartFn, actual, error, message) {
  if (typeof error === "string") {
    if (arguments.length === 4)
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "error", errorTypes, error);
    if (typeof actual === "object" && actual !== null) {
      if (actual.message === error)
        throw @makeErrorWithCode(ERR_AMBIGUOUS_ARGUMENT, "error/message", `The error message "${actual.message}" is identical to the message.`);
    } else if (actual === error) {
      throw @makeErrorWithCode(ERR_AMBIGUOUS_ARGUMENT, "error/message", `The error "${actual}" is identical to the message.`);
    }
    message = error;
    error = @undefined;
  } else if (error != null && typeof error !== "object" && typeof error !== "function") {
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "error", errorTypes, error);
  }
  if (actual === noException) {
    var details = "";
    if (error && error.name)
      details += ` (${error.name})`;
    details += message ? `: ${message}` : ".";
    var fnType = stackStartFn === rejects ? "rejection" : "exception";
    innerFail({ actual: @undefined, expected: error, operator: stackStartFn.name, message: `Missing expected ${fnType}${details}`, stackStartFn });
  }
  if (!error)
    return;
  expectedException(actual, error, message, stackStartFn);
}

function hasMatchingError(actual, expected) {
  if (typeof expected !== "function") {
    if (isRegExp(expected))
      return expected.exec(String(actual)) !== null;
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "expected", "function or an instance of RegExp", expected);
  }
  if (expected.prototype !== @undefined && actual instanceof expected)
    return true;
  if (Object.prototype.isPrototypeOf.@call(Error, expected))
    return false;
  return Reflect.apply(expected, {}, [actual]) === true;
}

function expectsNoError(stackStartFn, actual, error, message) {
  if (actual === noException)
    return;
  if (typeof error === "string") {
    message = error;
    error = @undefined;
  }
  if (!error || hasMatchingError(actual, error)) {
    var details = message ? `: ${message}` : ".";
    var fnType = stackStartFn === doesNotReject ? "rejection" : "exception";
    innerFail({
      actual,
      expected: error,
      operator: stackStartFn.name,
      message: `Got unwanted ${fnType}${details}\nActual message: "${actual && actual.message}"`,
      stackStartFn,
    });
  }
  throw actual;
}

function throws(promiseFn, ...args) {
  expectsError(throws, getActual(promiseFn), ...args);
}

async function rejects(promiseFn, ...args) {
  expectsError(rejects, await waitForActual(promiseFn), ...args);
}

function doesNotThrow(fn, ...args) {
  expectsNoError(doesNotThrow, getActual(fn), ...args);
}

async function doesNotReject(fn, ...args) {
  expectsNoError(doesNotReject, await waitForActual(fn), ...args);
}

function ifError(err) {
  if (err === null || err === @undefined)
    return;
  var message = "ifError got unwanted exception: ";
  if (typeof err === "object" && typeof err.message === "string") {
    if (err.message.length === 0 && err.constructor)
      message += err.constructor.name;
    else
      message += err.message;
  } else {
    message += inspect(err);
  }
  var newErr = new AssertionError({ actual: err, expected: null, operator: "ifError", message, stackStartFn: ifError });
  // The new error's frames up to the first one the original shares, then the original's.
  var origStack = err.stack;
  if (typeof origStack === "string") {
    var origStackStart = origStack.indexOf("\n    at");
    if (origStackStart !== -1) {
      var originalFrames = origStack.slice(origStackStart + 1).split("\n");
      var newFrames = newErr.stack.split("\n");
      for (var errFrame of originalFrames) {
        var pos = newFrames.indexOf(errFrame);
        if (pos !== -1) {
          newFrames = newFrames.slice(0, pos);
          break;
        }
      }
      newErr.stack = `${newFrames.join("\n")}\n${originalFrames.join("\n")}`;
    }
  }
  throw newErr;
}

function internalMatch(string, regexp, message, fn) {
  if (!isRegExp(regexp))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "regexp", "RegExp", regexp);
  var wantMatch = fn === match;
  if (typeof string === "string" && (regexp.exec(string) !== null) === wantMatch)
    return;
  if (message instanceof Error)
    throw message;
  var generatedMessage = !message;
  message = message || (typeof string !== "string"
    ? `The "string" argument must be of type string. Received type ${typeof string} (${inspect(string)})`
    : (wantMatch ? "The input did not match the regular expression " : "The input was expected to not match the regular expression ") +
      `${inspect(regexp)}. Input:\n\n${inspect(string)}\n`);
  var error = new AssertionError({ actual: string, expected: regexp, message, operator: fn.name, stackStartFn: fn });
  error.generatedMessage = generatedMessage;
  throw error;
}

function match(string, regexp, message) {
  internalMatch(string, regexp, message, match);
}

function doesNotMatch(string, regexp, message) {
  internalMatch(string, regexp, message, doesNotMatch);
}

function strict(...args) {
  innerOk(strict, args.length, ...args);
}

var CallTracker;

Object.assign(assert, {
  fail,
  AssertionError,
  ok,
  equal,
  notEqual,
  deepEqual,
  notDeepEqual,
  deepStrictEqual,
  notDeepStrictEqual,
  strictEqual,
  notStrictEqual,
  throws,
  rejects,
  doesNotThrow,
  doesNotReject,
  ifError,
  match,
  doesNotMatch,
});
Object.assign(strict, assert, {
  equal: strictEqual,
  deepEqual: deepStrictEqual,
  notEqual: notStrictEqual,
  notDeepEqual: notDeepStrictEqual,
});
// Loaded on first use: most programs never track calls.
var callTrackerDescriptor = {
  __proto__: null,
  get() {
    return CallTracker ??= require("node:util").deprecate(require("internal:assert/calltracker"), "assert.CallTracker is deprecated.", "DEP0173");
  },
  set(value) {
    CallTracker = value;
  },
  enumerable: true,
  configurable: true,
};
Object.defineProperty(assert, "CallTracker", callTrackerDescriptor);
Object.defineProperty(strict, "CallTracker", callTrackerDescriptor);
assert.strict = strict;
strict.strict = strict;

export default assert;
