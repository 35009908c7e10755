// Serves a static build's dist folder as a plain file server would: a folder's index.html for its
// path; prints the port.
import { join, normalize } from "node:path";

const dist = process.argv[2];
const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };
const server = Kiv.serve({
  port: 0,
  hostname: "127.0.0.1",
  async fetch(request) {
    const path = normalize(decodeURIComponent(new URL(request.url).pathname));
    let file = Kiv.file(join(dist, path));
    if (path.endsWith("/") || !(await file.exists()))
      file = Kiv.file(join(dist, path, "index.html"));
    if (!(await file.exists()))
      return new Response("Not Found", { status: 404 });
    const type = types[file.name.slice(file.name.lastIndexOf("."))] ?? "application/octet-stream";
    return new Response(file, { headers: { "Content-Type": type } });
  },
});
console.log(server.port);
