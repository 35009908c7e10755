// The sql interface's PostgreSQL workloads, for kiv (Kiv.SQL) and node (pg, postgres): a SELECT of
// 100,000 rows, 10,000 parameterised INSERTs awaited one by one, and 10,000 small SELECTs started at
// once on one connection (what pipelining does for a burst); medians of runs.
const options = { host: "127.0.0.1", port: Number(process.env.PG_TEST_PORT), user: "kiv", password: process.env.PG_TEST_PASSWORD, database: "kiv" };
const rowsQuery = "SELECT i, 'row number ' || i AS name FROM generate_series(1, 100000) i";
const seconds = start => Number(process.hrtime.bigint() - start) / 1e9;

async function median(runs, body) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = process.hrtime.bigint();
    await body();
    times.push(seconds(start));
  }
  times.sort((a, b) => a - b);
  return times[runs >> 1];
}

async function workloads(name, unsafe, insert, select) {
  await unsafe("DROP TABLE IF EXISTS bench_items; CREATE TABLE bench_items (id int, name text)");
  const rows = await median(5, async () => {
    if ((await unsafe(rowsQuery)).length !== 100000) throw new Error("rows missing");
  });
  const inserts = await median(3, async () => {
    for (let i = 0; i < 10000; i++) await insert(i, "item " + i);
  });
  const burst = await median(3, async () => {
    const answers = await Promise.all(Array.from({ length: 10000 }, (_, i) => select(i)));
    if (answers[9999][0].i !== 9999) throw new Error("wrong answer");
  });
  console.log(`${name.padEnd(13)} select_100k ${(rows * 1000).toFixed(1)} ms   insert_10k ${(inserts * 1000).toFixed(1)} ms   burst_10k ${(burst * 1000).toFixed(1)} ms`);
}

const which = process.argv[2];
if (which === "kiv") {
  const sql = new Kiv.SQL({ hostname: options.host, port: options.port, username: options.user, password: options.password, database: options.database, max: 1 });
  await workloads("kiv sql", text => sql.unsafe(text), (id, name) => sql`INSERT INTO bench_items VALUES (${id}, ${name})`, i => sql`select ${i}::int as i`);
  await sql.close();
} else if (which === "pg") {
  const { default: pg } = await import("pg");
  const client = new pg.Client(options);
  await client.connect();
  // A client warns when queries overlap; its pool of one queues the burst instead.
  const pool = new pg.Pool({ ...options, max: 1 });
  await workloads("node pg", async text => {
    const result = await client.query(text);
    return Array.isArray(result) ? result[result.length - 1].rows : result.rows;
  }, (id, name) => client.query("INSERT INTO bench_items VALUES ($1, $2)", [id, name]),
  async i => (await pool.query("select $1::int as i", [i])).rows);
  await client.end();
  await pool.end();
} else {
  const { default: postgres } = await import("postgres");
  const sql = postgres({ ...options, max: 1, onnotice: () => {} });
  await workloads("node postgres", text => sql.unsafe(text), (id, name) => sql`INSERT INTO bench_items VALUES (${id}, ${name})`, i => sql`select ${i}::int as i`);
  await sql.end();
}
