// The command tables through ioredis under node: each step as the raw command of its method.
import Redis from "ioredis";
import { families, normal } from "./families.mjs";

const redis = new Redis({ host: "127.0.0.1", port: Number(process.env.REDIS_PORT), lazyConnect: true });
await redis.connect();
for (const [family, steps] of Object.entries(families)) {
  await redis.flushall();
  for (const [method, ...args] of steps) {
    let command = method.toUpperCase(), list = args;
    if (method === "send") [command, list] = [args[0], args[1]];
    if (method === "hset" || method === "hmset") list = args.flatMap((a) => (Array.isArray(a) ? a : a && typeof a === "object" ? Object.entries(a).flat() : [a]));
    if (method === "hmget") list = args.flat();
    list = list.map((a) => (typeof a === "number" ? String(a) : a));
    try {
      console.log(family, method, JSON.stringify(normal(await redis.call(command, ...list))));
    } catch (error) {
      console.log(family, method, "error", error.message);
    }
  }
}
redis.disconnect();
