// internal:test/node_files: node:test's run(): each test file runs in a child process of this
// runtime, whose events come back over its stdout as marked JSON lines among whatever else it
// prints; the parent re-emits them in file order on one stream, with the counts of all files.
var { spawn } = require("node:child_process");
var { resolve, join, basename } = require("node:path");
var { readdirSync, statSync } = require("node:fs");
var { availableParallelism } = require("node:os");
var { validateAbortSignal, validateInteger, validateObject, validateBoolean } = require("internal:validators");
var { TestsStream, TestFailure, patternToRegExp, countResult, newCounts, sendSummary } = require("internal:test/node_harness");

// The mark that starts an event line: record-separator bytes no printed text begins with by chance.
var eventMark = "\u001e\u001fnode:test\u001f";

// Errors cross the pipe as plain objects that say they were errors.
function flattenError(value, depth = 0) {
  if (value === null || typeof value !== "object" || depth > 4) return typeof value === "bigint" ? String(value) : value;
  if (!(value instanceof Error) && !("failureType" in value)) {
    try {
      return JSON.parse(JSON.stringify(value));
    } catch {
      return String(value);
    }
  }
  var flat = { __error: true, name: value.name, message: value.message, stack: value.stack };
  for (var key of Object.keys(value)) flat[key] = flattenError(value[key], depth + 1);
  if (value.cause !== @undefined) flat.cause = flattenError(value.cause, depth + 1);
  return flat;
}

function restoreError(value) {
  if (value === null || typeof value !== "object" || !value.__error) return value;
  var error = new Error(value.message);
  Object.defineProperty(error, "name", { value: value.name, writable: true, configurable: true, enumerable: false });
  Object.defineProperty(error, "stack", { value: value.stack, writable: true, configurable: true, enumerable: false });
  for (var key of Object.keys(value)) {
    if (key === "__error" || key === "name" || key === "message" || key === "stack") continue;
    error[key] = key === "cause" ? restoreError(value[key]) : value[key];
  }
  return error;
}

// The reporter of a child: every event but the root's plan and counts, which the parent makes.
async function* childReporter(source) {
  for await (var { type, data } of source) {
    if (data.nesting === 0 && (type === "test:plan" && data.file === @undefined || type === "test:diagnostic" && data.name === @undefined)) continue;
    var copy = { ...data };
    if (copy.details?.error) copy.details = { ...copy.details, error: flattenError(copy.details.error) };
    yield `${eventMark}${JSON.stringify({ type, data: copy })}\n`;
  }
}

var testFilePattern = /(^test|[.\-_]test)\.(c|m)?js$|^test-.+\.(c|m)?js$/;

// The files run() finds by itself: test files under the working folder, past node_modules.
function findTestFiles(folder, found) {
  for (var entry of readdirSync(folder, { withFileTypes: true })) {
    if (entry.name === "node_modules" || entry.name.startsWith(".")) continue;
    var path = join(folder, entry.name);
    if (entry.isDirectory()) {
      if (entry.name === "test") findAllScripts(path, found);
      else findTestFiles(path, found);
    } else if (testFilePattern.test(entry.name)) found.push(path);
  }
  return found;
}

function findAllScripts(folder, found) {
  for (var entry of readdirSync(folder, { withFileTypes: true })) {
    if (entry.name === "node_modules" || entry.name.startsWith(".")) continue;
    var path = join(folder, entry.name);
    if (entry.isDirectory()) findAllScripts(path, found);
    else if (/\.(c|m)?js$/.test(entry.name)) found.push(path);
  }
}

function childArguments(file, options) {
  var argv = [];
  for (var pattern of options.testNamePatterns) argv.push(`--test-name-pattern=${pattern}`);
  if (options.only) argv.push("--test-only");
  argv.push(file);
  return argv;
}

// One file's run: its events as they arrive, then how its process ended.
function runFile(file, options, onEvent) {
  return new Promise((done) => {
    var child = spawn(process.execPath, childArguments(file, options), {
      env: { ...process.env, NODE_TEST_CONTEXT: "child" },
      stdio: ["ignore", "pipe", "pipe"],
      signal: options.signal,
    });
    var pending = "";
    var failures = 0;
    var timer = options.timeout === Infinity ? null : setTimeout(() => child.kill(), options.timeout);
    child.stdout.setEncoding("utf8");
    child.stderr.setEncoding("utf8");
    child.stdout.on("data", (text) => {
      pending += text;
      var lines = pending.split("\n");
      pending = lines.pop();
      for (var line of lines) {
        if (line.startsWith(eventMark)) {
          var event = JSON.parse(line.slice(eventMark.length));
          if (event.data.details?.error) event.data.details.error = restoreError(event.data.details.error);
          if (event.type === "test:fail" && !event.data.todo) failures++;
          onEvent(event.type, event.data);
        } else onEvent("test:stdout", { __proto__: null, file, message: `${line}\n` });
      }
    });
    child.stderr.on("data", (text) => onEvent("test:stderr", { __proto__: null, file, message: text }));
    child.on("error", () => {});
    child.on("close", (code, signal) => {
      if (timer) clearTimeout(timer);
      if (pending) onEvent("test:stdout", { __proto__: null, file, message: pending });
      done({ code, signal, failures });
    });
  });
}

function readRunOptions(options) {
  validateObject(options, "options");
  var { files, concurrency, timeout, signal, only, watch, setup, testNamePatterns, inspectPort, shard, forceExit } = options;
  if (files !== @undefined && !Array.isArray(files)) throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.files", "Array", files);
  if (watch !== @undefined) validateBoolean(watch, "options.watch");
  if (only !== @undefined) validateBoolean(only, "options.only");
  if (forceExit !== @undefined) validateBoolean(forceExit, "options.forceExit");
  if (signal !== @undefined) validateAbortSignal(signal, "options.signal");
  if (setup !== @undefined && typeof setup !== "function") throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.setup", "function", setup);
  if (concurrency !== @undefined && typeof concurrency !== "boolean") {
    if (typeof concurrency !== "number") throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.concurrency", ["boolean", "number"], concurrency);
    validateInteger(concurrency, "options.concurrency", 1);
  }
  if (timeout !== @undefined && timeout !== Infinity) validateInteger(timeout, "options.timeout", 0);
  if (shard !== @undefined) {
    validateObject(shard, "options.shard");
    validateInteger(shard.total, "options.shard.total", 1);
    validateInteger(shard.index, "options.shard.index", 1, shard.total);
  }
  var patterns = testNamePatterns === @undefined ? [] : Array.isArray(testNamePatterns) ? testNamePatterns : [testNamePatterns];
  for (var i = 0; i < patterns.length; i++) {
    var pattern = patterns[i];
    if (typeof pattern !== "string" && !(pattern instanceof RegExp))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, `options.testNamePatterns[${i}]`, ["string", "RegExp"], pattern);
    if (typeof pattern === "string") patternToRegExp(pattern, `options.testNamePatterns[${i}]`);
  }
  var fileList = (files ?? findTestFiles(process.cwd(), [])).map((file) => resolve(file));
  if (shard) fileList = fileList.filter((file, index) => index % shard.total === shard.index - 1);
  return {
    files: fileList,
    concurrency: concurrency === true ? availableParallelism() : typeof concurrency === "number" ? concurrency : 1,
    timeout: timeout ?? Infinity,
    signal,
    only: !!only,
    setup,
    testNamePatterns: patterns.map((pattern) => (pattern instanceof RegExp ? `/${pattern.source}/${pattern.flags}` : pattern)),
  };
}

// Runs the files, at most `concurrency` at a time, and reports them in the order given: a file's
// events wait until the files before it have been reported.
function run(options = {}) {
  var settings = readRunOptions(options);
  var stream = new TestsStream();
  var counts = newCounts();
  var startedAt = process.hrtime.bigint();
  var topLevel = 0;
  var buffers = settings.files.map(() => []);
  var finished = settings.files.map(() => false);
  var cursor = 0;

  // The files' top-level tests are numbered across all files, a failed file keeps its own number.
  var emit = (type, data, numbered) => {
    if (data.nesting === 0 && (type === "test:pass" || type === "test:fail")) {
      topLevel++;
      if (!numbered) data.testNumber = topLevel;
    }
    if (type === "test:pass" || type === "test:fail") {
      var skip = data.skip !== @undefined && data.skip !== false;
      var todo = data.todo !== @undefined && data.todo !== false;
      countResult(counts, data.details?.type === "suite", skip, todo, type === "test:fail" ? data.details?.error ?? true : null);
    }
    stream.send(type, data);
  };
  var flush = () => {
    while (cursor < buffers.length) {
      for (var [type, data, numbered] of buffers[cursor].splice(0)) emit(type, data, numbered);
      if (!finished[cursor]) return;
      cursor++;
    }
  };

  var runOne = async (index) => {
    var file = settings.files[index];
    var fileStarted = process.hrtime.bigint();
    var result = await runFile(file, settings, (type, data) => {
      buffers[index].push([type, data]);
      if (index === cursor) flush();
    });
    // A file that fails without a failing test (it did not load, or it exited) is reported as a test
    // of its own, numbered by its place among the files.
    if ((result.code !== 0 || result.signal) && result.failures === 0) {
      var error = new TestFailure("test failed", "testCodeFailure");
      error.exitCode = result.code;
      error.signal = result.signal;
      var duration = Number(process.hrtime.bigint() - fileStarted) / 1e6;
      var data = { __proto__: null, name: file, nesting: 0, testNumber: index + 1, file, line: 1, column: 1,
        details: { __proto__: null, duration_ms: duration, error } };
      buffers[index].push(["test:start", { __proto__: null, name: file, nesting: 0, file, line: 1, column: 1 }], ["test:fail", data, true]);
    }
    finished[index] = true;
    flush();
  };

  (async () => {
    if (settings.setup) await settings.setup(stream);
    var next = 0;
    var worker = async () => {
      while (next < settings.files.length) await runOne(next++);
    };
    await Promise.all(Array.from({ length: Math.min(settings.concurrency, settings.files.length) }, worker));
    flush();
    stream.send("test:plan", { __proto__: null, nesting: 0, count: topLevel });
    sendSummary(stream, counts, Number(process.hrtime.bigint() - startedAt) / 1e6);
    stream.push(null);
  })();
  return stream;
}

export default {
  run,
  childReporter,
};
