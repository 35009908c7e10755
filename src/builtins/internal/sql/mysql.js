// internal:sql/mysql: the MySQL and MariaDB adapter of kiv:sql: a pool of native connections
// (@lazy(mysql_binding)) with reserved connections and an even spread of shared queries, MySQL's
// transaction statements and backtick quoting, and the callbacks through which native results
// settle script queries.
var { Query, SQLQueryFlags, _results, _handle } = require("internal:sql/query");
var { SQLResultArray, SSLMode, normalizeQuery, dialects, adapterErrors, parseCloseTimeout, defineCommonAdapterMethods } = require("internal:sql/shared");
var { MySQLError } = require("internal:sql/errors");

var { createConnection: createNativeConnection, createQuery, init } = @lazy(mysql_binding);

var dialect = dialects.mysql;
var errors = adapterErrors("mysql");
var ErrorClass = Error;
var SetClass = Set;
var ceil = Math.ceil;
var max = Math.max;
var setTimer = setTimeout;
var clearTimer = clearTimeout;
var PromiseClass = Promise;
var promiseThen = Promise.prototype.then;

function wrapError(error) {
  if (error instanceof ErrorClass)
    return error;
  return new MySQLError(error.message, error);
}

function removeQuery(queries, query) {
  if (!queries)
    return;
  var index = queries.indexOf(query);
  if (index !== -1)
    queries.splice(index, 1);
}

init(
  function onResolve(query, result, commandTag, count, queries, isLast, lastInsertRowid, affectedRows) {
    result.count = count || 0;
    result.lastInsertRowid = lastInsertRowid;
    result.affectedRows = affectedRows || 0;
    var collected = query[_results];
    if (collected === undefined || collected === null) {
      query[_results] = result;
    } else if (collected instanceof SQLResultArray) {
      query[_results] = [collected, result];
    } else {
      collected.push(result);
    }
    if (!isLast) {
      query[_handle]?.setPendingValue(new SQLResultArray());
      return;
    }
    removeQuery(queries, query);
    try {
      query.resolve(query[_results]);
    } catch {}
  },
  function onReject(query, error, queries) {
    error = wrapError(error);
    removeQuery(queries, query);
    try {
      query.reject(error);
    } catch {}
  },
);

var PooledConnectionState = { pending: 0, connected: 1, closed: 2 };
var PooledConnectionFlags = { canBeConnected: 1, reserved: 2, preReserved: 4 };

// Authentication failures: retrying them would only repeat the refusal.
var noRetryCodes = new SetClass([
  "ERR_MYSQL_PASSWORD_REQUIRED",
  "ERR_MYSQL_MISSING_AUTH_DATA",
  "ERR_MYSQL_FAILED_TO_ENCRYPT_PASSWORD",
  "ERR_MYSQL_INVALID_PUBLIC_KEY",
  "ERR_MYSQL_UNSUPPORTED_PROTOCOL_VERSION",
  "ERR_MYSQL_UNSUPPORTED_AUTH_PLUGIN",
  "ERR_MYSQL_AUTHENTICATION_FAILED",
]);

class PooledMySQLConnection {
  adapter;
  connection = null;
  state = PooledConnectionState.pending;
  storedError = null;
  queries = new SetClass();
  onFinish = null;
  connectionInfo;
  flags = 0;
  queryCount = 0;

  constructor(connectionInfo, adapter) {
    this.adapter = adapter;
    this.connectionInfo = connectionInfo;
    this.#start();
  }

  #start() {
    var onConnected = this.#onConnected.bind(this);
    var onClose = this.#onClose.bind(this);
    promiseThen.@call(PooledMySQLConnection.createConnection(this.connectionInfo, onConnected, onClose), connection => {
      if (connection && this.state === PooledConnectionState.pending && !this.connection)
        this.connection = connection;
    });
  }

  static async createConnection(options, onConnected, onClose) {
    var {
      hostname,
      port,
      username,
      tls,
      query,
      database,
      sslMode,
      idleTimeout = 0,
      connectionTimeout = 30000,
      maxLifetime = 0,
      prepare = true,
      path,
      allowPublicKeyRetrieval = false,
    } = options;
    var password = options.password;
    try {
      if (typeof password === "function") {
        password = password();
        if (password && typeof password.then === "function")
          password = await password;
      }
      return createNativeConnection(
        hostname || "",
        Number(port),
        username || "",
        password || "",
        database || "",
        sslMode || SSLMode.disable,
        tls || null,
        query || "",
        path || "",
        onConnected,
        onClose,
        idleTimeout,
        connectionTimeout,
        maxLifetime,
        !prepare,
        !!allowPublicKeyRetrieval,
      );
    } catch (error) {
      process.nextTick(onClose, error);
      return null;
    }
  }

  #onConnected(error, connection) {
    if (error)
      error = wrapError(error);
    else
      this.connection = connection;
    this.connectionInfo.onconnect?.(error);
    this.storedError = error;
    if (!error)
      this.flags |= PooledConnectionFlags.canBeConnected;
    this.state = error ? PooledConnectionState.closed : PooledConnectionState.connected;
    var onFinish = this.onFinish;
    if (onFinish) {
      this.adapter.totalQueries -= this.queryCount;
      this.queryCount = 0;
      this.flags &= ~(PooledConnectionFlags.reserved | PooledConnectionFlags.preReserved);
      if (error)
        onFinish(error);
      else
        this.close();
      return;
    }
    this.adapter.release(this, true);
  }

  #onClose(error) {
    error = wrapError(error);
    this.connectionInfo.onclose?.(error);
    this.state = PooledConnectionState.closed;
    this.connection = null;
    this.storedError = error;
    this.adapter.readyConnections.delete(this);
    var handlers = [...this.queries];
    this.queries.clear();
    // totalQueries stays the sum of the connections' counts, so a close never waits on them.
    this.adapter.totalQueries -= this.queryCount;
    this.queryCount = 0;
    this.flags &= ~PooledConnectionFlags.reserved;
    for (var handler of handlers) {
      try {
        handler(error);
      } catch {}
    }
    this.onFinish?.(error);
    this.adapter.release(this, true);
  }

  onClose(handler) {
    this.queries.add(handler);
  }

  bindQuery(query, handler) {
    this.queries.add(handler);
    var settled = () => {
      this.queries.delete(handler);
      this.adapter.release(this);
    };
    promiseThen.@call(query, settled, settled);
  }

  close() {
    try {
      if (this.state === PooledConnectionState.connected)
        this.connection?.close();
    } catch {}
  }

  flush() {
    this.connection?.flush();
  }

  retry() {
    if (this.adapter.closed)
      return false;
    if (!(this.flags & PooledConnectionFlags.canBeConnected) && noRetryCodes.has(this.storedError?.code))
      return false;
    this.storedError = null;
    this.state = PooledConnectionState.pending;
    this.#start();
    return true;
  }
}

class MySQLAdapter {
  connectionInfo;
  connections;
  readyConnections = new SetClass();
  waitingQueue = [];
  reservedQueue = [];
  poolStarted = false;
  closed = false;
  totalQueries = 0;
  onAllQueriesFinished = null;

  constructor(connectionInfo) {
    this.connectionInfo = connectionInfo;
    this.connections = new Array(connectionInfo.max);
  }

  supportsReservedConnections() {
    return true;
  }

  getConnectionForQuery(pooled) {
    return pooled.connection;
  }

  attachConnectionCloseHandler(pooled, handler) {
    pooled.queries.add(handler);
  }

  detachConnectionCloseHandler(pooled, handler) {
    pooled.queries.delete(handler);
  }

  array() {
    throw new ErrorClass("MySQL doesn't support arrays");
  }

  getTransactionCommands(options) {
    return {
      BEGIN: options ? "START TRANSACTION " + options : "START TRANSACTION",
      COMMIT: "COMMIT",
      ROLLBACK: "ROLLBACK",
      SAVEPOINT: "SAVEPOINT",
      RELEASE_SAVEPOINT: "RELEASE SAVEPOINT",
      ROLLBACK_TO_SAVEPOINT: "ROLLBACK TO SAVEPOINT",
    };
  }

  getDistributedTransactionCommands(name) {
    if (!this.validateDistributedTransactionName(name).valid)
      return null;
    return {
      BEGIN: `XA START '${name}'`,
      COMMIT: `XA PREPARE '${name}'`,
      ROLLBACK: `XA ROLLBACK '${name}'`,
      BEFORE_COMMIT_OR_ROLLBACK: `XA END '${name}'`,
      SAVEPOINT: "SAVEPOINT",
      RELEASE_SAVEPOINT: "RELEASE SAVEPOINT",
      ROLLBACK_TO_SAVEPOINT: "ROLLBACK TO SAVEPOINT",
    };
  }

  validateTransactionOptions(options) {
    if (/^[A-Za-z ,]*$/.test(options))
      return { valid: true };
    return { valid: false, error: "Transaction options can only contain letters, spaces, and commas." };
  }

  validateDistributedTransactionName(name) {
    if (String(name).includes("'"))
      return { valid: false, error: "Distributed transaction name cannot contain single quotes." };
    return { valid: true };
  }

  getCommitDistributedSQL(name) {
    var validation = this.validateDistributedTransactionName(name);
    if (!validation.valid)
      throw new ErrorClass(validation.error);
    return `XA COMMIT '${name}'`;
  }

  getRollbackDistributedSQL(name) {
    var validation = this.validateDistributedTransactionName(name);
    if (!validation.valid)
      throw new ErrorClass(validation.error);
    return `XA ROLLBACK '${name}'`;
  }

  normalizeQuery(strings, values) {
    return normalizeQuery(strings, values, dialect);
  }

  createQueryHandle(sql, values, flags) {
    if (!(flags & SQLQueryFlags.allowUnsafeTransaction) && this.connectionInfo.max !== 1) {
      var upper = sql.trim().toUpperCase();
      if (upper.startsWith("BEGIN") || upper.startsWith("START TRANSACTION"))
        throw new MySQLError("Only use sql.begin, sql.reserved or max: 1", { code: "ERR_MYSQL_UNSAFE_TRANSACTION" });
    }
    return createQuery(sql, values, new SQLResultArray(), undefined, !!(flags & SQLQueryFlags.bigint), !!(flags & SQLQueryFlags.simple));
  }

  #take(pooled) {
    pooled.queryCount++;
    this.totalQueries++;
  }

  // Gives waiting shared queries to the least busy ready connections, no one past its share.
  #spread() {
    var waiting = this.waitingQueue;
    if (waiting.length === 0)
      return;
    var cap = max(1, ceil((waiting.length + this.totalQueries) / this.connections.length));
    while (waiting.length > 0) {
      var candidates = [];
      for (var pooled of this.readyConnections)
        if (!(pooled.flags & PooledConnectionFlags.preReserved) && !(pooled.flags & PooledConnectionFlags.reserved) && pooled.queryCount < cap)
          candidates.push(pooled);
      if (candidates.length === 0)
        return;
      candidates.sort((a, b) => a.queryCount - b.queryCount);
      for (var pooled of candidates) {
        if (waiting.length === 0)
          return;
        this.#take(pooled);
        waiting.shift()(null, pooled);
      }
    }
  }

  connect(onConnected, reserved) {
    if (this.closed)
      return onConnected(this.connectionClosedError(), null);
    if (this.readyConnections.size === 0) {
      if (!this.poolStarted) {
        (reserved ? this.reservedQueue : this.waitingQueue).push(onConnected);
        this.poolStarted = true;
        var count = this.connections.length;
        for (var i = 0; i < count; i++) {
          var pooled = new PooledMySQLConnection(this.connectionInfo, this);
          if (i === 0 && reserved)
            pooled.flags |= PooledConnectionFlags.preReserved;
          this.connections[i] = pooled;
        }
        return;
      }
      var retried = false;
      var anyOpen = false;
      var lastError = null;
      for (var pooled of this.connections) {
        if (!pooled)
          continue;
        if (pooled.state !== PooledConnectionState.closed) {
          anyOpen = true;
          continue;
        }
        if (!retried && pooled.retry())
          retried = true;
        else if (!retried && pooled.storedError)
          lastError = pooled.storedError;
      }
      if (retried || anyOpen) {
        (reserved ? this.reservedQueue : this.waitingQueue).push(onConnected);
        return;
      }
      return onConnected(lastError ?? this.connectionClosedError(), null);
    }
    if (reserved) {
      var fewest = null;
      for (var pooled of this.readyConnections) {
        if (pooled.flags & (PooledConnectionFlags.reserved | PooledConnectionFlags.preReserved))
          continue;
        if (pooled.queryCount === 0) {
          pooled.flags |= PooledConnectionFlags.reserved;
          this.#take(pooled);
          this.readyConnections.delete(pooled);
          return onConnected(null, pooled);
        }
        if (!fewest || pooled.queryCount < fewest.queryCount)
          fewest = pooled;
      }
      if (fewest)
        fewest.flags |= PooledConnectionFlags.preReserved;
      this.reservedQueue.push(onConnected);
      return;
    }
    this.waitingQueue.push(onConnected);
    this.#spread();
  }

  release(pooled, connectingEvent = false) {
    if (!connectingEvent && pooled.queryCount > 0) {
      pooled.queryCount--;
      this.totalQueries--;
    }
    if (pooled.queryCount === 0) {
      pooled.flags &= ~(PooledConnectionFlags.reserved | PooledConnectionFlags.preReserved);
    }
    if (this.onAllQueriesFinished && !this.hasPendingQueries())
      this.onAllQueriesFinished();
    if (pooled.state !== PooledConnectionState.connected) {
      if (pooled.storedError && !this.hasConnectionsAvailable()) {
        var callbacks = this.waitingQueue.concat(this.reservedQueue);
        this.waitingQueue = [];
        this.reservedQueue = [];
        for (var callback of callbacks)
          callback(pooled.storedError, pooled);
      }
      return;
    }
    if (pooled.queryCount === 0 && this.reservedQueue.length > 0) {
      pooled.flags |= PooledConnectionFlags.reserved;
      this.#take(pooled);
      this.readyConnections.delete(pooled);
      this.reservedQueue.shift()(pooled.storedError, pooled);
      return;
    }
    if (pooled.flags & PooledConnectionFlags.reserved)
      return;
    this.readyConnections.add(pooled);
    this.#spread();
  }

  flush() {
    if (this.closed)
      return;
    for (var pooled of this.connections)
      if (pooled?.state === PooledConnectionState.connected)
        pooled.flush();
  }

  hasConnectionsAvailable() {
    if (this.readyConnections.size > 0)
      return true;
    if (this.poolStarted)
      for (var pooled of this.connections)
        if (pooled && pooled.state !== PooledConnectionState.closed)
          return true;
    return false;
  }

  hasPendingQueries() {
    return this.waitingQueue.length > 0 || this.reservedQueue.length > 0 || (this.poolStarted && this.totalQueries > 0);
  }

  isConnected() {
    if (this.readyConnections.size > 0)
      return true;
    if (this.poolStarted)
      for (var pooled of this.connections)
        if (pooled?.state === PooledConnectionState.connected)
          return true;
    return false;
  }

  #closePool() {
    var callbacks = this.waitingQueue.concat(this.reservedQueue);
    this.waitingQueue = [];
    this.reservedQueue = [];
    for (var callback of callbacks)
      callback(this.connectionClosedError(), null);
    var finished = [];
    if (this.poolStarted) {
      this.poolStarted = false;
      for (var i = 0; i < this.connections.length; i++) {
        var pooled = this.connections[i];
        if (pooled && (pooled.state === PooledConnectionState.pending || pooled.state === PooledConnectionState.connected)) {
          finished.push(new PromiseClass(resolve => {
            pooled.onFinish = resolve;
          }));
          pooled.close();
        }
        this.connections[i] = undefined;
      }
    }
    this.readyConnections.clear();
    return PromiseClass.all(finished);
  }

  async close(options) {
    if (this.closed)
      return;
    var timeout = parseCloseTimeout(options);
    this.closed = true;
    if (this.hasPendingQueries()) {
      await new PromiseClass(resolve => {
        var timer;
        this.onAllQueriesFinished = () => {
          clearTimer(timer);
          resolve();
        };
        if (timeout) {
          timer = setTimer(resolve, timeout * 1000);
          timer.unref?.();
        }
      });
      this.onAllQueriesFinished = null;
    }
    await this.#closePool();
  }
}
defineCommonAdapterMethods(MySQLAdapter.prototype, dialect, errors);

export default { MySQLAdapter };
