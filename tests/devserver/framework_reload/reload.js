// A framework app's server reloaded with new options on the same port: a new app root, then a
// new fetch handler with the app kept; and pages added and deleted while it runs.
import { writeFileSync, rmSync } from "node:fs";
import { join } from "node:path";

const base = process.argv[2];
const server = Kiv.serve({ port: 0, hostname: "127.0.0.1", app: { framework: "react", root: join(base, "first") } });
const port = server.port;
async function show(path) {
  const response = await fetch(`http://127.0.0.1:${server.port}${path}`);
  const text = await response.text();
  const body = /<h1>([^<]*)<\/h1>/.exec(text)?.[1] ?? text.slice(0, 60);
  console.log(`${path} ${response.status} ${body}`);
}
await show("/");
await show("/only-first");
server.reload({ app: { framework: "react", root: join(base, "second") } });
console.log("same port:", server.port === port);
await show("/");
await show("/only-first");
server.reload({ fetch: () => new Response("from the new handler", { status: 404 }) });
await show("/");
await show("/only-first");
writeFileSync(join(base, "second", "pages", "added.tsx"), "export default function Added() { return <h1>added page</h1>; }\n");
await show("/added");
rmSync(join(base, "second", "pages", "added.tsx"));
await show("/added");
server.stop(true);
