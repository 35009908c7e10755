// A framework of its own, without React: its server entry reads the server side's data module,
// its client entry hears of server-side changes through the client side's and shows what the
// server renders anew. Prints the port.
const server = Kiv.serve({
  port: 0,
  hostname: "127.0.0.1",
  app: {
    framework: {
      fileSystemRouterTypes: [{
        root: "pages", style: "nextjs-pages", extensions: [".ts"],
        serverEntryPoint: "./framework/server.ts", clientEntryPoint: "./framework/client.ts",
      }],
    },
  },
  fetch: () => new Response("Not Found", { status: 404 }),
});
console.log(server.port);
