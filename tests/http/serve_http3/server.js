// The server of serve_http3.test.sh: one TLS server answering HTTP/1.1 on TCP and HTTP/3 on UDP.
// Usage: kiv server.js CERT KEY FILE; prints the port, then serves until killed.
const [cert, key, file] = process.argv.slice(2);

// Bytes 0..250 over and over: a period that never lines up with chunk or packet sizes.
function pattern(size) {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) bytes[i] = i % 251;
  return bytes;
}

const server = Kiv.serve({
  hostname: "127.0.0.1",
  port: 0,
  http3: true,
  tls: { cert: Kiv.file(cert), key: Kiv.file(key) },
  routes: {
    "/static": new Response("a static answer", { headers: { "x-route": "static" } }),
    "/items/:id": req => new Response("item " + req.params.id),
  },
  async fetch(req, srv) {
    const url = new URL(req.url);
    switch (url.pathname) {
      case "/hello":
        return new Response(`${req.method} ${req.url} ${req.headers.get("user-agent")}`, { headers: { "X-Answer": "yes" } });
      case "/echo":
        return new Response(await req.arrayBuffer(), { headers: { "x-method": req.method } });
      case "/late":
        // Read only later: the upload waits in its flow-control window meanwhile.
        await Kiv.sleep(300);
        return new Response(await req.arrayBuffer());
      case "/pipe":
        // The request body streamed straight back as it comes.
        return new Response(req.body);
      case "/stream": {
        const size = Number(url.searchParams.get("size"));
        const whole = pattern(size);
        let at = 0;
        return new Response(new ReadableStream({
          pull(controller) {
            if (at >= size) return controller.close();
            const piece = whole.subarray(at, Math.min(size, at + 65536));
            at += piece.length;
            controller.enqueue(piece);
          },
        }));
      }
      case "/blob":
        return new Response(new Blob([pattern(Number(url.searchParams.get("size")))]));
      case "/file":
        return new Response(Kiv.file(file));
      case "/empty":
        return new Response(null, { status: 204, headers: { "x-empty": "1" } });
      case "/ip":
        return new Response(JSON.stringify(srv.requestIP(req)));
      case "/throw":
        throw new Error("on purpose");
      case "/page":
        return new Response(`<!doctype html><pre id=out></pre><script>
          (async () => {
            const posted = await fetch("/echo", { method: "POST", body: "from the page" }).then(r => r.text());
            const hello = await fetch("/hello", { headers: { "x-from": "page" } });
            const entry = performance.getEntriesByType("navigation")[0];
            document.getElementById("out").textContent = [entry.nextHopProtocol, posted, hello.headers.get("x-answer"), hello.status].join(" ");
          })();
        </script>`, { headers: { "content-type": "text/html" } });
    }
    return new Response("not here", { status: 404 });
  },
  error(error) {
    return new Response("handled: " + error.message, { status: 500 });
  },
});
console.log(server.port);
