const nodeRs = require("@node-rs/argon2");
const argon2 = require("argon2");
const xxhash = require("@node-rs/xxhash");
const salt = Buffer.from("0123456789abcdef");
(async () => {
  const fixed = nodeRs.hashSync("secret", { salt, memoryCost: 1024, timeCost: 2, parallelism: 1 });
  console.log("node-rs", fixed, nodeRs.verifySync(fixed, "secret"), nodeRs.verifySync(fixed, "wrong"));
  const made = await nodeRs.hash("secret", { memoryCost: 1024, timeCost: 2, algorithm: nodeRs.Algorithm.Argon2i });
  console.log("node-rs async", made.slice(0, 29), await nodeRs.verify(made, "secret"), await nodeRs.verify(made, "nope"));
  const raw = await nodeRs.hashRaw("secret", { salt, memoryCost: 1024, timeCost: 2, outputLen: 16 });
  console.log("node-rs raw", Buffer.isBuffer(raw), raw.toString("hex"));
  try { await nodeRs.verify("not a hash", "secret"); } catch (error) { console.log("node-rs error", error.code, error.message); }
  const both = await Promise.all([1, 2, 3].map((n) => nodeRs.hash(`p${n}`, { salt, memoryCost: 1024, timeCost: 1 })));
  console.log("node-rs parallel", both.map((h) => h.slice(-8)).join(","));
  const hashed = await argon2.hash("secret", { salt, memoryCost: 1024, timeCost: 2, parallelism: 1, type: argon2.argon2id });
  console.log("argon2", hashed, await argon2.verify(hashed, "secret"), await argon2.verify(hashed, "wrong"));
  console.log("argon2 cross", await argon2.verify(fixed, "secret"), nodeRs.verifySync(hashed, "secret"));
  const rawArgon = await argon2.hash("secret", { salt, memoryCost: 1024, timeCost: 2, raw: true, hashLength: 16, type: argon2.argon2d });
  console.log("argon2 raw", rawArgon.toString("hex"), argon2.needsRehash(hashed, { memoryCost: 2048 }));
  try { await argon2.hash("x", { timeCost: 0 }); } catch (error) { console.log("argon2 error", error.constructor.name, error.message); }
  console.log("xxhash", xxhash.xxh32("hello", 0), xxhash.xxh64("hello").toString(16), xxhash.xxh3.xxh64(Buffer.from("hello"), 42n).toString(16), xxhash.xxh3.xxh128("hello").toString(16));
  const streaming = new xxhash.Xxh64(7n);
  for (const part of ["ab", "cd", Buffer.from("ef")]) streaming.update(part);
  console.log("xxhash stream", streaming.digest().toString(16), xxhash.xxh64("abcdef", 7n).toString(16));
  const x3 = xxhash.xxh3.Xxh3.withSeed(3n);
  x3.update("chunk one").update("chunk two");
  console.log("xxh3 stream", x3.digest().toString(16), xxhash.xxh3.xxh64("chunk onechunk two", 3n).toString(16));
})();
