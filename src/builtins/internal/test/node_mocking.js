// internal:test/node_mocking: the `mock` object of node:test. A mock function is a proxy of the
// function it stands in for, so that its name, length and properties stay the original's; property
// mocks put the descriptor they replaced back on restore; the fake clock drives timers, the
// timers/promises forms and Date from tick() instead of the event loop.
var { validateBoolean, validateFunction, validateInteger, validateNumber, validateObject, validateAbortSignal } =
  require("internal:validators");
var { AbortError } = require("internal:errors");
var nodeTimers = require("node:timers");
var nodeTimersPromises = require("node:timers/promises");

var ReflectApply = Reflect.apply;
var ReflectConstruct = Reflect.construct;
var ReflectGet = Reflect.get;
var defineProperty = Object.defineProperty;
var getOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
var getPrototypeOf = Object.getPrototypeOf;
var noOptions = Object.freeze({ __proto__: null });
var largestDelay = 2 ** 31 - 1;
var warnedAboutTimers = false;

// What a mock does on the call with a given index: a once-implementation for that index wins over the
// `times`-limited one, which gives way to the original when used up.
class MockFunctionContext {
  #calls = [];
  #original;
  #implementation;
  #callsLeft;
  #onceByCall = new Map();
  #putBack;

  constructor(original, implementation, times, putBack) {
    this.#original = original;
    this.#implementation = implementation;
    this.#callsLeft = times;
    this.#putBack = putBack;
  }

  // A copy, so that a caller keeping the array does not see later calls.
  get calls() {
    return this.#calls.slice();
  }

  callCount() {
    return this.#calls.length;
  }

  mockImplementation(implementation) {
    validateFunction(implementation, "implementation");
    this.#implementation = implementation;
    this.#callsLeft = Infinity;
  }

  mockImplementationOnce(implementation, onCall) {
    validateFunction(implementation, "implementation");
    var next = this.#calls.length;
    var at = onCall ?? next;
    validateInteger(at, "onCall", next);
    this.#onceByCall.set(at, implementation);
  }

  restore() {
    if (this.#putBack) this.#putBack();
    else {
      this.#implementation = this.#original;
      this.#callsLeft = Infinity;
    }
  }

  resetCalls() {
    this.#calls = [];
  }

  // The implementation for the call about to be made; counts the call against `times`.
  static take(context) {
    var index = context.#calls.length;
    var once = context.#onceByCall.get(index);
    if (once !== @undefined) {
      context.#onceByCall.delete(index);
      return once;
    }
    var implementation = context.#implementation;
    if (--context.#callsLeft <= 0) {
      context.#implementation = context.#original;
      context.#callsLeft = Infinity;
    }
    return implementation;
  }

  static record(context, call) {
    context.#calls.push(call);
  }
}

var takeImplementation = MockFunctionContext.take;
var recordCall = MockFunctionContext.record;
delete MockFunctionContext.take;
delete MockFunctionContext.record;

function makeMock(original, implementation, times, putBack) {
  var context = new MockFunctionContext(original, implementation, times, putBack);
  var finish = (call, run) => {
    try {
      call.result = run();
      return call.result;
    } catch (error) {
      call.error = error;
      throw error;
    } finally {
      recordCall(context, call);
    }
  };
  var mock = new Proxy(original, {
    __proto__: null,
    get(target, key, receiver) {
      return key === "mock" ? context : ReflectGet(target, key, receiver);
    },
    apply(target, self, args) {
      var implementation = takeImplementation(context);
      var call = { arguments: args, error: @undefined, result: @undefined, stack: new Error(), target: @undefined, this: self };
      return finish(call, () => ReflectApply(implementation, self, args));
    },
    construct(target, args, newTarget) {
      var implementation = takeImplementation(context);
      // `new mock()` is recorded as a construction of the function mocked, as node records it.
      var call = { arguments: args, error: @undefined, result: @undefined, stack: new Error(), target: newTarget === mock ? target : newTarget, this: @undefined };
      return finish(call, () => (call.this = ReflectConstruct(implementation, args, newTarget)));
    },
  });
  return mock;
}

function readTimes(options) {
  validateObject(options, "options");
  var times = options.times;
  if (times === @undefined) return Infinity;
  validateInteger(times, "options.times", 1);
  return times;
}

// The descriptor a property mock replaces, found where the property lives on the prototype chain.
function findDescriptor(object, key) {
  for (var holder = object; holder !== null && holder !== @undefined; holder = getPrototypeOf(holder)) {
    var descriptor = getOwnPropertyDescriptor(holder, key);
    if (descriptor !== @undefined) return descriptor;
  }
  return @undefined;
}

class MockTracker {
  #contexts = [];
  #timers = null;

  get timers() {
    if (!warnedAboutTimers) {
      warnedAboutTimers = true;
      process.emitWarning("The MockTimers API is an experimental feature and might change at any time", "ExperimentalWarning");
    }
    return (this.#timers ??= new MockTimers());
  }

  fn(original, implementation, options) {
    if (original !== null && typeof original === "object") {
      options = original;
      original = @undefined;
    } else if (implementation !== null && typeof implementation === "object") {
      options = implementation;
      implementation = @undefined;
    }
    if (original === @undefined) original = function original() {};
    validateFunction(original, "original");
    if (implementation === @undefined) implementation = original;
    validateFunction(implementation, "implementation");
    var times = readTimes(options ?? noOptions);
    var mock = makeMock(original, implementation, times, null);
    this.#contexts.push(mock.mock);
    return mock;
  }

  method(object, methodName, implementation, options) {
    if (object === null || (typeof object !== "object" && typeof object !== "function"))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "object", "object", object);
    if (typeof methodName !== "string" && typeof methodName !== "symbol")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "methodName", ["string", "symbol"], methodName);
    if (implementation !== null && typeof implementation === "object") {
      options = implementation;
      implementation = @undefined;
    }
    options ??= noOptions;
    validateObject(options, "options");
    var getter = options.getter ?? false;
    var setter = options.setter ?? false;
    validateBoolean(getter, "options.getter");
    validateBoolean(setter, "options.setter");
    var times = readTimes(options);
    if (getter && setter)
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.setter", setter, "cannot be used with 'options.getter'");

    var descriptor = findDescriptor(object, methodName);
    var original = getter ? descriptor?.get : setter ? descriptor?.set : descriptor?.value;
    if (typeof original !== "function")
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "methodName", original, "must be a method");
    if (implementation === @undefined) implementation = original;
    validateFunction(implementation, "implementation");

    var mock = makeMock(original, implementation, times, () => defineProperty(object, methodName, descriptor));
    var replacement = { configurable: descriptor.configurable, enumerable: descriptor.enumerable };
    if (getter) {
      replacement.get = mock;
      replacement.set = descriptor.set;
    } else if (setter) {
      replacement.get = descriptor.get;
      replacement.set = mock;
    } else {
      replacement.value = mock;
      replacement.writable = descriptor.writable;
    }
    defineProperty(object, methodName, replacement);
    this.#contexts.push(mock.mock);
    return mock;
  }

  getter(object, methodName, implementation, options) {
    return this.#accessor("getter", object, methodName, implementation, options);
  }

  setter(object, methodName, implementation, options) {
    return this.#accessor("setter", object, methodName, implementation, options);
  }

  #accessor(kind, object, methodName, implementation, options) {
    if (implementation !== null && typeof implementation === "object") {
      options = implementation;
      implementation = @undefined;
    }
    options ??= noOptions;
    validateObject(options, "options");
    if (options[kind] === false)
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, `options.${kind}`, false, "cannot be false");
    return this.method(object, methodName, implementation, { ...options, [kind]: true });
  }

  reset() {
    this.restoreAll();
    this.#timers?.reset();
    this.#contexts = [];
  }

  // Puts every original back; the mocks stay known, so a later reset() still reaches them.
  restoreAll() {
    for (var context of this.#contexts) context.restore();
  }
}

var timerApis = ["setInterval", "setTimeout", "setImmediate", "Date"];

// A pending fake timer; it answers the handle methods of a real one, which mean nothing without a loop.
class FakeTimer {
  constructor(clock, id, callback, delay, repeats, args) {
    this.clock = clock;
    this.id = id;
    this.callback = callback;
    this.delay = delay;
    this.repeats = repeats;
    this.args = args;
    this.runAt = 0;
    this.order = 0;
    this.referenced = true;
  }
  hasRef() { return this.referenced; }
  ref() { this.referenced = true; return this; }
  unref() { this.referenced = false; return this; }
  refresh() { this.clock.reschedule(this); return this; }
  [Symbol.toPrimitive]() { return this.id; }
}

function clampDelay(delay) {
  delay = +delay;
  return delay >= 0 && delay <= largestDelay ? delay : 0;
}

class MockTimers {
  #enabled = false;
  #now = 0;
  // Pending timers, earliest first; equal times run in the order they were set.
  #pending = [];
  #nextOrder = 0;
  #nextId = 1;
  #replaced = [];

  reschedule(timer) {
    this.#remove(timer);
    timer.runAt = this.#now + timer.delay;
    this.#insert(timer);
  }

  #insert(timer) {
    timer.order = this.#nextOrder++;
    var pending = this.#pending;
    var low = 0, high = pending.length;
    while (low < high) {
      var middle = (low + high) >>> 1;
      var other = pending[middle];
      if (other.runAt < timer.runAt || (other.runAt === timer.runAt && other.order < timer.order)) low = middle + 1;
      else high = middle;
    }
    pending.splice(low, 0, timer);
  }

  #remove(timer) {
    var index = this.#pending.indexOf(timer);
    if (index >= 0) this.#pending.splice(index, 1);
  }

  #schedule(callback, delay, repeats, args) {
    validateFunction(callback, "callback");
    var timer = new FakeTimer(this, this.#nextId++, callback, clampDelay(delay), repeats, args);
    this.reschedule(timer);
    return timer;
  }

  #clear(handle) {
    if (handle instanceof FakeTimer) this.#remove(handle);
    else if (handle !== null && handle !== @undefined) {
      var timer = this.#pending.find((each) => each.id === +handle);
      if (timer) this.#remove(timer);
    }
  }

  #requireEnabled() {
    if (!this.#enabled)
      throw @makeErrorWithCode(ERR_INVALID_STATE, "You should enable MockTimers first by calling the .enable function");
  }

  // A promise settled by the fake clock, rejected at once or later by `signal`.
  #delayedPromise(delay, value, options) {
    validateObject(options, "options");
    var signal = options.signal;
    if (signal !== @undefined) validateAbortSignal(signal, "options.signal");
    return new Promise((resolve, reject) => {
      if (signal?.aborted) return reject(new AbortError(@undefined, { cause: signal.reason }));
      var onAbort = () => {
        this.#clear(timer);
        reject(new AbortError(@undefined, { cause: signal.reason }));
      };
      var timer = this.#schedule(() => {
        signal?.removeEventListener("abort", onAbort);
        resolve(value);
      }, delay, false, []);
      signal?.addEventListener("abort", onAbort, { once: true });
    });
  }

  #intervalIterator(delay, value, options) {
    validateObject(options, "options");
    var signal = options.signal;
    if (signal !== @undefined) validateAbortSignal(signal, "options.signal");
    var clock = this;
    var due = 0;
    var wake = null;
    var aborted = () => new AbortError(@undefined, { cause: signal.reason });
    var timer = this.#schedule(() => {
      due++;
      if (wake) wake();
    }, delay, true, []);
    var onAbort = () => {
      clock.#clear(timer);
      if (wake) wake();
    };
    signal?.addEventListener("abort", onAbort, { once: true });
    return (async function* fakeInterval() {
      try {
        for (;;) {
          if (signal?.aborted) throw aborted();
          if (due === 0) await new Promise((resolve) => (wake = resolve));
          wake = null;
          if (signal?.aborted) throw aborted();
          due--;
          yield value;
        }
      } finally {
        clock.#clear(timer);
        signal?.removeEventListener("abort", onAbort);
      }
    })();
  }

  #fakeDate() {
    var RealDate = globalThis.Date;
    var clock = this;
    function Date(...args) {
      if (new.target === @undefined) return new RealDate(clock.#now).toString();
      return ReflectConstruct(RealDate, args.length ? args : [clock.#now], new.target);
    }
    Date.prototype = RealDate.prototype;
    Date.now = function now() { return clock.#now; };
    Date.parse = RealDate.parse;
    Date.UTC = RealDate.UTC;
    Date.isMock = true;
    return Date;
  }

  #replace(holder, key, value) {
    this.#replaced.push({ holder, key, value: holder[key] });
    holder[key] = value;
  }

  #install(api) {
    var clock = this;
    var timerPromises = nodeTimersPromises;
    var both = (key, value) => {
      this.#replace(globalThis, key, value);
      this.#replace(nodeTimers, key, value);
    };
    switch (api) {
      case "setTimeout":
        both("setTimeout", function setTimeout(callback, delay, ...args) { return clock.#schedule(callback, delay, false, args); });
        both("clearTimeout", function clearTimeout(handle) { clock.#clear(handle); });
        this.#replace(timerPromises, "setTimeout", function setTimeout(delay, value, options = noOptions) {
          return clock.#delayedPromise(delay, value, options);
        });
        break;
      case "setInterval":
        both("setInterval", function setInterval(callback, delay, ...args) { return clock.#schedule(callback, delay, true, args); });
        both("clearInterval", function clearInterval(handle) { clock.#clear(handle); });
        this.#replace(timerPromises, "setInterval", function setInterval(delay, value, options = noOptions) {
          return clock.#intervalIterator(delay, value, options);
        });
        break;
      case "setImmediate":
        both("setImmediate", function setImmediate(callback, ...args) { return clock.#schedule(callback, 0, false, args); });
        both("clearImmediate", function clearImmediate(handle) { clock.#clear(handle); });
        this.#replace(timerPromises, "setImmediate", function setImmediate(value, options = noOptions) {
          return clock.#delayedPromise(0, value, options);
        });
        break;
      case "Date":
        this.#replace(globalThis, "Date", this.#fakeDate());
        break;
    }
  }

  enable(options = noOptions) {
    if (this.#enabled) throw @makeErrorWithCode(ERR_INVALID_STATE, "MockTimers is already enabled!");
    validateObject(options, "options");
    var apis = options.apis ?? timerApis;
    if (!Array.isArray(apis)) throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.apis", "Array", apis);
    for (var i = 0; i < apis.length; i++) {
      if (typeof apis[i] !== "string") throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, `options.apis[${i}]`, "string", apis[i]);
      if (!timerApis.includes(apis[i]))
        throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.apis", apis[i], `option ${apis[i]} is not supported`);
    }
    var now = options.now ?? 0;
    if (now instanceof globalThis.Date) now = now.getTime();
    validateNumber(now, "initialTime");
    if (now < 0) throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "time", "positive integer", now);
    this.#now = now;
    this.#enabled = true;
    for (var api of new Set(apis)) this.#install(api);
  }

  setTime(milliseconds) {
    this.#requireEnabled();
    validateNumber(milliseconds, "time");
    this.#now = milliseconds;
  }

  // The clock reads its end time while the callbacks due by then run, as if they all ran at once.
  tick(milliseconds = 1) {
    this.#requireEnabled();
    validateNumber(milliseconds, "time");
    if (milliseconds < 0) throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "time", "positive integer", milliseconds);
    var end = this.#now + milliseconds;
    this.#now = end;
    var pending = this.#pending;
    while (pending.length && pending[0].runAt <= end) {
      var timer = pending.shift();
      if (timer.repeats) {
        // An interval of 0 would come due again forever within this tick.
        timer.runAt += Math.max(timer.delay, 1);
        this.#insert(timer);
      }
      ReflectApply(timer.callback, @undefined, timer.args);
    }
  }

  // Runs what is pending now, up to the latest of it; timers these set beyond that wait.
  runAll() {
    this.#requireEnabled();
    var pending = this.#pending;
    if (pending.length === 0) return;
    var last = pending[pending.length - 1].runAt;
    this.tick(Math.max(last - this.#now, 0));
  }

  reset() {
    var replaced = this.#replaced;
    for (var i = replaced.length - 1; i >= 0; i--) replaced[i].holder[replaced[i].key] = replaced[i].value;
    this.#replaced = [];
    this.#pending = [];
    this.#enabled = false;
    this.#now = 0;
  }

  [Symbol.dispose]() {
    this.reset();
  }
}

export default {
  MockTracker,
  MockTimers,
};
