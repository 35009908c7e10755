// node-redis: commands and their replies, buffers, MULTI, pipelining by batching, scan iterators,
// pub/sub with patterns, streams, blocking commands on an isolated client, and errors.
import { createClient, RESP_TYPES } from "redis";

const url = `redis://:${process.env.REDIS_PASSWORD}@127.0.0.1:${process.env.REDIS_PORT}`;
const show = (label, value) => console.log(label, JSON.stringify(value));
const client = createClient({ url });
client.on("error", (e) => show("client error", e.message));
await client.connect();
await client.flushAll();

show("set/get", [await client.set("k", "v \u00e9\u{1F600}"), await client.get("k"), await client.get("missing")]);
show("options", [await client.set("t", "1", { EX: 100, NX: true }), await client.set("t", "2", { NX: true }), await client.ttl("t")]);
show("counters", [await client.incr("n"), await client.incrBy("n", 41), await client.incrByFloat("f", 1.5)]);
const bytes = Buffer.from([0, 1, 2, 255, 254, 13, 10]);
await client.set("bin", bytes);
const buffers = client.withTypeMapping({ [RESP_TYPES.BLOB_STRING]: Buffer });
show("binary", (await buffers.get("bin")).toString("hex"));
show("hash", [await client.hSet("h", { a: "1", b: "2" }), await client.hGetAll("h")]);
show("list", [await client.rPush("l", ["a", "b", "c"]), await client.lRange("l", 0, -1)]);
show("zset", [await client.zAdd("z", [{ score: 2, value: "b" }, { score: 1, value: "a" }]), await client.zRangeWithScores("z", 0, -1)]);
show("multi", await client.multi().incr("m").incr("m").get("m").exec());
show("batched", await Promise.all(Array.from({ length: 100 }, (_, i) => client.set(`b:${i}`, String(i)))).then((r) => r.length));
show("mget", await client.mGet(["b:0", "b:99", "nope"]));
const scanned = [];
for await (const batch of client.scanIterator({ MATCH: "b:*", COUNT: 30 })) scanned.push(...batch);
show("scan", [scanned.length, new Set(scanned).size]);
show("eval", await client.eval("return {KEYS[1], ARGV[1], 7}", { keys: ["key"], arguments: ["arg"] }));

const sub = client.duplicate();
await sub.connect();
const received = [];
let resolve;
const done = new Promise((r) => (resolve = r));
const note = (...entry) => { received.push(entry); if (received.length === 3) resolve(); };
await sub.subscribe("news", (message, channel) => note("message", channel, message));
await sub.pSubscribe("log.*", (message, channel) => note("pmessage", channel, message));
show("publish", [await client.publish("news", "hello"), await client.publish("log.err", "bad \u00fc"), await client.publish("news", "again")]);
await done;
show("received", received.sort());
await sub.unsubscribe();
await sub.pUnsubscribe();
await sub.quit();

show("xadd", [await client.xAdd("st", "1-1", { f: "one" }), await client.xAdd("st", "2-1", { f: "two" })]);
show("xrange", await client.xRange("st", "-", "+"));
const blocker = client.duplicate();
await blocker.connect();
// The pop's limit only bounds a fault: the push below ends it.
const waiting = blocker.blPop("queue", 60);
await new Promise((r) => setTimeout(r, 100));
await client.rPush("queue", "job");
show("blocking pop", await waiting);
await blocker.quit();

for (const run of [() => client.incr("k"), () => client.sendCommand(["NOPE"])]) {
  try { await run(); } catch (e) { show("error", [e.constructor.name, e.message]); }
}
const wrong = createClient({ url: `redis://:wrong@127.0.0.1:${process.env.REDIS_PORT}`, socket: { reconnectStrategy: false } });
wrong.on("error", () => {});
try { await wrong.connect(); } catch (e) { show("bad password", e.message.split(" ")[0]); }
show("quit", await client.quit());
