// Runs every case of rewriter_cases.mjs through one rewriter, with the whole document in one
// chunk and again cut at every byte, and prints one JSON line per case. Under kiv it uses the
// HTMLRewriter global over a Response; under node, the html-rewriter-wasm package named by
// the first argument.
import { cases } from "./rewriter_cases.mjs";

const encoder = new TextEncoder();
const wasmPath = process.argv[2];
let run;
if (wasmPath) {
  const { HTMLRewriter } = await import(wasmPath);
  const decoder = new TextDecoder();
  run = async (item, log, bytewise) => {
    const parts = [];
    const rewriter = new HTMLRewriter((chunk) => parts.push(chunk.slice()));
    item.setup(rewriter, log);
    const bytes = encoder.encode(item.html);
    if (bytewise) for (let i = 0; i < bytes.length; i++) await rewriter.write(bytes.subarray(i, i + 1));
    else await rewriter.write(bytes);
    await rewriter.end();
    rewriter.free();
    return decoder.decode(Buffer.concat(parts));
  };
} else {
  run = async (item, log, bytewise) => {
    const rewriter = new HTMLRewriter();
    item.setup(rewriter, log);
    const bytes = encoder.encode(item.html);
    const body = new ReadableStream({
      start(controller) {
        if (bytewise) for (let i = 0; i < bytes.length; i++) controller.enqueue(bytes.slice(i, i + 1));
        else controller.enqueue(bytes);
        controller.close();
      },
    });
    return await rewriter.transform(new Response(body)).text();
  };
}

for (const item of cases) {
  const whole = [], bytewise = [];
  const output = await run(item, whole, false);
  const cut = await run(item, bytewise, true);
  console.log(JSON.stringify({ name: item.name, output, log: whole, cut, cutLog: bytewise, knownDifference: item.knownDifference ?? null }));
}
