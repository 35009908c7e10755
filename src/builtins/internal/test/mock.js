// internal:test/mock: mock functions (`mock()`, `jest.fn()`, `vi.fn()`), spies and their
// restoration, fake timers and the fake system time, and the `jest` and `vi` objects of kiv:test.
var expectModule = require("internal:test/expect");

var ReflectApply = Reflect.apply;
var ReflectConstruct = Reflect.construct;
var ObjectDefineProperty = Object.defineProperty;
var RealDate = globalThis.Date;
var realTimers = {
  setTimeout: globalThis.setTimeout, clearTimeout: globalThis.clearTimeout, setInterval: globalThis.setInterval,
  clearInterval: globalThis.clearInterval, setImmediate: globalThis.setImmediate, clearImmediate: globalThis.clearImmediate,
};

// The state of every mock function, by function.
var states = new WeakMap();
// Every mock made, for clearAllMocks; spies with their restore steps, for restoreAllMocks.
var allMocks = new Set();
var activeSpies = new Set();

// Built-in functions are not constructors: each mock is script code, so that `new` works on it.
var makeCallable = @functionFromText("invoke", "state",
  "return function mockConstructor() { return invoke(state, this, arguments, new.target); };");

function invoke(state, self, args, newTarget) {
  var list = Array.prototype.slice.@call(args);
  state.calls.push(list);
  state.contexts.push(self);
  state.invocationCallOrder.push(++callOrder);
  var impl = state.onceQueue.length ? state.onceQueue.shift() : state.impl;
  // The call stays recorded, without a result.
  if (impl !== @undefined && impl.kind === "fn" && typeof impl.fn !== "function") throw new TypeError("Expected mock implementation to be callable");
  var result = { type: "incomplete", value: @undefined };
  state.results.push(result);
  try {
    var value;
    if (impl === @undefined) value = @undefined;
    else if (impl.kind === "return") value = impl.value;
    else if (impl.kind === "this") value = self;
    else if (impl.kind === "resolve") value = Promise.resolve(impl.value);
    else if (impl.kind === "reject") value = Promise.reject(impl.value);
    else if (newTarget) value = ReflectConstruct(impl.fn, list, newTarget);
    else value = ReflectApply(impl.fn, self, list);
    if (newTarget && state.instances) state.instances.push(value !== null && typeof value === "object" ? value : self);
    result.type = "return";
    result.value = value;
    state.lastCall = list;
    return newTarget && (value === null || typeof value !== "object" && typeof value !== "function") ? self : value;
  } catch (error) {
    result.type = "throw";
    result.value = error;
    state.lastCall = list;
    throw error;
  }
}
var callOrder = 0;

function newState() {
  return { calls: [], contexts: [], instances: [], invocationCallOrder: [], results: [], impl: @undefined, onceQueue: [], name: "", restore: null };
}

function fn(implementation) {
  var state = newState();
  var mockFn = makeCallable(invoke, state);
  if (arguments.length && typeof implementation !== "function") {
    // mock(value) returns the value on every call.
    state.impl = { kind: "return", value: implementation };
    ObjectDefineProperty(mockFn, "name", { __proto__: null, value: "mockConstructor", configurable: true });
  } else if (implementation) {
    state.impl = { kind: "fn", fn: implementation };
    ObjectDefineProperty(mockFn, "name", { __proto__: null, value: implementation.name, configurable: true });
    ObjectDefineProperty(mockFn, "length", { __proto__: null, value: implementation.length, configurable: true });
  } else {
    ObjectDefineProperty(mockFn, "name", { __proto__: null, value: "mockConstructor", configurable: true });
  }
  decorate(mockFn, state);
  return mockFn;
}

function mockRecord(state) {
  var record = {};
  ObjectDefineProperty(record, "calls", { __proto__: null, get: function () { return state.calls; }, enumerable: true });
  ObjectDefineProperty(record, "contexts", { __proto__: null, get: function () { return state.contexts; }, enumerable: true });
  ObjectDefineProperty(record, "instances", { __proto__: null, get: function () { return state.instances; }, enumerable: true });
  ObjectDefineProperty(record, "invocationCallOrder", { __proto__: null, get: function () { return state.invocationCallOrder; }, enumerable: true });
  ObjectDefineProperty(record, "results", { __proto__: null, get: function () { return state.results; }, enumerable: true });
  ObjectDefineProperty(record, "lastCall", { __proto__: null, get: function () { return state.calls[state.calls.length - 1]; }, enumerable: true });
  return record;
}

function clearState(state) {
  state.calls = []; state.contexts = []; state.instances = []; state.invocationCallOrder = []; state.results = [];
}

function decorate(mockFn, state) {
  states.set(mockFn, state);
  allMocks.add(mockFn);
  var record = mockRecord(state);
  var methods = {
    _isMockFunction: true,
    getMockImplementation: function () { return state.impl && state.impl.kind === "fn" ? state.impl.fn : @undefined; },
    getMockName: function () { return state.name || "jest.fn()"; },
    mockName: function (name) { state.name = String(name); return mockFn; },
    mockClear: function () { clearState(state); return mockFn; },
    mockReset: function () { clearState(state); state.impl = @undefined; state.onceQueue = []; return mockFn; },
    mockRestore: function () {
      clearState(state); state.impl = @undefined; state.onceQueue = [];
      if (state.restore) { state.restore(); state.restore = null; activeSpies.delete(mockFn); }
      return mockFn;
    },
    mockImplementation: function (impl) { state.impl = implementationOf(impl); return mockFn; },
    mockImplementationOnce: function (impl) { state.onceQueue.push(implementationOf(impl)); return mockFn; },
    mockReturnValue: function (value) { state.impl = { kind: "return", value: value }; return mockFn; },
    mockReturnValueOnce: function (value) { state.onceQueue.push({ kind: "return", value: value }); return mockFn; },
    mockResolvedValue: function (value) { state.impl = { kind: "resolve", value: value }; return mockFn; },
    mockResolvedValueOnce: function (value) { state.onceQueue.push({ kind: "resolve", value: value }); return mockFn; },
    mockRejectedValue: function (value) { state.impl = { kind: "reject", value: value }; return mockFn; },
    mockRejectedValueOnce: function (value) { state.onceQueue.push({ kind: "reject", value: value }); return mockFn; },
    mockReturnThis: function () { state.impl = { kind: "this" }; return mockFn; },
    withImplementation: function (impl, callback) {
      if (arguments.length < 2 || typeof callback !== "function") throw new TypeError("Expected mock implementation to be callable");
      var saved = state.impl, savedQueue = state.onceQueue;
      state.impl = { kind: "fn", fn: impl };
      state.onceQueue = [];
      var restore = function () { state.impl = saved; state.onceQueue = savedQueue; };
      var returned;
      try { returned = callback(); } catch (error) { restore(); throw error; }
      if (returned && typeof returned.then === "function") return returned.then(function (v) { restore(); return v; }, function (e) { restore(); throw e; });
      restore();
      return returned;
    },
  };
  Object.keys(methods).forEach(function (key) {
    ObjectDefineProperty(mockFn, key, { __proto__: null, value: methods[key], writable: true, configurable: true });
  });
  ObjectDefineProperty(mockFn, "mock", { __proto__: null, value: record, writable: false, configurable: true });
}

// A truthy value is kept and checked when the mock is called, so the failing call is the one recorded.
function implementationOf(impl) {
  return impl ? { kind: "fn", fn: impl } : { kind: "return", value: @undefined };
}

function isMock(value) { return typeof value === "function" && states.has(value); }

expectModule.useMockState(function (value) { return isMock(value) ? states.get(value) : null; });

function spyOnTarget(object, key) {
  if (arguments.length < 2 || object === null || (typeof object !== "object" && typeof object !== "function"))
    throw new Error("spyOn(target, prop) expects a target object and a property key");
  if (typeof key !== "symbol") key = String(key);
  var descriptor, owner = object;
  while (owner && !(descriptor = Object.getOwnPropertyDescriptor(owner, key))) owner = Object.getPrototypeOf(owner);
  if (descriptor && !("value" in descriptor)) {
    // Spying twice on a plain property finds the accessor the first spy put there.
    if (isMock(descriptor.get) && descriptor.get === descriptor.set) return descriptor.get;
    throw new Error("spyOn(target, prop) does not support accessor properties yet");
  }
  var original = descriptor ? descriptor.value : @undefined;
  if (isMock(original)) return original;
  var ownDescriptor = Object.getOwnPropertyDescriptor(object, key);
  var spy;
  if (typeof original === "function") {
    spy = fn(original);
    ObjectDefineProperty(object, key, {
      __proto__: null, value: spy, writable: descriptor.writable, configurable: true, enumerable: descriptor.enumerable,
    });
  } else {
    // A plain property: reading it calls the spy with no arguments, assigning calls it with the value.
    spy = fn();
    states.get(spy).impl = { kind: "return", value: original };
    ObjectDefineProperty(object, key, {
      __proto__: null, get: spy, set: spy, configurable: true, enumerable: descriptor ? descriptor.enumerable : true,
    });
  }
  states.get(spy).restore = function () {
    if (ownDescriptor) ObjectDefineProperty(object, key, ownDescriptor);
    else delete object[key];
  };
  activeSpies.add(spy);
  return spy;
}

function restoreAllMocks() {
  activeSpies.forEach(function (spy) {
    var state = states.get(spy);
    if (state && state.restore) { state.restore(); state.restore = null; }
  });
  activeSpies.clear();
}

function clearAllMocks() {
  allMocks.forEach(function (mockFn) { clearState(states.get(mockFn)); });
}

// As jest does: records and implementations go; spies stay in place.
function resetAllMocks() {
  allMocks.forEach(function (mockFn) { var state = states.get(mockFn); clearState(state); state.impl = @undefined; state.onceQueue = []; });
}

// ---------------------------------------------------------------------------------------------
// Fake timers.

var clock = { active: false, now: 0, elapsed: 0, timers: [], nextId: 1, systemTime: null, sequence: 0 };

// performance.now() reads the fake time that passed since fake timers were turned on, so it starts
// at 0 and moves only when the timers are advanced (a set date is no time passing).
var setFakePerformanceNow = @lazy(performance_binding).setFakeNow;

// Fake time passes up to `to` (never backwards).
function passTo(to) {
  if (to <= clock.now) return;
  clock.elapsed += to - clock.now;
  clock.now = to;
  setFakePerformanceNow(clock.elapsed);
}

function fakeNow() { return clock.active ? clock.now : clock.systemTime !== null ? clock.systemTime + (RealDate.now() - clock.systemSetAt) : RealDate.now(); }

// A Date whose clock is the fake one while fake time is on or a system time is set.
var FakeDate = @functionFromText("RealDate", "fakeNow",
  "function Date(...args) {" +
  "  if (!new.target) return new RealDate(fakeNow()).toString();" +
  "  if (args.length === 0) return Reflect.construct(RealDate, [fakeNow()], new.target);" +
  "  return Reflect.construct(RealDate, args, new.target);" +
  "}" +
  "Date.prototype = RealDate.prototype;" +
  "Date.now = function now() { return fakeNow(); };" +
  "Date.parse = RealDate.parse; Date.UTC = RealDate.UTC;" +
  "return Date;")(RealDate, fakeNow);

function installDate() {
  globalThis.Date = clock.active || clock.systemTime !== null ? FakeDate : RealDate;
}

function addTimer(callback, delay, args, repeat) {
  if (typeof callback !== "function") throw new TypeError("The \"callback\" argument must be of type function");
  var id = clock.nextId++;
  var ms = Math.max(1, Number(delay) || 0);
  clock.timers.push({ id: id, at: clock.now + ms, interval: repeat ? ms : 0, callback: callback, args: args, sequence: clock.sequence++ });
  return { __proto__: fakeTimerPrototype, id: id };
}

var fakeTimerPrototype = {
  ref: function () { return this; }, unref: function () { return this; }, hasRef: function () { return true; },
  refresh: function () { return this; }, [Symbol.toPrimitive]: function () { return this.id; },
};

function removeTimer(handle) {
  var id = handle !== null && typeof handle === "object" ? handle.id : Number(handle);
  clock.timers = clock.timers.filter(function (timer) { return timer.id !== id; });
}

var fakeTimers = {
  setTimeout: function setTimeout(callback, delay) { return addTimer(callback, delay, Array.prototype.slice.@call(arguments, 2), false); },
  clearTimeout: function clearTimeout(handle) { removeTimer(handle); },
  setInterval: function setInterval(callback, delay) { return addTimer(callback, delay, Array.prototype.slice.@call(arguments, 2), true); },
  clearInterval: function clearInterval(handle) { removeTimer(handle); },
};

function nextTimer() {
  var best = null;
  for (var i = 0; i < clock.timers.length; i++) {
    var timer = clock.timers[i];
    if (!best || timer.at < best.at || (timer.at === best.at && timer.sequence < best.sequence)) best = timer;
  }
  return best;
}

function fire(timer) {
  if (timer.interval) { timer.at += timer.interval; timer.sequence = clock.sequence++; }
  else removeTimer(timer.id);
  timer.callback.@apply(@undefined, timer.args);
}

// The timer functions return the object they were called on (jest or vi), for chaining.
function chain(self) { return self !== null && typeof self === "object" ? self : jest; }

function requireFakeTimers() {
  if (!clock.active) throw new Error("Fake timers are not active. Call useFakeTimers() first.");
}

function useFakeTimers(options) {
  var start;
  if (options !== @undefined) {
    if (options === null || (typeof options !== "object" && typeof options !== "function")) throw new Error("useFakeTimers() expects an options object");
    var given = options.now;
    if (typeof given === "number") start = given;
    else if (given instanceof RealDate) start = given.getTime();
    else if (given !== @undefined) throw new Error("'now' must be a number or Date");
  }
  if (!clock.active) {
    clock.active = true;
    clock.now = realNowForFake();
    clock.elapsed = 0;
    setFakePerformanceNow(0);
    clock.timers = [];
    Object.keys(fakeTimers).forEach(function (name) { globalThis[name] = fakeTimers[name]; });
    fakeTimers.setTimeout.clock = true;
  }
  if (start !== @undefined) clock.now = Math.floor(start);
  installDate();
  return chain(this);
}

function realNowForFake() { return clock.systemTime !== null ? fakeNow() : RealDate.now(); }

function useRealTimers() {
  if (clock.active) {
    clock.active = false;
    setFakePerformanceNow(@undefined);
    clock.timers = [];
    delete fakeTimers.setTimeout.clock;
    Object.keys(fakeTimers).forEach(function (name) { globalThis[name] = realTimers[name]; });
  }
  installDate();
  return chain(this);
}

function advanceTimersByTime(ms) {
  requireFakeTimers();
  if (typeof ms !== "number") throw new Error("advanceTimersToNextTimer() expects a number of milliseconds");
  if (!(ms >= 0 && ms <= 4294967295))
    throw new Error("advanceTimersToNextTimer() ms is out of range. It must be >= 0 and <= 4294967295. Received " + ms);
  // A zero step still lets a timer due in the next millisecond run.
  var target = clock.now + (ms === 0 ? 1 : ms);
  for (;;) {
    var timer = nextTimer();
    if (!timer || timer.at > target) break;
    passTo(timer.at);
    fire(timer);
  }
  passTo(target);
  return chain(this);
}

function advanceTimersToNextTimer(steps) {
  requireFakeTimers();
  for (var i = 0; i < (steps === @undefined ? 1 : steps); i++) {
    var timer = nextTimer();
    if (!timer) break;
    passTo(timer.at);
    fire(timer);
  }
  return chain(this);
}

function runOnlyPendingTimers() {
  requireFakeTimers();
  var pending = clock.timers.slice().sort(function (a, b) { return a.at - b.at || a.sequence - b.sequence; });
  for (var i = 0; i < pending.length; i++) {
    if (!clock.timers.some(function (t) { return t === pending[i]; })) continue;
    passTo(pending[i].at);
    fire(pending[i]);
  }
  return chain(this);
}

function runAllTimers() {
  requireFakeTimers();
  for (var loops = 0; loops < 100000; loops++) {
    var timer = nextTimer();
    if (!timer) return chain(this);
    passTo(timer.at);
    fire(timer);
  }
  throw new Error("Aborting after running 100000 timers, assuming an infinite loop!");
}

function getTimerCount() { requireFakeTimers(); return clock.timers.length; }
function clearAllTimers() { requireFakeTimers(); clock.timers = []; return chain(this); }
function isFakeTimers() { return clock.active; }

function setSystemTime(time) {
  var ms = null;
  // A date text counts as the date it names, so that it never silently means "no time set".
  if (typeof time === "string") time = new RealDate(time);
  if (time instanceof RealDate) {
    ms = time.getTime();
    // An invalid or zero date leaves the clock as it is.
    if (!ms || !isFinite(ms)) return chain(this);
  } else if (typeof time === "number" && time >= 0) ms = time;
  if (ms === null) {
    clock.systemTime = null;
  } else {
    if (clock.active) clock.now = ms;
    else { clock.systemTime = ms; clock.systemSetAt = RealDate.now(); }
  }
  installDate();
  return chain(this);
}

function now() { return clock.active ? clock.now : fakeNow(); }

// ---------------------------------------------------------------------------------------------
// The objects of kiv:test.

var jest = {};

function create(setTimeoutFunction, mockModuleFunction) {
  var mock = function mock(implementation) { return fn(implementation); };
  ObjectDefineProperty(mock, "name", { __proto__: null, value: "fn" });
  mock.module = mockModuleFunction;
  mock.restore = restoreAllMocks;
  mock.clearAllMocks = clearAllMocks;
  var timerFunctions = {
    useFakeTimers: useFakeTimers, useRealTimers: useRealTimers, advanceTimersToNextTimer: advanceTimersToNextTimer,
    advanceTimersByTime: advanceTimersByTime, runOnlyPendingTimers: runOnlyPendingTimers, runAllTimers: runAllTimers,
    getTimerCount: getTimerCount, clearAllTimers: clearAllTimers, isFakeTimers: isFakeTimers,
  };
  var spy = function spyOn(object, key) { return spyOnTarget.@apply(@undefined, arguments); };
  Object.assign(jest, {
    fn: mock, mock: mockModuleFunction, spyOn: spy, restoreAllMocks: restoreAllMocks, clearAllMocks: clearAllMocks,
    resetAllMocks: resetAllMocks, setSystemTime: setSystemTime, now: now, setTimeout: setTimeoutFunction,
  }, timerFunctions);
  jest.isMockFunction = isMock;
  var vi = Object.assign({
    fn: mock, mock: mockModuleFunction, spyOn: spy, restoreAllMocks: restoreAllMocks, resetAllMocks: resetAllMocks, clearAllMocks: clearAllMocks,
  }, timerFunctions);
  vi.isMockFunction = isMock;
  return { mock: mock, jest: jest, vi: vi, spyOn: spy, setSystemTime: setSystemTime };
}


// Between files the clock goes back to real time.
function resetClock() {
  useRealTimers();
  clock.systemTime = null;
  installDate();
}

export default { create: create, isMock: isMock, resetClock: resetClock, restoreAllMocks: restoreAllMocks };
