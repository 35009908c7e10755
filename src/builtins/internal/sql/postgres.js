// internal:sql/postgres: the PostgreSQL adapter of the sql interface: a pool of native connections
// (up to `max`), each serving one reservation or the pool's queries, which are pipelined onto busy
// connections once `max` are open (waiters queue in arrival order behind reservations); the query
// handles that send a query on a connection, cancel it and settle it from the native callbacks;
// LISTEN/NOTIFY on a connection of its own; PostgreSQL's transaction and savepoint commands.
var shared = require("internal:sql/shared");
var { PostgresError } = require("internal:sql/errors");
var { SQLQueryFlags } = require("internal:sql/query");
var { SQLResultArray, SQLArrayParameter, normalizeQuery, dialects, adapterErrors } = shared;

var native = @lazy(postgres_binding);
var dialect = dialects.postgres;
var errors = adapterErrors("postgres");
var isArray = Array.isArray;
var ErrorClass = Error;
var PromiseClass = Promise;
var promiseCatch = Promise.prototype.catch;
var SetClass = Set;
var setTimer = setTimeout;
var clearTimer = clearTimeout;
var MapClass = Map;
var minimum = Math.min;
var longestReconnectDelay = 5000;

function postgresError(record) {
  if (record instanceof ErrorClass)
    return record;
  return new PostgresError(record.message, record);
}

function resultOf(rows, command, count) {
  if (!(rows instanceof SQLResultArray)) {
    var result = new SQLResultArray();
    for (var i = 0; i < rows.length; i++)
      result.push(rows[i]);
    rows = result;
  }
  rows.command = command;
  rows.count = count;
  return rows;
}

// Native results come as rows, command, count per statement; several statements give an array.
function onResolve(handle, flat) {
  var value;
  if (flat.length <= 3) {
    value = flat.length ? resultOf(flat[0], flat[1], flat[2]) : new SQLResultArray();
  } else {
    value = [];
    for (var i = 0; i < flat.length; i += 3)
      value.push(resultOf(flat[i], flat[i + 1], flat[i + 2]));
  }
  handle.settled();
  handle.query.resolve(value);
}

// A row that could not be made comes as the thrown value; everything else as an error record.
function onReject(handle, reason, thrown) {
  // The server ends the session after a FATAL error: no later query may pick the connection.
  if (!thrown && (reason.severity === "FATAL" || reason.severity === "PANIC") && handle.connection)
    handle.connection.ready = false;
  handle.settled();
  handle.query.reject(thrown ? reason : postgresError(reason));
}

native.init(onResolve, onReject);

class QueryHandle {
  text;
  values;
  flags;
  mode = 0;
  query = null;
  connection = null;

  constructor(text, values, flags) {
    this.text = text;
    this.values = values;
    this.flags = flags;
  }

  run(connection, query) {
    if (!connection.open)
      throw errors.connectionClosedError();
    this.query = query;
    this.connection = connection;
    connection.running++;
    var failure;
    try {
      failure = native.run(connection.id, this, this.text, this.values, undefined, new SQLResultArray(),
        (this.flags & SQLQueryFlags.bigint) !== 0, (this.flags & SQLQueryFlags.simple) !== 0, this.mode);
    } catch (error) {
      this.settled();
      throw error;
    }
    if (failure) {
      this.settled();
      query.reject(postgresError(failure));
    }
  }

  settled() {
    var connection = this.connection;
    if (!connection)
      return;
    this.connection = null;
    connection.running--;
    connection.pool.idle(connection);
  }

  setMode(mode) {
    this.mode = mode;
  }

  done() {}

  // A query still queued in the connection is dropped here; one the server has is cancelled there
  // and rejects with its error.
  cancel() {
    var connection = this.connection;
    if (!connection || !connection.open || !connection.id)
      return;
    if (native.cancel(connection.id, this)) {
      this.settled();
      this.query.reject(errors.queryCancelledError());
    }
  }
}

class PooledConnection {
  pool;
  id = 0;
  open = true;
  ready = false;
  reserved = false;
  taken = false;
  running = 0;
  closeHandlers = new SetClass();
  waiter = null; // the connect callback this connection was opened for

  constructor(pool) {
    this.pool = pool;
  }

  close() {
    if (this.open && this.id)
      native.close(this.id);
  }

  flush() {
    if (this.open && this.id)
      native.flush(this.id);
  }

  onClose(handler) {
    this.closeHandlers.add(handler);
  }
}

// A server WARNING is worth a line when nobody asked for notices; NOTICE, INFO and the rest are not.
function defaultNotice(notice) {
  if (notice.severity === "WARNING")
    process.emitWarning(notice.message, "PostgresWarning");
}

// A channel is an identifier of its own: a dot is part of the name, not a schema.
function quoteChannel(channel) {
  if (channel.indexOf("\0") !== -1)
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "channel", channel, "must not contain null bytes");
  return '"' + channel.replaceAll('"', '""') + '"';
}

// LISTEN runs on a connection the pool never hands out, which keeps the process alive while a
// channel is listened to. When it drops it reconnects (at once, then waiting longer after each
// failure) and listens on every channel again; notifications sent meanwhile are lost, as the server
// keeps none for a session that is gone.
class NotificationListener {
  adapter;
  channels = new MapClass(); // name -> { callbacks: Set of { onnotify, onlisten }, listened }
  id = 0;
  opening = null; // the promise of the connection's number
  delay = 0;
  timer = null;

  constructor(adapter) {
    this.adapter = adapter;
  }

  async listen(channel, onnotify, onlisten) {
    var record = this.channels.get(channel);
    if (!record) {
      record = { callbacks: new SetClass(), listened: null };
      this.channels.set(channel, record);
      record.listened = this.#run("LISTEN " + quoteChannel(channel));
      promiseCatch.@call(record.listened, () => {
        if (this.channels.get(channel) === record)
          this.channels.delete(channel);
        this.#hold();
      });
    }
    var entry = { onnotify, onlisten };
    record.callbacks.add(entry);
    this.#hold();
    try {
      await record.listened;
    } catch (error) {
      record.callbacks.delete(entry);
      throw error;
    }
    onlisten?.();
    return { state: { channel }, unlisten: () => this.unlisten(channel, entry) };
  }

  // One callback of the channel, or all of them; the last one gone ends the LISTEN.
  async unlisten(channel, entry) {
    var record = this.channels.get(channel);
    if (!record)
      return;
    if (entry)
      record.callbacks.delete(entry);
    else
      record.callbacks.clear();
    if (record.callbacks.size)
      return;
    this.channels.delete(channel);
    this.#hold();
    if (this.id)
      await this.#run("UNLISTEN " + quoteChannel(channel));
  }

  close() {
    this.channels.clear();
    if (this.timer)
      clearTimer(this.timer);
    this.timer = null;
    if (this.id)
      native.close(this.id);
  }

  #hold() {
    if (this.id)
      native.keepAlive(this.id, this.channels.size > 0);
  }

  #notify(channel, payload, processId) {
    var record = this.channels.get(channel);
    if (!record)
      return;
    for (var entry of [...record.callbacks])
      entry.onnotify(payload, { channel, processId });
  }

  #connection() {
    return (this.opening ??= new PromiseClass((resolve, reject) => {
      var id = 0;
      var failed = error => {
        this.opening = null;
        reject(postgresError(error));
      };
      var opened = native.createConnection(this.adapter.options, error => {
        if (error)
          return failed(error);
        this.id = id;
        this.delay = 0;
        this.#hold();
        resolve(id);
      }, () => this.#closed(id), (channel, payload, processId) => this.#notify(channel, payload, processId), this.adapter.onnotice);
      if (typeof opened === "number")
        id = opened;
      else
        failed(opened);
    }));
  }

  async #run(text) {
    var id = await this.#connection();
    return new PromiseClass((resolve, reject) => {
      var target = { connection: null, settled() {}, query: { resolve, reject } };
      var failure = native.run(id, target, text, [], undefined, new SQLResultArray(), false, true, 0);
      if (failure)
        reject(postgresError(failure));
    });
  }

  #closed(id) {
    if (!id || this.id !== id)
      return;
    this.id = 0;
    this.opening = null;
    this.#reconnect();
  }

  #reconnect() {
    if (this.adapter.closed || !this.channels.size || this.timer)
      return;
    this.timer = setTimer(() => {
      this.timer = null;
      this.#listenAgain();
    }, this.delay);
    this.delay = minimum(longestReconnectDelay, this.delay * 2 || 100);
  }

  async #listenAgain() {
    var names = [...this.channels.keys()];
    if (this.adapter.closed || !names.length)
      return;
    try {
      await this.#run(names.map(name => "LISTEN " + quoteChannel(name)).join("; "));
    } catch {
      // A connection that opened and dropped again reconnects through its close.
      if (!this.id)
        this.#reconnect();
      return;
    }
    for (var name of names) {
      var record = this.channels.get(name);
      for (var entry of record ? [...record.callbacks] : [])
        entry.onlisten?.();
    }
  }
}

class PostgresAdapter {
  options;
  closed = false;
  connections = [];
  waiters = [];
  onnotice;
  notifyText = "select pg_notify($1, $2)";
  #onIdle = null;
  #listener = null;

  constructor(options) {
    this.options = options;
    this.onnotice = options.onnotice ?? defaultNotice;
  }

  async listen(channel, onnotify, onlisten) {
    if (this.closed)
      throw this.connectionClosedError();
    channel = String(channel);
    if (typeof onnotify !== "function")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "onnotify", "function", onnotify);
    if (onlisten !== undefined && typeof onlisten !== "function")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "onlisten", "function", onlisten);
    return (this.#listener ??= new NotificationListener(this)).listen(channel, onnotify, onlisten);
  }

  async unlisten(channel) {
    await this.#listener?.unlisten(String(channel));
  }

  normalizeQuery(strings, values) {
    return normalizeQuery(strings, values, dialect);
  }

  createQueryHandle(text, values, flags) {
    return new QueryHandle(text, values ?? [], flags);
  }

  supportsReservedConnections() {
    return true;
  }

  isConnected() {
    return this.connections.some(connection => connection.ready);
  }

  // A free connection now, a new one while under `max`, for a pool query the least busy connection
  // that runs only pool queries (the query is pipelined behind theirs), else a place in the queue.
  connect(onConnected, reserved) {
    if (this.closed)
      return onConnected(this.connectionClosedError(), null);
    var connection = this.#free();
    if (connection) {
      this.#take(connection, reserved);
      return onConnected(null, connection);
    }
    if (this.connections.length < this.options.max) {
      this.#open({ onConnected, reserved });
      return;
    }
    connection = reserved || this.waiters.length ? null : this.#shared();
    if (connection)
      return onConnected(null, connection);
    this.waiters.push({ onConnected, reserved });
  }

  release(connection) {
    connection.reserved = false;
    this.idle(connection);
  }

  // A connection whose pool query settled or whose reservation ended goes to the next waiter.
  idle(connection) {
    if (connection.running > 0)
      return;
    this.#checkIdle();
    // A connection the server is ending stays taken until it closes; its waiters get a new one.
    if (connection.reserved || !connection.open || !connection.ready)
      return;
    connection.taken = false;
    this.#serveWaiters();
  }

  // Waiters in arrival order: a free connection for any, a shared one for pool queries.
  #serveWaiters() {
    while (!this.closed && this.waiters.length) {
      var waiter = this.waiters[0];
      var connection = this.#free();
      if (connection)
        this.#take(connection, waiter.reserved);
      else if (!waiter.reserved)
        connection = this.#shared();
      if (!connection)
        return;
      this.waiters.shift();
      waiter.onConnected(null, connection);
    }
  }

  #free() {
    for (var connection of this.connections) {
      if (connection.ready && !connection.taken)
        return connection;
    }
    return null;
  }

  // While a connection is still opening, queries wait for it rather than pile onto the first ready one.
  #shared() {
    var best = null;
    for (var connection of this.connections) {
      if (connection.open && !connection.ready)
        return null;
      if (connection.ready && !connection.reserved && connection.running > 0 && (!best || connection.running < best.running))
        best = connection;
    }
    return best;
  }

  attachConnectionCloseHandler(connection, handler) {
    connection.closeHandlers.add(handler);
  }

  detachConnectionCloseHandler(connection, handler) {
    connection.closeHandlers.delete(handler);
  }

  flush() {
    for (var connection of this.connections)
      connection.flush();
  }

  // Waits for running queries (at most `timeout` seconds when given), then ends every connection.
  async close(options) {
    this.closed = true;
    this.#listener?.close();
    var waiters = this.waiters;
    this.waiters = [];
    for (var waiter of waiters)
      waiter.onConnected(this.connectionClosedError(), null);
    var timeout = Number(options?.timeout ?? 0);
    if (this.connections.some(connection => connection.running > 0)) {
      await new PromiseClass(resolve => {
        var timer = timeout > 0 ? setTimer(resolve, timeout * 1000) : null;
        this.#onIdle = () => {
          if (timer)
            clearTimer(timer);
          resolve();
        };
      });
    }
    for (var connection of this.connections.slice())
      connection.close();
  }

  getTransactionCommands(options) {
    var begin = "BEGIN";
    if (options)
      begin += " " + options;
    return {
      BEGIN: begin,
      COMMIT: "COMMIT",
      ROLLBACK: "ROLLBACK",
      SAVEPOINT: "SAVEPOINT",
      RELEASE_SAVEPOINT: "RELEASE SAVEPOINT",
      ROLLBACK_TO_SAVEPOINT: "ROLLBACK TO SAVEPOINT",
    };
  }

  getDistributedTransactionCommands(name) {
    return { ...this.getTransactionCommands(), COMMIT: "PREPARE TRANSACTION " + quoteLiteral(name) };
  }

  getCommitDistributedSQL(name) {
    return "COMMIT PREPARED " + quoteLiteral(name);
  }

  getRollbackDistributedSQL(name) {
    return "ROLLBACK PREPARED " + quoteLiteral(name);
  }

  array(values, typeNameOrID) {
    return new SQLArrayParameter(arrayLiteral(values), arrayType(values, typeNameOrID));
  }

  #take(connection, reserved) {
    connection.taken = true;
    connection.reserved = !!reserved;
  }

  #checkIdle() {
    if (this.#onIdle && !this.connections.some(connection => connection.running > 0)) {
      var onIdle = this.#onIdle;
      this.#onIdle = null;
      onIdle();
    }
  }

  #open(waiter) {
    var connection = new PooledConnection(this);
    connection.waiter = waiter;
    this.#take(connection, waiter.reserved);
    this.connections.push(connection);
    var opened = native.createConnection(this.options, error => this.#connected(connection, error), error => this.#closed(connection, error),
      undefined, this.onnotice);
    if (typeof opened === "number") {
      connection.id = opened;
      return;
    }
    this.#closed(connection, opened);
  }

  #connected(connection, error) {
    var waiter = connection.waiter;
    connection.waiter = null;
    if (error) {
      waiter?.onConnected(postgresError(error), null);
      return;
    }
    connection.ready = true;
    this.options.onconnect?.(null);
    waiter?.onConnected(null, connection);
    this.#serveWaiters();
  }

  #closed(connection, error) {
    if (!connection.open)
      return;
    connection.open = false;
    connection.ready = false;
    var index = this.connections.indexOf(connection);
    if (index !== -1)
      this.connections.splice(index, 1);
    var waiter = connection.waiter;
    connection.waiter = null;
    var reason = postgresError(error);
    waiter?.onConnected(reason, null);
    for (var handler of connection.closeHandlers)
      handler(reason);
    this.options.onclose?.(reason);
    // A waiter queued behind a connection that is gone gets a new one.
    if (!this.closed && this.waiters.length && this.connections.length < this.options.max)
      this.#open(this.waiters.shift());
    this.#checkIdle();
  }
}
shared.defineCommonAdapterMethods(PostgresAdapter.prototype, dialect, errors);

function quoteLiteral(text) {
  text = String(text);
  if (text.indexOf("\0") !== -1)
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "name", text, "must not contain null bytes");
  return "'" + text.replaceAll("'", "''") + "'";
}

// The element type sql.array names, or one read from the first non-null value.
function arrayType(values, typeNameOrID) {
  if (typeof typeNameOrID === "string" && typeNameOrID) {
    if (!/^[A-Za-z_][A-Za-z0-9_ ]*$/.test(typeNameOrID))
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "type", typeNameOrID, "must be a type name");
    return typeNameOrID;
  }
  var first = isArray(values) ? values.find(value => value !== null && value !== undefined) : undefined;
  switch (typeof first) {
    case "number":
      return values.every(value => value === null || value === undefined || Number.isInteger(value)) ? "int4" : "float8";
    case "bigint":
      return "int8";
    case "boolean":
      return "bool";
    case "object":
      return first instanceof Date ? "timestamptz" : "jsonb";
  }
  return "text";
}

function arrayElement(value) {
  if (value === null || value === undefined)
    return "NULL";
  if (isArray(value))
    return arrayLiteral(value);
  var text;
  if (value instanceof Date)
    text = value.toISOString();
  else if (typeof value === "object")
    text = JSON.stringify(value);
  else
    text = String(value);
  return '"' + text.replaceAll("\\", "\\\\").replaceAll('"', '\\"') + '"';
}

function arrayLiteral(values) {
  if (!isArray(values))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "values", "Array", values);
  return "{" + values.map(arrayElement).join(",") + "}";
}

export default { PostgresAdapter };
