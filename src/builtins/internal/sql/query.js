// internal:sql/query: the script Query of the sql interface: a promise that does nothing until it
// is awaited (or then, catch, finally, execute or run is called), and asks its adapter for the
// native query handle only then. The adapters read and settle it through the slot symbols.

var SQLQueryFlags = {
  __proto__: null,
  none: 0,
  allowUnsafeTransaction: 1,
  unsafe: 2,
  bigint: 4,
  simple: 8,
  notTagged: 16,
};

var SQLQueryStatus = {
  __proto__: null,
  none: 0,
  active: 2,
  cancelled: 4,
  error: 8,
  executed: 16,
  invalidHandle: 32,
};

var SQLQueryResultMode = {
  __proto__: null,
  objects: 0,
  values: 1,
  raw: 2,
};

var _resolve = Symbol("resolve");
var _reject = Symbol("reject");
var _handle = Symbol("handle");
var _handler = Symbol("handler");
var _queryStatus = Symbol("queryStatus");
var _strings = Symbol("strings");
var _values = Symbol("values");
var _flags = Symbol("flags");
var _results = Symbol("results");
var _adapter = Symbol("adapter");
var _start = Symbol("start");
var _getHandle = Symbol("getHandle");

var PromiseBase = Promise;
var promiseThen = Promise.prototype.then;
var promiseCatch = Promise.prototype.catch;
var promiseFinally = Promise.prototype.finally;
var inspectCustom = Symbol.for("nodejs.util.inspect.custom");

// A start that then, catch and finally trigger reports a failure only through the query itself.
function ignoreRejection() {}

// Once one of these is set the query never starts again.
var startedOrFailed = SQLQueryStatus.cancelled | SQLQueryStatus.error | SQLQueryStatus.executed | SQLQueryStatus.invalidHandle;

class Query extends PromiseBase {
  static get [Symbol.species]() {
    return PromiseBase;
  }

  constructor(strings, values, flags, handler, adapter) {
    var resolveQuery, rejectQuery;
    super(function (resolve, reject) {
      resolveQuery = resolve;
      rejectQuery = reject;
    });
    flags = flags | 0;
    // A plain string outside `unsafe` is an identifier fragment (sql("users")), never a query.
    if (typeof strings === "string" && !(flags & SQLQueryFlags.unsafe)) {
      flags |= SQLQueryFlags.notTagged;
      strings = adapter.escapeIdentifier(strings);
    }
    this[_resolve] = resolveQuery;
    this[_reject] = rejectQuery;
    this[_handle] = null;
    this[_handler] = handler;
    this[_queryStatus] = SQLQueryStatus.none;
    this[_strings] = strings;
    this[_values] = values;
    this[_flags] = flags;
    this[_results] = null;
    this[_adapter] = adapter;
  }

  // The handle, built on first need; a failure rejects the query (unless it is being rejected
  // already) and leaves the slot empty, so a later access tries again.
  [_getHandle](rejecting) {
    var handle = this[_handle];
    if (handle)
      return handle;
    try {
      var adapter = this[_adapter];
      var normalized = adapter.normalizeQuery(this[_strings], this[_values]);
      handle = adapter.createQueryHandle(normalized[0], normalized[1], this[_flags]);
    } catch (error) {
      this[_queryStatus] |= SQLQueryStatus.error | SQLQueryStatus.invalidHandle;
      if (!rejecting)
        this.reject(error);
      return null;
    }
    this[_handle] = handle;
    return handle;
  }

  // The asynchronous start waits one microtask between the handle and the handler, so a cancel
  // right after the start still reaches the pool handler first.
  [_start](later) {
    if (this[_queryStatus] & startedOrFailed)
      return;
    if (this[_flags] & SQLQueryFlags.notTagged) {
      this.reject(this[_adapter].notTaggedCallError());
      return;
    }
    this[_queryStatus] |= SQLQueryStatus.executed;
    var handle = this[_getHandle]();
    if (!handle)
      return;
    if (later)
      return PromiseBase.resolve().then(() => this.#callHandler(handle));
    this.#callHandler(handle);
  }

  #callHandler(handle) {
    try {
      return this[_handler](this, handle);
    } catch (error) {
      this[_queryStatus] |= SQLQueryStatus.error;
      this.reject(error);
    }
  }

  #startLater() {
    var started = this[_start](true);
    if (started)
      promiseCatch.@call(started, ignoreRejection);
  }

  get active() {
    return (this[_queryStatus] & SQLQueryStatus.active) !== 0;
  }

  set active(value) {
    var status = this[_queryStatus];
    if (status & (SQLQueryStatus.cancelled | SQLQueryStatus.error))
      return;
    this[_queryStatus] = value ? status | SQLQueryStatus.active : status & ~SQLQueryStatus.active;
  }

  get cancelled() {
    return (this[_queryStatus] & SQLQueryStatus.cancelled) !== 0;
  }

  resolve(value) {
    this[_queryStatus] &= ~SQLQueryStatus.active;
    var handle = this[_getHandle]();
    if (!handle)
      return;
    if (typeof handle.done === "function")
      handle.done();
    this[_resolve](value);
  }

  reject(reason) {
    var status = (this[_queryStatus] & ~SQLQueryStatus.active) | SQLQueryStatus.error;
    this[_queryStatus] = status;
    if (!(status & SQLQueryStatus.invalidHandle)) {
      var handle = this[_getHandle](true);
      if (handle && typeof handle.done === "function")
        handle.done();
    }
    this[_reject](reason);
  }

  cancel() {
    var status = this[_queryStatus];
    if (status & SQLQueryStatus.cancelled)
      return this;
    this[_queryStatus] = status | SQLQueryStatus.cancelled;
    if (status & SQLQueryStatus.executed) {
      var handle = this[_getHandle]();
      if (handle && typeof handle.cancel === "function")
        handle.cancel();
    }
    return this;
  }

  execute() {
    this[_start](false);
    return this;
  }

  async run() {
    if (this[_flags] & SQLQueryFlags.notTagged)
      throw this[_adapter].notTaggedCallError();
    await this[_start](true);
    return this;
  }

  raw() {
    var handle = this[_getHandle]();
    if (handle)
      handle.setMode(SQLQueryResultMode.raw);
    return this;
  }

  values() {
    var handle = this[_getHandle]();
    if (handle)
      handle.setMode(SQLQueryResultMode.values);
    return this;
  }

  simple() {
    this[_flags] |= SQLQueryFlags.simple;
    return this;
  }

  then(onFulfilled, onRejected) {
    this.#startLater();
    var result = promiseThen.@call(this, onFulfilled, onRejected);
    if (arguments.length > 1 && onRejected != null)
      promiseCatch.@call(result, ignoreRejection);
    return result;
  }

  catch(onRejected) {
    if (this[_flags] & SQLQueryFlags.notTagged)
      throw this[_adapter].notTaggedCallError();
    this.#startLater();
    var result = promiseCatch.@call(this, onRejected);
    promiseCatch.@call(result, ignoreRejection);
    return result;
  }

  finally(onFinally) {
    if (this[_flags] & SQLQueryFlags.notTagged)
      throw this[_adapter].notTaggedCallError();
    this.#startLater();
    return promiseFinally.@call(this, onFinally);
  }

  get [Symbol.toStringTag]() {
    return "Query";
  }

  [inspectCustom]() {
    var status = this[_queryStatus];
    var words = [];
    if (status & SQLQueryStatus.active)
      words.push("active");
    if (status & SQLQueryStatus.cancelled)
      words.push("cancelled");
    if (status & SQLQueryStatus.executed)
      words.push("executed");
    if (status & SQLQueryStatus.error)
      words.push("error");
    return "Query { " + words.join(" ") + " }";
  }
}

export default {
  Query,
  SQLQueryFlags,
  SQLQueryResultMode,
  SQLQueryStatus,
  _resolve,
  _reject,
  _handle,
  _handler,
  _queryStatus,
  _strings,
  _values,
  _flags,
  _results,
  _adapter,
};
