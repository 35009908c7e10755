# The runtime's own inspector domains: enable and disable in each, an unknown command of a domain
# answered as not found, LifecycleReporter's module graph and its report of an uncaught error, and
# HTTPServer's listen, serverRoutesUpdated and close events for a server of Kiv.serve (only while
# the domain is enabled), its routes told again after a reload.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
[ -f "${KIV_NPM_WEBVIEW_DIR:-}/node_modules/ws/package.json" ] || { echo "npm's ws is missing"; exit 77; }
export KIV KIV_NPM_WEBVIEW_DIR

cat >helper.cjs <<'JS'
module.exports = 1;
JS
cat >app.mjs <<'JS'
import { createRequire } from "node:module";
createRequire(import.meta.url)("./helper.cjs");
const first = Kiv.serve({ port: 0, hostname: "127.0.0.1", fetch: () => new Response("one") });
first.stop();
globalThis.next = () => {
  const second = Kiv.serve({
    port: 0, hostname: "127.0.0.1", fetch: () => new Response("two"),
    routes: { "/api/:id": { GET: () => new Response("g"), POST: () => new Response("p") }, "/hi": new Response("hi"), "/file": Kiv.file("helper.cjs"), "/fn": () => new Response("f") },
  });
  setTimeout(() => second.reload({ routes: { "/only": new Response("o") } }), 20);
  setTimeout(() => second.stop(), 50);
};
setTimeout(() => {}, 400);
JS

cat >throws.js <<'JS'
globalThis.go = () => setTimeout(function fail() {
  throw new RangeError("kaboom");
}, 10);
setInterval(() => {}, 1000);
JS

cat >drive.js <<JS
const { startKiv, FrontEnd } = require("$KIV_TEST_DIR/inspector_front_end.js");
(async () => {
  const kiv = await startKiv(["--inspect-wait=127.0.0.1:0/domains", "app.mjs", "extra"]);
  const front = await FrontEnd.connect(kiv.url);
  for (const domain of ["LifecycleReporter", "TestReporter", "KivFrontendDevServer", "HTTPServer"]) {
    await front.call(domain + ".enable");
    await front.call(domain + ".disable");
    const unknown = await front.call(domain + ".nothingHere").catch((error) => error.message);
    console.log(domain, "|", unknown);
  }
  await front.call("Inspector.initialized");
  await new Promise((resolve) => setTimeout(resolve, 200));
  // The first server listened and closed while the domain was disabled: no events and no id.
  await front.call("HTTPServer.enable");
  await front.call("Runtime.evaluate", { expression: "next()" });
  const listen = await front.event("HTTPServer.listen");
  const routes = (update) => update.serverId + " " + update.hotReloadId + " " + JSON.stringify(update.routes);
  console.log("routes:", routes(await front.event("HTTPServer.serverRoutesUpdated")));
  console.log("reloaded:", routes(await front.event("HTTPServer.serverRoutesUpdated")));
  const close = await front.event("HTTPServer.close");
  console.log("listen:", listen.serverId, /^http:\/\/127\.0\.0\.1:\d+\/$/.test(listen.url), typeof listen.startTime, "close:", close.serverId, close.timestamp > 1.7e12);
  const graph = await front.call("LifecycleReporter.getModuleGraph");
  const base = (list) => list.map((entry) => entry.replace(/.*\//, ""));
  console.log("graph:", Object.keys(graph).sort().join(","), "esm:", base(graph.esm).filter((name) => name.endsWith(".mjs")).join(), "cjs:", base(graph.cjs).join(),
    "main:", graph.main.replace(/.*\//, ""), "argv:", base(graph.argv).slice(1).join(" "), "cwd:", graph.cwd === process.cwd());
  await front.call("LifecycleReporter.preventExit");
  await front.call("LifecycleReporter.stopPreventingExit");
  front.close();
  console.log("exit", (await kiv.exited).code);

  // --hot stays up after an uncaught error, which the enabled LifecycleReporter hears.
  const hot = await startKiv(["--hot", "--inspect=127.0.0.1:0/errors", "throws.js"]);
  const watcher = await FrontEnd.connect(hot.url, { "Ref-Event-Loop": "0" });
  await watcher.call("LifecycleReporter.enable");
  await watcher.call("Runtime.evaluate", { expression: "go()" });
  const error = await watcher.event("LifecycleReporter.error");
  console.log("error:", error.name, error.message, error.urls[0].replace(/.*\//, ""), error.lineColumns.slice(0, 2).join(":"), error.sourceLines.some((line) => line.includes("kaboom")));
  watcher.close();
  hot.child.kill();
  await hot.exited;
})().catch((error) => { console.log("FAILED", error); process.exit(1); });
JS

want="LifecycleReporter | LifecycleReporter.nothingHere: 'LifecycleReporter.nothingHere' was not found
TestReporter | TestReporter.nothingHere: 'TestReporter.nothingHere' was not found
KivFrontendDevServer | KivFrontendDevServer.nothingHere: 'KivFrontendDevServer.nothingHere' was not found
HTTPServer | HTTPServer.nothingHere: 'HTTPServer.nothingHere' was not found
routes: 1 0 [{\"routeId\":0,\"path\":\"/api/:id\",\"type\":\"api\",\"scriptLine\":-1},{\"routeId\":1,\"path\":\"/api/:id\",\"type\":\"api\",\"scriptLine\":-1},{\"routeId\":2,\"path\":\"/fn\",\"type\":\"api\",\"scriptLine\":-1},{\"routeId\":3,\"path\":\"/hi\",\"type\":\"static\",\"scriptLine\":-1},{\"routeId\":4,\"path\":\"/file\",\"type\":\"default\",\"scriptLine\":-1}]
reloaded: 1 0 [{\"routeId\":1,\"path\":\"/only\",\"type\":\"static\",\"scriptLine\":-1}]
listen: 1 true number close: 1 true
graph: argv,cjs,cwd,esm,main esm: app.mjs cjs: helper.cjs,app.mjs main: app.mjs argv: app.mjs extra cwd: true
exit 0
error: RangeError kaboom throws.js 1:8 true"
out=$(timeout 60 node drive.js 2>&1)
if [ "$out" != "$want" ]; then
  printf -- '--- got:\n%s\n--- wanted:\n%s\n' "$out" "$want"
  failures=$((failures + 1))
fi
exit $((failures > 0))
