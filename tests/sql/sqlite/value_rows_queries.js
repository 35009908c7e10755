// values() against the rows of all() (read a cell at a time) for query shapes whose rows come from
// different places inside SQLite: plain scans, a sorter, groups, window functions, compound queries
// whose arms produce their rows apart (with ORDER BY each arm has its own output), a recursive
// CTE, and rows whose cells change kind from one row to the next. Prints one line per query.
const { Database } = await import("kiv:sqlite");
const db = new Database();
db.run("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, price REAL, qty INTEGER, data BLOB, misc)");
const insert = db.prepare("INSERT INTO t (name, price, qty, data, misc) VALUES (?, ?, ?, ?, ?)");
const kinds = [null, 7, 2.5, "text \u00e9", new Uint8Array([1, 2, 3]), 2 ** 53 - 1, "", -0.25];
for (let i = 0; i < 200; i++)
  insert.run(`item ${i}`, i * 0.25, i % 7, i % 5 ? new Uint8Array([i & 255, 0]) : null, kinds[i % kinds.length]);

const queries = [
  ["two columns", "SELECT id, name FROM t"],
  ["one column", "SELECT name FROM t"],
  ["all columns", "SELECT * FROM t"],
  ["sorted", "SELECT name, qty, price FROM t ORDER BY qty DESC, name"],
  ["groups", "SELECT qty, count(*) AS n, sum(price) AS total, group_concat(name) AS names FROM t GROUP BY qty"],
  ["window", "SELECT id, qty, sum(price) OVER (PARTITION BY qty ORDER BY id) AS running FROM t"],
  ["union all", "SELECT id, name, misc FROM t WHERE qty = 1 UNION ALL SELECT qty, price, data FROM t WHERE qty = 2"],
  ["union all ordered", "SELECT id AS a, name AS b, misc AS c FROM t WHERE qty < 3 UNION ALL SELECT qty, price, data FROM t WHERE qty > 4 ORDER BY 1, 2"],
  ["union ordered", "SELECT qty AS a, misc AS b FROM t UNION SELECT id, name FROM t WHERE id < 20 ORDER BY 2, 1"],
  ["except", "SELECT qty AS a, price AS b FROM t EXCEPT SELECT qty, price FROM t WHERE id % 2 ORDER BY 1 DESC, 2"],
  ["recursive", "WITH RECURSIVE n(i, s) AS (SELECT 1, 'a' UNION ALL SELECT i + 1, s || 'b' FROM n WHERE i < 50) SELECT i, s, i * 0.5 AS h FROM n"],
  ["subquery", "SELECT (SELECT max(id) FROM t) AS top, name, (SELECT count(*) FROM t AS u WHERE u.qty = t.qty) AS same FROM t"],
  ["values list", "VALUES (1, 'x', NULL), (2.5, NULL, x'00ff'), ('y', 3, 4)"],
];
const same = (a, b) => a instanceof Uint8Array ? b instanceof Uint8Array && a.length === b.length && a.every((x, i) => x === b[i]) : Object.is(a, b);
for (const [label, sql] of queries) {
  const values = db.prepare(sql).values();
  const objects = db.prepare(sql).all().map(row => Object.values(row));
  let ok = values.length === objects.length && values.length > 0;
  for (let r = 0; ok && r < values.length; r++)
    ok = values[r].length === objects[r].length && values[r].every((cell, i) => same(cell, objects[r][i]));
  console.log(label, values.length, ok ? "ok" : "WRONG");
}
// The same statement run again, and again after its table changes, reads its registers afresh.
const statement = db.prepare("SELECT id, name, qty FROM t WHERE id <= 3");
const first = JSON.stringify(statement.values());
db.run("UPDATE t SET name = 'changed' WHERE id = 2");
console.log("rerun", first === JSON.stringify([[1, "item 0", 0], [2, "item 1", 1], [3, "item 2", 2]]) ? "ok" : "WRONG " + first,
  JSON.stringify(statement.values()));
