// What the command tables do not show: transports, subscriber mode, blocking pops served by
// another client, a burst of 100,000 pipelined commands, a server killed and restarted mid-burst,
// refused URLs and options, crafted replies from a test peer, a wrong password.
import { createServer } from "node:net";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";

const env = process.env;
const plain = `redis://127.0.0.1:${env.REDIS_PORT}`;
const show = (...parts) => console.log(...parts);
const outcome = (promise) => promise.then((value) => ["ok", value], (error) => ["error", error.code, error.message]);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Transports and credentials.
{
  const ca = readFileSync(env.REDIS_CA, "utf8");
  const cases = [
    ["tcp", plain, undefined],
    ["unix", `redis+unix://${env.REDIS_SOCKET}`, undefined],
    ["tls", `rediss://127.0.0.1:${env.REDIS_TLS_PORT}`, { tls: { ca } }],
    ["tls without the CA", `rediss://127.0.0.1:${env.REDIS_TLS_PORT}`, { connectionTimeout: 5000 }],
    ["tls, other name", `rediss://127.0.0.1:${env.REDIS_TLS_PORT}`, { tls: { ca, servername: "other.test" } }],
    ["acl user", `redis://kivuser:${encodeURIComponent(env.REDIS_USER_PASSWORD)}@127.0.0.1:${env.REDIS_PORT}`, undefined],
    ["password", `redis://:${env.REDIS_PASSWORD}@127.0.0.1:${env.REDIS_AUTH_PORT}/2`, undefined],
    ["no password", `redis://127.0.0.1:${env.REDIS_AUTH_PORT}`, undefined],
    ["wrong password", `redis://:wrong@127.0.0.1:${env.REDIS_AUTH_PORT}`, undefined],
    ["refused", `redis://127.0.0.1:${env.CLOSED_PORT}`, { autoReconnect: false }],
  ];
  for (const [name, url, options] of cases) {
    const client = new Kiv.RedisClient(url, options);
    let closed = 0;
    client.onclose = () => closed++;
    const [status, code, message] = await outcome(client.ping());
    const text = status === "ok" ? code : `${code} ${message}`;
    show("transport", name, status, text, status === "ok" ? "" : `onclose ${closed}`);
    client.close();
  }
  const selected = new Kiv.RedisClient(`redis://:${env.REDIS_PASSWORD}@127.0.0.1:${env.REDIS_AUTH_PORT}/2`);
  await selected.set("where", "db2");
  const other = new Kiv.RedisClient(`redis://:${env.REDIS_PASSWORD}@127.0.0.1:${env.REDIS_AUTH_PORT}/3`);
  show("database", await selected.get("where"), await other.get("where"));
  selected.close();
  other.close();
}

const client = new Kiv.RedisClient(plain);
await client.send("FLUSHALL", []);

// Subscriber mode, with channels and patterns.
{
  const subscriber = await client.duplicate();
  const heard = [];
  show("subscribe", await subscriber.subscribe("news", (message, channel) => heard.push(`news: ${message} on ${channel}`)));
  await subscriber.subscribe(["news", "other"], (message, channel) => heard.push(`second: ${message} on ${channel}`));
  show("psubscribe", await subscriber.psubscribe("sport.*", (message, channel) => heard.push(`pattern: ${message} on ${channel}`)));
  try { await subscriber.get("k"); } catch (error) { show("in subscriber mode", error.code, error.message); }
  show("ping while subscribed", await subscriber.ping());
  // Each message is delivered once its publish has counted the receiver; wait for that many.
  const heardAll = (count) => new Promise((resolve) => { const look = () => (heard.length >= count ? resolve() : setTimeout(look, 5)); look(); });
  show("published", await client.publish("news", "hello"), await client.publish("sport.tennis", "ace"), await client.publish("other", "x"));
  await heardAll(4);
  show(...heard.sort().map((line) => `[${line}]`));
  await subscriber.unsubscribe("other");
  await subscriber.punsubscribe("sport.*");
  show("after unsubscribing", await client.publish("other", "y"), await client.publish("sport.golf", "par"), await client.publish("news", "again"));
  await heardAll(6);
  show("ping while subscribed", await subscriber.ping());
  show("heard", heard.length);
  await subscriber.unsubscribe();
  show("left subscriber mode", await subscriber.set("k", "v"));
  subscriber.close();
}

// Blocking pops: one served by another client's push, one that times out.
{
  const waiter = await client.duplicate();
  const started = performance.now();
  const served = waiter.blpop("queue", 5);
  await sleep(50);
  await client.rpush("queue", "job");
  show("blpop served", JSON.stringify(await served));
  show("brpop times out", await waiter.brpop("queue", 0.2), performance.now() - started >= 200);
  show("bzpopmin times out", await waiter.bzpopmin("zqueue", 0.1));
  waiter.close();
}

// A burst of 100,000 commands in one turn: replies settle in order, each with its own reply.
{
  const burst = [];
  for (let i = 0; i < 100000; i++) burst.push(i % 2 ? client.incr("counter") : client.send("ECHO", [`m${i}`]));
  const replies = await Promise.all(burst);
  let wrong = 0;
  for (let i = 0; i < replies.length; i++) if (replies[i] !== (i % 2 ? (i + 1) / 2 : `m${i}`)) wrong++;
  show("burst", replies.length, "wrong", wrong);
}

// The collector's estimate of a client counts the commands it holds: queued ones with their
// serialized bytes (here 20 values of 50,000 bytes queued while it connects).
{
  const { estimateShallowMemoryUsageOf } = await import("kiv:jsc");
  const fresh = new Kiv.RedisClient(plain);
  const idle = estimateShallowMemoryUsageOf(fresh);
  const value = "v".repeat(50000);
  const sets = [];
  for (let i = 0; i < 20; i++) sets.push(fresh.set(`estimate${i}`, value));
  const holding = estimateShallowMemoryUsageOf(fresh) - idle;
  await Promise.all(sets);
  show("estimate", idle >= 480, holding >= 20 * (50000 + 40), holding < 20 * 50000 * 2 + 4096);
  fresh.close();
}

// The server killed while a burst is answered, then restarted: written commands fail with a
// connection error, none gets another's reply, queued ones run on the new connection.
{
  const victim = new Kiv.RedisClient(`redis://:${env.REDIS_PASSWORD}@127.0.0.1:${env.REDIS_AUTH_PORT}`, { maxRetries: 100 });
  await victim.ping();
  const listener = await victim.duplicate();
  const notes = [];
  await listener.subscribe("notes", (message) => notes.push(message));
  const burst = [];
  for (let i = 0; i < 100000; i++) {
    const expected = `r${i}`;
    const reply = victim.send("ECHO", [expected]);
    burst.push(reply.then((value) => (value === expected ? "ok" : `wrong ${value}`), (error) => error.code));
    if (i === 20000) reply.then(() => execFileSync("bash", [env.RESTART_SCRIPT], { stdio: "inherit" }));
  }
  const settled = await Promise.all(burst);
  const counts = {};
  for (const result of settled) counts[result.startsWith("wrong") ? "wrong" : result] = (counts[result.startsWith("wrong") ? "wrong" : result] ?? 0) + 1;
  show("restart", "settled", settled.length, "wrong", counts.wrong ?? 0, "some ok", (counts.ok ?? 0) > 20000, "others closed", (counts.ok ?? 0) + (counts.ERR_REDIS_CONNECTION_CLOSED ?? 0) === settled.length);
  // A command written while the dying connection's end is still unread fails like the burst's.
  const pong = await victim.ping().catch((error) => (error.code === "ERR_REDIS_CONNECTION_CLOSED" ? victim.ping() : Promise.reject(error)));
  show("after restart", pong, await victim.send("ECHO", ["again"]), victim.connected);
  // The listener's own connection comes back subscribed again: publish until it hears.
  while (!(await victim.publish("notes", "back"))) await sleep(20);
  while (!notes.length) await sleep(5);
  show("resubscribed", notes[0]);
  listener.close();
  victim.close();
}

// URLs and options that are refused.
{
  const cases = [
    ["", undefined],
    ["ftp://127.0.0.1", undefined],
    ["redis://127.0.0.1:0", undefined],
    ["redis+unix://", undefined],
    ["x".repeat(2100), undefined],
    ["redis://[::1", undefined],
    [plain, { maxRetries: -1 }],
    [plain, { idleTimeout: "5" }],
    [plain, { connectionTimeout: 1.5 }],
    [plain, { tls: 1 }],
    [plain, { tls: { ca: 5 } }],
  ];
  for (const [url, options] of cases) {
    try {
      new Kiv.RedisClient(url, options);
      show("refused?", JSON.stringify(url).slice(0, 30), "accepted");
    } catch (error) {
      const shown = url === plain ? "the server's URL" : JSON.stringify(url.length > 30 ? url.slice(0, 10) + "..." : url);
      show("refused", shown, JSON.stringify(options ?? null), error.name, error.code, error.message);
    }
  }
  const argumentCases = [
    () => client.get(), () => client.set("k"), () => client.set("k", true), () => client.del(), () => client.mget("a", {}),
    () => client.expire("k", "10"), () => client.expire("k", -1), () => client.sadd("k"), () => client.hset("h", "a"),
    () => client.hmget("h", []), () => client.send("GET", "k"), () => client.lrange("k", 0), () => client.spop("k", {}),
    () => client.unsubscribe("x"), () => client.zincrby("k", 1), () => client.get.call({}, "k"),
  ];
  for (const call of argumentCases) {
    try { call(); show("argument accepted?", call.toString()); } catch (error) { show("argument", error.name, error.code ?? "-", error.message); }
  }
}

// A peer that writes crafted replies: each failure is clear and the process keeps serving.
{
  const crafted = [
    ["truncated then closed", "$10\r\nhalf", true],
    ["unknown type byte", "?what\r\n", false],
    ["negative map", "%-1\r\n", false],
    ["bad integer", ":12a\r\n", false],
    ["bulk without its end", "$3\r\nabcXY", false],
    ["too deep", "*1\r\n".repeat(200), false],
  ];
  for (const [name, bytes, close] of crafted) {
    const server = createServer((socket) => {
      let greeted = false;
      socket.on("data", () => {
        if (!greeted) {
          greeted = true;
          socket.write("%1\r\n+proto\r\n:3\r\n");
          return;
        }
        socket.write(bytes);
        if (close) socket.end();
      });
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const peer = new Kiv.RedisClient(`redis://127.0.0.1:${server.address().port}`, { autoReconnect: false });
    const [status, code, message] = await outcome(peer.get("k"));
    show("peer", name, status, code, message);
    peer.close();
    server.close();
  }
  const handshake = [["proto 2", "%1\r\n+proto\r\n:2\r\n"], ["error", "-NOAUTH go away\r\n"], ["odd", ":1\r\n"]];
  for (const [name, bytes] of handshake) {
    const server = createServer((socket) => socket.once("data", () => socket.write(bytes)));
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const peer = new Kiv.RedisClient(`redis://127.0.0.1:${server.address().port}`);
    const [status, code, message] = await outcome(peer.get("k"));
    show("handshake", name, status, code, message);
    peer.close();
    server.close();
  }
  show("still serving", await client.ping());
}
client.close();
