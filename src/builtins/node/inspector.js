// node:inspector. A Session talks to this thread's engine in-process: it answers the protocol's
// Profiler domain (the CPU profiler, precise coverage from the engine's block profiler), the parts
// of Runtime that profiling and coverage tools call with the objects it hands out by id (their
// properties, their release, queries of a prototype's objects), compiled scripts and the global
// lexical names, Debugger's enable with its scriptParsed events and the scripts' text (a script
// printed from a file is the file's, its places mapped both ways), breakpoints and pauses whose
// events reach the session's listeners (the thread goes on once they return, as node's does)
// through the engine's own inspector, HeapProfiler's snapshots, and the protocol's "wasn't found"
// error for the rest. Answers arrive before post() returns, as node's
// in-process sessions do. open(), waitForDebugger(), url() and
// close() drive the debugger thread's listeners, whose front ends speak the engine's own protocol.
var EventEmitter = require("node:events");
var { nodeError } = require("internal:errors");
var { validateFunction, validateInt32, validateObject, validateString } = require("internal:validators");
var native = @lazy(inspector_binding);
var workers = require("internal:inspector/workers");

// Where open() listens when it is not told: the last address it was given, as node keeps it.
var openHost = "127.0.0.1";
var openPort;

// Listens for front ends of the engine's protocol; a port or host that is not usable keeps the one
// before (the debug port at first), as node's does, and only a port that is a whole number past
// 65535 is refused.
function open(port, host, wait) {
  // Only the main thread's engine has a debugger to serve: a worker's open() would listen for nobody.
  if (!require("node:worker_threads").isMainThread)
    throw nodeError(Error, "ERR_INSPECTOR_NOT_AVAILABLE", "Inspector is not available in a worker: only the main thread can be debugged");
  if (native.url() !== @undefined)
    throw nodeError(Error, "ERR_INSPECTOR_ALREADY_ACTIVATED", "Inspector is already activated. Close it with inspector.close() before activating it again.");
  if (typeof port === "number" && Number.isInteger(port) && port >= 0 && port <= 0xffffffff)
    validateInt32(port, "port", 0, 65535);
  if (typeof port === "number" && Number.isInteger(port) && port >= 0 && port <= 65535)
    openPort = port;
  if (typeof host === "string" && host !== "")
    openHost = host;
  var listenHost = openHost.includes(":") && !openHost.startsWith("[") ? `[${openHost}]` : openHost;
  var listening = native.open(`${listenHost}:${openPort ?? process.debugPort}`);
  // Port 0 took a free port: the next open() without one asks for that one again.
  if (listening !== @undefined)
    openPort = Number(new URL(listening).port);
  if (wait)
    waitForDebugger();
  return {
    __proto__: null,
    [Symbol.dispose]() {
      close();
    },
  };
}

// Ends every listener and connection of the inspector; its front ends are let go.
function close() {
  native.close();
}

function url() {
  return native.url();
}

// Blocks until a front end says it is ready ("Inspector.initialized"), serving its commands
// meanwhile, as node's waits for Runtime.runIfWaitingForDebugger.
function waitForDebugger() {
  if (native.url() === @undefined)
    throw nodeError(Error, "ERR_INSPECTOR_NOT_ACTIVE", "Inspector is not active");
  native.waitForDebugger();
}

// The protocol's own failures: what the front end would receive as the response's error.
class ProtocolError {
  constructor(code, message) {
    this.code = code;
    this.message = message;
  }
}

function serverError(message) {
  return new ProtocolError(-32000, message);
}

function invalidParams(message) {
  return new ProtocolError(-32602, message);
}

// The protocol's timestamps are seconds of the monotonic clock.
function nowSeconds() {
  return Number(process.hrtime.bigint()) / 1e9;
}

// One thread, one profiler and one coverage collection: sessions share them, as they share V8's.
var profilerState = { enabledSessions: 0, coverageSessions: 0 };

function describe(value) {
  switch (typeof value) {
    case "undefined":
      return { type: "undefined" };
    case "string":
    case "boolean":
      return { type: typeof value, value };
    case "number":
      if (Number.isFinite(value) && !Object.is(value, -0))
        return { type: "number", value, description: String(value) };
      return { type: "number", unserializableValue: Object.is(value, -0) ? "-0" : String(value), description: String(value) };
    case "bigint":
      return { type: "bigint", unserializableValue: `${value}n`, description: `${value}n` };
    case "symbol":
      return { type: "symbol", description: value.toString() };
    case "function":
      return { type: "function", className: "Function", description: Function.prototype.toString.call(value) };
  }
  if (value === null)
    return { type: "object", subtype: "null", value: null };
  var className = value.constructor?.name || "Object";
  if (Array.isArray(value))
    return { type: "object", subtype: "array", className, description: `Array(${value.length})` };
  if (value instanceof Error)
    return { type: "object", subtype: "error", className, description: value.stack || String(value) };
  return { type: "object", className, description: className };
}

// The first properties of an object as the protocol previews them: at most five of an object and
// a hundred of an array, each value as short text.
function previewOf(value, remote) {
  var keys = Object.keys(value);
  var limit = Array.isArray(value) ? 100 : 5;
  var properties = [];
  for (var i = 0; i < keys.length && i < limit; i++) {
    var property = value[keys[i]];
    var described = describe(property);
    var entry = {
      name: keys[i],
      type: described.type,
      value: described.type === "object" ? (property === null ? "null" : described.description)
        : described.type === "function" ? "" : String(property),
    };
    if (described.subtype)
      entry.subtype = described.subtype;
    properties.push(entry);
  }
  return remote.subtype
    ? { type: "object", subtype: remote.subtype, description: remote.description, overflow: keys.length > limit, properties }
    : { type: "object", description: remote.description, overflow: keys.length > limit, properties };
}

// A console argument as the protocol reports it, objects with their preview.
function consoleArgument(value) {
  var remote = describe(value);
  if (remote.type === "object" && value !== null && remote.subtype !== "error") {
    try {
      remote.preview = previewOf(value, remote);
    } catch {}
  }
  return remote;
}

// The caller's frames, innermost first, in the protocol's zero-based positions.
function callFramesOf(below) {
  var holder = {};
  var prepare = Error.prepareStackTrace;
  Error.prepareStackTrace = (_, sites) => sites;
  try {
    Error.captureStackTrace(holder, below);
    var sites = holder.stack;
  } finally {
    Error.prepareStackTrace = prepare;
  }
  var frames = [];
  for (var site of Array.isArray(sites) ? sites : []) {
    var file = site.getFileName() || "";
    frames.push({
      functionName: site.getFunctionName() || "",
      scriptId: "0",
      url: file.startsWith("/") ? "file://" + file : file,
      lineNumber: (site.getLineNumber() || 1) - 1,
      columnNumber: (site.getColumnNumber() || 1) - 1,
    });
  }
  return frames;
}

// Console calls reach every session that enabled Runtime, as node's in-process sessions get
// them: while one has, the global console's methods report each call before doing their work.
var consoleTypes = {
  __proto__: null,
  log: "log", debug: "debug", info: "info", error: "error", warn: "warning", dir: "dir", dirxml: "dirxml",
  table: "table", trace: "trace", clear: "clear", group: "startGroup", groupCollapsed: "startGroupCollapsed",
  groupEnd: "endGroup",
};
var runtimeSessions = new Set();
var consoleOriginals = null;

// Group calls without a label report the method's name, as V8's console does.
var groupTypes = { __proto__: null, startGroup: "console.group", startGroupCollapsed: "console.groupCollapsed", endGroup: "console.groupEnd" };

function reportConsoleCall(type, args, below) {
  if (!args.length && groupTypes[type])
    args = [groupTypes[type]];
  var params = {
    type,
    args: args.map(consoleArgument),
    executionContextId: 1,
    timestamp: performance.timeOrigin + performance.now(),
    stackTrace: { callFrames: callFramesOf(below) },
  };
  for (var session of [...runtimeSessions]) session.notify("Runtime.consoleAPICalled", params);
}

function watchConsole(session) {
  runtimeSessions.add(session);
  if (consoleOriginals)
    return;
  consoleOriginals = { __proto__: null };
  for (var name in consoleTypes) {
    var original = console[name];
    if (typeof original !== "function")
      continue;
    var reporting = reportingMethod(consoleTypes[name], original);
    consoleOriginals[name] = [original, reporting];
    console[name] = reporting;
  }
}

// The method keeps the original's name, and the report's frames start at its caller.
function reportingMethod(type, original) {
  var name = original.name || type;
  var reporting = {
    [name](...args) {
      reportConsoleCall(type, args, reporting);
      return original.apply(this, args);
    },
  }[name];
  return reporting;
}

function unwatchConsole(session) {
  if (!runtimeSessions.delete(session) || runtimeSessions.size || !consoleOriginals)
    return;
  // A method the program replaced meanwhile stays the program's.
  for (var name in consoleOriginals) {
    var [original, reporting] = consoleOriginals[name];
    if (console[name] === reporting)
      console[name] = original;
  }
  consoleOriginals = null;
}

// An object by value is its own enumerable data as JSON would write it, without the toJSON of a
// Date or the like and without a subtype, as V8 gives it (a function is an object like another).
function byValue(value) {
  var remote = describe(value);
  if (remote.type !== "object" || value === null)
    return remote;
  var copy;
  try {
    copy = plainCopy(value, new Set());
  } catch {
    copy = {};
  }
  return { type: "object", value: copy };
}

function plainCopy(value, ancestors) {
  if (typeof value === "number")
    return Number.isFinite(value) ? value : null;
  if (typeof value === "bigint")
    throw new TypeError("a BigInt has no JSON form");
  if (value === null || typeof value !== "object" && typeof value !== "function")
    return value;
  if (ancestors.has(value))
    throw new TypeError("a cycle has no JSON form");
  ancestors.add(value);
  var copy;
  if (Array.isArray(value)) {
    copy = [];
    for (var i = 0; i < value.length; i++) {
      var element = value[i];
      copy.push(element === @undefined || typeof element === "symbol" ? null : plainCopy(element, ancestors));
    }
  } else {
    copy = {};
    for (var key of Object.keys(value)) {
      var property = value[key];
      if (property !== @undefined && typeof property !== "symbol")
        copy[key] = plainCopy(property, ancestors);
    }
  }
  ancestors.delete(value);
  return copy;
}

// An object a front end may ask about again (Runtime.getProperties) is held under an id until it
// is released, alone or with its group, or the session disconnects, as V8's remote objects are.
function remote(session, value, group) {
  var described = describe(value);
  if (typeof value === "object" && value !== null || typeof value === "function" || typeof value === "symbol")
    described.objectId = session.holdObject(value, group);
  return described;
}

function evaluate(session, params) {
  validateString(params?.expression, "params.expression");
  var group = typeof params.objectGroup === "string" ? params.objectGroup : @undefined;
  var value;
  try {
    value = (0, eval)(params.expression);
  } catch (error) {
    return {
      result: remote(session, error, group),
      exceptionDetails: {
        exceptionId: 1,
        text: "Uncaught",
        lineNumber: 0,
        columnNumber: 0,
        exception: remote(session, error, group),
      },
    };
  }
  return { result: params.returnByValue ? byValue(value) : remote(session, value, group) };
}

// An object of a paused frame (a scope, a value inside one) lives in the engine's inspector.
function engineProperties(params) {
  var answer = callEngine("Runtime.getProperties", { objectId: params.objectId, ownProperties: params.ownProperties === true });
  if (answer instanceof ProtocolError)
    return answer;
  var result = (answer.properties ?? []).filter((property) => !property.isPrivate && (params.accessorPropertiesOnly !== true || property.get || property.set));
  for (var property of result) {
    delete property.isPrivate;
    delete property.nativeGetter;
    if (property.isOwn === @undefined)
      property.isOwn = params.ownProperties === true;
  }
  return { result, internalProperties: answer.internalProperties ?? [] };
}

// A call argument as the protocol gives it: a value, one of the session's objects, or a number
// JSON cannot carry; none of them is undefined.
function callArgument(session, argument) {
  if (argument === null || typeof argument !== "object")
    return { error: invalidParams("Invalid parameters") };
  if (typeof argument.objectId === "string") {
    var held = session.heldObject(argument.objectId);
    return held ? { value: held.value } : { error: serverError("Could not find object with given id") };
  }
  if (typeof argument.unserializableValue === "string") {
    var text = argument.unserializableValue;
    var value = text === "-0" ? -0 : text === "NaN" ? NaN : text === "Infinity" ? Infinity : text === "-Infinity" ? -Infinity
      : /^-?\d+n$/.test(text) ? BigInt(text.slice(0, -1)) : @undefined;
    return value === @undefined ? { error: serverError("Couldn't parse value object in call argument") } : { value };
  }
  return { value: argument.value };
}

// Runtime.callFunctionOn: the function's text called on one of the session's objects (or the
// global object), as V8's: its throw is the result's exception.
function callFunctionOn(session, params) {
  if (typeof params?.functionDeclaration !== "string")
    return invalidParams("Invalid parameters");
  var target = globalThis;
  var group = typeof params.objectGroup === "string" ? params.objectGroup : @undefined;
  if (typeof params.objectId === "string") {
    var held = session.heldObject(params.objectId);
    if (!held)
      return serverError(session.isObjectId(params.objectId) ? "Could not find object with given id" : "Invalid remote object id");
    target = held.value;
    group ??= held.group;
  } else if (params.executionContextId === @undefined && params.uniqueContextId === @undefined) {
    return invalidParams("Either objectId or executionContextId or uniqueContextId must be specified");
  }
  var args = [];
  for (var argument of Array.isArray(params.arguments) ? params.arguments : []) {
    var converted = callArgument(session, argument);
    if (converted.error)
      return converted.error;
    args.push(converted.value);
  }
  var value;
  try {
    var callee = (0, eval)(`(${params.functionDeclaration}\n)`);
    if (typeof callee !== "function")
      return serverError("Given expression does not evaluate to a function");
    value = Reflect.apply(callee, target, args);
  } catch (error) {
    var thrown = remote(session, error, group);
    return { result: thrown, exceptionDetails: { exceptionId: 1, text: "Uncaught", lineNumber: 0, columnNumber: 0, exception: thrown } };
  }
  return { result: params.returnByValue ? byValue(value) : remote(session, value, group) };
}

// One property as the protocol gives it: its value, or its getter and setter.
function propertyDescriptor(session, key, descriptor, isOwn, group) {
  var entry = { name: typeof key === "symbol" ? key.toString() : key };
  if ("value" in descriptor) {
    entry.value = remote(session, descriptor.value, group);
    entry.writable = descriptor.writable;
  } else {
    entry.get = descriptor.get ? remote(session, descriptor.get, group) : { type: "undefined" };
    entry.set = descriptor.set ? remote(session, descriptor.set, group) : { type: "undefined" };
  }
  entry.configurable = descriptor.configurable;
  entry.enumerable = descriptor.enumerable;
  entry.isOwn = isOwn;
  if (typeof key === "symbol")
    entry.symbol = remote(session, key, group);
  return entry;
}

// The object's own properties, or those of its whole prototype chain (the nearest of each name),
// optionally only the accessors; reading them never runs a getter.
function getProperties(session, params) {
  var objectId = params?.objectId;
  if (typeof objectId !== "string")
    return invalidParams("Invalid parameters");
  var held = session.heldObject(objectId);
  if (!held && !session.isObjectId(objectId) && engine !== null && objectId.startsWith("{"))
    return engineProperties(params);
  if (!held)
    return serverError(session.isObjectId(objectId) ? "Could not find object with given id" : "Invalid remote object id");
  var target = held.value;
  if (typeof target === "symbol")
    return { result: [] };
  var ownOnly = params.ownProperties === true;
  var accessorsOnly = params.accessorPropertiesOnly === true;
  var result = [];
  var seen = new Set();
  for (var object = target, isOwn = true; object !== null; object = Object.getPrototypeOf(object), isOwn = false) {
    for (var key of Reflect.ownKeys(object)) {
      if (seen.has(key))
        continue;
      seen.add(key);
      var descriptor = Reflect.getOwnPropertyDescriptor(object, key);
      if (!descriptor || accessorsOnly && "value" in descriptor)
        continue;
      result.push(propertyDescriptor(session, key, descriptor, isOwn, held.group));
    }
    if (ownOnly)
      break;
  }
  if (accessorsOnly)
    return { result };
  var internalProperties = [];
  var prototype = Object.getPrototypeOf(target);
  if (prototype !== null)
    internalProperties.push({ name: "[[Prototype]]", value: remote(session, prototype, held.group) });
  return { result, internalProperties };
}

// Breakpoints, pauses and call frames come from the engine's own inspector, which the sessions of
// this thread reach through one front end: its answers arrive before dispatch() returns.
var engine = null;
var engineAnswers = new Map();
// The engine's inspector sends every answer to all its front ends: these ids stay clear of those a
// front end of the debugger thread counts up from 1, and only answers awaited here are kept.
var lastEngineCall = 1 << 30;
var engineDebuggerSessions = new Set();
var pausedNow = false;

function engineFrontEnd() {
  if (engine === null) {
    var binding = @lazy(inspector_local_front_end);
    if (!binding.connect(receiveFromEngine))
      return null;
    engine = binding;
  }
  return engine;
}

function receiveFromEngine(text) {
  var message = JSON.parse(text);
  if (message.id !== @undefined) {
    if (engineAnswers.has(message.id))
      engineAnswers.set(message.id, message);
    return;
  }
  // A breakpoint by URL placed while its script was being compiled resolves once the engine has it.
  if (message.method === "Debugger.breakpointResolved") {
    var { breakpointId, location } = message.params ?? {};
    for (var session of [...engineDebuggerSessions]) {
      var own = session.hitIds.get(breakpointId);
      var place = own !== @undefined && location ? filePlace(session, location) : null;
      if (place)
        session.notify("Debugger.breakpointResolved", { breakpointId: own, location: place });
    }
    return;
  }
  if (message.method === "Debugger.paused") {
    // A session that skips all pauses hears none; with no one to hear it the thread goes on.
    var hearing = [...engineDebuggerSessions].filter((session) => !session.skipAllPauses);
    // The stop at the start goes on a statement at a time through built-in code to the program's
    // first statement (its script is one the sessions heard of).
    var starting = breakingOnStart;
    if (starting) {
      var topScript = message.params?.callFrames?.[0]?.location?.scriptId;
      if (!hearing.some((session) => session.scriptUrls.get(topScript))) {
        if (hearing.length && callEngine("Debugger.stepInto", {}) instanceof ProtocolError)
          breakingOnStart = false;
        return;
      }
      breakingOnStart = false;
    }
    pausedNow = true;
    try {
      for (var session of hearing) {
        var params = pausedParams(session, message.params);
        if (starting)
          params.reason = "Break on start";
        session.notify("Debugger.paused", params);
      }
      // A session driven from another thread answers later: the thread stays stopped, serving it,
      // until one of them resumes or steps.
      var holder = hearing.find((session) => session.session.holdsPauses);
      if (pausedNow && holder)
        holder.session.holdPause(() => pausedNow);
    } finally {
      pausedNow = false;
    }
    // The thread goes on once the listeners return (a step stops it again later).
    for (var session of hearing)
      session.notify("Debugger.resumed", {});
  }
}

var breakingOnStart = false;

// A worker whose debugger was waited for stops before its program's first statement, as node's.
function breakOnStart(session) {
  if (useEngineDebugger(session) === null && !(callEngine("Debugger.pause", {}) instanceof ProtocolError))
    breakingOnStart = true;
}

// The engine's answer to one command: its result, or a ProtocolError.
function callEngine(method, params) {
  var front = engineFrontEnd();
  if (front === null)
    return serverError("Debugger is not available on this thread");
  var id = ++lastEngineCall;
  engineAnswers.set(id, null);
  try {
    front.dispatch(JSON.stringify({ id, method, params: params ?? {} }));
    var answer = engineAnswers.get(id);
  } finally {
    engineAnswers.delete(id);
  }
  if (!answer)
    return serverError("No answer from the debugger");
  if (answer.error)
    return new ProtocolError(answer.error.code ?? -32000, answer.error.message);
  return answer.result ?? {};
}

// The engine's scopes by the names front ends of V8's protocol know; a frame's innermost closure is
// its function's own ("local").
var scopeTypes = { __proto__: null, global: "global", with: "with", catch: "catch", closure: "closure",
  functionName: "closure", globalLexicalEnvironment: "script", nestedLexical: "block" };

function pausedParams(session, params) {
  var callFrames = (params.callFrames ?? []).map((frame) => {
    var local = false;
    return {
      callFrameId: frame.callFrameId,
      functionName: frame.functionName ?? "",
      location: frame.location ? filePlace(session, frame.location) ?? frame.location : frame.location,
      // V8 leaves this deprecated field empty; the location's script names the file.
      url: "",
      scopeChain: (frame.scopeChain ?? []).map((scope) => {
        var type = scopeTypes[scope.type] ?? "closure";
        if (type === "closure" && !local && scope.type === "closure") {
          local = true;
          type = "local";
        }
        return scope.name ? { type, object: scope.object, name: scope.name } : { type, object: scope.object };
      }),
      this: frame.this,
    };
  });
  var reason = params.reason === "exception" ? "exception" : "other";
  var breakpointId = params.data?.breakpointId;
  if (breakpointId !== @undefined)
    breakpointId = session.hitIds.get(breakpointId) ?? breakpointId;
  var paused = { callFrames, reason, hitBreakpoints: breakpointId !== @undefined ? [breakpointId] : [] };
  if (params.reason === "exception" && params.data)
    paused.data = params.data;
  if (session.asyncCallStackDepth > 0 && params.asyncStackTrace)
    paused.asyncStackTrace = asyncStackTraceOf(session, params.asyncStackTrace, session.asyncCallStackDepth);
  return paused;
}

// The engine's asynchronous stack (the calls that scheduled the paused one, outermost last) as V8's
// protocol gives it, at most `depth` of them; its frames count lines and columns from 1.
function asyncStackTraceOf(session, trace, depth) {
  var callFrames = (trace.callFrames ?? []).map((frame) => {
    var location = { scriptId: String(frame.scriptId ?? "0"), lineNumber: Math.max(0, (frame.lineNumber ?? 1) - 1), columnNumber: Math.max(0, (frame.columnNumber ?? 1) - 1) };
    var place = location.scriptId !== "0" ? filePlace(session, location) ?? location : location;
    return { functionName: frame.functionName ?? "", scriptId: location.scriptId, url: frame.url ?? "", lineNumber: place.lineNumber, columnNumber: place.columnNumber };
  });
  var converted = { description: "", callFrames };
  if (trace.parentStackTrace && depth > 1)
    converted.parent = asyncStackTraceOf(session, trace.parentStackTrace, depth - 1);
  return converted;
}

// A place in a script as both protocols write it, or null when it is not one.
function engineLocation(location) {
  if (location === null || typeof location !== "object" || typeof location.scriptId !== "string" || !Number.isInteger(location.lineNumber))
    return null;
  var place = { scriptId: location.scriptId, lineNumber: location.lineNumber };
  if (location.columnNumber !== @undefined) {
    if (!Number.isInteger(location.columnNumber))
      return null;
    place.columnNumber = location.columnNumber;
  }
  return place;
}

// Scripts printed from a file (the CommonJS wrapper, the transpiler's output) are told to sessions as
// the file's text: their places go through the file's source map, both ways. A script run as it is
// keeps its places; null is a place the map does not name.
function filePlace(session, location) {
  var place = native.filePlace(session.scriptWatch, location.scriptId, location.lineNumber, location.columnNumber ?? 0);
  if (place === @undefined)
    return location;
  return place === null ? null : { scriptId: location.scriptId, lineNumber: place.lineNumber, columnNumber: place.columnNumber };
}

function enginePlace(session, location) {
  var place = native.enginePlace(session.scriptWatch, location.scriptId, location.lineNumber, location.columnNumber ?? 0);
  if (place === @undefined)
    return location;
  return place === null ? null : { scriptId: location.scriptId, lineNumber: place.lineNumber, columnNumber: place.columnNumber };
}

function comparePlaces(a, b) {
  return a.lineNumber !== b.lineNumber ? a.lineNumber - b.lineNumber : (a.columnNumber ?? 0) - (b.columnNumber ?? 0);
}

// The engine's request for a breakpoint by URL at the place of the file that `scriptId` was
// printed from; null when nothing at or after it was compiled.
function placedRequest(session, scriptId, wanted) {
  var place = enginePlace(session, { scriptId, lineNumber: wanted.line, columnNumber: wanted.column });
  if (place === null)
    return null;
  var request = { ...wanted.request, lineNumber: place.lineNumber };
  if (place.columnNumber !== @undefined)
    request.columnNumber = place.columnNumber;
  return request;
}

// Sets the engine's breakpoint for the session's `breakpointId` (the engine's own id when
// undefined): the answer with its locations as the file's places.
function addEngineBreakpoint(session, breakpointId, request, engineIds, wanted) {
  if (request === null) {
    session.breakpoints.set(breakpointId, { engineIds, wanted });
    return { breakpointId, locations: [] };
  }
  var answer = callEngine("Debugger.setBreakpointByUrl", request);
  if (answer instanceof ProtocolError)
    return answer;
  breakpointId ??= answer.breakpointId;
  engineIds.push(answer.breakpointId);
  session.breakpoints.set(breakpointId, { engineIds, wanted: wanted ?? null });
  session.hitIds.set(answer.breakpointId, breakpointId);
  var locations = [];
  for (var location of answer.locations ?? []) {
    var place = filePlace(session, location);
    if (place !== null)
      locations.push(place);
  }
  return { breakpointId, locations };
}

// A breakpoint by URL set before its file was compiled is placed once the engine reads it, before
// the script runs; the session hears where, as V8 reports a breakpoint resolved later.
function placeWaitingBreakpoints(session, record) {
  for (var [breakpointId, breakpoint] of session.breakpoints) {
    var wanted = breakpoint.wanted;
    if (!wanted || breakpoint.engineIds.length > 0 || wanted.fileUrl !== record.url)
      continue;
    var request = placedRequest(session, record.scriptId, wanted);
    var answer = addEngineBreakpoint(session, breakpointId, request, breakpoint.engineIds, wanted);
    if (answer instanceof ProtocolError || request === null)
      continue;
    // The engine may hear of the script after this watch: it then places the breakpoint where it
    // was asked, and tells no front end.
    var locations = answer.locations;
    if (locations.length === 0) {
      var place = filePlace(session, { scriptId: record.scriptId, lineNumber: request.lineNumber, columnNumber: request.columnNumber ?? 0 });
      locations = place ? [place] : [];
    }
    for (var location of locations)
      session.notify("Debugger.breakpointResolved", { breakpointId, location });
  }
}

// This thread has one execution context, 1.
function unknownContext(params) {
  if (params?.executionContextId !== @undefined && params.executionContextId !== 1)
    return serverError("Cannot find context with specified id");
  return null;
}

function needsDebugger(session) {
  return session.debuggerEnabled ? null : serverError("Debugger agent is not enabled");
}

// The engine's debugger is shared with the front ends of the debugger thread, whose own enable
// fails while it is on: a session turns it on only with its first breakpoint, and from then on
// stops at debugger statements too. One a front end turned on is used as it is and left on.
function useEngineDebugger(session) {
  if (engineDebuggerSessions.has(session))
    return null;
  if (engineFrontEnd() === null)
    return serverError("Debugger is not available on this thread");
  if (engineDebuggerSessions.size === 0) {
    var enabled = callEngine("Debugger.enable", {});
    // The engine's remote inspector holds the thread's one debugger: breakpoints would not stop.
    if (enabled instanceof ProtocolError && enabled.message.startsWith("Another debugger is attached"))
      return serverError(enabled.message);
    engineDebuggerOwned = !(enabled instanceof ProtocolError);
    if (engineDebuggerOwned) {
      callEngine("Debugger.setBreakpointsActive", { active: true });
      callEngine("Debugger.setPauseOnDebuggerStatements", { enabled: true });
    }
  }
  engineDebuggerSessions.add(session);
  return null;
}
var engineDebuggerOwned = false;

// A setting passed on to the engine's debugger, which the session turns on first: its answer is
// empty, or the engine's error.
function setInEngine(session, method, params) {
  var unavailable = useEngineDebugger(session);
  if (unavailable)
    return unavailable;
  var answer = callEngine(method, params);
  return answer instanceof ProtocolError ? answer : {};
}

// The engine's answer to an evaluation as V8's protocol gives it: an exception as its details.
function evaluationResult(answer) {
  if (answer instanceof ProtocolError || !answer.wasThrown)
    return answer instanceof ProtocolError ? answer : { result: answer.result };
  return {
    result: answer.result,
    exceptionDetails: { exceptionId: 1, text: "Uncaught", lineNumber: 0, columnNumber: 0, exception: answer.result },
  };
}

// Resuming and stepping only mean something while the thread is stopped, which only the paused
// listeners see.
function pausedCommand(session, method) {
  if (!pausedNow || !session.debuggerEnabled)
    return serverError("Can only perform operation while paused.");
  var answer = callEngine(method, {});
  if (answer instanceof ProtocolError)
    return answer;
  pausedNow = false;
  return {};
}

// Method name -> handler(session, params): the result object, or a ProtocolError.
var methods = {
  __proto__: null,
  "Profiler.enable"(session) {
    if (!session.profilerEnabled) {
      session.profilerEnabled = true;
      profilerState.enabledSessions++;
    }
    return {};
  },
  "Profiler.disable"(session) {
    if (session.profiling)
      stopProfiling(session);
    stopCoverage(session);
    if (session.profilerEnabled) {
      session.profilerEnabled = false;
      profilerState.enabledSessions--;
    }
    return {};
  },
  "Profiler.start"(session) {
    if (!session.profilerEnabled)
      return serverError("Profiler is not enabled");
    if (!session.profiling) {
      session.profileStart = native.startProfiler();
      session.profiling = true;
    }
    return {};
  },
  "Profiler.stop"(session) {
    if (!session.profiling)
      return serverError("No recording profiles found");
    var profile = stopProfiling(session);
    if (!profile)
      return serverError("Profile is not found");
    return { profile };
  },
  "Profiler.setSamplingInterval"(session, params) {
    if (session.profiling)
      return serverError("Cannot change sampling interval when profiling.");
    var interval = params?.interval;
    if (typeof interval !== "number" || !(interval > 0))
      return invalidParams("Invalid parameters");
    native.setSamplingInterval(interval);
    return {};
  },
  "Profiler.startPreciseCoverage"(session) {
    if (!session.profilerEnabled)
      return serverError("Profiler is not enabled");
    if (!session.coverage) {
      session.coverage = true;
      if (profilerState.coverageSessions++ === 0)
        native.startCoverage();
    }
    return { timestamp: nowSeconds() };
  },
  "Profiler.takePreciseCoverage"(session) {
    if (!session.coverage)
      return serverError("Precise coverage has not been started.");
    return { result: native.takeCoverage(), timestamp: nowSeconds() };
  },
  "Profiler.stopPreciseCoverage"(session) {
    if (!session.profilerEnabled)
      return serverError("Profiler is not enabled");
    stopCoverage(session);
    return {};
  },
  // Which functions ran, without their blocks.
  "Profiler.getBestEffortCoverage"() {
    var scripts = profilerState.coverageSessions ? native.takeCoverage() : [];
    for (var script of scripts) {
      for (var entry of script.functions) {
        entry.ranges.length = 1;
        entry.isBlockCoverage = false;
      }
    }
    return { result: scripts };
  },
  "Runtime.enable"(session) {
    if (!session.runtimeEnabled) {
      session.runtimeEnabled = true;
      watchConsole(session);
      session.notify("Runtime.executionContextCreated", {
        context: {
          id: 1,
          origin: "",
          name: `kiv[${process.pid}]`,
          uniqueId: `${process.pid}.1`,
          auxData: { isDefault: true },
        },
      });
    }
    return {};
  },
  "Runtime.disable"(session) {
    session.runtimeEnabled = false;
    unwatchConsole(session);
    return {};
  },
  "Runtime.evaluate"(session, params) {
    return evaluate(session, params);
  },
  "Runtime.getProperties"(session, params) {
    return getProperties(session, params);
  },
  "Runtime.callFunctionOn"(session, params) {
    return callFunctionOn(session, params);
  },
  "Runtime.getHeapUsage"() {
    var memory = process.memoryUsage();
    return { usedSize: memory.heapUsed, totalSize: memory.heapTotal };
  },
  "Runtime.releaseObject"(session, params) {
    var objectId = params?.objectId;
    if (typeof objectId !== "string")
      return invalidParams("Invalid parameters");
    if (!session.heldObject(objectId))
      return serverError(session.isObjectId(objectId) ? "Could not find object with given id" : "Invalid remote object id");
    session.releaseObject(objectId);
    return {};
  },
  "Runtime.releaseObjectGroup"(session, params) {
    if (typeof params?.objectGroup !== "string")
      return invalidParams("Invalid parameters");
    session.releaseGroup(params.objectGroup);
    return {};
  },
  "Runtime.runIfWaitingForDebugger"() {
    return {};
  },
  "NodeWorker.enable"(session, params) {
    return workers.enable(session, params);
  },
  "NodeWorker.disable"(session) {
    return workers.disable(session);
  },
  "NodeWorker.sendMessageToWorker"(session, params) {
    return workers.sendMessageToWorker(session, params);
  },
  "NodeWorker.detach"(session, params) {
    return workers.detach(session, params);
  },
  "Runtime.globalLexicalScopeNames"(session, params) {
    var unknown = unknownContext(params);
    if (unknown)
      return unknown;
    return { names: native.globalLexicalNames() };
  },
  // Compiled as a script of the global scope; a persisted one is run (once) by runScript.
  "Runtime.compileScript"(session, params) {
    if (typeof params?.expression !== "string" || typeof params.sourceURL !== "string" || typeof params.persistScript !== "boolean")
      return invalidParams("Invalid parameters");
    if (!session.runtimeEnabled)
      return serverError("Runtime agent is not enabled");
    var unknown = unknownContext(params);
    if (unknown)
      return unknown;
    var script;
    try {
      script = new (require("node:vm").Script)(params.expression, { filename: params.sourceURL });
    } catch (error) {
      var thrown = remote(session, error, @undefined);
      // The engine names the line of a syntax error, not its column.
      var line = typeof error?.line === "number" ? error.line - 1 : 0;
      return { exceptionDetails: { exceptionId: 1, text: "Uncaught", lineNumber: line, columnNumber: 0, exception: thrown } };
    }
    if (!params.persistScript)
      return {};
    var scriptId = `${++session.lastCompiledScript}`;
    session.compiledScripts.set(scriptId, script);
    return { scriptId };
  },
  "Runtime.runScript"(session, params) {
    if (typeof params?.scriptId !== "string")
      return invalidParams("Invalid parameters");
    if (!session.runtimeEnabled)
      return serverError("Runtime agent is not enabled");
    var script = session.compiledScripts.get(params.scriptId);
    if (!script)
      return serverError("No script with given id");
    // A kept script runs once, as V8 keeps it.
    session.compiledScripts.delete(params.scriptId);
    var group = typeof params.objectGroup === "string" ? params.objectGroup : @undefined;
    var value;
    try {
      value = script.runInThisContext();
    } catch (error) {
      var thrown = remote(session, error, group);
      return { result: thrown, exceptionDetails: { exceptionId: 1, text: "Uncaught", lineNumber: 0, columnNumber: 0, exception: thrown } };
    }
    return { result: params.returnByValue === true ? byValue(value) : remote(session, value, group) };
  },
  // The live objects whose prototype chain holds the given object, as an array held by the session.
  "Runtime.queryObjects"(session, params) {
    var objectId = params?.prototypeObjectId;
    if (typeof objectId !== "string")
      return invalidParams("Invalid parameters");
    var held = session.heldObject(objectId);
    if (!held)
      return serverError(session.isObjectId(objectId) ? "Could not find object with given id" : "Invalid remote object id");
    if (typeof held.value !== "object" && typeof held.value !== "function" || held.value === null)
      return serverError("Prototype should be instance of Object");
    var group = typeof params.objectGroup === "string" ? params.objectGroup : held.group;
    return { objects: remote(session, native.queryObjects(held.value), group) };
  },
  // The scripts alive now are reported before the answer, then each new one as it is compiled.
  "Debugger.enable"(session) {
    if (!session.debuggerEnabled) {
      session.debuggerEnabled = true;
      var watch = native.watchScripts(function reportScript(record) {
        if (!session.debuggerEnabled)
          return;
        session.notify("Debugger.scriptParsed", scriptParsedParams(session, record, reportScript));
        placeWaitingBreakpoints(session, record);
      });
      if (session.debuggerEnabled)
        session.scriptWatch = watch;
      else
        native.unwatchScripts(watch);
    }
    return { debuggerId: `${process.pid}.debugger` };
  },
  "Debugger.setBreakpointByUrl"(session, params) {
    var error = needsDebugger(session);
    if (error)
      return error;
    if (!Number.isInteger(params?.lineNumber) || params.url === @undefined && params.urlRegex === @undefined && params.scriptHash === @undefined)
      return invalidParams("Invalid parameters");
    var request = { lineNumber: params.lineNumber };
    var columnNumber = Number.isInteger(params.columnNumber) ? params.columnNumber : 0;
    var fileUrl;
    // The engine names a file's script by its path.
    if (typeof params.url === "string") {
      fileUrl = params.url.startsWith("/") ? "file://" + encodeURI(params.url) : params.url;
      request.url = params.url.startsWith("file://") ? decodeURIComponent(new URL(params.url).pathname) : params.url;
    } else if (typeof params.urlRegex === "string") {
      request.urlRegex = params.urlRegex;
    } else {
      return serverError("Breakpoints by script hash are not supported");
    }
    if (Number.isInteger(params.columnNumber))
      request.columnNumber = params.columnNumber;
    if (typeof params.condition === "string" && params.condition !== "")
      request.options = { condition: params.condition };
    var unavailable = useEngineDebugger(session);
    if (unavailable)
      return unavailable;
    if (fileUrl === @undefined)
      return addEngineBreakpoint(session, @undefined, request, []);
    // V8's id of a breakpoint by URL; one already set at that place is refused, as V8 refuses it.
    var breakpointId = `1:${params.lineNumber}:${columnNumber}:${fileUrl}`;
    if (session.breakpoints.has(breakpointId))
      return serverError("Breakpoint at specified location already exists.");
    var wanted = { fileUrl, request, line: params.lineNumber, column: columnNumber };
    var scriptId = session.scriptIds.get(fileUrl);
    if (scriptId === @undefined) {
      // The file is not compiled yet: its lines are placed once the engine reads it.
      session.breakpoints.set(breakpointId, { engineIds: [], wanted });
      return { breakpointId, locations: [] };
    }
    return addEngineBreakpoint(session, breakpointId, placedRequest(session, scriptId, wanted), [], wanted);
  },
  "Debugger.setBreakpoint"(session, params) {
    var error = needsDebugger(session);
    if (error)
      return error;
    var location = engineLocation(params?.location);
    if (!location)
      return invalidParams("Invalid parameters");
    location = enginePlace(session, location);
    if (location === null)
      return serverError("Could not resolve breakpoint");
    var request = { location };
    if (typeof params.condition === "string" && params.condition !== "")
      request.options = { condition: params.condition };
    var unavailable = useEngineDebugger(session);
    if (unavailable)
      return unavailable;
    var answer = callEngine("Debugger.setBreakpoint", request);
    if (answer instanceof ProtocolError || !answer.actualLocation)
      return serverError("Could not resolve breakpoint");
    session.breakpoints.set(answer.breakpointId, { engineIds: [answer.breakpointId], wanted: null });
    session.hitIds.set(answer.breakpointId, answer.breakpointId);
    return { breakpointId: answer.breakpointId, actualLocation: filePlace(session, answer.actualLocation) };
  },
  // Where a pause can happen between two places of one script (to its end without the second).
  "Debugger.getPossibleBreakpoints"(session, params) {
    var start = engineLocation(params?.start);
    if (!start || params.end !== @undefined && !engineLocation(params.end))
      return invalidParams("Invalid parameters");
    if (!session.debuggerEnabled || !session.scriptUrls.has(start.scriptId))
      return serverError("Script not found");
    var end = params.end !== @undefined ? engineLocation(params.end) : { scriptId: start.scriptId, lineNumber: 0x7fffffff };
    var unavailable = useEngineDebugger(session);
    if (unavailable)
      return unavailable;
    // A printed script is asked about the engine's text from the first place the range's start
    // became to its end (the file's end when nothing of the range's end is left), and its answers
    // are the file's places inside the range.
    var engineStart = enginePlace(session, start);
    if (engineStart === null)
      return { locations: [] };
    var engineEnd = enginePlace(session, end) ?? { scriptId: start.scriptId, lineNumber: 0x7fffffff };
    var answer = callEngine("Debugger.getBreakpointLocations", { start: engineStart, end: engineEnd });
    if (answer instanceof ProtocolError)
      return answer;
    var locations = [];
    var seen = new Set();
    for (var location of answer.locations ?? []) {
      var place = filePlace(session, location);
      if (place === null || comparePlaces(place, start) < 0 || params.end !== @undefined && comparePlaces(place, end) >= 0)
        continue;
      var key = `${place.lineNumber}:${place.columnNumber}`;
      if (seen.has(key))
        continue;
      seen.add(key);
      locations.push(place);
    }
    return { locations };
  },
  "Debugger.removeBreakpoint"(session, params) {
    var error = needsDebugger(session);
    if (error)
      return error;
    if (typeof params?.breakpointId !== "string")
      return invalidParams("Invalid parameters");
    var breakpoint = session.breakpoints.get(params.breakpointId);
    if (!breakpoint)
      return {};
    session.breakpoints.delete(params.breakpointId);
    for (var engineId of breakpoint.engineIds) {
      session.hitIds.delete(engineId);
      var answer = callEngine("Debugger.removeBreakpoint", { breakpointId: engineId });
      if (answer instanceof ProtocolError)
        return answer;
    }
    return {};
  },
  // The engine knows no pause on caught exceptions alone.
  "Debugger.setPauseOnExceptions"(session, params) {
    var error = needsDebugger(session);
    if (error)
      return error;
    var state = params?.state;
    if (typeof state !== "string")
      return invalidParams("Invalid parameters");
    if (state !== "none" && state !== "uncaught" && state !== "all")
      return serverError(state === "caught" ? "Pausing on caught exceptions only is not supported" : `Unknown pause on exceptions mode: ${state}`);
    if (state === "none" && !engineDebuggerSessions.has(session))
      return {};
    return setInEngine(session, "Debugger.setPauseOnExceptions", { state });
  },
  "Debugger.setBreakpointsActive"(session, params) {
    var error = needsDebugger(session);
    if (error)
      return error;
    if (typeof params?.active !== "boolean")
      return invalidParams("Invalid parameters");
    if (!engineDebuggerSessions.has(session) && params.active)
      return {};
    return setInEngine(session, "Debugger.setBreakpointsActive", { active: params.active });
  },
  // Stops at the next statement of the program's code; the engine stops only in code compiled with
  // its debugger on (all code once the thread has been idle since the debugger started).
  "Debugger.pause"(session) {
    var error = needsDebugger(session);
    if (error)
      return error;
    return setInEngine(session, "Debugger.pause", {});
  },
  "Debugger.setSkipAllPauses"(session, params) {
    var error = needsDebugger(session);
    if (error)
      return error;
    if (typeof params?.skip !== "boolean")
      return invalidParams("Invalid parameters");
    session.skipAllPauses = params.skip;
    return {};
  },
  // The engine keeps the stacks that scheduled asynchronous calls once a depth is asked for.
  "Debugger.setAsyncCallStackDepth"(session, params) {
    var error = needsDebugger(session);
    if (error)
      return error;
    if (!Number.isInteger(params?.maxDepth))
      return invalidParams("Invalid parameters");
    session.asyncCallStackDepth = Math.max(0, params.maxDepth);
    if (session.asyncCallStackDepth === 0 && !engineDebuggerSessions.has(session))
      return {};
    var unavailable = useEngineDebugger(session);
    if (unavailable)
      return unavailable;
    var deepest = 0;
    for (var other of engineDebuggerSessions)
      deepest = Math.max(deepest, other.asyncCallStackDepth);
    var answer = callEngine("Debugger.setAsyncStackTraceDepth", { depth: deepest });
    return answer instanceof ProtocolError ? answer : {};
  },
  "Debugger.resume"(session) {
    return pausedCommand(session, "Debugger.resume");
  },
  "Debugger.stepOver"(session) {
    return pausedCommand(session, "Debugger.stepOver");
  },
  "Debugger.stepInto"(session) {
    return pausedCommand(session, "Debugger.stepInto");
  },
  "Debugger.stepOut"(session) {
    return pausedCommand(session, "Debugger.stepOut");
  },
  "Debugger.evaluateOnCallFrame"(session, params) {
    var error = needsDebugger(session);
    if (error)
      return error;
    if (typeof params?.callFrameId !== "string" || typeof params.expression !== "string")
      return invalidParams("Invalid parameters");
    var request = { callFrameId: params.callFrameId, expression: params.expression };
    if (params.returnByValue === true)
      request.returnByValue = true;
    if (typeof params.objectGroup === "string")
      request.objectGroup = params.objectGroup;
    return evaluationResult(callEngine("Debugger.evaluateOnCallFrame", request));
  },
  // The text of a script this session heard of since its enable.
  "Debugger.getScriptSource"(session, params) {
    if (!session.debuggerEnabled)
      return serverError("Debugger agent is not enabled");
    var scriptId = params?.scriptId;
    if (typeof scriptId !== "string")
      return invalidParams("Invalid parameters");
    var scriptSource = native.scriptSource(session.scriptWatch, scriptId);
    if (scriptSource === @undefined)
      return serverError(`No script for id: ${scriptId}`);
    return { scriptSource };
  },
  "Debugger.disable"(session) {
    session.debuggerEnabled = false;
    if (engine !== null) {
      for (var breakpoint of session.breakpoints.values()) {
        for (var engineId of breakpoint.engineIds)
          callEngine("Debugger.removeBreakpoint", { breakpointId: engineId });
      }
      session.breakpoints.clear();
      session.hitIds.clear();
      if (engineDebuggerSessions.delete(session) && engineDebuggerSessions.size === 0 && engineDebuggerOwned) {
        engineDebuggerOwned = false;
        callEngine("Debugger.disable", {});
      }
    }
    if (session.scriptWatch) {
      native.unwatchScripts(session.scriptWatch);
      session.scriptWatch = 0;
    }
    return {};
  },
  "HeapProfiler.collectGarbage"() {
    native.collectGarbage();
    return {};
  },
  "HeapProfiler.enable"() {
    return {};
  },
  // As V8's: the session's tracking and sampling end with the domain.
  "HeapProfiler.disable"(session) {
    stopHeapTracking(session);
    if (session.heapSampling) {
      session.heapSampling = false;
      native.stopHeapSampling();
    }
    return {};
  },
  // The sampling heap profiler of this thread, which the thread's sessions share; the session
  // that started it stops it when it disconnects, as node's does.
  "HeapProfiler.startSampling"(session, params) {
    var interval = params?.samplingInterval ?? 32768;
    var major = params?.includeObjectsCollectedByMajorGC ?? false;
    var minor = params?.includeObjectsCollectedByMinorGC ?? false;
    if (typeof interval !== "number" || typeof major !== "boolean" || typeof minor !== "boolean")
      return invalidParams("Invalid parameters");
    if (!(interval > 0))
      return serverError("Invalid sampling interval");
    if (!native.isHeapSampling()) {
      native.startHeapSampling(Math.max(1, Math.floor(interval)), major || minor);
      session.heapSampling = true;
    }
    return {};
  },
  "HeapProfiler.getSamplingProfile"() {
    var text = native.heapSamplingProfile();
    if (text === @undefined)
      return serverError("V8 sampling heap profiler was not started.");
    return { profile: JSON.parse(text) };
  },
  "HeapProfiler.stopSampling"(session) {
    var text = native.heapSamplingProfile();
    if (text === @undefined)
      return serverError("V8 sampling heap profiler was not started.");
    native.stopHeapSampling();
    session.heapSampling = false;
    return { profile: JSON.parse(text) };
  },
  // An object's heap object id: the id of its node in the snapshots, which stays with it.
  "HeapProfiler.getHeapObjectId"(session, params) {
    var objectId = params?.objectId;
    if (typeof objectId !== "string")
      return invalidParams("Invalid parameters");
    var held = session.heldObject(objectId);
    if (!held)
      return serverError(session.isObjectId(objectId) ? "Could not find object with given id" : "Invalid remote object id");
    return { heapSnapshotObjectId: `${native.heapObjectId(held.value)}` };
  },
  "HeapProfiler.getObjectByHeapObjectId"(session, params) {
    var id = params?.objectId;
    if (typeof id !== "string" || (params.objectGroup !== @undefined && typeof params.objectGroup !== "string"))
      return invalidParams("Invalid parameters");
    if (!/^-?\d+$/.test(id))
      return serverError("Invalid heap snapshot object id");
    var value = native.objectByHeapObjectId(Number(id));
    if (value === @undefined)
      return serverError("Object is not available");
    return { result: remote(session, value, params.objectGroup) };
  },
  "HeapProfiler.takeHeapSnapshot"(session, params) {
    return sendHeapSnapshot(session, params);
  },
  // While it tracks, the session hears every 50 ms how many of the objects made in each period
  // since the start are still alive and the bytes they hold, as V8's allocation timeline gives it.
  // As node's, the tracking keeps the program alive until it stops (stop, disable or disconnect).
  "HeapProfiler.startTrackingHeapObjects"(session, params) {
    var trackAllocations = params?.trackAllocations ?? false;
    if (typeof trackAllocations !== "boolean")
      return invalidParams("Invalid parameters");
    if (!session.heapTracking) {
      var tracking = { bounds: [], counts: [], sizes: [], lastSeen: 0, timer: null };
      tracking.timer = (timers ??= require("node:timers")).setInterval(pushHeapStats, 50, session, tracking);
      session.heapTracking = tracking;
    }
    return {};
  },
  // The last update and a snapshot (whose node ids are the ids the updates counted), then the
  // tracking ends; without one it still reports the heap as one period, as V8 does.
  "HeapProfiler.stopTrackingHeapObjects"(session, params) {
    var invalid = snapshotParamsError(params);
    if (invalid)
      return invalid;
    pushHeapStats(session, session.heapTracking ?? { bounds: [], counts: [], sizes: [], lastSeen: 0, timer: null });
    var answer = sendHeapSnapshot(session, params);
    stopHeapTracking(session);
    return answer;
  },
};
var heapSnapshotBinding, timers;

function snapshotParamsError(params) {
  for (var name of ["reportProgress", "treatGlobalObjectsAsRoots", "captureNumericValue", "exposeInternals"]) {
    if (params?.[name] !== @undefined && typeof params[name] !== "boolean")
      return invalidParams("Invalid parameters");
  }
  return @undefined;
}

// The snapshot goes out as chunk notifications before the answer, as V8's does; the text is
// node:v8's (the same writer), cut at 64 KiB. Its node ids are the heap object ids. Progress
// counts the snapshot's nodes, as V8's does, and ends before the first chunk.
function sendHeapSnapshot(session, params) {
  var invalid = snapshotParamsError(params);
  if (invalid)
    return invalid;
  var bytes = (heapSnapshotBinding ??= @lazy(heap_snapshot_binding)).text(true);
  var total = bytes.length;
  var decoder = new TextDecoder();
  if (params?.reportProgress === true) {
    var head = decoder.decode(bytes.subarray(0, 4096), { stream: true });
    decoder = new TextDecoder();
    var nodes = Number(/"node_count":(\d+)/.exec(head)?.[1] ?? 0);
    session.notify("HeapProfiler.reportHeapSnapshotProgress", { done: 0, total: nodes });
    session.notify("HeapProfiler.reportHeapSnapshotProgress", { done: nodes, total: nodes });
    session.notify("HeapProfiler.reportHeapSnapshotProgress", { done: nodes, total: nodes, finished: true });
  }
  for (var offset = 0; offset < total; offset += 65536) {
    var end = Math.min(offset + 65536, total);
    var chunk = decoder.decode(bytes.subarray(offset, end), { stream: end < total });
    if (chunk.length)
      session.notify("HeapProfiler.addHeapSnapshotChunk", { chunk });
  }
  return {};
}

// One update: the periods whose count or bytes changed since the last one, as (period, count,
// bytes) triples, then the highest id seen and the time (milliseconds since the epoch). The
// numbering closes the period that ends here and opens the next.
function pushHeapStats(session, tracking) {
  var stats = native.heapObjectStats(tracking.bounds);
  tracking.lastSeen = Math.max(tracking.lastSeen, stats[0]);
  tracking.bounds.push(tracking.lastSeen + 1);
  var update = [];
  for (var period = 0; 2 * period + 1 < stats.length; period++) {
    var count = stats[2 * period + 1];
    var size = stats[2 * period + 2];
    if (period === tracking.counts.length) {
      tracking.counts.push(0);
      tracking.sizes.push(0);
    }
    if (tracking.counts[period] !== count || tracking.sizes[period] !== size) {
      tracking.counts[period] = count;
      tracking.sizes[period] = size;
      update.push(period, count, size);
    }
  }
  for (var start = 0; start < update.length; start += 3 * 1024)
    session.notify("HeapProfiler.heapStatsUpdate", { statsUpdate: update.slice(start, start + 3 * 1024) });
  session.notify("HeapProfiler.lastSeenObjectId", { lastSeenObjectId: tracking.lastSeen, timestamp: performance.timeOrigin + performance.now() });
}

function stopHeapTracking(session) {
  var tracking = session.heapTracking;
  if (!tracking)
    return;
  session.heapTracking = null;
  (timers ??= require("node:timers")).clearInterval(tracking.timer);
}


// The engine's facts about a script in the order node's sessions give them; scripts run in this
// thread's one context. The stack is the innermost frame of a script (not of native code) that
// compiled it or enabled the domain, named by the id this session heard for its file.
function scriptParsedParams(session, record, below) {
  if (record.url)
    session.scriptIds.set(record.url, record.scriptId);
  session.scriptUrls.set(record.scriptId, record.url);
  var frame = callFramesOf(below).find((callFrame) => callFrame.url !== "");
  if (frame)
    frame.scriptId = session.scriptIds.get(frame.url) ?? "0";
  var params = {
    scriptId: record.scriptId,
    url: record.url,
    startLine: record.startLine,
    startColumn: record.startColumn,
    endLine: record.endLine,
    endColumn: record.endColumn,
    executionContextId: 1,
    hash: record.hash,
    executionContextAuxData: { isDefault: true },
    isLiveEdit: false,
    sourceMapURL: record.sourceMapURL,
    hasSourceURL: record.hasSourceURL,
    isModule: record.isModule,
    length: record.length,
  };
  if (frame)
    params.stackTrace = { callFrames: [frame] };
  params.scriptLanguage = "JavaScript";
  params.embedderName = record.embedderName;
  return params;
}

function stopProfiling(session) {
  session.profiling = false;
  return native.stopProfiler(session.profileStart);
}

function stopCoverage(session) {
  if (!session.coverage)
    return;
  session.coverage = false;
  if (--profilerState.coverageSessions === 0)
    native.stopCoverage();
}

var lastSessionSerial = 0;

// What a connection holds: the domains this session turned on and the objects it handed out,
// released at disconnect.
class Connection {
  constructor(session) {
    this.session = session;
    this.profilerEnabled = false;
    this.profiling = false;
    this.profileStart = 0;
    this.coverage = false;
    this.heapSampling = false;
    this.heapTracking = null;
    this.runtimeEnabled = false;
    this.debuggerEnabled = false;
    this.scriptWatch = 0;
    this.scriptIds = new Map();
    this.scriptUrls = new Map();
    // Breakpoint id -> { engineIds, wanted }: the engine's breakpoints it stands for and, for one by
    // URL, the place asked for ({ fileUrl, request, line, column }); hitIds maps back.
    this.breakpoints = new Map();
    this.hitIds = new Map();
    this.compiledScripts = new Map();
    this.skipAllPauses = false;
    this.asyncCallStackDepth = 0;
    this.lastCompiledScript = 0;
    this.objects = new Map();
    this.lastObjectId = 0;
    this.objectIdPrefix = `${++lastSessionSerial}.1.`;
  }

  holdObject(value, group) {
    var id = this.objectIdPrefix + ++this.lastObjectId;
    this.objects.set(id, { value, group });
    return id;
  }

  heldObject(id) {
    return this.objects.get(id);
  }

  isObjectId(id) {
    return /^\d+\.\d+\.\d+$/.test(id);
  }

  releaseObject(id) {
    this.objects.delete(id);
  }

  releaseGroup(group) {
    for (var [id, held] of this.objects) {
      if (held.group === group)
        this.objects.delete(id);
    }
  }

  // A listener's throw becomes a process warning, as node's sessions report it, so that the
  // engine's report (or pause) that the event came from goes on.
  notify(method, params) {
    var message = { method, params };
    try {
      this.session.emit(method, message);
      this.session.emit("inspectorNotification", message);
    } catch (error) {
      process.emitWarning(error);
    }
  }

  dispatch(method, params) {
    var handler = methods[method];
    if (!handler)
      return new ProtocolError(-32601, `'${method}' wasn't found`);
    return handler(this, params);
  }

  close() {
    methods["Profiler.disable"](this);
    methods["Runtime.disable"](this);
    methods["Debugger.disable"](this);
    stopCoverage(this);
    methods["HeapProfiler.disable"](this);
    workers.closeConnection(this);
    this.objects.clear();
  }
}

function commandError(code, message) {
  return nodeError(Error, "ERR_INSPECTOR_COMMAND", `Inspector error ${code}: ${message}`);
}

workers.register({ Connection, ProtocolError, commandError, breakOnStart });

class Session extends EventEmitter {
  #connection = null;

  connect() {
    if (this.#connection)
      throw nodeError(Error, "ERR_INSPECTOR_ALREADY_CONNECTED", "The inspector session is already connected");
    this.#connection = new Connection(this);
  }

  // The main thread answers over the worker's link to its parent, so its answers come later.
  connectToMainThread() {
    if (require("node:worker_threads").isMainThread)
      throw nodeError(Error, "ERR_INSPECTOR_NOT_WORKER", "Current thread is not a worker");
    if (this.#connection)
      throw nodeError(Error, "ERR_INSPECTOR_ALREADY_CONNECTED", "The inspector session is already connected");
    // A web worker has no link to the main thread's sessions.
    if (!workers.reachesMainThread())
      throw nodeError(Error, "ERR_INSPECTOR_NOT_AVAILABLE", "Inspector is not available");
    this.#connection = new workers.MainThreadConnection(this);
  }

  post(method, params, callback) {
    validateString(method, "method");
    if (!callback && typeof params === "function") {
      callback = params;
      params = null;
    }
    if (params)
      validateObject(params, "params");
    if (callback)
      validateFunction(callback, "callback");
    var connection = this.#connection;
    if (!connection)
      throw nodeError(Error, "ERR_INSPECTOR_NOT_CONNECTED", "Session is not connected");
    if (connection instanceof workers.MainThreadConnection) {
      connection.send(method, params ?? @undefined, callback);
      return;
    }
    var result = connection.dispatch(method, params ?? @undefined);
    if (!callback)
      return;
    // The callback's throw is a warning too: the answer has been given.
    try {
      if (result instanceof ProtocolError)
        callback(commandError(result.code, result.message));
      else
        callback(null, result);
    } catch (error) {
      process.emitWarning(error);
    }
  }

  disconnect() {
    var connection = this.#connection;
    if (!connection)
      return;
    this.#connection = null;
    connection.close();
  }
}

// The inspector console writes only to a connected front end: with none, its methods do nothing.
var consoleMethods = ["debug", "error", "info", "log", "warn", "dir", "dirxml", "table", "trace", "group",
  "groupCollapsed", "groupEnd", "clear", "count", "countReset", "assert", "profile", "profileEnd", "time",
  "timeLog", "timeEnd", "timeStamp", "context"];
var inspectorConsole = {};
for (var name of consoleMethods)
  inspectorConsole[name] = function() {};

function broadcastNowhere(params) {
  validateObject(params, "params");
}

var Network = {
  requestWillBeSent: broadcastNowhere,
  responseReceived: broadcastNowhere,
  loadingFinished: broadcastNowhere,
  loadingFailed: broadcastNowhere,
};

export default {
  open,
  close,
  url,
  waitForDebugger,
  console: inspectorConsole,
  Session,
  Network,
};
