// kiv:sqlite through its public classes: opening, statements and their rows, parameters, integers,
// transactions, the query cache, serialization, file control and the errors of bad input.
import { describe, expect, test } from "kiv:test";
import { Database, Statement, SQLiteError, constants } from "kiv:sqlite";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const folder = mkdtempSync(join(tmpdir(), "kiv-sqlite-"));
process.on("exit", () => rmSync(folder, { recursive: true, force: true }));

function people() {
  const db = new Database();
  db.run("CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, age INTEGER, photo BLOB)");
  const insert = db.prepare("INSERT INTO people (name, age, photo) VALUES (?, ?, ?)");
  insert.run("ada", 36, null);
  insert.run("alan", 41, new Uint8Array([1, 2, 3]));
  return db;
}

describe("opening", () => {
  test("names and options", () => {
    expect(new Database().filename).toBe(":memory:");
    const path = join(folder, "named.db");
    const db = new Database("  " + path + "  ");
    expect(db.filename).toBe(path);
    db.run("CREATE TABLE t (x)");
    db.close();
    const again = new Database(path, { readonly: true });
    expect(again.query("SELECT count(*) AS n FROM t").get()).toEqual({ n: 0 });
    expect(() => again.run("INSERT INTO t VALUES (1)")).toThrow(expect.objectContaining({ code: "SQLITE_READONLY" }));
    again.close();
    expect(() => new Database(join(folder, "missing.db"), { readonly: true })).toThrow(expect.objectContaining({ name: "SQLiteError", code: "SQLITE_CANTOPEN" }));
    expect(() => new Database(join(folder, "missing.db"), { readwrite: true })).toThrow(expect.objectContaining({ code: "SQLITE_CANTOPEN" }));
    const strict = new Database(join(folder, "strict.db"), { strict: true });
    strict.run("CREATE TABLE t (x)");
    strict.close();
  });

  test("refused options", () => {
    const cases: [any, any, string][] = [
      [":memory:", { readonly: true }, "Cannot open an anonymous database in read-only mode."],
      ["", { readonly: true }, "Cannot open an anonymous database in read-only mode."],
      [":memory:", { readOnly: true }, 'Misspelled option "readOnly" should be "readonly"'],
      [42, undefined, "Expected 'filename' to be a string, got 'number'"],
      [{}, undefined, "Expected 'filename' to be a string, got 'object'"],
    ];
    for (const [name, options, message] of cases) expect(() => new Database(name, options)).toThrow(message);
  });

  test("a corrupt file is an error, not a crash", () => {
    const path = join(folder, "corrupt.db");
    writeFileSync(path, Buffer.alloc(4096, 0x5a));
    const db = new Database(path);
    expect(() => db.query("SELECT * FROM sqlite_master").all()).toThrow(expect.objectContaining({ code: "SQLITE_NOTADB", errno: 26 }));
    db.close();
  });
});

describe("statements", () => {
  test("all, get, values, run and iterate", () => {
    const db = people();
    const select = db.query("SELECT id, name, age FROM people ORDER BY id");
    expect(select.all()).toEqual([{ id: 1, name: "ada", age: 36 }, { id: 2, name: "alan", age: 41 }]);
    expect(select.get()).toEqual({ id: 1, name: "ada", age: 36 });
    expect(select.values()).toEqual([[1, "ada", 36], [2, "alan", 41]]);
    expect([...select.iterate()].map(row => row.name)).toEqual(["ada", "alan"]);
    expect([...select].length).toBe(2);
    const byAge = db.query("SELECT name FROM people WHERE age > ? ORDER BY id");
    const partway = byAge.iterate(0);
    expect(partway.next().value).toEqual({ name: "ada" });
    // A new iteration with parameters starts over while the old one is still positioned.
    expect([...byAge.iterate(40)]).toEqual([{ name: "alan" }]);
    expect(select.columnNames).toEqual(["id", "name", "age"]);
    expect(select.paramsCount).toBe(0);
    expect(db.query("SELECT * FROM people WHERE id = ?").get(99)).toBeNull();
    expect(db.query("SELECT * FROM people WHERE id = ?").all(99)).toEqual([]);
    expect(db.query("SELECT * FROM people WHERE id = ?").values(99)).toEqual([]);
    expect(db.prepare("INSERT INTO people (name) VALUES (?)").run("grace")).toEqual({ changes: 1, lastInsertRowid: 3 });
    expect(db.run("UPDATE people SET age = 1")).toEqual({ changes: 3, lastInsertRowid: 3 });
    expect(db.exec("DELETE FROM people WHERE id = 3").changes).toBe(1);
  });

  test("column names, duplicates and index-like names", () => {
    const db = new Database();
    expect(db.query("SELECT 1 AS a, 2 AS a").get()).toEqual({ a: 2 });
    const row = db.query("SELECT 1 AS a, 2 AS b, 3 AS a").get();
    expect(Object.keys(row)).toEqual(["b", "a"]);
    expect(row).toEqual({ b: 2, a: 3 });
    expect(db.query("SELECT 1").get()).toEqual({ "1": 1 });
    const wide = db.query("SELECT " + Array.from({ length: 70 }, (_, i) => `${i} AS c${i}`).join(", ")).get();
    expect(Object.keys(wide).length).toBe(70);
    expect(wide.c69).toBe(69);
  });

  test("values of every kind", () => {
    const db = new Database();
    const row = db.query("SELECT 1 AS i, 1.5 AS f, 'h\u00e9llo \u{1F600}' AS t, x'0102' AS b, NULL AS n, '' AS e").get();
    expect(row.i).toBe(1);
    expect(row.f).toBe(1.5);
    expect(row.t).toBe("h\u00e9llo \u{1F600}");
    expect(row.b).toBeInstanceOf(Uint8Array);
    expect([...row.b]).toEqual([1, 2]);
    expect(row.n).toBeNull();
    expect(row.e).toBe("");
    const raw = db.query("SELECT 1, 1.5, 'ab', NULL").raw()[0];
    expect([...raw[0]]).toEqual([1, 0, 0, 0, 0, 0, 0, 0]);
    expect([...raw[1]]).toEqual([...new Uint8Array(new Float64Array([1.5]).buffer)]);
    expect([...raw[2]]).toEqual([0x61, 0x62]);
    expect(raw[3]).toBeNull();
    const long = "x".repeat(1000) + "\u00e9";
    expect(db.query("SELECT ? AS s").get(long).s).toBe(long);
    // A NUL inside a text is part of it, short or long, as an object's field or an array's cell.
    for (const text of ["a\u0000b", "\u0000", "n\u0000".repeat(40)]) {
      expect(db.query("SELECT ? AS s").get(text).s).toBe(text);
      expect(db.query("SELECT ? AS s").values(text)).toEqual([[text]]);
    }
  });

  test("column and declared types", () => {
    const db = people();
    const select = db.prepare("SELECT id, name, age + 0 AS older FROM people");
    expect(() => select.declaredTypes).toThrow("Statement must be executed before accessing declaredTypes");
    expect(select.columnTypes).toEqual(["INTEGER", "TEXT", "INTEGER"]);
    select.all();
    expect(select.declaredTypes).toEqual(["INTEGER", "TEXT", null]);
    expect(db.prepare("SELECT * FROM people WHERE 0").columnTypes).toEqual(["NULL", "NULL", "NULL", "NULL"]);
    expect(() => db.prepare("INSERT INTO people (name) VALUES ('x')").columnTypes).toThrow("columnTypes is not available for non-read-only statements");
  });

  test("row classes", () => {
    class Person {
      constructor() {
        throw new Error("never called");
      }
      get greeting() {
        return "hi " + (this as any).name;
      }
    }
    const db = people();
    const select = db.query("SELECT name FROM people ORDER BY id").as(Person);
    const first = select.get();
    expect(first).toBeInstanceOf(Person);
    expect(first.greeting).toBe("hi ada");
    select.as(undefined);
    expect(Object.getPrototypeOf(select.get())).toBe(Object.prototype);
    expect(() => select.as(5 as any)).toThrow("Expected class to be a constructor or undefined");
    expect(() => select.as((() => {}) as any)).toThrow("Expected a constructor");
  });

  test("finalize, toString and JSON", () => {
    const db = people();
    const select = db.prepare("SELECT name FROM people WHERE id = ?");
    select.get(1);
    expect(select.toString()).toBe("SELECT name FROM people WHERE id = 1");
    expect(Object.prototype.toString.call(db.prepare("SELECT 1"))).toBe('[object "SELECT 1"]');
    expect(select.toJSON()).toEqual({ sql: "SELECT name FROM people WHERE id = 1", isFinalized: false, paramsCount: 1, columnNames: ["name"] });
    select.finalize();
    expect(select.isFinalized).toBe(true);
    expect(() => select.get(1)).toThrow("Statement has finalized");
    expect(() => select.all()).toThrow("Statement has finalized");
    expect(select.toString()).toBe("");
    select.finalize();
    expect(select).toBeInstanceOf(Statement);
  });

  // Each call's rows are garbage when the next call starts, and nothing else runs between the
  // calls: the collector must still get to run, or memory grows by every result (over 500 MB
  // here when it did not).
  test("rows of back-to-back calls are collected", () => {
    const db = new Database();
    db.run("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
    const insert = db.prepare("INSERT INTO t (name) VALUES (?)");
    db.transaction(() => {
      for (let i = 0; i < 20000; i++) insert.run("row " + i);
    })();
    for (const kind of ["values", "all"] as const) {
      const select = db.prepare("SELECT id, name FROM t");
      select[kind]();
      const before = process.memoryUsage().rss;
      let rows = 0;
      for (let i = 0; i < 300; i++) rows += select[kind]().length;
      expect(rows).toBe(6000000);
      expect((process.memoryUsage().rss - before) / 1048576).toBeLessThan(64);
    }
  });
});

describe("parameters", () => {
  test("positional, numbered and named", () => {
    const db = new Database();
    const cases: [string, any[], any][] = [
      ["SELECT ? AS a, ? AS b", [1, 2], { a: 1, b: 2 }],
      ["SELECT ? AS a, ? AS b", [[1, 2]], { a: 1, b: 2 }],
      ["SELECT ?1 AS a", [5], { a: 5 }],
      ["SELECT ?1 AS a", [[5]], { a: 5 }],
      ["SELECT $a AS a", [{ $a: "x" }], { a: "x" }],
      ["SELECT :a AS a", [{ ":a": "x" }], { a: "x" }],
      ["SELECT @a AS a", [{ "@a": "x" }], { a: "x" }],
      ["SELECT $a AS a", [{ a: "x" }], { a: null }],
      ["SELECT ? AS a, ? AS b", [[]], { a: null, b: null }],
      ["SELECT ? AS a", [new Uint8Array([7])], { a: new Uint8Array([7]) }],
      ["SELECT ? AS a", [Buffer.from("hi")], { a: new Uint8Array([0x68, 0x69]) }],
      ["SELECT ? AS a", [true], { a: 1 }],
      ["SELECT ? AS a", [undefined], { a: null }],
      ["SELECT typeof(?) AS a", [2 ** 51], { a: "real" }],
      ["SELECT typeof(?) AS a", [2 ** 51 - 1], { a: "integer" }],
      ["SELECT typeof(?) AS a", [1.5], { a: "real" }],
      ["SELECT typeof(?) AS a", [-0], { a: "real" }],
      ["SELECT typeof(?) AS a", [7], { a: "integer" }],
      ["SELECT ? AS a", [12345678901234n], { a: 12345678901234 }],
      ["SELECT 1 AS a", [123], { a: 1 }],
    ];
    for (const [sql, args, row] of cases) expect(db.prepare(sql).get(...args)).toEqual(row);
  });

  test("strict binding", () => {
    const db = new Database(":memory:", { strict: true });
    expect(db.prepare("SELECT $a AS a, :b AS b").get({ a: 1, b: 2 })).toEqual({ a: 1, b: 2 });
    expect(db.prepare("SELECT ?1 AS a, ?2 AS b").get({ 0: "x", 1: "y" })).toEqual({ a: "x", b: "y" });
    expect(db.prepare("SELECT ? AS a, ? AS b").get({ 0: 1, 1: 2 })).toEqual({ a: 1, b: 2 });
    const missing: [string, any, string][] = [
      ["SELECT $a AS a", {}, 'Missing parameter "a"'],
      ["SELECT ?1 AS a, ?2 AS b", { 0: 1 }, 'Missing parameter "?2"'],
      ["SELECT ? AS a, ? AS b", { 0: 1 }, 'Missing parameter "2"'],
    ];
    for (const [sql, params, message] of missing) expect(() => db.prepare(sql).get(params)).toThrow(message);
  });

  test("refused bindings", () => {
    const db = new Database();
    expect(() => db.prepare("SELECT ?, ?").get([1, 2, 3])).toThrow("SQLite query expected 2 values, received 3");
    expect(() => db.prepare("SELECT ?").get([new ArrayBuffer(2)])).toThrow(new TypeError("Binding expected string, TypedArray, boolean, number, bigint or null"));
    expect(() => db.prepare("SELECT ?").get({})).not.toThrow();
    expect(() => db.prepare("SELECT ?").get([Symbol("x")] as any)).toThrow(TypeError);
    const statement = db.prepare("SELECT $a AS a");
    const params = {
      get $a() {
        statement.native.finalize();
        return 1;
      },
    };
    expect(() => statement.get(params)).toThrow("Statement has finalized");
    const thrower = { get $a(): number { throw new Error("from the getter"); } };
    expect(() => db.prepare("SELECT $a").get(thrower)).toThrow("from the getter");
  });

  test("integers and safeIntegers", () => {
    const db = new Database();
    db.run("CREATE TABLE big (x INTEGER)");
    db.run("INSERT INTO big VALUES (9007199254740993)");
    expect(db.query("SELECT x FROM big").get().x).toBe(9007199254740992);
    const safe = db.prepare("SELECT x FROM big").safeIntegers(true);
    expect(safe.safeIntegers()).toBe(true);
    expect(safe.get().x).toBe(9007199254740993n);
    const safeDb = new Database(":memory:", { safeIntegers: true });
    expect(safeDb.query("SELECT 1 AS one").get().one).toBe(1n);
    safeDb.run("CREATE TABLE t (x)");
    expect(safeDb.run("INSERT INTO t VALUES (1)")).toEqual({ changes: 1, lastInsertRowid: 1n });
    expect(() => safeDb.prepare("SELECT ?").get(2n ** 63n)).toThrow(new RangeError("BigInt value '9223372036854775808' is out of range"));
    expect(db.prepare("SELECT ? AS x").get(2n ** 63n).x).toBe(-9223372036854775808);
    expect(safeDb.prepare("SELECT ? AS x").get(-(2n ** 63n)).x).toBe(-(2n ** 63n));
  });
});

describe("transactions", () => {
  test("commit, rollback and nesting through savepoints", () => {
    const db = new Database();
    db.run("CREATE TABLE t (x INTEGER)");
    const insert = db.prepare("INSERT INTO t VALUES (?)");
    const count = () => db.query("SELECT count(*) AS n FROM t").get().n;
    const many = db.transaction((values: number[]) => {
      expect(db.inTransaction).toBe(true);
      for (const v of values) insert.run(v);
      return values.length;
    });
    expect(many([1, 2, 3])).toBe(3);
    expect(db.inTransaction).toBe(false);
    expect(count()).toBe(3);
    expect(() => db.transaction(() => { insert.run(4); throw new Error("undo"); })()).toThrow("undo");
    expect(count()).toBe(3);
    const inner = db.transaction(() => { insert.run(5); throw new Error("inner"); });
    const outer = db.transaction(() => {
      insert.run(6);
      expect(() => inner()).toThrow("inner");
      insert.run(7);
    });
    outer.immediate();
    expect(db.query("SELECT x FROM t ORDER BY x").values().flat()).toEqual([1, 2, 3, 6, 7]);
    expect(many.deferred).toBeFunction();
    expect(many.exclusive([8])).toBe(1);
    expect(many.database).toBe(db);
    expect(() => db.transaction(5 as any)).toThrow("Expected first argument to be a function");
  });
});

describe("the database", () => {
  test("the query cache", () => {
    const db = new Database();
    const count = Symbol.for("Kiv.Database.cache.count");
    expect(db.query("SELECT 1")).toBe(db.query("SELECT 1"));
    for (let i = 0; i < 21; i++) db.query(`SELECT ${i + 100}`);
    expect((db as any)[count]).toBe(Database.MAX_QUERY_CACHE_SIZE);
    const first = db.query("SELECT 1");
    first.finalize();
    expect(db.query("SELECT 1")).not.toBe(first);
    db.clearQueryCache();
    expect((db as any)[count]).toBe(0);
    expect(() => db.query(5 as any)).toThrow("Expected 'query' to be a string, got 'number'");
    expect(() => db.query("")).toThrow("SQL query cannot be empty.");
  });

  test("serialize and deserialize", () => {
    const db = people();
    const bytes = db.serialize();
    expect(Buffer.isBuffer(bytes)).toBe(true);
    const copy = Database.deserialize(bytes);
    expect(copy.query("SELECT name FROM people ORDER BY id").values()).toEqual([["ada"], ["alan"]]);
    copy.run("INSERT INTO people (name) VALUES ('new')");
    const readonly = Database.deserialize(bytes, true);
    expect(() => readonly.run("INSERT INTO people (name) VALUES ('new')")).toThrow(expect.objectContaining({ code: "SQLITE_READONLY" }));
    expect(() => Database.deserialize(new Uint8Array(0))).toThrow("ArrayBuffer must not be empty");
    expect(new Database(bytes).query("SELECT count(*) AS n FROM people").get()).toEqual({ n: 2 });
  });

  test("file control and constants", () => {
    const path = join(folder, "fcntl.db");
    const db = new Database(path);
    db.run("CREATE TABLE t (x)");
    const version = new Uint8Array(8);
    expect(db.fileControl(constants.SQLITE_FCNTL_DATA_VERSION, version)).toBe(0);
    expect(db.fileControl("main", constants.SQLITE_FCNTL_DATA_VERSION, version)).toBe(0);
    expect(() => db.fileControl(constants.SQLITE_FCNTL_DATA_VERSION, undefined)).toThrow("Expected result to be a number, null or a TypedArray");
    expect(() => db.fileControl(constants.SQLITE_FCNTL_DATA_VERSION, new Uint8Array(4))).toThrow("TypedArray must be at least 8 bytes");
    expect(constants.SQLITE_OPEN_READONLY).toBe(1);
    expect(constants.SQLITE_FCNTL_LOCKSTATE).toBe(1);
    expect(constants.SQLITE_FCNTL_RESET_CACHE).toBe(42);
    expect(Object.values(constants).includes(17)).toBe(false);
    db.close();
  });

  test("extensions", () => {
    const db = new Database();
    expect(() => db.loadExtension(join(folder, "no-such-extension"))).toThrow(/no-such-extension/);
    expect(() => db.loadExtension(5 as any)).toThrow(new TypeError("Expected string"));
  });

  test("closing", () => {
    const db = people();
    const open = db.prepare("SELECT * FROM people");
    open.all();
    // The library's text for SQLITE_BUSY; the connection stays open.
    expect(() => db.close(true)).toThrow("database is locked");
    expect(open.all().length).toBe(2);
    db.close(false);
    db.close();
    expect(() => db.query("SELECT 1")).toThrow(new RangeError("Cannot use a closed database"));
    expect(() => db.run("SELECT 1")).toThrow("Database has closed");
    expect(() => db.inTransaction).toThrow("Database has closed");
    expect(() => db.serialize()).toThrow("Can't do this on a closed database");
    for (const call of [() => open.run(), () => open.all(), () => open.get(), () => open.values(), () => [...open.iterate()]])
      expect(call).toThrow("Database has closed");
    open.finalize();
    {
      using scoped = new Database();
      scoped.run("CREATE TABLE t (x)");
    }
  });

  test("run walks every statement of the text", () => {
    const db = new Database();
    db.run("CREATE TABLE t (x UNIQUE); INSERT INTO t VALUES (1);; INSERT INTO t VALUES (2) ; -- done");
    expect(db.query("SELECT count(*) AS n FROM t").get().n).toBe(2);
    expect(() => db.run("INSERT INTO t VALUES (1); INSERT INTO t VALUES (3)")).toThrow(expect.objectContaining({ code: "SQLITE_CONSTRAINT_UNIQUE" }));
    expect(db.query("SELECT count(*) AS n FROM t").get().n).toBe(2);
    expect(db.run("INSERT INTO t VALUES (?); INSERT INTO t VALUES (?)", [10])).toEqual({ changes: 2, lastInsertRowid: 4 });
    expect(db.query("SELECT x FROM t ORDER BY rowid").values().flat()).toEqual([1, 2, 10, null]);
    expect(() => db.run(" ; ;; ")).toThrow("Query contained no valid SQL statement; likely empty query.");
    expect(() => db.run("")).toThrow("SQL string mustn't be blank");
    expect(() => db.run("SELEC 1")).toThrow(expect.objectContaining({ name: "SQLiteError", errno: 1 }));
  });
});

describe("errors", () => {
  test("SQLiteError", () => {
    const db = new Database();
    db.run("CREATE TABLE u (x UNIQUE)");
    db.run("INSERT INTO u VALUES (1)");
    let caught: any;
    try {
      db.run("INSERT INTO u VALUES (1)");
    } catch (error) {
      caught = error;
    }
    expect(caught.name).toBe("SQLiteError");
    expect(caught.code).toBe("SQLITE_CONSTRAINT_UNIQUE");
    expect(caught.errno).toBe(2067);
    expect(caught).toBeInstanceOf(Error);
    expect(caught).toBeInstanceOf(SQLiteError);
    expect(caught.constructor).toBe(Error);
    expect(Object.keys(caught)).toEqual(["code", "errno", "byteOffset"]);
    expect(() => {
      "use strict";
      caught.code = "other";
    }).toThrow(TypeError);
    try {
      db.prepare("SELECT * FROM nowhere");
    } catch (error) {
      caught = error;
    }
    expect("code" in caught).toBe(false);
    expect(caught.errno).toBe(1);
    expect(typeof caught.byteOffset).toBe("number");
    expect({ name: "SQLiteError" }).toBeInstanceOf(SQLiteError);
    expect(new Error("x")).not.toBeInstanceOf(SQLiteError);
    expect(() => db.prepare("SELEC 1")).toThrow(expect.objectContaining({ name: "SQLiteError", byteOffset: 0 }));
  });

  test("natives refuse another receiver", () => {
    const db = new Database();
    const native = db.prepare("SELECT 1").native;
    expect(() => native.get.call({})).toThrow("Expected SQLStatement");
    expect(() => Database.setCustomSQLite("/nowhere/libsqlite3.so")).toThrow(/^SQLite already loaded/);
  });
});
