// internal:sql/shared: what the sql interface and its adapters share: connection options read from
// URLs, options and the environment; the helper values of templates (SQLHelper, SQLArrayParameter);
// the result array; identifier quoting; and one template-to-text translation that each adapter
// drives with its dialect (its placeholders and its quoting).
//
// An adapter (internal:sql/postgres, internal:sql/mysql, internal:sql/sqlite) is a class built with
// the connection options record; kiv:sql calls these members of it:
//   normalizeQuery(strings, values) -> [text, binding values]
//   createQueryHandle(text, values, flags) -> a handle with run(connection, query) and optionally
//     done(), cancel(), setMode(mode)
//   escapeIdentifier(name)
//   notTaggedCallError(), queryCancelledError(), connectionClosedError(),
//     invalidTransactionStateError(message) -> the adapter's errors
//   connect(onConnected(error, pooled), reserved), release(pooled), closed, isConnected(),
//     flush(), close(options), array(values, typeNameOrID)
//   getTransactionCommands(options) -> { BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE_SAVEPOINT,
//     ROLLBACK_TO_SAVEPOINT, BEFORE_COMMIT_OR_ROLLBACK? }
//   optional: getConnectionForQuery(pooled), supportsReservedConnections(),
//     validateTransactionOptions(options) -> { valid, error }, getDistributedTransactionCommands(name),
//     getCommitDistributedSQL(name), getRollbackDistributedSQL(name),
//     attachConnectionCloseHandler(pooled, handler), detachConnectionCloseHandler(pooled, handler)
// A pooled connection has close() and optionally bindQuery(query, onClose), onClose(handler), flush().

var kiv = Kiv;
var URLClass = URL;
var URLSearchParamsClass = URLSearchParams;
var ArrayClass = Array;
var isArray = Array.isArray;
var hasOwn = Object.prototype.hasOwnProperty;
var objectKeys = Object.keys;
var isSafeInteger = Number.isSafeInteger;

var SSLMode = {
  __proto__: null,
  disable: 0,
  prefer: 1,
  require: 2,
  verify_ca: 3,
  verify_full: 4,
};

var supportedAdapters = ["postgres", "sqlite", "mysql", "mariadb"];
var supportedAdaptersText = supportedAdapters.map(name => '"' + name + '"').join(", ");

var defineProperty = Object.defineProperty;
var hiddenNull = { __proto__: null, value: null, writable: true };

// Rows of one result. Its species is Array, so map, filter and slice give plain arrays.
class SQLResultArray extends ArrayClass {
  static [Symbol.toStringTag] = "SQLResults";

  static get [Symbol.species]() {
    return ArrayClass;
  }

  // Four calls with one shared descriptor cost a third of one defineProperties with fresh ones,
  // and every query makes a result.
  constructor(values = []) {
    super(...values);
    defineProperty(this, "count", hiddenNull);
    defineProperty(this, "command", hiddenNull);
    defineProperty(this, "lastInsertRowid", hiddenNull);
    defineProperty(this, "affectedRows", hiddenNull);
  }
}

// A list of identifiers, an object or an array of objects inside a template; the adapter expands it.
class SQLHelper {
  value;
  columns;

  constructor(value, keys) {
    if (keys?.length === 0 && value[0] !== null && typeof value[0] === "object")
      keys = objectKeys(value[0]);
    if (keys) {
      for (var i = 0; i < keys.length; i++) {
        var key = keys[i];
        if (typeof key === "string") {
          var asNumber = Number(key);
          if (asNumber !== asNumber)
            continue;
          keys[i] = key = asNumber;
        }
        if (!isSafeInteger(key) || key < 0 || key > 65536)
          throw new Error("Keys must be strings or numbers: " + String(key));
      }
    }
    this.value = value;
    this.columns = keys ?? [];
  }
}

// A serialized array parameter (PostgreSQL's `sql.array`).
class SQLArrayParameter {
  serializedValues;
  arrayType;

  constructor(serializedValues, arrayType) {
    this.serializedValues = serializedValues;
    this.arrayType = arrayType;
  }

  toString() {
    return this.serializedValues;
  }

  toJSON() {
    return this.serializedValues;
  }
}

function rejectNullBytes(name, text) {
  if (text.indexOf("\0") !== -1)
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, name, text, "must not contain null bytes");
}

// PostgreSQL and SQLite: double quotes, a dotted name quoted part by part. A NUL byte would end the
// name early on the server, so it is refused rather than sent.
function quoteDottedIdentifier(name) {
  name = String(name);
  rejectNullBytes("identifier", name);
  return '"' + name.replaceAll('"', '""').replaceAll(".", '"."') + '"';
}

// MySQL and MariaDB: backticks, a backtick inside doubled.
function quoteBacktickIdentifier(name) {
  name = String(name);
  rejectNullBytes("identifier", name);
  return "`" + name.replaceAll("`", "``") + "`";
}

// ":memory:" for the in-memory names, the file name for the sqlite: and file: forms, or null.
function parseDefinitelySqliteUrl(url) {
  if (url instanceof URLClass)
    url = url.toString();
  if (typeof url !== "string")
    return null;
  if (url === ":memory:" || url === "sqlite://:memory:" || url === "sqlite:memory")
    return ":memory:";
  if (url.startsWith("sqlite://"))
    return url.slice(9);
  if (url.startsWith("sqlite:"))
    return url.slice(7);
  if (url.startsWith("file://")) {
    try {
      return kiv.fileURLToPath(url);
    } catch {
      return url.slice(7);
    }
  }
  if (url.startsWith("file:"))
    return url.slice(5);
  return null;
}

function normalizeSSLMode(value) {
  if (!value)
    return SSLMode.disable;
  switch (String(value).toLowerCase()) {
    case "disable":
      return SSLMode.disable;
    case "prefer":
      return SSLMode.prefer;
    case "require":
    case "required":
      return SSLMode.require;
    case "verify-ca":
    case "verify_ca":
      return SSLMode.verify_ca;
    case "verify-full":
    case "verify_full":
      return SSLMode.verify_full;
  }
  throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "sslmode", value, "must be one of: disable, prefer, require, verify-ca, verify-full");
}

function protocolAdapter(protocol) {
  switch (protocol) {
    case "http":
    case "https":
    case "ftp":
    case "postgres":
    case "postgresql":
      return "postgres";
    case "mysql":
    case "mysql2":
      return "mysql";
    case "mariadb":
      return "mariadb";
    case "file":
    case "sqlite":
      return "sqlite";
  }
  throw new Error("Unsupported protocol: " + protocol + ". Supported adapters: " + supportedAdaptersText);
}

// The URL the environment names for an adapter (none given means any), the adapter it implies and
// whether its name asks for TLS.
function urlFromEnvironment(env, adapter) {
  var url = env.DATABASE_URL || env.DATABASEURL;
  if (url)
    return { url, adapter, sslMode: null };
  if ((url = env.TLS_DATABASE_URL))
    return { url, adapter, sslMode: SSLMode.require };
  var rows = [
    ["postgres", ["POSTGRES_URL", "PGURL", "PG_URL"], "TLS_POSTGRES_DATABASE_URL"],
    ["mysql", ["MYSQL_URL", "MYSQLURL"], "TLS_MYSQL_DATABASE_URL"],
    ["mariadb", ["MARIADB_URL", "MARIADBURL"], "TLS_MARIADB_DATABASE_URL"],
    ["sqlite", ["SQLITE_URL", "SQLITEURL"], null],
  ];
  for (var row of rows) {
    if (adapter && adapter !== row[0])
      continue;
    for (var name of row[1]) {
      if ((url = env[name]))
        return { url, adapter: row[0], sslMode: null };
    }
    if (row[2] && (url = env[row[2]]))
      return { url, adapter: row[0], sslMode: SSLMode.require };
  }
  return { url: null, adapter, sslMode: null };
}

function firstTruthy(values) {
  for (var value of values) {
    if (value)
      return value;
  }
  return undefined;
}

function firstDefined(values) {
  for (var value of values) {
    if (value !== undefined)
      return value;
  }
  return undefined;
}

function decodeComponent(text) {
  if (!text)
    return text;
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

// The environment's names per adapter, in the order they are tried.
var serverDefaults = {
  __proto__: null,
  postgres: { prefix: ["PG_", "PG"], port: 5432, user: "postgres", database: null },
  mysql: { prefix: ["MYSQL_", "MYSQL"], port: 3306, user: "root", database: "mysql" },
  mariadb: { prefix: ["MARIADB_", "MARIADB"], port: 3306, user: "root", database: "mariadb" },
};

function environmentValues(env, prefixes, name) {
  return [env[prefixes[0] + name], env[prefixes[1] + name]];
}

function parseTimeout(value, name) {
  if (value === null || value === undefined)
    return undefined;
  value = Number(value);
  if (value > 2147483648 || value < 0 || value !== value)
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, name, value, "must be a non-negative integer less than 2^31");
  return value * 1000;
}

function appendQueryParameter(query, key, value, name) {
  key = String(key);
  value = String(value);
  rejectNullBytes(name + key, key);
  rejectNullBytes(name + key, value);
  return query + key + "\0" + value + "\0";
}

function sqliteOptions(options, url) {
  var record = { ...options, adapter: "sqlite", filename: ":memory:" };
  var filename = url instanceof URLClass ? url.toString() : url;
  if (!filename) {
    filename = ":memory:";
  } else {
    var queryAt = filename.indexOf("?");
    var search = "";
    if (queryAt !== -1) {
      search = filename.slice(queryAt + 1);
      filename = filename.slice(0, queryAt);
    }
    filename = parseDefinitelySqliteUrl(filename) ?? filename;
    if (!filename)
      filename = ":memory:";
    var mode = new URLSearchParamsClass(search).get("mode");
    if (mode === "ro") {
      record.readonly = true;
    } else if (mode === "rw") {
      record.readonly = false;
    } else if (mode === "rwc") {
      record.readonly = false;
      record.create = true;
    }
  }
  record.filename = filename;
  for (var name of ["readonly", "create", "safeIntegers"]) {
    if (name in options)
      record[name] = options[name];
  }
  return record;
}

// The connection options record of SQL(url, options), SQL(options) or SQL().
function parseOptions(stringOrUrlOrOptions, definitelyOptionsButMaybeEmpty) {
  var env = kiv.env;
  var options, url, environmentSSLMode = null, environmentAdapter;
  if (typeof stringOrUrlOrOptions === "string" || stringOrUrlOrOptions instanceof URLClass) {
    url = stringOrUrlOrOptions;
    options = definitelyOptionsButMaybeEmpty ?? {};
  } else {
    options = stringOrUrlOrOptions ? { ...stringOrUrlOrOptions, ...definitelyOptionsButMaybeEmpty } : definitelyOptionsButMaybeEmpty ?? {};
    var found = urlFromEnvironment(env, options.adapter);
    url = found.url;
    environmentSSLMode = found.sslMode;
    environmentAdapter = found.adapter;
  }
  var givenAdapter = options.adapter;
  var adapter = givenAdapter ?? environmentAdapter;

  if (adapter === "sqlite") {
    if (options.filename)
      url = options.filename;
  } else if (!adapter) {
    if (options.filename)
      url = options.filename;
    else if (options.url)
      url = options.url;
  } else if (options.url) {
    url = options.url;
  }

  if (adapter === "sqlite" || (!adapter && parseDefinitelySqliteUrl(url) !== null))
    return sqliteOptions(options, url);

  var protocol = adapter || "postgres";
  if (url instanceof URLClass) {
    protocol = url.protocol.slice(0, -1);
  } else if (typeof url === "string" && url) {
    var text = url;
    if (text.includes("://")) {
      try {
        url = new URLClass(text);
      } catch (error) {
        if (givenAdapter && text.includes("sqlite"))
          throw new Error("Invalid URL '" + text + "' for " + givenAdapter + ". Did you mean to specify `{ adapter: \"sqlite\" }`?", { cause: error });
        throw error;
      }
      protocol = url.protocol.slice(0, -1);
    } else {
      url = new URLClass(protocol + "://" + text);
    }
  } else {
    url = null;
  }

  if (adapter !== undefined && adapter !== null && !supportedAdapters.includes(adapter))
    throw new Error("Unsupported adapter: " + adapter + ". Supported adapters: " + supportedAdaptersText);
  if (!adapter)
    adapter = protocolAdapter(protocol);
  if (adapter === "sqlite")
    return sqliteOptions({ ...options, adapter: "sqlite" }, url);
  return serverOptions(options, url, adapter, environmentSSLMode, env);
}

function serverOptions(options, url, adapter, environmentSSLMode, env) {
  var defaults = serverDefaults[adapter];
  var sslMode = environmentSSLMode ?? SSLMode.disable;
  var prepare = true;
  var hostname, port, username, password, database, path, query = "";
  if (url) {
    hostname = options.host || options.hostname || url.hostname;
    port = options.port || url.port;
    username = options.user || options.username || decodeComponent(url.username);
    password = options.pass || options.password || decodeComponent(url.password);
    // The bare root is no socket path; "/app" names the database and, when it exists, a path.
    path = options.path || (url.pathname.length > 1 ? url.pathname : "");
    var parameters = Object.fromEntries(url.searchParams);
    for (var key in parameters) {
      var lower = key.toLowerCase();
      if (lower === "sslmode")
        sslMode = normalizeSSLMode(parameters[key]);
      else if (lower === "path")
        path = parameters[key];
      else
        query = appendQueryParameter(query, key, parameters[key], "options.");
    }
    query = query.trim();
  }
  var prefixes = defaults.prefix;
  hostname ||= firstTruthy([options.hostname, options.host, ...environmentValues(env, prefixes, "HOST")]) || "localhost";
  port ||= Number(firstTruthy([options.port, ...environmentValues(env, prefixes, "PORT")]) || defaults.port);
  username ||= firstTruthy([options.username, options.user, ...environmentValues(env, prefixes, "USER"), env.USER]) || defaults.user;
  password ||= firstTruthy([options.password, options.pass, ...environmentValues(env, prefixes, "PASSWORD"), env.PASSWORD]) || "";
  database ||= firstTruthy([options.database, options.db, ...environmentValues(env, prefixes, "DATABASE"), url ? decodeComponent(url.pathname.slice(1)) : ""]) ||
    defaults.database || username;

  path ||= options.path || "";
  if (adapter === "postgres" && path && isSafeInteger(port) && !path.includes("/.s.PGSQL.")) {
    var socketPath = path + "/.s.PGSQL." + port;
    if (fileExists(socketPath))
      path = socketPath;
  }

  var connection = options.connection;
  if (connection && typeof connection === "object") {
    for (var name of objectKeys(connection)) {
      if (connection[name] !== undefined)
        query = appendQueryParameter(query, name, connection[name], "options.connection.");
    }
  }

  var tls = options.tls ?? options.ssl;
  var max = options.max;
  var idleTimeout = options.idleTimeout ?? options.idle_timeout;
  var connectionTimeout = firstDefined([options.connectionTimeout, options.connection_timeout, options.connectTimeout, options.connect_timeout]);
  var maxLifetime = options.maxLifetime ?? options.max_lifetime;
  if (options.prepare === false) {
    if (adapter === "mysql")
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.prepare", false, "prepared: false is not supported in MySQL");
    prepare = false;
  }
  for (var callbackName of ["onconnect", "onclose", "onnotice"]) {
    var callback = options[callbackName];
    if (callback !== undefined && typeof callback !== "function")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, callbackName, "function", callback);
  }
  idleTimeout = parseTimeout(idleTimeout, "options.idle_timeout");
  connectionTimeout = parseTimeout(connectionTimeout, "options.connection_timeout");
  maxLifetime = parseTimeout(maxLifetime, "options.max_lifetime");
  if (max !== null && max !== undefined) {
    max = Number(max);
    if (max > 2147483648 || max < 1 || max !== max)
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.max", max, "must be a non-negative integer between 1 and 2^31");
  }

  if (tls && typeof tls === "object" && sslMode < SSLMode.verify_ca) {
    if (tls.rejectUnauthorized === true || (tls.rejectUnauthorized !== false && tls.ca))
      sslMode = SSLMode.verify_full;
  }
  if (sslMode !== SSLMode.disable && !tls?.serverName) {
    if (hostname)
      tls = { ...(typeof tls === "object" ? tls : null), serverName: hostname };
    else if (tls)
      tls = true;
  }
  if (tls && sslMode === SSLMode.disable)
    sslMode = SSLMode.require;

  port = Number(port);
  if (!isSafeInteger(port) || port < 1 || port > 65535)
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "port", port, "must be a non-negative integer between 1 and 65535");

  var record = {
    adapter,
    hostname,
    port,
    username,
    password,
    database,
    tls,
    prepare,
    allowPublicKeyRetrieval: options.allowPublicKeyRetrieval === true,
    bigint: options.bigint,
    sslMode,
    query,
    max: max || 10,
  };
  if (idleTimeout !== undefined)
    record.idleTimeout = idleTimeout;
  if (connectionTimeout !== undefined)
    record.connectionTimeout = connectionTimeout;
  if (maxLifetime !== undefined)
    record.maxLifetime = maxLifetime;
  if (options.onconnect)
    record.onconnect = options.onconnect;
  if (options.onclose)
    record.onclose = options.onclose;
  if (options.onnotice)
    record.onnotice = options.onnotice;
  if (path && fileExists(path))
    record.path = path;
  return record;
}

function fileExists(path) {
  return require("node:fs").existsSync(path);
}

// The columns of an insert that at least one item has a value for, and their "(...) VALUES" text.
function buildDefinedColumnsAndQuery(columns, items, escapeIdentifier) {
  var definedColumns = [];
  for (var column of columns) {
    var defined = false;
    if (isArray(items)) {
      for (var item of items) {
        if (item[column] !== undefined) {
          defined = true;
          break;
        }
      }
    } else {
      defined = items[column] !== undefined;
    }
    if (defined)
      definedColumns.push(column);
  }
  var columnsSql = "(" + definedColumns.map(column => escapeIdentifier(column)).join(", ") + ") VALUES";
  return { definedColumns, columnsSql };
}

var SQLCommand = {
  __proto__: null,
  insert: 0,
  update: 1,
  updateSet: 2,
  where: 3,
  in: 4,
  none: -1,
};

function commandOfWord(word) {
  switch (word) {
    case "insert":
      return SQLCommand.insert;
    case "update":
      return SQLCommand.update;
    case "where":
      return SQLCommand.where;
    case "set":
      return SQLCommand.updateSet;
    case "in":
      return SQLCommand.in;
  }
  return SQLCommand.none;
}

function isSpace(character) {
  return character === " " || character === "\t" || character === "\n" || character === "\r" || character === "\f" || character === "\v";
}

// The last command keyword of the text so far, read backwards; quoted names are skipped.
function detectCommand(query) {
  var text = query.toLowerCase().trim();
  var word = "";
  var quoted = false;
  for (var i = text.length - 1; i >= 0; i--) {
    var character = text[i];
    if (character === '"') {
      quoted = !quoted;
      continue;
    }
    if (quoted)
      continue;
    if (isSpace(character)) {
      var command = commandOfWord(word);
      if (command !== SQLCommand.none)
        return command;
      word = "";
      continue;
    }
    word = character + word;
  }
  return commandOfWord(word);
}

function commandToString(command) {
  switch (command) {
    case SQLCommand.insert:
      return "INSERT";
    case SQLCommand.update:
    case SQLCommand.updateSet:
      return "UPDATE";
    case SQLCommand.where:
    case SQLCommand.in:
      return "WHERE";
  }
  return "";
}

function valueOrNull(value) {
  return value === undefined ? null : value;
}

// Placeholders and quoting per database; an adapter passes its dialect to normalizeQuery.
var dialects = {
  __proto__: null,
  postgres: {
    placeholder: index => "$" + index,
    escapeIdentifier: quoteDottedIdentifier,
    helperCommandsError: "Helpers are only allowed for INSERT, UPDATE and IN commands",
    detectCommand,
    isUpsert: null,
  },
  mysql: {
    placeholder: () => "?",
    escapeIdentifier: quoteBacktickIdentifier,
    helperCommandsError: "Helpers are only allowed for INSERT, UPDATE and IN commands",
    detectCommand,
    isUpsert: text => text.trimEnd().toUpperCase().endsWith("ON DUPLICATE KEY UPDATE"),
  },
  sqlite: {
    placeholder: () => "?",
    escapeIdentifier: quoteDottedIdentifier,
    helperCommandsError: "Helpers are only allowed for INSERT, UPDATE and WHERE IN commands",
    detectCommand,
    isUpsert: null,
  },
};
dialects.mariadb = dialects.mysql;

function invalidFragment() {
  return new SyntaxError("Invalid query: SQL Fragment cannot be executed or was misused");
}

// A tagged template's strings and values as query text with the dialect's placeholders and the
// values to bind; nested fragments continue the numbering. `state` carries the running index.
function normalizeQuery(strings, values, dialect, firstIndex = 1) {
  var state = { index: firstIndex, binding: [] };
  var text = appendFragment(strings, values, dialect, state);
  return [text, state.binding];
}

function appendFragment(strings, values, dialect, state) {
  if (typeof strings === "string") {
    if (values)
      for (var i = 0; i < values.length; i++)
        state.binding.push(values[i]);
    return strings;
  }
  if (!isArray(strings))
    throw invalidFragment();
  var { Query, _strings, _values } = require("internal:sql/query");
  var text = "";
  var valueCount = values ? values.length : 0;
  for (var i = 0; i < strings.length; i++) {
    var part = strings[i];
    if (typeof part !== "string")
      throw invalidFragment();
    text += part;
    if (i >= valueCount)
      continue;
    var value = values[i];
    if (value instanceof Query) {
      text += appendFragment(value[_strings], value[_values], dialect, state);
    } else if (value instanceof SQLHelper) {
      text = appendHelper(text, value, dialect, state);
    } else if (value instanceof SQLArrayParameter) {
      text += dialect.placeholder(state.index++) + "::" + value.arrayType + "[] ";
      state.binding.push(value.serializedValues);
    } else {
      text += dialect.placeholder(state.index++) + " ";
      state.binding.push(valueOrNull(value));
    }
  }
  return text;
}

function placeholders(count, dialect, state) {
  var text = "";
  for (var i = 0; i < count; i++)
    text += (i ? ", " : "") + dialect.placeholder(state.index++);
  return text;
}

function appendHelper(text, helper, dialect, state) {
  var command = dialect.detectCommand(text);
  if (command === SQLCommand.none || command === SQLCommand.where)
    throw new SyntaxError(dialect.helperCommandsError);
  var columns = helper.columns;
  if (columns.length === 0 && command !== SQLCommand.in)
    throw new SyntaxError("Cannot " + commandToString(command) + " with no columns");
  var items = helper.value;
  var escape = dialect.escapeIdentifier;
  var binding = state.binding;

  if (command === SQLCommand.insert) {
    var { definedColumns, columnsSql } = buildDefinedColumnsAndQuery(columns, items, escape);
    if (definedColumns.length === 0)
      throw new SyntaxError("Insert needs to have at least one column with a defined value");
    text += columnsSql;
    var rows = isArray(items) ? items : [items];
    for (var r = 0; r < rows.length; r++) {
      text += "(" + placeholders(definedColumns.length, dialect, state) + (r < rows.length - 1 ? ")," : ") ");
      for (var column of definedColumns)
        binding.push(valueOrNull(rows[r][column]));
    }
    return text;
  }

  if (command === SQLCommand.in) {
    if (!isArray(items))
      throw new SyntaxError("An array of values is required for WHERE IN helper");
    if (columns.length > 1 && items.length)
      throw new SyntaxError("Cannot use WHERE IN helper with multiple columns");
    text += "(" + placeholders(items.length, dialect, state) + ") ";
    for (var item of items)
      binding.push(valueOrNull(columns.length === 1 ? item?.[columns[0]] : item));
    return text;
  }

  var object = items;
  if (isArray(items)) {
    if (items.length > 1)
      throw new SyntaxError("Cannot use array of objects for UPDATE");
    object = items[0];
  }
  if (command === SQLCommand.update && !(dialect.isUpsert && dialect.isUpsert(text)))
    text += " SET ";
  var any = false;
  for (var column of columns) {
    var value = object[column];
    if (value === undefined)
      continue;
    text += escape(column) + " = " + dialect.placeholder(state.index++) + ", ";
    binding.push(value);
    any = true;
  }
  if (text.endsWith(", "))
    text = text.slice(0, -2);
  if (!any)
    throw new SyntaxError("Update needs to have at least one column");
  return text + " ";
}

// The four errors kiv:sql asks an adapter for, in each database's class and code prefix.
var errorKinds = {
  __proto__: null,
  postgres: ["PostgresError", "ERR_POSTGRES_"],
  mysql: ["MySQLError", "ERR_MYSQL_"],
  mariadb: ["MySQLError", "ERR_MYSQL_"],
  sqlite: ["SQLiteError", "ERR_SQLITE_"],
};

// close(options)'s timeout in seconds; 0 for none.
function parseCloseTimeout(options) {
  var timeout = options?.timeout;
  if (!timeout)
    return 0;
  timeout = Number(timeout);
  if (timeout > 2147483648 || timeout < 0 || timeout !== timeout)
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.timeout", timeout, "must be a non-negative integer less than 2^31");
  return timeout;
}

function adapterErrors(adapterName) {
  var [className, prefix] = errorKinds[adapterName];
  function make(message, code) {
    var ErrorClass = require("internal:sql/errors")[className];
    return new ErrorClass(message, { code: prefix + code, errno: className === "SQLiteError" ? 0 : undefined });
  }
  return {
    connectionClosedError: () => make("Connection closed", "CONNECTION_CLOSED"),
    notTaggedCallError: () => make("Query not called as a tagged template literal", "NOT_TAGGED_CALL"),
    queryCancelledError: () => make("Query cancelled", "QUERY_CANCELLED"),
    invalidTransactionStateError: message => make(message, "INVALID_TRANSACTION_STATE"),
  };
}

// The methods every adapter answers the same way: identifiers quoted by its dialect, and the four
// errors of `adapterErrors`.
function defineCommonAdapterMethods(prototype, dialect, errors) {
  var methods = {
    escapeIdentifier(name) {
      return dialect.escapeIdentifier(name);
    },
    connectionClosedError() {
      return errors.connectionClosedError();
    },
    notTaggedCallError() {
      return errors.notTaggedCallError();
    },
    queryCancelledError() {
      return errors.queryCancelledError();
    },
    invalidTransactionStateError(message) {
      return errors.invalidTransactionStateError(message);
    },
  };
  for (var name in methods)
    Object.defineProperty(prototype, name, { __proto__: null, value: methods[name], writable: true, configurable: true });
}

export default {
  SSLMode,
  adapterErrors,
  defineCommonAdapterMethods,
  parseCloseTimeout,
  SQLResultArray,
  SQLHelper,
  SQLArrayParameter,
  SQLCommand,
  parseOptions,
  parseDefinitelySqliteUrl,
  normalizeSSLMode,
  buildDefinedColumnsAndQuery,
  detectCommand,
  commandToString,
  normalizeQuery,
  dialects,
  quoteDottedIdentifier,
  quoteBacktickIdentifier,
};
