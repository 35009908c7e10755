// Client options with their own code paths: mysql2 compression (zlib) and named placeholders, idle
// pool connections closed by timers, node-redis on RESP3, postgres.js column transforms and idle timeouts.
import mysql from "mysql2/promise";
import { createClient } from "redis";
import postgres from "postgres";
const show = (l, v) => console.log(l, JSON.stringify(v));
const config = { host: "127.0.0.1", port: Number(process.env.MYSQL_PORT), user: process.env.MYSQL_USER, password: process.env.MYSQL_PASSWORD, database: "kiv" };
const z = await mysql.createConnection({ ...config, compress: true, namedPlaceholders: true });
show("compressed", (await z.query("SELECT REPEAT('abc', 50000) AS s, :n AS n", { n: 5 }))[0].map((r) => [r.s.length, r.n]));
show("compressed exec", (await z.execute("SELECT :a + :b AS s", { a: 1, b: 2 }))[0]);
await z.end();
const pool = mysql.createPool({ ...config, connectionLimit: 2, idleTimeout: 100, maxIdle: 0 });
await Promise.all([pool.query("SELECT 1"), pool.query("SELECT 2")]);
await new Promise((r) => setTimeout(r, 300));
await pool.end();
show("pool idle", true);
const r3 = createClient({ url: `redis://:${process.env.REDIS_PASSWORD}@127.0.0.1:${process.env.REDIS_PORT}`, RESP: 3 });
await r3.connect();
await r3.hSet("h3", { a: "1" });
show("resp3", [await r3.hGetAll("h3"), await r3.sendCommand(["HELLO"]).then((h) => typeof h)]);
await r3.quit();
const sql = postgres({ transform: postgres.camel, max: 2, idle_timeout: 0.1 });
show("camel", await sql`SELECT 1 AS some_value, 'x' AS other_name`);
await new Promise((r) => setTimeout(r, 300));
show("after idle", await sql`SELECT 2 AS again_here`);
await sql.end();
show("done", true);
