// util.inspect of the Web classes whose views show state: each value alone, nested at depth 0, 1
// and 2 and inside arrays, with colours past the depth, subclasses and the fetch classes' nested
// views. The start-up timing figures print as N; a FormData's File its lastModified as N.
const util = require("util");
const fixedTimes = (text) => text.replace(/\b(duration|nodeStart|v8Start|bootstrapComplete|environment|timeOrigin|idleTime|loopStart|loopExit|lastModified): -?[\d.e+-]+/g, "$1: N");
const show = (value, options, timed) => {
  const text = util.inspect(value, { breakLength: Infinity, ...options });
  return timed ? fixedTimes(text) : text;
};
performance.clearMarks();
performance.clearMeasures();
const mark = performance.mark("m", { startTime: 5, detail: { a: { b: 1 } } });
const measure = performance.measure("mm", { start: 1, end: 3 });
const aborted = new AbortController();
aborted.abort("why");
const locked = new ReadableStream();
locked.getReader();
const form = new FormData();
form.append("a", "1");
form.append("a", "2");
form.append("f", new Blob(["x"]), "f.txt");
const cases = [
  ["AbortController", new AbortController()],
  ["aborted controller", aborted],
  ["AbortSignal", AbortSignal.abort("r")],
  ["TextEncoder", new TextEncoder()],
  ["TextDecoder", new TextDecoder("utf-16le", { fatal: true, ignoreBOM: true })],
  ["ReadableStream", new ReadableStream({ type: "bytes" })],
  ["locked ReadableStream", locked],
  ["WritableStream", new WritableStream()],
  ["TransformStream", new TransformStream()],
  ["CompressionStream", new CompressionStream("gzip")],
  ["DecompressionStream", new DecompressionStream("deflate")],
  ["ByteLengthQueuingStrategy", new ByteLengthQueuingStrategy({ highWaterMark: 16 })],
  ["CountQueuingStrategy", new CountQueuingStrategy({ highWaterMark: 3 })],
  ["PerformanceMark", mark],
  ["PerformanceMeasure", measure],
  ["entries", performance.getEntries()],
  ["performance", performance, true],
  ["nodeTiming", performance.nodeTiming, true],
  ["Headers", new Headers({ a: "1", b: "2" })],
  ["FormData", form, true],
  ["Request", new Request("http://x/", { method: "POST", body: "hi", keepalive: true })],
  ["Response", new Response("hi", { status: 201 })],
  ["Blob", new Blob(["xy"])],
  ["File", new File(["x"], "n", { lastModified: 5 })],
];
for (const [label, value, timed] of cases) {
  console.log(`${label}: ${show(value, {}, timed)}`);
  for (const depth of [0, 1, 2]) console.log(`  depth ${depth}: ${show({ x: { y: value } }, { depth }, timed)}`);
  console.log(`  array: ${show([value, [value]], { depth: 0 }, timed)}`);
}
console.log("colours:", JSON.stringify(util.inspect([{ s: AbortSignal.abort(), t: new TextDecoder(), m: mark, p: performance, q: new CountQueuingStrategy({ highWaterMark: 1 }) }], { depth: 1, colors: true })));
// A Response's body shows as the stream it would be; a Request's signal as the signal.
console.log(show(new Response("hi")));
console.log(show(new Response(null)));
console.log(util.inspect(new Request("http://x/")).split("\n").filter((line) => line.includes("signal")).join("\n"));
console.log(util.inspect(new Request("http://x/"), { depth: 0 }).split("\n").filter((line) => line.includes("signal")).join("\n"));
class MyController extends AbortController {}
class MyDecoder extends TextDecoder {}
class MyEncoder extends TextEncoder {}
for (const value of [new MyController(), new MyDecoder(), new MyEncoder()]) console.log(`${show(value)} | ${show({ x: value }, { depth: 0 })}`);
// Called on another object, each view refuses it (node's show undefined fields or throw a TypeError).
for (const C of [AbortSignal, AbortController, TextDecoder, TextEncoder, ByteLengthQueuingStrategy, CountQueuingStrategy, CompressionStream, DecompressionStream]) {
  try {
    console.log(C.name, C.prototype[util.inspect.custom].call({}, 1, {}, util.inspect));
  } catch (error) {
    console.log(C.name, error.code, error.message);
  }
}
