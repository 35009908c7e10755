// One client against the MariaDB of the bench: a SELECT of 100,000 rows and 10,000 awaited
// parameterised INSERTs, each the median of a few runs. Usage: clients.mjs kiv|mysql2
var env = process.env;
var which = process.argv[2];
var config = { host: "127.0.0.1", port: Number(env.MYSQL_TEST_PORT), user: env.MYSQL_TEST_USER, password: env.MYSQL_TEST_PASSWORD, database: env.MYSQL_TEST_DATABASE };

var query, close;
if (which === "kiv") {
  var sql = new Kiv.SQL({ adapter: "mysql", hostname: config.host, port: config.port, username: config.user, password: config.password, database: config.database, max: 1 });
  query = (text, values) => sql.unsafe(text, values);
  close = () => sql.close();
} else {
  var mysql = (await import("mysql2/promise")).default;
  var connection = await mysql.createConnection(config);
  // Like kiv's unsafe: the text protocol without values, a prepared statement with them.
  query = async (text, values) => (await (values.length ? connection.execute(text, values) : connection.query(text)))[0];
  close = () => connection.end();
}

function median(list) {
  list.sort((a, b) => a - b);
  return list[list.length >> 1];
}

async function timed(runs, body) {
  var times = [];
  for (var i = 0; i < runs; i++) {
    var start = performance.now();
    await body();
    times.push(performance.now() - start);
  }
  return median(times).toFixed(1);
}

var rows = await timed(5, async () => {
  var result = await query("select id, name, score from bench_rows", []);
  if (result.length !== 100000)
    throw new Error("expected 100000 rows, got " + result.length);
});
await query("truncate table bench_inserts", []);
var inserts = await timed(3, async () => {
  for (var i = 0; i < 10000; i++)
    await query("insert into bench_inserts (n, label) values (?, ?)", [i, "label " + i]);
});
console.log(`${which.padEnd(7)} select 100,000 rows: ${rows} ms   10,000 awaited inserts: ${inserts} ms`);
await close();
