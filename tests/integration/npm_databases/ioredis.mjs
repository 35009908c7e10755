// ioredis: commands and their replies, binary values, pipelines, MULTI, Lua scripts, SCAN streams,
// pub/sub with patterns, consumer groups on streams, and errors.
import Redis from "ioredis";

const options = { host: "127.0.0.1", port: Number(process.env.REDIS_PORT), password: process.env.REDIS_PASSWORD, lazyConnect: true };
const redis = new Redis(options);
const show = (label, value) => console.log(label, JSON.stringify(value));
await redis.connect();
await redis.flushall();

show("set/get", [await redis.set("k", "v \u00e9\u{1F600}"), await redis.get("k"), await redis.get("missing")]);
show("expire", [await redis.set("t", "1", "EX", 100), await redis.ttl("t"), await redis.persist("t")]);
show("counters", [await redis.incr("n"), await redis.incrby("n", 41), await redis.incrbyfloat("f", "1.5"), await redis.decr("n")]);
const bytes = Buffer.from([0, 1, 2, 255, 254, 13, 10]);
await redis.set("bin", bytes);
show("binary", (await redis.getBuffer("bin")).toString("hex"));
show("big value", (await redis.set("big", "x".repeat(300000)), (await redis.get("big")).length));
show("hash", [await redis.hset("h", { a: "1", b: "2", c: "3" }), await redis.hgetall("h"), await redis.hincrby("h", "a", 9)]);
show("list", [await redis.rpush("l", "a", "b", "c"), await redis.lrange("l", 0, -1), await redis.lpop("l")]);
show("set", [await redis.sadd("s", "x", "y", "z", "x"), (await redis.smembers("s")).sort()]);
show("zset", [await redis.zadd("z", 3, "c", 1, "a", 2, "b"), await redis.zrange("z", 0, -1, "WITHSCORES")]);
show("type", await Promise.all(["k", "h", "l", "s", "z", "missing"].map((key) => redis.type(key))));

show("pipeline", await redis.pipeline().set("p1", "1").incr("p1").get("p1").hget("h", "nope").exec());
show("multi", await redis.multi().incr("m").incr("m").get("m").exec());
redis.defineCommand("swap", { numberOfKeys: 2, lua: "local a = redis.call('GET', KEYS[1]); redis.call('SET', KEYS[1], redis.call('GET', KEYS[2])); redis.call('SET', KEYS[2], a); return {a, ARGV[1]}" });
await redis.set("sa", "A"); await redis.set("sb", "B");
show("lua", [await redis.swap("sa", "sb", "arg"), await redis.mget("sa", "sb")]);

for (let i = 0; i < 250; i++) await redis.set(`scan:${i}`, i);
const keys = await new Promise((resolve) => {
  const found = [];
  redis.scanStream({ match: "scan:*", count: 50 }).on("data", (batch) => found.push(...batch)).on("end", () => resolve(found));
});
show("scan", [keys.length, new Set(keys).size]);

// Pub/sub: plain channels and patterns, and a publisher's count of receivers.
const sub = new Redis(options);
const received = [];
const all = new Promise((resolve) => {
  sub.on("message", (channel, message) => { received.push(["message", channel, message]); received.length === 4 && resolve(); });
  sub.on("pmessage", (pattern, channel, message) => { received.push(["pmessage", pattern, channel, message]); received.length === 4 && resolve(); });
});
show("subscribe", [await sub.subscribe("news", "other"), await sub.psubscribe("log.*")]);
show("publish", [await redis.publish("news", "hello"), await redis.publish("other", "\u00fcber"), await redis.publish("log.warn", "careful"), await redis.publish("nobody", "x")]);
await redis.publish("news", "second");
await all;
show("received", received.sort());
await sub.quit();

// Streams with a consumer group.
show("xadd", [await redis.xadd("st", "1-1", "field", "one"), await redis.xadd("st", "2-1", "field", "two", "more", "x")]);
show("xrange", await redis.xrange("st", "-", "+"));
show("xgroup", await redis.xgroup("CREATE", "st", "g", "0"));
show("xreadgroup", await redis.xreadgroup("GROUP", "g", "c1", "COUNT", 10, "STREAMS", "st", ">"));
show("xack", [await redis.xack("st", "g", "1-1"), await redis.xpending("st", "g")]);
const blocked = redis.duplicate();
// After the last id, not "$": the entry is found even when it lands before the read blocks.
// The block's limit only bounds a fault: the entry added below ends it.
const waiting = blocked.xread("BLOCK", 60000, "STREAMS", "st", "2-1");
await new Promise((r) => setTimeout(r, 100));
await redis.xadd("st", "3-1", "field", "three");
show("blocking read", await waiting);
blocked.disconnect();

for (const run of [() => redis.incr("k"), () => redis.call("NOPE"), () => redis.hget("k", "x")]) {
  try { await run(); } catch (e) { show("error", [e.name, e.message]); }
}
const wrong = new Redis({ ...options, password: "wrong", retryStrategy: () => null, maxRetriesPerRequest: 0 });
wrong.on("error", () => {});
try { await wrong.connect(); await wrong.ping(); } catch (e) { show("bad password", e.message.split(" ")[0]); }
wrong.disconnect();
show("quit", await redis.quit());
