// node:diagnostics_channel: named channels that publish to subscribers and run code under bound
// AsyncLocalStorage stores, and the tracing channels built of five of them. A channel nobody
// subscribes to is held weakly, so naming a channel costs nothing lasting.
var { validateFunction } = require("internal:validators");

var ReflectApply = Reflect.apply;
var PromiseResolve = Promise.resolve.bind(Promise);
var PromiseReject = Promise.reject.bind(Promise);
var PromisePrototypeThen = Promise.prototype.then;
var WeakRefConstructor = WeakRef;

// name -> WeakRef of its channel; `active` keeps the ones with subscribers or stores alive.
var channels = new Map();
var active = new Set();

// A subscriber's error must not stop the publisher: it is raised on its own, later.
function reportLater(error) {
  process.nextTick(() => {
    throw error;
  });
}

function updateActive(channel) {
  if (channel._subscribers.length > 0 || channel._stores.size > 0)
    active.add(channel);
  else
    active.delete(channel);
}

class Channel {
  constructor(name) {
    this._subscribers = [];
    this._stores = new Map();
    this.name = name;
  }

  get hasSubscribers() {
    return this._subscribers.length > 0 || this._stores.size > 0;
  }

  subscribe(subscription) {
    validateFunction(subscription, "subscription");
    this._subscribers = [...this._subscribers, subscription];
    updateActive(this);
  }

  unsubscribe(subscription) {
    var index = this._subscribers.indexOf(subscription);
    if (index === -1)
      return false;
    var kept = this._subscribers.slice();
    kept.splice(index, 1);
    this._subscribers = kept;
    updateActive(this);
    return true;
  }

  bindStore(store, transform) {
    this._stores.set(store, transform);
    updateActive(this);
  }

  unbindStore(store) {
    if (!this._stores.has(store))
      return false;
    this._stores.delete(store);
    updateActive(this);
    return true;
  }

  publish(data) {
    // A subscriber that unsubscribes while this runs does not change who hears this message.
    var subscribers = this._subscribers;
    for (var i = 0; i < subscribers.length; i++) {
      try {
        subscribers[i](data, this.name);
      } catch (error) {
        reportLater(error);
      }
    }
  }

  runStores(data, fn, thisArg, ...args) {
    var run = () => {
      this.publish(data);
      return ReflectApply(fn, thisArg, args);
    };
    for (var [store, transform] of this._stores) {
      var next = run;
      run = wrapStoreRun(store, data, next, transform);
    }
    return run();
  }
}

function wrapStoreRun(store, data, next, transform = (value) => value) {
  return () => {
    var newStore;
    try {
      newStore = transform(data);
    } catch (error) {
      reportLater(error);
      return next();
    }
    return store.run(newStore, next);
  };
}

function channel(name) {
  var ref = channels.get(name);
  var existing = ref && ref.deref();
  if (existing)
    return existing;
  if (typeof name !== "string" && typeof name !== "symbol")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "channel", ["string", "symbol"], name);
  var made = new Channel(name);
  channels.set(name, new WeakRefConstructor(made));
  return made;
}

function subscribe(name, subscription) {
  channel(name).subscribe(subscription);
}

function unsubscribe(name, subscription) {
  return channel(name).unsubscribe(subscription);
}

function hasSubscribers(name) {
  var ref = channels.get(name);
  var existing = ref && ref.deref();
  return existing ? existing.hasSubscribers : false;
}

var traceEvents = ["start", "end", "asyncStart", "asyncEnd", "error"];

// The five channels are own, non-enumerable, read-only properties, as node's.
class TracingChannel {
  constructor(nameOrChannels) {
    if (typeof nameOrChannels === "string") {
      for (var event of traceEvents)
        Object.defineProperty(this, event, { value: channel("tracing:" + nameOrChannels + ":" + event) });
    } else if (typeof nameOrChannels === "object" && nameOrChannels !== null) {
      for (var event of traceEvents) {
        var given = nameOrChannels[event];
        // A missing channel fails as node's does, before the type check.
        if (given == null)
          throw new TypeError("Cannot convert undefined or null to object");
        if (!(given instanceof Channel))
          throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "nameOrChannels." + event, ["Channel"], given);
        Object.defineProperty(this, event, { value: given });
      }
    } else {
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "nameOrChannels", ["string", "object", "Channel"], nameOrChannels);
    }
  }

  get hasSubscribers() {
    return this.start.hasSubscribers || this.end.hasSubscribers || this.asyncStart.hasSubscribers || this.asyncEnd.hasSubscribers || this.error.hasSubscribers;
  }

  subscribe(handlers) {
    for (var event of traceEvents) {
      if (handlers[event])
        this[event].subscribe(handlers[event]);
    }
  }

  unsubscribe(handlers) {
    var done = true;
    for (var event of traceEvents) {
      if (!handlers[event])
        continue;
      if (!this[event].unsubscribe(handlers[event]))
        done = false;
    }
    return done;
  }

  traceSync(fn, context = {}, thisArg, ...args) {
    var { start, end, error } = this;
    return start.runStores(context, () => {
      try {
        var result = ReflectApply(fn, thisArg, args);
        context.result = result;
        return result;
      } catch (err) {
        context.error = err;
        error.publish(context);
        throw err;
      } finally {
        end.publish(context);
      }
    });
  }

  tracePromise(fn, context = {}, thisArg, ...args) {
    var { start, end, asyncStart, asyncEnd, error } = this;
    function reject(err) {
      context.error = err;
      error.publish(context);
      asyncStart.publish(context);
      asyncEnd.publish(context);
      return PromiseReject(err);
    }
    function resolve(result) {
      context.result = result;
      asyncStart.publish(context);
      asyncEnd.publish(context);
      return result;
    }
    return start.runStores(context, () => {
      try {
        var promise = ReflectApply(fn, thisArg, args);
        if (!(promise instanceof Promise))
          promise = PromiseResolve(promise);
        return PromisePrototypeThen.@call(promise, resolve, reject);
      } catch (err) {
        context.error = err;
        error.publish(context);
        throw err;
      } finally {
        end.publish(context);
      }
    });
  }

  traceCallback(fn, position = -1, context = {}, thisArg, ...args) {
    var { start, end, asyncStart, asyncEnd, error } = this;
    var callback = args.at(position);
    validateFunction(callback, "callback");
    function wrappedCallback(err, res) {
      if (err) {
        context.error = err;
        error.publish(context);
      } else {
        context.result = res;
      }
      var callbackThis = this;
      var callbackArguments = arguments;
      asyncStart.runStores(context, () => {
        try {
          return ReflectApply(callback, callbackThis, callbackArguments);
        } finally {
          asyncEnd.publish(context);
        }
      });
    }
    args.splice(position, 1, wrappedCallback);
    return start.runStores(context, () => {
      try {
        return ReflectApply(fn, thisArg, args);
      } catch (err) {
        context.error = err;
        error.publish(context);
        throw err;
      } finally {
        end.publish(context);
      }
    });
  }
}

function tracingChannel(nameOrChannels) {
  return new TracingChannel(nameOrChannels);
}

export default {
  channel,
  hasSubscribers,
  subscribe,
  tracingChannel,
  unsubscribe,
  Channel,
};
