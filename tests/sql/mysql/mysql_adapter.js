// The sql interface on MariaDB: one line per case; mysql_adapter.out holds what it prints.
var { SQL } = Kiv;
var { MySQLError } = SQL;

var env = process.env;
var url = `mysql://${env.MYSQL_TEST_USER}:${env.MYSQL_TEST_PASSWORD}@127.0.0.1:${env.MYSQL_TEST_PORT}/${env.MYSQL_TEST_DATABASE}`;
var sql = new SQL(url);

function show(label, value) {
  console.log(label + ": " + (typeof value === "string" ? value : JSON.stringify(value)));
}

async function failure(promise) {
  try {
    await promise;
    return "resolved";
  } catch (error) {
    return [error instanceof MySQLError, error.code, error.errno, error.sqlState].filter(part => part !== undefined).join(" ");
  }
}

show("select", await sql`select 1 as x`);

// Each column's text, the value bound into it and what comes back.
await sql`drop table if exists kinds`;
await sql`create table kinds (
  t tinyint, tu tinyint unsigned, s smallint, su smallint unsigned, m mediumint, i int, iu int unsigned,
  b bigint, bu bigint unsigned, d decimal(20,4), f float, g double, dt date, dtt datetime(3), ts timestamp(3) null,
  j json, bl blob, n int null, v varchar(40))`;
var when = new Date("2024-02-29T12:34:56.789Z");
var row = {
  t: -128, tu: 255, s: -32768, su: 65535, m: -8388608, i: -2147483648, iu: 4294967295,
  b: 9007199254740991, bu: 18446744073709551615n, d: "12345678.1234", f: 1.5, g: 2.25,
  dt: new Date("2024-02-29T00:00:00Z"), dtt: when, ts: when, j: { a: [1, "x"] }, bl: Buffer.from([0, 1, 255]),
  n: null, v: "héllo",
};
await sql`insert into kinds ${sql(row)}`;
var [back] = await sql`select * from kinds`;
for (var key of Object.keys(row)) {
  var value = back[key];
  var shown = value instanceof Date ? "Date " + value.toISOString()
    : Buffer.isBuffer(value) ? "Buffer " + value.toString("hex")
    : typeof value === "bigint" ? "bigint " + value
    : typeof value + " " + JSON.stringify(value);
  show("kind " + key, shown);
}

var wide = new SQL(url, { bigint: true, max: 1 });
show("bigint", (await wide`select b, bu from kinds`).map(r => [typeof r.b, String(r.b), String(r.bu)]));
await wide.close();
show("unsafe text", await sql.unsafe("select 1 as a, 'x' as b, null as c"));
show("values mode", await sql`select 1 as a, 2 as a`.values());

// Several statements in one text query give an array of results, one per statement in order (one
// statement gives its result alone); an error in one rejects the query and leaves the connection usable.
var results = value => ("count" in value ? [value] : value).map(result => ({ rows: [...result], count: result.count, affectedRows: result.affectedRows }));
for (var text of [
  "select 1 as a; select 2 as b, 3 as c",
  "create temporary table several (x int); insert into several values (1), (2); select x from several order by x",
  "select 'trailing' as t;",
]) {
  show("statements " + JSON.stringify(text), results(await sql.unsafe(text)));
}
show("statements values", await sql.unsafe("select 1 as a; select 2 as b").values());
show("statements error", await failure(sql.unsafe("select 1; select * from missing_table; select 3")));
show("after statements error", await sql.unsafe("select 4 as d"));
show("listen", await sql.listen("channel", () => {}).catch(error => error.message));

// Texts a client could mistake for syntax come back unchanged.
var hostile = ["'; drop table kinds; --", "\\", "\0nul", "`tick`", "?", "\u{1F600}", "$1", "' or '1'='1"];
var echoed = [];
for (var text of hostile) {
  var [{ v }] = await sql`select ${text} as v`;
  echoed.push(v === text);
}
show("hostile", echoed);
show("hostile table", (await sql`select count(*) as c from kinds`)[0].c);

show("syntax error", await failure(sql`selec 1`));
show("no table", await failure(sql`select * from missing_table`));

await sql`drop table if exists ids`;
await sql`create table ids (id int auto_increment primary key, name varchar(10))`;
var inserted = await sql`insert into ids (name) values (${"a"}), (${"b"})`;
show("insert", [inserted.lastInsertRowid, inserted.affectedRows]);
var updated = await sql`update ids set name = 'c'`;
show("update", [updated.affectedRows, updated.count]);

var thrown = await sql.begin(async tx => {
  await tx`insert into ids (name) values ('tx')`;
  throw new Error("stop");
}).catch(error => error.message);
show("rolled back", [thrown, (await sql`select count(*) as c from ids where name = 'tx'`)[0].c]);
var kept = await sql.begin(async tx => {
  await tx`insert into ids (name) values ('tx1')`;
  await tx.savepoint(async sp => {
    await sp`insert into ids (name) values ('sp')`;
    throw new Error("undo the savepoint");
  }).catch(() => {});
  return (await tx`select name from ids where name in ('tx1', 'sp') order by name`).map(r => r.name);
});
show("savepoint", kept);

var many = await Promise.all(Array.from({ length: 100 }, (_, i) => sql`select ${i} as i, connection_id() as c`));
show("pool", [many.every((r, i) => r[0].i === i), new Set(many.map(r => r[0].c)).size > 1]);

// A session killed from another connection fails its query; the next query gets a new session.
var victim = await sql.reserve();
var [{ id }] = await victim`select connection_id() as id`;
var sleeping = failure(victim`select sleep(20)`);
await pause(200);
await sql`kill connection ${id}`;
show("killed", (await sleeping).split(" ").slice(0, 2).join(" "));
// Its reservation ended with the session.
show("released", await failure((async () => victim.release())()));
var [{ again }] = await sql`select connection_id() as again`;
show("fresh session", again !== id);

var secure = new SQL(url + "?sslmode=verify-full", { tls: { ca: await Kiv.file(env.MYSQL_TEST_CA).text() }, max: 1 });
show("tls", (await secure`show session status like 'Ssl_version'`)[0].Value.startsWith("TLS"));
await secure.close();

var wrong = new SQL(url.replace(env.MYSQL_TEST_PASSWORD, "not-the-password"), { max: 1 });
show("wrong password", await failure(wrong`select 1`));
await wrong.close();

await sql.close();
show("closed", "ok");

function pause(ms) {
  return new Promise(resolve => setTimeout(resolve, ms));
}
