# The value an imported HTML file yields: an HTMLBundle whose read-only `index` is the page's path
# (the same string on every read, before and after a server has served the page), tagged
# "HTMLBundle", with `index` refused on any other receiver; require() of a page gives one too, and
# Kiv.serve serves it as a page route. `kiv run` on a small project; standard output exactly.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

mkdir -p app/pages
printf '<!doctype html>\n<html><body><p id="x">first page</p></body></html>\n' > app/pages/first.html
printf '<!doctype html>\n<html><body><p>second page</p></body></html>\n' > app/pages/second.html
cat > app/main.js <<'EOF'
import first from "./pages/first.html";
import second from "./pages/second.html";
const indexOf = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(first), "index");
const lines = [
  Object.prototype.toString.call(first),
  String(first),
  first.index.slice(first.index.lastIndexOf("/pages/")),
  second.index.slice(second.index.lastIndexOf("/pages/")),
  first.index === first.index,
  Object.getPrototypeOf(first) === Object.getPrototypeOf(second),
  Object.keys(first).length,
  typeof indexOf.get + " " + (indexOf.set === undefined),
];
for (const receiver of [{}, null, Object.create(Object.getPrototypeOf(first))]) {
  try {
    lines.push("read " + indexOf.get.call(receiver));
  } catch (error) {
    lines.push(error.constructor.name + ": " + error.message);
  }
}
try {
  (function () { "use strict"; first.index = "/elsewhere.html"; })();
  lines.push("written");
} catch (error) {
  lines.push(error.constructor.name);
}
const before = first.index;
const server = Kiv.serve({ port: 0, hostname: "127.0.0.1", development: false, routes: { "/": first, "/second": second }, fetch: () => new Response("none", { status: 404 }) });
try {
  for (const path of ["/", "/second"]) {
    const response = await fetch(server.url.href.replace(/\/$/, "") + path);
    const text = await response.text();
    lines.push(path + " " + response.status + " " + (text.match(/(first|second) page/) || ["-"])[0]);
  }
} finally {
  server.stop(true);
}
lines.push(first.index === before);
console.log(lines.join("\n"));
EOF

check_kiv bundle 0 "[object HTMLBundle]
[object HTMLBundle]
/pages/first.html
/pages/second.html
true
true
0
function true
TypeError: The HTMLBundle.index getter can only be used on instances of HTMLBundle
TypeError: The HTMLBundle.index getter can only be used on instances of HTMLBundle
TypeError: The HTMLBundle.index getter can only be used on instances of HTMLBundle
TypeError
/ 200 first page
/second 200 second page
true" "" run app/main.js
printf 'const page = require("./pages/second.html");\nconsole.log(Object.prototype.toString.call(page), page.index === require.resolve("./pages/second.html"));\n' > app/required.cjs
check_kiv required 0 "[object HTMLBundle] true" "" run app/required.cjs
exit $((failures > 0))
