// Serves index.html in development; prints the port.
import page from "./index.html";

const server = Kiv.serve({ port: 0, hostname: "127.0.0.1", routes: { "/": page }, development: true });
console.log(server.port);
