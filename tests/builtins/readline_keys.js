// The key decoder of emitKeypressEvents: each row's chunks go to a fresh stream and every
// 'keypress' is printed as [string, key]. Rows cover plain and control characters, meta keys,
// the ESC O and ESC [ sequences with and without modifiers, the rxvt and Cygwin forms, paste
// brackets, unknown sequences, characters outside the BMP, sequences split over chunks, a lone
// ESC that the escape wait turns into the key, and a listener that throws mid-sequence.
const readline = require("readline");
const { PassThrough } = require("stream");

const rows = [
  ["letters and shift", ["aZ9 "]],
  ["control characters", ["\x01\x02\x1a\x00\r\n\t\b\x7f"]],
  ["meta letters", ["\x1bb", "\x1bB", "\x1b\r", "\x1b\x7f", "\x1b ", "\x1b."]],
  ["arrows", ["\x1b[A\x1b[B\x1b[C\x1b[D\x1b[E\x1b[F\x1b[H"]],
  ["application arrows", ["\x1bOA\x1bOB\x1bOC\x1bOD\x1bOH\x1bOF"]],
  ["modified arrows", ["\x1b[1;5C\x1b[1;2A\x1b[1;3D\x1b[1;6B\x1b[1;8H"]],
  ["function keys", ["\x1bOP\x1bOQ\x1b[11~\x1b[15~\x1b[24~\x1b[[A\x1b[[E\x1b[P"]],
  ["editing keys", ["\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~\x1b[[5~"]],
  ["modified editing keys", ["\x1b[3;5~\x1b[5;2~\x1b[2$\x1b[3^\x1b[7$\x1b[8^"]],
  ["rxvt shift and ctrl", ["\x1b[a\x1b[b\x1b[c\x1b[d\x1b[e\x1bOa\x1bOd\x1bOe"]],
  ["shift tab", ["\x1b[Z"]],
  ["paste brackets", ["\x1b[200~pasted\x1b[201~"]],
  ["unknown sequences", ["\x1b[99x\x1b[1x\x1b[;5H\x1b[123~\x1bO5x\x1b[1;"]],
  ["meta with escape", ["\x1b\x1b[A\x1b\x1bx"]],
  ["outside the BMP", ["\u00e9\u{1f600}\x1b\u{1f600}"]],
  ["split sequence", ["\x1b", "[", "1;5", "D", "\x1bO", "B"]],
  ["split UTF-8 bytes", [Buffer.from([0xe2, 0x98]), Buffer.from([0x83, 0x61])]],
  ["lone escape", ["\x1b"]],
  ["double escape", ["\x1b\x1b"]],
  ["escape then more", ["\x1b", "x"]],
];

function show(sequence, key) {
  return JSON.stringify([sequence ?? null, key ?? null]);
}

async function run([title, chunks]) {
  const stream = new PassThrough();
  readline.emitKeypressEvents(stream, { escapeCodeTimeout: 10 });
  const seen = [];
  stream.on("keypress", (sequence, key) => seen.push(show(sequence, key)));
  for (const chunk of chunks) stream.write(chunk);
  await new Promise((resolve) => setTimeout(resolve, 40));
  console.log(title);
  for (const line of seen) console.log("  " + line);
}

async function throwing() {
  // A throwing listener loses the key it threw on; the next keys decode as before.
  const stream = new PassThrough();
  readline.emitKeypressEvents(stream);
  const seen = [];
  let thrown = 0;
  stream.on("keypress", (sequence, key) => {
    if (key && key.name === "b" && thrown++ === 0) throw new Error("listener failed");
    seen.push(show(sequence, key));
  });
  for (const chunk of ["ab", "\x1b[A", "c"]) {
    try {
      stream.emit("data", chunk);
    } catch (error) {
      seen.push("threw " + error.message);
    }
  }
  console.log("listener throws");
  for (const line of seen) console.log("  " + line);
}

(async () => {
  for (const row of rows) await run(row);
  await throwing();
})();
