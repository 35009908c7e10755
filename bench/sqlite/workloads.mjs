// The same SQLite statements under kiv:sqlite and under node:sqlite (run by Deno): the API differs,
// the statements and the rows do not. Prints {"rows": [[name, ns]...]}, each the median of ROUNDS
// rounds in this process.
const isKiv = typeof globalThis.Kiv !== "undefined";
const rows = 100_000;
const rounds = Number(globalThis.process?.env?.ROUNDS_IN_PROCESS ?? 5);

// The calls both APIs make the same way; what differs is passed in.
function adapter(db, { exec, values, transaction }) {
  const prepared = sql => db.prepare(sql);
  return {
    exec,
    insert: sql => {
      const statement = prepared(sql);
      return (a, b, c) => statement.run(a, b, c);
    },
    objects: sql => {
      const statement = prepared(sql);
      return () => statement.all();
    },
    values: sql => values(prepared(sql)),
    point: sql => {
      const statement = prepared(sql);
      return id => statement.get(id);
    },
    transaction,
    close: () => db.close(),
  };
}

let open;
if (isKiv) {
  const { Database } = await import("kiv:sqlite");
  open = () => {
    const db = new Database(":memory:");
    return adapter(db, {
      exec: sql => db.run(sql),
      values: statement => () => statement.values(),
      transaction: fn => db.transaction(fn),
    });
  };
} else {
  const { DatabaseSync } = await import("node:sqlite");
  open = () => {
    const db = new DatabaseSync(":memory:");
    return adapter(db, {
      exec: sql => db.exec(sql),
      values: statement => {
        statement.setReturnArrays(true);
        return () => statement.all();
      },
      transaction: fn => () => {
        db.exec("BEGIN");
        try {
          fn();
          db.exec("COMMIT");
        } catch (error) {
          db.exec("ROLLBACK");
          throw error;
        }
      },
    });
  };
}

const schema = "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, price REAL NOT NULL, qty INTEGER NOT NULL)";
const times = { "insert 100k (transaction)": [], "select all as objects": [], "select all as values": [], "point query x100k": [] };

function time(name, fn) {
  const start = process.hrtime.bigint();
  fn();
  times[name].push(Number(process.hrtime.bigint() - start));
}

let sink = 0;
for (let round = 0; round < rounds; round++) {
  const db = open();
  db.exec(schema);
  const insert = db.insert("INSERT INTO items (name, price, qty) VALUES (?, ?, ?)");
  const fill = db.transaction(() => {
    for (let i = 0; i < rows; i++) insert("item " + i, i * 0.25, i % 100);
  });
  time("insert 100k (transaction)", fill);
  const objects = db.objects("SELECT id, name, price, qty FROM items");
  time("select all as objects", () => {
    sink += objects().length;
  });
  const values = db.values("SELECT id, name, price, qty FROM items");
  time("select all as values", () => {
    sink += values().length;
  });
  const point = db.point("SELECT id, name, price, qty FROM items WHERE id = ?");
  time("point query x100k", () => {
    for (let i = 1; i <= rows; i++) sink += point(i).qty;
  });
  db.close();
}
if (sink === 0) throw new Error("no rows");
const median = list => list.sort((a, b) => a - b)[list.length >> 1];
console.log(JSON.stringify({ rows: Object.entries(times).map(([name, list]) => [name, median(list)]) }));
