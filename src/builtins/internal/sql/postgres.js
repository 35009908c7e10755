// internal:sql/postgres: the PostgreSQL adapter of the sql interface: a pool of native connections
// (up to `max`), each running one pool query at a time or serving one reservation, with waiters
// queued in arrival order when all are busy; the query handles that send a query on a connection
// and settle it from the native callbacks; PostgreSQL's transaction and savepoint commands.
var shared = require("internal:sql/shared");
var { PostgresError } = require("internal:sql/errors");
var { SQLQueryFlags } = require("internal:sql/query");
var { SQLResultArray, SQLArrayParameter, normalizeQuery, dialects, adapterErrors } = shared;

var native = @lazy(postgres_binding);
var dialect = dialects.postgres;
var errors = adapterErrors("postgres");
var isArray = Array.isArray;
var PromiseClass = Promise;
var SetClass = Set;
var setTimer = setTimeout;
var clearTimer = clearTimeout;

function postgresError(record) {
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
  cancel() {}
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

class PostgresAdapter {
  options;
  closed = false;
  connections = [];
  waiters = [];
  #onIdle = null;

  constructor(options) {
    this.options = options;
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

  // A free connection now, a new one while under `max`, else a place in the queue.
  connect(onConnected, reserved) {
    if (this.closed)
      return onConnected(this.connectionClosedError(), null);
    for (var connection of this.connections) {
      if (connection.ready && !connection.taken) {
        this.#take(connection, reserved);
        return onConnected(null, connection);
      }
    }
    if (this.connections.length < this.options.max) {
      this.#open({ onConnected, reserved });
      return;
    }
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
    if (this.closed)
      return;
    var waiter = this.waiters.shift();
    if (waiter) {
      this.#take(connection, waiter.reserved);
      waiter.onConnected(null, connection);
    }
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
    var opened = native.createConnection(this.options, error => this.#connected(connection, error), error => this.#closed(connection, error));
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
