// internal:sql/errors: the error classes of the sql interface and its clients. `code` (and
// SQLite's `errno`) are fields, so every instance has them; the other details exist only when
// the client gave them, so a PostgresError made from a bare code has no `detail` at all.

var postgresDetails = ["errno", "detail", "hint", "severity", "position", "internalPosition", "internalQuery",
  "where", "schema", "table", "column", "dataType", "constraint", "file", "line", "routine"];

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
    for (var i = 0; i < postgresDetails.length; i++) {
      var key = postgresDetails[i];
      if (options[key] !== undefined)
        this[key] = options[key];
    }
  }
}
nameClass(PostgresError, "PostgresError");

class MySQLError extends SQLError {
  code;
  constructor(message, options) {
    super(message);
    options = options ?? {};
    this.code = options.code;
    if (options.errno !== undefined)
      this.errno = options.errno;
    if (options.sqlState !== undefined)
      this.sqlState = options.sqlState;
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
    if (options.byteOffset !== undefined)
      this.byteOffset = options.byteOffset;
  }
}
nameClass(SQLiteError, "SQLiteError");

export default { SQLError, PostgresError, MySQLError, SQLiteError };
