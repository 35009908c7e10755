// SQL()'s connection options: URLs of every scheme, option objects and the database variables of
// the environment, one line per case; errors print their code and message.
const { SQL } = Kiv;

const databaseVariables = Object.keys(process.env).filter(name =>
  /^(DATABASE|TLS_|POSTGRES|PG|MYSQL|MARIADB|SQLITE)/.test(name) || name === "USER" || name === "PASSWORD");
for (const name of databaseVariables) delete process.env[name];

function show(record) {
  const shown = {};
  for (const key of Object.keys(record)) {
    const value = record[key];
    shown[key] = typeof value === "function" ? "[function]" : value;
  }
  return JSON.stringify(shown).replaceAll("\\u0000", "\\0");
}

function run(label, args, env = {}) {
  for (const [name, value] of Object.entries(env)) process.env[name] = value;
  let line;
  try {
    line = show(SQL(...args).options);
  } catch (error) {
    line = `${error.name} ${error.code ?? ""} ${error.message}`;
  }
  for (const name of Object.keys(env)) delete process.env[name];
  console.log(`${label}: ${line}`);
}

const cases = [
  ["no arguments", []],
  ["postgres://", ["postgres://u:p@db.example:6543/app"]],
  ["postgresql:// and escapes", ["postgresql://us%20er:p%40ss@db/app%2Fx"]],
  ["no scheme", ["localhost/app"]],
  ["mysql://", ["mysql://db/app?sslmode=require"]],
  ["mysql2://", ["mysql2://root@db:3307"]],
  ["mariadb://", ["mariadb://db/shop"]],
  ["sqlite:", ["sqlite:data.db"]],
  ["sqlite://", ["sqlite://data.db"]],
  [":memory:", [":memory:"]],
  ["sqlite://:memory:", ["sqlite://:memory:"]],
  ["file: read-only", ["file:data.db?mode=ro"]],
  ["file: rwc", ["file:data.db?mode=rwc"]],
  ["file://", ["file:///tmp/x.db"]],
  ["URL object", [new URL("postgres://h:1234/d")]],
  ["sqlite adapter, filename", [{ adapter: "sqlite", filename: "a.db", readonly: true }]],
  ["sqlite adapter, nothing", [{ adapter: "sqlite" }]],
  ["query parameters", ["postgres://h/d?application_name=x&search_path=s"]],
  ["connection option", ["postgres://h/d", { connection: { timezone: "UTC", skipped: undefined } }]],
  ["options override URL", ["postgres://u:p@h:1/d", { host: "other", port: 2, user: "me", pass: "pw" }]],
  ["options object", [{ hostname: "h", port: "5433", username: "u", database: "d", max: 2.5, idleTimeout: 5, connection_timeout: 1, max_lifetime: 2, bigint: true }]],
  ["mariadb prepare false", [{ adapter: "mariadb", prepare: false }]],
  ["tls true", ["postgres://h/d", { tls: true }]],
  ["tls with ca", ["postgres://h/d", { tls: { ca: "x" } }]],
  ["tls rejectUnauthorized false", ["postgres://h/d?sslmode=prefer", { tls: { rejectUnauthorized: false } }]],
  ["callbacks", [{ onconnect() {}, onclose() {} }]],
];
for (const mode of ["disable", "prefer", "require", "REQUIRED", "verify-ca", "verify_ca", "verify-full", "verify_full", "", "bogus"])
  cases.push([`sslmode=${mode}`, [`postgres://h/d?sslmode=${mode}`]]);

const failures = [
  ["unsupported adapter", [{ adapter: "oracle" }]],
  ["unsupported protocol", ["oracle://h/d"]],
  ["bad URL", ["postgres://h:99999999/d"]],
  ["sqlite URL for postgres", ["sqlite://[bad", { adapter: "postgres" }]],
  ["port out of range", [{ port: 70000 }]],
  ["mysql prepare false", [{ adapter: "mysql", prepare: false }]],
  ["negative idle timeout", [{ idleTimeout: -1 }]],
  ["max 0", [{ max: 0 }]],
  ["onconnect not a function", [{ onconnect: 1 }]],
  ["NUL in a parameter", ["postgres://h/d?a=%00"]],
  ["NUL in a connection value", [{ connection: { a: "x\0" } }]],
];

for (const [label, args] of cases) run(label, args);
for (const [label, args] of failures) run(label, args);

const environment = [
  ["DATABASE_URL", { DATABASE_URL: "postgres://envhost/envdb" }],
  ["DATABASEURL with adapter", { DATABASEURL: "envhost/db" }, [{ adapter: "mysql" }]],
  ["TLS_DATABASE_URL", { TLS_DATABASE_URL: "postgres://tlshost/db" }],
  ["POSTGRES_URL", { POSTGRES_URL: "postgres://pg/db" }],
  ["PG_URL", { PG_URL: "pg2/db" }],
  ["TLS_POSTGRES_DATABASE_URL", { TLS_POSTGRES_DATABASE_URL: "postgres://pgtls/db" }],
  ["MYSQL_URL", { MYSQL_URL: "mysql://my/db" }],
  ["MYSQL_URL skipped for postgres", { MYSQL_URL: "mysql://my/db" }, [{ adapter: "postgres" }]],
  ["MARIADB_URL", { MARIADB_URL: "mariadb://maria/db" }],
  ["SQLITE_URL", { SQLITE_URL: "sqlite://env.db" }],
  ["PGHOST and friends", { PGHOST: "pghost", PGPORT: "6000", PGUSER: "pguser", PGPASSWORD: "pgpw", PGDATABASE: "pgdb" }],
  ["PG_ names first", { PG_HOST: "a", PGHOST: "b", PG_PORT: "7000" }],
  ["USER and PASSWORD", { USER: "alice", PASSWORD: "secret" }],
  ["MYSQL_HOST", { MYSQL_HOST: "myhost", MYSQLPORT: "3310", MYSQL_USER: "me", MYSQL_DATABASE: "mine" }, [{ adapter: "mysql" }]],
  ["MARIADB_ variables", { MARIADBHOST: "mh", MARIADB_PASSWORD: "pw" }, [{ adapter: "mariadb" }]],
  ["URL argument ignores DATABASE_URL", { DATABASE_URL: "postgres://envhost/envdb" }, ["postgres://arg/db"]],
];
for (const [label, env, args = []] of environment) run(`env ${label}`, args, env);

// The default sql makes its one instance from the environment on first use; with `new` it makes
// a new instance from its argument.
process.env.PGHOST = "from-environment";
console.log("default sql:", Kiv.sql.options.hostname, Kiv.postgres.options === Kiv.sql.options);
delete process.env.PGHOST;
console.log("default sql keeps its instance:", Kiv.sql.options.hostname, new Kiv.sql("mysql://other/db").options.adapter, typeof new Kiv.SQL(":memory:"));
