// Work started in a node:vm context that is reachable only through the promise the work settles:
// a collection while the work is pending must neither drop the work nor free what it still uses.
const vm = require("node:vm");

// add(a, b) = a + b
const add = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 7, 1, 96, 2, 127, 127, 1, 127, 3, 2, 1, 0,
  7, 7, 1, 3, 97, 100, 100, 0, 0, 10, 9, 1, 7, 0, 32, 0, 32, 1, 106, 11]);
const wasmType = { "content-type": "application/wasm" };

// Each pull waits a turn and collects, so the compile is pending through several collections.
function trickling(bytes) {
  let at = 0;
  return new ReadableStream({
    async pull(controller) {
      await new Promise((resolve) => setTimeout(resolve, 1));
      gc();
      if (at >= bytes.length) return controller.close();
      controller.enqueue(bytes.slice(at, at + 8));
      at += 8;
    },
  });
}

const cases = [
  ["compile", "WebAssembly.compile(bytes)"],
  ["instantiate", "WebAssembly.instantiate(bytes)"],
  ["compileStreaming whole", "WebAssembly.compileStreaming(new Response(bytes, { headers }))"],
  ["instantiateStreaming trickled", "WebAssembly.instantiateStreaming(trickled())"],
  ["compileStreaming trickled", "WebAssembly.compileStreaming(trickled())"],
];

function describe(result) {
  const module = result.module ?? result;
  return WebAssembly.Module.exports(module).map(({ name }) => name).join();
}

async function main() {
  for (const [label, source] of cases) {
    const sandbox = { bytes: add, headers: wasmType, Response, trickled: () => new Response(trickling(add), { headers: wasmType }) };
    // The context's only way back is the promise: the collection runs before its work completes.
    const settled = vm.runInNewContext(source, sandbox).then(describe, (error) => `rejects ${error.name}`);
    gc();
    console.log(`${label}: ${await settled}`);
  }
}

main();
