// Kiv.serve's `app` option: checked in development with the reader's messages, and the framework
// resolved from the project (here a folder without React, which gets the install hint); outside
// development it is not read.
for (const options of [
  { app: { framework: null } },
  { app: { framework: { fileSystemRouterTypes: [{ root: "pages", serverEntryPoint: "s.tsx", style: "nextjs-pages", extensions: ["*"] }] } } },
  { app: "react", development: true },
  { app: "react", development: { hmr: false } },
]) {
  try {
    Kiv.serve({ port: 0, fetch: () => new Response("x"), ...options }).stop(true);
    console.log("served");
  } catch (error) {
    console.log(`${error.name}: ${error.message}`);
  }
}
const server = Kiv.serve({ port: 0, development: false, app: { framework: null }, fetch: () => new Response("x") });
console.log("production ignores app:", typeof server.port);
server.stop(true);
