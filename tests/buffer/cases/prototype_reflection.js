// What reflection sees of Buffer's class (own keys, species, the tag) and the class of the views
// the inherited and own methods return, for Buffer, Uint8Array and a subclass of Buffer.
const show = (label, f) => {
  let out;
  try { out = f(); } catch (e) { out = `${e.name} ${e.message}`; }
  console.log(label + ": " + (typeof out === "string" ? out : JSON.stringify(out)));
};
const describe = (object, key) => {
  const d = Object.getOwnPropertyDescriptor(object, key);
  if (d === undefined) return "none";
  return Object.keys(d).sort().map(k => k + "=" + (typeof d[k] === "function" ? "function" : String(d[k]))).join(",");
};
const kind = v => Object.getPrototypeOf(v)?.constructor?.name ?? String(v);
class Sub extends Buffer {}
show("own symbols of Buffer.prototype", () => Object.getOwnPropertySymbols(Buffer.prototype).map(String));
show("Buffer owns Symbol.species", () => Object.getOwnPropertySymbols(Buffer).includes(Symbol.species));
show("Buffer.prototype species descriptor", () => describe(Buffer.prototype, Symbol.species));
show("Buffer.prototype tag descriptor", () => describe(Buffer.prototype, Symbol.toStringTag));
show("Buffer species descriptor", () => describe(Buffer, Symbol.species));
show("Buffer.prototype[Symbol.species]", () => String(Buffer.prototype[Symbol.species]));
show("Buffer.prototype[Symbol.toStringTag]", () => String(Buffer.prototype[Symbol.toStringTag]));
show("Buffer[Symbol.species] is Buffer", () => Buffer[Symbol.species] === Buffer);
show("Sub[Symbol.species] is Sub", () => Sub[Symbol.species] === Sub);
const species = Buffer[Symbol.species];
show("the species", () => [species.name, species.length, species.prototype === Buffer.prototype, Object.getPrototypeOf(species) === Uint8Array, Sub[Symbol.species] === species]);
show("the species getter", () => Object.getOwnPropertyDescriptor(Buffer, Symbol.species).get.name);
show("a species instance", () => { const v = new species(3); return [kind(v), Buffer.isBuffer(v), v.length, [...v]]; });
show("a species view", () => { const v = new species(new ArrayBuffer(8), 2, 3); return [kind(v), v.byteOffset, v.length]; });
show("the species called", () => species(3));
show("Uint8Array species", () => new Uint8Array(2).constructor[Symbol.species] === Uint8Array);
show("tag of a Buffer", () => Object.prototype.toString.call(Buffer.alloc(1)));
show("tag of Buffer.prototype", () => Object.prototype.toString.call(Buffer.prototype));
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
// FastBuffer constructs as Uint8Array does, with Buffer.prototype or new.target's prototype.
const Fast = Buffer[Symbol.species];
for (const [label, make] of [
  ["length", () => new Fast(3)],
  ["string", () => new Fast("abc")],
  ["null", () => new Fast(null)],
  ["negative", () => new Fast(-1)],
  ["fraction", () => new Fast(2.5)],
  ["array", () => new Fast([1, 2, 300])],
  ["buffer and offset", () => new Fast(new ArrayBuffer(8), 2, 3)],
  // The engine words this error its own way; its kind is node's.
  ["bad offset", () => { try { return ["made", new Fast(new ArrayBuffer(8), 9).length]; } catch (e) { return [e.name]; } }],
  ["subclass", () => { class X extends Fast {} const x = new X(2); return [x instanceof X, x instanceof Buffer, x.length]; }],
]) {
  show("new FastBuffer, " + label, () => { const v = make(); return Array.isArray(v) ? v : [kind(v), Buffer.isBuffer(v), [...v]]; });
}
