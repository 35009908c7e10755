// The sql interface on SQLite: rows of every storage class, parameters that stay values, result
// modes and counts, transactions and savepoints, helpers, unsafe and file queries, errors, closing,
// and the same statements through kiv:sqlite giving the same rows.
import { describe, expect, test } from "kiv:test";
import { Database } from "kiv:sqlite";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const { SQL } = Kiv;
const folder = mkdtempSync(join(tmpdir(), "kiv-sql-sqlite-"));
process.on("exit", () => rmSync(folder, { recursive: true, force: true }));

const hostile = [
  "'; DROP TABLE t; --",
  'a"b\'c',
  "?",
  "?1 :a $b @c",
  "-- comment",
  "/* open",
  "x'00'",
  "\u00e9\u00e8 \u{1F600} \u4e2d\u6587",
  "line\nbreak\ttab",
  "",
  "NULL",
];

async function typesRoundTrip(sql) {
  await sql`CREATE TABLE t (id INTEGER PRIMARY KEY, i INTEGER, r REAL, s TEXT, b BLOB, n)`;
  const rows = [
    [1, 42, 1.5, "plain", Buffer.from([0, 1, 2, 255]), null],
    [2, -(2 ** 53 - 1), -0.25, "h\u00e9l\u00e8ne \u{1F600}", Buffer.alloc(0), null],
    [3, 0, 1e300, "quote ' \" ; -- done", Buffer.from("text"), null],
  ];
  for (const [id, i, r, s, b, n] of rows) await sql`INSERT INTO t VALUES (${id}, ${i}, ${r}, ${s}, ${b}, ${n})`;
  const back = await sql`SELECT * FROM t ORDER BY id`;
  expect(back.length).toBe(3);
  for (let k = 0; k < rows.length; k++) {
    const [id, i, r, s, b] = rows[k];
    const row = back[k];
    expect(row.id).toBe(id);
    expect(row.i).toBe(i);
    expect(row.r).toBe(r);
    expect(row.s).toBe(s);
    expect(Buffer.isBuffer(row.b) || row.b instanceof Uint8Array).toBe(true);
    expect([...row.b]).toEqual([...b]);
    expect(row.n).toBe(null);
  }
  const [{ kinds }] = await sql`SELECT group_concat(typeof(i) || typeof(r) || typeof(s) || typeof(b) || typeof(n), ',') AS kinds FROM t`;
  expect(kinds).toBe("integerrealtextblobnull,integerrealtextblobnull,integerrealtextblobnull");
}

describe("opening", () => {
  const cases: [string, () => string][] = [
    [":memory:", () => ":memory:"],
    ["sqlite:// with a path", () => "sqlite://" + join(folder, "types.db")],
    ["file: with a path", () => "file:" + join(folder, "types-file.db")],
  ];
  for (const [label, url] of cases) {
    test(`every storage class round-trips: ${label}`, async () => {
      const sql = new SQL(url());
      await typesRoundTrip(sql);
      await sql.close();
    });
  }

  test("a file database keeps its rows across instances, and readonly refuses writes", async () => {
    const path = join(folder, "kept.db");
    const first = new SQL("sqlite://" + path);
    await first`CREATE TABLE kept (x)`;
    await first`INSERT INTO kept VALUES (${"stays"})`;
    await first.close();
    const reader = new SQL("sqlite://" + path + "?mode=ro");
    expect(await reader`SELECT x FROM kept`).toEqual([{ x: "stays" }]);
    const refused = await reader`INSERT INTO kept VALUES (1)`.catch(error => error);
    expect(refused).toBeInstanceOf(SQL.SQLiteError);
    expect(refused.code).toBe("SQLITE_READONLY");
    await reader.close();
  });

  test("safeIntegers gives BigInt and binds BigInt beyond 2^53", async () => {
    const sql = new SQL(":memory:", { safeIntegers: true });
    await sql`CREATE TABLE big (v INTEGER)`;
    const values = [9007199254740993n, -9223372036854775808n, 9223372036854775807n, 7n];
    for (const v of values) await sql`INSERT INTO big VALUES (${v})`;
    const rows = await sql`SELECT v FROM big ORDER BY rowid`;
    expect(rows.map(row => row.v)).toEqual(values);
    expect(typeof rows[3].v).toBe("bigint");
    await sql.close();
  });

  test("an open that fails is handed to every query; onconnect and onclose are told", async () => {
    const seen: any[] = [];
    const sql = new SQL(":memory:", { readonly: true, onconnect: error => seen.push(["connect", error?.message]), onclose: error => seen.push(["close", error?.message]) });
    const first = await sql`SELECT 1`.catch(error => error);
    const second = await sql.unsafe("SELECT 1").catch(error => error);
    expect(first.message).toBe("Cannot open an anonymous database in read-only mode.");
    expect(second).toBe(first);
    const missing = new SQL("sqlite://" + join(folder, "none", "missing.db"), { readonly: true });
    const cantOpen = await missing`SELECT 1`.catch(error => error);
    expect(cantOpen).toBeInstanceOf(SQL.SQLiteError);
    expect(cantOpen.constructor).toBe(SQL.SQLiteError);
    expect(cantOpen.code).toBe("SQLITE_CANTOPEN");
    expect(cantOpen.errno).toBe(14);
    await sql.close();
    expect(seen).toEqual([["connect", first.message], ["close", "Connection closed"]]);
  });
});

describe("queries", () => {
  test("parameters are bound, never spliced into the text", async () => {
    const sql = new SQL(":memory:");
    await sql`CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)`;
    for (const value of hostile) await sql`INSERT INTO t (v) VALUES (${value})`;
    const rows = await sql`SELECT v FROM t ORDER BY id`;
    expect(rows.map(row => row.v)).toEqual(hostile);
    for (const value of hostile) expect(await sql`SELECT count(*) AS n FROM t WHERE v = ${value}`).toEqual([{ n: 1 }]);
    expect(await sql`SELECT ${"a"} || ${"; SELECT 1"} AS joined`).toEqual([{ joined: "a; SELECT 1" }]);
    await sql.close();
  });

  test("objects, values and raw modes", async () => {
    const sql = new SQL(":memory:");
    await sql`CREATE TABLE t (a INTEGER, b TEXT, c BLOB)`;
    await sql`INSERT INTO t VALUES (1, 'one', x'0102'), (2, 'two', NULL)`;
    expect(await sql`SELECT a, b FROM t ORDER BY a`).toEqual([{ a: 1, b: "one" }, { a: 2, b: "two" }]);
    expect(await sql`SELECT a, b FROM t ORDER BY a`.values()).toEqual([[1, "one"], [2, "two"]]);
    const raw = await sql`SELECT a, b, c FROM t ORDER BY a`.raw();
    expect(raw.length).toBe(2);
    expect(raw[1][2]).toBe(null);
    expect([...raw[0][2]]).toEqual([1, 2]);
    const sameDirect = new Database();
    sameDirect.run("CREATE TABLE t (a INTEGER, b TEXT, c BLOB)");
    sameDirect.run("INSERT INTO t VALUES (1, 'one', x'0102'), (2, 'two', NULL)");
    expect(raw).toEqual(sameDirect.prepare("SELECT a, b, c FROM t ORDER BY a").raw());
    sameDirect.close();
    await sql.close();
  });

  test("command, count and lastInsertRowid of each kind of statement", async () => {
    const sql = new SQL(":memory:");
    const created = await sql`CREATE TABLE t (id INTEGER PRIMARY KEY, x)`;
    expect([created.command, created.count, created.length]).toEqual(["CREATE", 0, 0]);
    const cases: [string, any[], string, number, number | null][] = [
      ["INSERT INTO t (x) VALUES (?), (?), (?)", [1, 2, 3], "INSERT", 3, 3],
      ["UPDATE t SET x = x + 10 WHERE id > ?", [1], "UPDATE", 2, 3],
      ["DELETE FROM t WHERE x = ?", [12], "DELETE", 1, 3],
      ["SELECT * FROM t WHERE id IN (1, 3)", [], "SELECT", 2, null],
      ["INSERT INTO t (x) VALUES (?) RETURNING id", [4], "INSERT", 1, null],
      ["PRAGMA user_version", [], "PRAGMA", 1, null],
      ["WITH n AS (SELECT 1 AS v) SELECT v FROM n", [], "WITH", 1, null],
    ];
    for (const [text, args, command, count, rowid] of cases) {
      const result = await sql.unsafe(text, args);
      expect([text, result.command, result.count, result.lastInsertRowid]).toEqual([text, command, count, rowid]);
    }
    const rows = await sql`SELECT id, x FROM t ORDER BY id`;
    expect(rows).toEqual([{ id: 1, x: 1 }, { id: 3, x: 13 }, { id: 4, x: 4 }]);
    expect(Object.keys(rows)).toEqual(["0", "1", "2"]);
    expect(rows.map(row => row.id)).not.toHaveProperty("count");
    await sql.close();
  });

  test("unsafe runs several statements, file runs a file, identifiers are quoted", async () => {
    const sql = new SQL(":memory:");
    await sql.unsafe(`CREATE TABLE "odd ""name""" (v); INSERT INTO "odd ""name""" VALUES (1); INSERT INTO "odd ""name""" VALUES (2)`);
    expect(await sql`SELECT sum(v) AS s FROM ${sql('odd "name"')}`).toEqual([{ s: 3 }]);
    expect(await sql.unsafe(`SELECT v FROM "odd ""name""" WHERE v = ?`, [2])).toEqual([{ v: 2 }]);
    const path = join(folder, "script.sql");
    writeFileSync(path, "CREATE TABLE f (v TEXT);\nINSERT INTO f VALUES ('from file');\n");
    await sql.file(path);
    writeFileSync(path, "SELECT v, ? AS p FROM f");
    expect(await sql.file(path, ["given"])).toEqual([{ v: "from file", p: "given" }]);
    expect(await sql`SELECT count(*) AS n FROM ${sql("main.f")}`).toEqual([{ n: 1 }]);
    await sql.close();
  });

  test("errors are SQLiteError with code, errno and byteOffset", async () => {
    const sql = new SQL(":memory:");
    await sql`CREATE TABLE u (id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL)`;
    await sql`INSERT INTO u (name) VALUES ('ada')`;
    const cases: [() => Promise<any>, string, number][] = [
      [() => sql`INSERT INTO u (name) VALUES ('ada')`, "SQLITE_CONSTRAINT_UNIQUE", 2067],
      [() => sql`INSERT INTO u (name) VALUES (${null})`, "SQLITE_CONSTRAINT_NOTNULL", 1299],
      [() => sql`SELECT * FROM missing`, "SQLITE_ERROR", 1],
      [() => sql.unsafe("SELEC 1"), "SQLITE_ERROR", 1],
    ];
    for (const [run, code, errno] of cases) {
      const error = await run().catch(error => error);
      expect(error).toBeInstanceOf(SQL.SQLiteError);
      expect(error).toBeInstanceOf(SQL.SQLError);
      expect(error.constructor).toBe(SQL.SQLiteError);
      expect([error.name, error.code, error.errno]).toEqual(["SQLiteError", code, errno]);
    }
    const offset = await sql`SELECT * FROM u WHERE nope = 1`.catch(error => error);
    expect(offset.byteOffset).toBe(22);
    await sql.close();
  });
});

describe("transactions", () => {
  test("a transaction that throws rolls back; one that returns commits", async () => {
    const sql = new SQL(":memory:");
    await sql`CREATE TABLE t (v)`;
    const committed = await sql.begin(async tx => {
      await tx`INSERT INTO t VALUES (1)`;
      return [tx`INSERT INTO t VALUES (2)`, tx`SELECT count(*) AS n FROM t`];
    });
    expect(committed[1]).toEqual([{ n: 2 }]);
    const failure = await sql.begin(async tx => {
      await tx`INSERT INTO t VALUES (3)`;
      throw new Error("stop");
    }).catch(error => error);
    expect(failure.message).toBe("stop");
    const failedStatement = await sql.begin(async tx => {
      await tx`INSERT INTO t VALUES (4)`;
      await tx`INSERT INTO nowhere VALUES (5)`;
    }).catch(error => error);
    expect(failedStatement.code).toBe("SQLITE_ERROR");
    expect((await sql`SELECT v FROM t ORDER BY v`).map(row => row.v)).toEqual([1, 2]);
    await sql.close();
  });

  test("savepoints roll back only their own work", async () => {
    const sql = new SQL(":memory:");
    await sql`CREATE TABLE t (v)`;
    await sql.begin(async tx => {
      await tx`INSERT INTO t VALUES ('outer')`;
      await tx.savepoint(async sp => {
        await sp`INSERT INTO t VALUES ('kept')`;
      });
      const error = await tx.savepoint(async sp => {
        await sp`INSERT INTO t VALUES ('undone')`;
        throw new Error("undo");
      }, "named one").catch(error => error);
      expect(error.message).toBe("undo");
      await tx.savepoint(async sp => {
        await sp.savepoint(async inner => {
          await inner`INSERT INTO t VALUES ('nested')`;
        });
      });
    });
    expect((await sql`SELECT v FROM t ORDER BY rowid`).map(row => row.v)).toEqual(["outer", "kept", "nested"]);
    await sql.close();
  });

  test("modes, refused modes and what SQLite cannot do", async () => {
    const sql = new SQL(":memory:");
    for (const mode of ["deferred", "IMMEDIATE", "Exclusive"]) expect(await sql.begin(mode, async tx => (await tx`SELECT 1 AS one`)[0].one)).toBe(1);
    const refused: [string, string][] = [
      ["readonly", "SQLite doesn't support 'readonly' transaction mode. Use DEFERRED, IMMEDIATE, or EXCLUSIVE."],
      ["READ", "SQLite doesn't support 'READ' transaction mode. Use DEFERRED, IMMEDIATE, or EXCLUSIVE."],
      ["deferred; DROP TABLE x", "Transaction options can only contain letters, spaces, and commas."],
    ];
    for (const [mode, message] of refused) expect((await sql.begin(mode, async () => {}).catch(error => error)).message).toBe(message);
    expect((await sql.begin("read only", async () => {}).catch(error => error)).code).toBe("SQLITE_ERROR");
    expect((await sql.reserve().catch(error => error)).message).toBe("This adapter doesn't support connection reservation");
    expect((await sql.beginDistributed("x", async () => {}).catch(error => error)).message).toBe("This adapter doesn't support distributed transactions.");
    expect(() => sql.array([1])).toThrow("SQLite doesn't support arrays");
    expect(() => sql.flush()).toThrow("SQLite doesn't support flush() - queries are executed synchronously");
    await sql.close();
  });
});

describe("helpers", () => {
  test("insert, update and IN helpers bind their values", async () => {
    const sql = new SQL(":memory:");
    await sql`CREATE TABLE p (id INTEGER PRIMARY KEY, a, b)`;
    const one = await sql`INSERT INTO p ${sql({ id: 1, a: "'; --", b: undefined })}`;
    expect([one.command, one.count, one.lastInsertRowid]).toEqual(["INSERT", 1, 1]);
    await sql`INSERT INTO p ${sql([{ id: 2, a: 1 }, { id: 3, a: 2, b: 3 }], "id", "a", "b")}`;
    expect(await sql`SELECT * FROM p ORDER BY id`.values()).toEqual([[1, "'; --", null], [2, 1, null], [3, 2, 3]]);
    const updated = await sql`UPDATE p SET ${sql({ a: "x", b: undefined, id: undefined })} WHERE id IN ${sql([2, 3])}`;
    expect([updated.command, updated.count]).toEqual(["UPDATE", 2]);
    await sql`UPDATE p ${sql({ b: "y" }, "b")} WHERE id = ${1}`;
    expect(await sql`SELECT id, a, b FROM p WHERE id IN ${sql([{ id: 1 }, { id: 3 }], "id")} ORDER BY id`.values()).toEqual([[1, "'; --", "y"], [3, "x", 3]]);
    expect(await sql`SELECT id FROM p WHERE a IN ${sql(["'; --", "x"])} AND "b" = 'y'`).toEqual([{ id: 1 }]);
    const misuse: [() => Promise<any>, string][] = [
      [() => sql`SELECT * FROM p WHERE id = ${sql([1, 2])}`, "Helpers are only allowed for INSERT, UPDATE and WHERE IN commands"],
      [() => sql`UPDATE p SET ${sql({ a: undefined })}`, "Update needs to have at least one column"],
      [() => sql`UPDATE p SET ${sql([{ a: 1 }, { a: 2 }])}`, "Cannot use array of objects for UPDATE"],
      [() => sql`INSERT INTO p ${sql({ a: undefined })}`, "Insert needs to have at least one column with a defined value"],
      [() => sql`SELECT * FROM p WHERE id IN ${sql({ a: 1, b: 2 })}`, "Cannot use WHERE IN helper with multiple columns"],
    ];
    for (const [run, message] of misuse) {
      const error = await run().catch(error => error);
      expect([error.name, error.message]).toEqual(["SyntaxError", message]);
    }
    await sql.close();
  });
});

describe("closing", () => {
  test("a closed sql rejects every kind of query", async () => {
    const sql = new SQL(":memory:");
    await sql`SELECT 1`;
    await sql.close();
    await sql.close();
    const attempts = [() => sql`SELECT 1`, () => sql.unsafe("SELECT 1"), () => sql.begin(async () => {}), () => sql.connect()];
    for (const attempt of attempts) {
      const error = await attempt().catch(error => error);
      expect([error.name, error.code, error.errno]).toEqual(["SQLiteError", "ERR_SQLITE_CONNECTION_CLOSED", 0]);
    }
  });

  test("an identifier alone is no query", async () => {
    const sql = new SQL(":memory:");
    const error = await sql("t").then(() => null, error => error);
    expect([error.code, error.message]).toEqual(["ERR_SQLITE_NOT_TAGGED_CALL", "Query not called as a tagged template literal"]);
    await sql.close();
  });
});

test("the keyword scan names the command and whether rows come back", () => {
  const { parseSQLiteQuery } = require("kiv:internal-for-testing").sqlInternals;
  const none = -1, insert = 0, update = 1, updateSet = 2, where = 3, inList = 4;
  const cases: [string, boolean, number, string, boolean][] = [
    ["select * from t where id in (1)", false, inList, "SELECT", true],
    ["DELETE FROM t WHERE x = 1", false, none, "DELETE", false],
    ["INSERT INTO t VALUES (1) RETURNING id", false, insert, "INSERT", true],
    ["  update t\tset a = 1\nwhere b = 2  ", false, where, "UPDATE", false],
    ["pragma table_info(t)", false, none, "PRAGMA", true],
    ["SELECT 'where ' || \"in\" FROM t", false, none, "SELECT", true],
    ["UPDATE t SET ", true, updateSet, "SET", false],
    ["SELECT * FROM t WHERE a = 'x in' AND id IN ", true, inList, "IN", false],
    ["SELECT * FROM t WHERE id = ", true, where, "WHERE", false],
    ["select * from t wh'x y'ere \"a\"b = ", true, where, "WHERE", false],
    ["", false, none, "", false],
  ];
  for (const [text, partial, command, lastToken, canReturnRows] of cases)
    expect([text, parseSQLiteQuery(text, partial)]).toEqual([text, { command, lastToken, canReturnRows }]);
});

test("the same statements through kiv:sqlite give the same rows", async () => {
  const statements: [string, any[]][] = [
    ["CREATE TABLE d (id INTEGER PRIMARY KEY, name TEXT, price REAL, data BLOB, tag TEXT COLLATE NOCASE)", []],
    ["INSERT INTO d (name, price, data, tag) VALUES (?, ?, ?, ?)", ["ada", 1.5, new Uint8Array([1, 2, 3]), "A"]],
    ["INSERT INTO d (name, price, data, tag) VALUES (?, ?, ?, ?)", ["h\u00e9l\u00e8ne \u{1F600}", -0.25, new Uint8Array([]), "b"]],
    ["INSERT INTO d (name, price, data, tag) VALUES (?, ?, ?, ?)", [null, 2 ** 53, null, "a"]],
  ];
  const queries: [string, any[]][] = [
    ["SELECT * FROM d ORDER BY id", []],
    ["SELECT tag, count(*) AS n, sum(price) AS total FROM d GROUP BY tag ORDER BY tag", []],
    ["SELECT id, length(data) AS size, hex(data) AS hex FROM d WHERE price > ? ORDER BY id", [-1]],
    ["SELECT name FROM d WHERE tag = ? ORDER BY id", ["a"]],
    ["SELECT json_object('n', name, 'p', price) AS j FROM d ORDER BY id", []],
  ];
  const sql = new SQL(":memory:");
  const db = new Database(":memory:");
  for (const [text, args] of statements) {
    await sql.unsafe(text, args);
    db.run(text, args);
  }
  for (const [text, args] of queries) {
    expect([text, [...(await sql.unsafe(text, args))]]).toEqual([text, db.prepare(text).all(...args)]);
    expect([text, [...(await sql.unsafe(text, args).values())]]).toEqual([text, db.prepare(text).values(...args)]);
  }
  db.close();
  await sql.close();
});
