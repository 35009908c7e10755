// UTF-8 decoding of text that is ASCII up to one byte: a non-ASCII character, an invalid byte or a
// truncated sequence at the start, inside, in the last vector's overlap and at the end, for lengths
// around the vector widths and around the size where results move to their own memory.
// Each line: the length, where the byte sits, and the decoded string's length and code point sum.
const digest = (s) => { let sum = 0; for (const c of s) sum += c.codePointAt(0); return `${s.length} ${sum}`; };
const inserts = { e9: [0xc3, 0xa9], euro: [0xe2, 0x82, 0xac], ff: [0xff], cut: [0xe2, 0x82] };
for (const n of [1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 129, 1024, 32766, 32767, 32768, 40000]) {
  const ascii = Buffer.alloc(n, "abcdefghijklmnopqrstuvwxyz");
  console.log(n, "ascii", digest(ascii.toString()), digest(ascii.toString("utf8", 1)));
  for (const [name, bytes] of Object.entries(inserts)) {
    if (bytes.length > n) continue;
    const positions = [...new Set([0, n >> 1, Math.max(0, n - 17), n - bytes.length])];
    const line = positions.map((at) => {
      const b = Buffer.from(ascii);
      b.set(bytes, at);
      return `@${at === n - bytes.length ? "end" : at} ${digest(b.toString())}`;
    });
    console.log(n, name, line.join(" | "));
  }
}
