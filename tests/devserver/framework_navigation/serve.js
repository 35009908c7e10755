// Serves the pages folder beside it with the built-in React framework; prints the port.
const server = Kiv.serve({ port: 0, hostname: "127.0.0.1", app: { framework: "react" } });
console.log(server.port);
