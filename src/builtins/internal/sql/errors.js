// internal:sql/errors: the error classes of the SQL clients. `code` (and SQLite's `errno`) are
// class fields, so every instance has them even when the options lack them.

var FunctionPrototypeHasInstance = Function.prototype[Symbol.hasInstance];

class SQLError extends Error {
  constructor(message) {
    super(message);
    this.name = "SQLError";
  }
}

var postgresFields = [
  "errno", "detail", "hint", "severity", "position", "internalPosition", "internalQuery", "where",
  "schema", "table", "column", "dataType", "constraint", "file", "line", "routine",
];

class PostgresError extends SQLError {
  code;

  constructor(message, options) {
    super(message);
    this.name = "PostgresError";
    this.code = options.code;
    for (var i = 0; i < postgresFields.length; i++) {
      var key = postgresFields[i];
      if (options[key] !== @undefined) this[key] = options[key];
    }
  }
}

class MySQLError extends SQLError {
  code;

  constructor(message, options) {
    super(message);
    this.name = "MySQLError";
    this.code = options.code;
    if (options.errno !== @undefined) this.errno = options.errno;
    if (options.sqlState !== @undefined) this.sqlState = options.sqlState;
  }
}

class SQLiteError extends SQLError {
  code;
  errno;

  constructor(message, options) {
    super(message);
    this.name = "SQLiteError";
    this.code = options.code;
    this.errno = options.errno;
    if (options.byteOffset !== @undefined) this.byteOffset = options.byteOffset;
  }

  // kiv:sqlite's natives throw plain Errors named "SQLiteError" (with code, errno and byteOffset);
  // they are instances as much as the errors this class builds.
  static [Symbol.hasInstance](value) {
    if (FunctionPrototypeHasInstance.@call(this, value)) return true;
    return this === SQLiteError && value != null && typeof value === "object" && value.name === "SQLiteError";
  }
}

export default {
  SQLError,
  PostgresError,
  MySQLError,
  SQLiteError,
};
