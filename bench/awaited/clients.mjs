// One client of bench/awaited_server_bound.sh: 10,000 commands sent one at a time, each awaited before
// the next, on one connection (a warm-up run, then the median of 5). `bare` writes hand-made protocol
// messages to node's net and waits only for the end of each answer: what is left is the server and
// the round trip. Prints {"rows": [[name, ns]], "requests": n}.
//   clients.mjs redis|postgres|mysql bare|kiv|ioredis|pg|postgres|mysql2
import net from "node:net";
import crypto from "node:crypto";

const [server, who] = process.argv.slice(2);
const env = process.env;
const M = 10000;
let requests = 0;

async function timed(run) {
  const times = [];
  for (let round = 0; round < 6; round++) {
    const started = performance.now();
    for (let i = 0; i < M; i++) await run(i);
    if (round) times.push(performance.now() - started);
    requests += M;
  }
  times.sort((a, b) => a - b);
  return times[2] * 1e6;
}

// A socket whose answers are cut off the front of what arrived by `complete`, which returns the
// length of the first whole answer or -1.
async function wire(port) {
  const socket = net.connect({ host: "127.0.0.1", port, noDelay: true });
  await new Promise((resolve, reject) => { socket.once("connect", resolve); socket.once("error", reject); });
  let buffer = Buffer.alloc(0), waiting = null;
  socket.on("data", chunk => { buffer = buffer.length ? Buffer.concat([buffer, chunk]) : chunk; if (waiting) waiting(); });
  socket.on("error", error => { throw error; });
  const answer = complete => new Promise(resolve => {
    const check = () => {
      const n = complete(buffer);
      if (n < 0) return;
      waiting = null;
      const whole = buffer.subarray(0, n);
      buffer = buffer.subarray(n);
      resolve(whole);
    };
    waiting = check;
    check();
  });
  return { send: data => socket.write(data), answer, close: () => socket.destroy() };
}

const value = "v".repeat(16);
const rows = [];

if (server === "redis") {
  const port = Number(env.REDIS_PORT);
  const key = i => "key:" + (i % 1000);
  let set, get, close;
  if (who === "bare") {
    const c = await wire(port);
    const command = (...parts) => Buffer.from(`*${parts.length}\r\n` + parts.map(p => `$${p.length}\r\n${p}\r\n`).join(""));
    const sets = Array.from({ length: 1000 }, (_, i) => command("SET", key(i), value));
    const gets = Array.from({ length: 1000 }, (_, i) => command("GET", key(i)));
    // +OK\r\n and $16\r\n<16 bytes>\r\n: fixed sizes, so only the count of bytes is looked at.
    const reply = size => b => (b.length && b[0] === 45 ? (() => { throw new Error(b.toString()); })() : b.length >= size ? size : -1);
    const ok = reply(5), bulk = reply(23);
    set = i => { c.send(sets[i % 1000]); return c.answer(ok); };
    get = i => { c.send(gets[i % 1000]); return c.answer(bulk); };
    close = c.close;
  } else if (who === "kiv") {
    const client = new Kiv.RedisClient(`redis://127.0.0.1:${port}`);
    await client.connect();
    set = i => client.set(key(i), value);
    get = i => client.get(key(i));
    close = () => client.close();
  } else {
    const { default: Redis } = await import("ioredis");
    const client = new Redis({ host: "127.0.0.1", port });
    await client.ping();
    set = i => client.set(key(i), value);
    get = i => client.get(key(i));
    close = () => client.disconnect();
  }
  rows.push(["10,000 awaited SET", await timed(set)]);
  rows.push(["10,000 awaited GET", await timed(get)]);
  if (who !== "bare" && (await get(7)) !== value) throw new Error("GET returned the wrong value");
  close();
} else if (server === "postgres") {
  const port = Number(env.PG_TEST_PORT);
  const table = "CREATE TEMP TABLE bench_items (id int, name text)";
  const insertText = "INSERT INTO bench_items VALUES ($1, $2)";
  let insert, close;
  if (who === "bare") {
    // Trusted login; the statement is parsed once, then each INSERT is Bind, Execute, Sync.
    const c = await wire(port);
    const message = (kind, ...parts) => {
      const body = Buffer.concat(parts.map(p => (typeof p === "string" ? Buffer.from(p + "\0") : p)));
      const head = Buffer.alloc(kind ? 5 : 4);
      if (kind) head.write(kind);
      head.writeInt32BE(body.length + 4, kind ? 1 : 0);
      return Buffer.concat([head, body]);
    };
    const int16 = n => { const b = Buffer.alloc(2); b.writeInt16BE(n); return b; };
    const int32 = n => { const b = Buffer.alloc(4); b.writeInt32BE(n); return b; };
    const text = s => Buffer.concat([int32(Buffer.byteLength(s)), Buffer.from(s)]);
    // Up to and including ReadyForQuery; an ErrorResponse stops the run.
    const ready = b => {
      for (let at = 0; at + 5 <= b.length;) {
        const end = at + 1 + b.readInt32BE(at + 1);
        if (end > b.length) return -1;
        if (b[at] === 69) throw new Error("server error: " + b.subarray(at + 5, end).toString().replace(/\0/g, " "));
        if (b[at] === 90) return end;
        at = end;
      }
      return -1;
    };
    c.send(message("", int32(196608), "user", "kiv_trust", "database", "kiv", ""));
    await c.answer(ready);
    c.send(message("Q", table));
    await c.answer(ready);
    c.send(Buffer.concat([message("P", "s", insertText, int16(0)), message("S")]));
    await c.answer(ready);
    const sync = message("S"), execute = message("E", "", int32(0));
    insert = i => {
      c.send(Buffer.concat([message("B", "", "s", int16(0), int16(2), text(String(i)), text("item " + i), int16(0)), execute, sync]));
      return c.answer(ready);
    };
    close = c.close;
  } else {
    const options = { host: "127.0.0.1", port, user: "kiv", password: env.PG_TEST_PASSWORD, database: "kiv" };
    if (who === "kiv") {
      const sql = new Kiv.SQL({ hostname: options.host, port, username: options.user, password: options.password, database: options.database, max: 1 });
      await sql.unsafe(table);
      insert = i => sql`INSERT INTO bench_items VALUES (${i}, ${"item " + i})`;
      close = () => sql.close();
    } else if (who === "pg") {
      const { default: pg } = await import("pg");
      const client = new pg.Client(options);
      await client.connect();
      await client.query(table);
      insert = i => client.query(insertText, [i, "item " + i]);
      close = () => client.end();
    } else {
      const { default: postgres } = await import("postgres");
      const sql = postgres({ ...options, max: 1, onnotice: () => {} });
      await sql.unsafe(table);
      insert = i => sql`INSERT INTO bench_items VALUES (${i}, ${"item " + i})`;
      close = () => sql.end();
    }
  }
  rows.push(["10,000 awaited INSERT", await timed(insert)]);
  await close();
} else if (server === "mysql") {
  const port = Number(env.MYSQL_TEST_PORT);
  const insertText = "insert into bench_inserts (n, label) values (?, ?)";
  let insert, close;
  if (who === "bare") {
    // Native-password login, one prepared statement, then a COM_STMT_EXECUTE per INSERT.
    const c = await wire(port);
    const packet = b => (b.length >= 4 && b.length >= 4 + b.readUIntLE(0, 3) ? 4 + b.readUIntLE(0, 3) : -1);
    const send = (payload, sequence = 0) => {
      const head = Buffer.alloc(4);
      head.writeUIntLE(payload.length, 0, 3);
      head[3] = sequence;
      c.send(Buffer.concat([head, payload]));
    };
    const next = async () => (await c.answer(packet)).subarray(4);
    const handshake = await next();
    let at = handshake.indexOf(0, 1) + 1 + 4;
    let salt = handshake.subarray(at, at + 8);
    at += 8 + 1 + 2 + 1 + 2 + 2 + 1 + 10;
    salt = Buffer.concat([salt, handshake.subarray(at, at + 12)]);
    const sha1 = (...parts) => crypto.createHash("sha1").update(Buffer.concat(parts)).digest();
    const stage1 = sha1(Buffer.from(env.MYSQL_TEST_PASSWORD));
    const mix = sha1(salt, sha1(stage1));
    const token = Buffer.from(stage1.map((byte, i) => byte ^ mix[i]));
    const flags = 0x1000000 | 0x200 | 0x8000 | 0x80000 | 0x8;
    const head = Buffer.alloc(32);
    head.writeUInt32LE(flags, 0);
    head.writeUInt32LE(1 << 24, 4);
    head[8] = 45;
    send(Buffer.concat([head, Buffer.from(env.MYSQL_TEST_USER + "\0"), Buffer.from([token.length]), token,
      Buffer.from(env.MYSQL_TEST_DATABASE + "\0mysql_native_password\0")]), 1);
    if ((await next())[0] !== 0) throw new Error("authentication failed");
    send(Buffer.from("\x03truncate table bench_inserts"));
    if ((await next())[0] !== 0) throw new Error("truncate failed");
    send(Buffer.from("\x16" + insertText));
    const prepared = await next();
    if (prepared[0] !== 0) throw new Error("prepare failed: " + prepared.toString());
    const statement = prepared.subarray(1, 5);
    for (let p = prepared.readUInt16LE(7); p > 0; p--) await next();
    const fixed = Buffer.concat([Buffer.from([0x17]), statement, Buffer.from([0, 1, 0, 0, 0, 0, 1, 8, 0, 0xfd, 0])]);
    insert = async i => {
      const label = Buffer.from("label " + i), n = Buffer.alloc(8);
      n.writeBigInt64LE(BigInt(i));
      send(Buffer.concat([fixed, n, Buffer.from([label.length]), label]));
      const ok = await next();
      if (ok[0] !== 0) throw new Error("insert failed: " + ok.toString());
    };
    close = c.close;
  } else {
    const config = { host: "127.0.0.1", port, user: env.MYSQL_TEST_USER, password: env.MYSQL_TEST_PASSWORD, database: env.MYSQL_TEST_DATABASE };
    if (who === "kiv") {
      const sql = new Kiv.SQL({ adapter: "mysql", hostname: config.host, port, username: config.user, password: config.password, database: config.database, max: 1 });
      await sql.unsafe("truncate table bench_inserts");
      insert = i => sql.unsafe(insertText, [i, "label " + i]);
      close = () => sql.close();
    } else {
      const mysql = (await import("mysql2/promise")).default;
      const connection = await mysql.createConnection(config);
      await connection.query("truncate table bench_inserts");
      insert = i => connection.execute(insertText, [i, "label " + i]);
      close = () => connection.end();
    }
  }
  rows.push(["10,000 awaited INSERT", await timed(insert)]);
  await close();
} else {
  throw new Error("usage: clients.mjs redis|postgres|mysql bare|kiv|ioredis|pg|postgres|mysql2");
}
console.log(JSON.stringify({ rows, requests }));
