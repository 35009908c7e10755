// internal:sql/errors: the error classes of the sql interface and its clients. `code` (and
// SQLite's `errno`) are fields, so every instance has them; the other details exist only when
// the client gave them, so a PostgresError made from a bare code has no `detail` at all.

var postgresDetails = ["errno", "detail", "hint", "severity", "position", "internalPosition", "internalQuery",
  "where", "schema", "table", "column", "dataType", "constraint", "file", "line", "routine"];
var mysqlDetails = ["errno", "sqlState"];
var sqliteDetails = ["byteOffset"];
var FunctionPrototypeHasInstance = (function () {})[Symbol.hasInstance]; // not the replaceable global Function

function copyDefined(error, options, keys) {
  for (var i = 0; i < keys.length; i++) {
    var key = keys[i];
    if (options[key] !== undefined)
      error[key] = options[key];
  }
}

function nameClass(errorClass, name) {
  Object.defineProperty(errorClass.prototype, "name", { __proto__: null, value: name, writable: true, configurable: true });
}

class SQLError extends Error {
  constructor(message, options) {
    super(message);
  }
}
nameClass(SQLError, "SQLError");

class PostgresError extends SQLError {
  code;
  constructor(message, options) {
    super(message);
    options = options ?? {};
    this.code = options.code;
    copyDefined(this, options, postgresDetails);
  }
}
nameClass(PostgresError, "PostgresError");

class MySQLError extends SQLError {
  code;
  constructor(message, options) {
    super(message);
    options = options ?? {};
    this.code = options.code;
    copyDefined(this, options, mysqlDetails);
  }
}
nameClass(MySQLError, "MySQLError");

class SQLiteError extends SQLError {
  code;
  errno;
  constructor(message, options) {
    super(message);
    options = options ?? {};
    this.code = options.code;
    this.errno = options.errno;
    copyDefined(this, options, sqliteDetails);
  }

  // kiv:sqlite's natives throw plain Errors named "SQLiteError" (with code, errno and byteOffset);
  // they are instances as much as the errors this class builds.
  static [Symbol.hasInstance](value) {
    if (FunctionPrototypeHasInstance.@call(this, value)) return true;
    return this === SQLiteError && value != null && typeof value === "object" && value.name === "SQLiteError";
  }
}
nameClass(SQLiteError, "SQLiteError");

export default { SQLError, PostgresError, MySQLError, SQLiteError };
