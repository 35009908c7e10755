// Globals made on first use from a built-in module (fetch's classes) whose load throws: the read
// throws the load's error as a failed require does, nothing crashes, and a read after the cause is
// gone makes the class.
const run = (label, f) => {
  try {
    const r = f();
    console.log(label + ": " + (typeof r === "function" ? "function " + r.name : String(r)));
  } catch (e) {
    console.log(label + ": " + (e instanceof TypeError ? "TypeError" : e && e.name));
  }
};
// At the stack's end the first read of a class runs out of stack while its module loads.
function deep(n) {
  try { return deep(n + 1); } catch { return typeof ReadableStream; }
}
run("a class first read at the stack's end", () => deep(0));
// The modules' loads iterate arrays: without the array iterator they throw.
const iterator = Array.prototype[Symbol.iterator];
delete Array.prototype[Symbol.iterator];
run("console.log without the array iterator", () => { console.log("printed"); return "ok"; });
run("new Response without the array iterator", () => new Response("a"));
Array.prototype[Symbol.iterator] = iterator;
run("Response once the iterator is back", () => Response);
run("a body read", () => typeof new Response("a").text);
run("fetch", () => fetch);
