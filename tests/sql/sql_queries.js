// The sql tag and its Query objects without a server: laziness and starting once, result modes,
// cancellation, the adapter contract through a recording adapter, template translation per
// database (placeholder numbering, nested fragments, insert, update and IN helpers) and
// identifier quoting.
const { sqlInternals } = require("kiv:internal-for-testing");
const { Query, SQLQueryFlags, normalizeQuery, escapeIdentifier } = sqlInternals;
const { SQL } = Kiv;

// An adapter that records what the Query asks of it.
function recordingAdapter(log, { failHandle = false } = {}) {
  return {
    escapeIdentifier: name => `"${name}"`,
    normalizeQuery(strings, values) {
      log.push("normalizeQuery");
      return normalizeQuery("postgres", strings, values);
    },
    createQueryHandle(text, values, flags) {
      log.push(`createQueryHandle ${JSON.stringify(text)} ${JSON.stringify(values)} flags=${flags}`);
      if (failHandle) throw new Error("no handle");
      return {
        setMode: mode => log.push(`setMode ${mode}`),
        cancel: () => log.push("cancel"),
        done: () => log.push("done"),
      };
    },
    notTaggedCallError: () => new Error("not tagged"),
  };
}

function template(strings, ...values) {
  return [strings, values];
}

const tick = () => new Promise(resolve => setTimeout(resolve, 0));

async function laziness() {
  const log = [];
  let runs = 0;
  const [strings, values] = template`select ${1}`;
  const query = new Query(strings, values, SQLQueryFlags.bigint, (q, handle) => {
    runs++;
    log.push("handler");
    q.resolve(["row"]);
  }, recordingAdapter(log));
  await tick();
  console.log("before await:", JSON.stringify(log), inspect(query));
  const first = await query;
  const second = await query;
  console.log("after two awaits:", JSON.stringify(log), "runs", runs, first === second, inspect(query));
  console.log("tag:", Object.prototype.toString.call(query), query instanceof Promise);
}

function inspect(value) {
  return Kiv.inspect(value);
}

async function modes() {
  const log = [];
  const [strings, values] = template`select ${"a"}`;
  const query = new Query(strings, values, 0, q => q.resolve([]), recordingAdapter(log));
  query.values();
  query.raw();
  console.log("modes:", JSON.stringify(log));
  const failing = new Query(strings, values, 0, () => log.push("never"), recordingAdapter([], { failHandle: true }));
  failing.values();
  await failing.catch(error => console.log("bad handle:", error.message, inspect(failing)));
  console.log("values() after failure returns the query:", failing.values() === failing);
}

async function startsAndCancels() {
  const log = [];
  const [strings, values] = template`select 1`;
  const query = new Query(strings, values, 0, (q, handle) => {
    log.push(`handler cancelled=${q.cancelled}`);
    q.reject(new Error("cancelled by pool"));
  }, recordingAdapter(log));
  const started = query.then(() => {}, error => log.push(`rejected ${error.message}`));
  query.cancel();
  await started;
  console.log("cancel during the start:", JSON.stringify(log));

  const executed = [];
  const sync = new Query(strings, values, 0, () => executed.push("handler"), recordingAdapter([]));
  sync.execute();
  console.log("execute runs at once:", JSON.stringify(executed), inspect(sync));
  sync.active = true;
  console.log("active:", sync.active, inspect(sync));
  sync.resolve(1);
  console.log("resolved:", await sync, sync.active);

  const never = new Query(strings, values, 0, () => executed.push("cancelled one ran"), recordingAdapter([]));
  never.cancel();
  never.then(() => {});
  await tick();
  console.log("cancelled before start never runs:", JSON.stringify(executed), never.cancelled);

  const plain = new Query("users", [], 0, () => {}, recordingAdapter([]));
  try {
    plain.catch(() => {});
  } catch (error) {
    console.log("identifier fragment catch:", error.message);
  }
  await plain.then(() => {}, error => console.log("identifier fragment awaited:", error.message));
  await plain.run().catch(error => console.log("identifier fragment run:", error.message));
  const unsafe = new Query("select 1", [], SQLQueryFlags.unsafe | SQLQueryFlags.simple, q => q.resolve("ok"), recordingAdapter(log));
  console.log("unsafe text runs:", await unsafe);
  const throwing = new Query(strings, values, 0, () => { throw new Error("handler threw"); }, recordingAdapter([]));
  await throwing.then(() => {}, error => console.log("handler throws:", error.message, inspect(throwing)));
}

function translations() {
  const pg = SQL("postgres://h/d");
  const my = SQL("mysql://h/d");
  const rows = [{ id: 1, name: "a", skip: undefined }, { id: 2, name: undefined, skip: undefined }];
  const cases = [
    ["values", (s) => s`select ${1}, ${"two"}, ${null}, ${undefined}`],
    ["nested fragment", (s) => s`select ${1} where ${s`a = ${2} and b = ${3}`} and c = ${4}`],
    ["identifier fragment", (s) => s`select * from ${s("public.users")} where id = ${1}`],
    ["insert one object", (s) => s`insert into t ${s({ a: 1, b: "x" })}`],
    ["insert columns chosen", (s) => s`insert into t ${s({ a: 1, b: 2, c: 3 }, "a", "c")}`],
    ["insert rows", (s) => s`insert into t ${s(rows)} returning id`],
    ["insert rows, columns", (s) => s`INSERT INTO t ${s(rows, "id")}`],
    ["update", (s) => s`update t set ${s({ a: 1, b: undefined, c: 3 })} where id = ${9}`],
    ["update without set", (s) => s`update t ${s({ a: 1 })} where id = ${9}`],
    ["in values", (s) => s`select * from t where id in ${s([1, 2, 3])}`],
    ["in column", (s) => s`select * from t where id in ${s([{ id: 1 }, { id: 2 }], "id")}`],
    ["upsert", (s) => s`insert into t (a) values (1) on duplicate key update ${s({ a: 2 })}`],
    ["helper in select", (s) => s`select ${s({ a: 1 })}`],
    ["insert nothing defined", (s) => s`insert into t ${s({ a: undefined })}`],
    ["update two rows", (s) => s`update t ${s([{ a: 1 }, { a: 2 }])}`],
    ["in one object by its column", (s) => s`select * from t where id in ${s({ a: 1 }, "a")}`],
    ["bad helper keys", (s) => s`insert into t ${s({ a: 1 }, {})}`],
  ];
  for (const [label, build] of cases) {
    for (const [name, sql] of [["postgres", pg], ["mysql", my]]) {
      let line;
      try {
        const query = build(sql);
        const [strings, values] = [query[Object.getOwnPropertySymbols(query).find(s => s.description === "strings")],
          query[Object.getOwnPropertySymbols(query).find(s => s.description === "values")]];
        const [text, binding] = normalizeQuery(name, strings, values);
        line = `${JSON.stringify(text)} ${JSON.stringify(binding)}`;
      } catch (error) {
        line = `${error.name}: ${error.message}`;
      }
      console.log(`${label} (${name}): ${line}`);
    }
  }
  console.log("helpers:", JSON.stringify(pg([1, 2])), JSON.stringify(pg({ a: 1 })), JSON.stringify(pg({ a: 1 }, "a")), JSON.stringify(pg([{ x: 1 }])), JSON.stringify(pg([{ x: 1 }], "0", "1")));
}

function quoting() {
  const names = ["users", "public.users", 'we"ird', "a.b.c", "back`tick", "", "sp ace", "x\0y"];
  for (const name of names) {
    const line = ["postgres", "mysql", "sqlite"].map(adapter => {
      try {
        return escapeIdentifier(adapter, name);
      } catch (error) {
        return `${error.code}`;
      }
    });
    console.log(`quote ${JSON.stringify(name)}: ${line.join("  ")}`);
  }
}

async function adapterErrors() {
  for (const url of ["postgres://127.0.0.1:1/d", "mysql://127.0.0.1:1/d", "mariadb://127.0.0.1:1/d", ":memory:"]) {
    const sql = SQL(url);
    const plain = sql("users");
    const lines = [];
    await plain.then(() => {}, error => lines.push(`${error.name} ${error.code}`));
    await sql`select 1`.then(() => {}, error => lines.push(error.message));
    await sql.begin("bad options", "not a function").then(() => {}, error => lines.push(`${error.code} ${error.message}`));
    await sql.begin(async () => {}).then(() => {}, error => lines.push(error.message));
    await sql.connect().then(() => {}, error => lines.push(error.message));
    await sql.close();
    await sql.reserve().then(() => {}, error => lines.push(`closed: ${error.name} ${error.code}`));
    console.log(`${url}: ${lines.join(" | ")}`);
  }
}

await laziness();
await modes();
await startsAndCancels();
translations();
quoting();
await adapterErrors();
