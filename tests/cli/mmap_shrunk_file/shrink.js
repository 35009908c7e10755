// Kiv.mmap of a file that shrinks afterwards, then touched past its new end in one of several ways
// (argv[2]). The touch reads zeros, and the error reaches the program once the callback returns.
const fs = require("fs");
const way = process.argv[2];
const file = `${process.cwd()}/mapped-${way}.bin`;
fs.writeFileSync(file, Buffer.alloc(256 * 1024, 7));
if (way.endsWith("-caught"))
  process.on("uncaughtException", (e) => console.log("uncaught:", e.message.replace(file, "F"), e.path === file));

// The sum of a range, hot enough to be compiled before the file shrinks.
const sum = (bytes, from, to) => { let total = 0; for (let i = from; i < to; i++) total += bytes[i]; return total; };

function touch(mapping) {
  switch (way.replace(/-caught$/, "")) {
  case "read": return sum(mapping, 100000, 200000);
  case "write": mapping[150000] = 1; return mapping[150000];
  case "native": return Buffer.from(mapping.buffer).subarray(100000, 200000).toString("latin1").split("\0").length - 1;
  case "digest": return new Kiv.CryptoHasher("sha256").update(mapping).digest("hex").length;
  case "many": return sum(mapping, 100000, 200000);
  case "exit": console.log("touched:", sum(mapping, 100000, 200000)); process.exit(0);
  }
}

const others = way.startsWith("many") ? Array.from({ length: 40 }, (_, i) => {
  fs.writeFileSync(`${file}.${i}`, "x".repeat(5000));
  return Kiv.mmap(`${file}.${i}`);
}) : [];
const mapping = Kiv.mmap(file);
for (let round = 0; round < 200; round++) sum(mapping, 0, 1000);
console.log("before:", sum(mapping, 100000, 100010));
fs.truncateSync(file, 4096);
console.log("touched:", touch(mapping));
// The program goes on when it listens for the error; the mapping still shows the file where it has bytes.
if (way.endsWith("-caught"))
  setTimeout(() => console.log("later:", sum(mapping, 0, 10), others.length), 10);
