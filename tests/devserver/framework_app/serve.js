// Serves the pages folder beside it with the built-in React framework; prints the port. What no
// page takes goes to the fetch handler, which answers one path with a React element.
import { createElement } from "react";

const server = Kiv.serve({
  port: 0,
  hostname: "127.0.0.1",
  app: { framework: "react" },
  fetch(request) {
    if (new URL(request.url).pathname === "/from-handler")
      return new Response(createElement("b", { id: "handler" }, "from a handler"), { status: 201 });
    return new Response("404 Not Found", { status: 404 });
  },
});
console.log(server.port);
