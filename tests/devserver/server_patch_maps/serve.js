// Two routes of a framework of its own: the page at / throws in its server render, the one at
// /other renders and its layout throws. Prints the port.
const server = Kiv.serve({
  port: 0, hostname: "127.0.0.1",
  app: { framework: { fileSystemRouterTypes: [{ root: "pages", style: "nextjs-pages", extensions: [".ts"], layouts: true,
    serverEntryPoint: "./framework/server.ts", clientEntryPoint: "./framework/client.ts" }] } },
  fetch: () => new Response("Not Found", { status: 404 }),
});
console.log(server.port);
