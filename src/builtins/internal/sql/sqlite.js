// internal:sql/sqlite: the sql interface over kiv:sqlite. SQLite has no server and no pool: each
// SQL instance opens one Database and runs every query on it synchronously, on the calling thread.
// Templates become text with `?` placeholders through the interface's shared translation.
var { Database } = require("kiv:sqlite");
var { SQLiteError } = require("internal:sql/errors");
var { SQLQueryResultMode } = require("internal:sql/query");
var shared = require("internal:sql/shared");
var { SQLResultArray, dialects, adapterErrors } = shared;

var isArray = Array.isArray;
var URLClass = URL;
var ErrorClass = Error;

// Name to number and number to name.
var SQLCommand = { __proto__: null };
for (var commandName in shared.SQLCommand) {
  SQLCommand[commandName] = shared.SQLCommand[commandName];
  SQLCommand[shared.SQLCommand[commandName]] = commandName;
}

var commandOfKeyword = {
  __proto__: null,
  INSERT: SQLCommand.insert,
  UPDATE: SQLCommand.update,
  WHERE: SQLCommand.where,
  SET: SQLCommand.updateSet,
  IN: SQLCommand.in,
};

var returnsRows = { __proto__: null, SELECT: true, PRAGMA: true, WITH: true, EXPLAIN: true, RETURNING: true };

function isSpace(character) {
  return character === " " || character === "\n" || character === "\t" || character === "\r" || character === "\f" || character === "\v";
}

// A keyword scan from the end: `command` is the last of the helper keywords (or, with `partial`,
// the first one met going backwards, for a helper placed in the text so far), `lastToken` the
// first word, and `canReturnRows` whether a row keyword appears. Quoted text is skipped. A token
// is cut from the text one unquoted run at a time, not built a character at a time, since the
// whole text of every query is scanned.
function parseSQLQuery(text, partial = false) {
  text = text.toUpperCase().trim();
  var token = "";
  var command = SQLCommand.none;
  var lastToken = "";
  var canReturnRows = false;
  var quote = null;
  var runEnd = text.length;
  for (var i = text.length - 1; i >= 0; i--) {
    var character = text[i];
    var isQuote = character === '"' || character === "'";
    if (quote !== null) {
      // The same quote closes; the other one switches the quoting to itself.
      if (isQuote) {
        quote = quote === character ? null : character;
        runEnd = i;
      }
      continue;
    }
    if (isQuote) {
      token = text.slice(i + 1, runEnd) + token;
      quote = character;
      continue;
    }
    if (!isSpace(character))
      continue;
    token = text.slice(i + 1, runEnd) + token;
    runEnd = i;
    if (token === "")
      continue;
    var found = commandOfKeyword[token];
    if (found !== undefined && command === SQLCommand.none) {
      command = found;
      if (partial)
        return { command, lastToken: token, canReturnRows };
    }
    if (returnsRows[token])
      canReturnRows = true;
    lastToken = token;
    token = "";
  }
  if (quote === null)
    token = text.slice(0, runEnd) + token;
  if (token !== "") {
    var first = commandOfKeyword[token];
    if (first !== undefined) {
      if (command === SQLCommand.none)
        command = first;
    } else if (returnsRows[token]) {
      canReturnRows = true;
    } else {
      command = SQLCommand.none;
    }
    lastToken = token;
  }
  return { command, lastToken, canReturnRows };
}

// Where, in and none name the statement by its first word when there is one.
function commandToString(command, lastToken) {
  var name = shared.commandToString(command);
  return name === "INSERT" || name === "UPDATE" ? name : lastToken || name;
}

var sqliteDialect = { ...dialects.sqlite, detectCommand: text => parseSQLQuery(text, true).command };

// kiv:sqlite's natives throw plain Errors named "SQLiteError"; scripts get the interface's class.
function interfaceError(error) {
  if (error === null || typeof error !== "object" || error.name !== "SQLiteError" || error.constructor === SQLiteError)
    return error;
  var options = {
    code: error.code ? String(error.code) : "SQLITE_ERROR",
    errno: error.errno !== undefined && error.errno !== null ? Number(error.errno) : 1,
  };
  if (error.byteOffset !== undefined && error.byteOffset !== null)
    options.byteOffset = Number(error.byteOffset);
  return new SQLiteError(error.message || "SQLite error", options);
}

function connectionClosed() {
  return new ErrorClass("Connection closed");
}

class SQLiteQueryHandle {
  sql;
  values;
  mode = SQLQueryResultMode.objects;
  parsedInfo;

  constructor(sql, values) {
    this.sql = sql;
    this.values = values ?? [];
    this.parsedInfo = parseSQLQuery(sql);
  }

  setMode(mode) {
    this.mode = mode;
  }

  run(db, query) {
    if (!db)
      throw new SQLiteError("SQLite database not initialized", { code: "SQLITE_CONNECTION_CLOSED", errno: 0 });
    var { command, lastToken, canReturnRows } = this.parsedInfo;
    var result;
    try {
      // The values go as one array: spread arguments would take a lone object for named
      // parameters, and a long insert would pass too many arguments.
      if (canReturnRows)
        result = this.#rows(db);
      else
        result = this.#changes(db);
    } catch (error) {
      throw interfaceError(error);
    }
    result.command = commandToString(command, lastToken);
    query.resolve(result);
  }

  #rows(db) {
    var statement = db.prepare(this.sql);
    try {
      var rows;
      if (this.mode === SQLQueryResultMode.values)
        rows = statement.values(this.values);
      else if (this.mode === SQLQueryResultMode.raw)
        rows = statement.raw(this.values);
      else
        rows = statement.all(this.values);
    } finally {
      statement.finalize();
    }
    if (!isArray(rows))
      rows = [rows];
    // Filled in place: Array's constructor would read one number as a length.
    var result = new SQLResultArray();
    for (var i = 0; i < rows.length; i++)
      result[i] = rows[i];
    result.count = rows.length;
    return result;
  }

  #changes(db) {
    var changes = db.run(this.sql, this.values);
    var result = new SQLResultArray();
    result.count = changes.changes;
    result.lastInsertRowid = changes.lastInsertRowid;
    return result;
  }
}

function transactionModeError(options) {
  return "SQLite doesn't support '" + options + "' transaction mode. Use DEFERRED, IMMEDIATE, or EXCLUSIVE.";
}

function isReadOnlyMode(upper) {
  return upper === "READONLY" || upper === "READ";
}

function callIgnoringErrors(callback, argument) {
  if (typeof callback !== "function")
    return;
  try {
    callback(argument);
  } catch {}
}

var errors = adapterErrors("sqlite");

class SQLiteAdapter {
  connectionInfo;
  db = null;
  storedError = null;
  _closed = false;

  constructor(connectionInfo) {
    this.connectionInfo = connectionInfo;
    var filename = connectionInfo.filename;
    if (filename instanceof URLClass)
      filename = filename.toString();
    var options = connectionInfo.readonly ? { readonly: true } : { create: connectionInfo.create !== false, readwrite: true };
    if ("safeIntegers" in connectionInfo)
      options.safeIntegers = connectionInfo.safeIntegers;
    if ("strict" in connectionInfo)
      options.strict = connectionInfo.strict;
    try {
      this.db = new Database(filename, options);
    } catch (error) {
      // The constructor never throws: every later connect hands this error out.
      this.storedError = interfaceError(error);
      this.db = null;
      callIgnoringErrors(connectionInfo.onconnect, this.storedError);
      return;
    }
    callIgnoringErrors(connectionInfo.onconnect, null);
  }

  createQueryHandle(sql, values = []) {
    return new SQLiteQueryHandle(sql, values);
  }

  normalizeQuery(strings, values) {
    return shared.normalizeQuery(strings, values, sqliteDialect);
  }

  connect(onConnected, reserved) {
    if (this._closed)
      return onConnected(this.connectionClosedError(), null);
    if (reserved)
      return onConnected(new ErrorClass("SQLite doesn't support connection reservation (no connection pool)"), null);
    if (this.storedError)
      return onConnected(this.storedError, null);
    if (!this.db)
      return onConnected(this.connectionClosedError(), null);
    onConnected(null, this.db);
  }

  release() {}

  getConnectionForQuery(connection) {
    return connection;
  }

  async close() {
    if (this._closed)
      return;
    this._closed = true;
    this.storedError = connectionClosed();
    var db = this.db;
    this.db = null;
    if (db) {
      try {
        db.close(false);
      } catch {}
    }
    callIgnoringErrors(this.connectionInfo.onclose, this.storedError);
  }

  flush() {
    throw new ErrorClass("SQLite doesn't support flush() - queries are executed synchronously");
  }

  isConnected() {
    return this.db !== null;
  }

  get closed() {
    return this._closed;
  }

  supportsReservedConnections() {
    return false;
  }

  array() {
    throw new ErrorClass("SQLite doesn't support arrays");
  }

  getTransactionCommands(options) {
    var begin = "BEGIN";
    if (options) {
      var upper = String(options).toUpperCase();
      if (upper === "DEFERRED" || upper === "IMMEDIATE" || upper === "EXCLUSIVE")
        begin = "BEGIN " + upper;
      else if (isReadOnlyMode(upper))
        throw new ErrorClass(transactionModeError(options));
      else
        begin = "BEGIN " + options;
    }
    return {
      BEGIN: begin,
      COMMIT: "COMMIT",
      ROLLBACK: "ROLLBACK",
      SAVEPOINT: "SAVEPOINT",
      RELEASE_SAVEPOINT: "RELEASE SAVEPOINT",
      ROLLBACK_TO_SAVEPOINT: "ROLLBACK TO SAVEPOINT",
    };
  }

  validateTransactionOptions(options) {
    if (!options)
      return { valid: true };
    options = String(options);
    if (isReadOnlyMode(options.toUpperCase()))
      return { valid: false, error: transactionModeError(options) };
    if (!/^[A-Za-z ,]*$/.test(options))
      return { valid: false, error: "Transaction options can only contain letters, spaces, and commas." };
    return { valid: true };
  }

  getDistributedTransactionCommands() {
    return null;
  }

  validateDistributedTransactionName() {
    return { valid: false, error: "SQLite doesn't support distributed transactions." };
  }

  getCommitDistributedSQL() {
    throw new ErrorClass("SQLite doesn't support distributed transactions.");
  }

  getRollbackDistributedSQL() {
    throw new ErrorClass("SQLite doesn't support distributed transactions.");
  }
}
shared.defineCommonAdapterMethods(SQLiteAdapter.prototype, sqliteDialect, errors);

export default {
  SQLiteAdapter,
  SQLCommand,
  commandToString,
  parseSQLQuery,
  SQLiteQueryHandle,
};
