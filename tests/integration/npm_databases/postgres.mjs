// postgres (porsager): tagged queries and their types, helpers, transactions with savepoints,
// cursors, COPY in and out as streams, LISTEN/NOTIFY, TLS and server errors.
import fs from "node:fs";
import { pipeline } from "node:stream/promises";
import { Readable } from "node:stream";
import postgres from "postgres";

const sql = postgres({ max: 4, onnotice: () => {} });
const show = (label, value) => console.log(label, JSON.stringify(value, (k, v) => typeof v === "bigint" ? `${v}n` : v));

await sql`DROP TABLE IF EXISTS people`;
await sql`CREATE TABLE people (id serial PRIMARY KEY, name text UNIQUE, age int, born timestamptz, meta jsonb, n int8, photo bytea)`;
const people = [
  { name: "Ada", age: 36, born: new Date("1815-12-10T00:00:00Z"), meta: { langs: ["en"] }, n: "12345678901234567", photo: Buffer.from([1, 2, 3]) },
  { name: "Grace \u00e9", age: 85, born: new Date("1906-12-09T12:00:00Z"), meta: null, n: "-5", photo: null },
];
show("insert", await sql`INSERT INTO people ${sql(people, "name", "age", "born", "meta", "n", "photo")} RETURNING id, name`);
const rows = await sql`SELECT * FROM people WHERE age > ${30} ORDER BY id`;
show("count", rows.count);
show("columns", rows.columns.map((c) => [c.name, c.type]));
for (const r of rows) show("row", { ...r, born: r.born.toISOString(), photo: r.photo && r.photo.toString("hex") });
show("in list", await sql`SELECT name FROM people WHERE name IN ${sql(["Ada", "nobody"])}`);
show("update", (await sql`UPDATE people SET ${sql({ age: 37 }, "age")} WHERE name = 'Ada' RETURNING age`)[0]);
show("unsafe", await sql.unsafe("SELECT $1::int + $2::int AS sum", [2, 3]));
show("array param", await sql`SELECT ${[1, 2, 3]}::int[] AS a`);
show("json param", await sql`SELECT ${sql.json({ k: [true, null] })}::jsonb AS j`);

// Transactions: an error rolls back, a savepoint's failure keeps the rest.
try {
  await sql.begin(async (tx) => {
    await tx`INSERT INTO people (name) VALUES ('ghost')`;
    throw new Error("abort");
  });
} catch (e) { show("rolled back", e.message); }
await sql.begin(async (tx) => {
  await tx`INSERT INTO people (name) VALUES ('kept')`;
  await tx.savepoint(async (sp) => { await sp`INSERT INTO people (name) VALUES ('Ada')`; }).catch((e) => show("savepoint", e.code));
});
show("after", await sql`SELECT name FROM people WHERE name IN ('ghost', 'kept') ORDER BY name`);

// Cursors hand out batches.
const sizes = [];
for await (const batch of sql`SELECT g FROM generate_series(1, 1234) g`.cursor(500)) sizes.push(batch.length);
show("cursor", sizes);

// COPY FROM STDIN through a writable stream, COPY TO STDOUT through a readable one.
await sql`DROP TABLE IF EXISTS copied`;
await sql`CREATE TABLE copied (a int, b text)`;
const lines = Array.from({ length: 3000 }, (_, i) => `${i}\tline ${i} \u00e4\n`);
await pipeline(Readable.from(lines), await sql`COPY copied (a, b) FROM STDIN`.writable());
show("copied in", await sql`SELECT count(*)::int AS n, max(a) AS m FROM copied`);
let bytes = 0, text = "";
for await (const chunk of await sql`COPY (SELECT * FROM copied WHERE a < 3 ORDER BY a) TO STDOUT`.readable()) { bytes += chunk.length; text += chunk; }
show("copied out", [bytes, text]);

// LISTEN/NOTIFY.
const got = [];
let resolve;
const done = new Promise((r) => (resolve = r));
await sql.listen("chan", (payload) => { got.push(payload); if (got.length === 2) resolve(); });
await sql.notify("chan", "one");
await sql`SELECT pg_notify('chan', 'two \u00fc')`;
await done;
show("notified", got);

// Errors.
for (const q of [sql`SELEC 1`, sql`SELECT 1/0`, sql`SELECT * FROM nowhere`]) {
  try { await q; } catch (e) { show("error", [e.name, e.code, e.message]); }
}

// TLS checked against the test's authority, and an MD5 login.
const tls = postgres({ ssl: { ca: fs.readFileSync(process.env.PG_CA), servername: "localhost" }, max: 1 });
show("tls", await tls`SELECT ssl, version FROM pg_stat_ssl WHERE pid = pg_backend_pid()`);
await tls.end();
const md5 = postgres({ user: "kiv_md5", pass: process.env.PG_MD5_PASSWORD, max: 1 });
show("md5", await md5`SELECT current_user AS u`);
await md5.end();
await sql.end({ timeout: 5 });
show("ended", true);
