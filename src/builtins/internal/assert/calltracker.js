// internal:assert/calltracker: assert.CallTracker, which counts the calls of the functions it
// wraps and reports the ones not called the expected number of times.
var AssertionError = require("internal:assert/assertion_error");
var { validateUint32 } = require("internal:validators");

// Anonymous, so that its calls report as those of "calls".
var noop = Function.prototype;

class CallTrackerContext {
  constructor(expected, stackTrace, name) {
    this.calls = [];
    this.expected = expected;
    this.stackTrace = stackTrace;
    this.name = name;
  }

  track(thisArg, args) {
    this.calls.push(Object.freeze({ thisArg, arguments: Object.freeze(Array.prototype.slice.@call(args)) }));
  }

  get delta() {
    return this.calls.length - this.expected;
  }

  report() {
    if (this.delta === 0)
      return @undefined;
    return {
      message: `Expected the ${this.name} function to be executed ${this.expected} time(s) but was executed ${this.calls.length} time(s).`,
      actual: this.calls.length,
      expected: this.expected,
      operator: this.name,
      stack: this.stackTrace,
    };
  }
}

// The contexts live outside the instances so that a tracker shows no state of its own.
var checksOf = new WeakMap();
var trackedOf = new WeakMap();

function contextOf(tracker, tracked) {
  var context = trackedOf.get(tracker).get(tracked);
  if (context === @undefined)
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "tracked", tracked, "is not a tracked function");
  return context;
}

class CallTracker {
  constructor() {
    checksOf.set(this, new Set());
    trackedOf.set(this, new WeakMap());
  }

  reset(tracked) {
    if (tracked === @undefined) {
      for (var context of checksOf.get(this))
        context.calls = [];
      return;
    }
    contextOf(this, tracked).calls = [];
  }

  getCalls(tracked) {
    return contextOf(this, tracked).calls.slice();
  }

  calls(fn, expected = 1) {
    // Too late to check the calls of a function made while the process exits.
    if (process._exiting)
      throw @makeErrorWithCode(ERR_UNAVAILABLE_DURING_EXIT);
    var checks = checksOf.get(this);
    if (typeof fn === "number") {
      expected = fn;
      fn = noop;
    } else if (fn === @undefined) {
      fn = noop;
    }
    validateUint32(expected, "expected", true);
    var context = new CallTrackerContext(expected, new Error(), fn.name || "calls");
    var tracked = new Proxy(fn, {
      __proto__: null,
      apply(target, thisArg, argList) {
        context.track(thisArg, argList);
        // Called as often as expected: nothing to report unless it is called again.
        if (context.delta === 0)
          checks.delete(context);
        if (context.delta === 1)
          checks.add(context);
        return Reflect.apply(target, thisArg, argList);
      },
    });
    checks.add(context);
    trackedOf.get(this).set(tracked, context);
    return tracked;
  }

  report() {
    var errors = [];
    for (var context of checksOf.get(this)) {
      var message = context.report();
      if (message !== @undefined)
        errors.push(message);
    }
    return errors;
  }

  verify() {
    var errors = this.report();
    if (errors.length === 0)
      return;
    var message = errors.length === 1 ? errors[0].message : "Functions were not called the expected number of times";
    throw new AssertionError({ message, details: errors });
  }
}

export default CallTracker;
