// The tag of Buffers and the class of the views the inherited and own methods return, for Buffer,
// Uint8Array and a subclass of Buffer.
const show = (label, f) => {
  let out;
  try { out = f(); } catch (e) { out = `${e.name} ${e.message}`; }
  console.log(label + ": " + (typeof out === "string" ? out : JSON.stringify(out)));
};
const kind = v => Object.getPrototypeOf(v)?.constructor?.name ?? String(v);
class Sub extends Buffer {}
show("Uint8Array species", () => new Uint8Array(2).constructor[Symbol.species] === Uint8Array);
show("tag of a Buffer", () => Object.prototype.toString.call(Buffer.alloc(1)));
show("Symbol.toStringTag of a Buffer", () => Buffer.alloc(1)[Symbol.toStringTag]);
show("tag of a Uint8Array", () => Object.prototype.toString.call(new Uint8Array(1)));
const b = Buffer.from([1, 2, 3, 4]);
for (const [name, f] of [
  ["map", v => v.map(x => x * 2)],
  ["filter", v => v.filter(x => x > 1)],
  ["slice", v => v.slice(1, 3)],
  ["subarray", v => v.subarray(1, 3)],
  ["toReversed", v => v.toReversed()],
  ["with", v => v.with(0, 9)],
]) {
  show(name + " of a Buffer", () => [kind(f(b)), Buffer.isBuffer(f(b)), [...f(b)]]);
  show(name + " of a Uint8Array", () => [kind(f(new Uint8Array(b))), Buffer.isBuffer(f(new Uint8Array(b)))]);
}
show("map of a subclass instance", () => {
  const m = Object.setPrototypeOf(Buffer.from([1, 2]), Sub.prototype).map(x => x + 1);
  return [kind(m), m instanceof Sub, Buffer.isBuffer(m), [...m]];
});
show("Uint8Array.prototype.slice on a Buffer", () => kind(Uint8Array.prototype.slice.call(b, 1)));
show("subarray of a Buffer with Buffer.prototype.constructor replaced", () => {
  const v = Buffer.from([1, 2, 3]);
  v.constructor = Uint8Array;
  return [kind(v.subarray(1)), kind(v.map(x => x))];
});
