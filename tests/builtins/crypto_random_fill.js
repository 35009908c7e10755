// crypto.randomFill with a callback: the bytes land where the offset and size ask, the callback gets
// the target, and a large fill is drawn off the loop (node does it on its pool), so timers run.
const crypto = require("node:crypto");
const rows = [
  ["Uint8Array(16)", () => new Uint8Array(16), []],
  ["Buffer(16), offset 4", () => Buffer.alloc(16), [4]],
  ["Buffer(16), offset 4, size 8", () => Buffer.alloc(16), [4, 8]],
  ["Uint32Array(4), offset 1", () => new Uint32Array(4), [1]],
  ["Uint32Array(4), offset 1, size 2", () => new Uint32Array(4), [1, 2]],
  ["Float64Array(2)", () => new Float64Array(2), []],
  ["ArrayBuffer(8), offset 2, size 3", () => new ArrayBuffer(8), [2, 3]],
  ["DataView(16) offset 8 of its buffer", () => new DataView(new ArrayBuffer(24), 8), []],
  ["Uint8Array(0)", () => new Uint8Array(0), []],
];
// Which bytes of the target are no longer zero (all 16 random bytes being zero is not a worry).
const touched = (target) => {
  const bytes = target instanceof ArrayBuffer ? new Uint8Array(target) : new Uint8Array(target.buffer, target.byteOffset, target.byteLength);
  let marks = "";
  for (let i = 0; i < bytes.length; i++) marks += bytes[i] ? "x" : ".";
  return marks;
};
(async () => {
  for (const [name, make, args] of rows) {
    // Four fills: a byte they all left at zero was not asked for (or 1 in 2^32 bad luck).
    let marks = null, answers = "";
    for (let run = 0; run < 4; run++) {
      const target = make();
      await new Promise((resolve) => crypto.randomFill(target, ...args, (error, result) => {
        answers = `${error} ${result === target}`;
        const now = touched(target);
        marks = marks ? [...marks].map((m, i) => (m === "x" || now[i] === "x" ? "x" : ".")).join("") : now;
        resolve();
      }));
    }
    console.log(name, answers, marks);
  }
  // The buffer moved to another owner while the fill runs: the callback still comes.
  {
    const target = new Uint8Array(1 << 20);
    const done = new Promise((resolve) => crypto.randomFill(target, (error, result) => resolve(`${error} ${result === target}`)));
    const moved = structuredClone(target.buffer, { transfer: [target.buffer] });
    console.log("transferred while filling:", await done, target.byteLength, moved.byteLength);
  }
  // 64 MB drawn while a 5 ms interval keeps ticking.
  const big = Buffer.alloc(64 << 20);
  let ticks = 0;
  const timer = setInterval(() => ticks++, 5);
  await new Promise((resolve) => crypto.randomFill(big, (error) => { resolve(); }));
  clearInterval(timer);
  let zero = 0;
  for (let i = 0; i < big.length; i += 4096) if (big[i] === 0 && big[i + 1] === 0) zero++;
  console.log("64 MB filled", zero < 16, "loop ran:", ticks > 0);
})();
