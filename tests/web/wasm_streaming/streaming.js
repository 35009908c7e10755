// WebAssembly.compileStreaming / instantiateStreaming: bodies delivered whole, in chunks of every
// byte-source type and over HTTP in pieces give the same module; the response checks, failing
// bodies and failing fetches reject with their errors.
const http = require("node:http");

// add(a, b) = a + b
const add = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 7, 1, 96, 2, 127, 127, 1, 127, 3, 2, 1, 0,
  7, 7, 1, 3, 97, 100, 100, 0, 0, 10, 9, 1, 7, 0, 32, 0, 32, 1, 106, 11]);
// g(x) = env.f(x + 1)
const importing = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 6, 1, 96, 1, 127, 1, 127,
  2, 9, 1, 3, 101, 110, 118, 1, 102, 0, 0, 3, 2, 1, 0, 7, 5, 1, 1, 103, 0, 1,
  10, 11, 1, 9, 0, 32, 0, 65, 1, 106, 16, 0, 11]);
const wasmType = { "content-type": "application/wasm" };

function chunked(bytes, sizes, wrap = (c) => c) {
  let at = 0, i = 0;
  return new ReadableStream({
    pull(controller) {
      if (at >= bytes.length) return controller.close();
      const size = sizes[i++ % sizes.length];
      controller.enqueue(wrap(bytes.slice(at, at + size), i));
      at += size;
    },
  });
}

// The engines word their own errors differently: their message is left out.
function describe(error) {
  return typeof error.code === "string" || error.name === "Error" || error.name === "RangeError"
    ? `${error.name}${error.code ? " " + error.code : ""}: ${error.message}` : error.name;
}

function shapeOf(module) {
  return JSON.stringify(WebAssembly.Module.exports(module).map(({ name, kind }) => ({ name, kind })));
}

async function show(label, run) {
  try {
    const result = await run();
    const module = result instanceof WebAssembly.Module ? result : result.module;
    const shape = shapeOf(module);
    const call = result.instance ? " call=" + Object.values(result.instance.exports)[0](2, 3) : "";
    console.log(`${label}: ${Object.prototype.toString.call(result)} ${shape}${call}`);
  } catch (error) {
    console.log(`${label}: rejects ${describe(error)}`);
  }
}

const asTypes = [
  (c) => c,
  (c) => c.buffer,
  (c) => new DataView(c.buffer),
  (c) => new Uint16Array(c.buffer),
];

async function main() {
  console.log("whole:", shapeOf(await WebAssembly.compile(add)));
  await show("bytes body", () => WebAssembly.compileStreaming(new Response(add, { headers: wasmType })));
  await show("promise of a response", () => WebAssembly.instantiateStreaming(Promise.resolve(new Response(add, { headers: wasmType }))));
  await show("blob body", () => WebAssembly.instantiateStreaming(new Response(new Blob([add]), { headers: wasmType })));
  for (const sizes of [[1], [3, 0, 5], [7, 100]])
    await show(`chunks of ${sizes}`, () => WebAssembly.instantiateStreaming(new Response(chunked(add, sizes), { headers: wasmType })));
  // Each chunk a different byte source; Uint16Array chunks need even sizes.
  // Each chunk a different byte source, in turn.
  await show("mixed chunk types", () => WebAssembly.instantiateStreaming(
    new Response(chunked(add, [2, 4, 6, 8], (c, i) => asTypes[(i - 1) % asTypes.length](c)), { headers: wasmType })));
  await show("imports", async () => {
    const result = await WebAssembly.instantiateStreaming(new Response(chunked(importing, [5]), { headers: wasmType }), { env: { f: (x) => x * 10 } });
    console.log("  g(4) =", result.instance.exports.g(4));
    return result.module;
  });

  // What is refused, and with which error.
  const used = new Response(add, { headers: wasmType });
  await used.arrayBuffer();
  const cases = [
    ["a number", () => WebAssembly.compileStreaming(1)],
    ["a plain object", () => WebAssembly.instantiateStreaming({ status: 200 })],
    ["no content type", () => WebAssembly.compileStreaming(new Response(add))],
    ["a content type with parameters", () => WebAssembly.compileStreaming(new Response(add, { headers: { "content-type": "application/wasm; x" } }))],
    ["status 404", () => WebAssembly.compileStreaming(new Response(add, { status: 404, headers: wasmType }))],
    ["a used body", () => WebAssembly.compileStreaming(used)],
    ["no body", () => WebAssembly.compileStreaming(new Response(null, { headers: wasmType }))],
    ["a truncated module", () => WebAssembly.compileStreaming(new Response(chunked(add.slice(0, 20), [4]), { headers: wasmType }))],
    ["a rejected promise", () => WebAssembly.compileStreaming(Promise.reject(new RangeError("no response")))],
    ["a string chunk", () => WebAssembly.compileStreaming(new Response(new ReadableStream({ pull(c) { c.enqueue("text"); } }), { headers: wasmType }))],
    ["a body that errors midway", () => WebAssembly.compileStreaming(new Response(new ReadableStream({
      start(c) { c.enqueue(add.slice(0, 10)); },
      pull(c) { c.error(new Error("connection lost")); },
    }), { headers: wasmType }))],
    ["a bad import object", () => WebAssembly.instantiateStreaming(new Response(add, { headers: wasmType }), 5)],
    ["missing imports", () => WebAssembly.instantiateStreaming(new Response(importing, { headers: wasmType }))],
  ];
  for (const [label, run] of cases)
    await show(label, run);
  console.log("body used after:", used.bodyUsed);
  const consumed = new Response(chunked(add, [4]), { headers: wasmType });
  await WebAssembly.compileStreaming(consumed);
  console.log("stream body used after:", consumed.bodyUsed);

  // In a node:vm context the module is the context's; one without WebAssembly refuses.
  const vm = require("node:vm");
  const response = () => new Response(chunked(add, [8]), { headers: wasmType });
  const inContext = await vm.runInNewContext("WebAssembly.instantiateStreaming(response())", { response });
  console.log("vm context:", inContext.instance.exports.add(20, 22), inContext.module instanceof WebAssembly.Module,
    vm.runInNewContext("WebAssembly.Module.exports(result.module)[0].name", { result: inContext }));
  await show("vm context without WebAssembly", () => vm.runInNewContext("WebAssembly.compileStreaming(response())", { response },
    { contextCodeGeneration: { wasm: false } }));

  // Over HTTP, the module written in pieces with pauses between them.
  const server = http.createServer(async (req, res) => {
    res.writeHead(req.url === "/missing" ? 404 : 200, { "content-type": "application/wasm" });
    for (let at = 0; at < add.length; at += 9) {
      res.write(add.subarray(at, at + 9));
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    res.end();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  await show("fetched in pieces", () => WebAssembly.instantiateStreaming(fetch(base + "/add.wasm")));
  await show("fetched 404", () => WebAssembly.compileStreaming(fetch(base + "/missing")));
  const controller = new AbortController();
  const aborted = WebAssembly.compileStreaming(fetch(base + "/add.wasm", { signal: controller.signal }));
  controller.abort();
  await show("aborted fetch", () => aborted);
  server.close();
  // Nothing listens there: the fetch fails and so does the compile.
  const failing = fetch("http://127.0.0.1:1/");
  const fetchError = await failing.catch((error) => error);
  const compileError = await WebAssembly.compileStreaming(failing).catch((error) => error);
  console.log("failing fetch: rejects with the fetch's error:", compileError === fetchError);
}

main();
