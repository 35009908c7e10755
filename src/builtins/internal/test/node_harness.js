// internal:test/node_harness: node:test's tests, suites and hooks and the root they hang from.
// A test runs its hooks and function, then its queued subtests; results reach the reporters in the
// order tests were declared, whatever order they finish in, through the root's event stream. The
// test a call comes from is the store of an AsyncLocalStorage, so `test()` inside a running test's
// async work still nests under it.
var { AsyncLocalStorage } = require("node:async_hooks");
var { Readable, PassThrough } = require("node:stream");
var { fileURLToPath } = require("node:url");
var { relative } = require("node:path");
var { createWriteStream } = require("node:fs");
var { inspect } = require("internal:util/inspect");
var { validateAbortSignal, validateInteger, validateNumber, validateFunction, validateObject } = require("internal:validators");
var { MockTracker } = require("internal:test/node_mocking");

// The loop's own timers, taken before a test can fake them.
var startTimer = globalThis.setTimeout;
var stopTimer = globalThis.clearTimeout;
var nextTurn = globalThis.setImmediate;
var hrtime = process.hrtime.bigint;
// Milliseconds to the nanosecond, as node reports them.
var elapsedSince = (start) => Number(hrtime() - start) / 1e6;

var largestTimeout = 2 ** 31 - 1;
var onlyWithoutFlag = "'only' and 'runOnly' require the --test-only command-line option.";
var onlySkipReason = "'only' option not set";
var cancelledMessage = "test did not finish before its parent and was cancelled";
var currentTest = new AsyncLocalStorage();

// ---- the command line ----

var commandLine = null;

// The node:test options of this process, from its execArgv (`--name=value` or `--name value`).
function readCommandLine() {
  if (commandLine) return commandLine;
  var result = { reporters: [], destinations: [], namePatterns: [], only: false, child: process.env.NODE_TEST_CONTEXT === "child" };
  var argv = process.execArgv ?? [];
  var lists = { "--test-reporter": result.reporters, "--test-reporter-destination": result.destinations, "--test-name-pattern": result.namePatterns };
  for (var i = 0; i < argv.length; i++) {
    var arg = argv[i];
    var equals = arg.indexOf("=");
    var name = equals < 0 ? arg : arg.slice(0, equals);
    if (name === "--test-only") result.only = equals < 0 || arg.slice(equals + 1) !== "false";
    else if (name in lists) lists[name].push(equals < 0 ? argv[++i] : arg.slice(equals + 1));
  }
  result.namePatterns = result.namePatterns.map((pattern) => patternToRegExp(pattern, "--test-name-pattern"));
  return (commandLine = result);
}

// `/source/flags` is a regular expression with its flags; anything else is the source of one.
function patternToRegExp(pattern, name) {
  var literal = /^\/(.*)\/([a-z]*)$/s.exec(pattern);
  try {
    return literal ? new RegExp(literal[1], literal[2]) : new RegExp(pattern);
  } catch (error) {
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, name, pattern, `is an invalid regular expression: ${error.message}`);
  }
}

// ---- failures ----

// Why a test failed: `cause` is what it threw, or the reason in words. The runner's own frames say
// nothing about the test, so the stack is only the first line.
class TestFailure extends Error {
  constructor(cause, failureType) {
    var message = cause instanceof Error || (cause !== null && typeof cause === "object" && typeof cause.message === "string")
      ? cause.message : typeof cause === "string" ? cause : inspect(cause);
    super(message);
    this.code = "ERR_TEST_FAILURE";
    this.failureType = failureType;
    this.cause = cause;
    this.stack = `Error [ERR_TEST_FAILURE]: ${message}`;
  }
}

function failureOf(cause, failureType) {
  return cause instanceof TestFailure ? cause : new TestFailure(cause, failureType);
}

// ---- where a test was declared ----

function callerLocation() {
  var saved = Error.prepareStackTrace;
  var holder = {};
  Error.prepareStackTrace = (error, sites) => sites;
  try {
    Error.captureStackTrace(holder);
    var sites = holder.stack;
  } finally {
    Error.prepareStackTrace = saved;
  }
  if (!Array.isArray(sites)) return null;
  for (var site of sites) {
    var file = site.getFileName();
    if (typeof file !== "string" || file === "" || file === "[native code]" || file.startsWith("node:") || file.startsWith("internal:"))
      continue;
    if (file.startsWith("file://")) file = fileURLToPath(file);
    return { file, line: site.getLineNumber(), column: site.getColumnNumber() };
  }
  return null;
}

// ---- the event stream ----

// The reporters' source: `{ type, data }` objects, also emitted as events named after their type.
class TestsStream extends Readable {
  constructor() {
    super({ __proto__: null, objectMode: true, highWaterMark: Number.MAX_SAFE_INTEGER });
  }
  _read() {}
  send(type, data) {
    this.emit(type, data);
    this.push({ __proto__: null, type, data });
  }
}

function testData(test, extra) {
  var data = { __proto__: null, name: test.name, nesting: test.nesting, ...extra };
  if (test.location) {
    data.file = test.location.file;
    data.line = test.location.line;
    data.column = test.location.column;
  }
  return data;
}

// ---- contexts handed to test and hook functions ----

class TestContext {
  #test;
  constructor(test) { this.#test = test; }
  get signal() { return this.#test.abort.signal; }
  get name() { return this.#test.name; }
  get fullName() { return this.#test.fullName(); }
  get error() { return this.#test.error?.cause ?? null; }
  get passed() { return this.#test.finished && this.#test.error === null; }
  diagnostic(message) { this.#test.diagnostics.push(String(message)); }
  plan(count) {
    validateInteger(count, "count", 1);
    if (this.#test.planned !== null) throw @makeErrorWithCode(ERR_INVALID_STATE, "cannot set plan more than once");
    this.#test.planned = count;
  }
  get assert() { return (this.#test.assertions ??= countedAssertions(this.#test)); }
  get mock() { return (this.#test.mock ??= new MockTracker()); }
  runOnly(value) { this.#test.runOnlySubtests = !!value; }
  skip(message) { this.#test.skip = message === @undefined ? true : String(message); }
  todo(message) { this.#test.todo = message === @undefined ? true : String(message); }
  test(name, options, fn) {
    var test = this.#test.declare(Test, name, options, fn);
    return test.settled;
  }
  before(fn, options) { this.#test.addHook("before", fn, options); }
  after(fn, options) { this.#test.addHook("after", fn, options); }
  beforeEach(fn, options) { this.#test.addHook("beforeEach", fn, options); }
  afterEach(fn, options) { this.#test.addHook("afterEach", fn, options); }
}

class SuiteContext {
  #suite;
  constructor(suite) { this.#suite = suite; }
  get signal() { return this.#suite.abort.signal; }
  get name() { return this.#suite.name; }
  get fullName() { return this.#suite.fullName(); }
}

var assertionNames = ["deepEqual", "deepStrictEqual", "doesNotMatch", "doesNotReject", "doesNotThrow", "equal", "fail",
  "ifError", "match", "notDeepEqual", "notDeepStrictEqual", "notEqual", "notStrictEqual", "rejects", "strictEqual",
  "throws", "ok"];

// node:assert's checks, each counted towards the test's plan.
function countedAssertions(test) {
  var assert = require("node:assert");
  var counted = { __proto__: null };
  for (var name of assertionNames) {
    var check = assert[name];
    counted[name] = function (...args) {
      test.assertionCount++;
      return Reflect.apply(check, this, args);
    };
  }
  return counted;
}

// ---- tests ----

function readOptions(options) {
  validateObject(options, "options");
  var { concurrency, timeout, signal } = options;
  if (concurrency !== @undefined && typeof concurrency !== "boolean") {
    if (typeof concurrency !== "number")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.concurrency", ["boolean", "number"], concurrency);
    validateInteger(concurrency, "options.concurrency", 1);
  }
  if (timeout !== @undefined && timeout !== Infinity) validateInteger(timeout, "options.timeout", 0, largestTimeout);
  if (signal !== @undefined) validateAbortSignal(signal, "options.signal");
  if (options.plan !== @undefined) validateInteger(options.plan, "options.plan", 1);
  return options;
}

// test(name, options, fn) takes any of its arguments left out.
function sortArguments(name, options, fn) {
  if (typeof name === "function") {
    fn = name;
    options = @undefined;
    name = fn.name;
  } else if (name !== null && typeof name === "object") {
    fn = options;
    options = name;
    name = fn?.name;
  }
  if (typeof options === "function") {
    fn = options;
    options = @undefined;
  }
  if (name === @undefined || name === null || name === "") name = typeof fn === "function" && fn.name ? fn.name : "<anonymous>";
  return { name: String(name), options: readOptions(options ?? {}), fn };
}

class Test {
  constructor(parent, name, options, fn) {
    this.parent = parent;
    this.root = parent ? parent.root : this;
    this.name = name;
    this.nesting = parent ? parent.nesting + 1 : -1;
    this.fn = typeof fn === "function" ? fn : @undefined;
    if (fn !== @undefined && typeof fn !== "function") validateFunction(fn, "fn");
    this.location = parent ? callerLocation() : null;
    var concurrency = options.concurrency;
    this.concurrency = concurrency === true ? Infinity : typeof concurrency === "number" ? concurrency : 1;
    // Subtests without a timeout of their own take their parent's.
    this.timeout = options.timeout ?? parent?.timeout ?? Infinity;
    this.skip = options.skip ? (typeof options.skip === "string" ? options.skip : true) : false;
    this.todo = options.todo ? (typeof options.todo === "string" ? options.todo : true) : false;
    this.only = !!options.only;
    this.planned = options.plan ?? null;
    this.assertionCount = 0;
    this.assertions = null;
    this.mock = null;
    this.abort = new AbortController();
    if (options.signal) {
      if (options.signal.aborted) this.abort.abort(options.signal.reason);
      else options.signal.addEventListener("abort", () => this.abort.abort(options.signal.reason), { once: true });
    }
    this.runOnlySubtests = false;
    this.hooks = { before: [], after: [], beforeEach: [], afterEach: [] };
    this.subtests = [];
    this.queue = [];
    this.running = 0;
    this.acceptsSubtests = false;
    this.diagnostics = [];
    this.error = null;
    this.finished = false;
    this.startedAt = 0n;
    this.duration = 0;
    this.startReported = false;
    this.resultReported = false;
    this.reportCursor = 0;
    this.testNumber = 0;
    this.settled = new Promise((resolve) => (this.settle = resolve));
    if (parent) this.applyFilters();
  }

  get isSuite() { return false; }

  fullName() {
    var names = [];
    for (var test = this; test && test.parent; test = test.parent) names.unshift(test.name);
    return names.join(" > ");
  }

  // --test-only and --test-name-pattern decide which declared tests are skipped.
  applyFilters() {
    var options = readCommandLine();
    var parent = this.parent;
    if (this.only && !options.only) this.diagnostics.push(onlyWithoutFlag);
    // At the top and under runOnly(true) only tests marked `only` run; in a suite that is decided
    // once its tests are all declared.
    if (options.only && !this.only && (parent.parent === null || parent.runOnlySubtests)) this.skip = onlySkipReason;
    if (options.namePatterns.length && !this.matchesPattern(options.namePatterns)) {
      // A suite runs for the tests in it that match; one skipped or to do anyway says so instead of
      // its own reason.
      var reason = "test name does not match pattern";
      if (!this.isSuite || this.skip) this.skip = reason;
      else if (this.todo) this.todo = reason;
    }
  }

  // A test matches when it, or a test around it, matches one of the patterns.
  matchesPattern(patterns) {
    for (var test = this; test && test.parent; test = test.parent) {
      if (patterns.some((pattern) => pattern.test(test.name))) return true;
      // A test around this one runs only when it matched.
      if (test !== this && !test.isSuite) return true;
    }
    return false;
  }

  declare(Kind, name, options, fn) {
    var args = sortArguments(name, options, fn);
    var test = new Kind(this, args.name, args.options, args.fn);
    this.subtests.push(test);
    if (this.finished || (this.parent && this.resultReported)) {
      test.finishWith(new TestFailure(cancelledMessage, "cancelledByParent"));
      return test;
    }
    this.queue.push(test);
    this.startQueued();
    return test;
  }

  addHook(kind, fn, options) {
    validateFunction(fn, "fn");
    var timeout = options?.timeout;
    if (timeout !== @undefined && timeout !== Infinity) validateInteger(timeout, "options.timeout", 0, largestTimeout);
    this.hooks[kind].push({ fn, timeout: timeout ?? Infinity });
  }

  startQueued() {
    while (this.acceptsSubtests && this.queue.length && this.running < this.concurrency) {
      var next = this.queue.shift();
      this.running++;
      next.start().then(() => {
        this.running--;
        this.startQueued();
        this.subtestSettled();
      });
    }
  }

  subtestSettled() {}

  start() {
    return currentTest.run(this, () => this.run());
  }

  context() {
    return (this.contextObject ??= new TestContext(this));
  }

  // Runs `fn(context)` (or `fn(context, done)` when it names a second parameter) within `timeout`
  // milliseconds and the test's signal.
  invoke(fn, self, args, timeout) {
    var test = this;
    return new Promise((resolve, reject) => {
      var timer = null;
      var settled = false;
      var finish = (error, failed) => {
        if (settled) return;
        settled = true;
        if (timer !== null) stopTimer(timer);
        test.abort.signal.removeEventListener("abort", onAbort);
        if (failed) reject(error);
        else resolve();
      };
      // The runner aborts with the failure it means; any other reason came from the caller's signal
      // and is the failure itself, marked as an abort.
      var onAbort = () => {
        var reason = test.abort.signal.reason;
        if (reason instanceof TestFailure || reason === null || typeof reason !== "object") return finish(failureOf(reason, "testAborted"), true);
        reason.failureType = "testAborted";
        finish(reason, true);
      };
      if (test.abort.signal.aborted) return onAbort();
      test.abort.signal.addEventListener("abort", onAbort, { once: true });
      if (timeout !== Infinity)
        timer = startTimer(() => finish(new TestFailure(`test timed out after ${timeout}ms`, "testTimeoutFailure"), true), timeout);
      var result;
      try {
        if (fn.length >= args.length + 1) {
          // A function that takes `done` and also returns a promise fails, even when done was called
          // before it returned.
          var returned = false;
          var outcome = null;
          result = Reflect.apply(fn, self, [...args, (error) => {
            if (outcome) return;
            outcome = { error, failed: !!error };
            if (returned) finish(outcome.error, outcome.failed);
          }]);
          returned = true;
          if (result && typeof result.then === "function")
            return finish(new TestFailure("passed a callback but also returned a Promise", "callbackAndPromisePresent"), true);
          if (outcome) finish(outcome.error, outcome.failed);
          return;
        }
        result = Reflect.apply(fn, self, args);
      } catch (error) {
        return finish(error, true);
      }
      if (result && typeof result.then === "function") result.then(() => finish(@undefined, false), (error) => finish(error, true));
      else finish(@undefined, false);
    });
  }

  // The beforeEach hooks of the tests and suites around this one, outermost first, and the
  // afterEach hooks innermost first.
  async runEachHooks(kind) {
    var holders = [];
    for (var holder = this.parent; holder; holder = holder.parent) holders.push(holder);
    if (kind === "beforeEach") holders.reverse();
    for (var holder of holders) {
      for (var hook of holder.hooks[kind]) await this.runHook(hook, this.context());
    }
  }

  async runHook(hook, context) {
    try {
      await this.invoke(hook.fn, @undefined, [context], hook.timeout);
    } catch (error) {
      throw failureOf(error, "hookFailed");
    }
  }

  async runOwnHooks(kind, context) {
    for (var hook of this.hooks[kind]) await this.runHook(hook, context);
  }

  async run() {
    this.startedAt = hrtime();
    if (this.skip) return this.finishWith(null);
    var context = this.context();
    try {
      if (this.parent) await this.runEachHooks("beforeEach");
      if (this.fn) {
        this.acceptsSubtests = true;
        await this.invoke(this.fn, context, [context], this.timeout);
      }
      if (this.planned !== null && this.planned !== this.assertionCount)
        throw new TestFailure(`plan expected ${this.planned} assertions but received ${this.assertionCount}`, "testCodeFailure");
    } catch (error) {
      this.setError(error?.failureType === "testAborted" ? error : failureOf(error, "testCodeFailure"));
    }
    // Subtests that finish without waiting on the loop still count; what is queued or running
    // after that is cancelled.
    if (this.subtests.some((test) => !test.finished)) await new Promise((resolve) => nextTurn(resolve));
    this.cancelSubtests();
    try {
      await this.runOwnHooks("after", context);
    } catch (error) {
      this.setError(error);
    }
    try {
      if (this.parent) await this.runEachHooks("afterEach");
    } catch (error) {
      this.setError(error);
    }
    this.finishWith(this.error);
  }

  setError(error) {
    if (this.error === null) this.error = error;
  }

  cancelSubtests() {
    this.acceptsSubtests = false;
    for (var test of this.subtests) {
      if (!test.finished) {
        var failure = new TestFailure(cancelledMessage, "cancelledByParent");
        test.abort.abort(failure);
        test.finishWith(failure);
      }
    }
    this.queue = [];
    var failed = this.subtests.filter((test) => test.error !== null && !test.todo).length;
    if (failed && this.error === null)
      this.error = new TestFailure(`${failed} subtest${failed === 1 ? "" : "s"} failed`, "subtestsFailed");
  }

  finishWith(error) {
    if (this.finished) return;
    this.finished = true;
    // A test cancelled before it began took no time.
    this.duration = this.startedAt === 0n ? 0 : elapsedSince(this.startedAt);
    this.error = error;
    this.abort.abort();
    this.mock?.reset();
    this.settle();
    this.root.report();
  }

  // The result's payload for test:pass and test:fail.
  resultData() {
    var details = { __proto__: null, duration_ms: this.duration };
    if (this.isSuite) details.type = "suite";
    if (this.error) details.error = this.error;
    var extra = { testNumber: this.testNumber, details };
    if (this.skip) extra.skip = this.skip;
    if (this.todo) extra.todo = this.todo;
    return testData(this, extra);
  }
}

class Suite extends Test {
  constructor(parent, name, options, fn) {
    super(parent, name, options, fn);
    // The suite's function declares its tests at once; they run when the suite's turn comes.
    this.built = Promise.resolve();
    if (this.fn && !this.skip) {
      try {
        var result = currentTest.run(this, () => Reflect.apply(this.fn, this.suiteContext(), [this.suiteContext()]));
        if (result && typeof result.then === "function") this.built = Promise.resolve(result).catch((error) => this.setError(failureOf(error, "testCodeFailure")));
      } catch (error) {
        this.setError(failureOf(error, "testCodeFailure"));
      }
    }
  }

  get isSuite() { return true; }

  suiteContext() {
    return (this.contextObject ??= new SuiteContext(this));
  }

  context() {
    return this.suiteContext();
  }

  declare(Kind, name, options, fn) {
    var args = sortArguments(name, options, fn);
    var test = new Kind(this, args.name, args.options, args.fn);
    this.subtests.push(test);
    this.queue.push(test);
    if (this.acceptsSubtests) this.startQueued();
    return test;
  }

  async run() {
    this.startedAt = hrtime();
    await this.built;
    // A skipped suite never ran its function; one whose function threw runs none of its tests.
    if (this.skip) return this.finishWith(null);
    if (this.error) {
      this.cancelSubtests();
      return this.finishWith(this.error);
    }
    if (readCommandLine().only && this.subtests.some((test) => test.only)) {
      for (var test of this.subtests) {
        if (test.only) continue;
        test.skip = onlySkipReason;
        // A suite skipped here has declared its tests already; they are not shown.
        test.subtests = [];
        test.queue = [];
      }
    }
    var context = this.suiteContext();
    try {
      await this.runOwnHooks("before", context);
      // The suite's timeout counts from its first test to its last.
      var timeout = this.timeout;
      await new Promise((resolve, reject) => {
        var timer = timeout === Infinity ? null
          : startTimer(() => reject(new TestFailure(`test timed out after ${timeout}ms`, "testTimeoutFailure")), timeout);
        this.subtestSettled = () => {
          if (this.queue.length !== 0 || this.running !== 0) return;
          if (timer !== null) stopTimer(timer);
          resolve();
        };
        this.acceptsSubtests = true;
        this.startQueued();
        this.subtestSettled();
      });
    } catch (error) {
      this.setError(error);
    }
    this.cancelSubtests();
    try {
      await this.runOwnHooks("after", context);
    } catch (error) {
      this.setError(error);
    }
    this.finishWith(this.error);
  }
}

// The test all of a process's tests hang from: it holds the event stream and the counts.
class RootTest extends Test {
  constructor() {
    super(null, "<root>", {}, @undefined);
    this.stream = new TestsStream();
    this.counts = newCounts();
    this.startedAt = hrtime();
    this.acceptsSubtests = false;
    this.ended = false;
    this.idleWaiters = [];
    this.bridge = null;
    this.beginning = false;
    this.beforeDone = Promise.resolve();
    this.afterDone = null;
  }

  // The root is already running: its `before` hooks run as they are declared, and its tests wait
  // for them.
  addHook(kind, fn, options) {
    super.addHook(kind, fn, options);
    if (kind !== "before") return;
    var hook = this.hooks.before.pop();
    var running = this.runHook(hook, this.context()).catch((error) => this.rootHookFailed(error));
    this.beforeDone = Promise.all([this.beforeDone, running]);
  }

  rootHookFailed(error) {
    process.exitCode = 1;
    console.error(error.cause ?? error);
  }

  // The root's `after` hooks run once its tests are done, while the loop may still hold handles
  // they are meant to close.
  runAfterHooks() {
    return (this.afterDone ??= this.runOwnHooks("after", this.context()).catch((error) => this.rootHookFailed(error)));
  }

  declare(Kind, name, options, fn) {
    var args = sortArguments(name, options, fn);
    var test = new Kind(this, args.name, args.options, args.fn);
    this.subtests.push(test);
    this.queue.push(test);
    if (!this.acceptsSubtests && !this.beginning) {
      // Tests run once the code that declared them has had its turn.
      this.beginning = true;
      queueMicrotask(() => {
        this.acceptsSubtests = true;
        this.beforeDone.then(() => this.startQueued());
      });
    } else this.startQueued();
    return test;
  }

  subtestSettled() {
    if (this.queue.length === 0 && this.running === 0) {
      if (!this.bridge) this.runAfterHooks();
      var waiters = this.idleWaiters;
      this.idleWaiters = [];
      for (var wake of waiters) wake();
    }
  }

  whenIdle() {
    if (this.queue.length === 0 && this.running === 0 && this.beginning) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  count(test) {
    countResult(this.counts, test.isSuite, test.skip, test.todo, test.error);
  }

  // Sends whatever is ready, in the order tests were declared.
  report() {
    if (this.bridge) return;
    this.reportChildren(this);
  }

  reportChildren(test) {
    var stream = this.stream;
    while (test.reportCursor < test.subtests.length) {
      var child = test.subtests[test.reportCursor];
      if (!child.startReported) {
        child.startReported = true;
        stream.send("test:start", testData(child, {}));
      }
      if (!this.reportChildren(child) || !child.finished) return false;
      child.testNumber = test.reportCursor + 1;
      if (child.subtests.length) stream.send("test:plan", { __proto__: null, nesting: child.nesting + 1, count: child.subtests.length, ...(child.location ? { file: child.location.file } : {}) });
      child.resultReported = true;
      this.count(child);
      if (child.error && !child.todo) process.exitCode = 1;
      stream.send(child.error ? "test:fail" : "test:pass", child.resultData());
      for (var message of child.diagnostics) stream.send("test:diagnostic", testData(child, { message }));
      test.reportCursor++;
    }
    return true;
  }

  // At the end of the process: what never finished is cancelled, then the plan and the counts.
  end() {
    if (this.ended) return;
    this.ended = true;
    for (var test of this.subtests) {
      if (!test.finished) cancelPending(test);
    }
    this.report();
    var stream = this.stream;
    if (!this.bridge) {
      this.runAfterHooks();
      stream.send("test:plan", { __proto__: null, nesting: 0, count: this.subtests.length });
      for (var message of this.diagnostics) stream.send("test:diagnostic", { __proto__: null, nesting: 0, message });
      sendSummary(stream, this.counts, elapsedSince(this.startedAt));
    }
    stream.push(null);
  }
}

function cancelPending(test) {
  for (var child of test.subtests) {
    if (!child.finished) cancelPending(child);
  }
  test.finishWith(new TestFailure("Promise resolution is still pending but the event loop has already resolved", "cancelledByParent"));
}

var cancellations = new Set(["cancelledByParent", "testTimeoutFailure", "testAborted"]);

// Adds a result to the summary: suites apart, then skipped, to-do, cancelled (timeouts and aborts
// among them), failed and passed tests.
function countResult(counts, isSuite, skip, todo, error) {
  if (isSuite) return counts.suites++;
  counts.tests++;
  if (skip) counts.skipped++;
  else if (todo) counts.todo++;
  else if (error && cancellations.has(error.failureType)) counts.cancelled++;
  else if (error) counts.fail++;
  else counts.pass++;
}

function newCounts() {
  return { tests: 0, suites: 0, pass: 0, fail: 0, cancelled: 0, skipped: 0, todo: 0 };
}

// The diagnostics that close a run.
function sendSummary(stream, counts, durationMs) {
  for (var name of ["tests", "suites", "pass", "fail", "cancelled", "skipped", "todo"])
    stream.send("test:diagnostic", { __proto__: null, nesting: 0, message: `${name} ${counts[name]}` });
  stream.send("test:diagnostic", { __proto__: null, nesting: 0, message: `duration_ms ${durationMs}` });
}

// ---- the root of this process ----

var root = null;

function processRoot() {
  if (root) return root;
  root = new RootTest();
  var bridge = require("internal:test/runner").nodeTestBridge();
  if (bridge !== null) {
    root.bridge = bridge;
    root.report = () => reportToBridge(root);
    bridge.waitFor(new Promise((resolve) => queueMicrotask(() => root.whenIdle().then(resolve))));
  } else {
    attachReporters(root.stream);
  }
  process.on("beforeExit", () => root.end());
  process.on("uncaughtException", (error) => asyncFailure(error, "uncaughtException"));
  process.on("unhandledRejection", (error) => asyncFailure(error, "unhandledRejection"));
  return root;
}

// An error thrown or a promise rejected from a test's async work fails that test; after the test
// has ended it fails the run, with a note on the root saying which test it came from.
function asyncFailure(error, event) {
  var test = currentTest.getStore();
  process.exitCode = 1;
  if (!test || test === root) {
    console.error(error);
    return;
  }
  if (!test.finished) {
    test.setError(failureOf(error, event));
    test.abort.abort(test.error);
    return;
  }
  var where = test.location ? ` at ${relative(process.cwd(), test.location.file)}:${test.location.line}:${test.location.column}` : "";
  root.diagnostics.push(`Error: Test "${test.name}"${where} generated asynchronous activity after the test ended. ` +
    `This activity created the error "${String(error)}" and would have caused the test to fail, but instead triggered an ${event} event.`);
  // Past the summary the stream is closed; the note goes to stderr.
  if (root.ended) console.error(root.diagnostics.pop());
}

// Under `kiv test` each result goes to that runner as it comes.
function reportToBridge(root) {
  var walk = (test, names) => {
    for (var child of test.subtests) {
      var chain = names.concat(child.name);
      walk(child, chain);
      if (!child.finished || child.resultReported || child.isSuite) continue;
      if (child.subtests.some((each) => !each.resultReported && !each.isSuite)) continue;
      child.resultReported = true;
      var failureType = child.error?.failureType;
      var kind = child.skip ? "skip" : child.todo ? "todo" : failureType === "testTimeoutFailure" ? "timeout" : child.error ? "fail" : "pass";
      var shown = child.error && failureType !== "subtestsFailed" ? (child.error.code === "ERR_TEST_FAILURE" ? child.error.cause : child.error) : @undefined;
      root.bridge.report(chain, kind, child.duration, shown, kind === "timeout" ? child.timeout : @undefined);
    }
  };
  walk(root, []);
}

var builtinReporters = ["spec", "dot", "tap", "junit"];

async function loadReporter(name) {
  if (builtinReporters.includes(name)) return require("internal:test/node_reporting")[name];
  if (name === "child") return require("internal:test/node_files").childReporter;
  var { pathToFileURL } = require("node:url");
  var { resolve } = require("node:path");
  var specifier = name.startsWith(".") || name.startsWith("/") ? pathToFileURL(resolve(name)).href : name;
  var loaded = await import(specifier);
  return loaded.default ?? loaded;
}

function destinationStream(name) {
  if (name === "stdout") return process.stdout;
  if (name === "stderr") return process.stderr;
  return createWriteStream(name);
}

function pipeReporter(stream, reporter, destination) {
  if (typeof reporter === "function" && reporter.prototype && typeof reporter.prototype._transform === "function")
    return stream.pipe(new reporter()).pipe(destination, { end: destination !== process.stdout && destination !== process.stderr });
  if (typeof reporter === "function")
    return Readable.from(reporter(stream)).pipe(destination, { end: destination !== process.stdout && destination !== process.stderr });
  if (reporter && typeof reporter.pipe === "function") return stream.pipe(reporter).pipe(destination);
  throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "reporter", ["function", "stream.Transform"], reporter);
}

function attachReporters(stream) {
  var options = readCommandLine();
  if (options.child) {
    pipeReporter(stream, require("internal:test/node_files").childReporter, process.stdout);
    return;
  }
  var reporters = options.reporters.length ? options.reporters : [process.stdout.isTTY ? "spec" : "tap"];
  var destinations = options.destinations.length ? options.destinations : reporters.length === 1 ? ["stdout"] : [];
  if (reporters.length !== destinations.length)
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "--test-reporter", reporters, "must match the number of specified '--test-reporter-destination'");
  // Events wait in the stream while a reporter loads; each reporter reads its own copy.
  stream.pause();
  Promise.all(reporters.map(loadReporter)).then((loaded) => {
    loaded.forEach((reporter, i) => {
      var copy = loaded.length === 1 ? stream : stream.pipe(new PassThrough({ objectMode: true, highWaterMark: Number.MAX_SAFE_INTEGER }));
      pipeReporter(copy, reporter, destinationStream(destinations[i]));
    });
  }, (error) => {
    process.exitCode = 1;
    console.error(error);
  });
}

// ---- the functions node:test exports ----

function declareIn(Kind) {
  return function (name, options, fn) {
    var parent = currentTest.getStore() ?? processRoot();
    if (parent.finished) parent = processRoot();
    return parent.declare(Kind, name, options, fn).settled;
  };
}

function hookIn(kind) {
  return function (fn, options) {
    var holder = currentTest.getStore() ?? processRoot();
    holder.addHook(kind, fn, options);
  };
}

// `test.skip(...)`, `test.todo(...)` and `test.only(...)`: the same call with that option set.
function withVariants(declare) {
  for (var option of ["skip", "todo", "only"]) declare[option] = variantFor(declare, option);
  return declare;
}

function variantFor(declare, option) {
  return function (name, options, fn) {
    var args = sortArguments(name, options, fn);
    return declare(args.name, { ...args.options, [option]: args.options[option] || true }, args.fn);
  };
}

var test = withVariants(declareIn(Test));
var suite = withVariants(declareIn(Suite));

export default {
  test,
  suite,
  before: hookIn("before"),
  after: hookIn("after"),
  beforeEach: hookIn("beforeEach"),
  afterEach: hookIn("afterEach"),
  Test,
  Suite,
  RootTest,
  TestFailure,
  TestsStream,
  countResult,
  newCounts,
  sendSummary,
  readCommandLine,
  patternToRegExp,
  attachReporters,
  pipeReporter,
  loadReporter,
  destinationStream,
};
