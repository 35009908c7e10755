// Buffers over resizable and growable memory keep the window they were made with, as node's do:
// growing the memory shows them nothing new, shrinking it below their end leaves them empty (never
// a read past the memory), and growing it back shows them again. Length-tracking views over such
// memory given to Buffer's functions read only what is there.
const show = (label, f) => {
  let out;
  try { const v = f(); out = Buffer.isBuffer(v) ? `<${[...v].join(",")}>` : typeof v === "string" ? JSON.stringify(v) : String(v); }
  catch (e) { out = e.name; }
  console.log(label + ": " + out);
};
const rab = new ArrayBuffer(8, { maxByteLength: 16 });
new Uint8Array(rab).set([1, 2, 3, 4, 5, 6, 7, 8]);
const whole = Buffer.from(rab), from2 = Buffer.from(rab, 2), from2for3 = Buffer.from(rab, 2, 3), made = Buffer.from(rab, 1, undefined);
const lengths = () => [whole.length, from2.length, from2for3.length, made.length, whole.byteLength].join(" ");
show("made", () => lengths() + " " + [whole.byteOffset, from2.byteOffset, from2for3.byteOffset].join(" "));
show("bytes", () => whole);
rab.resize(12);
show("grown", lengths);
show("grown read", () => [whole[7], whole[8], from2for3[3]].join(" "));
show("grown toString", () => from2for3.toString("hex"));
rab.resize(4);
show("shrunk", lengths);
show("shrunk read", () => [whole[0], from2[0], from2for3[0]].join(" "));
show("shrunk toString", () => whole.toString("hex") + "|" + from2.toString("latin1"));
show("shrunk indexOf", () => whole.indexOf(1));
show("shrunk equals", () => whole.equals(Buffer.alloc(0)));
show("shrunk copy", () => Buffer.alloc(4).fill(9).copy(whole));
show("shrunk from", () => Buffer.from(whole));
show("shrunk subarray", () => whole.subarray(0, 2).length);
rab.resize(1);
show("below offset", lengths);
rab.resize(16);
show("grown back", lengths);
show("grown back bytes", () => whole);
const gsab = new SharedArrayBuffer(8, { maxByteLength: 16 });
const shared = Buffer.from(gsab), shared2 = Buffer.from(gsab, 2, 3);
gsab.grow(12);
show("growable shared", () => [shared.length, shared2.length, shared.buffer === gsab].join(" "));
// A view that follows the memory's length, shrunk below its offset.
const tracked = new ArrayBuffer(8, { maxByteLength: 16 });
const follows = new Uint8Array(tracked, 2);
new Uint8Array(tracked).fill(7);
tracked.resize(1);
show("tracking view toString", () => Buffer.prototype.toString.call(follows, "hex"));
show("tracking view from", () => Buffer.from(follows));
show("tracking view compare", () => Buffer.compare(follows, Buffer.alloc(0)));
show("tracking view byteLength", () => Buffer.byteLength(follows));
tracked.resize(5);
show("tracking view back", () => Buffer.from(follows));
