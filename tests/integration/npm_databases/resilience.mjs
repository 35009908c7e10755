// Failures the clients live through: a statement timeout, a refused connection, a backend the
// server terminates, idle pools closing, and ioredis reconnecting after the server drops it.
import pg from "pg";
import postgres from "postgres";
import Redis from "ioredis";
const show = (l, v) => console.log(l, JSON.stringify(v));
// A limit well above the short statement's 50 ms: a loaded server stretches it.
const c = new pg.Client({ statement_timeout: 1000 });
await c.connect();
try { await c.query("SELECT pg_sleep(2)"); } catch (e) { show("timeout", [e.code, e.message]); }
show("after timeout", (await c.query("SELECT pg_sleep(0.05) AS a")).rows.length);
await c.end();
const pool = new pg.Pool({ idleTimeoutMillis: 50, max: 2 });
const removed = new Promise((r) => pool.once("remove", r));
await pool.query("SELECT 1");
await removed;
show("idle", [pool.totalCount, pool.idleCount]);
await pool.end();
// Refused at once; the client's own time limit is only a bound (a paused loop must not see it first).
const bad = new pg.Client({ port: 1, connectionTimeoutMillis: 30000 });
try { await bad.connect(); } catch (e) { show("refused", [e.code]); }
const victim = new pg.Client(); await victim.connect();
// Waited for, not slept on: a query sent before the termination lands fails otherwise.
let terminated;
const gone = new Promise((r) => { terminated = r; });
// The first error only: whether the socket's close brings a second one before the next query
// fails is a race, in node as in kiv.
let victimErrors = 0;
victim.on("error", (e) => { if (victimErrors++ === 0) { show("victim error", [e.code]); terminated(); } });
const killer = new pg.Client(); await killer.connect();
const pid = (await victim.query("SELECT pg_backend_pid() AS p")).rows[0].p;
await killer.query("SELECT pg_terminate_backend($1)", [pid]);
await gone;
try { await victim.query("SELECT 1"); } catch (e) { show("killed", [e.message.split(" ").slice(0, 3).join(" ")]); }
await killer.end();
const sql = postgres({ max: 1 });
show("simple", (await sql.unsafe("SELECT 1 AS a; SELECT 2 AS b").simple()).map((r) => [...r]));
show("large", (await sql`SELECT g, repeat('x', 100) AS s FROM generate_series(1, 20000) g`).length);
await sql.end();
const req = postgres({ ssl: "require", max: 1 });
show("ssl require", (await req`SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()`)[0]);
await req.end();
const opts = { host: "127.0.0.1", port: Number(process.env.REDIS_PORT), password: process.env.REDIS_PASSWORD };
const r = new Redis({ ...opts, retryStrategy: () => 50 });
const admin = new Redis(opts);
await r.set("a", "1");
const id = await r.client("ID");
const reconnected = new Promise((res) => r.once("ready", res));
await admin.client("KILL", "ID", id);
await reconnected;
show("reconnected", await r.get("a"));
r.disconnect(); admin.disconnect();
show("done", true);
