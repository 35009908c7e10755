// The same statements under kiv:sqlite and under node:sqlite (Deno's): the APIs differ, the rows
// must not. Prints one JSON line per statement, its rows as objects and as value arrays; the test
// compares the two runs.
const isKiv = typeof globalThis.Kiv !== "undefined";
let exec, all, values;
if (isKiv) {
  const { Database } = await import("kiv:sqlite");
  const db = new Database();
  exec = sql => db.run(sql);
  all = (sql, params) => db.prepare(sql).all(...params);
  values = (sql, params) => db.prepare(sql).values(...params);
} else {
  const { DatabaseSync } = await import("node:sqlite");
  const db = new DatabaseSync(":memory:");
  exec = sql => db.exec(sql);
  all = (sql, params) => db.prepare(sql).all(...params);
  values = (sql, params) => {
    const statement = db.prepare(sql);
    statement.setReturnArrays(true);
    return statement.all(...params);
  };
}
const plain = value =>
  value instanceof Uint8Array ? { bytes: [...value] } : typeof value === "bigint" ? { bigint: String(value) } : value;
const rows = list => list.map(row => Object.fromEntries(Object.entries(row).map(([k, v]) => [k, plain(v)])));

exec(`CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, price REAL, data BLOB, tag TEXT COLLATE NOCASE);
      CREATE INDEX t_tag ON t (tag)`);
const inserts = [
  ["ada", 1.5, new Uint8Array([1, 2, 3]), "A"],
  ["h\u00e9l\u00e8ne \u{1F600}", -0.25, new Uint8Array([]), "b"],
  ["", 1e300, null, "a"],
  [null, 2 ** 53, new Uint8Array([255]), "B"],
];
for (const values of inserts) all("INSERT INTO t (name, price, data, tag) VALUES (?, ?, ?, ?)", values);
const queries = [
  ["SELECT * FROM t ORDER BY id", []],
  ["SELECT id, name FROM t WHERE tag = ? ORDER BY id", ["a"]],
  ["SELECT count(*) AS n, sum(price) AS total, group_concat(name, '|') AS names FROM t", []],
  ["SELECT length(data) AS len, hex(data) AS hex, typeof(data) AS kind FROM t ORDER BY id", []],
  ["SELECT ? AS a, ? AS b, ? AS c, ? AS d, ? AS e", [1, 1.5, "x", null, 9007199254740991]],
  // Texts on both sides of the short-text path: one character, Latin-1 and wider. (node:sqlite cuts
  // a text at a NUL; database.test.ts checks that ours keeps it.)
  ["SELECT ? AS a, ? AS b, ? AS c, ? AS d, ? AS e, ? AS f", ["x", "\u00e9", "y".repeat(31), "z".repeat(32), "\u00fc".repeat(20), "\u4e2d\u6587"]],
  ["SELECT upper(name) AS u, substr(name, 2, 3) AS s FROM t WHERE name IS NOT NULL ORDER BY id", []],
  ["SELECT json_object('k', id, 'n', name) AS j FROM t ORDER BY id LIMIT 2", []],
  ["SELECT id FROM t WHERE price > ? ORDER BY price DESC", [0]],
  ["WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5) SELECT x, x * x AS sq FROM n", []],
];
for (const [sql, params] of queries) {
  console.log(JSON.stringify([sql, rows(all(sql, params))]));
  console.log(JSON.stringify([sql, values(sql, params).map(row => row.map(plain))]));
}
