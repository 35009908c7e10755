// toString results of sizes around a kilobyte and a few, kept while many others are made and
// dropped (young collections free their memory, which later results take): each kept result must
// still read as it did when made. Prints one line per encoding: the results' checksum then and now.
const sizes = [100, 180, 236, 237, 240, 600, 1000, 1003, 1004, 1024, 1025, 2000, 3000, 3040, 4090, 5000];
const encodings = ["utf8", "latin1", "ascii", "base64", "base64url", "hex", "ucs2"];
const bufferOf = (n, seed) => Buffer.from(Array.from({ length: n }, (_, i) => seed === 0 ? 32 + ((i * 7) % 90) : (i * 13 + seed) & 0xff));
const buffers = sizes.map((n) => [0, 1, 2].map((seed) => bufferOf(n, seed)));
const checksum = (s) => { let h = 0; for (let i = 0; i < s.length; i++) h = (h * 31 + s.charCodeAt(i)) >>> 0; return h; };
for (const encoding of encodings) {
  const kept = [];
  let before = 0;
  for (let round = 0; round < 30; round++) {
    for (const variants of buffers) {
      for (let i = 0; i < 40; i++) {
        const s = variants[i % 3].toString(encoding);
        if ((i + round) % 13 === 0) { kept.push(s); before = (before + checksum(s)) >>> 0; }
      }
    }
  }
  let after = 0;
  for (const s of kept) after = (after + checksum(s)) >>> 0;
  console.log(encoding, kept.length, before, after, before === after);
}
