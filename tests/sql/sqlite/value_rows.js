// Rows of values() at the widths where their storage changes (the rounding of small arrays, the
// 64 cells kept on the stack), every kind of cell, and rows made once the page's arrays have left
// their plain layout (an indexed accessor on Array.prototype). Each row must be an ordinary array
// that grows like any other. Prints one line per case; the .out beside it is the expected output.
const { Database } = await import("kiv:sqlite");
const db = new Database();
db.run("CREATE TABLE t (i INTEGER, f REAL, s TEXT, b BLOB, n)");
db.prepare("INSERT INTO t VALUES (?, ?, ?, ?, ?)").run(2 ** 40 + 1, -0.5, "a\0b\u00e9\u{1F600}", new Uint8Array([0, 255]), null);
db.prepare("INSERT INTO t VALUES (?, ?, ?, ?, ?)").run(-7, 1e300, "", new Uint8Array([]), null);
const show = value => (value instanceof Uint8Array ? "bytes:" + [...value].join(".") : JSON.stringify(value));

function check(label) {
  for (const width of [1, 3, 4, 5, 8, 63, 64, 65, 130]) {
    const names = Array.from({ length: width }, (_, i) => `${i * 3} AS c${i}`).join(", ");
    const rows = db.prepare(`SELECT ${names} FROM t`).values();
    const expected = Array.from({ length: width }, (_, i) => i * 3);
    let ok = rows.length === 2 && rows.every(row => Array.isArray(row) && row.length === width && row.every((cell, i) => cell === expected[i]));
    // Growing a row past its storage keeps every cell.
    const row = rows[0];
    for (let i = 0; i < 40; i++) row.push(-i);
    ok &&= row.length === width + 40 && row[0] === 0 && row[width - 1] === expected[width - 1] && row[width + 39] === -39;
    ok &&= !Object.hasOwn(rows[1], 1000) && rows[1][1000] === (label === "plain" ? undefined : "from the prototype");
    console.log(label, width, ok ? "ok" : "WRONG " + JSON.stringify(rows));
  }
  for (const row of db.prepare("SELECT * FROM t").values()) console.log(label, row.map(show).join(" "));
}

check("plain");
Object.defineProperty(Array.prototype, 1000, { get: () => "from the prototype", configurable: true });
check("accessors");
