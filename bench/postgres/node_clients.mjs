// The same three workloads as the client core's benchmark, with node's pg and postgres packages.
import pg from "pg";
import postgres from "postgres";

const options = { host: "127.0.0.1", port: Number(process.env.PG_TEST_PORT), user: "kiv", password: process.env.PG_TEST_PASSWORD, database: "kiv" };
const rowsQuery = "SELECT i, 'row number ' || i FROM generate_series(1, 1000000) i";
const seconds = (start) => Number(process.hrtime.bigint() - start) / 1e9;
const peak = () => Math.round(process.resourceUsage().maxRSS / 1024);

async function timeBest(runs, body) {
  let best = Infinity;
  for (let i = 0; i < runs; i++) {
    const start = process.hrtime.bigint();
    await body();
    best = Math.min(best, seconds(start));
  }
  return best;
}

async function workloads(name, rows, one) {
  const rowsBest = await timeBest(3, rows);
  let start = process.hrtime.bigint();
  for (let batch = 0; batch < 40; batch++) await Promise.all(Array.from({ length: 500 }, (_, i) => one(i)));
  const pipelined = seconds(start);
  start = process.hrtime.bigint();
  for (let i = 0; i < 5000; i++) await one(i);
  const sequential = seconds(start);
  console.log(`${name.padEnd(13)} rows_1M ${rowsBest.toFixed(3)} s   pipelined_20k ${pipelined.toFixed(3)} s   sequential_5k ${sequential.toFixed(3)} s   peak_rss ${peak()} MB`);
}

const which = process.argv[2];
if (which === "pg") {
  const client = new pg.Client(options);
  await client.connect();
  await workloads("node pg", () => client.query(rowsQuery), (i) => client.query("SELECT $1::int4 + 1 AS v", [i]));
  await client.end();
} else {
  const sql = postgres({ ...options, max: 1 });
  let count = 0;
  await workloads("node postgres", () => sql.unsafe(rowsQuery).forEach(() => count++), (i) => sql`SELECT ${i}::int4 + 1 AS v`);
  await sql.end();
}
