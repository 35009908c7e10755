// node:timers/promises: timers that settle promises, an interval as an async iterator, and the
// scheduler.
var validators = require("internal:validators");
var AbortError = require("internal:errors").AbortError;
var setTimeoutGlobal = globalThis.setTimeout;
var clearTimeoutGlobal = globalThis.clearTimeout;
var setIntervalGlobal = globalThis.setInterval;
var clearIntervalGlobal = globalThis.clearInterval;
var setImmediateGlobal = globalThis.setImmediate;
var clearImmediateGlobal = globalThis.clearImmediate;
var kEmptyObject = Object.freeze({ __proto__: null });

function abortErrorFor(signal) {
  return new AbortError(@undefined, { cause: signal?.reason });
}

// The options' signal and ref, checked as node checks them.
function readOptions(options) {
  validators.validateObject(options, "options");
  var signal = options.signal;
  var ref = options.ref === @undefined ? true : options.ref;
  if (signal !== @undefined)
    validators.validateAbortSignal(signal, "options.signal");
  validators.validateBoolean(ref, "options.ref");
  return { __proto__: null, signal, ref };
}

function settleLater(schedule, cancel, value, options) {
  var read;
  try {
    read = readOptions(options);
  } catch (error) {
    return Promise.reject(error);
  }
  var signal = read.signal;
  if (signal?.aborted)
    return Promise.reject(abortErrorFor(signal));
  return new Promise((resolve, reject) => {
    var onAbort;
    var handle = schedule(() => {
      if (signal)
        signal.removeEventListener("abort", onAbort);
      resolve(value);
    });
    if (!read.ref)
      handle?.unref?.();
    if (signal) {
      onAbort = () => {
        cancel(handle);
        reject(abortErrorFor(signal));
      };
      signal.addEventListener("abort", onAbort, { __proto__: null, once: true });
    }
  });
}

function setTimeout(after, value, options = kEmptyObject) {
  if (after !== @undefined) {
    try {
      validators.validateNumber(after, "delay");
    } catch (error) {
      return Promise.reject(error);
    }
  }
  return settleLater((callback) => setTimeoutGlobal(callback, after), clearTimeoutGlobal, value, options);
}

function setImmediate(value, options = kEmptyObject) {
  return settleLater((callback) => setImmediateGlobal(callback), clearImmediateGlobal, value, options);
}

async function* setInterval(after, value, options = kEmptyObject) {
  if (after !== @undefined)
    validators.validateNumber(after, "delay");
  var read = readOptions(options);
  var signal = read.signal;
  if (signal?.aborted)
    throw abortErrorFor(signal);
  var onCancel;
  var interval;
  try {
    // Ticks that came while the consumer was busy are yielded together.
    var notYielded = 0;
    var callback;
    interval = setIntervalGlobal(() => {
      notYielded++;
      if (callback) {
        callback();
        callback = @undefined;
      }
    }, after);
    if (!read.ref)
      interval.unref();
    if (signal) {
      onCancel = () => {
        clearIntervalGlobal(interval);
        if (callback) {
          callback(Promise.reject(abortErrorFor(signal)));
          callback = @undefined;
        }
      };
      signal.addEventListener("abort", onCancel, { __proto__: null, once: true });
    }
    while (!signal?.aborted) {
      if (notYielded === 0)
        await new Promise((resolve) => (callback = resolve));
      for (; notYielded > 0; notYielded--)
        yield value;
    }
    throw abortErrorFor(signal);
  } finally {
    clearIntervalGlobal(interval);
    signal?.removeEventListener("abort", onCancel);
  }
}

class Scheduler {
  yield() {
    return setImmediate();
  }

  wait(delay, options) {
    return setTimeout(delay, @undefined, options);
  }
}

export default {
  setTimeout,
  setImmediate,
  setInterval,
  scheduler: new Scheduler(),
};
