// The command tables through RedisClient: each step as its method.
import { families, normal } from "./families.mjs";

const client = new Kiv.RedisClient(`redis://127.0.0.1:${process.env.REDIS_PORT}`);
for (const [family, steps] of Object.entries(families)) {
  await client.send("FLUSHALL", []);
  for (const [method, ...args] of steps) {
    try {
      console.log(family, method, JSON.stringify(normal(await client[method](...args))));
    } catch (error) {
      console.log(family, method, "error", error.message);
    }
  }
}
client.close();
