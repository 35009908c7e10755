# What the inspector shows of the runtime's own classes: DOMException and its subclasses have the
# subtype "error"; URLSearchParams, Headers, FormData and CookieMap list their entries as internal
# properties; a plain object has none.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
[ -f "${KIV_NPM_WEBVIEW_DIR:-}/node_modules/ws/package.json" ] || { echo "npm's ws is missing"; exit 77; }
export KIV KIV_NPM_WEBVIEW_DIR

cat >drive.js <<JS
const { startKiv, FrontEnd } = require("$KIV_TEST_DIR/inspector_front_end.js");
const values = [
  "new DOMException('x', 'AbortError')",
  "new (class Custom extends DOMException {})('y')",
  "new Error('plain')",
  "new URLSearchParams('a=1&b=2&a=3')",
  "new Headers({ accept: 'text/html', 'X-Two': '2' })",
  "(() => { const form = new FormData(); form.append('k', 'v'); return form; })()",
  "new Kiv.CookieMap('a=1; b=2')",
  "({ a: 1 })",
];
(async () => {
  // The program runs until the front end is done with it, however slow the machine.
  const kiv = await startKiv(["--inspect=127.0.0.1:0/host", "-e", "globalThis.keep = setInterval(() => {}, 1000)"]);
  const front = await FrontEnd.connect(kiv.url, { "Ref-Event-Loop": "0" });
  for (const expression of values) {
    const { result } = await front.call("Runtime.evaluate", { expression });
    const { internalProperties = [] } = await front.call("Runtime.getProperties", { objectId: result.objectId, ownProperties: true });
    console.log(result.className, result.subtype ?? "-", internalProperties.map((entry) => entry.name + "=" + (entry.value.value ?? entry.value.className)).join(" "));
  }
  await front.call("Runtime.evaluate", { expression: "clearInterval(globalThis.keep)" });
  front.close();
  await kiv.exited;
})().catch((error) => { console.log("FAILED", error); process.exit(1); });
JS

want='DOMException error 
Custom error 
Error error 
URLSearchParams - a=Array b=2
Headers - accept=text/html x-two=2
FormData - k=v
CookieMap - a=1 b=2
Object - '
out=$(timeout 60 node drive.js 2>&1)
if [ "$out" != "$want" ]; then
  printf -- '--- got:\n%s\n--- wanted:\n%s\n' "$out" "$want"
  failures=$((failures + 1))
fi
exit $((failures > 0))
