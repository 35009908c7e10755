// kiv:sqlite: Database and Statement over the natives of the SQLite binding, with option checks,
// a small cache of prepared queries, and transactions as wrapped functions (savepoints when
// nested). The natives live on the SQLStatement function the lazy binding gives.

var { SQLiteError } = require("internal:sql/errors");

var ErrorCtor = Error;
var TypeErrorCtor = TypeError;
var ArrayBufferIsView = ArrayBuffer.isView;
var ArrayIsArray = Array.isArray;
var ObjectDefineProperties = Object.defineProperties;
var WeakMapCtor = WeakMap;
var StringPrototypeTrim = String.prototype.trim;

var SQL;
var internalFieldTuple;
var controllers;
var cachedCount = Symbol.for("Kiv.Database.cache.count");

function initializeSQL() {
  var native = @lazy(sql);
  SQL = native[0];
  internalFieldTuple = native[1];
}

var constants = {
  SQLITE_OPEN_READONLY: 0x00000001,
  SQLITE_OPEN_READWRITE: 0x00000002,
  SQLITE_OPEN_CREATE: 0x00000004,
  SQLITE_OPEN_DELETEONCLOSE: 0x00000008,
  SQLITE_OPEN_EXCLUSIVE: 0x00000010,
  SQLITE_OPEN_AUTOPROXY: 0x00000020,
  SQLITE_OPEN_URI: 0x00000040,
  SQLITE_OPEN_MEMORY: 0x00000080,
  SQLITE_OPEN_MAIN_DB: 0x00000100,
  SQLITE_OPEN_TEMP_DB: 0x00000200,
  SQLITE_OPEN_TRANSIENT_DB: 0x00000400,
  SQLITE_OPEN_MAIN_JOURNAL: 0x00000800,
  SQLITE_OPEN_TEMP_JOURNAL: 0x00001000,
  SQLITE_OPEN_SUBJOURNAL: 0x00002000,
  SQLITE_OPEN_SUPER_JOURNAL: 0x00004000,
  SQLITE_OPEN_NOMUTEX: 0x00008000,
  SQLITE_OPEN_FULLMUTEX: 0x00010000,
  SQLITE_OPEN_SHAREDCACHE: 0x00020000,
  SQLITE_OPEN_PRIVATECACHE: 0x00040000,
  SQLITE_OPEN_WAL: 0x00080000,
  SQLITE_OPEN_NOFOLLOW: 0x01000000,
  SQLITE_OPEN_EXRESCODE: 0x02000000,
  SQLITE_PREPARE_PERSISTENT: 0x01,
  SQLITE_PREPARE_NORMALIZE: 0x02,
  SQLITE_PREPARE_NO_VTAB: 0x04,
  SQLITE_DESERIALIZE_READONLY: 0x04,
};
// SQLite's file-control operations by number; 17 has no name.
var fileControlNames = [
  "LOCKSTATE", "GET_LOCKPROXYFILE", "SET_LOCKPROXYFILE", "LAST_ERRNO", "SIZE_HINT", "CHUNK_SIZE",
  "FILE_POINTER", "SYNC_OMITTED", "WIN32_AV_RETRY", "PERSIST_WAL", "OVERWRITE", "VFSNAME",
  "POWERSAFE_OVERWRITE", "PRAGMA", "BUSYHANDLER", "TEMPFILENAME", null, "MMAP_SIZE", "TRACE",
  "HAS_MOVED", "SYNC", "COMMIT_PHASETWO", "WIN32_SET_HANDLE", "WAL_BLOCK", "ZIPVFS", "RBU",
  "VFS_POINTER", "JOURNAL_POINTER", "WIN32_GET_HANDLE", "PDB", "BEGIN_ATOMIC_WRITE",
  "COMMIT_ATOMIC_WRITE", "ROLLBACK_ATOMIC_WRITE", "LOCK_TIMEOUT", "DATA_VERSION", "SIZE_LIMIT",
  "CKPT_DONE", "RESERVE_BYTES", "CKPT_START", "EXTERNAL_READER", "CKSM_FILE", "RESET_CACHE",
];
for (var i = 0; i < fileControlNames.length; i++) {
  if (fileControlNames[i] !== null) constants["SQLITE_FCNTL_" + fileControlNames[i]] = i + 1;
}

// Positional values come as separate arguments; one array or object of parameters as the first.
function isParameterList(first) {
  return !ArrayIsArray(first) && (!first || typeof first !== "object" || ArrayBufferIsView(first));
}

function changesOf() {
  return { changes: internalFieldTuple[0], lastInsertRowid: internalFieldTuple[1] };
}

class Statement {
  #raw;
  isFinalized = false;

  constructor(raw) {
    this.#raw = raw;
    if (raw.paramsCount === 0) {
      this.get = function get() {
        return raw.get();
      };
      this.all = function all() {
        return raw.all();
      };
      this.iterate = function* iterate() {
        var row;
        while ((row = raw.iterate())) yield row;
      };
      this.values = function values() {
        return raw.values();
      };
      this.raw = function raw_() {
        return raw.raw();
      };
      this.run = function run() {
        raw.run(internalFieldTuple);
        return changesOf();
      };
      return;
    }
    this.get = function get(...args) {
      if (args.length === 0) return raw.get();
      var first = args[0];
      return raw.get(isParameterList(first) ? args : first);
    };
    this.all = function all(...args) {
      if (args.length === 0) return raw.all();
      var first = args[0];
      return raw.all(isParameterList(first) ? args : first);
    };
    this.iterate = function* iterate(...args) {
      var row;
      if (args.length === 0) row = raw.iterate();
      else {
        var first = args[0];
        row = raw.iterate(isParameterList(first) ? args : first);
      }
      while (row) {
        yield row;
        row = raw.iterate();
      }
    };
    this.values = function values(...args) {
      if (args.length === 0) return raw.values();
      var first = args[0];
      return raw.values(isParameterList(first) ? args : first);
    };
    this.raw = function raw_(...args) {
      if (args.length === 0) return raw.raw();
      var first = args[0];
      return raw.raw(isParameterList(first) ? args : first);
    };
    this.run = function run(...args) {
      if (args.length === 0) raw.run(internalFieldTuple);
      else {
        var first = args[0];
        raw.run(internalFieldTuple, isParameterList(first) ? args : first);
      }
      return changesOf();
    };
  }

  safeIntegers(value) {
    if (value === @undefined) return this.#raw.safeIntegers;
    this.#raw.safeIntegers = !!value;
    return this;
  }

  as(ClassType) {
    this.#raw.as(ClassType);
    return this;
  }

  finalize(...args) {
    this.isFinalized = true;
    return this.#raw.finalize(...args);
  }

  toString() {
    return this.#raw.toString();
  }

  get [Symbol.toStringTag]() {
    return '"' + this.#raw.toString() + '"';
  }

  toJSON() {
    return {
      sql: this.#raw.toString(),
      isFinalized: this.isFinalized,
      paramsCount: this.#raw.paramsCount,
      columnNames: this.#raw.columns,
    };
  }

  get native() {
    return this.#raw;
  }

  get columnNames() {
    return this.#raw.columns;
  }

  get columnTypes() {
    return this.#raw.columnTypes;
  }

  get declaredTypes() {
    return this.#raw.declaredTypes;
  }

  get paramsCount() {
    return this.#raw.paramsCount;
  }

  *[Symbol.iterator]() {
    yield* this.iterate();
  }

  [Symbol.dispose]() {
    if (!this.isFinalized) this.finalize();
  }
}

var savepointName = "`\t_bs3.\t`";

function createController(db) {
  var prepare = sql => db.prepare(sql, @undefined, 0);
  var shared = {
    commit: prepare("COMMIT"),
    rollback: prepare("ROLLBACK"),
    savepoint: prepare("SAVEPOINT " + savepointName),
    release: prepare("RELEASE " + savepointName),
    rollbackTo: prepare("ROLLBACK TO " + savepointName),
  };
  var set = begin => ({ __proto__: null, begin: prepare(begin), ...shared });
  return {
    default: set("BEGIN"),
    deferred: set("BEGIN DEFERRED"),
    immediate: set("BEGIN IMMEDIATE"),
    exclusive: set("BEGIN EXCLUSIVE"),
    shared,
  };
}

function wrapTransaction(fn, db, statements) {
  return function transaction(...args) {
    var nested = db.inTransaction;
    var start = nested ? statements.savepoint : statements.begin;
    var finish = nested ? statements.release : statements.commit;
    var undo = nested ? statements.rollbackTo : statements.rollback;
    start.run();
    try {
      var result = fn.@apply(this, args);
      finish.run();
      return result;
    } catch (error) {
      if (db.inTransaction) {
        undo.run();
        if (undo === statements.rollbackTo) statements.release.run();
      }
      throw error;
    }
  };
}

class Database {
  #internalFlags = 0;
  #handle;
  #hasClosed = false;
  #cachedQueriesKeys = [];
  #cachedQueriesLengths = [];
  #cachedQueriesValues = [];
  filename;

  static MAX_QUERY_CACHE_SIZE = 20;

  constructor(filenameGiven, options) {
    var filename;
    if (filenameGiven === @undefined) filename = ":memory:";
    else if (typeof filenameGiven === "string") filename = StringPrototypeTrim.@call(filenameGiven);
    else if (ArrayBufferIsView(filenameGiven)) {
      this.#openFromBytes(filenameGiven, options);
      return;
    } else {
      throw new TypeErrorCtor("Expected 'filename' to be a string, got '" + typeof filenameGiven + "'");
    }

    var flags = constants.SQLITE_OPEN_READWRITE | constants.SQLITE_OPEN_CREATE;
    if (options && typeof options === "object") {
      flags = 0;
      if (options.readonly) flags = constants.SQLITE_OPEN_READONLY;
      if ("readOnly" in options) throw new TypeErrorCtor('Misspelled option "readOnly" should be "readonly"');
      if (options.create) flags = constants.SQLITE_OPEN_READWRITE | constants.SQLITE_OPEN_CREATE;
      if (options.readwrite) flags |= constants.SQLITE_OPEN_READWRITE;
      if ("strict" in options || "safeIntegers" in options) {
        if (options.safeIntegers) this.#internalFlags |= 2;
        if (options.strict) this.#internalFlags |= 4;
      }
      // No mode asked for: the default mode, not flags the library would refuse.
      if (flags === 0) flags = constants.SQLITE_OPEN_READWRITE | constants.SQLITE_OPEN_CREATE;
    } else if (typeof options === "number") {
      flags = options;
    }

    var anonymous = filename === "" || filename === ":memory:";
    if (anonymous && (flags & constants.SQLITE_OPEN_READONLY) !== 0)
      throw new ErrorCtor("Cannot open an anonymous database in read-only mode.");

    if (!SQL) initializeSQL();
    this.#handle = SQL.open(anonymous ? ":memory:" : filename, flags, this);
    this.filename = filename;
  }

  #openFromBytes(bytes, options) {
    var deserializeFlags = 0;
    if (options && typeof options === "object") {
      if (options.strict) this.#internalFlags |= 4;
      if (options.safeIntegers) this.#internalFlags |= 2;
      if (options.readonly) deserializeFlags |= constants.SQLITE_DESERIALIZE_READONLY;
    }
    if (!SQL) initializeSQL();
    this.#handle = SQL.deserialize(bytes, this.#internalFlags, deserializeFlags);
    this.filename = ":memory:";
  }

  static open(filename, options) {
    return new Database(filename, options);
  }

  static deserialize(bytes, options = false) {
    if (typeof options === "boolean") return new Database(bytes, { readonly: options });
    if (options && typeof options === "object") return new Database(bytes, options);
    return new Database(bytes, 0);
  }

  static setCustomSQLite(path) {
    if (!SQL) initializeSQL();
    return SQL.setCustomSQLite(path);
  }

  get handle() {
    return this.#handle;
  }

  get inTransaction() {
    return SQL.isInTransaction(this.#handle);
  }

  loadExtension(name, entryPoint) {
    return SQL.loadExtension(this.#handle, name, entryPoint);
  }

  serialize(optionalName) {
    return SQL.serialize(this.#handle, optionalName || "main");
  }

  fileControl(op, value, ...rest) {
    if (arguments.length <= 2) return SQL.fcntl(this.#handle, null, op, value);
    return SQL.fcntl(this.#handle, op, value, ...rest);
  }

  run(query, ...params) {
    if (params.length === 0) SQL.run(this.#handle, this.#internalFlags, internalFieldTuple, query);
    else {
      var first = params[0];
      SQL.run(this.#handle, this.#internalFlags, internalFieldTuple, query, isParameterList(first) ? params : first);
    }
    return changesOf();
  }

  prepare(query, params, flags = 0) {
    return new Statement(SQL.prepare(this.#handle, query, params, flags || 0, this.#internalFlags));
  }

  query(query) {
    if (typeof query !== "string") throw new TypeErrorCtor("Expected 'query' to be a string, got '" + typeof query + "'");
    if (query.length === 0) throw new ErrorCtor("SQL query cannot be empty.");
    var keys = this.#cachedQueriesKeys;
    var lengths = this.#cachedQueriesLengths;
    var values = this.#cachedQueriesValues;
    var willCache = keys.length < Database.MAX_QUERY_CACHE_SIZE;
    var prepareFlags = willCache ? constants.SQLITE_PREPARE_PERSISTENT : 0;
    var length = query.length;
    for (var index = lengths.indexOf(length); index !== -1; index = lengths.indexOf(length, index + 1)) {
      if (keys[index] !== query) continue;
      var cached = values[index];
      if (!cached.isFinalized) return cached;
      var fresh = new Statement(SQL.prepare(this.#handle, query, @undefined, prepareFlags, this.#internalFlags));
      values[index] = fresh;
      return fresh;
    }
    var statement = new Statement(SQL.prepare(this.#handle, query, @undefined, prepareFlags, this.#internalFlags));
    if (willCache) {
      keys.push(query);
      lengths.push(length);
      values.push(statement);
    }
    return statement;
  }

  clearQueryCache() {
    var values = this.#cachedQueriesValues;
    for (var i = 0; i < values.length; i++) {
      var statement = values[i];
      if (statement && typeof statement.finalize === "function") statement.finalize();
    }
    this.#cachedQueriesKeys.length = 0;
    this.#cachedQueriesLengths.length = 0;
    this.#cachedQueriesValues.length = 0;
  }

  get [cachedCount]() {
    return this.#cachedQueriesKeys.length;
  }

  close(throwOnError = false) {
    this.clearQueryCache();
    if (controllers) {
      var controller = controllers.get(this);
      if (controller) {
        controllers.delete(this);
        var shared = controller.shared;
        for (var key in shared) shared[key].finalize();
        controller.default.begin.finalize();
        controller.deferred.begin.finalize();
        controller.immediate.begin.finalize();
        controller.exclusive.begin.finalize();
      }
    }
    this.#hasClosed = true;
    return SQL.close(this.#handle, throwOnError);
  }

  [Symbol.dispose]() {
    if (!this.#hasClosed) this.close(true);
  }

  transaction(fn, _unused) {
    if (typeof fn !== "function") throw new TypeErrorCtor("Expected first argument to be a function");
    if (!controllers) controllers = new WeakMapCtor();
    var controller = controllers.get(this);
    if (!controller) {
      controller = createController(this);
      controllers.set(this, controller);
    }
    var defaultFn = wrapTransaction(fn, this, controller.default);
    var deferredFn = wrapTransaction(fn, this, controller.deferred);
    var immediateFn = wrapTransaction(fn, this, controller.immediate);
    var exclusiveFn = wrapTransaction(fn, this, controller.exclusive);
    var properties = {
      __proto__: null,
      default: { __proto__: null, value: defaultFn },
      deferred: { __proto__: null, value: deferredFn },
      immediate: { __proto__: null, value: immediateFn },
      exclusive: { __proto__: null, value: exclusiveFn },
      database: { __proto__: null, value: this, enumerable: true },
    };
    ObjectDefineProperties(defaultFn, properties);
    ObjectDefineProperties(deferredFn, properties);
    ObjectDefineProperties(immediateFn, properties);
    ObjectDefineProperties(exclusiveFn, properties);
    return defaultFn;
  }
}

Database.prototype.exec = Database.prototype.run;

export default {
  __esModule: true,
  Database,
  Statement,
  constants,
  SQLiteError,
  default: Database,
};
