// %TypedArray%.prototype.map over a table of cases: every element type, the callback's arguments
// and this value, element conversions, the species constructor (subclasses, Buffer, a missing or
// odd constructor, species results that are short, of the other content type or not typed arrays),
// bad receivers and callbacks, a source detached or shrunk by the callback, and the same calls
// after the loop has run hot. Prints one line per case; typed_array_map.out is node's output.
"use strict";

function run(name, make) {
  let line;
  try {
    line = make();
  } catch (error) {
    line = `throws ${error.constructor.name}`;
  }
  console.log(`${name}: ${line}`);
}
const show = (view) => `${view.constructor.name}[${Array.from(view, String).join(",")}]`;

const types = [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array, Uint32Array, Float32Array, Float64Array];
for (const Type of types)
  run(`${Type.name} doubled`, () => show(Type.from([0, 1, -2, 100, 200]).map((x) => x * 2)));
run("BigInt64Array", () => show(BigInt64Array.from([1n, -2n, 2n ** 62n]).map((x) => x * 2n)));
run("BigUint64Array", () => show(BigUint64Array.from([1n, 2n ** 63n]).map((x) => x + 1n)));
run("BigInt64Array given a number", () => show(new BigInt64Array(2).map(() => 1)));
run("Float64Array given a bigint", () => show(new Float64Array(2).map(() => 1n)));

run("arguments and this", () => {
  const source = Uint8Array.of(5, 6, 7);
  const self = { offset: 10 };
  const seen = [];
  const result = source.map(function (value, index, array) {
    seen.push(`${value}@${index}${array === source ? "" : "!"}`);
    return value + this.offset;
  }, self);
  return `${seen.join(" ")} -> ${show(result)}`;
});
run("sloppy callback this", () => {
  let that;
  new Uint8Array(1).map(function () { that = this; return 0; });
  return String(that === globalThis || that === undefined);
});
run("conversions into Uint8Array", () => {
  const values = [256, -1, 1.5, "7", { valueOf: () => 9 }, NaN, undefined, true];
  return show(new Uint8Array(values.length).map((_, i) => values[i]));
});
run("conversions into Uint8ClampedArray", () => show(Uint8ClampedArray.of(0, 0, 0, 0).map((_, i) => [300, -5, 1.5, 2.5][i])));
run("valueOf order", () => {
  const order = [];
  new Int8Array(3).map((_, i) => ({ valueOf: () => (order.push(i), i) }));
  return order.join(",");
});
run("empty", () => show(new Float32Array(0).map(() => { throw new Error("called"); })));
run("length and name", () => `${Uint8Array.prototype.map.length} ${Uint8Array.prototype.map.name}`);
run("property", () => {
  const d = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Int8Array.prototype), "map");
  return `${typeof d.value} writable=${d.writable} enumerable=${d.enumerable} configurable=${d.configurable}`;
});

class Sub extends Uint16Array {}
run("subclass", () => {
  const result = new Sub(3).fill(4).map((x) => x + 1);
  return `${result instanceof Sub} ${show(result)}`;
});
run("Buffer", () => {
  const result = Buffer.from([1, 2, 3]).map((x) => x * 3);
  return `${Buffer.isBuffer(result)} ${result.toString("hex")}`;
});
run("species gets the length", () => {
  const args = [];
  class Logged extends Int32Array {
    static get [Symbol.species]() {
      return function (...given) { args.push(given); return new Int32Array(...given); };
    }
  }
  const result = new Logged(4).map((_, i) => i);
  return `${JSON.stringify(args)} ${show(result)}`;
});
const withConstructor = (value) => {
  const view = new Uint8Array(2);
  view.constructor = value;
  return view;
};
run("constructor undefined", () => show(withConstructor(undefined).map(() => 1)));
run("constructor null", () => show(withConstructor(null).map(() => 1)));
run("constructor a number", () => show(withConstructor(3).map(() => 1)));
run("species null", () => show(withConstructor({ [Symbol.species]: null }).map(() => 1)));
run("species undefined", () => show(withConstructor({ [Symbol.species]: undefined }).map(() => 1)));
run("species gives a longer array", () => show(withConstructor({ [Symbol.species]: function () { return new Float64Array(4); } }).map(() => 7)));
run("species gives a shorter array", () => show(withConstructor({ [Symbol.species]: function () { return new Uint8Array(1); } }).map(() => 1)));
run("species gives a bigint array", () => show(withConstructor({ [Symbol.species]: function (n) { return new BigInt64Array(n); } }).map(() => 1)));
run("species gives an array", () => show(withConstructor({ [Symbol.species]: function (n) { return new Array(n); } }).map(() => 1)));
run("species not a constructor", () => show(withConstructor({ [Symbol.species]: 5 }).map(() => 1)));
run("species getter throws", () => show(withConstructor({ get [Symbol.species]() { throw new RangeError("no"); } }).map(() => 1)));
run("constructor and species read once each", () => {
  const reads = [];
  const view = new Int16Array(2);
  const species = function (n) { return new Int16Array(n); };
  Object.defineProperty(view, "constructor", { get() { reads.push("constructor"); return { get [Symbol.species]() { reads.push("species"); return species; } }; } });
  view.map(() => 1);
  return reads.join(",");
});
run("another realm's receiver", () => {
  const other = require("vm").runInNewContext("new Uint8Array([1, 2])");
  const result = Uint8Array.prototype.map.call(other, (x) => x * 2);
  return `${result instanceof Uint8Array} ${Object.getPrototypeOf(result) === Object.getPrototypeOf(other)} ${Array.from(result).join()}`;
});
run("another realm's receiver without a constructor", () => {
  const other = require("vm").runInNewContext("const v = new Uint8Array([3]); v.constructor = undefined; v");
  const result = Uint8Array.prototype.map.call(other, (x) => x + 1);
  return `${result instanceof Uint8Array} ${Array.from(result).join()}`;
});
run("species before the callback check", () => {
  let asked = false;
  try {
    withConstructor({ get [Symbol.species]() { asked = true; return undefined; } }).map(5);
  } catch (error) {
    return `${error.constructor.name} species asked: ${asked}`;
  }
  return "no error";
});

run("callback not callable", () => show(new Uint8Array(2).map({})));
run("no callback", () => show(new Uint8Array(2).map()));
run("receiver an array", () => show(Uint8Array.prototype.map.call([1, 2], (x) => x)));
run("receiver a DataView", () => show(Uint8Array.prototype.map.call(new DataView(new ArrayBuffer(2)), (x) => x)));
run("receiver a number", () => show(Uint8Array.prototype.map.call(1, (x) => x)));
run("receiver undefined", () => show(Uint8Array.prototype.map.call(undefined, (x) => x)));
run("receiver detached", () => {
  const memory = new ArrayBuffer(4);
  const view = new Uint8Array(memory);
  structuredClone(memory, { transfer: [memory] });
  return show(view.map((x) => x));
});
run("callback throws", () => {
  let calls = 0;
  try {
    Int8Array.of(1, 2, 3, 4).map((x) => { calls++; if (x === 2) throw new SyntaxError("stop"); return x; });
  } catch (error) {
    return `${error.constructor.name} after ${calls} calls`;
  }
  return "no error";
});
run("callback detaches the source", () => {
  const memory = new ArrayBuffer(4);
  const view = new Uint8Array(memory).fill(5);
  const seen = [];
  const result = view.map((x, i) => {
    seen.push(String(x));
    if (i === 1) structuredClone(memory, { transfer: [memory] });
    return x === undefined ? 99 : x + 1;
  });
  return `${seen.join(",")} -> ${show(result)} source length ${view.length}`;
});
run("callback shrinks a resizable source", () => {
  const memory = new ArrayBuffer(8, { maxByteLength: 16 });
  const view = new Uint8Array(memory).fill(3);
  const seen = [];
  const result = view.map((x, i) => {
    seen.push(String(x));
    if (i === 2) memory.resize(4);
    return x === undefined ? 7 : x * 2;
  });
  return `${seen.join(",")} -> ${show(result)}`;
});
run("callback grows a resizable source", () => {
  const memory = new ArrayBuffer(2, { maxByteLength: 16 });
  const view = new Uint8Array(memory).fill(1);
  let calls = 0;
  const result = view.map((x) => { calls++; memory.resize(8); return x + calls; });
  return `${calls} calls -> ${show(result)} source length ${view.length}`;
});
run("callback writes the source", () => show(Uint8Array.of(1, 2, 3).map((x, i, a) => { if (i === 0) a[2] = 50; return x; })));
run("large", () => {
  const source = new Uint32Array(100000).map((_, i) => i * 2654435761);
  let sum = 0;
  for (const value of source.map((x) => x ^ 0x5bd1e995)) sum = (sum + value) % 1000000007;
  return String(sum);
});

// The same calls made often enough for the compilers to take the loop over, with several element
// types through one call site, then the rare paths again.
run("hot loop", () => {
  const sources = [Uint8Array.of(1, 2, 3), Float64Array.of(0.5, 1.5), Int16Array.of(-3, 3), Buffer.from([9, 8])];
  let total = 0;
  for (let round = 0; round < 20000; round++) {
    const source = sources[round % sources.length];
    const result = source.map((x, i) => x + i + (round & 1));
    total += result[result.length - 1] + result.length;
  }
  const memory = new ArrayBuffer(3);
  const view = new Uint8Array(memory).fill(2);
  const detached = view.map((x, i) => { if (i === 0) structuredClone(memory, { transfer: [memory] }); return x === undefined ? 4 : x; });
  return `${total} ${show(detached)} ${show(new Sub(2).map(() => 6))}`;
});
