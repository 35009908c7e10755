// node:timers: the global timer functions, and the promise forms as `promises`.
var timers = {
  setTimeout: globalThis.setTimeout,
  clearTimeout: globalThis.clearTimeout,
  setInterval: globalThis.setInterval,
  clearInterval: globalThis.clearInterval,
  setImmediate: globalThis.setImmediate,
  clearImmediate: globalThis.clearImmediate,
};
Object.defineProperty(timers, "promises", {
  __proto__: null,
  enumerable: true,
  configurable: true,
  get() {
    return require("node:timers/promises");
  },
});

// The legacy list API (enroll, unenroll, active, _unrefActive): an object with `_idleTimeout` and
// `_onTimeout` runs as a timer of its own. Deprecated in node, kept for the packages that use it.
var TIMEOUT_MAX = 2147483647;
var legacyHandles = new WeakMap();
var warned = { __proto__: null };

function deprecated(code, message) {
  if (warned[code])
    return;
  warned[code] = true;
  process.emitWarning(message, "DeprecationWarning", code);
}

function timerDuration(msecs, name) {
  if (typeof msecs !== "number")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "number", msecs);
  if (msecs < 0 || !Number.isFinite(msecs))
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, name, "a non-negative finite number", msecs);
  if (msecs > TIMEOUT_MAX) {
    process.emitWarning(msecs + " does not fit into a 32-bit signed integer.\nTimer duration was truncated to " + TIMEOUT_MAX + ".", "TimeoutOverflowWarning");
    return TIMEOUT_MAX;
  }
  return msecs;
}

function stopLegacy(item) {
  var handle = legacyHandles.get(item);
  if (handle !== @undefined) {
    globalThis.clearTimeout(handle);
    legacyHandles.delete(item);
  }
}

function unenrollItem(item) {
  if (item === null || typeof item !== "object")
    return;
  // A timer made by setTimeout or setInterval is cleared like clearTimeout does.
  if (typeof item.close === "function" && !legacyHandles.has(item) && item._idleNext === @undefined) {
    globalThis.clearTimeout(item);
    return;
  }
  if (item._destroyed)
    return;
  item._destroyed = true;
  stopLegacy(item);
  item._idleNext = null;
  item._idlePrev = null;
  item._idleTimeout = -1;
}

function startLegacy(item, refed) {
  var msecs = item._idleTimeout;
  if (msecs === @undefined || msecs < 0)
    return;
  stopLegacy(item);
  item._idleStart = Math.floor(performance.now());
  item._idleNext = item;
  item._idlePrev = item;
  item._destroyed = false;
  var handle = globalThis.setTimeout(function () {
    legacyHandles.delete(item);
    item._idleNext = null;
    item._idlePrev = null;
    if (typeof item._onTimeout === "function")
      item._onTimeout();
  }, msecs);
  if (!refed)
    handle.unref();
  legacyHandles.set(item, handle);
}

timers.enroll = function enroll(item, msecs) {
  deprecated("DEP0095", "timers.enroll() is deprecated. Please use setTimeout instead.");
  msecs = timerDuration(msecs, "msecs");
  if (item._idleNext)
    unenrollItem(item);
  stopLegacy(item);
  item._idleNext = item;
  item._idlePrev = item;
  item._idleTimeout = msecs;
};
timers.unenroll = function unenroll(item) {
  deprecated("DEP0096", "timers.unenroll() is deprecated. Please use clearTimeout instead.");
  unenrollItem(item);
};
timers.active = function active(item) {
  deprecated("DEP0126", "timers.active() is deprecated. Please use timeout.refresh() instead.");
  startLegacy(item, true);
};
timers._unrefActive = function _unrefActive(item) {
  deprecated("DEP0127", "timers._unrefActive() is deprecated. Please use timeout.refresh() instead.");
  startLegacy(item, false);
};

export default timers;
