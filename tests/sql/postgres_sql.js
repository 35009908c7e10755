// The sql interface on a real PostgreSQL server: values through the wire and back, errors, a
// transaction that throws, a pool under load, a killed session, a wrong password, MD5 and TLS.
// Prints what postgres_sql.out holds.
const { SQL } = Kiv;
const { PostgresError } = SQL;

const port = Number(process.env.PG_TEST_PORT);
const base = { hostname: "127.0.0.1", port, username: "kiv", password: process.env.PG_TEST_PASSWORD, database: "kiv" };
const sql = new SQL({ ...base, max: 4 });
const show = value => (Buffer.isBuffer(value) ? `Buffer<${value.toString("hex")}>`
  : ArrayBuffer.isView(value) ? `${value.constructor.name}[${value}]` : value instanceof Date ? `Date<${value.toISOString()}>`
  : typeof value === "bigint" ? `${value}n` : JSON.stringify(value));

console.log("select 1:", JSON.stringify(await sql`select 1 as x`));

// Each row: the SQL value, and a script value sent as a parameter with its cast.
const types = [
  ["int4", "42::int4", 42],
  ["float8", "1.5::float8", 1.5],
  ["numeric", "12345678901234567890.5::numeric", "12345678901234567890.5"],
  ["int8", "9007199254740993::int8", 9007199254740993n],
  ["bool", "true", false],
  ["text", "'héllo'::text", "wörld ✓"],
  ["date", "'2024-02-29'::date", new Date("2024-02-29T00:00:00Z")],
  ["timestamptz", "'2024-01-02 03:04:05.678+00'::timestamptz", new Date("2001-09-09T01:46:40.123Z")],
  ["json", `'{"a":[1,2]}'::json`, { b: { c: null } }],
  ["jsonb", `'[1,"x"]'::jsonb`, [true, 2]],
  ["int4[]", "array[1,2,3]", null],
  ["text[]", `array['a','b c']`, null],
  ["bytea", "'\\x00ff10'::bytea", Buffer.from([1, 2, 255])],
  ["uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid", "123e4567-e89b-12d3-a456-426614174000"],
  ["null", "null::int4", null],
];
for (const [type, literal, value] of types) {
  const [row] = await sql.unsafe(`select ${literal} as literal, $1::${type === "null" ? "int4" : type} as sent`, [value]);
  console.log(`${type}: ${show(row.literal)} ${show(row.sent)}`);
}
const big = new SQL({ ...base, bigint: true, max: 1 });
const [bigRow] = await big`select 9007199254740993::int8 as a, ${2n ** 62n}::int8 as b`;
console.log("bigint option:", show(bigRow.a), show(bigRow.b));
const [plain] = await sql`select 9007199254740993::int8 as a`;
console.log("no bigint option:", show(plain.a));
await big.close();

const hostile = ["'; drop table x; --", "\\", "$1", "\u{1F600}", "a\"b", "", " ", "\r\n", "NULL"];
const echoed = await sql`select ${sql.array(hostile, "text")} as list`;
console.log("hostile array unchanged:", JSON.stringify(echoed[0].list) === JSON.stringify(hostile));
let same = 0;
for (const value of hostile)
  if ((await sql`select ${value}::text as v`)[0].v === value)
    same++;
console.log("hostile values unchanged:", same, "of", hostile.length);

try {
  await sql`select * from no_such_table`;
} catch (error) {
  console.log("error:", error instanceof PostgresError, error.name, error.code, error.errno, error.position, error.message);
}
try {
  await sql`select 1/0`;
} catch (error) {
  console.log("division:", error.errno, error.severity, error.message);
}

await sql`create temp table if not exists unused (x int)`;
await sql.unsafe("drop table if exists items; create table items (id int primary key, name text)");
try {
  await sql.begin(async tx => {
    await tx`insert into items ${sql({ id: 1, name: "a" })}`;
    throw new Error("give up");
  });
} catch (error) {
  console.log("transaction threw:", error.message);
}
console.log("rolled back:", (await sql`select count(*)::int as n from items`)[0].n);
await sql.begin(async tx => {
  await tx`insert into items ${sql([{ id: 1, name: "a" }, { id: 2, name: "b" }])}`;
  await tx.savepoint(async sp => {
    await sp`insert into items values (3, 'c')`;
    throw new Error("inner");
  }).catch(error => console.log("savepoint threw:", error.message));
});
console.log("committed:", JSON.stringify(await sql`select id, name from items order by id`));
const inserted = await sql`insert into items values (4, 'd'), (5, 'e')`;
console.log("insert result:", inserted.command, inserted.count);
console.log("values mode:", JSON.stringify(await sql`select id, name from items order by id limit 2`.values()));

// A pool of 4 under 100 concurrent queries: each answered, at most 4 sessions.
const answers = await Promise.all(Array.from({ length: 100 }, (_, i) => sql`select ${i}::int as i, pg_backend_pid() as pid`));
const pids = new Set(answers.map(rows => rows[0].pid));
console.log("pool:", answers.every((rows, i) => rows[0].i === i), pids.size <= 4);

// The server ends the session mid-query: that query fails and the next one gets a new session.
const one = new SQL({ ...base, max: 1 });
const [{ pid }] = await one`select pg_backend_pid() as pid`;
const slow = one`select pg_sleep(5)`;
const killed = slow.then(() => "finished", error => `${error.name} ${error.code} ${error.errno} ${error.severity}`);
// The kill waits until the server runs the sleep, so the session ends mid-query.
while ((await sql`select state from pg_stat_activity where pid = ${pid}`)[0]?.state !== "active")
  await new Promise(resolve => setTimeout(resolve, 10));
await sql`select pg_terminate_backend(${pid})`;
console.log("killed:", await killed);
const [{ pid: next }] = await one`select pg_backend_pid() as pid`;
console.log("fresh session:", next !== pid);
await one.close();

const wrong = new SQL({ ...base, password: "wrong", max: 1 });
try {
  await wrong`select 1`;
} catch (error) {
  console.log("wrong password:", error.name, error.errno, error.message);
}
await wrong.close();

// MD5 and TLS (the CA given: the certificate is verified) reach the same server.
const ca = require("node:fs").readFileSync(process.env.PG_TEST_CA, "utf8");
for (const [name, extra] of [["md5", { username: "kiv_md5", password: process.env.PG_TEST_MD5_PASSWORD }], ["tls", { tls: { ca } }]]) {
  const other = new SQL({ ...base, ...extra, max: 1 });
  const [row] = await other`select current_user as user, coalesce((select ssl from pg_stat_ssl where pid = pg_backend_pid()), false) as ssl`;
  console.log(`${name}:`, row.user, row.ssl);
  await other.close();
}
await sql.close();
console.log("closed");
