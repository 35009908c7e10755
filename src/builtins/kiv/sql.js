// kiv:sql: the one interface to PostgreSQL, MySQL, MariaDB and SQLite. SQL(url or options) gives
// `sql`, a template tag whose queries are lazy Query objects, with unsafe and file queries,
// transactions with savepoints, distributed transactions and reserved connections; everything
// that differs per database is the adapter's (see internal:sql/shared for what an adapter offers).
var { Query, SQLQueryFlags } = require("internal:sql/query");
var shared = require("internal:sql/shared");
var { SQLError, PostgresError, MySQLError, SQLiteError } = require("internal:sql/errors");
var { SQLHelper, parseOptions, normalizeQuery, dialects, adapterErrors, parseCloseTimeout } = shared;

var isArray = Array.isArray;
var PromiseClass = Promise;
var promiseThen = Promise.prototype.then;
var promiseAll = Promise.all.bind(Promise);
var promiseRace = Promise.race.bind(Promise);
var SetClass = Set;
var kiv = Kiv;
var setTimer = setTimeout;
var clearTimer = clearTimeout;

var connectionState = { acceptQueries: 1, closed: 2 };
var noDistributedSupport = "This adapter doesn't support distributed transactions.";

function noop() {}

// An adapter whose module this build lacks, or that failed to load: options can still be read and
// templates translated, but every query and connection fails with the load error.
function unavailableAdapter(options, loadError) {
  var dialect = dialects[options.adapter];
  var adapter = {
    ...adapterErrors(options.adapter),
    closed: false,
    normalizeQuery: (strings, values) => normalizeQuery(strings, values, dialect),
    escapeIdentifier: dialect.escapeIdentifier,
    createQueryHandle() {
      throw loadError;
    },
    connect(onConnected) {
      onConnected(adapter.closed ? adapter.connectionClosedError() : loadError, null);
    },
    release: noop,
    isConnected: () => false,
    flush: noop,
    async close() {
      adapter.closed = true;
    },
    array() {
      throw loadError;
    },
    supportsReservedConnections: () => true,
    getTransactionCommands() {
      throw loadError;
    },
  };
  return adapter;
}

// The adapter class of each database, loaded when the first instance asks for it.
function loadAdapterClass(name) {
  switch (name) {
    case "sqlite":
      return require("internal:sql/sqlite").SQLiteAdapter;
    case "postgres":
      return require("internal:sql/postgres").PostgresAdapter;
    case "mysql":
    case "mariadb":
      return require("internal:sql/mysql").MySQLAdapter;
  }
  throw new Error("Unsupported adapter: " + name + ".");
}

function createAdapter(options) {
  var AdapterClass;
  try {
    AdapterClass = loadAdapterClass(options.adapter);
  } catch (error) {
    if (!dialects[options.adapter])
      throw error;
    return unavailableAdapter(options, error);
  }
  return new AdapterClass(options);
}

function invalidArgument(name, value, reason) {
  return @makeErrorWithCode(ERR_INVALID_ARG_VALUE, name, value, reason);
}

// Settles when every promise settles (fulfilled or rejected), without starting a lazy query.
function allSettled(promises) {
  return promiseAll(promises.map(promise => promiseThen.@call(promise, noop, noop)));
}

// True when the pending work settled before `timeout` seconds; the timer keeps nothing alive.
async function settledWithin(pending, timeout) {
  var timer;
  var expired = new PromiseClass(resolve => {
    timer = setTimer(() => resolve(false), timeout * 1000);
    timer?.unref?.();
  });
  var settled = await promiseRace([promiseThen.@call(allSettled(pending), () => true), expired]);
  clearTimer(timer);
  return settled;
}

function runHandle(query, handle, connection) {
  try {
    var running = handle.run(connection, query);
    if (running && typeof running.then === "function")
      promiseThen.@call(running, noop, error => query.reject(error));
  } catch (error) {
    query.reject(error);
  }
}

// The template tag of sql, a transaction's sql and a reserved sql: templates run, arrays and
// objects become helpers, a plain string is an identifier fragment.
function makeTag(makeQuery) {
  return function sql(strings, ...values) {
    if (isArray(strings)) {
      if (isArray(strings.raw))
        return makeQuery(strings, values, SQLQueryFlags.none);
      return new SQLHelper(strings, values);
    }
    if (strings !== null && typeof strings === "object" && !(strings instanceof Query) && !(strings instanceof SQLHelper))
      return new SQLHelper([strings], values);
    return makeQuery(strings, values, SQLQueryFlags.none);
  };
}

function unsafeFlags(args) {
  return SQLQueryFlags.unsafe | (!args || args.length === 0 ? SQLQueryFlags.simple : 0);
}

// `adapter` is given only by the testing module, which drives the interface with a recording one.
function createSQL(stringOrUrlOrOptions, definitelyOptionsButMaybeEmpty, adapter) {
  var connectionInfo = parseOptions(stringOrUrlOrOptions, definitelyOptionsButMaybeEmpty);
  var pool = adapter ?? createAdapter(connectionInfo);
  var bigintFlag = connectionInfo.bigint ? SQLQueryFlags.bigint : SQLQueryFlags.none;

  function connectionFor(pooled) {
    return pool.getConnectionForQuery ? pool.getConnectionForQuery(pooled) : pooled;
  }

  function supportsReserved() {
    return pool.supportsReservedConnections ? pool.supportsReservedConnections() : true;
  }

  function onPooledConnection(query, handle, error, pooled) {
    if (error)
      return query.reject(error);
    if (query.cancelled) {
      pool.release(pooled);
      return query.reject(pool.queryCancelledError());
    }
    if (pooled.bindQuery) {
      pooled.bindQuery(query, closeError => {
        if (closeError)
          query.reject(closeError);
        else if (query.cancelled)
          query.reject(pool.queryCancelledError());
      });
    }
    runHandle(query, handle, connectionFor(pooled));
  }

  function poolHandler(query, handle) {
    if (!handle || query.cancelled)
      return query.reject(pool.queryCancelledError());
    pool.connect((error, pooled) => onPooledConnection(query, handle, error, pooled));
  }

  function queryFromPool(strings, values, flags) {
    try {
      return new Query(strings, values, flags | bigintFlag, poolHandler, pool);
    } catch (error) {
      return PromiseClass.reject(error);
    }
  }

  // A query of a transaction or a reserved connection: it runs on that connection and is tracked
  // until it settles. Template queries need an accepting state; internal statements only an open one.
  function queryOnConnection(state, pooled, strings, values, flags, internal) {
    if (state.connectionState & connectionState.closed || (!internal && !(state.connectionState & connectionState.acceptQueries)))
      return PromiseClass.reject(pool.connectionClosedError());
    var query;
    try {
      query = new Query(strings, values, flags | bigintFlag | SQLQueryFlags.allowUnsafeTransaction, (query, handle) => {
        if (!handle || query.cancelled)
          return query.reject(pool.queryCancelledError());
        if (state.connectionState & connectionState.closed)
          return query.reject(pool.connectionClosedError());
        runHandle(query, handle, connectionFor(pooled));
      }, pool);
    } catch (error) {
      return PromiseClass.reject(error);
    }
    state.queries.add(query);
    var forget = () => state.queries.delete(query);
    promiseThen.@call(query, forget, forget);
    return query;
  }

  function newState(pooled) {
    return { connectionState: connectionState.acceptQueries, reject: null, queries: new SetClass(), pending: new SetClass(), pooled, savepoints: 0 };
  }

  function track(state, promise) {
    state.pending.add(promise);
    var forget = () => state.pending.delete(promise);
    promiseThen.@call(promise, forget, forget);
    return promise;
  }

  // A close of the connection under a transaction or reservation fails what still runs on it.
  function closeHandlerOf(state) {
    return error => {
      state.connectionState = connectionState.closed;
      var reason = error ?? pool.connectionClosedError();
      for (var query of state.queries)
        query.reject(reason);
      state.queries.clear();
      if (error && state.reject)
        state.reject(error);
    };
  }

  function accepting(state) {
    return !(state.connectionState & connectionState.closed) && (state.connectionState & connectionState.acceptQueries) !== 0;
  }

  // close(options) of a transaction or reservation: stop accepting queries; with a timeout, wait
  // that long for what still runs and stop there when it all settled; else `finish`.
  async function closeState(state, options, finish) {
    if (!accepting(state))
      return;
    state.connectionState &= ~connectionState.acceptQueries;
    var timeout = parseCloseTimeout(options);
    var pending = [...state.queries, ...state.pending];
    if (timeout > 0 && pending.length && (await settledWithin(pending, timeout)))
      return;
    await finish();
  }

  function cancelQueries(state) {
    for (var query of state.queries)
      query.cancel();
  }

  function transactionArguments(args, distributed) {
    if (pool.closed)
      throw pool.connectionClosedError();
    var options, fn;
    if (distributed) {
      options = args[0];
      fn = args[1];
      if (typeof options !== "string")
        throw invalidArgument("name", options, "must be a string");
    } else if (typeof args[0] === "function") {
      fn = args[0];
    } else {
      options = args[0];
      fn = args[1];
      if (typeof options !== "string")
        throw invalidArgument("options", options, "must be a string");
    }
    if (typeof fn !== "function")
      throw invalidArgument("fn", fn, "must be a function");
    return [options, fn];
  }

  // begin / beginDistributed: on a new connection from the pool, or on a reserved one (never released).
  function beginTransaction(args, distributed, reservedPooled) {
    var options, fn;
    try {
      [options, fn] = transactionArguments(args, distributed);
    } catch (error) {
      return PromiseClass.reject(error);
    }
    return new PromiseClass((resolve, reject) => {
      var onConnected = (error, pooled) => {
        if (error)
          return reject(error);
        var state = newState(pooled);
        state.reject = reject;
        promiseThen.@call(runTransaction(state, options, fn, distributed, !!reservedPooled), resolve, reject);
      };
      if (reservedPooled)
        onConnected(null, reservedPooled);
      else
        pool.connect(onConnected, supportsReserved());
    });
  }

  async function runTransaction(state, options, fn, distributed, onReserved) {
    var pooled = state.pooled;
    var release = () => {
      if (!onReserved)
        pool.release(pooled);
    };
    var commands;
    try {
      if (distributed) {
        commands = pool.getDistributedTransactionCommands ? pool.getDistributedTransactionCommands(options) : null;
        if (!commands)
          throw new Error(noDistributedSupport);
      } else {
        if (options && pool.validateTransactionOptions) {
          var validation = pool.validateTransactionOptions(options);
          if (!validation.valid)
            throw new Error(validation.error);
        }
        commands = pool.getTransactionCommands(options);
      }
    } catch (error) {
      release();
      throw error;
    }
    state.distributed = distributed;
    state.commands = commands;
    var internal = text => queryOnConnection(state, pooled, text, [], SQLQueryFlags.unsafe | SQLQueryFlags.simple, true);
    state.rollback = async () => {
      if (commands.BEFORE_COMMIT_OR_ROLLBACK)
        await internal(commands.BEFORE_COMMIT_OR_ROLLBACK);
      await internal(commands.ROLLBACK);
    };
    var onClose = closeHandlerOf(state);
    pool.attachConnectionCloseHandler?.(pooled, onClose);
    var transactionSql = makeTransactionSql(state, internal);
    try {
      var begun = false;
      var result;
      try {
        await internal(commands.BEGIN);
        begun = true;
        result = await fn(transactionSql);
        if (isArray(result))
          result = await promiseAll(result);
      } catch (error) {
        if (begun && !(state.connectionState & connectionState.closed))
          await state.rollback();
        throw error;
      }
      if (commands.BEFORE_COMMIT_OR_ROLLBACK)
        await internal(commands.BEFORE_COMMIT_OR_ROLLBACK);
      await internal(commands.COMMIT);
      return result;
    } finally {
      state.connectionState = connectionState.closed;
      pool.detachConnectionCloseHandler?.(pooled, onClose);
      release();
    }
  }

  function makeTransactionSql(state, internal) {
    var commands = state.commands;
    var where = state.distributed ? "distributed transaction" : "transaction use savepoint() instead";
    var transactionSql = makeTag((strings, values, flags) => queryOnConnection(state, state.pooled, strings, values, flags, false));
    transactionSql.unsafe = (text, args = []) => queryOnConnection(state, state.pooled, text, args, unsafeFlags(args), false);
    transactionSql.file = async (path, args = []) => transactionSql.unsafe(await kiv.file(path).text(), args);
    transactionSql.reserve = () => sql.reserve();
    transactionSql.array = (values, typeNameOrID) => pool.array(values, typeNameOrID);
    transactionSql.connect = () => state.connectionState & connectionState.closed ? PromiseClass.reject(pool.connectionClosedError()) : PromiseClass.resolve(transactionSql);
    transactionSql.commitDistributed = async name => internal(distributedText("getCommitDistributedSQL", name));
    transactionSql.rollbackDistributed = async name => internal(distributedText("getRollbackDistributedSQL", name));
    transactionSql.begin = transactionSql.transaction = () => {
      throw pool.invalidTransactionStateError("cannot call begin inside a " + where);
    };
    transactionSql.beginDistributed = transactionSql.distributed = () => {
      throw pool.invalidTransactionStateError("cannot call beginDistributed inside a " + where);
    };
    transactionSql.savepoint = async (fn, name) => {
      if (state.distributed)
        throw pool.invalidTransactionStateError("cannot call savepoint inside a distributed transaction");
      if (!accepting(state))
        throw pool.connectionClosedError();
      if (typeof name === "function") {
        fn = name;
        name = "";
      } else {
        name = name === undefined || name === null ? "" : String(name).replace(/[^A-Za-z0-9_]/g, "_");
      }
      if (typeof fn !== "function")
        throw invalidArgument("fn", fn, "must be a function");
      var savepointName = "s" + state.savepoints++ + (name ? "_" + name : "");
      return track(state, (async () => {
        await internal(commands.SAVEPOINT + " " + savepointName);
        try {
          var result = await fn(transactionSql);
          if (commands.RELEASE_SAVEPOINT)
            await internal(commands.RELEASE_SAVEPOINT + " " + savepointName);
          if (isArray(result))
            result = await promiseAll(result);
          return result;
        } catch (error) {
          if (!(state.connectionState & connectionState.closed))
            await internal(commands.ROLLBACK_TO_SAVEPOINT + " " + savepointName);
          throw error;
        }
      })());
    };
    transactionSql.flush = () => flushOn(state);
    transactionSql.close = transactionSql.end = options => closeState(state, options, async () => {
      cancelQueries(state);
      await state.rollback();
      state.connectionState = connectionState.closed;
    });
    transactionSql[Symbol.asyncDispose] = () => transactionSql.close();
    transactionSql.options = connectionInfo;
    return transactionSql;
  }

  function flushOn(state) {
    if (state.connectionState & connectionState.closed)
      throw pool.connectionClosedError();
    var pooled = state.pooled;
    return pooled.flush ? pooled.flush() : pool.flush();
  }

  function distributedText(member, name) {
    if (!pool[member])
      throw new Error(noDistributedSupport);
    return pool[member](name);
  }

  function makeReservedSql(pooled) {
    var state = newState(pooled);
    var onClose = closeHandlerOf(state);
    pooled.onClose?.(onClose);
    var run = (strings, values, flags) => queryOnConnection(state, pooled, strings, values, flags, false);
    var reservedSql = makeTag(run);
    reservedSql.unsafe = (text, args = []) => run(text, args, unsafeFlags(args));
    reservedSql.file = async (path, args = []) => reservedSql.unsafe(await kiv.file(path).text(), args);
    reservedSql.connect = () => state.connectionState & connectionState.closed ? PromiseClass.reject(pool.connectionClosedError()) : PromiseClass.resolve(reservedSql);
    reservedSql.reserve = () => sql.reserve();
    reservedSql.array = (values, typeNameOrID) => pool.array(values, typeNameOrID);
    reservedSql.begin = reservedSql.transaction = (...args) => track(state, beginTransaction(args, false, pooled));
    reservedSql.beginDistributed = reservedSql.distributed = (...args) => track(state, beginTransaction(args, true, pooled));
    reservedSql.commitDistributed = async name => run(distributedText("getCommitDistributedSQL", name), [], unsafeFlags());
    reservedSql.rollbackDistributed = async name => run(distributedText("getRollbackDistributedSQL", name), [], unsafeFlags());
    reservedSql.flush = () => flushOn(state);
    reservedSql.release = async () => {
      if (!accepting(state))
        throw pool.connectionClosedError();
      state.connectionState = connectionState.closed;
      pool.detachConnectionCloseHandler?.(pooled, onClose);
      pool.release(pooled);
    };
    reservedSql.close = reservedSql.end = options => closeState(state, options, () => {
      state.connectionState = connectionState.closed;
      cancelQueries(state);
      pooled.close();
    });
    reservedSql[Symbol.asyncDispose] = reservedSql[Symbol.dispose] = () => reservedSql.release();
    reservedSql.options = connectionInfo;
    return reservedSql;
  }

  var sql = makeTag(queryFromPool);
  sql.unsafe = (text, args = []) => queryFromPool(text, args, unsafeFlags(args));
  sql.file = async (path, args = []) => sql.unsafe(await kiv.file(path).text(), args);
  sql.reserve = () => {
    if (pool.closed)
      return PromiseClass.reject(pool.connectionClosedError());
    if (!supportsReserved())
      return PromiseClass.reject(new Error("This adapter doesn't support connection reservation"));
    return new PromiseClass((resolve, reject) => {
      pool.connect((error, pooled) => (error ? reject(error) : resolve(makeReservedSql(pooled))), true);
    });
  };
  sql.array = (values, typeNameOrID) => pool.array(values, typeNameOrID);
  sql.begin = sql.transaction = (...args) => beginTransaction(args, false, null);
  sql.beginDistributed = sql.distributed = (...args) => beginTransaction(args, true, null);
  sql.commitDistributed = async name => {
    if (pool.closed)
      throw pool.connectionClosedError();
    return sql.unsafe(distributedText("getCommitDistributedSQL", name));
  };
  sql.rollbackDistributed = async name => {
    if (pool.closed)
      throw pool.connectionClosedError();
    return sql.unsafe(distributedText("getRollbackDistributedSQL", name));
  };
  sql.connect = () => {
    if (pool.closed)
      return PromiseClass.reject(pool.connectionClosedError());
    if (pool.isConnected())
      return PromiseClass.resolve(sql);
    return new PromiseClass((resolve, reject) => {
      pool.connect((error, pooled) => {
        if (error)
          return reject(error);
        pool.release(pooled);
        resolve(sql);
      });
    });
  };
  sql.close = sql.end = async options => {
    await pool.close(options);
  };
  sql[Symbol.asyncDispose] = () => sql.close();
  sql.flush = () => pool.flush();
  // LISTEN/NOTIFY, where the database has them (PostgreSQL).
  var noNotifications = () => PromiseClass.reject(new Error("This adapter doesn't support LISTEN and NOTIFY"));
  sql.listen = (channel, onnotify, onlisten) => (pool.listen ? pool.listen(channel, onnotify, onlisten) : noNotifications());
  sql.unlisten = channel => (pool.unlisten ? pool.unlisten(channel) : noNotifications());
  sql.notify = async (channel, payload) => {
    if (!pool.notifyText)
      return noNotifications();
    await sql.unsafe(pool.notifyText, [String(channel), payload === undefined ? "" : String(payload)]);
  };
  sql.options = connectionInfo;
  return sql;
}

// Built-in functions are no constructors; SQL works with and without `new`.
var SQL = @functionFromText("create",
  "return function SQL(stringOrUrlOrOptions = undefined, definitelyOptionsButMaybeEmpty = {}) { return create(stringOrUrlOrOptions, definitelyOptionsButMaybeEmpty); };")(createSQL);
SQL.SQLError = SQLError;
SQL.PostgresError = PostgresError;
SQL.MySQLError = MySQLError;
SQL.SQLiteError = SQLiteError;

// The default `sql`: one SQL() made from the environment on first use.
var lazyInstance;
function instance() {
  return (lazyInstance ??= SQL());
}

// With `new`, a new SQL instance from the first argument; called plainly, the shared one.
var defaultSql = @functionFromText("construct", "call",
  "return function sql(strings, ...values) { return new.target ? construct(strings) : call(strings, values); };")(
  strings => SQL(strings), (strings, values) => instance()(strings, ...values));
for (var member of ["reserve", "array", "commitDistributed", "rollbackDistributed", "beginDistributed", "distributed", "connect", "unsafe", "file", "begin", "transaction", "close", "end", "flush", "listen", "unlisten", "notify"]) {
  let name = member;
  defaultSql[name] = (...args) => instance()[name](...args);
}
Object.defineProperty(defaultSql, "options", { __proto__: null, get: () => instance().options, configurable: true });
Object.defineProperty(defaultSql, Symbol.asyncDispose, { __proto__: null, get: () => instance()[Symbol.asyncDispose], configurable: true });

export default {
  sql: defaultSql,
  default: defaultSql,
  SQL,
  postgres: SQL,
  Query,
  SQLError,
  PostgresError,
  MySQLError,
  SQLiteError,
  // Not a name scripts can import: kiv:sql is reached only through Kiv.sql and Kiv.SQL.
  createSQLWithAdapter: (options, adapter) => createSQL(options, {}, adapter),
};
