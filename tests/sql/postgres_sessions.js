// The sql interface's session features on a real PostgreSQL server: LISTEN/NOTIFY across two
// connections (with the listener's session killed and re-established), notices, cancelling a
// running, a pipelined and a queued query, and 100 pipelined queries with one failing in the
// middle. Prints what postgres_sessions.out holds.
const { SQL } = Kiv;

const port = Number(process.env.PG_TEST_PORT);
const base = { hostname: "127.0.0.1", port, username: "kiv", password: process.env.PG_TEST_PASSWORD, database: "kiv" };
const sql = new SQL({ ...base, max: 1 });
const other = new SQL({ ...base, max: 1 });

// A queue of what a callback received, awaited one item at a time.
function inbox() {
  const items = [], waiting = [];
  return {
    push: item => (waiting.length ? waiting.shift()(item) : items.push(item)),
    next: () => (items.length ? Promise.resolve(items.shift()) : new Promise(resolve => waiting.push(resolve))),
  };
}

// Notifications: each channel name and payload as sent, from the other session.
const notes = inbox(), listens = inbox();
const cases = [["news", "hello"], ["Mixed.Case", ""], ["with space", "ünïcode ✓"], ["q\"uote", "it's \"quoted\""]];
const handles = [];
for (const [channel] of cases)
  handles.push(await sql.listen(channel, (payload, info) => notes.push(`${info.channel}=${JSON.stringify(payload)}`), () => listens.push(channel)));
for (let i = 0; i < cases.length; i++)
  await listens.next();
for (const [channel, payload] of cases) {
  await other.notify(channel, payload);
  console.log("notified:", await notes.next());
}

// A second callback on a channel; unlisten of one handle leaves the other.
const second = await sql.listen("news", payload => notes.push(`second=${payload}`));
await other.notify("news", "both");
console.log("two callbacks:", [await notes.next(), await notes.next()].sort().join(" "));
await handles[0].unlisten();
await other.notify("news", "one");
console.log("after unlisten:", await notes.next());
await second.unlisten();

// The listener's session is killed: it reconnects, listens again and hears the next notification.
const [{ killed }] = await other`select count(pg_terminate_backend(pid))::int as killed from pg_stat_activity
  where query like '%LISTEN %' and pid <> pg_backend_pid()`;
console.log("listener killed:", killed);
const relistened = new Set();
for (let i = 1; i < cases.length; i++)
  relistened.add(await listens.next());
console.log("listening again:", [...relistened].sort().join(", "));
await other.notify("Mixed.Case", "after reconnect");
console.log("notified:", await notes.next());
await sql.unlisten("with space");
await other.notify("with space", "unheard");
await other.notify("q\"uote", "heard");
console.log("unlistened channel skipped:", await notes.next());
const refused = await other.listen("x", "not a function").catch(error => error.code);
console.log("listen without a callback:", refused);

// Notices: to onnotice when given; a server WARNING otherwise becomes a process warning.
const notices = inbox();
const noticed = new SQL({ ...base, max: 1, onnotice: notice => notices.push(`${notice.severity} ${notice.errno} ${notice.message}`) });
await noticed.unsafe("drop table if exists surely_absent");
console.log("notice:", await notices.next());
await noticed`do $$ begin raise warning 'careful'; end $$`;
console.log("notice:", await notices.next());
const warned = new Promise(resolve => process.once("warning", warning => resolve(`${warning.name} ${warning.message}`)));
await sql`do $$ begin raise notice 'quiet'; raise warning 'loud'; end $$`;
console.log("default:", await warned);
await noticed.close();

// Cancel: the running query fails with the server's 57014 well before its sleep ends, and the
// connection goes on.
const started = Date.now();
const sleeping = sql`select pg_sleep(10)`;
const outcome = sleeping.then(() => "finished", error => `${error.name} ${error.errno} ${error.message}`);
while ((await other`select count(*)::int as n from pg_stat_activity where query = 'select pg_sleep(10)' and state = 'active'`)[0].n === 0)
  await new Promise(resolve => setTimeout(resolve, 10));
sleeping.cancel();
console.log("cancelled:", await outcome, Date.now() - started < 1000);
console.log("after cancel:", JSON.stringify(await sql`select 1 as x`));

// A pipelined query behind another: only it is cancelled, once it runs.
const pause = seconds => sql`select pg_sleep(${seconds}::float8) as slept`;
await pause("0");
const first = pause("0.2").execute();
const behind = pause("10").execute();
const behindOutcome = behind.then(() => "finished", error => error.errno);
behind.cancel();
console.log("pipelined cancel:", (await first).length, await behindOutcome);

// A query still queued (behind a statement the server is still preparing) is dropped.
await sql.begin(async tx => {
  const running = tx`select pg_sleep(0.1) as a`.execute();
  const queued = tx`select 2 as b`.execute();
  const queuedOutcome = queued.then(() => "finished", error => error.code);
  queued.cancel();
  console.log("queued cancel:", await queuedOutcome, (await running).length);
});

// 100 queries on one connection in one turn: answered in order; the failing one alone fails.
const queries = Array.from({ length: 100 }, (_, i) => (i === 50 ? sql`select 1/0 as i` : sql`select ${i}::int as i`));
const settled = await Promise.allSettled(queries);
const wrong = settled.filter((result, i) => i !== 50 && (result.status !== "fulfilled" || result.value[0].i !== i));
console.log("pipelined:", wrong.length, settled[50].status, settled[50].reason?.errno);

await other.close();
await sql.close();
console.log("closed");
