// internal:test/runner: the test runner of `kiv test`. The command (cli/test_command.cpp) starts it
// with its natives and options, runs the preloads, then `run` finds the test files, evaluates each
// one, collects what it registers (describe blocks, tests, hooks), runs them in order under time
// limits with retries and repeats, reports every result and ends with the summary and exit code.
// The same module builds the `kiv:test` module object that test files import.
var expectModule = require("internal:test/expect");
var mockModule = require("internal:test/mock");

var realSetTimeout = globalThis.setTimeout;
var realClearTimeout = globalThis.clearTimeout;
var realSetImmediate = globalThis.setImmediate;
// The real clock even while a test has fake timers on (they move performance.now()).
var performanceNow = @lazy(performance_binding).realNow;
var ObjectDefineProperty = Object.defineProperty;

// The one runner of the process while `kiv test` runs; null in any other program.
var runner = null;
// Under --isolate, the test file this realm ran: its sockets, servers and child processes live on
// after it, and an error of theirs is reported as that file's, not blamed on whatever runs then.
var realmFile = null;

// Outcomes of a test; 5 and above are failures.
var PENDING = 0, PASS = 1, SKIP = 2, FILTERED_OUT = 3, TODO = 4, FAIL = 5, TIMEOUT = 6, TIMEOUT_DONE = 7,
  HOOK_TIMEOUT = 8, HOOK_TIMEOUT_DONE = 9, FAILING_PASSED = 10, TODO_PASSED = 11, NO_ASSERTIONS = 12, ASSERTION_COUNT = 13;
// Modes of scopes and tests.
var NORMAL = 0, MODE_SKIP = 1, MODE_TODO = 2, MODE_FAILING = 3, MODE_FILTERED = 4;
var modeNames = ["", "skip", "todo", "failing", "filtered_out"];
var hookNames = ["beforeAll", "beforeEach", "afterEach", "afterAll", "onTestFinished"];

// ---------------------------------------------------------------------------------------------
// Output: colour markup as the rest of the program writes it.

var markupCodes = {
  __proto__: null, r: "\x1b[0m", b: "\x1b[1m", d: "\x1b[2m", i: "\x1b[3m", u: "\x1b[4m", black: "\x1b[30m",
  red: "\x1b[31m", green: "\x1b[32m", yellow: "\x1b[33m", blue: "\x1b[34m", magenta: "\x1b[35m", cyan: "\x1b[36m",
  white: "\x1b[37m",
};
var markupPattern = /\\([<>])|<\/?([a-z]+)>/g;

function pretty(markup, colors) {
  return markup.replace(markupPattern, function (whole, escaped, tag) {
    if (escaped) return escaped;
    var code = markupCodes[tag];
    if (code === @undefined) return whole;
    return colors ? code : "";
  });
}

function colorsOn() { return runner ? runner.colors : false; }
function m(markup) { return pretty(markup, colorsOn()); }

function writeErr(text) {
  if (runner) runner.natives.write(text);
}

// Times as the summary and the result lines show them.
function formatMs(ms) { return ms.toFixed(2); }

// ---------------------------------------------------------------------------------------------
// Scopes, tests and hooks.

function newScope(parent, name) {
  return {
    parent: parent, name: name, concurrent: parent ? parent.concurrent : false, hasRunnable: false, only: 0,
    mode: parent && parent.mode ? parent.mode : NORMAL, entries: [], hooks: [[], [], [], []], failed: false,
  };
}

function newTestCase(name, callback, options, parent, base, entryKind) {
  var concurrent;
  if (base.concurrency) concurrent = base.concurrency === 2;
  else concurrent = parent ? parent.concurrent : false;
  var mode = parent && parent.mode ? parent.mode : base.mode;
  var keeps = callback !== @undefined && (mode === NORMAL || mode === MODE_FAILING || mode === MODE_FILTERED ||
    (mode === MODE_TODO && runner && runner.runTodo));
  return {
    parent: parent, name: name, concurrent: concurrent, only: base.only ? 2 : 0, mode: mode,
    callback: keeps ? callback : @undefined, hasCallback: keeps, timeout: options.timeout, retry: options.retry,
    repeats: options.repeats, hasDone: options.hasDone, entryKind: entryKind, isHook: false,
  };
}

function scopePath(scope) {
  var names = [];
  for (var s = scope; s; s = s.parent)
    if (s.name) names.unshift(s.name);
  return names;
}

function fullName(test) {
  var names = scopePath(test.parent);
  names.push(test.name === @undefined ? "(unnamed)" : test.name);
  return names.join(" ");
}

// ---------------------------------------------------------------------------------------------
// The inspector's TestReporter: while a front end has it enabled, every test and describe block
// gets an id when it is registered, and its start and end are told; one that enables it later
// hears the blocks of the running file. Ids count up over the whole run: the count lives on the
// run's record, which the realms of --isolate share.

var reportingBinding = null;

function reporting() {
  if (reportingBinding === null) {
    try {
      reportingBinding = @lazy(inspector_reporting);
    } catch {
      reportingBinding = { inspectorPresent() { return false; }, testReporterEnabled() { return false; }, onTestReporterEnable() {} };
    }
  }
  return reportingBinding;
}

// The file and line of the test file's code that registers a block: the first frame of a file,
// or of code compiled without a name, which the front end knows by its script's id.
function registeringPosition() {
  var holder = {};
  var prepare = Error.prepareStackTrace;
  var sites;
  Error.prepareStackTrace = function (_, callSites) { return callSites; };
  try {
    Error.captureStackTrace(holder, registeringPosition);
    sites = holder.stack;
  } finally {
    Error.prepareStackTrace = prepare;
  }
  if (Array.isArray(sites)) {
    for (var i = 0; i < sites.length; i++) {
      var file = sites[i].getFileName();
      if (typeof file !== "string")
        continue;
      if (file.startsWith("/"))
        return { url: file, line: sites[i].getLineNumber() || 0, scriptId: @undefined };
      // A script without a name shows as "[source:<its id>]".
      var unnamed = /^\[source:(\d+)\]$/.exec(file);
      if (unnamed)
        return { url: @undefined, line: sites[i].getLineNumber() || 0, scriptId: unnamed[1] };
    }
  }
  return { url: @undefined, line: 0, scriptId: @undefined };
}

function noteForInspector(node, parentScope, isDescribe) {
  var binding = reporting();
  if (!binding.inspectorPresent()) return;
  var position = registeringPosition();
  node.reporterUrl = position.url;
  node.reporterLine = position.line;
  node.reporterScriptId = position.scriptId;
  if (!binding.testReporterEnabled()) return;
  node.reporterId = ++runner.lastReporterId;
  binding.testFound(node.reporterId, position.url, position.line, node.name === @undefined ? @undefined : String(node.name), isDescribe, parentScope.reporterId || 0, position.scriptId);
}

// An enable while a file runs: its blocks without an id are told, depth first in their order.
function reportKnownTests() {
  var fileRun = runner ? runner.fileRun : null;
  if (!fileRun || fileRun.phase === 2) return;
  reportScopeTree(fileRun.root, fileRun.path);
}

function reportScopeTree(scope, path) {
  var entries = scope.entries;
  for (var i = 0; i < entries.length; i++) {
    var node = entries[i];
    var isDescribe = node.entries !== @undefined;
    if (node.reporterId === @undefined) {
      node.reporterId = ++runner.lastReporterId;
      var scriptId = node.reporterScriptId;
      reporting().testFound(node.reporterId, scriptId === @undefined ? path : @undefined, node.reporterLine || 0, node.name === @undefined ? @undefined : String(node.name), isDescribe, scope.reporterId || 0, scriptId);
    }
    if (isDescribe) reportScopeTree(node, path);
  }
}

// The domain's status of an outcome: pass, fail, timeout, skip, todo, skipped because of a label.
function reporterStatus(outcome) {
  switch (outcome) {
  case PASS: return 0;
  case SKIP: return 3;
  case TODO: return 4;
  case FILTERED_OUT: return 5;
  case TIMEOUT: case TIMEOUT_DONE: case HOOK_TIMEOUT: case HOOK_TIMEOUT_DONE: return 2;
  default: return 1;
  }
}

function reportTestStart(entry) {
  if (entry.test && entry.test.reporterId !== @undefined && reporting().testReporterEnabled())
    reporting().testStart(entry.test.reporterId);
}

function reportTestEnd(entry, elapsedMs) {
  if (entry.test && entry.test.reporterId !== @undefined && reporting().testReporterEnabled())
    reporting().testEnd(entry.test.reporterId, reporterStatus(entry.outcome), elapsedMs);
}

// ---------------------------------------------------------------------------------------------
// Argument parsing shared by tests, describe blocks and hooks.

function isFunction(value) { return typeof value === "function"; }
function isNullish(value) { return value === @undefined || value === null; }

function toU32(number) {
  if (!(number > 0)) return 0;
  if (number >= 4294967295) return 4294967295;
  return Math.trunc(number);
}

function nameOf(value, description) {
  if (typeof value === "string") return value;
  if (value instanceof String) return value.toString();
  if (typeof value === "number") return String(value);
  if (typeof value === "function" && typeof value.name === "string" && value.name !== "") return value.name;
  throw new Error(description + "() expects first argument to be a named class, named function, number, or string");
}

function parseTestOptions(args, description, callbackOptional, isHook) {
  var a = args[0], b = args[1], c = args[2];
  var name, callback, options;
  var which = isHook ? "first" : "second";
  var missing = (isHook ? description + "()" : description) + " expects a function as the " + which + " argument";
  if (isNullish(c)) {
    if (isNullish(b)) {
      if (isFunction(a)) callback = a;
      else {
        name = a;
        if (!callbackOptional) throw new Error(missing);
      }
    } else if (!isFunction(a)) {
      name = a; callback = b;
    } else if (!isFunction(b)) {
      callback = a; options = b;
    } else {
      name = a; callback = b;
    }
  } else {
    name = a;
    if (isFunction(b)) { callback = b; options = c; } else { options = b; callback = c; }
  }
  if (isNullish(callback)) {
    if (!callbackOptional) throw new Error(missing);
    callback = @undefined;
  } else if (!isFunction(callback)) {
    throw new Error(missing);
  }
  var timeout, retry, repeats;
  if (!isNullish(options)) {
    if (typeof options === "number") timeout = options;
    else if (typeof options === "function") throw new Error(description + "() expects options to be a number or object, not a function");
    else if (typeof options === "object") {
      var t = options.timeout, r = options.retry, p = options.repeats;
      if (t !== @undefined) { if (typeof t !== "number") throw new Error(description + "() expects timeout to be a number"); timeout = t; }
      if (r !== @undefined) { if (typeof r !== "number") throw new Error(description + "() expects retry to be a number"); retry = r; }
      if (p !== @undefined) { if (typeof p !== "number") throw new Error(description + "() expects repeats to be a number"); repeats = p; }
    } else throw new Error(description + "() expects a number, object, or undefined as the third argument");
  }
  var parsed = { name: @undefined, callback: callback, timeout: 0, retry: 0, repeats: 0, hasDone: false };
  if (!isHook || !isFunction(a)) {
    if (name !== @undefined && !isHook) parsed.name = nameOf(name, description);
  }
  parsed.retry = retry !== @undefined ? toU32(retry) : (runner ? runner.retry : 0);
  parsed.repeats = repeats !== @undefined ? toU32(repeats) : 0;
  if (parsed.repeats !== 0 && parsed.retry !== 0)
    throw new Error(description + "(): Cannot set both retry and repeats");
  if (timeout !== @undefined) parsed.timeout = toU32(timeout);
  else if (runner) parsed.timeout = runner.timeoutOverride !== -1 ? runner.timeoutOverride : runner.defaultTimeout;
  return parsed;
}

function arityOf(callback) {
  var length = Number(callback.length);
  if (!(length > 0)) return 0;
  return Math.min(Math.trunc(length), 2251799813685247);
}

// ---------------------------------------------------------------------------------------------
// The callable `test`, `it` and `describe` objects and their modifiers.

var scopeRecords = new WeakMap();
var ScopeFunctionsPrototype = Object.create(Function.prototype);

function describeScopeFunctions(record) {
  var text = record.kind === 0 ? "describe" : "test";
  if (record.concurrency === 1) text += ".serial";
  else if (record.concurrency === 2) text += ".concurrent";
  if (record.mode) text += "." + modeNames[record.mode];
  if (record.only) text += ".only";
  if (record.each) text += ".each()";
  return text;
}

function newScopeFunctions(kind, mode, concurrency, only, each, name) {
  var record = { kind: kind, mode: mode, concurrency: concurrency, only: only, each: each, cache: { __proto__: null } };
  var fn = function () { return callScopeFunctions(record, arguments); };
  ObjectDefineProperty(fn, "name", { __proto__: null, value: name, configurable: true });
  ObjectDefineProperty(fn, "length", { __proto__: null, value: 1, configurable: true });
  Object.setPrototypeOf(fn, ScopeFunctionsPrototype);
  scopeRecords.set(fn, record);
  return fn;
}

function recordOf(receiver, what) {
  var record = typeof receiver === "function" ? scopeRecords.get(receiver) : @undefined;
  if (!record) throw new TypeError("The ScopeFunctions." + what + " getter can only be used on instances of ScopeFunctions");
  return record;
}

// Decided by the command line from the environment it started with (CI and the services' variables).
function isCI() {
  return !!(runner && runner.options.ci);
}

function applyModifier(record, mode, concurrency, only, action, name) {
  if (mode === MODE_FAILING && record.kind === 0)
    throw new Error("Cannot " + action + " on " + describeScopeFunctions(record));
  if (only && isCI())
    throw new Error(".only is disabled in CI environments to prevent accidentally skipping tests. To override, set the environment variable CI=false.");
  if ((concurrency && record.concurrency) || (mode && record.mode) || (only && record.only))
    throw new Error("Cannot " + action + " on " + describeScopeFunctions(record));
  return newScopeFunctions(record.kind, mode || record.mode, concurrency || record.concurrency, only || record.only, record.each, name);
}

var getterModifiers = [
  ["skip", MODE_SKIP, 0, 0], ["todo", MODE_TODO, 0, 0], ["failing", MODE_FAILING, 0, 0],
  ["serial", 0, 1, 0], ["concurrent", 0, 2, 0], ["only", 0, 0, 1],
];
getterModifiers.forEach(function (row) {
  var name = row[0];
  ObjectDefineProperty(ScopeFunctionsPrototype, name, {
    __proto__: null, configurable: true,
    get: function () {
      var record = recordOf(this, name);
      var cached = record.cache[name];
      if (cached) return cached;
      return (record.cache[name] = applyModifier(record, row[1], row[2], row[3], "get ." + name, name));
    },
  });
});

var conditionalModifiers = [
  ["if", MODE_SKIP, 0, true], ["skipIf", MODE_SKIP, 0, false], ["todoIf", MODE_TODO, 0, false],
  ["failingIf", MODE_FAILING, 0, false], ["serialIf", 0, 1, false], ["concurrentIf", 0, 2, false],
];
conditionalModifiers.forEach(function (row) {
  var name = row[0];
  var fn = function (condition) {
    var record = recordOf(this, name);
    if (arguments.length === 0) throw new Error("Expected condition to be a boolean");
    var apply = row[3] ? !condition : !!condition;
    if (!apply) return newScopeFunctions(record.kind, record.mode, record.concurrency, record.only, record.each, name);
    return applyModifier(record, row[1], row[2], 0, "call ." + name + "()", name);
  };
  ObjectDefineProperty(fn, "name", { __proto__: null, value: name });
  ObjectDefineProperty(ScopeFunctionsPrototype, name, { __proto__: null, value: fn, writable: true, configurable: true });
});

ObjectDefineProperty(ScopeFunctionsPrototype, "each", {
  __proto__: null, writable: true, configurable: true,
  value: function each(table) {
    var record = recordOf(this, "each");
    if (!Array.isArray(table)) throw new Error("Expected array, got " + inspectValue(table));
    if (record.each) throw new Error("Cannot each on " + describeScopeFunctions(record));
    return newScopeFunctions(record.kind, record.mode, record.concurrency, record.only, table, "each");
  },
});

function inspectValue(value) {
  return require("node:util").inspect(value);
}

function currentFileRunFor(description) {
  if (!runner) throw new Error("Cannot use " + description + " outside of the test runner. Run \"kiv test\" to run tests.");
  if (runner.preloading) throw new Error("Cannot use " + description + " during preload.");
  if (!runner.fileRun) throw new Error("Cannot use " + description + " outside of a test file.");
  return runner.fileRun;
}

function callScopeFunctions(record, args) {
  var description = describeScopeFunctions(record);
  var fileRun = currentFileRunFor(description);
  var parsed = parseTestOptions(args, description, record.mode === MODE_SKIP || record.mode === MODE_TODO, false);
  var arity = parsed.callback ? arityOf(parsed.callback) : 0;
  if (!record.each) {
    registerTestOrDescribe(record, fileRun, parsed.name, parsed.callback, parsed, arity);
    return;
  }
  var table = record.each;
  for (var i = 0; i < table.length; i++) {
    var row = table[i];
    var values = Array.isArray(row) ? row : [row];
    var name = parsed.name === @undefined ? @undefined : formatEachName(parsed.name, values, i);
    var callback = parsed.callback;
    var rowArity = arity;
    if (callback) {
      callback = bindRow(callback, row, values);
      rowArity = Math.max(0, arity - values.length);
    }
    registerTestOrDescribe(record, fileRun, name, callback, parsed, rowArity);
  }
}

function bindRow(callback, row, values) {
  var bound = function (done) {
    var args = values.slice();
    if (arguments.length) args.push(done);
    return callback.@apply(row, args);
  };
  return bound;
}

function formatEachName(template, values, index) {
  var out = "";
  var next = 0;
  for (var i = 0; i < template.length; i++) {
    var ch = template[i];
    if (ch === "%" && i + 1 < template.length) {
      var p = template[i + 1];
      if (p === "#") { out += index; i++; continue; }
      if (p === "%") { out += "%"; i++; continue; }
      if (next >= values.length) { out += ch; continue; }
      var value = values[next];
      switch (p) {
      case "s": out += typeof value === "string" ? value : "%s"; next++; i++; continue;
      case "d": case "f": out += typeof value === "number" ? String(value) : "%" + p; next++; i++; continue;
      case "i":
        out += typeof value === "number" && Number.isInteger(value) && !Object.is(value, -0) && Math.abs(value) <= 2251799813685247 ? String(value) : "%i";
        next++; i++; continue;
      case "j": case "o": {
        var json;
        try { json = JSON.stringify(value); } catch (e) { json = @undefined; }
        if (json !== @undefined) out += json;
        next++; i++; continue;
      }
      case "p": out += inspectValue(value); next++; i++; continue;
      default: continue;
      }
    }
    if (ch === "$" && i + 1 < template.length && /[A-Za-z$_\u0080-\uffff]/.test(template[i + 1]) && typeof values[0] === "object" && values[0] !== null) {
      var match = /^[A-Za-z$_\u0080-\uffff][\w$\u0080-\uffff]*(?:\.[\w$\u0080-\uffff]+)*/.exec(template.slice(i + 1));
      var path = match[0];
      var target = values[0];
      var parts = path.split(".");
      for (var k = 0; k < parts.length && target !== @undefined && target !== null; k++) target = target[parts[k]];
      if (target === @undefined || target === null) out += "$" + path;
      else if (typeof target === "string" || target instanceof String) out += String(target);
      else out += inspectValue(target);
      i += path.length;
      continue;
    }
    out += ch;
  }
  return out;
}

function registerTestOrDescribe(record, fileRun, name, callback, options, arity) {
  var description = describeScopeFunctions(record);
  if (fileRun.phase === 1) throw new Error("Cannot call " + description + "() inside a test. Call it inside describe() instead.");
  if (fileRun.phase !== 0) throw new Error("Cannot call " + description + "() after the test run has completed");
  var base = { mode: record.mode, concurrency: record.concurrency, only: record.only };
  if (!base.concurrency && (fileRun.concurrent || runner.concurrent)) base.concurrency = 2;
  var scope = fileRun.current;
  if (record.kind === 1) {
    var hasDone = callback !== @undefined && arity !== 0;
    var test = { name: name, parent: scope };
    if (runner.namePattern && !runner.namePattern.test(fullName(test))) {
      base.mode = MODE_FILTERED;
      callback = @undefined;
    }
    if (runner.namePattern) runner.namePattern.lastIndex = 0;
    var testCase = newTestCase(name, callback, { timeout: options.timeout, retry: options.retry, repeats: options.repeats, hasDone: hasDone }, scope, base, 1);
    if (testCase.mode === MODE_FILTERED) testCase.callback = @undefined, testCase.hasCallback = false;
    if (testCase.only === 2)
      for (var s = scope; s && s.only !== 1; s = s.parent) s.only = 1;
    if (testCase.hasCallback)
      for (var s2 = scope; s2 && !s2.hasRunnable; s2 = s2.parent) s2.hasRunnable = true;
    scope.entries.push(testCase);
    noteForInspector(testCase, scope, false);
    return;
  }
  var child = newScope(scope, name);
  child.concurrent = base.concurrency ? base.concurrency === 2 : scope.concurrent;
  child.mode = scope.mode ? scope.mode : base.mode;
  child.only = base.only ? 2 : 0;
  if (base.only)
    for (var a = scope; a && a.only !== 1; a = a.parent) a.only = 1;
  scope.entries.push(child);
  noteForInspector(child, scope, true);
  if (callback) fileRun.registrations.push({ parent: scope, scope: child, callback: callback });
}

// ---------------------------------------------------------------------------------------------
// Hooks.

function registerHook(kind, args) {
  var name = hookNames[kind];
  var parsed = parseTestOptions(args, name, false, true);
  var hasDone = arityOf(parsed.callback) > 0;
  if (!runner) throw new Error("Cannot use " + name + "() outside of the test runner. Run \"kiv test\" to run tests.");
  var options = { timeout: parsed.timeout, retry: 0, repeats: 0, hasDone: hasDone };
  var fileRun = runner.fileRun;
  if (runner.preloading || !fileRun) {
    if (kind === 4) throw new Error("Cannot call " + name + "() in preload. It can only be called inside a test.");
    var globalHook = newHook(parsed.callback, options, runner.globalScope, 0);
    runner.globalScope.hooks[kind].push(globalHook);
    return;
  }
  if (fileRun.phase === 0) {
    if (kind === 4) throw new Error("Cannot call " + name + "() outside of a test. It can only be called inside a test.");
    fileRun.current.hooks[kind].push(newHook(parsed.callback, options, fileRun.current, 1));
    return;
  }
  if (fileRun.phase === 1) {
    var running = fileRun.singleEntry;
    if (!running || !running.test || running.index >= running.chain.length) {
      if (kind === 4) throw new Error("Cannot call " + name + "() here. It cannot be called inside a concurrent test. Use test.serial or remove test.concurrent.");
      throw new Error("Cannot call " + name + "() here. It cannot be called inside a concurrent test. Call it inside describe() instead.");
    }
    if (kind === 0 || kind === 1) throw new Error("Cannot call " + name + "() inside a test. Call it inside describe() instead.");
    var hook = newHook(parsed.callback, options, @undefined, 2);
    var chain = running.chain;
    var at = running.index;
    if (kind === 4) at = chain.length - 1;
    else {
      var testIndex = chain.indexOf(running.test, running.index);
      if (testIndex !== -1) at = testIndex;
    }
    hook.beforeTest = false;
    chain.splice(at + 1, 0, hook);
    return;
  }
  throw new Error("Cannot call " + name + "() after the test run has completed");
}

function newHook(callback, options, parent, entryKind) {
  var hook = newTestCase(@undefined, callback, options, parent, { mode: NORMAL, concurrency: 0, only: 0 }, entryKind);
  hook.isHook = true;
  hook.retry = 0;
  hook.repeats = 0;
  return hook;
}

// ---------------------------------------------------------------------------------------------
// The run order of a file.

function xoshiro(seed) {
  // SplitMix64 seeds xoshiro256++; 64-bit words are BigInts, as the orders must match other runs.
  var mask = (1n << 64n) - 1n;
  var x = BigInt.asUintN(64, BigInt(seed));
  function splitmix() {
    x = (x + 0x9e3779b97f4a7c15n) & mask;
    var z = x;
    z = ((z ^ (z >> 30n)) * 0xbf58476d1ce4e5b9n) & mask;
    z = ((z ^ (z >> 27n)) * 0x94d049bb133111ebn) & mask;
    return z ^ (z >> 31n);
  }
  var s = [splitmix(), splitmix(), splitmix(), splitmix()];
  function rotl(v, k) { return ((v << k) | (v >> (64n - k))) & mask; }
  function next() {
    var result = (rotl((s[0] + s[3]) & mask, 23n) + s[0]) & mask;
    var t = (s[1] << 17n) & mask;
    s[2] ^= s[0]; s[3] ^= s[1]; s[1] ^= s[2]; s[0] ^= s[3]; s[2] ^= t; s[3] = rotl(s[3], 45n);
    return result;
  }
  function below(n) {
    var bn = BigInt(n);
    var threshold = ((1n << 64n) - bn) % bn;
    for (;;) {
      var product = next() * bn;
      if ((product & mask) >= threshold) return Number(product >> 64n);
    }
  }
  return { next: next, below: below };
}

function appendHooksToOrder(plan, hooks) {
  var first = plan.groups.length;
  for (var i = 0; i < hooks.length; i++) {
    var index = plan.entries.length;
    plan.entries.push(newEntry([hooks[i]], @undefined));
    plan.groups.push({ start: index, end: index + 1, next: plan.groups.length + 1 });
  }
  plan.lastWasConcurrent = false;
  return [first, plan.groups.length];
}

function newEntry(chain, test) {
  return {
    chain: chain, test: test, index: 0, outcome: PENDING, retriesLeft: test ? test.retry : 0, repeatsLeft: test ? test.repeats : 0,
    attempts: [], expectCount: 0, assertionMode: 0, expectedCount: 0, start: 0, errorSeen: false, baseLength: chain.length,
    testFullName: test ? fullName(test) : "",
  };
}

function appendTestToOrder(plan, test) {
  var chain = [test];
  if (test.hasCallback && test.parent) {
    var before = [], after = [];
    for (var s = test.parent; s; s = s.parent) {
      before.unshift.@apply(before, s.hooks[1]);
      after.push.@apply(after, s.hooks[2]);
    }
    chain = before.map(copyHook).concat([test], after.map(copyHook));
  }
  var passed = false;
  for (var i = 0; i < chain.length; i++) {
    chain[i].beforeTest = !passed;
    if (chain[i] === test) passed = true;
  }
  var index = plan.entries.length;
  plan.entries.push(newEntry(chain, test));
  var last = plan.groups[plan.groups.length - 1];
  if (test.concurrent && plan.lastWasConcurrent && last && last.end === index) last.end++;
  else plan.groups.push({ start: index, end: index + 1, next: plan.groups.length + 1 });
  plan.lastWasConcurrent = test.concurrent;
}

function copyHook(hook) {
  var copy = Object.assign({}, hook);
  return copy;
}

function buildRunOrder(plan, scope) {
  if (scope.failed) return;
  var range;
  if (scope.hasRunnable || plan.alwaysRunScopeHooks) range = appendHooksToOrder(plan, scope.hooks[0]);
  var children = scope.entries.slice();
  if (plan.random && children.length >= 2) {
    for (var j = 0; j < children.length - 1; j++) {
      var k = j + plan.random.below(children.length - j);
      var t = children[j]; children[j] = children[k]; children[k] = t;
    }
  }
  for (var i = 0; i < children.length; i++) {
    var child = children[i];
    if (scope.only === 1 && !child.only) continue;
    if (child.entries) buildRunOrder(plan, child);
    else appendTestToOrder(plan, child);
  }
  if (!range) return;
  for (var g = range[0]; g < range[1]; g++) plan.groups[g].next = plan.groups.length;
  var after = appendHooksToOrder(plan, scope.hooks[3]);
  for (var h = after[0]; h < after[1]; h++) plan.groups[h].next = after[1];
}

function wyhashBaseName(path) {
  // A stable per-file seed from the file's base name (FNV-1a; any fixed hash keeps orders reproducible).
  var base = path.slice(path.lastIndexOf("/") + 1);
  var hash = 0xcbf29ce484222325n;
  for (var i = 0; i < base.length; i++) hash = BigInt.asUintN(64, (hash ^ BigInt(base.charCodeAt(i))) * 0x100000001b3n);
  return hash;
}

// ---------------------------------------------------------------------------------------------
// Running callbacks.

function runCallback(fileRun, item, deadlineMs) {
  return new Promise(function (resolve) {
    var settled = false;
    var timer;
    var start = performanceNow();
    function finish(result) {
      if (settled) return;
      settled = true;
      if (timer !== @undefined) realClearTimeout(timer);
      fileRun.pendingFinish = null;
      resolve(result);
    }
    if (deadlineMs) {
      timer = realSetTimeout(function () { finish({ timeout: true }); }, deadlineMs);
    }
    fileRun.pendingFinish = finish;
    var waitingDone = item.hasDone;
    var waitingPromise = false;
    var failure = @undefined;
    var doneCalled = false;
    function settleIfReady() {
      if (!waitingDone && !waitingPromise) finish({ error: failure });
    }
    var done = @undefined;
    if (item.hasDone) {
      done = function done(value) {
        if (doneCalled) return;
        doneCalled = true;
        if (value !== @undefined && value !== null) {
          if (failure === @undefined) failure = { value: value };
          finish({ error: failure });
          return;
        }
        waitingDone = false;
        settleIfReady();
      };
    }
    var returned;
    try {
      returned = done ? item.callback.@call(@undefined, done) : item.callback.@call(@undefined);
    } catch (error) {
      finish({ error: { value: error } });
      return;
    }
    if (returned && typeof returned.then === "function") {
      waitingPromise = true;
      returned.then(function () {
        waitingPromise = false;
        settleIfReady();
      }, function (error) {
        failure = { value: error };
        finish({ error: failure });
      });
    }
    if (!settled && !waitingDone && !waitingPromise) {
      if (deadlineMs && performanceNow() - start > deadlineMs) finish({ timeout: true });
      else finish({ error: failure });
    }
  });
}

// Errors are printed where they happen, before the result line of their test.
function printError(error) {
  prepareFullLine();
  runner.natives.printError(error);
}

function printUnhandled(error, finishedFile) {
  runner.unhandled++;
  prepareFullLine();
  writeErr(m("<r>\n<b><d>#<r> <red><b>Unhandled error<r><d> between tests<r>\n"));
  if (finishedFile) writeErr(m("<d>(from " + finishedFile + ", which had finished)<r>\n"));
  writeErr(m("<d>-------------------------------<r>\n"));
  runner.natives.printError(error);
  writeErr(m("<d>-------------------------------<r>\n\n"));
}

// Called by the command for uncaught exceptions and unhandled rejections while tests run.
function onUnhandledError(error) {
  if (!runner) return;
  var fileRun = runner.fileRun;
  if (realmFile !== null && (!fileRun || fileRun.path !== realmFile)) {
    var cwd = runner.options.cwd + "/";
    printUnhandled(error, realmFile.startsWith(cwd) ? realmFile.slice(cwd.length) : realmFile);
    return;
  }
  var entry = fileRun && fileRun.phase === 1 ? fileRun.singleEntry : null;
  if (entry && entry.test && entry.chain[entry.index] === entry.test) {
    entry.errorSeen = true;
    if (attributeTo(entry, error)) printError(error);
    // The item ends now; whatever its callback does later is ignored.
    if (fileRun.pendingFinish) fileRun.pendingFinish({});
    return;
  }
  if (fileRun && fileRun.phase === 0) fileRun.current.failed = true;
  printUnhandled(error);
}

async function runDescribes(fileRun, list) {
  for (var i = 0; i < list.length; i++) {
    var registration = list[i];
    if (registration.scope.failed || registration.parent.failed) continue;
    fileRun.current = registration.scope;
    fileRun.registrations = [];
    try {
      var returned = registration.callback.@call(@undefined);
      if (returned && typeof returned.then === "function") await returned;
    } catch (error) {
      registration.scope.failed = true;
      printUnhandled(error);
    }
    var nested = fileRun.registrations;
    fileRun.registrations = [];
    await runDescribes(fileRun, nested);
    fileRun.current = registration.parent;
  }
}

// An error of the current item of an entry: the first outcome stays.
function attributeTo(entry, error) {
  var item = entry.chain[entry.index];
  var test = entry.test;
  if (entry.outcome === PENDING) {
    if (test && item === test && test.mode === MODE_TODO) entry.outcome = TODO;
    else if (test && item === test && test.mode === MODE_FAILING) { entry.outcome = PASS; return false; }
    else entry.outcome = FAIL;
  }
  return true;
}

async function runEntry(fileRun, entry, single) {
  // A retry goes on with the same run; a repeat is a run of its own.
  var runStarts = true;
  for (;;) {
    if (runStarts) reportTestStart(entry);
    runStarts = false;
    // A test without a callback to run takes no time.
    entry.start = entry.test && !entry.test.callback ? 0 : performanceNow();
    entry.spawnMark = single ? runner.natives.spawnMark() : 0;
    entry.index = 0;
    while (entry.index < entry.chain.length) {
      var item = entry.chain[entry.index];
      if (!item.callback) {
        if (entry.outcome === PENDING) {
          if (item.mode === MODE_FILTERED) entry.outcome = FILTERED_OUT;
          else if (item.mode === MODE_TODO) entry.outcome = TODO;
          else if (item.mode === MODE_SKIP) entry.outcome = SKIP;
        }
        entry.index++;
        continue;
      }
      if (single) fileRun.singleEntry = entry;
      expectModule.setCurrentEntry(single && entry.test ? entry : null);
      if (!single) expectModule.enterConcurrent(1);
      var result = await runCallback(fileRun, item, item.timeout);
      if (!single) expectModule.enterConcurrent(-1);
      expectModule.setCurrentEntry(null);
      var failed = false;
      if (result.timeout) {
        if (single) killDanglingProcesses(entry.spawnMark);
        entry.outcome = (item === entry.test ? TIMEOUT : HOOK_TIMEOUT) + (item.hasDone ? 1 : 0);
        entry.timedOutAfter = item.timeout;
        failed = true;
      } else if (result.error) {
        if (attributeTo(entry, result.error.value)) printError(result.error.value);
        failed = true;
      } else if (entry.errorSeen) {
        failed = true;
      }
      entry.errorSeen = false;
      if (failed) {
        if (item.beforeTest && item !== entry.test) {
          entry.index = entry.chain.indexOf(entry.test) + 1;
          if (entry.index === 0) break;
          continue;
        }
        if (item === entry.test) { entry.index++; continue; }
        break;
      }
      entry.index++;
    }
    if (single) fileRun.singleEntry = null;
    if (entry.outcome >= FAIL && entry.retriesLeft > 0) {
      if (entry.attempts.length < 16) entry.attempts.push({ elapsed: performanceNow() - entry.start, outcome: entry.outcome });
      entry.retriesLeft--;
      resetEntry(entry);
      continue;
    }
    var elapsed = entry.start ? performanceNow() - entry.start : 0;
    finalOutcome(entry);
    if (!(entry.test === @undefined && entry.outcome === PASS)) reportTestResult(entry, elapsed);
    reportTestEnd(entry, elapsed);
    if (entry.outcome <= TODO && entry.repeatsLeft > 0) {
      entry.repeatsLeft--;
      resetEntry(entry);
      runStarts = true;
      continue;
    }
    return;
  }
}

function killDanglingProcesses(mark) {
  var killed = runner.natives.killDanglingProcesses(mark);
  if (killed) writeErr(m("<d>killed " + killed + " dangling process" + (killed === 1 ? "" : "es") + "<r>\n"));
}

function finalOutcome(entry) {
  if (entry.assertionMode === 1 && entry.outcome <= TODO && entry.expectCount === 0) entry.outcome = NO_ASSERTIONS;
  else if (entry.assertionMode === 2 && entry.outcome <= TODO && entry.expectedCount !== entry.expectCount) entry.outcome = ASSERTION_COUNT;
  else if (entry.outcome === PENDING) {
    var test = entry.test;
    if (test && test.mode === MODE_FAILING) entry.outcome = FAILING_PASSED;
    else if (test && test.mode === MODE_TODO) entry.outcome = TODO_PASSED;
    else entry.outcome = PASS;
  }
}

function resetEntry(entry) {
  entry.chain.length = entry.baseLength;
  entry.chain = entry.chain.filter(function (item) { return item.entryKind !== 2; });
  entry.index = 0;
  entry.outcome = PENDING;
  entry.expectCount = 0;
  entry.assertionMode = 0;
  entry.expectedCount = 0;
  entry.errorSeen = false;
  expectModule.resetSnapshotCounters();
}

async function runGroups(fileRun, plan) {
  var g = 0;
  while (g < plan.groups.length) {
    var group = plan.groups[g];
    var entries = plan.entries.slice(group.start, group.end);
    if (entries.length === 1) {
      await runEntry(fileRun, entries[0], true);
    } else {
      var limit = runner.maxConcurrency || 20;
      var nextIndex = 0;
      var workers = [];
      var startOne = async function () {
        while (nextIndex < entries.length) {
          var entry = entries[nextIndex++];
          await runEntry(fileRun, entry, false);
        }
      };
      for (var w = 0; w < Math.min(limit, entries.length); w++) workers.push(startOne());
      await Promise.all(workers);
    }
    var anyPassed = false;
    for (var i = 0; i < entries.length; i++) if (entries[i].outcome < FAIL) anyPassed = true;
    g = anyPassed ? g + 1 : group.next;
  }
}

// ---------------------------------------------------------------------------------------------
// The console reporter.

function statusMark(outcome) {
  var colors = colorsOn();
  if (outcome === PASS) return m(colors ? "<r><green>\u2713<r>" : "<r><green>(pass)<r>");
  if (outcome >= FAIL) return m(colors ? "<r><red>\u2717<r>" : "<r><red>(fail)<r>");
  if (outcome === SKIP || outcome === FILTERED_OUT) return m(colors ? "<r><yellow>\u00bb<d>" : "<r><yellow>(skip)<d>");
  if (outcome === TODO) return m(colors ? "<r><magenta>\u270e<r>" : "<r><magenta>(todo)<r>");
  return m(colors ? "<r><d>\u2026<r>" : "<r><d>(pending)<r>");
}

function prepareFullLine() {
  if (!runner) return;
  if (runner.dotLineOpen) {
    writeErr(m("<r>\n"));
    runner.dotLineOpen = false;
  }
  if (runner.heldHeader) {
    var header = runner.heldHeader;
    runner.heldHeader = null;
    printFileHeader(header.path, header.rerunCount, header.index);
  }
}

function printFileHeader(path, rerunCount, index) {
  var prefix = runner.github ? "::group::" : "";
  var text = m("<r>\n");
  if (rerunCount !== 0 && rerunCount !== 1) text += prefix + path + m(": <d>(run #" + (index + 1) + ")<r>\n");
  else text += prefix + path + ":\n";
  writeErr(text);
}

function elapsedText(ms) {
  var colors = colorsOn();
  var text = formatMs(ms);
  if (!colors) return "[" + text + "ms]";
  if (ms <= 10) return m("<r><d>[" + text + "ms<r><d>]<r>");
  if (ms < 8000) return m("<r><d>[<b>" + text + "ms<r><d>]<r>");
  return m("<r><d>[<r><yellow>" + text + "ms<r><d>]<r>");
}

function reportTestResult(entry, elapsedMs) {
  var outcome = entry.outcome;
  var item = entry.test || entry.chain[0];
  var isFailure = outcome >= FAIL;
  if (outcome === FILTERED_OUT) { count(entry); return; }
  if (runner.dots && !isFailure) {
    var dot = outcome === PASS ? "<r><green>.<r>" : outcome === SKIP ? "<r><yellow>.<d>" : outcome === TODO ? "<r><magenta>.<r>" : "<r><d>.<r>";
    if (runner.worker) runner.worker.send(MSG_OUTPUT, [runner.worker.file, m(dot)]);
    else {
      writeErr(m(dot));
      runner.dotLineOpen = true;
    }
    count(entry);
    return;
  }
  if (runner.onlyFailures && !isFailure) { count(entry); return; }
  prepareFullLine();
  var colors = colorsOn();
  var line = "";
  if (outcome === NO_ASSERTIONS)
    line += m("<red>AssertionError<r><d>:<r> received <red>0 assertions<r>, but expected <green>at least one assertion<r> to be called\n");
  if (outcome === ASSERTION_COUNT)
    line += m("<red>AssertionError<r><d>:<r> expected <green>" + entry.expectedCount + " assertion" + (entry.expectedCount === 1 ? "" : "s") +
      "<r>, but test ended with <red>" + entry.expectCount + " assertion" + (entry.expectCount === 1 ? "" : "s") + "<r>\n");
  if (outcome >= TIMEOUT && outcome <= HOOK_TIMEOUT_DONE && runner.github)
    line += "::error title=error: Test \"" + (item.name === @undefined ? "(unnamed)" : item.name) + "\" timed out after " + entry.timedOutAfter + "ms::\n";
  line += statusMark(outcome);
  var names = scopePath(item.parent);
  for (var i = 0; i < names.length; i++) line += " " + (colors ? m("<r><d>") : "") + names[i] + (colors ? m("<d>") : "") + " >";
  var name = item.name === @undefined ? "(unnamed)" : item.name;
  var bold = outcome === PASS || isFailure || (outcome === TODO && runner.runTodo);
  if (colors) line += (bold ? m("<r><b> ") : m("<r><d> ")) + name + m("<r>");
  else line += " " + name;
  if (entry.test) {
    var attempt = entry.test.retry - entry.retriesLeft + 1;
    if (attempt > 1) line += colors ? m(" <d>(attempt " + attempt + ")<r>") : " (attempt " + attempt + ")";
    var run = entry.test.repeats - entry.repeatsLeft + 1;
    if (run > 1) line += colors ? m(" <d>(run " + run + ")<r>") : " (run " + run + ")";
  }
  if (elapsedMs > 0.01) line += " " + elapsedText(elapsedMs);
  line += "\n";
  var timeout = entry.timedOutAfter;
  switch (outcome) {
  case TIMEOUT: line += colors ? m("  <d>^<r> <red>this test timed out after " + timeout + "ms.<r>\n") : "  ^ this test timed out after " + timeout + "ms.\n"; break;
  case TIMEOUT_DONE:
    line += colors ? m("  <d>^<r> <red>this test timed out after " + timeout + "ms, before its done callback was called.<r> <d>If a done callback was not intended, remove the last parameter from the test callback function<r>\n")
      : "  ^ this test timed out after " + timeout + "ms, before its done callback was called. If a done callback was not intended, remove the last parameter from the test callback function\n";
    break;
  case HOOK_TIMEOUT: line += colors ? m("  <d>^<r> <red>a beforeEach/afterEach hook timed out for this test.<r>\n") : "  ^ a beforeEach/afterEach hook timed out for this test.\n"; break;
  case HOOK_TIMEOUT_DONE:
    line += colors ? m("  <d>^<r> <red>a beforeEach/afterEach hook timed out before its done callback was called.<r> <d>If a done callback was not intended, remove the last parameter from the hook callback function<r>\n")
      : "  ^ a beforeEach/afterEach hook timed out before its done callback was called. If a done callback was not intended, remove the last parameter from the hook callback function\n";
    break;
  case FAILING_PASSED:
    line += colors ? m("  <d>^<r> <red>this test is marked as failing but it passed.<r> <d>Remove `.failing` if tested behavior now works<r>\n")
      : "  ^ this test is marked as failing but it passed. Remove `.failing` if tested behavior now works\n";
    break;
  case TODO_PASSED:
    line += colors ? m("  <d>^<r> <red>this test is marked as todo but passes.<r> <d>Remove `.todo` if tested behavior now works<r>\n")
      : "  ^ this test is marked as todo but passes. Remove `.todo` if tested behavior now works\n";
    break;
  }
  // A worker's lines go to the coordinator, which prints them under the file's header.
  if (runner.worker) runner.worker.send(MSG_OUTPUT, [runner.worker.file, line]);
  else writeErr(line);
  if (runner.junit) runner.junit.add(runner.fileRun.relativePath, entry, item, elapsedMs);
  if (!runner.dots && !runner.onlyFailures) {
    if (isFailure) runner.failedLines += line;
    else if (outcome === SKIP) runner.skippedLines += line;
    else if (outcome === TODO) runner.todoLines += line;
  }
  count(entry);
}

function count(entry) {
  var outcome = entry.outcome;
  if (outcome === PASS) runner.pass++;
  else if (outcome === SKIP) runner.skip++;
  else if (outcome === FILTERED_OUT) runner.filteredOut++;
  else if (outcome === TODO) runner.todo++;
  else if (outcome >= FAIL) {
    runner.fail++;
    if (runner.bail && runner.fail === runner.bail) bailOut();
  }
  runner.expectCalls = Math.min(4294967295, runner.expectCalls + entry.expectCount);
}

function bailOut() {
  printRunSummary();
  writeErr(m("\nBailed out after " + runner.bail + " failure" + (runner.bail === 1 ? "" : "s") + "<r>\n"));
  finishReporters();
  runner.natives.exit(1);
}

function printRunSummary() {
  var total = runner.fail + runner.pass + runner.skip + runner.todo;
  var text = "Ran " + total + " test" + (total === 1 ? "" : "s") + " across " + runner.files + " file" + (runner.files === 1 ? "" : "s") + ". ";
  var ms = runner.natives.elapsedMs();
  var colors = colorsOn();
  if (Math.round(ms) > 1500) text += colors ? m("<r><d>[<b>" + (ms / 1000).toFixed(2) + "s<r><d>]<r>") : "[" + (ms / 1000).toFixed(2) + "s]";
  else text += colors ? m("<r><d>[<b>" + formatMs(ms) + "ms<r><d>]<r>") : "[" + formatMs(ms) + "ms]";
  writeErr(text);
}

function printEndBlock() {
  var colors = colorsOn();
  var sp = runner.dots ? "" : " ";
  var text = runner.dots ? "\n" : "";
  if (runner.randomize) text += colors ? sp + m("<r>--seed=" + runner.seed + "<r>\n") : sp + "--seed=" + runner.seed + "\n";
  if (colors && runner.pass) text += m("<r><green>");
  text += sp + runner.pass + " pass" + (colors ? m("<r>") : "") + "\n";
  if (runner.skip) text += sp + m("<r><yellow>" + runner.skip + " skip<r>\n");
  else if (runner.filteredOut) text += sp + m("<r><d>" + runner.filteredOut + " filtered out<r>\n");
  if (runner.todo) text += sp + m("<r><magenta>" + runner.todo + " todo<r>\n");
  if (colors) text += m(runner.fail ? "<r><red>" : "<r><d>");
  text += sp + runner.fail + " fail" + (colors ? m("<r>") : "") + "\n";
  if (runner.unhandled) text += sp + m("<r><red>" + runner.unhandled + " error" + (runner.unhandled === 1 ? "" : "s") + "<r>\n");
  var snapshots = expectModule.snapshotCounters();
  if (snapshots.total) {
    if (runner.expectCalls && !snapshots.added && !snapshots.failed) {
      writeErr(text + sp + snapshots.passed + " snapshots, " + runner.expectCalls + " expect() calls\n");
      printRunSummary();
      return;
    }
    text += m("<d>snapshots:<r> ");
    var wrote = false;
    if (snapshots.passed) {
      text += m("<d>" + snapshots.passed + " passed<r>");
      if (snapshots.added) text += m("<b>, " + snapshots.added + " added<r>");
      wrote = true;
    } else if (snapshots.added) {
      text += m("<b>+" + snapshots.added + " added<r>");
      wrote = true;
    }
    if (snapshots.failed) text += wrote ? m(", <red>" + snapshots.failed + " failed<r>") : m("<red>" + snapshots.failed + " failed<r>");
    text += "\n";
  }
  if (runner.expectCalls) text += sp + runner.expectCalls + " expect() calls\n";
  writeErr(text);
  printRunSummary();
}

// ---------------------------------------------------------------------------------------------
// Coverage reports: the text table on standard error and "lcov.info", from the engine's block
// counters (natives.coverageFiles). A parallel run merges its workers' lcov fragments instead.

function coverageSettings() { return runner.options.coverageOptions; }

function coverageIgnored(relative) {
  var patterns = coverageSettings().ignorePatterns;
  for (var i = 0; i < patterns.length; i++) {
    var pattern = patterns[i];
    var negated = pattern[0] === "!";
    if (globToRegExp(negated ? pattern.slice(1) : pattern).test(relative) !== negated) return true;
  }
  return false;
}

function compareBytes(a, b) { return a < b ? -1 : a > b ? 1 : 0; }

// The loaded files to report, one record per path (a file loaded again adds its counts):
// { path, relative, functions, functionsHit, lines: Map(line -> hits) }.
function coveredFiles() {
  var path = require("node:path");
  var cwd = runner.options.cwd;
  var settings = coverageSettings();
  var byPath = new Map();
  var list = runner.natives.coverageFiles(settings.ignoreSourceMaps);
  for (var i = 0; i < list.length; i++) {
    var item = list[i];
    if (settings.skipTestFiles && isTestFileName(path.basename(item.path))) continue;
    var file = byPath.get(item.path);
    if (!file) {
      file = { path: item.path, relative: path.relative(cwd, item.path), functions: 0, functionsHit: 0, lines: new Map() };
      byPath.set(item.path, file);
    }
    file.functions = Math.max(file.functions, item.functions);
    file.functionsHit = Math.max(file.functionsHit, item.functionsHit);
    for (var j = 0; j < item.lines.length; j += 2) {
      var line = item.lines[j] + 1;
      file.lines.set(line, Math.min(4294967295, (file.lines.get(line) || 0) + item.lines[j + 1]));
    }
  }
  var files = Array.from(byPath.values());
  files.sort(function (a, b) { return compareBytes(a.path, b.path); });
  return files;
}

function percentCell(fraction) { return (fraction * 100).toFixed(2).padStart(7); }

function sortedLines(file) { return Array.from(file.lines.keys()).sort(function (a, b) { return a - b; }); }

function fileFractions(file) {
  var lines = 0, hit = 0;
  file.lines.forEach(function (count) { lines++; if (count) hit++; });
  return { functions: file.functions ? file.functionsHit / file.functions : 1, lines: lines ? hit / lines : 1 };
}

// "1-3,5,9": the uncovered lines as runs of consecutive numbers.
function uncoveredRuns(file, colors) {
  var text = "", first = true, start = -1, end = -1;
  var flush = function () {
    if (start < 0) return;
    if (!first) text += pretty("<r><d>,<r>", colors);
    first = false;
    text += pretty("<red>", colors) + (start === end ? String(start) : start + "-" + end);
  };
  sortedLines(file).forEach(function (line) {
    if (file.lines.get(line)) return;
    if (start >= 0 && line === end + 1) { end = line; return; }
    flush();
    start = end = line;
  });
  flush();
  return text;
}

function coverageRule(width, colors) { return pretty("<r><d>" + "-".repeat(width + 2) + "|---------|---------|-------------------<r>\n", colors); }

function coverageHeader(width, colors) {
  return "File" + " ".repeat(width - 3) + pretty(" <d>|<r> % Funcs <d>|<r> % Lines <d>|<r> Uncovered Line #s\n", colors);
}

// The path and percentage cells of a row; `label` is padded to the column.
function coverageRowStart(label, width, fractions, failed, colors, total) {
  var settings = coverageSettings();
  var cell = function (fraction, threshold) { return (colors ? pretty(fraction < threshold ? "<b><red>" : "<b><green>", colors) : "") + percentCell(fraction); };
  var bar = pretty("<r><d> | <r>", colors);
  var head = total ? label + " ".repeat(width - 8) : " " + label + " ".repeat(Math.max(0, width - label.length));
  return (colors ? pretty(failed ? "<r><b><red>" : "<r><b><green>", colors) : "") + head + bar +
    cell(fractions.functions, settings.functions) + bar + cell(fractions.lines, settings.lines);
}

function belowThreshold(fractions) {
  var settings = coverageSettings();
  return fractions.lines < settings.lines || fractions.functions < settings.functions;
}

// The table of one process's run: the total row first, then the files. Answers whether a file is
// below a threshold.
function coverageTable(files, width, colors) {
  var table = coverageRows(files, width, colors, "relative", "<r><d> | <r>");
  var text = coverageRule(width, colors) + coverageHeader(width, colors) + pretty("<d>" + "-".repeat(width + 2) + "|---------|---------|-------------------<r>\n", colors);
  text += coverageRowStart("All files", width, table.average, table.failed, colors, true) + pretty("<r><d> |<r>\n", colors);
  text += table.rows + coverageRule(width, colors);
  return { text: text, failed: table.failed };
}

// A table's file rows (each file shown by its `key` path), the files' average and whether one is
// below a threshold.
function coverageRows(files, width, colors, key, separator) {
  var rows = "", sums = { functions: 0, lines: 0 }, failed = false;
  files.forEach(function (file) {
    var fractions = fileFractions(file);
    var below = belowThreshold(fractions);
    if (below) failed = true;
    sums.functions += fractions.functions;
    sums.lines += fractions.lines;
    rows += coverageRowStart(file[key], width, fractions, below, colors, false) + pretty(separator, colors) + uncoveredRuns(file, colors) + "\n";
  });
  var count = files.length;
  var average = { functions: count ? sums.functions / count : 0, lines: count ? sums.lines / count : 0 };
  return { rows: rows, average: average, failed: failed };
}

function lcovRecord(file) {
  var text = "TN:\nSF:" + file.relative.replace(/[\r\n]/g, "?") + "\nFNF:" + file.functions + "\nFNH:" + file.functionsHit + "\n";
  var lines = sortedLines(file), hit = 0;
  for (var i = 0; i < lines.length; i++) {
    var count = file.lines.get(lines[i]);
    if (count) hit++;
    text += "DA:" + lines[i] + "," + count + "\n";
  }
  return text + "LF:" + lines.length + "\nLH:" + hit + "\nend_of_record\n";
}

function coverageError(name, message) {
  writeErr(pretty("<r><red>" + name + "<r><d>:<r> ", colorsOn()) + message + "\n");
}

function systemErrorText(error) {
  var text = error && error.message ? error.message : String(error);
  return error && error.code && !text.startsWith(error.code) ? error.code + ": " + text : text;
}

// lcov.info appears whole or not at all: written to a temporary name, then renamed over.
function writeLcovFile(text) {
  var fs = require("node:fs"), path = require("node:path");
  var directory = path.resolve(runner.options.cwd, coverageSettings().dir);
  try { fs.mkdirSync(directory, { recursive: true }); } catch (error) {}
  var temporary = path.join(directory, ".lcov.info." + require("node:crypto").randomBytes(8).toString("hex") + ".tmp");
  var fd;
  try {
    fd = fs.openSync(temporary, "w", 0o644);
  } catch (error) {
    coverageError("lcovCoverageError", "Failed to create lcov file\n" + systemErrorText(error));
    runner.natives.exit(1);
  }
  try {
    fs.writeSync(fd, text);
    fs.closeSync(fd);
  } catch (error) {
    try { fs.closeSync(fd); } catch (ignored) {}
    try { fs.unlinkSync(temporary); } catch (ignored) {}
    coverageError(error.code || "EIO", "Failed to write lcov file");
    return false;
  }
  try {
    fs.renameSync(temporary, path.join(directory, "lcov.info"));
  } catch (error) {
    coverageError(error.code || "EIO", "Failed to save lcov.info file");
    runner.natives.exit(1);
  }
  return true;
}

// The report of a run in this process; answers whether a file is below a threshold.
function reportCoverage() {
  var settings = coverageSettings();
  if (!settings.text && !settings.lcov) return false;
  var all = coveredFiles();
  if (!all.length) return false;
  var width = 9;
  var files = [];
  all.forEach(function (file) {
    if (coverageIgnored(file.relative)) return;
    width = Math.max(width, file.relative.length);
    files.push(file);
  });
  var failed = false;
  if (settings.text) {
    var table = coverageTable(files, width, colorsOn());
    writeErr(table.text);
    failed = table.failed;
  }
  if (settings.lcov) writeLcovFile(files.map(lcovRecord).join(""));
  return failed;
}

// ---------------------------------------------------------------------------------------------
// Parallel runs: the coordinator starts copies of this program as test workers and hands them one
// file at a time; each worker runs its files as a run in one process would and sends back result
// lines, counters and the paths of its JUnit and lcov fragments, which the coordinator merges.
// Frames: u32 payload length, u8 kind, payload (u32 numbers and length-prefixed strings, little
// endian). Each worker slot has a Unix socket of its own in the run's temporary directory.

var MSG_READY = 0, MSG_FILE_STARTED = 1, MSG_OUTPUT = 2, MSG_FILE_DONE = 3, MSG_REPORT_LISTS = 4, MSG_JUNIT = 5,
  MSG_COVERAGE = 6, MSG_RUN_FILE = 7, MSG_SHUTDOWN = 8;
var MAX_FRAME = 1 << 26;

// A text that would take the payload past the frame cap keeps what fits and says it was cut, so a
// file printing more than the cap still reaches the coordinator instead of breaking the channel.
var MAX_PAYLOAD_TEXT = MAX_FRAME - 255;
var TRUNCATED_MARKER = Buffer.from("\n... [output truncated: would exceed --parallel IPC frame limit]\n", "latin1");

function encodeFrame(kind, parts) {
  var size = 0;
  var buffers = parts.map(function (part) {
    if (typeof part === "number") { size += 4; return part; }
    var bytes = Buffer.from(part, "utf8");
    var room = size >= MAX_PAYLOAD_TEXT ? 0 : MAX_PAYLOAD_TEXT - size;
    if (bytes.length > room) {
      var keep = room > TRUNCATED_MARKER.length ? room - TRUNCATED_MARKER.length : 0;
      bytes = Buffer.concat([bytes.subarray(0, keep), TRUNCATED_MARKER]);
    }
    size += 4 + bytes.length;
    return bytes;
  });
  var frame = Buffer.allocUnsafe(5 + size);
  frame.writeUInt32LE(size, 0);
  frame[4] = kind;
  var at = 5;
  buffers.forEach(function (part) {
    if (typeof part === "number") { frame.writeUInt32LE(part >>> 0, at); at += 4; return; }
    frame.writeUInt32LE(part.length, at); at += 4;
    part.copy(frame, at); at += part.length;
  });
  return frame;
}

// Reads a payload without ever going past it: a missing number reads as 0, a string that does
// not fit as null.
function newPayloadReader(payload) {
  var at = 0;
  return {
    u32: function () { if (at + 4 > payload.length) { at = payload.length; return 0; } var v = payload.readUInt32LE(at); at += 4; return v; },
    string: function () {
      if (at + 4 > payload.length) return null;
      var length = payload.readUInt32LE(at);
      if (at + 4 + length > payload.length) return null;
      var text = payload.toString("utf8", at + 4, at + 4 + length);
      at += 4 + length;
      return text;
    },
  };
}

// Splits the stream into frames; `onFrame(kind, payload)`, `onError()` for an oversized frame.
function newFrameParser(onFrame, onError) {
  var pending = Buffer.alloc(0);
  var broken = false;
  return function (chunk) {
    if (broken) return;
    pending = pending.length ? Buffer.concat([pending, chunk]) : chunk;
    var at = 0;
    while (pending.length - at > 4) {
      var length = pending.readUInt32LE(at);
      if (length > MAX_FRAME) { broken = true; onError(); return; }
      if (pending.length - at < length + 5) break;
      var kind = pending[at + 4];
      var payload = pending.subarray(at + 5, at + 5 + length);
      at += length + 5;
      if (kind <= MSG_SHUTDOWN) onFrame(kind, payload);
    }
    pending = at ? Buffer.from(pending.subarray(at)) : pending;
  };
}

var signalNames = ["", "SIGHUP", "SIGINT", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE", "SIGKILL", "SIGUSR1", "SIGSEGV",
  "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM", "SIGSTKFLT", "SIGCHLD", "SIGCONT", "SIGSTOP", "SIGTSTP", "SIGTTIN", "SIGTTOU", "SIGURG",
  "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH", "SIGIO", "SIGPWR", "SIGSYS"];
var crashSignals = { __proto__: null, SIGILL: true, SIGTRAP: true, SIGABRT: true, SIGBUS: true, SIGFPE: true, SIGSEGV: true, SIGSYS: true };

function describeWorkerExit(code, signal) {
  if (signal) return typeof signal === "number" ? (signalNames[signal] || "signal " + signal) : signal;
  if (code === null || code === @undefined) return "running";
  return "exit code " + code;
}

// "+12", "1_000": an unsigned decimal as the option readers take it; null when it is not one.
function parseDelay(text) {
  if (!/^[+-]?[0-9](?:_?[0-9])*$/.test(text)) return null;
  var value = BigInt(text.replace(/_/g, ""));
  if (value > 9223372036854775807n || value < -9223372036854775808n) return null;
  return value < 0n ? 0 : Number(value);
}

function startBail(run) {
  if (run.bailing) return;
  run.bailing = true;
  if (run.dotsLineOpen) { run.write("\n"); run.dotsLineOpen = false; }
  run.write(m("\nBailed out after " + runner.bail + " failure" + (runner.bail === 1 ? "" : "s") + "<r>\n"));
  run.workers.forEach(function (worker) { if (worker.started && worker.alive && !worker.busy) sendToWorker(worker, encodeFrame(MSG_SHUTDOWN, [])); });
}

function sendToWorker(worker, frame) {
  if (worker.channel && !worker.channelClosed) worker.channel.write(frame);
}

function relativeToRoot(path) {
  var cwd = runner.options.cwd;
  return path.startsWith(cwd + "/") ? path.slice(cwd.length + 1) : path;
}

function printHeaderOf(run, index) {
  if (run.dots || run.lastHeader === index) return;
  run.lastHeader = index;
  run.write("\n" + relativeToRoot(run.files[index]) + ":\n");
}

function flushWorkerOutput(run, worker) {
  if (!worker.captured.length) return;
  if (run.dotsLineOpen) { run.write("\n"); run.dotsLineOpen = false; }
  if (worker.busy) printHeaderOf(run, worker.current);
  var text = worker.captured.join("");
  worker.captured = [];
  run.write(text.endsWith("\n") ? text : text + "\n");
}

function failUnassigned(run, reason) {
  run.workers.forEach(function (worker) {
    while (worker.start < worker.end) {
      var index = worker.start++;
      run.write(m("<r><red>\u2717<r> <b>" + relativeToRoot(run.files[index]) + "<r> <d>(" + reason + ")<r>\n"));
      runner.fail++; runner.files++;
      run.crashed.push(index);
      run.done++;
    }
  });
}

function hasUnassigned(run) { return run.workers.some(function (worker) { return worker.start < worker.end; }); }

function assignNextFile(run, worker) {
  if (run.bailing) return sendToWorker(worker, encodeFrame(MSG_SHUTDOWN, []));
  if (worker.start >= worker.end) {
    var victim = null;
    run.workers.forEach(function (other) { if (other.end - other.start > (victim ? victim.end - victim.start : 0)) victim = other; });
    if (!victim) return sendToWorker(worker, encodeFrame(MSG_SHUTDOWN, []));
    var middle = victim.start + ((victim.end - victim.start) >>> 1);
    worker.start = middle; worker.end = victim.end;
    victim.end = middle;
  }
  var index = worker.start++;
  worker.busy = true; worker.current = index; worker.busySince = Date.now();
  sendToWorker(worker, encodeFrame(MSG_RUN_FILE, [index, run.files[index]]));
}

function onWorkerFrame(run, worker, kind, payload) {
  var reader = newPayloadReader(payload);
  switch (kind) {
  case MSG_READY: worker.ready = true; assignNextFile(run, worker); break;
  case MSG_OUTPUT: {
    var file = reader.u32();
    var text = reader.string();
    if (!worker.busy || file !== worker.current || text === null) break;
    flushWorkerOutput(run, worker);
    if (text.length === 0) break;
    var endsLine = text.endsWith("\n");
    if (run.dots) {
      if (run.dotsLineOpen && endsLine) run.write("\n");
      run.write(text);
      run.dotsLineOpen = !endsLine;
    } else {
      if (run.dotsLineOpen) { run.write("\n"); run.dotsLineOpen = false; }
      printHeaderOf(run, file);
      run.write(text);
    }
    break;
  }
  case MSG_FILE_DONE: {
    flushWorkerOutput(run, worker);
    var done = reader.u32();
    if (!worker.busy || done !== worker.current) break;
    var names = ["pass", "fail", "skip", "todo", "expectCalls", "filteredOut", "files", "unhandled"];
    for (var i = 0; i < names.length; i++) runner[names[i]] = Math.min(4294967295, runner[names[i]] + reader.u32());
    worker.busy = false;
    run.done++;
    if (runner.bail && runner.fail >= runner.bail) startBail(run);
    if (worker.alive) assignNextFile(run, worker);
    break;
  }
  case MSG_REPORT_LISTS: {
    var lists = [reader.string(), reader.string(), reader.string()];
    if (lists[0] !== null) runner.failedLines += lists[0];
    if (lists[1] !== null) runner.skippedLines += lists[1];
    if (lists[2] !== null) runner.todoLines += lists[2];
    break;
  }
  // An empty path names no report file.
  case MSG_JUNIT: { var junit = reader.string(); if (junit) run.junitFragments.push(junit); break; }
  case MSG_COVERAGE: { var lcov = reader.string(); if (lcov) run.coverageFragments.push(lcov); break; }
  }
  run.check();
}

// Acts once both the exit status and the closed channel are known.
function onWorkerExit(run, worker) {
  if (run.interrupted) return;
  if (!worker.exited || !(worker.channelClosed || !worker.connected) || !worker.alive) return;
  worker.alive = false;
  run.live--;
  flushWorkerOutput(run, worker);
  if (worker.busy) {
    var index = worker.current;
    var cause = describeWorkerExit(worker.exitCode, worker.exitSignal);
    if (run.dotsLineOpen) { run.write("\n"); run.dotsLineOpen = false; }
    printHeaderOf(run, index);
    run.write(m("<r><red>\u2717<r> <b>" + relativeToRoot(run.files[index]) + "<r> <d>(worker crashed: " + cause + ")<r>\n"));
    runner.fail++; runner.files++;
    run.crashed.push(index);
    run.done++;
    worker.busy = false;
    if (runner.bail && runner.fail >= runner.bail) startBail(run);
    if (crashSignals[cause]) {
      run.write(m("\n<red>error<r>: a test worker process crashed with <b>" + cause + "<r> while running <b>" + relativeToRoot(run.files[index]) +
        "<r>.\nThis indicates a bug in Kiv or in a native addon, not in the test itself. Aborting.\n"));
      run.workers.forEach(function (other) { if (other.alive && other.child) killGroup(other, "SIGTERM"); });
      if (!run.bailing) { run.bailing = true; failUnassigned(run, "aborted: worker panicked"); }
    }
  }
  worker.child = null;
  // A worker that ends before it asks for a file would end the same way again: it is not replaced.
  if (!worker.ready) {
    run.write(m("<r><red>error<r><d>:<r> ") + "a test worker exited before it was ready (" + describeWorkerExit(worker.exitCode, worker.exitSignal) + ")\n");
  } else if (!run.bailing && hasUnassigned(run)) {
    if (startWorker(run, worker)) return;
    writeErr(m("<r><red>error<r><d>:<r> ") + "failed to respawn test worker\n");
  }
  if (run.live === 0) failUnassigned(run, "no live workers");
  run.check();
}

function killGroup(worker, signal) {
  try { process.kill(-worker.child.pid, signal); } catch (error) { try { worker.child.kill(signal); } catch (ignored) {} }
}

function startWorker(run, worker) {
  worker.captured = [];
  worker.busy = false;
  worker.ready = false;
  worker.exited = false;
  worker.connected = false;
  worker.channelClosed = false;
  worker.channel = null;
  var child;
  try {
    child = require("node:child_process").spawn(run.argv[0], run.argv.slice(1), {
      cwd: runner.options.cwd, env: Object.assign({}, run.env, { KIV_TEST_WORKER_ID: String(worker.slot + 1), JEST_WORKER_ID: String(worker.slot + 1),
        KIV_TEST_WORKER_CHANNEL: worker.socketPath }),
      stdio: ["ignore", "pipe", "pipe"], detached: true,
    });
  } catch (error) {
    writeErr(m("<r><red>error<r><d>:<r> ") + "spawnProcess failed for test worker: " + (error.code || error.message) + "\n");
    return false;
  }
  if (!child.pid) return false;
  worker.child = child;
  worker.alive = true;
  worker.started = true;
  run.live++;
  var capture = function (chunk) { worker.captured.push(String(chunk)); };
  child.stdout.on("data", capture);
  child.stderr.on("data", capture);
  child.on("exit", function (code, signal) {
    worker.exited = true; worker.exitCode = code; worker.exitSignal = signal;
    // Output still in the pipes belongs to this process: read it before reporting the exit.
    var streams = [child.stdout, child.stderr].filter(function (s) { return s && !s.readableEnded && !s.destroyed; });
    var pendingStreams = streams.length;
    if (!pendingStreams) return onWorkerExit(run, worker);
    var ended = function () { if (--pendingStreams === 0) onWorkerExit(run, worker); };
    streams.forEach(function (s) { s.once("close", ended); });
  });
  return true;
}

function newWorkerSlot(run, slot, start, end) {
  var worker = { slot: slot, start: start, end: end, started: false, alive: false, busy: false, current: 0, busySince: 0,
    captured: [], child: null, channel: null, connected: false, channelClosed: false, exited: false,
    socketPath: run.tempDir + "/w" + slot + ".sock", server: null };
  worker.server = require("node:net").createServer(function (socket) {
    if (worker.channel && !worker.channelClosed) { socket.destroy(); return; }
    worker.channel = socket;
    worker.connected = true;
    worker.channelClosed = false;
    var parse = newFrameParser(function (kind, payload) { onWorkerFrame(run, worker, kind, payload); }, function () {
      worker.channelClosed = true;
      socket.destroy();
      if (worker.child && !worker.exited) killGroup(worker, "SIGKILL");
    });
    socket.on("data", parse);
    socket.on("error", function () {});
    socket.on("close", function () {
      if (worker.channel !== socket) return;
      worker.channelClosed = true;
      onWorkerExit(run, worker);
    });
  });
  return worker;
}

function listen(server, path) {
  return new Promise(function (resolve, reject) {
    server.once("error", reject);
    server.listen(path, function () { server.removeListener("error", reject); resolve(); });
  });
}

async function runParallel(files, count) {
  var fs = require("node:fs");
  var options = runner.options;
  var env = Object.assign({}, process.env);
  if (runner.colors) env.FORCE_COLOR = "1";
  var base = process.env.KIV_TMPDIR || require("node:os").tmpdir();
  var tempDir = base + "/kiv-test-worker-" + process.pid;
  try {
    fs.rmSync(tempDir, { recursive: true, force: true });
    fs.mkdirSync(tempDir, 0o755);
  } catch (error) {
    writeErr(m("<r><red>" + (error.code || "EIO") + "<r><d>:<r> ") + "failed to create worker temp dir " + tempDir + "\n");
    runner.natives.exit(1);
  }
  env.KIV_TEST_WORKER_TMP = tempDir;
  var junit = runner.junit;
  if (junit) { env.KIV_TEST_WORKER_JUNIT = "1"; runner.junit = null; }
  var argv = [process.execPath, "test"].concat(options.workerArgs);
  if (runner.randomize) argv.push("--seed=" + runner.seed);
  var ordered = files.slice();
  if (!runner.randomize) ordered.sort(compareBytes);
  var delay = 5;
  if (options.parallelDelay !== @undefined) delay = options.parallelDelay;
  else if (process.env.KIV_TEST_PARALLEL_SCALE_MS) { var parsed = parseDelay(process.env.KIV_TEST_PARALLEL_SCALE_MS); if (parsed !== null) delay = parsed; }

  var run = {
    files: ordered, total: ordered.length, env: env, argv: argv, tempDir: tempDir, workers: [], junitFragments: [], coverageFragments: [],
    crashed: [], lastHeader: -1, done: 0, live: 0, dots: runner.dots, bailing: false, dotsLineOpen: false, delay: delay, count: count, interrupted: false,
    write: function (text) { writeErr(text); }, check: null,
  };
  for (var k = 0; k < count; k++) {
    var worker = newWorkerSlot(run, k, Math.floor(k * run.total / count), Math.floor((k + 1) * run.total / count));
    run.workers.push(worker);
    await listen(worker.server, worker.socketPath);
  }
  var interrupted = false;
  var finished;
  var whenFinished = new Promise(function (resolve) { finished = resolve; });
  var timer = null;
  var spawned = function () { return run.workers.filter(function (w) { return w.started; }).length; };
  // Workers after the first start only while the started ones stay busy longer than the delay, so
  // runs of quick files stay in one process.
  var maybeSpawnMore = function () {
    if (run.bailing || spawned() >= count || !hasUnassigned(run)) return;
    var now = Date.now();
    var waiting = run.workers.some(function (w) { return w.started && w.alive && (!w.busy || now - w.busySince < run.delay); });
    if (waiting) return;
    while (spawned() < Math.min(run.total - run.done, count)) {
      var next = run.workers[spawned()];
      if (!startWorker(run, next)) {
        writeErr(m("<r><red>error<r><d>:<r> ") + "failed to spawn test worker\n");
        if (run.live === 0) runner.natives.exit(1);
        next.started = true;
        break;
      }
    }
  };
  run.check = function () {
    if ((run.done >= run.total || run.bailing) && run.live === 0) { finished(); return; }
    maybeSpawnMore();
  };
  var onSignal = function () {
    if (interrupted) return;
    interrupted = run.interrupted = true;
    var exits = [];
    run.workers.forEach(function (w) {
      if (!w.alive || !w.child || w.exited) return;
      exits.push(new Promise(function (resolve) { w.child.once("exit", resolve); }));
      killGroup(w, "SIGTERM");
    });
    // The workers are reaped before the exit (a second or so at most), so none is left a zombie.
    var leave = function () {
      try { fs.rmSync(tempDir, { recursive: true, force: true }); } catch (error) {}
      runner.natives.exit(130);
    };
    realSetTimeout(leave, 1000);
    Promise.all(exits).then(leave);
  };
  process.on("SIGINT", onSignal);
  process.on("SIGTERM", onSignal);
  if (!startWorker(run, run.workers[0])) {
    writeErr(m("<r><red>error<r><d>:<r> ") + "failed to spawn test worker\n");
    runner.natives.exit(1);
  }
  timer = setInterval(function () { run.check(); }, Math.max(1, run.delay));
  await whenFinished;
  clearInterval(timer);
  process.removeListener("SIGINT", onSignal);
  process.removeListener("SIGTERM", onSignal);
  run.workers.forEach(function (w) { w.server.close(); if (w.channel) w.channel.destroy(); });
  var coverageFailed = mergeWorkerReports(run, junit);
  try { fs.rmSync(tempDir, { recursive: true, force: true }); } catch (error) {}
  return coverageFailed;
}

// "tests=\"3\"": the unsigned number of an attribute in a tag, 0 when it is missing or not one.
function xmlCountAttribute(tag, name) {
  var at = tag.indexOf(" " + name + "=\"");
  if (at === -1) return 0;
  var start = at + name.length + 3;
  var end = tag.indexOf("\"", start);
  if (end === -1) return 0;
  var text = tag.slice(start, end);
  if (!/^\+?[0-9](?:_?[0-9])*$/.test(text)) return 0;
  var value = Number(text.replace(/[+_]/g, ""));
  return value > 4294967295 ? 0 : value;
}

// u32 as the lcov fragments write them; null when the text is not one.
function lcovNumber(text) {
  if (!/^(?:\+?[0-9](?:_?[0-9])*|-0+)$/.test(text)) return null;
  var value = Number(text.replace(/[+_-]/g, ""));
  return value > 4294967295 ? null : value;
}

function mergeWorkerReports(run, junit) {
  var fs = require("node:fs"), path = require("node:path");
  var cwd = runner.options.cwd;
  if (junit && runner.reporterOutfile) {
    var totals = { tests: 0, failures: 0, skipped: 0 }, body = "";
    run.junitFragments.forEach(function (fragment) {
      var text;
      try { text = fs.readFileSync(path.resolve(cwd, fragment), "utf8"); } catch (error) { return; }
      if (text.length <= 10) return;
      var open = text.indexOf("<testsuites");
      if (open === -1) return;
      var close = text.indexOf(">", open);
      if (close === -1) return;
      var tag = text.slice(open, close);
      totals.tests += xmlCountAttribute(tag, "tests");
      totals.failures += xmlCountAttribute(tag, "failures");
      totals.skipped += xmlCountAttribute(tag, "skipped");
      var end = text.indexOf("</testsuites>");
      if (end > close) {
        var inner = text.slice(close + 1, end).replace(/^\n+|\n+$/g, "");
        if (inner) body += inner + "\n";
      }
    });
    run.crashed.forEach(function (index) {
      var name = xmlEscape(relativeToRoot(run.files[index]));
      body += "  <testsuite name=\"" + name + "\" tests=\"1\" assertions=\"0\" failures=\"1\" skipped=\"0\" time=\"0\">\n" +
        "    <testcase name=\"(worker crashed)\" classname=\"" + name + "\">\n" +
        "      <failure message=\"worker process crashed before reporting results\"></failure>\n    </testcase>\n  </testsuite>\n";
      totals.tests++; totals.failures++;
    });
    var xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"kiv test\" tests=\"" + totals.tests + "\" assertions=\"" + runner.expectCalls +
      "\" failures=\"" + totals.failures + "\" skipped=\"" + totals.skipped + "\" time=\"" + String(runner.natives.elapsedMs() / 1000) + "\">\n" + body + "</testsuites>\n";
    var target = path.resolve(cwd, runner.reporterOutfile);
    try {
      fs.mkdirSync(path.dirname(target), { recursive: true });
      fs.writeFileSync(target, xml, { mode: 0o664 });
    } catch (error) {
      coverageError("JUnitReportFailed", "Failed to write JUnit report to " + target + "\n" + systemErrorText(error));
    }
  }
  if (!runner.options.coverage) return false;
  var merged = new Map();
  run.coverageFragments.forEach(function (fragment) {
    var text;
    try { text = fs.readFileSync(path.resolve(cwd, fragment), "utf8"); } catch (error) { return; }
    var file = null;
    text.split("\n").forEach(function (line) {
      line = line.replace(/\r+$/, "");
      if (line.length < 3) return;
      if (line.startsWith("SF:")) {
        var name = line.slice(3);
        file = merged.get(name);
        if (!file) { file = { path: name, relative: name, functions: 0, functionsHit: 0, lines: new Map() }; merged.set(name, file); }
        return;
      }
      if (line === "end_of_record") { file = null; return; }
      if (!file) return;
      if (line.startsWith("DA:")) {
        var comma = line.indexOf(",", 3);
        if (comma === -1) return;
        var next = line.indexOf(",", comma + 1);
        var number = lcovNumber(line.slice(3, comma)), count = lcovNumber(line.slice(comma + 1, next === -1 ? line.length : next));
        if (number === null || count === null) return;
        file.lines.set(number, Math.min(4294967295, (file.lines.get(number) || 0) + count));
      } else if (line.startsWith("FNF:") || line.startsWith("FNH:")) {
        var value = lcovNumber(line.slice(4));
        if (value === null) return;
        if (line[2] === "F") file.functions = Math.max(file.functions, value);
        else file.functionsHit = Math.max(file.functionsHit, value);
      }
    });
  });
  var files = Array.from(merged.values()).sort(function (a, b) { return compareBytes(a.path, b.path); });
  var settings = coverageSettings();
  if (settings.lcov) {
    var directory = path.resolve(cwd, settings.dir);
    try { fs.mkdirSync(directory, { recursive: true }); } catch (error) {}
    try {
      fs.writeFileSync(path.join(directory, "lcov.info"), files.map(lcovRecord).join(""), { mode: 0o644 });
    } catch (error) {
      coverageError("lcovCoverageError", "Failed to write merged lcov.info\n" + systemErrorText(error));
    }
  }
  var colors = colorsOn();
  var width = 9;
  files.forEach(function (file) { width = Math.max(width, file.path.length); });
  var table = coverageRows(files, width, colors, "path", "<r><d> | <r><red>");
  if (settings.text) {
    writeErr(coverageRule(width, colors) + coverageHeader(width, colors) + coverageRule(width, colors) + table.rows +
      coverageRowStart("All files", width, table.average, table.failed, colors, true) + pretty("<r><d> |<r>\n", colors) + coverageRule(width, colors));
  }
  return table.failed;
}

// A worker's side of a parallel run: files arrive one at a time over the channel.
async function runWorker() {
  var fs = require("node:fs");
  var tempDir = process.env.KIV_TEST_WORKER_TMP;
  if (process.env.KIV_TEST_WORKER_JUNIT !== @undefined && !runner.junit) runner.junit = newJUnitReporter();
  var socket = null;
  if (process.env.KIV_TEST_WORKER_CHANNEL) {
    try { socket = require("node:net").connect(process.env.KIV_TEST_WORKER_CHANNEL); } catch (error) {}
  }
  var state = { pending: [], shutdown: false, wake: null, closed: false };
  var wake = function () { if (state.wake) { var w = state.wake; state.wake = null; w(); } };
  if (socket) {
    socket.on("error", function () {});
    socket.on("data", newFrameParser(function (kind, payload) {
      var reader = newPayloadReader(payload);
      if (kind === MSG_RUN_FILE) {
        var index = reader.u32();
        var path = reader.string();
        state.pending.push({ index: index, path: path === null ? "" : path });
      } else if (kind === MSG_SHUTDOWN) state.shutdown = true;
      wake();
    }, function () { state.closed = true; state.shutdown = true; socket.destroy(); wake(); }));
    socket.on("close", function () { state.closed = true; state.shutdown = true; wake(); });
  } else {
    writeErr(m("<red>error<r>: test worker has no channel to its coordinator\n"));
    runner.natives.exit(1);
  }
  // Frames of one turn go out in one write: a write per test result would cost more than the test.
  var queued = [], flushScheduled = false;
  var flush = function () {
    flushScheduled = false;
    if (!queued.length) return;
    var frames = queued.length === 1 ? queued[0] : Buffer.concat(queued);
    queued = [];
    if (!state.closed) socket.write(frames);
  };
  var send = function (kind, parts) {
    if (state.closed) return;
    queued.push(encodeFrame(kind, parts));
    if (kind === MSG_FILE_DONE || kind === MSG_READY) flush();
    else if (!flushScheduled) { flushScheduled = true; realSetImmediate(flush); }
  };
  runner.worker = { send: send, file: -1 };
  send(MSG_READY, []);
  var names = ["pass", "fail", "skip", "todo", "expectCalls", "filteredOut", "files", "unhandled"];
  var junitPath = tempDir + "/w" + process.pid + ".xml", junitSent = false, ranFiles = 0;
  for (;;) {
    while (!state.pending.length && !state.shutdown) await new Promise(function (resolve) { state.wake = resolve; });
    if (!state.pending.length) break;
    var job = state.pending.shift();
    runner.worker.file = job.index;
    send(MSG_FILE_STARTED, [job.index]);
    var before = names.map(function (name) { return runner[name]; });
    // Workers run isolated: every file after the first gets a fresh global object.
    if (ranFiles++ === 0) await runTestFile(job.path, true, true);
    else {
      // The switch drops this global's queued immediates, the scheduled flush among them.
      flush();
      await runner.natives.freshGlobal().runIsolatedFile(runner, expectModule.sharedState(), job.path);
    }
    runner.globalScope = newScope(@undefined, @undefined);
    runner.worker.file = -1;
    // Rewritten after every file, so a worker that dies later still leaves the results it had.
    if (runner.junit && tempDir) {
      runner.junit.write(junitPath);
      if (!junitSent) { send(MSG_JUNIT, [junitPath]); junitSent = true; }
    }
    send(MSG_FILE_DONE, [job.index].concat(names.map(function (name, i) { return (runner[name] - before[i]) >>> 0; })));
  }
  expectModule.writeInlineSnapshots();
  expectModule.saveSnapshotFiles();
  send(MSG_REPORT_LISTS, [runner.failedLines, runner.skippedLines, runner.todoLines]);
  if (tempDir) {
    if (runner.junit) {
      runner.junit.write(junitPath);
      if (!junitSent) send(MSG_JUNIT, [junitPath]);
    }
    if (runner.options.coverage) {
      var lcovPath = tempDir + "/cov" + process.pid + ".lcov";
      var records = coveredFiles().filter(function (file) { return !coverageIgnored(file.relative); }).map(lcovRecord).join("");
      try {
        fs.writeFileSync(lcovPath, records, { mode: 0o644 });
        send(MSG_COVERAGE, [lcovPath]);
      } catch (error) {
        coverageError("lcovCoverageError", "failed to open coverage fragment " + lcovPath + "\n" + systemErrorText(error));
        coverageError("OpenFailed", "failed to write coverage fragment to " + lcovPath);
      }
    }
  }
  flush();
  if (!state.closed) await new Promise(function (resolve) { socket.end(resolve); });
  return 0;
}

// The JUnit XML report: a suite per file with a nested suite per describe block, one case per
// finished test and earlier attempt. The counts of each suite go in when it closes.
var JUnitPrototype = {};
function newJUnitReporter() {
  var reporter = Object.create(JUnitPrototype);
  reporter.head = ""; reporter.parts = []; reporter.stack = []; reporter.file = null; reporter.properties = null;
  reporter.totals = { tests: 0, assertions: 0, failures: 0, skipped: 0 };
  return reporter;
}

function xmlEscape(text) {
  return String(text).replace(/[&<>"'\x00-\x1f]/g, function (c) {
    return { "&": "&amp;", "<": "&lt;", ">": "&gt;", "\"": "&quot;", "'": "&apos;" }[c] || "&#" + c.charCodeAt(0) + ";";
  });
}

function junitIndent(depth) { return " ".repeat(Math.min(2 * depth + 2, 80)); }

var junitHostname = null;
function junitHost() {
  if (junitHostname === null) { try { junitHostname = xmlEscape(require("node:os").hostname()); } catch (error) { junitHostname = ""; } }
  return junitHostname;
}

function junitProperties() {
  var env = process.env;
  var set = function (name) { return env[name] !== @undefined && env[name] !== ""; };
  var link = set("GITHUB_SERVER_URL") && set("GITHUB_REPOSITORY") && set("GITHUB_RUN_ID") ?
    env.GITHUB_SERVER_URL + "/" + env.GITHUB_REPOSITORY + "/actions/runs/" + env.GITHUB_RUN_ID : set("CI_JOB_URL") ? env.CI_JOB_URL : "";
  var commit = set("GITHUB_SHA") ? env.GITHUB_SHA : set("CI_COMMIT_SHA") ? env.CI_COMMIT_SHA : set("GIT_SHA") ? env.GIT_SHA : "";
  if (!link && !commit) return "";
  return "    <properties>\n" + (link ? "      <property name=\"ci\" value=\"" + xmlEscape(link) + "\" />\n" : "") +
    (commit ? "      <property name=\"commit\" value=\"" + xmlEscape(commit) + "\" />\n" : "") + "    </properties>\n";
}

// The document is a list of texts; a suite's start tag is an entry of its own, finished when the suite closes.
JUnitPrototype.beginSuite = function (name, isFile) {
  var depth = this.stack.length;
  var tag = junitIndent(depth) + "<testsuite name=\"" + xmlEscape(name) + "\"" + (isFile ? " file=\"" + xmlEscape(name) + "\"" : this.file !== null ? " file=\"" + xmlEscape(this.file) + "\"" : "") + " ";
  var suite = { name: name, isFile: isFile, tagIndex: this.parts.length, tag: tag, elapsedMs: 0, tests: 0, assertions: 0, failures: 0, skipped: 0 };
  this.parts.push(tag);
  if (isFile) {
    if (this.properties === null) this.properties = junitProperties();
    if (this.properties) this.parts.push(this.properties);
    this.file = name;
  }
  this.stack.push(suite);
};

JUnitPrototype.endSuite = function () {
  var suite = this.stack.pop();
  this.parts[suite.tagIndex] = suite.tag + "tests=\"" + suite.tests + "\" assertions=\"" + suite.assertions + "\" failures=\"" + suite.failures + "\" skipped=\"" + suite.skipped +
    "\" time=\"" + String(suite.elapsedMs / 1000) + "\" hostname=\"" + junitHost() + "\">\n";
  this.parts.push(junitIndent(this.stack.length) + "</testsuite>\n");
  var outer = this.stack.length ? this.stack[this.stack.length - 1] : this.totals;
  outer.tests += suite.tests; outer.assertions += suite.assertions; outer.failures += suite.failures; outer.skipped += suite.skipped;
};

var junitFailures = { __proto__: null };
junitFailures[FAIL] = "<failure type=\"AssertionError\" />";
junitFailures[TIMEOUT] = junitFailures[TIMEOUT_DONE] = junitFailures[HOOK_TIMEOUT] = junitFailures[HOOK_TIMEOUT_DONE] = "<failure type=\"TimeoutError\" />";
junitFailures[FAILING_PASSED] = "<failure message=\"test marked with .failing() did not throw\" type=\"AssertionError\"/>";
junitFailures[TODO_PASSED] = "<failure message=\"TODO passed\" type=\"AssertionError\"/>";
junitFailures[NO_ASSERTIONS] = "<failure message=\"Expected to have assertions, but none were run\" type=\"AssertionError\"/>";

JUnitPrototype.addCase = function (outcome, file, name, classname, assertions, elapsedMs) {
  var suite = this.stack[this.stack.length - 1];
  if (suite) { suite.elapsedMs += Math.floor(elapsedMs); suite.tests++; suite.assertions += assertions; }
  var indent = junitIndent(this.stack.length);
  var text = indent + "<testcase name=\"" + xmlEscape(name) + "\" classname=\"" + xmlEscape(classname) + "\" time=\"" + String(Number((elapsedMs / 1000).toFixed(6))) +
    "\" file=\"" + xmlEscape(file) + "\" assertions=\"" + assertions + "\"";
  var child;
  if (outcome === PASS) { this.parts.push(text + " />\n"); return; }
  if (outcome === SKIP || outcome === FILTERED_OUT) { child = "<skipped />"; if (suite) suite.skipped++; }
  else if (outcome === TODO) { child = "<skipped message=\"TODO\" />"; if (suite) suite.skipped++; }
  else {
    child = outcome === ASSERTION_COUNT ? "<failure message=\"Expected more assertions, but only received " + assertions + "\" type=\"AssertionError\"/>" : junitFailures[outcome];
    if (suite) suite.failures++;
  }
  this.parts.push(text + ">\n" + indent + "  " + child + "\n" + indent + "</testcase>\n");
};

JUnitPrototype.add = function (file, entry, item, elapsedMs) {
  if (this.file !== file) {
    while (this.stack.length) this.endSuite();
    this.beginSuite(file, true);
  }
  var scopes = scopePath(item.parent);
  var open = this.stack.slice(1);
  var common = 0;
  while (common < open.length && common < scopes.length && open[common].name === scopes[common]) common++;
  while (this.stack.length > common + 1) this.endSuite();
  for (var s = common; s < scopes.length; s++) this.beginSuite(scopes[s], false);
  var classname = scopes.slice().reverse().join(" > ");
  var name = item.name === @undefined ? "(unnamed)" : item.name;
  for (var i = 0; i < entry.attempts.length; i++) this.addCase(entry.attempts[i].outcome, file, name, classname, 0, entry.attempts[i].elapsed);
  this.addCase(entry.outcome, file, name, classname, entry.expectCount, elapsedMs);
};

JUnitPrototype.write = function (path) {
  if (!this.parts.length) return;
  while (this.stack.length) this.endSuite();
  // A worker writes its report after every file; the next test opens its file's suite again.
  this.file = null;
  var totals = this.totals;
  var xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"kiv test\" tests=\"" + totals.tests + "\" assertions=\"" + totals.assertions +
    "\" failures=\"" + totals.failures + "\" skipped=\"" + totals.skipped + "\" time=\"" + String(runner.natives.elapsedMs() / 1000) + "\">\n" + this.parts.join("") + "</testsuites>\n";
  var fs = require("node:fs");
  var target = require("node:path").resolve(runner.options.cwd, path);
  try {
    fs.mkdirSync(require("node:path").dirname(target), { recursive: true });
    fs.writeFileSync(target, xml, { mode: 0o664 });
  } catch (error) {
    coverageError("JUnitReportFailed", "Failed to write JUnit report to " + path + "\n" + systemErrorText(error));
  }
};

function finishReporters() {
  if (runner.junit && runner.reporterOutfile) runner.junit.write(runner.reporterOutfile);
}

// ---------------------------------------------------------------------------------------------
// Test file discovery.

var scriptExtensions = { __proto__: null, js: true, jsx: true, ts: true, tsx: true, mjs: true, cjs: true, mts: true, cts: true };

function isScriptFile(name) {
  var dot = name.lastIndexOf(".");
  return dot > 0 && scriptExtensions[name.slice(dot + 1)] === true;
}

function isTestFileName(name) {
  var dot = name.lastIndexOf(".");
  if (dot <= 0 || !isScriptFile(name)) return false;
  var stem = name.slice(0, dot);
  if (stem.length < 5) return false;
  var tail = stem.slice(-5);
  return tail === ".test" || tail === "_test" || tail === ".spec" || tail === "_spec";
}

function globToRegExp(glob) {
  var out = "^";
  for (var i = 0; i < glob.length; i++) {
    var ch = glob[i];
    if (ch === "*") {
      if (glob[i + 1] === "*") {
        i++;
        if (glob[i + 1] === "/") { i++; out += "(?:.*/)?"; } else out += ".*";
      } else out += "[^/]*";
    } else if (ch === "?") out += "[^/]";
    else if (ch === "{") {
      var close = glob.indexOf("}", i);
      if (close === -1) { out += "\\{"; continue; }
      out += "(?:" + glob.slice(i + 1, close).split(",").map(escapeRegExp).join("|") + ")";
      i = close;
    } else out += escapeRegExp(ch);
  }
  return new RegExp(out + "$");
}

function escapeRegExp(text) { return text.replace(/[.*+?^${}()|[\]\\\/]/g, "\\$&"); }

var ScannerPrototype = {};

function newScanner(base, filters, ignore) {
  var scanner = Object.create(ScannerPrototype);
  scanner.base = base;
  scanner.filters = filters;
  scanner.ignore = ignore.map(function (glob) { return { glob: glob, pattern: globToRegExp(glob) }; });
  scanner.results = [];
  scanner.seen = new Set();
  scanner.count = 0;
  return scanner;
}

ScannerPrototype.relative = function (path) {
  var base = this.base.endsWith("/") ? this.base : this.base + "/";
  return path.startsWith(base) ? path.slice(base.length) : path;
};

ScannerPrototype.isIgnored = function (path) {
  if (!this.ignore.length) return false;
  var relative = this.relative(path);
  for (var i = 0; i < this.ignore.length; i++) {
    var rule = this.ignore[i];
    if (rule.pattern.test(relative)) return true;
    if (rule.glob.includes("**") && rule.pattern.test(relative + "/")) return true;
  }
  return false;
};

ScannerPrototype.take = function (path) {
  if (this.seen.has(path)) return;
  this.seen.add(path);
  this.results.push(path);
};

// 2 scanned, 0 not found.
ScannerPrototype.scan = function (target) {
  var fs = require("node:fs");
  var pathModule = require("node:path");
  var absolute = pathModule.resolve(this.base, target);
  var stat;
  try { stat = fs.statSync(absolute); } catch (error) { return error && error.code === "ENOENT" ? 0 : 2; }
  if (!stat.isDirectory()) {
    var trimmed = absolute.replace(/\/+$/, "");
    var name = trimmed.slice(trimmed.lastIndexOf("/") + 1);
    if (!isScriptFile(name)) return 2;
    if (this.filters.length && !this.filters.some(function (filter) { return trimmed.includes(filter); })) return 2;
    if (this.isIgnored(trimmed)) return 2;
    this.take(trimmed);
    return 2;
  }
  var queue = [absolute];
  while (queue.length) {
    var directory = queue.shift();
    var entries;
    try { entries = fs.readdirSync(directory, { withFileTypes: true }); } catch (error) { continue; }
    entries.sort(function (a, b) { return a.name < b.name ? -1 : a.name > b.name ? 1 : 0; });
    for (var i = 0; i < entries.length; i++) {
      var entry = entries[i];
      var full = directory === "/" ? "/" + entry.name : directory + "/" + entry.name;
      var isDirectory = entry.isDirectory();
      var isFile = entry.isFile();
      if (entry.isSymbolicLink()) {
        try { var target2 = fs.statSync(full); isDirectory = target2.isDirectory(); isFile = target2.isFile(); } catch (error) { continue; }
      }
      if (isDirectory) {
        if (entry.name.startsWith(".") || entry.name === "node_modules") continue;
        if (this.isIgnored(full)) continue;
        this.count++;
        queue.push(full);
      } else if (isFile) {
        if (this.seen.has(full)) continue;
        this.count++;
        if (!isTestFileName(entry.name)) continue;
        if (this.filters.length) {
          var relative = this.relative(full);
          var matches = this.filters.some(function (filter) { return full.startsWith(filter) || relative.includes(filter); });
          if (!matches) continue;
        }
        if (this.isIgnored(full)) continue;
        this.take(full);
      }
    }
  }
  return 2;
};

// ---------------------------------------------------------------------------------------------
// The command.

function begin(natives, optionsText) {
  var options = JSON.parse(optionsText);
  runner = {
    natives: natives, options: options, colors: !!options.colors, pass: 0, fail: 0, skip: 0, todo: 0, filteredOut: 0,
    files: 0, expectCalls: 0, unhandled: 0, failedLines: "", skippedLines: "", todoLines: "", dotLineOpen: false,
    heldHeader: null, globalScope: newScope(@undefined, @undefined), fileRun: null, timeoutOverride: -1,
    defaultTimeout: options.timeout, retry: options.retry, bail: options.bail, maxConcurrency: options.maxConcurrency,
    only: options.only, runTodo: options.todo, concurrent: options.concurrent, randomize: options.randomize,
    seed: options.seed !== @undefined ? options.seed >>> 0 : (Math.random() * 4294967296) >>> 0, dots: options.dots, onlyFailures: options.onlyFailures || options.agent,
    agent: options.agent, github: options.github, rerunCount: Math.max(options.rerunEach, 1), preloading: true,
    namePattern: options.namePattern !== @undefined ? new RegExp(options.namePattern) : null,
    concurrentGlobs: (options.concurrentTestGlob || []).map(globToRegExp), reporterOutfile: options.reporterOutfile,
    junit: options.junit ? newJUnitReporter() : null, worker: null, lastReporterId: 0,
  };
  reporting().onTestReporterEnable(reportKnownTests);
  attachExpect();
}

function attachExpect() {
  expectModule.setAgentMode(!!runner.options.agent);
  expectModule.attach({
    updateSnapshots: runner.options.updateSnapshots, isCI: isCI, colors: function () { return colorsOn(); },
    countOnRunner: function () { runner.expectCalls = Math.min(4294967295, runner.expectCalls + 1); },
    fileRun: function () { return runner ? runner.fileRun : null; },
    waitForPromise: function (promise) { runner.natives.waitForPromise(promise); },
    write: function (text) { writeErr(text); },
  });
}

// --isolate: a later test file runs in a fresh global object, with this global's own copy of the
// runner, expect and mock modules (so that matchers and test functions belong to the file's realm)
// over the run's one record and snapshot state, which the first global's runner owns.
async function runIsolatedFile(shared, expectState, path) {
  runner = shared;
  attachExpect();
  expectModule.adoptSharedState(expectState);
  runner.globalScope = newScope(@undefined, @undefined);
  runner.preloading = true;
  try { runner.natives.runPreloads(); } finally { runner.preloading = false; }
  return await runTestFile(path, true, true);
}

function noteFiltersAndExit(filters, searched) {
  var text;
  if (filters.length) {
    text = runner.agent ? m("<yellow>The following filters did not match any test files in --cwd=" + runner.options.cwd + ":<r>")
      : m("<yellow>The following filters did not match any test files:<r>");
    for (var i = 0; i < filters.length; i++) text += " " + filters[i];
    if (searched) text += "\n" + searched + " files were searched " + elapsedSummaryTime();
    text += m("\n\n<blue>note<r><d>:<r> ") + filenameRule();
    var last;
    for (var j = 0; j < filters.length; j++) if (/\.(ts|js|tsx|jsx)$/.test(filters[j])) last = filters[j];
    if (last !== @undefined) text += "\n" + m("<blue>note<r><d>:<r> ") + "To treat the \"" + last + "\" filter as a path, run \"kiv test ./" + last + "\"";
    text += "\n";
  } else if (runner.agent) {
    text = m("<red>error<r><d>:<r> ") + "0 test files matching **{.test,.spec,_test_,_spec_}.{js,ts,jsx,tsx} in --cwd=" + runner.options.cwd + "\n";
  } else {
    text = m("<yellow>No tests found!<r>") + "\n\n" + filenameRule() + "\n";
  }
  if (!runner.agent) text += "\nLearn more about kiv test: " + m("<magenta>https://kiv.sh/docs/cli/test<r>") + "\n";
  writeErr(text);
}

function filenameRule() {
  return "Tests need \".test\", \"_test_\", \".spec\" or \"_spec_\" in the filename " + m("<d>(ex: \"MyApp.test.ts\")<r>");
}

function elapsedSummaryTime() {
  var ms = runner.natives.elapsedMs();
  var colors = colorsOn();
  if (Math.round(ms) > 1500) return colors ? m("<r><d>[<b>" + (ms / 1000).toFixed(2) + "s<r><d>]<r>") : "[" + (ms / 1000).toFixed(2) + "s]";
  return colors ? m("<r><d>[<b>" + formatMs(ms) + "ms<r><d>]<r>") : "[" + formatMs(ms) + "ms]";
}

function shuffleFiles(files, seed) {
  var random = xoshiro(seed);
  var mask = (1n << 64n) - 1n;
  for (var i = files.length - 1; i >= 1; i--) {
    var r = random.next();
    var j = Number(((BigInt(i + 1) * r) >> 64n) & mask);
    var t = files[i]; files[i] = files[j]; files[j] = t;
  }
}

async function run() {
  runner.preloading = false;
  var options = runner.options;
  if (options.testWorker) return await runWorker();
  var cwd = options.cwd;
  var filters = options.filters;
  var scanner = newScanner(cwd, [], options.pathIgnorePatterns || []);
  var pathLike = filters.some(function (f) { return f.startsWith("/") || f.startsWith("./") || f.startsWith("../"); });
  var nothingToRun = false;
  if (pathLike) {
    for (var i = 0; i < filters.length; i++) {
      var found = scanner.scan(filters[i]);
      if (found === 0 && filters.length === 1) {
        writeErr((runner.agent ? m("Test filter <b>" + filters[i] + "<r> had no matches in --cwd=" + cwd) : m("Test filter <b>" + filters[i] + "<r> had no matches")) + "\n");
        return 1;
      }
    }
  } else {
    scanner.filters = filters;
    var root = options.testRoot ? require("node:path").resolve(cwd, options.testRoot) : cwd;
    if (scanner.scan(root) === 0) {
      writeErr(m("<red>Failed to scan non-existent root directory for tests:<r> ") + root + (runner.agent ? " in --cwd=" + cwd : "") + "\n");
      return 1;
    }
  }
  var files = scanner.results;
  if (options.changed !== @undefined && files.length) {
    var selection = changedTestFiles(files, options.changed || null);
    var plural = function (count) { return count === 1 ? "" : "s"; };
    if (selection.changed === 0)
      writeErr(m("<r><d>--changed:<r> no changed files, nothing to run\n"));
    else if (selection.kept.length === 0)
      writeErr(m("<r><d>--changed:<r> " + selection.changed + " changed file" + plural(selection.changed) + ", but no test files are affected\n"));
    else
      writeErr(m("<r><d>--changed:<r> " + selection.changed + " changed file" + plural(selection.changed) + ", running " +
        selection.kept.length + "/" + files.length + " test file" + plural(files.length) + "\n"));
    files = selection.kept;
    if (!files.length) nothingToRun = true;
  }
  if (options.shard && files.length) {
    var total = files.length;
    if (files.length > 1) files.sort(function (a, b) { return a < b ? -1 : a > b ? 1 : 0; });
    files = files.filter(function (file, index) { return (index % options.shard.count) + 1 === options.shard.index; });
    writeErr(m("<r><d>--shard=" + options.shard.index + "/" + options.shard.count + ":<r> running " + files.length + "/" + total + " test file" + (total === 1 ? "" : "s") + "\n"));
    if (!files.length) nothingToRun = true;
  }
  if (runner.randomize && files.length > 1) shuffleFiles(files, runner.seed);
  var workersReported = false, coverageFailed = false;
  var workerCount = options.parallel ? Math.min(options.parallel, files.length) : 0;
  if (workerCount >= 2) {
    coverageFailed = await runParallel(files, workerCount);
    workersReported = true;
  } else {
    if (options.parallel) process.env.JEST_WORKER_ID = process.env.KIV_TEST_WORKER_ID = "1";
    for (var f = 0; f < files.length; f++) {
      var last = f === files.length - 1;
      var code = options.isolate && f > 0
        ? await runner.natives.freshGlobal().runIsolatedFile(runner, expectModule.sharedState(), files[f])
        : await runTestFile(files[f], f === 0 || options.isolate, last || options.isolate);
      if (code) return 1;
    }
  }

  var inlineOk = expectModule.writeInlineSnapshots();
  if (!expectModule.saveSnapshotFiles()) inlineOk = false;
  if (runner.pass > 20 && !runner.agent && !runner.dots && !runner.onlyFailures) {
    var lists = "";
    var before = false;
    if (runner.skip) { lists += m("\n<r><d>" + runner.skip + " tests skipped:<r>\n") + runner.skippedLines; before = true; }
    if (runner.todo) { lists += (before ? "\n" : "") + m("\n<r><d>" + runner.todo + " tests todo:<r>\n") + runner.todoLines; before = true; }
    if (runner.fail) { lists += (before ? "\n" : "") + m("\n<r><d>" + runner.fail + " tests failed:<r>\n") + runner.failedLines; }
    writeErr(lists);
  }
  var ran = runner.files > 0 || nothingToRun;
  var patternMissed = runner.filteredOut !== 0 && runner.pass + runner.skip + runner.todo + runner.fail + runner.expectCalls === 0;
  if (ran) {
    writeErr("\n");
    if (options.coverage && !workersReported) coverageFailed = reportCoverage();
    if (patternMissed && !runner.unhandled) {
      writeErr(m("<red>error<r><d>:<r> regex <b>" + options.namePattern + "<r> matched 0 tests. Searched " + runner.files + " file" + (runner.files === 1 ? "" : "s") +
        " (skipping " + runner.filteredOut + " test" + (runner.filteredOut === 1 ? "" : "s") + ") ") + elapsedSummaryTime());
    } else {
      printEndBlock();
    }
  }
  if (!files.length && !nothingToRun) noteFiltersAndExit(pathLike ? [] : filters, scanner.count);
  writeErr("\n");
  finishReporters();
  var failed = (!options.passWithNoTests && ((!runner.files && !nothingToRun) || patternMissed)) || runner.fail !== 0 || !inlineOk || runner.unhandled !== 0 ||
    (coverageFailed && options.coverageOptions.thresholdGiven);
  return failed ? 1 : 0;
}

function globMatches(relative) {
  for (var i = 0; i < runner.concurrentGlobs.length; i++) if (runner.concurrentGlobs[i].test(relative)) return true;
  return false;
}

async function runTestFile(path, runGlobalBeforeAll, runGlobalAfterAll) {
  if (runner.options.isolate || runner.worker) realmFile = path;
  var relative = path.startsWith(runner.options.cwd + "/") ? path.slice(runner.options.cwd.length + 1) : path;
  for (var i = 0; i < runner.rerunCount; i++) {
    if (i > 0) {
      runner.natives.clearModule(path);
      expectModule.resetSnapshotCounters();
    }
    var root = newScope(runner.globalScope, @undefined);
    root.only = runner.only ? 1 : 0;
    var fileRun = {
      phase: 0, root: root, current: root, registrations: [], relativePath: relative, path: path,
      concurrent: runner.concurrent || globMatches(relative), singleEntry: null, pendingFinish: null,
    };
    root.concurrent = false;
    runner.fileRun = fileRun;
    expectModule.beginFile(path);
    if (runner.worker) runner.heldHeader = null;
    else if (runner.dots || runner.onlyFailures) runner.heldHeader = { path: relative, rerunCount: runner.rerunCount, index: i };
    else { runner.heldHeader = null; printFileHeader(relative, runner.rerunCount, i); }
    var loaded;
    try {
      await runner.natives.loadFile(path);
      loaded = true;
    } catch (error) {
      loaded = false;
      if (i === 0) runner.files++;
      printError(error);
      runner.fail++;
      if (runner.bail && runner.fail === runner.bail) bailOut();
      runner.fileRun = null;
      break;
    }
    if (i === 0) runner.files++;
    var topLevel = fileRun.registrations;
    fileRun.registrations = [];
    await runDescribes(fileRun, topLevel);
    fileRun.current = root;
    fileRun.phase = 1;
    var plan = { entries: [], groups: [], lastWasConcurrent: false, random: null,
      alwaysRunScopeHooks: !runner.namePattern && root.only !== 1 };
    if (runner.randomize) plan.random = xoshiro(BigInt.asUintN(64, wyhashBaseName(path) + BigInt(runner.seed)));
    var globalBefore = runGlobalBeforeAll ? appendHooksToOrder(plan, runner.globalScope.hooks[0]) : null;
    buildRunOrder(plan, root);
    if (globalBefore) for (var g = globalBefore[0]; g < globalBefore[1]; g++) plan.groups[g].next = plan.groups.length;
    if (runGlobalAfterAll) {
      var after = appendHooksToOrder(plan, runner.globalScope.hooks[3]);
      for (var h = after[0]; h < after[1]; h++) plan.groups[h].next = h + 1;
    }
    await runGroups(fileRun, plan);
    if (fileRun.nodeTests) await fileRun.nodeTests;
    fileRun.phase = 2;
    if (runner.github) writeErr(m("<r>\n::endgroup::\n"));
    runner.fileRun = null;
    expectModule.endFile(path);
    mockModule.resetClock();
  }
  runner.timeoutOverride = -1;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// `--changed`: the test files that the working tree's changes affect, the changed ones and those
// importing a changed file through any chain of imports. git lists the changes (or the trigger file
// of a restarting watch mode does); the transpiler's import scan follows the imports.

function changedFatal(text) {
  writeErr(m("<r><red>error<r><d>:<r> ") + text + "\n");
  runner.natives.exit(1);
}

function changedTestFiles(files, ref) {
  var fs = require("node:fs");
  var path = require("node:path");
  var cwd = runner.options.cwd;
  var changed = new Set();
  var trigger = process.env.KIV_INTERNAL_TEST_CHANGED_TRIGGER_FILE;
  if (trigger) {
    var listed = @undefined;
    try { listed = fs.readFileSync(path.resolve(cwd, trigger), "utf8"); } catch {}
    if (listed !== @undefined) {
      try { fs.unlinkSync(path.resolve(cwd, trigger)); } catch {}
      listed.split(/[\r\n]/).forEach(function (line) {
        if (line && Buffer.byteLength(line) < 1024 && fs.existsSync(line)) changed.add(line);
      });
    }
  }
  if (changed.size === 0) {
    var git = Kiv.which("git");
    if (!git) changedFatal(m("<b>--changed<r> requires <b>git<r> to be installed and in PATH"));
    var runGit = function (args, dir) {
      var result;
      try {
        result = Kiv.spawnSync([git, "-c", "core.quotePath=off"].concat(args), { cwd: dir, stdout: "pipe", stderr: "pipe" });
      } catch (error) {
        changedFatal("--changed: failed to spawn git: " + (error && error.message));
      }
      return { ok: result.exitCode === 0, out: result.stdout ? result.stdout.toString() : "", err: result.stderr ? result.stderr.toString().trim() : "" };
    };
    var top = runGit(["rev-parse", "--show-toplevel"], cwd);
    if (!top.ok) changedFatal(top.err ? "--changed: " + top.err : "--changed requires running inside a git repository");
    var root = top.out.trim();
    var addPaths = function (output) {
      output.split(/[\r\n]/).forEach(function (line) {
        line = line.replace(/^[ \t]+|[ \t]+$/g, "");
        if (!line) return;
        var joined = path.join(root, line);
        if (Buffer.byteLength(joined) < 1024 && fs.existsSync(joined)) changed.add(joined);
      });
    };
    if (ref !== null) {
      var against = runGit(["diff", "--name-only", ref, "--"], root);
      if (!against.ok) changedFatal(against.err ? "--changed: " + against.err : "--changed: git diff against " + ref + " failed");
      addPaths(against.out);
    } else {
      var head = runGit(["diff", "--name-only", "HEAD", "--"], root);
      if (head.ok) addPaths(head.out);
      else {
        // No commit yet: what is staged and what is not.
        var unstaged = runGit(["diff", "--name-only", "--"], root);
        if (unstaged.ok) addPaths(unstaged.out);
        var staged = runGit(["diff", "--name-only", "--cached", "--"], root);
        if (staged.ok) addPaths(staged.out);
      }
    }
    var untracked = runGit(["ls-files", "--others", "--exclude-standard", "--full-name"], root);
    if (untracked.ok) addPaths(untracked.out);
  }
  if (changed.size === 0) return { changed: 0, kept: [] };
  var importers;
  try {
    importers = importersOf(files);
  } catch (error) {
    writeErr(m("<r><yellow>warn<r><d>:<r> --changed: failed to build module graph (" + (error && error.name) + "); running all tests\n"));
    return { changed: changed.size, kept: files };
  }
  var marked = new Set();
  var stack = [];
  changed.forEach(function (file) { if (importers.has(file)) { marked.add(file); stack.push(file); } });
  while (stack.length) {
    var list = importers.get(stack.pop());
    for (var i = 0; i < list.length; i++)
      if (!marked.has(list[i])) { marked.add(list[i]); stack.push(list[i]); }
  }
  return { changed: changed.size, kept: files.filter(function (file) { return changed.has(file) || marked.has(file); }) };
}

// The module graph below the test files: every file reached, with the files that import it.
function importersOf(files) {
  var fs = require("node:fs");
  var path = require("node:path");
  var transpilers = {};
  var importers = new Map();
  var queue = files.slice();
  files.forEach(function (file) { importers.set(file, []); });
  while (queue.length) {
    var file = queue.shift();
    var loader = /\.[cm]?tsx?$/.test(file) ? (file.endsWith("x") ? "tsx" : "ts") : /\.jsx$/.test(file) ? "jsx" : /\.[cm]?js$/.test(file) ? "js" : null;
    if (loader === null) continue;
    var transpiler = transpilers[loader] || (transpilers[loader] = new Kiv.Transpiler({ loader: loader }));
    var imports = transpiler.scanImports(fs.readFileSync(file, "utf8"));
    for (var i = 0; i < imports.length; i++) {
      var target;
      try { target = Kiv.resolveSync(imports[i].path, path.dirname(file)); } catch { continue; }
      if (typeof target !== "string" || !target.startsWith("/")) continue;
      if (!importers.has(target)) { importers.set(target, []); queue.push(target); }
      importers.get(target).push(file);
    }
  }
  return importers;
}

// ---------------------------------------------------------------------------------------------
// node:test's tests in the files this runner runs: node:test runs them itself and hands each result
// here, to be reported and counted as this runner's own; a file ends when its node:test tests have.

function nodeTestBridge() {
  if (!runner) return null;
  return { report: reportNodeTest, waitFor: waitForNodeTests };
}

function waitForNodeTests(promise) {
  if (runner.fileRun) runner.fileRun.nodeTests = promise;
}

// `names`: the test's and its suites' names, outermost first; `kind`: "pass", "skip", "todo",
// "timeout" or "fail".
function reportNodeTest(names, kind, elapsedMs, error, timedOutAfter) {
  if (!runner.fileRun) return;
  var parent = @undefined;
  for (var i = 0; i < names.length - 1; i++) parent = { name: names[i], parent: parent };
  var outcome = kind === "pass" ? PASS : kind === "skip" ? SKIP : kind === "todo" ? TODO : kind === "timeout" ? TIMEOUT : FAIL;
  var entry = { outcome: outcome, test: null, chain: [{ name: names[names.length - 1], parent: parent }],
    timedOutAfter: timedOutAfter, expectCount: 0, attempts: [] };
  if (outcome === FAIL && error !== @undefined) printError(error);
  reportTestResult(entry, elapsedMs);
}

// ---------------------------------------------------------------------------------------------
// The kiv:test module object.

function setDefaultTimeout(ms) {
  if (arguments.length === 0 || typeof ms !== "number") throw new TypeError("setTimeout() expects a number (milliseconds)");
  if (runner) {
    var value = ms !== ms ? 0 : ms >= 2147483647 ? 2147483647 : ms <= -2147483648 ? -2147483648 : Math.trunc(ms);
    runner.timeoutOverride = Math.max(value, 0);
  }
}

function hookFunction(kind) {
  var fn = function (callback, options) { registerHook(kind, arguments); };
  ObjectDefineProperty(fn, "name", { __proto__: null, value: hookNames[kind] });
  return fn;
}

var moduleObject = null;

function buildModuleObject(mockModuleFunction) {
  if (moduleObject) return moduleObject;
  var test = newScopeFunctions(1, 0, 0, 0, @undefined, "test");
  var xtest = newScopeFunctions(1, MODE_SKIP, 0, 0, @undefined, "xtest");
  var describe = newScopeFunctions(0, 0, 0, 0, @undefined, "describe");
  var xdescribe = newScopeFunctions(0, MODE_SKIP, 0, 0, @undefined, "xdescribe");
  var mocks = mockModule.create(setDefaultTimeout, mockModuleFunction);
  var expect = expectModule.expect;
  moduleObject = {
    test: test, it: test, xtest: xtest, xit: xtest, describe: describe, xdescribe: xdescribe,
    beforeEach: hookFunction(1), beforeAll: hookFunction(0), afterAll: hookFunction(3), afterEach: hookFunction(2),
    onTestFinished: hookFunction(4), setDefaultTimeout: setDefaultTimeout, expect: expect,
    expectTypeOf: expectModule.expectTypeOf, setSystemTime: mocks.setSystemTime, mock: mocks.mock,
    jest: mocks.jest, spyOn: mocks.spyOn, vi: mocks.vi,
  };
  moduleObject.expect = expect;
  return moduleObject;
}

export default {
  begin: begin,
  run: run,
  onUnhandledError: onUnhandledError,
  runIsolatedFile: runIsolatedFile,
  moduleObject: buildModuleObject,
  nodeTestBridge: nodeTestBridge,
  formatEachName: formatEachName,
  pretty: pretty,
  isTestFileName: isTestFileName,
};
