// The pages the cases load, served on a free loopback port by whichever runtime runs the case.
export const pages = {
  "/": `<!doctype html><title>Start</title><style>body{margin:0;font:16px sans-serif}
#go{position:absolute;left:20px;top:20px;width:120px;height:40px}#far{position:absolute;top:3000px}</style>
<button id=go onclick="document.title='clicked'">go</button><input id=field style="position:absolute;left:20px;top:80px">
<div id=far>far</div><script>window.keys='';addEventListener('keydown',e=>{keys+=e.key+(e.shiftKey?'+S':'')+','})</script>`,
  "/log": `<!doctype html><title>Log</title><script>console.log("from the page", 2, true); console.info("info too");
console.debug("debug"); console.warn("a warning");</script>`,
  "/second": "<!doctype html><title>Second</title><p>second page</p>",
  "/console": `<!doctype html><title>Console</title><script>console.log("a", 1, true, undefined, {k: 1});
console.warn("careful"); console.error("bad");</script>`,
  // Pixels that depend on no font: blocks of colour, a gradient and a rounded box.
  "/picture": `<!doctype html><title>Picture</title><style>html,body{margin:0;background:#fff}div{position:absolute}</style>
<div style="left:10px;top:10px;width:100px;height:60px;background:#c0392b"></div>
<div style="left:130px;top:10px;width:160px;height:60px;background:linear-gradient(90deg,#2980b9,#27ae60)"></div>
<div style="left:10px;top:90px;width:280px;height:100px;border-radius:30px;background:#8e44ad"></div>`,
  // Titles from elsewhere than the head: a load listener of the page, a frame of the page, none.
  "/late-title": `<!doctype html><title>Early</title><script>addEventListener("load", () => { document.title = "Late"; });</script>`,
  "/framed": `<!doctype html><title>Outer</title><iframe src="/second"></iframe>`,
  "/untitled": "<!doctype html><p>no title",
  "/slow": null,
  "/never": "<!doctype html><title>Never</title><p>the rest never comes",
};

// A Kiv.serve server of the pages; "/slow" answers after `slowMs`; "/never" sends its head, so its
// document commits, and never ends its body, so it never loads.
export function serve(slowMs = 5000) {
  return Kiv.serve({
    port: 0,
    hostname: "127.0.0.1",
    async fetch(request) {
      const path = new URL(request.url).pathname;
      if (path === "/slow")
        await Kiv.sleep(slowMs);
      if (path === "/never") {
        const head = new TextEncoder().encode(pages[path]);
        const body = new ReadableStream({ start: controller => controller.enqueue(head), pull: () => new Promise(() => {}) });
        return new Response(body, { headers: { "content-type": "text/html" } });
      }
      const body = pages[path] ?? "<title>slow</title>";
      return new Response(body, { headers: { "content-type": "text/html" } });
    },
  });
}
