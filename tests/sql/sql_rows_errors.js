// Rows from decoded cells of every tag in the three result modes, index and duplicate columns, a
// 1,000-column row; SQLResultArray; and the SQL error classes with exactly the properties given.
const { sqlInternals } = require("kiv:internal-for-testing");
const { buildRows, bindParameters, SQLResultArray, queryArguments, resultMode, queryCallbacks } = sqlInternals;
const { SQL } = Kiv;

const tags = { null: 0, string: 1, float: 2, int32: 3, int64: 4, boolean: 5, date: 6, dateWithZone: 7, bytes: 8, json: 9, array: 10, typedArray: 11, raw: 12, uint32: 13, uint64: 14 };
const typedKinds = { Int16Array: 0, Uint16Array: 1, Int32Array: 2, Uint32Array: 3, Float16Array: 4, Float32Array: 5, Float64Array: 6 };

const cells = [
  ["null", [tags.null]],
  ["string", [tags.string, "h\u00e9llo \u{1F600}"]],
  ["empty string", [tags.string, ""]],
  ["float", [tags.float, 1.5]],
  ["integral float", [tags.float, 3]],
  ["int32", [tags.int32, -7]],
  ["int64", [tags.int64, -(2n ** 63n)]],
  ["boolean", [tags.boolean, false]],
  ["date", [tags.date, 1700000000123.9]],
  ["date out of range", [tags.dateWithZone, 8.64e15 + 1]],
  ["bytes", [tags.bytes, new Uint8Array([0, 255])]],
  ["json", [tags.json, '{"a":[1,"x",null]}']],
  ["empty json", [tags.json, ""]],
  ["array", [tags.array, [[tags.int32, 1], [tags.null], [tags.array, [[tags.string, "nested"]]]]]],
  ["raw", [tags.raw, new Uint8Array([7])]],
  ["uint32", [tags.uint32, 4294967295]],
  ["uint64", [tags.uint64, 2n ** 64n - 1n]],
];
for (const [name, kind] of Object.entries(typedKinds)) {
  const Type = globalThis[name];
  cells.push([name, [tags.typedArray, [kind, new Type([1, 2, 3])]]]);
}

function describe(value) {
  if (value instanceof Date) return `Date ${Number.isNaN(value.getTime()) ? "invalid" : value.toISOString()}`;
  if (Buffer.isBuffer(value)) return `Buffer [${[...value]}]`;
  if (ArrayBuffer.isView(value)) return `${value.constructor.name} [${[...value]}]`;
  if (typeof value === "bigint") return `${value}n`;
  if (Array.isArray(value)) return `[${value.map(describe).join(", ")}]`;
  if (value && typeof value === "object") return JSON.stringify(value);
  if (typeof value === "number") return `number ${Object.is(value, -0) ? "-0" : value}`;
  return `${typeof value} ${JSON.stringify(value)}`;
}

const names = cells.map(([name]) => name);
const [row] = buildRows(names, [cells.map(([, cell]) => cell)], 0);
for (const name of names) console.log(`${name}: ${describe(row[name])}`);
console.log("keys in column order:", JSON.stringify(Object.keys(row)) === JSON.stringify(names));

for (const [mode, label] of [[0, "objects"], [1, "values"], [2, "raw"]]) {
  const rows = buildRows(["1", "a", "a", "007", ""], [
    [[tags.string, "first"], [tags.string, "second"], [tags.string, "third"], [tags.int32, 7], [tags.int32, 0]],
    [[tags.string, "f2"], [tags.string, "s2"], [tags.string, "t2"], [tags.int32, 8], [tags.int32, 1]],
  ], mode);
  console.log(`${label}: ${JSON.stringify(rows)}`);
}

const wideNames = [];
const wideCells = [];
for (let i = 0; i < 1000; i++) {
  wideNames.push(`column_${i}`);
  wideCells.push([tags.int32, i]);
}
const wide = buildRows(wideNames, [wideCells, wideCells], 0);
console.log("1,000 columns:", wide.length, Object.keys(wide[1]).length, wide[1].column_0, wide[1].column_999);
const shared = buildRows(["x", "y"], [[[tags.int32, 1], [tags.int32, 2]], [[tags.int32, 3], [tags.int32, 4]]], 0);
console.log("narrow rows:", JSON.stringify(shared));

try {
  buildRows(["j"], [[[tags.json, "{bad"]]], 0);
} catch (error) {
  console.log("bad JSON cell:", error.name);
}

const results = new SQLResultArray();
buildRows(["n"], [[[tags.int32, 1]], [[tags.int32, 2]]], 0, results);
results.count = 2;
results.command = "SELECT";
const mapped = results.map(r => r.n);
console.log("SQLResultArray:", Array.isArray(results), results.length, results.count, results.command, results.lastInsertRowid, results.affectedRows,
  JSON.stringify(Object.keys(results)), Object.prototype.toString.call(results), SQLResultArray[Symbol.toStringTag]);
console.log("map gives a plain array:", mapped.constructor === Array, JSON.stringify(mapped), "count" in mapped, "command" in mapped);
console.log("from values:", JSON.stringify(new SQLResultArray([{ a: 1 }, { a: 2 }])), new SQLResultArray().length);

const bindings = [
  ["integers", [0, 2147483647, 2147483648, 4294967295, 4294967296, -2147483648, -2147483649, 3.0]],
  ["doubles", [1.5, -0, 2 ** 51, NaN, Infinity]],
  ["bigints", [-(2n ** 63n), 2n ** 63n - 1n, 2n ** 63n, 2n ** 64n - 1n]],
  ["texts", ["ascii", "\u00e9t\u00e9", new String("boxed"), ""]],
  ["others", [null, undefined, true, new Date(Date.UTC(2024, 0, 2)), new Date(NaN), { a: 1 }, [1, [2]], new Error("e")]],
  ["bytes", [new Uint8Array([1, 2, 3]).subarray(1), new ArrayBuffer(2), new Float64Array([1]), Buffer.from("hi")]],
];
for (const [label, values] of bindings)
  console.log(`bind ${label}: ${bindParameters(values).map(([kind, value]) => `${kind} ${describe(value)}`).join(", ")}`);
console.log(`bind rows: ${JSON.stringify(bindParameters([{ a: 1, b: "x" }, { b: "y", a: 2 }], ["a", "b"]), (k, v) => typeof v === "bigint" ? `${v}n` : v)}`);
const refused = [
  ["BigInt beyond 64 bits", [[2n ** 64n]]],
  ["BigInt below -2^63", [[-(2n ** 63n) - 1n]]],
  ["Boolean object", [[new Boolean(true)]]],
  ["Number object", [[new Number(1)]]],
  ["DataView", [[new DataView(new ArrayBuffer(1))]]],
  ["Symbol", [[Symbol("s")]]],
  ["Map", [[new Map()]]],
  ["missing row", [[{ a: 1 }, null], ["a"]]],
  ["missing column name", [[{ a: 1 }], ["a", undefined]]],
  ["missing value", [[{ a: 1 }, { b: 2 }], ["a"]]],
  ["throwing getter", [[{ get a() { throw new Error("getter threw"); } }], ["a"]]],
];
for (const [label, args] of refused) {
  try {
    bindParameters(...args);
    console.log(`refuse ${label}: bound`);
  } catch (error) {
    console.log(`refuse ${label}: ${error.name} ${error.code ?? ""} ${error.message}`);
  }
}

// What a wire client's createQuery and setMode accept.
const queryCalls = [
  ["no arguments", []],
  ["query only", ["select 1"]],
  ["query not a string", [1, []]],
  ["values a subclass", ["select 1", new SQLResultArray()]],
  ["simple with values", ["select 1", [1], [], undefined, false, true]],
  ["pending value missing", ["select 1", []]],
  ["pending value a SQLResultArray", ["select $1", [1], new SQLResultArray(), ["a"], true, false]],
  ["String object, simple", [new String("select 1"), [], new Uint8Array(1), undefined, 1, true]],
];
for (const [label, args] of queryCalls) {
  try {
    console.log(`createQuery ${label}: ${JSON.stringify(queryArguments(...args))}`);
  } catch (error) {
    console.log(`createQuery ${label}: ${error.name} ${error.code ?? ""} ${error.message}`);
  }
}
for (const mode of [0, 1, 1.7, 2, NaN, 3, -1, "1", undefined]) {
  try {
    console.log(`setMode ${typeof mode === "string" ? JSON.stringify(mode) : String(mode)}: ${resultMode(mode)}`);
  } catch (error) {
    console.log(`setMode ${typeof mode === "string" ? JSON.stringify(mode) : String(mode)}: ${error.name} ${error.code} ${error.message}`);
  }
}

// Each client's init stores its two callbacks, replacing the last ones; no argument stores undefined.
const [mysqlInit, postgresInit, stored] = queryCallbacks();
const named = () => stored().map(f => f?.name ?? String(f)).join(" ");
console.log("init:", mysqlInit.name, mysqlInit.length, named());
mysqlInit(function myResolve() {}, function myReject() {});
postgresInit(function pgResolve() {}, function pgReject() {});
console.log("init both:", named());
postgresInit(function pgResolve2() {});
mysqlInit();
console.log("init again:", named());

const { SQLError, PostgresError, MySQLError, SQLiteError } = SQL;
const errorCases = [
  ["SQLError", () => new SQLError("m", { code: "ignored" })],
  ["PostgresError code only", () => new PostgresError("m", { code: "ERR_POSTGRES_X" })],
  ["PostgresError details", () => new PostgresError("m", { code: "C", errno: "23505", detail: "d", hint: undefined, severity: "ERROR", position: "1", routine: "r", unknown: 1 })],
  ["MySQLError without sqlState", () => new MySQLError("m", { code: "ERR_MYSQL_SERVER_ERROR", errno: 1062 })],
  ["MySQLError full", () => new MySQLError("m", { code: "C", errno: 1, sqlState: "23000" })],
  ["SQLiteError empty", () => new SQLiteError("m", {})],
  ["SQLiteError full", () => new SQLiteError("m", { code: "SQLITE_ERROR", errno: 1, byteOffset: 4 })],
];
for (const [label, make] of errorCases) {
  const error = make();
  const chain = [SQLError, PostgresError, MySQLError, SQLiteError].filter(C => error instanceof C).map(C => C.name);
  console.log(`${label}: name=${error.name} message=${error.message} own=${JSON.stringify(Object.keys(error))} ` +
    `values=${JSON.stringify(Object.fromEntries(Object.entries(error)))} Error=${error instanceof Error} classes=${chain.join(",")} detail=${"detail" in error}`);
}
console.log("exports:", typeof Kiv.sql, Kiv.sql === Kiv.postgres, Kiv.SQL.SQLError === SQLError, typeof SQL("postgres://h/d"), typeof new SQL("postgres://h/d"));
// A TLS context that cannot be made fails before any socket opens (port 1 is never reached), with
// the same coded Error for both network databases.
for (const adapter of ["postgres", "mysql"]) {
  for (const [label, tls] of [["bad CA", { ca: "not a certificate" }], ["bad key", { key: "not a key", cert: "not a certificate" }]]) {
    const client = new SQL({ adapter, hostname: "127.0.0.1", port: 1, username: "u", password: "p", database: "d", tls, connectionTimeout: 2 });
    const outcome = await client`select 1`.then(() => "connected", error => `${error.constructor.name} ${error.code}: ${error.message}`);
    console.log(`${adapter} ${label}: ${outcome}`);
    client.close();
  }
}
