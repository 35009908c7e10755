// node:assert as node 20 documents it. The deep comparisons are the runtime's native ones
// (Kiv.deepEquals, loose and strict); failures throw AssertionError with node's messages.
var AssertionError = require("internal:assert/assertion_error");
var { inspect } = require("internal:util/inspect");
var { validateFunction } = require("internal:validators");
var { isPromise, isRegExp, isNativeError } = require("node:util/types");

var { isDeepEqual, isDeepStrictEqual } = require("internal:assert/utils");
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

// ok(), assert() and strict() take their value and message from however many arguments came;
// no argument at all is its own failure.
function checkTruthy(caller, args) {
  if (args[0])
    return;
  var message = args[1];
  var generated = args.length === 0 || message == null;
  if (args.length === 0)
    message = "No value argument passed to `assert.ok()`";
  else if (message instanceof Error)
    throw message;
  // A missing message quotes the call's own text from its file, as node does; where there is no
  // file to read (eval, a function made from text) the values stand in.
  if (generated && args.length > 0)
    message = callSourceMessage(caller);
  var error = new AssertionError({ actual: args[0], expected: true, message, operator: "==", stackStartFn: caller });
  error.generatedMessage = generated;
  throw error;
}

// The messages made from a call's text, by file, line and column (node keeps them too).
var callMessages = new Map();

// The caller's place read from the stack text, where Error cannot be changed (--frozen-intrinsics).
function placeFromStackText(caller) {
  var holder = {};
  Error.captureStackTrace(holder, caller);
  var lines = typeof holder.stack === "string" ? holder.stack.split("\n") : [];
  var frame = lines.find((line) => line.startsWith("    at "));
  if (!frame || frame.includes("eval at "))
    return @undefined;
  var place = /\(([^()]*):(\d+):(\d+)\)$/.exec(frame) || /^    at (?:async )?([^()]*):(\d+):(\d+)$/.exec(frame);
  if (!place)
    return @undefined;
  return { isEval: () => false, getFileName: () => place[1], getLineNumber: () => Number(place[2]), getColumnNumber: () => Number(place[3]) };
}

function isWritable(object, key) {
  var descriptor = Object.getOwnPropertyDescriptor(object, key);
  return descriptor ? !!(descriptor.writable || descriptor.set) : Object.isExtensible(object);
}

function callSourceMessage(caller) {
  var site;
  if (isWritable(Error, "prepareStackTrace") && isWritable(Error, "stackTraceLimit")) {
    var holder = {};
    var prepare = Error.prepareStackTrace;
    var limit = Error.stackTraceLimit;
    try {
      Error.prepareStackTrace = (_, sites) => sites;
      Error.stackTraceLimit = 1;
      Error.captureStackTrace(holder, caller);
      site = Array.isArray(holder.stack) ? holder.stack[0] : @undefined;
    } finally {
      Error.prepareStackTrace = prepare;
      Error.stackTraceLimit = limit;
    }
  } else {
    site = placeFromStackText(caller);
  }
  if (!site || site.isEval())
    return @undefined;
  var file = site.getFileName();
  var line = site.getLineNumber();
  var column = site.getColumnNumber();
  if (typeof file !== "string" || !file.startsWith("/") || !(line > 0) || !(column > 0))
    return @undefined;
  var key = file + ":" + line + ":" + column;
  if (callMessages.has(key))
    return callMessages.get(key);
  var text;
  try {
    text = require("node:fs").readFileSync(file, "utf8");
  } catch {
    return @undefined;
  }
  var call = callTextAt(text.replace(/\r\n/g, "\n"), line, column);
  var message = call === @undefined ? @undefined : "The expression evaluated to a falsy value:\n\n  " + call + "\n";
  callMessages.set(key, message);
  return message;
}

var identifierPart = /[\p{ID_Continue}$\u200c\u200d]/u;

// Past the string, template or comment that starts at `at` (the index after it), or `at` itself
// when none starts there.
function skipQuoted(text, at) {
  var c = text[at];
  if (c === "/" && text[at + 1] === "/") {
    var lineEnd = text.indexOf("\n", at);
    return lineEnd === -1 ? text.length : lineEnd;
  }
  if (c === "/" && text[at + 1] === "*") {
    var close = text.indexOf("*/", at + 2);
    return close === -1 ? -1 : close + 2;
  }
  if (c !== "'" && c !== '"' && c !== "`")
    return at;
  for (var i = at + 1; i < text.length; i++) {
    if (text[i] === "\\") {
      i++;
      continue;
    }
    if (text[i] === c)
      return i + 1;
    if (c === "`" && text[i] === "$" && text[i + 1] === "{") {
      i = closingOf(text, i + 1);
      if (i === -1)
        return -1;
      i--;
      continue;
    }
    if (c !== "`" && text[i] === "\n")
      return -1;
  }
  return -1;
}

// The index after the bracket that closes the one at `open`, or -1.
function closingOf(text, open) {
  var depth = 0;
  for (var i = open; i < text.length;) {
    var past = skipQuoted(text, i);
    if (past === -1)
      return -1;
    if (past !== i) {
      i = past;
      continue;
    }
    var c = text[i];
    if (c === "(" || c === "[" || c === "{")
      depth++;
    else if (c === ")" || c === "]" || c === "}") {
      if (--depth === 0)
        return i + 1;
    }
    i++;
  }
  return -1;
}

// The text of the call whose callee ends at or after (`line`, `column`), 1-based, from the start
// of its callee's member chain to its closing parenthesis; its later lines lose the indentation of
// its first. undefined when no call is found there.
function callTextAt(text, line, column) {
  var lineStart = 0;
  for (var n = 1; n < line; n++) {
    lineStart = text.indexOf("\n", lineStart) + 1;
    if (lineStart === 0)
      return @undefined;
  }
  var at = lineStart + column - 1;
  if (at >= text.length)
    return @undefined;
  // Back over the callee's chain: names, dots, bracketed keys and the calls inside it
  // (`require("assert").ok`).
  var begin = at;
  while (begin > lineStart) {
    var before = text[begin - 1];
    if (identifierPart.test(before) || before === "." || before === "?" || before === "[" || before === "'" || before === '"')
      begin--;
    else if (before === "]" || before === ")") {
      var open = before === "]" ? "[" : "(";
      var depth = 0;
      var i = begin - 1;
      for (; i >= lineStart; i--) {
        if (text[i] === before)
          depth++;
        else if (text[i] === open && --depth === 0)
          break;
      }
      if (i < lineStart)
        return @undefined;
      begin = i;
    } else
      break;
  }
  while (begin < at && (text[begin] === "." || text[begin] === "?"))
    begin++;
  // Forward over the rest of the chain to the call's parenthesis.
  var end = at;
  while (end < text.length) {
    var c = text[end];
    if (c === "(") {
      end = closingOf(text, end);
      break;
    }
    if (c === "[") {
      end = closingOf(text, end);
      if (end === -1)
        break;
      continue;
    }
    var past = skipQuoted(text, end);
    if (past === -1)
      return @undefined;
    if (past !== end) {
      end = past;
      continue;
    }
    if (identifierPart.test(c) || c === "." || c === "?" || c === "]" || c === " " || c === "\t" || c === "\n")
      end++;
    else
      return @undefined;
  }
  if (end === -1 || end > text.length || text[end - 1] !== ")")
    return @undefined;
  var indent = begin - lineStart;
  var lines = text.slice(begin, end).split("\n");
  var call = lines[0];
  for (var k = 1; k < lines.length; k++) {
    var continued = lines[k];
    var cut = 0;
    while (cut < indent && (continued[cut] === " " || continued[cut] === "\t"))
      cut++;
    call += "\n  " + continued.slice(cut);
  }
  // Control characters other than tab and line breaks are shown escaped.
  return call.replace(/[\x00-\x08\x0b\x0c\x0e-\x1f]/g, (ch) => "\\u" + ch.charCodeAt(0).toString(16).padStart(4, "0"));
}

function ok(...args) {
  checkTruthy(ok, args);
}

function assert(...args) {
  checkTruthy(assert, args);
}

function warnFailArguments() {
  if (failWarned)
    return;
  failWarned = true;
  process.emitWarning("assert.fail() with more than one argument is deprecated. Please use assert.strictEqual() instead or only pass a message.", "DeprecationWarning", "DEP0094");
}

// fail(), fail(message) and the deprecated fail(actual, expected[, message[, operator[, fn]]]).
function fail(actual, expected, message, operator, stackStartFn) {
  var count = arguments.length;
  var details = { actual, expected, message, operator: operator === @undefined ? "fail" : operator, stackStartFn: stackStartFn || fail };
  var generated = false;
  if (count === 0 || (count === 1 && actual == null)) {
    details.message = "Failed";
    generated = true;
  } else if (count === 1) {
    details.message = actual;
    details.actual = @undefined;
  } else {
    warnFailArguments();
    if (count === 2)
      details.operator = "!=";
  }
  if (details.message instanceof Error)
    throw details.message;
  var error = new AssertionError(details);
  if (generated)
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

function throwMismatch(actual, expected, message, caller, generated) {
  var error = new AssertionError({ actual, expected, message, operator: caller.name, stackStartFn: caller });
  error.generatedMessage = generated;
  throw error;
}

// The validation-object form: every key of `expected` (and an error's name and message) must be
// on the thrown value, deep-equal or matched by a RegExp.
function checkErrorKeys(actual, expected, message, caller) {
  var keys = Object.keys(expected);
  if (expected instanceof Error)
    keys.push("name", "message");
  else if (keys.length === 0)
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "error", expected, "may not be an empty object");
  for (var key of keys) {
    var want = expected[key];
    if (typeof actual[key] === "string" && isRegExp(want) && want.exec(actual[key]) !== null)
      continue;
    if (key in actual && isDeepStrictEqual(actual[key], want))
      continue;
    if (message)
      innerFail({ actual, expected, message, operator: caller.name, stackStartFn: caller });
    var error = new AssertionError({ actual: new Comparison(actual, keys), expected: new Comparison(expected, keys, actual), operator: "deepStrictEqual", stackStartFn: caller });
    Object.assign(error, { actual, expected, operator: caller.name });
    throw error;
  }
}

function describeWrongClass(actual, expected) {
  var text = `The error is expected to be an instance of "${expected.name}". Received `;
  if (!isError(actual))
    return text + `"${inspect(actual, { depth: -1 })}"`;
  var name = (actual.constructor && actual.constructor.name) || actual.name;
  text += expected.name === name ? "an error with identical name but a different prototype." : `"${name}"`;
  return actual.message ? text + `\n\nError message:\n\n${actual.message}` : text;
}

// Whether the thrown value is what `expected` asks for: a RegExp over its text, an object of
// keys, a class it is an instance of, or a function that must return true.
function checkThrownValue(actual, expected, message, caller) {
  if (isRegExp(expected)) {
    var text = String(actual);
    if (expected.exec(text) === null)
      throwMismatch(actual, expected, message || regExpMismatch(true, expected, text), caller, !message);
    return;
  }
  if (typeof expected !== "function") {
    if (typeof actual !== "object" || actual === null) {
      var error = new AssertionError({ actual, expected, message, operator: "deepStrictEqual", stackStartFn: caller });
      error.operator = caller.name;
      throw error;
    }
    checkErrorKeys(actual, expected, message, caller);
    return;
  }
  if (expected.prototype !== @undefined && actual instanceof expected)
    return;
  if (Object.prototype.isPrototypeOf.@call(Error, expected)) {
    throwMismatch(actual, expected, message || describeWrongClass(actual, expected), caller, !message);
    return;
  }
  var verdict = Reflect.apply(expected, {}, [actual]);
  if (verdict === true)
    return;
  var generated = message;
  if (!message) {
    generated = `The ${expected.name ? `"${expected.name}" ` : ""}validation function is expected to return "true". Received ${inspect(verdict)}`;
    if (isError(actual))
      generated += `\n\nCaught error:\n\n${actual}`;
  }
  throwMismatch(actual, expected, generated, caller, !message);
}

// What a call or a promise came to: { failed, value }.
function callOutcome(fn) {
  validateFunction(fn, "fn");
  try {
    fn();
    return { failed: false, value: @undefined };
  } catch (error) {
    return { failed: true, value: error };
  }
}

function isThenable(value) {
  return isPromise(value) || (value !== null && typeof value === "object" && typeof value.then === "function" && typeof value.catch === "function");
}

// Named as node's: the name shows in the stack of an assertion error made while awaiting it.
async function waitForActual(promiseOrFn) {
  var pending = promiseOrFn;
  if (typeof promiseOrFn === "function") {
    pending = promiseOrFn();
    if (!isThenable(pending))
      throw @makeErrorWithCode(ERR_INVALID_RETURN_VALUE, "instance of Promise", "promiseFn", pending);
  } else if (!isThenable(promiseOrFn)) {
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "promiseFn", "function or an instance of Promise", promiseOrFn);
  }
  try {
    await pending;
    return { failed: false, value: @undefined };
  } catch (error) {
    return { failed: true, value: error };
  }
}

// throws() and rejects(): the call must fail, and fail as `expected` says when it is given. A
// string in the place of `expected` is the message.
function checkFailed(caller, outcome, rest) {
  var expected = rest[0];
  var message = rest[1];
  var actual = outcome.value;
  if (typeof expected === "string") {
    if (rest.length === 2)
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "error", errorTypes, expected);
    var sameText = typeof actual === "object" && actual !== null ? actual.message === expected : actual === expected;
    if (sameText) {
      var what = typeof actual === "object" && actual !== null ? `error message "${actual.message}"` : `error "${actual}"`;
      throw @makeErrorWithCode(ERR_AMBIGUOUS_ARGUMENT, "error/message", `The ${what} is identical to the message.`);
    }
    message = expected;
    expected = @undefined;
  } else if (expected != null && typeof expected !== "object" && typeof expected !== "function") {
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "error", errorTypes, expected);
  }
  if (!outcome.failed) {
    var named = expected && expected.name ? ` (${expected.name})` : "";
    var kind = caller === rejects ? "rejection" : "exception";
    innerFail({ actual: @undefined, expected, operator: caller.name, message: `Missing expected ${kind}${named}${message ? `: ${message}` : "."}`, stackStartFn: caller });
  }
  if (expected)
    checkThrownValue(actual, expected, message, caller);
}

// doesNotThrow() and doesNotReject(): a failure that `expected` does not describe passes through
// as it is.
function checkSucceeded(caller, outcome, rest) {
  if (!outcome.failed)
    return;
  var expected = rest[0];
  var message = rest[1];
  if (typeof expected === "string") {
    message = expected;
    expected = @undefined;
  }
  var actual = outcome.value;
  if (!expected || describesFailure(actual, expected)) {
    var kind = caller === doesNotReject ? "rejection" : "exception";
    innerFail({
      actual,
      expected,
      operator: caller.name,
      message: `Got unwanted ${kind}${message ? `: ${message}` : "."}\nActual message: "${actual && actual.message}"`,
      stackStartFn: caller,
    });
  }
  throw actual;
}

function describesFailure(actual, expected) {
  if (isRegExp(expected))
    return expected.exec(String(actual)) !== null;
  if (typeof expected !== "function")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "expected", "function or an instance of RegExp", expected);
  if (expected.prototype !== @undefined && actual instanceof expected)
    return true;
  return !Object.prototype.isPrototypeOf.@call(Error, expected) && Reflect.apply(expected, {}, [actual]) === true;
}

function throws(fn, ...rest) {
  checkFailed(throws, callOutcome(fn), rest);
}

async function rejects(promiseFn, ...rest) {
  checkFailed(rejects, await waitForActual(promiseFn), rest);
}

function doesNotThrow(fn, ...rest) {
  checkSucceeded(doesNotThrow, callOutcome(fn), rest);
}

async function doesNotReject(promiseFn, ...rest) {
  checkSucceeded(doesNotReject, await waitForActual(promiseFn), rest);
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

function regExpMismatch(wanted, regexp, input) {
  var verb = wanted ? "did not match" : "was expected to not match";
  return `The input ${verb} the regular expression ${inspect(regexp)}. Input:\n\n${inspect(input)}\n`;
}

// match() wants the string matched, doesNotMatch() wants it not matched; both want a string.
function checkMatch(caller, wanted, string, regexp, message) {
  if (!isRegExp(regexp))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "regexp", "RegExp", regexp);
  var isString = typeof string === "string";
  if (isString && (regexp.exec(string) !== null) === wanted)
    return;
  if (message instanceof Error)
    throw message;
  var text = message ||
    (isString ? regExpMismatch(wanted, regexp, string) : `The "string" argument must be of type string. Received type ${typeof string} (${inspect(string)})`);
  var error = new AssertionError({ actual: string, expected: regexp, message: text, operator: caller.name, stackStartFn: caller });
  error.generatedMessage = !message;
  throw error;
}

function match(string, regexp, message) {
  checkMatch(match, true, string, regexp, message);
}

function doesNotMatch(string, regexp, message) {
  checkMatch(doesNotMatch, false, string, regexp, message);
}

function strict(...args) {
  checkTruthy(strict, args);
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
