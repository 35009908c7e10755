// node:async_hooks: AsyncLocalStorage, AsyncResource and createHook. The current async context is
// the runtime's (@getAsyncContext/@setAsyncContext): undefined or a frozen list of (storage, store)
// pairs, which timers, next-tick callbacks and microtasks carry from the code that queued them,
// promise reactions from the code that registered them (then, await), and sockets and servers from
// the code that made them (engine/async_context.h). Hooks hear the resources made through
// AsyncResource and the runtime's own (below), and promises through the engine's promise hooks.
var { validateFunction, validateString, validatePlainFunction } = require("internal:validators");
var { nodeError } = require("internal:errors");

var setTrackingEnabled = @lazy(set_async_hooks_enabled);
var ReflectApply = Reflect.apply;
var ObjectDefineProperty = Object.defineProperty;
var ObjectFreeze = Object.freeze;
var FunctionPrototypeBind = (function () {}).bind; // not the global Function, which a program may replace
var queueFirstImmediate = @lazy(queue_first_immediate);
var getAsyncContext = @getAsyncContext;
var setAsyncContext = @setAsyncContext;

var trackingOn = false;
function enableTracking() {
  if (trackingOn)
    return;
  trackingOn = true;
  setTrackingEnabled(true, resourceState.active, promiseHooksWanted);
}

// The context with `storage` set to `store` (or removed, when `remove`).
function contextWith(context, storage, store, remove) {
  var pairs = [];
  if (context !== @undefined) {
    for (var i = 0; i < context.length; i += 2) {
      if (context[i] !== storage)
        pairs.push(context[i], context[i + 1]);
    }
  }
  if (!remove)
    pairs.push(storage, store);
  return pairs.length === 0 ? @undefined : ObjectFreeze(pairs);
}

function runInContext(context, fn, thisArg, args) {
  var previous = getAsyncContext();
  setAsyncContext(context);
  try {
    return ReflectApply(fn, thisArg, args);
  } finally {
    setAsyncContext(previous);
  }
}

class AsyncLocalStorage {
  #enabled = false;

  static bind(fn) {
    return AsyncResource.bind(fn);
  }

  static snapshot() {
    enableTracking();
    var context = getAsyncContext();
    return function runInAsyncScope(fn, ...args) {
      return runInContext(context, fn, this, args);
    };
  }

  // The stores stay where they are: run() or enterWith() shows them again, as in node.
  disable() {
    this.#enabled = false;
  }

  getStore() {
    if (!this.#enabled)
      return @undefined;
    var context = getAsyncContext();
    if (context === @undefined)
      return @undefined;
    for (var i = 0; i < context.length; i += 2) {
      if (context[i] === this)
        return context[i + 1];
    }
    return @undefined;
  }

  enterWith(store) {
    enableTracking();
    this.#enabled = true;
    setAsyncContext(contextWith(getAsyncContext(), this, store, false));
  }

  run(store, callback, ...args) {
    enableTracking();
    this.#enabled = true;
    return runInContext(contextWith(getAsyncContext(), this, store, false), callback, @undefined, args);
  }

  exit(callback, ...args) {
    if (!this.#enabled)
      return ReflectApply(callback, @undefined, args);
    return runInContext(contextWith(getAsyncContext(), this, @undefined, true), callback, @undefined, args);
  }
}

// ---------------------------------------------------------------------------------------------
// Resources and hooks. The runtime's own resources (timers, immediates, ticks, microtasks, and the
// requests and handles of fs, net, dns and crypto) reach the hooks through the shared resource
// state: while a hook is enabled, `active` is set and each new resource asks `init` for its record;
// its callbacks then run through `run`, which keeps the execution ids and emits before and after.
// With no hook enabled nothing of this runs.

var resourceState = @lazy(async_resource_state);
var nextAsyncId = 2;
var topLevelResource = {};
// The records of the resources whose callbacks are running, innermost last.
var scopeStack = [];
var activeHooks = [];
// Set while the hooks queue their own work (the destroy pass), which is nobody's resource.
var internalWork = 0;
// Resources that live on after their callbacks ran: destroyed when closed, not after a callback.
var lastingTypes = { __proto__: null, Timeout: true, TCPWRAP: true, TCPSERVERWRAP: true, PIPEWRAP: true, PIPESERVERWRAP: true,
  HTTPINCOMINGMESSAGE: true, HTTPCLIENTREQUEST: true, TLSWRAP: true, UDPWRAP: true, FILEHANDLE: true, PROCESSWRAP: true,
  SIGNALWRAP: true, TTYWRAP: true, STATWATCHER: true, FSEVENTWRAP: true, ZLIB: true };

function makeRecord(asyncId, triggerAsyncId, resource, type) {
  return { asyncId, triggerAsyncId, resource, type, destroyed: false };
}

// A hook that throws ends the process, as in node: the program cannot go on with its hooks broken.
// Under --abort-on-uncaught-exception it aborts, as an error nothing captures does.
var abortsOnUncaught = process.execArgv.includes("--abort-on-uncaught-exception");
function fatalHookError(error) {
  var stack = error !== null && typeof error === "object" && typeof error.stack === "string" ? error.stack : String(error);
  process._rawDebug(stack);
  if (abortsOnUncaught)
    process.abort();
  process.exit(1);
}

// While hooks run, enabling or disabling one changes a copy that takes over once the outermost
// of them returned: as in node, the events emitted meanwhile (those of resources the hooks make
// too) reach the hooks that were enabled when the first began.
var emitDepth = 0;
var changedHooks = null;

function emitHook(name, args) {
  if (activeHooks.length === 0)
    return;
  var hooks = activeHooks;
  emitDepth++;
  try {
    for (var i = 0; i < hooks.length; i++) {
      var hook = hooks[i];
      var fn = hook.callbacks[name];
      if (typeof fn !== "function")
        continue;
      try {
        ReflectApply(fn, hook.callbacks, args);
      } catch (error) {
        fatalHookError(error);
      }
    }
  } finally {
    if (--emitDepth === 0 && changedHooks !== null) {
      activeHooks = changedHooks;
      changedHooks = null;
      updateResourceHooks();
    }
  }
}

// The list an enable or disable changes now.
function hooksToChange() {
  if (emitDepth === 0)
    return activeHooks;
  return (changedHooks ??= activeHooks.slice());
}

var pendingDestroys = [];
// For each pending destroy, the first id not yet given out when it was queued.
var pendingDestroyMarks = [];
function emitPendingDestroys() {
  emitDestroysQueuedBefore(nextAsyncId);
}

function emitDestroysQueuedBefore(asyncId) {
  var count = 0;
  while (count < pendingDestroys.length && pendingDestroyMarks[count] <= asyncId)
    count++;
  if (count === 0)
    return;
  var ids = pendingDestroys.slice(0, count);
  pendingDestroys = pendingDestroys.slice(count);
  pendingDestroyMarks = pendingDestroyMarks.slice(count);
  for (var id of ids)
    emitHook("destroy", [id]);
}

// As node's, the destroys are heard at the next immediates, before any of those run.
function queueDestroy(asyncId) {
  if (pendingDestroys.length === 0) {
    internalWork++;
    try {
      queueFirstImmediate(emitPendingDestroys);
    } finally {
      internalWork--;
    }
  }
  pendingDestroys.push(asyncId);
  pendingDestroyMarks.push(outerCallbackMark >= 0 ? outerCallbackMark : nextAsyncId);
}

// While a callback runs that no other callback encloses, the first id given out after it began:
// what it makes cannot complete in node's loop phase that ran it.
var outerCallbackMark = -1;

// In node a request made once the callback that queued a destroy had begun completes in a later
// loop iteration, after the immediates that emit it. Here the pool's completions can reach the loop
// within the pass that made them, so such a completion first emits those destroys.
function emitDestroysBefore(record) {
  if (pendingDestroys.length === 0 || scopeStack.length !== 0)
    return;
  emitDestroysQueuedBefore(record.asyncId);
}

function executionAsyncId() {
  return scopeStack.length ? scopeStack[scopeStack.length - 1].asyncId : 1;
}

function triggerAsyncId() {
  return scopeStack.length ? scopeStack[scopeStack.length - 1].triggerAsyncId : 0;
}

function executionAsyncResource() {
  return scopeStack.length ? scopeStack[scopeStack.length - 1].resource : topLevelResource;
}

class TickObject {}
class Microtask {}

// The trigger of the resources made now, when the code making them acts for another resource
// (a socket's lookup and connect request, a server's 'listening' tick); -1: the running one.
var defaultTriggerId = -1;

// A new resource of the runtime: its record (undefined for the hooks' own work). `trigger` is the
// record whose resource it serves, when that is not the running one.
resourceState.init = function init(type, resource, trigger) {
  if (internalWork > 0)
    return @undefined;
  if (resource === @undefined)
    resource = type === "TickObject" ? new TickObject() : new Microtask();
  var triggerId = trigger !== @undefined ? trigger.asyncId : defaultTriggerId >= 0 ? defaultTriggerId : executionAsyncId();
  var record = makeRecord(nextAsyncId++, triggerId, resource, type);
  emitHook("init", [record.asyncId, type, record.triggerAsyncId, resource]);
  return record;
};

function destroyRecord(record) {
  if (record.destroyed)
    return;
  record.destroyed = true;
  if (activeHooks.length > 0)
    queueDestroy(record.asyncId);
}
resourceState.destroy = destroyRecord;

function endsAfterCallback(record) {
  if (record.type === "Timeout")
    return record.resource._repeat === null || record.resource._repeat === @undefined;
  return !lastingTypes[record.type];
}

// Runs `fn` as a callback of the record's resource. When it throws, the record stays current for
// the uncaught-exception handling, which unwinds it.
resourceState.run = function run(record, fn, thisArg, ...args) {
  var outermost = outerCallbackMark < 0;
  if (outermost)
    outerCallbackMark = nextAsyncId;
  scopeStack.push(record);
  emitHook("before", [record.asyncId]);
  var returned = false;
  try {
    var result = ReflectApply(fn, thisArg, args);
    returned = true;
    return result;
  } finally {
    if (returned) {
      emitHook("after", [record.asyncId]);
      var at = scopeStack.lastIndexOf(record);
      if (at >= 0)
        scopeStack.length = at;
    }
    if (endsAfterCallback(record))
      destroyRecord(record);
    if (outermost)
      outerCallbackMark = -1;
  }
};

// `run` for the callback of a request the worker pool completed, called from the loop.
resourceState.runCompletion = function runCompletion(record, fn, thisArg, ...args) {
  emitDestroysBefore(record);
  return ReflectApply(resourceState.run, @undefined, [record, fn, thisArg, ...args]);
};

// Runs `callback(...args)` on the next tick as the one callback of a new resource of `type` (a
// request the runtime completes at once, such as crypto's random bytes).
resourceState.queue = function queue(type, callback, ...args) {
  resourceState.runSoon(resourceState.init(type, {}), callback, ...args);
};

// Runs `callback(...args)` on the next tick as a callback of `record`'s resource, with no tick of
// its own: the request the record stands for completed (a socket's shutdown).
resourceState.runSoon = function runSoon(record, callback, ...args) {
  internalWork++;
  try {
    process.nextTick(resourceState.run, record, callback, @undefined, ...args);
  } finally {
    internalWork--;
  }
};

// Calls `fn(...args)` with what it makes hidden from the hooks: the runtime's own work for a
// resource (a stat watcher's polling timer).
resourceState.internal = function internal(fn, ...args) {
  internalWork++;
  try {
    return ReflectApply(fn, @undefined, args);
  } finally {
    internalWork--;
  }
};

// Calls `fn(...args)` with the resources it makes triggered by `record`'s (none: as usual).
resourceState.withTrigger = function withTrigger(record, fn, ...args) {
  if (record === @undefined)
    return ReflectApply(fn, @undefined, args);
  return ReflectApply(resourceState.withTriggerId, @undefined, [record.asyncId, fn, ...args]);
};

resourceState.withTriggerId = function withTriggerId(asyncId, fn, ...args) {
  var previous = defaultTriggerId;
  defaultTriggerId = asyncId;
  try {
    return ReflectApply(fn, @undefined, args);
  } finally {
    defaultTriggerId = previous;
  }
};

// An id for a resource the hooks are not told of (node's newAsyncId).
resourceState.newAsyncId = function newAsyncId() {
  return nextAsyncId++;
};

// The process's signal listening, one handle a signal from its first listener to its last: its
// record, and the signals' listeners run as its callbacks.
class Signal {}
var signalRecords = { __proto__: null };
resourceState.signalWatched = function signalWatched(name, present) {
  var record = signalRecords[name];
  if (present) {
    if (record === @undefined && resourceState.active)
      signalRecords[name] = resourceState.init("SIGNALWRAP", new Signal());
  } else if (record !== @undefined) {
    delete signalRecords[name];
    destroyRecord(record);
  }
};
resourceState.emitSignal = function emitSignal(name, number) {
  var record = signalRecords[name];
  if (record === @undefined)
    return false;
  resourceState.run(record, process.emit, process, name, number);
  return true;
};

// Hooks were enabled inside a runtime callback that has no record (none listened when it was
// queued): it gets one now, without init or before, its after when it returns and, when that was
// its last callback, its destroy.
var lateRecord = null;
resourceState.lateBefore = function lateBefore(type, resource) {
  if (resource === @undefined)
    resource = type === "TickObject" ? new TickObject() : {};
  lateRecord = makeRecord(nextAsyncId++, 0, resource, type);
  scopeStack.push(lateRecord);
};
resourceState.lateAfter = function lateAfter() {
  var record = lateRecord;
  lateRecord = null;
  if (record === null)
    return;
  var at = scopeStack.lastIndexOf(record);
  if (at < 0)
    return;
  emitHook("after", [record.asyncId]);
  scopeStack.length = at;
  if (record.type !== @undefined && endsAfterCallback(record))
    destroyRecord(record);
};

// An uncaught exception was handled: the callbacks it left get their after hooks.
resourceState.unwind = function unwind() {
  while (scopeStack.length > 0)
    emitHook("after", [scopeStack.pop().asyncId]);
};

function updateResourceHooks() {
  var on = activeHooks.length > 0;
  if (resourceState.active === on)
    return;
  resourceState.active = on;
  setTrackingEnabled(trackingOn, on, promiseHooksWanted);
  // Promises are resources while a hook is enabled.
  if (on && stopPromiseResources === null) {
    stopPromiseResources = createPromiseHook({ init: promiseResourceInit, before: promiseResourceBefore, after: promiseResourceAfter,
      settled: promiseResourceSettled });
  } else if (!on && stopPromiseResources !== null) {
    stopPromiseResources();
    stopPromiseResources = null;
  }
}

// ---------------------------------------------------------------------------------------------
// The engine's promise hooks (v8.promiseHooks, and the PROMISE resources below): each new promise
// with the promise whose then made it, the start and end of each reaction job, each settling.
// Hooks of one kind run in the order they came; one that throws does not keep the others from
// running, and its error is thrown as uncaught on the next tick.
var promiseHookKinds = ["init", "before", "after", "settled"];
// By the engine's number of each kind.
var promiseHooksByKind = promiseHookKinds.map(() => []);
var promiseHookCount = 0;
var promiseHooksWanted = false;
var promiseHooksAvailable = false;
// Set while hooks run: the promises they make are nobody's events.
var inPromiseHook = false;

function reportHookError(error) {
  process.nextTick(() => {
    throw error;
  });
}

resourceState.promiseHook = function promiseHook(kind, promise, parent) {
  var hooks = promiseHooksByKind[kind];
  if (inPromiseHook || hooks === @undefined || hooks.length === 0)
    return;
  // A hook may add or remove hooks: this moment's are the ones there when it came.
  var running = hooks.slice();
  var failures = null;
  inPromiseHook = true;
  try {
    for (var hook of running) {
      try {
        hook(promise, parent);
      } catch (error) {
        (failures ??= []).push(error);
      }
    }
  } finally {
    inPromiseHook = false;
  }
  for (var failure of failures ?? [])
    reportHookError(failure);
};

// The engine reports promises only while some hook listens.
function syncPromiseTracking() {
  var want = promiseHookCount > 0;
  if (want === promiseHooksWanted)
    return;
  promiseHooksWanted = want;
  promiseHooksAvailable = setTrackingEnabled(trackingOn, resourceState.active, want) === true;
}

// Adds a hook of one kind; the answer takes it off again.
function addPromiseHook(kind, hook) {
  var argumentName = promiseHookKinds[kind] + "Hook";
  validatePlainFunction(hook, argumentName);
  // An async or generator hook makes promises of its own, each reported to the hook again.
  var types = require("node:util/types");
  if (types.isAsyncFunction(hook) || types.isGeneratorFunction(hook))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, argumentName, "function", hook);
  var hooks = promiseHooksByKind[kind];
  hooks.push(hook);
  promiseHookCount++;
  syncPromiseTracking();
  return () => {
    var at = hooks.indexOf(hook);
    if (at < 0)
      return;
    hooks.splice(at, 1);
    promiseHookCount--;
    syncPromiseTracking();
  };
}

function onPromiseInit(hook) {
  return addPromiseHook(0, hook);
}

function onPromiseBefore(hook) {
  return addPromiseHook(1, hook);
}

function onPromiseAfter(hook) {
  return addPromiseHook(2, hook);
}

function onPromiseSettled(hook) {
  return addPromiseHook(3, hook);
}

// createHook({ init, before, after, settled }): each hook given is added; the answer takes them
// all off.
function createPromiseHook(hooks) {
  var given = promiseHookKinds.map((kind) => hooks?.[kind]);
  var removers = [];
  given.forEach((hook, kind) => {
    if (hook)
      removers.push(addPromiseHook(kind, hook));
  });
  return () => {
    for (var remove of removers)
      remove();
  };
}

// node:v8's promiseHooks; `available` is false when this engine has no promise hooks.
resourceState.promiseHooks = {
  __proto__: null,
  createHook: createPromiseHook,
  onInit: onPromiseInit,
  onBefore: onPromiseBefore,
  onAfter: onPromiseAfter,
  onSettled: onPromiseSettled,
  get available() {
    // Asking with the hooks off leaves them off: the answer says whether they could run.
    return promiseHooksWanted ? promiseHooksAvailable : setTrackingEnabled(trackingOn, resourceState.active, false) === true;
  },
};

// Promises as "PROMISE" resources: ids given on first sight (a promise made before the hooks were
// enabled gets its ids when its first job runs), the trigger being the promise whose then made it.
var promiseRecords = new WeakMap();
var stopPromiseResources = null;
var promiseDestroys = new FinalizationRegistry((asyncId) => {
  if (activeHooks.length > 0)
    emitHook("destroy", [asyncId]);
});

function hooksListen(name) {
  for (var hook of activeHooks) {
    if (typeof hook.callbacks[name] === "function")
      return true;
  }
  return false;
}

function trackPromise(promise, parent) {
  var record = promiseRecords.get(promise);
  if (record !== @undefined)
    return record;
  var trigger = parent !== @undefined && parent !== null ? trackPromise(parent, @undefined).asyncId : executionAsyncId();
  record = makeRecord(nextAsyncId++, trigger, promise, "PROMISE");
  promiseRecords.set(promise, record);
  return record;
}

function promiseResourceInit(promise, parent) {
  var record = trackPromise(promise, parent);
  emitHook("init", [record.asyncId, "PROMISE", record.triggerAsyncId, promise]);
  if (hooksListen("destroy"))
    promiseDestroys.register(promise, record.asyncId);
}

function promiseResourceBefore(promise) {
  var record = trackPromise(promise, @undefined);
  scopeStack.push(record);
  emitHook("before", [record.asyncId]);
}

function promiseResourceAfter(promise) {
  var record = trackPromise(promise, @undefined);
  emitHook("after", [record.asyncId]);
  var at = scopeStack.lastIndexOf(record);
  if (at >= 0)
    scopeStack.length = at;
}

// A rejection nothing handled is reported as its promise, without before or after, as in node.
resourceState.enterPromise = function enterPromise(promise) {
  var record = promiseRecords.get(promise);
  if (record !== @undefined)
    scopeStack.push(record);
};
resourceState.leavePromise = function leavePromise(promise) {
  var record = promiseRecords.get(promise);
  var at = record === @undefined ? -1 : scopeStack.lastIndexOf(record);
  if (at >= 0)
    scopeStack.length = at;
};

function promiseResourceSettled(promise) {
  emitHook("promiseResolve", [trackPromise(promise, @undefined).asyncId]);
}

var kAsyncId = Symbol("asyncId");
var kTriggerAsyncId = Symbol("triggerAsyncId");
var kContext = Symbol("asyncContext");
var kDestroyed = Symbol("destroyed");

class AsyncResource {
  constructor(type, options = {}) {
    validateString(type, "type");
    // `requireManualDestroy` changes nothing here: destroy is only ever emitted by emitDestroy().
    var trigger = options;
    if (typeof options !== "number")
      trigger = options === null || options === @undefined ? @undefined : options.triggerAsyncId;
    if (trigger === @undefined)
      trigger = executionAsyncId();
    else if (!Number.isSafeInteger(trigger) || trigger < -1)
      throw nodeError(RangeError, "ERR_INVALID_ASYNC_ID", "Invalid triggerAsyncId value: " + trigger);
    this[kContext] = getAsyncContext();
    this[kAsyncId] = nextAsyncId++;
    this[kTriggerAsyncId] = trigger;
    this[kDestroyed] = false;
    emitHook("init", [this[kAsyncId], type, trigger, this]);
  }

  runInAsyncScope(fn, thisArg, ...args) {
    var asyncId = this[kAsyncId];
    var record = makeRecord(asyncId, this[kTriggerAsyncId], this, @undefined);
    scopeStack.push(record);
    emitHook("before", [asyncId]);
    try {
      return runInContext(this[kContext], fn, thisArg, args);
    } finally {
      emitHook("after", [asyncId]);
      var at = scopeStack.lastIndexOf(record);
      if (at >= 0)
        scopeStack.length = at;
    }
  }

  // As in node, destroy hooks hear of it later, not inside this call.
  emitDestroy() {
    if (!this[kDestroyed]) {
      this[kDestroyed] = true;
      if (activeHooks.length > 0)
        queueDestroy(this[kAsyncId]);
    }
    return this;
  }

  asyncId() {
    return this[kAsyncId];
  }

  triggerAsyncId() {
    return this[kTriggerAsyncId];
  }

  bind(fn, thisArg) {
    validateFunction(fn, "fn");
    var resource = this;
    var bound;
    // Named as node's are: "bound", or "bound runInAsyncScope" with a fixed `this`.
    if (thisArg === @undefined) {
      bound = function (...args) {
        args.unshift(fn, this);
        return ReflectApply(resource.runInAsyncScope, resource, args);
      };
      ObjectDefineProperty(bound, "name", { __proto__: null, configurable: true, enumerable: false, value: "bound", writable: false });
    } else {
      bound = FunctionPrototypeBind.@call(this.runInAsyncScope, this, fn, thisArg);
    }
    ObjectDefineProperty(bound, "length", { __proto__: null, configurable: true, enumerable: false, value: fn.length, writable: false });
    var warned = false;
    ObjectDefineProperty(bound, "asyncResource", {
      __proto__: null,
      configurable: true,
      enumerable: true,
      get() {
        if (!warned) {
          warned = true;
          process.emitWarning("The asyncResource property on bound functions is deprecated", "DeprecationWarning", "DEP0172");
        }
        return resource;
      },
    });
    return bound;
  }

  static bind(fn, type, thisArg) {
    type = type || fn.name || "bound-anonymous-fn";
    return new AsyncResource(type).bind(fn, thisArg);
  }
}

var hookNames = ["init", "before", "after", "destroy", "promiseResolve"];

class AsyncHook {
  constructor(callbacks) {
    this.callbacks = callbacks;
  }

  enable() {
    var hooks = hooksToChange();
    if (!hooks.includes(this))
      hooks.push(this);
    if (emitDepth === 0)
      updateResourceHooks();
    return this;
  }

  disable() {
    var hooks = hooksToChange();
    var at = hooks.indexOf(this);
    if (at >= 0)
      hooks.splice(at, 1);
    if (emitDepth === 0)
      updateResourceHooks();
    return this;
  }
}

function createHook(callbacks) {
  if (callbacks === null || (typeof callbacks !== "object" && typeof callbacks !== "function"))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "callbacks", "object", callbacks);
  var kept = { __proto__: null };
  for (var name of hookNames) {
    var fn = callbacks[name];
    if (fn !== @undefined && typeof fn !== "function")
      throw nodeError(TypeError, "ERR_ASYNC_CALLBACK", "hook." + name + " must be a function");
    kept[name] = fn;
  }
  return new AsyncHook(kept);
}

// node's "node.async_hooks" trace events while that category is recorded (node:trace_events turns
// this on): each resource's life, 'b' at init and 'e' at destroy, and each of its callbacks as
// "<type>_CALLBACK".
var traceCategory = "node,node.async_hooks";
var traceTypes = new Map();
var traceHook = new AsyncHook({
  __proto__: null,
  init(asyncId, type, triggerAsyncId) {
    traceTypes.set(asyncId, type);
    @lazy(trace_events_binding).trace("b", traceCategory, type, asyncId, { data: { triggerAsyncId, executionAsyncId: executionAsyncId() } });
  },
  before(asyncId) {
    var type = traceTypes.get(asyncId);
    if (type !== @undefined)
      @lazy(trace_events_binding).trace("b", traceCategory, type + "_CALLBACK", asyncId);
  },
  after(asyncId) {
    var type = traceTypes.get(asyncId);
    if (type !== @undefined)
      @lazy(trace_events_binding).trace("e", traceCategory, type + "_CALLBACK", asyncId);
  },
  destroy(asyncId) {
    var type = traceTypes.get(asyncId);
    if (type === @undefined)
      return;
    traceTypes.delete(asyncId);
    @lazy(trace_events_binding).trace("e", traceCategory, type, asyncId);
  },
});
resourceState.setTraceHookEnabled = function setTraceHookEnabled(on) {
  if (on)
    traceHook.enable();
  else
    traceHook.disable();
};

var providerNames = ["NONE", "DIRHANDLE", "DNSCHANNEL", "ELDHISTOGRAM", "FILEHANDLE", "FILEHANDLECLOSEREQ", "BLOBREADER",
  "FSEVENTWRAP", "FSREQCALLBACK", "FSREQPROMISE", "GETADDRINFOREQWRAP", "GETNAMEINFOREQWRAP", "HEAPSNAPSHOT",
  "HTTP2SESSION", "HTTP2STREAM", "HTTP2PING", "HTTP2SETTINGS", "HTTPINCOMINGMESSAGE", "HTTPCLIENTREQUEST", "JSSTREAM",
  "JSUDPWRAP", "MESSAGEPORT", "PIPECONNECTWRAP", "PIPESERVERWRAP", "PIPEWRAP", "PROCESSWRAP", "PROMISE", "QUERYWRAP",
  "QUIC_LOGSTREAM", "QUIC_PACKET", "SHUTDOWNWRAP", "SIGNALWRAP", "STATWATCHER", "STREAMPIPE", "TCPCONNECTWRAP",
  "TCPSERVERWRAP", "TCPWRAP", "TTYWRAP", "UDPSENDWRAP", "UDPWRAP", "SIGINTWATCHDOG", "WORKER", "WORKERHEAPSNAPSHOT",
  "WRITEWRAP", "ZLIB", "CHECKPRIMEREQUEST", "PBKDF2REQUEST", "KEYPAIRGENREQUEST", "KEYGENREQUEST", "KEYEXPORTREQUEST",
  "CIPHERREQUEST", "DERIVEBITSREQUEST", "HASHREQUEST", "RANDOMBYTESREQUEST", "RANDOMPRIMEREQUEST", "SCRYPTREQUEST",
  "SIGNREQUEST", "TLSWRAP", "VERIFYREQUEST"];
var asyncWrapProviders = { __proto__: null };
for (var i = 0; i < providerNames.length; i++)
  asyncWrapProviders[providerNames[i]] = i;
ObjectFreeze(asyncWrapProviders);

export default {
  AsyncLocalStorage,
  createHook,
  executionAsyncId,
  triggerAsyncId,
  executionAsyncResource,
  asyncWrapProviders,
  AsyncResource,
};
