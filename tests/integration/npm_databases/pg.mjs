// pg: a pool, parameterized queries and their types, transactions, a cursor, LISTEN/NOTIFY,
// MD5 and SCRAM logins, TLS checked against the test's own authority, and server errors.
import fs from "node:fs";
import pg from "pg";
import Cursor from "pg-cursor";

const pool = new pg.Pool({ max: 3 });
const show = (label, value) => console.log(label, JSON.stringify(value));

await pool.query("DROP TABLE IF EXISTS items");
await pool.query(`CREATE TABLE items (id serial PRIMARY KEY, name text NOT NULL UNIQUE, price numeric(10,2),
  big bigint, doc jsonb, raw bytea, tags text[], at timestamptz, day date, ok boolean)`);
const rows = [
  ["apple", "1.25", 9007199254740993n, { a: [1, 2] }, Buffer.from([0, 1, 254, 255]), ["red", "fruit"], "2024-02-29T12:34:56.789Z", "2024-03-01", true],
  ["bread", null, -1n, null, Buffer.alloc(0), [], "1999-12-31T23:59:59Z", "1970-01-01", false],
  ["cheese \u00e9\u{1F9C0}", "1000000.5", 0n, { nested: { s: "q'uote\"" } }, Buffer.from("hi"), ["x,y", "z\"w"], "2000-01-01T00:00:00Z", "2000-01-01", null],
];
for (const r of rows) {
  const res = await pool.query(
    "INSERT INTO items (name, price, big, doc, raw, tags, at, day, ok) VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9) RETURNING id",
    [r[0], r[1], r[2].toString(), r[3], r[4], r[5], r[6], r[7], r[8]]);
  show("inserted", res.rows[0].id);
}
pg.types.setTypeParser(1082, (v) => v); // dates as text: no local time zone in the output
const all = await pool.query("SELECT * FROM items ORDER BY id");
for (const row of all.rows) {
  show("row", { ...row, raw: row.raw.toString("hex"), at: row.at.toISOString() });
}
show("fields", all.fields.map((f) => [f.name, f.dataTypeID]));
show("rowMode array", (await pool.query({ text: "SELECT 1 AS a, 'two' AS b", rowMode: "array" })).rows);
show("named prepared", (await pool.query({ name: "by-name", text: "SELECT id FROM items WHERE name = $1", values: ["bread"] })).rows);
show("named again", (await pool.query({ name: "by-name", text: "SELECT id FROM items WHERE name = $1", values: ["apple"] })).rows);

// Transactions on one client: a rollback leaves nothing, a commit keeps its rows.
const client = await pool.connect();
await client.query("BEGIN");
await client.query("INSERT INTO items (name) VALUES ('ghost')");
await client.query("ROLLBACK");
await client.query("BEGIN");
await client.query("INSERT INTO items (name) VALUES ('kept')");
await client.query("SAVEPOINT s1");
await client.query("INSERT INTO items (name) VALUES ('dropped')");
await client.query("ROLLBACK TO SAVEPOINT s1");
await client.query("COMMIT");
show("after transactions", (await client.query("SELECT name FROM items WHERE name IN ('ghost','kept','dropped')")).rows);

// A cursor reads a large result in batches.
const cursor = client.query(new Cursor("SELECT g, md5(g::text) AS h FROM generate_series(1, 2500) g"));
let count = 0, last;
for (;;) {
  const batch = await cursor.read(1000);
  if (batch.length === 0) break;
  count += batch.length;
  last = batch.at(-1);
  show("batch", batch.length);
}
await cursor.close();
show("cursor total", [count, last]);
client.release();

// Errors keep their server fields, and the pool stays usable.
for (const text of ["SELEC 1", "INSERT INTO items (name) VALUES ('apple')", "SELECT 1/0"]) {
  try { await pool.query(text); } catch (e) { show("error", [e.constructor.name, e.code, e.severity, e.message]); }
}
show("parallel", (await Promise.all([1, 2, 3, 4, 5, 6].map((n) => pool.query("SELECT $1::int * 2 AS v, pg_sleep(0.01)", [n])))).map((r) => r.rows[0].v));

// LISTEN/NOTIFY between two clients.
const listener = new pg.Client();
await listener.connect();
const got = [];
const done = new Promise((resolve) => listener.on("notification", (m) => { got.push([m.channel, m.payload]); if (got.length === 3) resolve(); }));
await listener.query("LISTEN news");
await listener.query('LISTEN "Other"');
await pool.query("NOTIFY news, 'first'");
await pool.query("SELECT pg_notify('Other', $1)", ["second \u00fc"]);
await pool.query("SELECT pg_notify('news', repeat('x', 3000))");
await done;
show("notifications", got.map(([c, p]) => [c, p.length > 20 ? p.length : p]));
await listener.end();

// An MD5 login, and TLS whose certificate is checked against the authority made for the test.
const md5 = new pg.Client({ user: "kiv_md5", password: process.env.PG_MD5_PASSWORD });
await md5.connect();
show("md5 user", (await md5.query("SELECT current_user AS u")).rows);
await md5.end();
const bad = new pg.Client({ password: "wrong" });
try { await bad.connect(); } catch (e) { show("bad password", [e.code, e.message]); }
const tls = new pg.Client({ ssl: { ca: fs.readFileSync(process.env.PG_CA), servername: "localhost" } });
await tls.connect();
show("tls", (await tls.query("SELECT ssl, version FROM pg_stat_ssl WHERE pid = pg_backend_pid()")).rows.map((r) => [r.ssl, r.version]));
show("tls big", (await tls.query("SELECT length(string_agg(md5(g::text), '')) AS n FROM generate_series(1, 20000) g")).rows);
await tls.end();
const untrusted = new pg.Client({ ssl: { rejectUnauthorized: true } });
try { await untrusted.connect(); } catch (e) { show("untrusted", e.code); }
await pool.end();
show("pool ended", [pool.totalCount, pool.idleCount]);
