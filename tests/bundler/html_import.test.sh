# A server build that imports an HTML file: the page is built for the browser beside the server's
# code (its script, sheet and image), the import's value is the manifest of those files (index,
# inputs, loaders, entry marks, etags and content types), and the bundled server serves the manifest
# as routes: the page at its route, every file at its own path with the manifest's headers, every
# reference of the served page answering. Then the manifest's errors in Kiv.serve, and a page whose
# script is missing failing the server's build. The server's entry is index.ts beside index.html:
# the page's files are named by their contents, so the two never take one name.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}
mkdir -p app
cat > app/index.html <<'EOF'
<!doctype html>
<html><head><link rel="stylesheet" href="./style.css"></head>
<body><img src="./logo.png"><script type="module" src="./client.ts"></script></body></html>
EOF
echo 'body { color: red; }' > app/style.css
printf '\x89PNG\r\n\x1a\n' > app/logo.png
echo 'const n: number = 2; console.log("client", n);' > app/client.ts
cat > app/index.ts <<'EOF'
import page from "./index.html";
if (process.argv[2] === "manifest") {
  console.log(JSON.stringify(page));
} else {
  const server = Kiv.serve({ port: 0, routes: { "/": page } });
  const get = async (path: string) => {
    const response = await fetch(new URL(path, server.url));
    return { response, text: await response.text() };
  };
  const home = await get("/");
  console.log("/", home.response.status, home.response.headers.get("content-type"));
  // The index is the page's route; every other file has a path of its own.
  for (const file of page.files.filter((f) => f.path !== page.index)) {
    // A compiled program's files are under its virtual root; their routes are not.
    const route = file.path.replace(/^\/\$kivfs\/root\//, "");
    const { response } = await get("/" + route);
    const same = response.headers.get("etag") === file.headers.etag && response.headers.get("content-type") === file.headers["content-type"];
    console.log(route.replace(/-[a-z0-9]{8}\./, "-HASH."), response.status, same);
  }
  const references = [...home.text.matchAll(/(?:src|href)="([^"]+)"/g)].map((m) => m[1]);
  const statuses = await Promise.all(references.map(async (ref) => (await get(new URL(ref, server.url).pathname)).response.status));
  console.log("references", references.length, statuses.join());
  server.stop();
}
EOF

(cd app && "$KIV" build ./index.ts --target kiv --outdir ../out >../build.log 2>&1) || { fail "kiv build"; cat build.log; }
expected='index-HASH.html
index-HASH.js
index-HASH.css
logo-HASH.png
index.js'
actual=$(ls out | sed -E 's/-[a-z0-9]{8}\./-HASH./' | sort)
[ "$actual" = "$(sort <<<"$expected")" ] || fail "the outputs: $actual"

# The manifest: what each file is, its etag the URL-safe base64 of eight bytes.
node -e '
const manifest = JSON.parse(process.argv[1]);
const shown = manifest.files.map((f) => [f.input ?? "-", f.path.replace(/-[a-z0-9]{8}\./, "-HASH."), f.loader, f.isEntry, f.headers["content-type"], /^[A-Za-z0-9_-]{11}$/.test(f.headers.etag)].join(" "));
console.log(manifest.index.replace(/-[a-z0-9]{8}\./, "-HASH."));
console.log(shown.sort().join("\n"));
' "$(cd out && "$KIV" index.js manifest 2>&1)" >manifest.txt 2>&1
expected='index-HASH.html
- index-HASH.css css false text/css;charset=utf-8 true
- logo-HASH.png file false image/png true
index.html index-HASH.html html true text/html;charset=utf-8 true
index.html index-HASH.js js true text/javascript;charset=utf-8 true'
[ "$(cat manifest.txt)" = "$expected" ] || { fail "the manifest"; diff <(echo "$expected") manifest.txt; }

# The bundled server, run where it was written, serves the page and its files.
actual=$(cd out && timeout 20 "$KIV" index.js 2>&1 | sort)
expected='/ 200 text/html;charset=utf-8
index-HASH.js 200 true
index-HASH.css 200 true
logo-HASH.png 200 true
references 3 200,200,200'
[ "$actual" = "$(sort <<<"$expected")" ] || { fail "the bundled server"; diff <(sort <<<"$expected") <(echo "$actual"); }

# Compiled, the server carries the page's files and serves them from its virtual root, run anywhere.
(cd app && "$KIV" build ./index.ts --compile --outfile ../prog >../compile.log 2>&1) || { fail "compile"; cat compile.log; }
mkdir -p elsewhere && cp prog elsewhere/
actual=$(cd elsewhere && timeout 20 ./prog 2>&1 | sort)
[ "$actual" = "$(sort <<<"$expected")" ] || { fail "the compiled server"; diff <(sort <<<"$expected") <(echo "$actual"); }
[ "$(cd elsewhere && ./prog manifest | node -p 'JSON.parse(require("fs").readFileSync(0, "utf8")).index.replace(/-[a-z0-9]{8}\./, "-HASH.")')" = "/\$kivfs/root/index-HASH.html" ] \
    || fail "the compiled manifest's index: $(cd elsewhere && ./prog manifest)"

# Kiv.build: the page's files are outputs of the server's build.
cat > api.mjs <<'EOF'
const result = await Kiv.build({ entrypoints: ["./app/index.ts"], target: "kiv", outdir: "api-out" });
console.log(result.success, result.outputs.map((o) => o.path.split("/").pop().replace(/-[a-z0-9]{8}\./, "-HASH.")).sort().join());
EOF
[ "$("$KIV" api.mjs 2>&1)" = "true index-HASH.css,index-HASH.html,index-HASH.js,index.js,logo-HASH.png" ] || fail "Kiv.build: $("$KIV" api.mjs 2>&1)"

# Standard output has no room for the page's files.
output=$(cd app && "$KIV" build ./index.ts --target kiv 2>&1) && fail "a server build importing a page, to stdout: it fails"
case "$output" in *'use "--outdir" or "--outfile"'*) ;; *) fail "to stdout: $output" ;; esac

# A page whose script is missing fails the server's build, naming the page.
mkdir -p broken
echo '<script type="module" src="./absent.ts"></script>' > broken/index.html
echo 'import page from "./index.html"; console.log(page);' > broken/server.ts
(cd broken && "$KIV" build ./server.ts --target kiv --outdir out >log 2>&1) && fail "a page with a missing script: the build fails"
grep -q 'absent.ts' broken/log || fail "the error names the missing script: $(cat broken/log)"

# Kiv.serve with manifests that are wrong.
cat > bad.mjs <<'EOF'
for (const routes of [
  { "/": { index: 1, files: [] } },
  { "/": { index: "a.html", files: "a.html" } },
  { "/": { index: "missing.html", files: [{ path: "missing.html" }] } },
  { "/": { index: ".", files: [{ path: "." }] } },
]) {
  try {
    Kiv.serve({ port: 0, routes }).stop();
    console.log("served");
  } catch (error) {
    console.log(error.code ?? "-", error.message.replace(/\. You may .*/, "").replace(/ Received .*/, ""));
  }
}
EOF
expected='ERR_INVALID_ARG_TYPE The "index" argument must be of type string.
- files must be an array
- Bundled file missing.html not found
- Bundled file . cannot be a directory'
actual=$("$KIV" bad.mjs 2>&1)
[ "$actual" = "$expected" ] || { fail "manifest errors"; diff <(echo "$expected") <(echo "$actual"); }
[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo ok
