// mysql2: a pool, text queries and prepared statements with their types, transactions, a stream
// of rows, multiple statements, TLS, server errors and a wrong password.
import fs from "node:fs";
import mysql from "mysql2/promise";
import mysqlCallbacks from "mysql2";

const config = { host: "127.0.0.1", port: Number(process.env.MYSQL_PORT), user: process.env.MYSQL_USER,
  password: process.env.MYSQL_PASSWORD, database: process.env.MYSQL_DATABASE, timezone: "Z", dateStrings: false };
const show = (label, value) => console.log(label, JSON.stringify(value, (k, v) => typeof v === "bigint" ? `${v}n` : v));
const pool = mysql.createPool({ ...config, connectionLimit: 3, supportBigNumbers: true });

await pool.query("DROP TABLE IF EXISTS goods");
await pool.query(`CREATE TABLE goods (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(64) UNIQUE, price DECIMAL(10,2),
  big BIGINT, f DOUBLE, at DATETIME(3), doc JSON, raw BLOB, flag TINYINT(1)) CHARACTER SET utf8mb4`);
const rows = [
  ["apple", "1.25", "9007199254740993", 0.1, new Date("2024-02-29T12:34:56.789Z"), JSON.stringify({ a: [1] }), Buffer.from([0, 255]), 1],
  ["br\u00f6d \u{1F35E}", null, "-1", -2.5e-10, new Date("1999-12-31T23:59:59Z"), null, Buffer.alloc(0), 0],
];
for (const r of rows) {
  const [result] = await pool.execute("INSERT INTO goods (name, price, big, f, at, doc, raw, flag) VALUES (?,?,?,?,?,?,?,?)", r);
  show("insert", [result.insertId, result.affectedRows]);
}
const [textRows, fields] = await pool.query("SELECT * FROM goods ORDER BY id");
show("fields", fields.map((f) => [f.name, f.columnType]));
const plain = (r) => ({ ...r, at: r.at.toISOString(), raw: r.raw.toString("hex") });
for (const r of textRows) show("text row", plain(r));
const [bin] = await pool.execute("SELECT * FROM goods WHERE id >= ? ORDER BY id", [1]);
for (const r of bin) show("binary row", plain(r));
show("escaped", await pool.query("SELECT ? AS a, ? AS b, ?? AS c FROM goods LIMIT 1", ["it's", [1, 2], "name"]).then(([r]) => r));
show("format", mysql.format("SELECT * FROM t WHERE a = ? AND b IN (?)", ["x'y", [1, "z"]]));

// Transactions on one connection.
const conn = await pool.getConnection();
await conn.beginTransaction();
await conn.query("INSERT INTO goods (name) VALUES ('ghost')");
await conn.rollback();
await conn.beginTransaction();
await conn.execute("INSERT INTO goods (name) VALUES (?)", ["kept"]);
await conn.commit();
show("after", (await conn.query("SELECT name FROM goods WHERE name IN ('ghost', 'kept')"))[0]);
const prepared = await conn.prepare("SELECT ? + ? AS s");
show("prepared", [(await prepared.execute([1, 2]))[0], (await prepared.execute([10, 20]))[0]]);
await prepared.close();
conn.release();

// Many rows, read in parallel and as a stream of the callback interface.
const [many] = await pool.query("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) SELECT i, MD5(i) AS h FROM n");
show("many", [many.length, many.at(-1)]);
show("parallel", (await Promise.all([1, 2, 3, 4, 5].map((n) => pool.execute("SELECT ? * 2 AS v, SLEEP(0.01) AS s", [n])))).map(([r]) => r[0].v));
const streamed = await new Promise((resolve, reject) => {
  const c = mysqlCallbacks.createConnection(config);
  let count = 0, sum = 0;
  c.query("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) SELECT i FROM n").stream()
    .on("data", (r) => { count++; sum += r.i; }).on("error", reject)
    .on("end", () => c.end(() => resolve([count, sum])));
});
show("stream", streamed);
const multi = await mysql.createConnection({ ...config, multipleStatements: true });
show("multiple statements", (await multi.query("SELECT 1 AS one; SELECT 'two' AS two"))[0]);
await multi.end();

// Errors.
for (const text of ["SELEC 1", "INSERT INTO goods (name) VALUES ('apple')", "SELECT * FROM nowhere"]) {
  try { await pool.query(text); } catch (e) { show("error", [e.code, e.errno, e.sqlState, e.message]); }
}
// TLS checked against the test's authority: the session starts inside the open connection.
const secure = await mysql.createConnection({ ...config, ssl: { ca: fs.readFileSync(process.env.MYSQL_CA) } });
show("tls", (await secure.query("SHOW SESSION STATUS LIKE 'Ssl_version'"))[0]);
show("tls rows", (await secure.query("SELECT REPEAT('ab', 100000) AS big"))[0][0].big.length);
await secure.end();
try { await mysql.createConnection({ ...config, password: "wrong" }); } catch (e) { show("bad password", [e.code, e.errno]); }
await pool.end();
show("ended", true);
