#!/usr/bin/env bash
# The KivFrontendDevServer domain under a development server of Kiv.serve: a hot-reload client's
# connect, navigations (with the route's bundle, none for a path without one), console lines, a
# rebuild's start with the changed file and its completion or failure (the failure list, base64),
# and the client's disconnect, all under the id the HTTPServer domain gave the server; the server's
# route table is told again after each rebuild that reloaded the page.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
[ -f "${KIV_NPM_WEBVIEW_DIR:-}/node_modules/ws/package.json" ] || { echo "npm's ws is missing"; exit 77; }
export KIV KIV_NPM_WEBVIEW_DIR

cat >index.html <<'HTML'
<!doctype html>
<html><body><script type="module" src="./main.js"></script></body></html>
HTML
echo 'console.log("first");' >main.js
cat >app.js <<'JS'
import page from "./index.html";
Kiv.serve({ port: 0, hostname: "127.0.0.1", routes: { "/": page }, development: true });
setInterval(() => {}, 1000);
JS

cat >drive.js <<JS
const fs = require("node:fs");
const path = require("node:path");
const WebSocket = require(path.join(process.env.KIV_NPM_WEBVIEW_DIR, "node_modules", "ws"));
const { startKiv, FrontEnd } = require("$KIV_TEST_DIR/inspector_front_end.js");
const event = (front, name) => front.event("KivFrontendDevServer." + name).then((params) => name + " " + JSON.stringify(params));
(async () => {
  const kiv = await startKiv(["--inspect-wait=127.0.0.1:0/dev", "app.js"]);
  const front = await FrontEnd.connect(kiv.url);
  await front.call("HTTPServer.enable");
  await front.call("KivFrontendDevServer.enable");
  await front.call("Inspector.initialized");
  const listen = await front.event("HTTPServer.listen");
  console.log("server", listen.serverId);
  const routes = (params) => params.serverId + " " + params.routes.map((route) => route.type + ":" + route.path).join(",");
  console.log("routes", routes(await front.event("HTTPServer.serverRoutesUpdated")));
  // The page is bundled at its first request and watched from then on.
  console.log("page", (await fetch(listen.url)).status);
  const client = new WebSocket(listen.url.replace("http:", "ws:") + "_kiv/hmr");
  await new Promise((resolve) => client.once("message", resolve));
  console.log(await event(front, "clientConnected"));
  client.send("n/");
  console.log(await event(front, "clientNavigated"));
  client.send("n/elsewhere");
  console.log(await event(front, "clientNavigated"));
  client.send("lxnot a console line");
  client.send("llhello");
  console.log(await event(front, "consoleLog"));
  client.send("leoops");
  console.log(await event(front, "consoleLog"));
  fs.writeFileSync("main.js", 'console.log("second");\n');
  console.log((await event(front, "bundleStart")).replace(process.cwd() + "/", ""));
  const complete = await front.event("KivFrontendDevServer.bundleComplete");
  console.log("bundleComplete", complete.serverId, typeof complete.durationMs, complete.durationMs >= 0);
  console.log("routes after the reload", routes(await front.event("HTTPServer.serverRoutesUpdated")));
  fs.writeFileSync("main.js", 'console.log("third";\n');
  console.log((await event(front, "bundleStart")).replace(process.cwd() + "/", ""));
  const failed = await front.event("KivFrontendDevServer.bundleFailed");
  const payload = Buffer.from(failed.buildErrorsPayloadBase64, "base64");
  console.log("bundleFailed", failed.serverId, String.fromCharCode(payload[0]), payload.includes(Buffer.from("main.js")));
  client.close();
  console.log(await event(front, "clientDisconnected"));
  front.close();
  kiv.child.kill();
  await kiv.exited;
})().catch((error) => { console.log("FAILED", error); process.exit(1); });
JS

want='server 1
routes 1 api:/,api:/_kiv/*,html:/
page 200
clientConnected {"serverId":1,"connectionId":0}
clientNavigated {"serverId":1,"connectionId":0,"url":"/","routeBundleId":0}
clientNavigated {"serverId":1,"connectionId":0,"url":"/elsewhere"}
consoleLog {"serverId":1,"kind":108,"message":"hello"}
consoleLog {"serverId":1,"kind":101,"message":"oops"}
bundleStart {"serverId":1,"triggerFiles":["main.js"]}
bundleComplete 1 number true
routes after the reload 1 api:/,api:/_kiv/*,html:/
bundleStart {"serverId":1,"triggerFiles":["main.js"]}
bundleFailed 1 e true
clientDisconnected {"serverId":1,"connectionId":0}'
out=$(timeout 60 node drive.js 2>&1)
if [ "$out" != "$want" ]; then
  echo "unexpected events:"
  diff <(echo "$want") <(echo "$out")
  failures=$((failures + 1))
fi
exit $((failures > 0))
