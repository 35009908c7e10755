// A file writer on a target that stops taking bytes (a full disk, /dev/full): the write that fails
// throws, every later write throws the same error, flush() and end() reject with it, and nothing is
// left for an unhandled rejection. Usage: full_disk.js <target> <megabytes to write>
const [target, megabytes] = [process.argv[2], Number(process.argv[3])];
const described = (e) => `${e.code} errno=${e.errno} syscall=${e.syscall} path=${e.path === target}`;

const w = Kiv.file(target).writer();
const mb = new Uint8Array(1 << 20).fill(120);
const thrown = [];
let first;
for (let i = 0; i < megabytes; i++) {
  try {
    w.write(mb);
  } catch (e) {
    first ??= e;
    thrown.push(i);
  }
}
const untilTheEnd = thrown.length > 0 && thrown.every((n, k) => n === thrown[0] + k) && thrown.at(-1) === megabytes - 1;
console.log("write throws:", first ? described(first) : "never", "| every later write throws:", untilTheEnd);
const settled = (p) => Promise.resolve(p).then((v) => `resolved ${v}`, (e) => `rejected ${described(e)}`);
(async () => {
  console.log("flush:", await settled(w.flush()));
  console.log("end:", await settled(w.end()));
  console.log("end again:", await settled(w.end()));
  let late;
  try { w.write("x"); late = "returned"; } catch (e) { late = `throws ${e.code}`; }
  console.log("write after end:", late);
})();
