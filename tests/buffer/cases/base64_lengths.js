// base64 and base64url of every length from 0 to 300, over bytes of every value, from the start of
// their memory and from an odd offset into it: one line per length with a checksum of each result
// and its last 6 characters (where the padding and the final groups are).
const checksum = (s) => { let h = 0; for (let i = 0; i < s.length; i++) h = (h * 31 + s.charCodeAt(i)) >>> 0; return h; };
const memory = Buffer.alloc(320);
for (let i = 0; i < memory.length; i++) memory[i] = (i * 167 + 13) & 0xff;
for (let n = 0; n <= 300; n++) {
  const fields = [n];
  for (const bytes of [memory.subarray(0, n), memory.subarray(7, 7 + n)]) {
    for (const encoding of ["base64", "base64url"]) {
      const text = bytes.toString(encoding);
      if (text !== bytes.toString(encoding, 0, n)) throw new Error(`${encoding} of ${n} bytes depends on the arguments`);
      fields.push(text.length, checksum(text), text.slice(-6));
    }
  }
  console.log(fields.join(" "));
}
