#!/usr/bin/env bash
# Installs on import that do not stop the program: an ES module whose imports wait for tarballs is
# held while they download and the event loop runs on; a download that fails rejects every load that
# waits for it (the error names the package and where the import is written) and no other; require()
# still waits in place. And where the versions come from: the project's lockfile for its declared
# ranges, a package's peer range (the program's copy when it fits), the .npmrc of the entry file's
# project whatever the working directory; folders, tarballs and git repositories a package.json
# declares.
source "$KIV_TEST_DIR/install_lib.sh"

cat > "$work/packages.json" << 'JSON'
{"slow": {"version": "1.0.0", "files": {"index.mjs": "export default 'slow';"}, "main": "index.mjs", "answer": "late"},
 "slower": {"version": "1.0.0", "files": {"index.js": "module.exports = 'slower';"}, "answer": "late"},
 "gone": {"version": "1.0.0", "files": {"index.js": "module.exports = 'gone';"}, "answer": "404"},
 "host": {"versions": {"1.0.0": {"files": {"index.js": "module.exports = {v: '1.0.0'};"}},
                       "1.2.0": {"files": {"index.js": "module.exports = {v: '1.2.0'};"}},
                       "2.0.0": {"files": {"index.js": "module.exports = {v: '2.0.0'};"}}}, "latest": "2.0.0"},
 "widget": {"version": "1.0.0", "files": {"index.js": "module.exports = require('host');"}, "peerDependencies": {"host": "^1.0.0"}}}
JSON
start_registry "$work/packages.json"

app="$work/app"
mkdir -p "$app"
printf 'registry=%s/\n' "$registry" > "$app/.npmrc"
cat > "$app/main.mjs" << 'JS'
let ticks = 0;
const timer = setInterval(() => ticks++, 20);
const started = Date.now();
const { default: slow } = await import("./uses-slow.mjs");
clearInterval(timer);
// The tarball takes a second: a loop that waited in place would not have ticked.
console.log(slow, ticks >= 10 ? "the loop ran" : `the loop stood still (${ticks} ticks in ${Date.now() - started} ms)`);
const results = await Promise.allSettled([import("./uses-gone.mjs"), import("./also-gone.mjs"), import("./uses-slower.mjs")]);
for (const result of results) {
  if (result.status === "fulfilled") {
    console.log("loaded", result.value.default);
    continue;
  }
  const e = result.reason;
  console.log([e.name, e.message, e.pkg, e.specifier, e.line, e.column, e.lineText, e.url.endsWith("/gone/-/gone-1.0.0.tgz"),
    e.sourceURL.slice(e.sourceURL.lastIndexOf("/") + 1)].join(" | "));
}
JS
printf 'import s from "slow";\nexport default s;\n' > "$app/uses-slow.mjs"
printf '// first\nimport g from "gone";\nexport default g;\n' > "$app/uses-gone.mjs"
printf 'export { default } from "gone";\n' > "$app/also-gone.mjs"
printf 'import s from "slower";\nexport default s;\n' > "$app/uses-slower.mjs"
out=$(cd "$app" && "$KIV" -i main.mjs 2>&1)
expected='slow the loop ran
TarballNotFoundError | HTTP 404 downloading package '"'"'gone@1.0.0'"'"' | gone | gone | 2 | 14 | import g from "gone"; | true | uses-gone.mjs
TarballNotFoundError | HTTP 404 downloading package '"'"'gone@1.0.0'"'"' | gone | gone | 1 | 24 | export { default } from "gone"; | true | also-gone.mjs
loaded slower'
[ "$out" = "$expected" ] || fail "held loads: $out"

# import() of a package being downloaded is held the same way.
rm -rf "$KIV_INSTALL_CACHE_DIR"
cat > "$app/dynamic.mjs" << 'JS'
let ticks = 0;
const timer = setInterval(() => ticks++, 20);
const { default: slow } = await import("slow");
clearInterval(timer);
const failed = await import("gone").catch((e) => `${e.name} ${e.pkg} ${e.specifier} ${e.sourceURL.endsWith("/dynamic.mjs")}`);
console.log(slow, ticks >= 10 ? "the loop ran" : `the loop stood still (${ticks} ticks)`, "|", failed);
JS
out=$(cd "$app" && "$KIV" -i dynamic.mjs 2>&1)
[ "$out" = "slow the loop ran | TarballNotFoundError gone gone true" ] || fail "held import(): $out"

# require() waits in place for what a held import is downloading, and for its own.
rm -rf "$KIV_INSTALL_CACHE_DIR"
cat > "$app/both.mjs" << 'JS'
import { createRequire } from "node:module";
const require = createRequire(import.meta.url);
const held = import("./uses-slower.mjs");
console.log(require("slower"), require("host").v, (await held).default);
JS
out=$(cd "$app" && "$KIV" -i both.mjs 2>&1)
[ "$out" = "slower 2.0.0 slower" ] || fail "require beside a held import: $out"

# A package's peer is installed at the range it accepts, and is the program's copy when that fits.
printf 'console.log(require("widget").v)\n' > "$app/peer.js"
printf 'const h = require("host@1.0.0"); const w = require("widget"); console.log(w.v, w === h)\n' > "$app/shared-peer.js"
for case in 'peer.js|1.2.0' 'shared-peer.js|1.0.0 true'; do
  IFS='|' read -r file wanted <<< "$case"
  rm -rf "$KIV_INSTALL_CACHE_DIR"
  out=$(cd "$app" && "$KIV" -i "$file" 2>&1)
  [ "$out" = "$wanted" ] || fail "peer range, $file: $out"
done

# The project's lockfile gives a declared range its recorded version, for import and require alike;
# a version written in the specifier is still what it says. The lockfile is left as it was.
project="$work/project"
mkdir -p "$project/src"
printf 'registry=%s/\n' "$registry" > "$project/.npmrc"
printf '{"name": "project", "dependencies": {"host": "^1.0.0"}}\n' > "$project/package.json"
cat > "$project/package-lock.json" << JSON
{"name": "project", "lockfileVersion": 3, "requires": true,
 "packages": {"": {"name": "project", "dependencies": {"host": "^1.0.0"}},
              "node_modules/host": {"version": "1.0.0", "resolved": "$registry/host/-/host-1.0.0.tgz"}}}
JSON
cp "$project/package-lock.json" "$work/lock-before"
printf 'import h from "host";\nimport { createRequire } from "node:module";\nconsole.log(h.v, createRequire(import.meta.url)("host@2").v)\n' > "$project/src/main.mjs"
printf 'console.log(require("host").v)\n' > "$project/src/main.js"
for case in 'main.mjs|1.0.0 2.0.0' 'main.js|1.0.0'; do
  IFS='|' read -r file wanted <<< "$case"
  out=$(cd "$project" && "$KIV" -i "src/$file" 2>&1)
  [ "$out" = "$wanted" ] || fail "locked version, $file: $out"
done
cmp -s "$project/package-lock.json" "$work/lock-before" || fail "the lockfile was changed"
ls "$project" | grep -q 'kiv.lock' && fail "a kiv lockfile was written"
# Without the lockfile the range takes the newest fitting version.
rm "$project/package-lock.json"
out=$(cd "$project" && "$KIV" -i src/main.js 2>&1)
[ "$out" = "1.2.0" ] || fail "no lockfile: $out"

# The entry file's project configures the registry, from whatever folder the program is started.
rm -rf "$KIV_INSTALL_CACHE_DIR"
printf 'registry=http://127.0.0.1:9/\n' > "$work/.npmrc"
out=$(cd "$work" && "$KIV" -i "$project/src/main.js" 2>&1)
[ "$out" = "1.2.0" ] || fail "started from another folder: $out"

# Dependencies declared as a folder, a local tarball, a tarball URL or a git repository: the folder
# is used where it is, the others are unpacked into the cache (the commit packed from the repository
# kept there); relative paths are the declaring package.json's. Nothing is placed in the project.
sources="$work/sources"
mkdir -p "$sources/vendor/localdir" "$sources/tar/package" "$sources/repo" "$sources/src"
printf 'registry=%s/\n' "$registry" > "$sources/.npmrc"
printf '{"name": "localdir", "version": "0.1.0"}' > "$sources/vendor/localdir/package.json"
echo 'module.exports = "localdir";' > "$sources/vendor/localdir/index.js"
printf '{"name": "tarred", "version": "3.0.0"}' > "$sources/tar/package/package.json"
echo 'module.exports = "tarred";' > "$sources/tar/package/index.js"
tar -czf "$sources/tarred-3.0.0.tgz" -C "$sources/tar" package
(cd "$sources/repo" && git init -q && printf '{"name": "gitdep", "version": "4.0.0"}' > package.json \
  && echo 'module.exports = "gitdep";' > index.js && git add . && git -c user.email=t@t -c user.name=t commit -qm one) \
  || fail "could not make the git repository"
cat > "$sources/package.json" << JSON
{"name": "sources", "dependencies": {"localdir": "file:./vendor/localdir", "tarred": "file:tarred-3.0.0.tgz",
 "remote": "$registry/host/-/host-1.0.0.tgz", "gitdep": "git+file://$sources/repo"}}
JSON
printf 'const r = require("remote"); console.log(require("localdir"), require("tarred"), r.v, require("gitdep"))\n' > "$sources/src/main.js"
printf 'import a from "localdir"; import b from "tarred"; import c from "remote"; import d from "gitdep"; console.log(a, b, c.v, d)\n' > "$sources/src/main.mjs"
for file in main.js main.mjs; do
  rm -rf "$KIV_INSTALL_CACHE_DIR"
  out=$(cd "$sources/src" && "$KIV" -i "$file" 2>&1)
  [ "$out" = "localdir tarred 1.0.0 gitdep" ] || fail "other sources, $file: $out"
done
[ -e "$sources/node_modules" ] || [ -e "$sources/src/node_modules" ] && fail "other sources: a node_modules was made"
printf '{"name": "sources", "dependencies": {"localdir": "file:./vendor/missing"}}\n' > "$sources/package.json"
out=$(cd "$sources/src" && "$KIV" -i main.js 2>&1)
[ $? -ne 0 ] && [[ "$out" == *'cannot install "localdir@file:'*'/vendor/missing" on import: no package.json in'* ]] || fail "a missing folder: $out"

# --prefer-offline takes the newest cached version that fits, without the registry; a file named like
# a package folder is no package.
rm -rf "$KIV_INSTALL_CACHE_DIR"
(cd "$app" && "$KIV" -i -e 'require("host@1.0.0")' > /dev/null 2>&1)
folder=$(cd "$KIV_INSTALL_CACHE_DIR" && ls -d host@1.0.0* | head -1)
[ -n "$folder" ] && : > "$KIV_INSTALL_CACHE_DIR/${folder/1.0.0/1.2.0}" || fail "no cached host@1.0.0"
kill "$registry_pid"
wait "$registry_pid" 2> /dev/null
registry_pid=
printf 'console.log(require("host@^1.0.0").v)\n' > "$app/offline.js"
out=$(cd "$app" && "$KIV" -i --prefer-offline offline.js 2>&1)
[ "$out" = "1.0.0" ] || fail "--prefer-offline beside a file named like a folder: $out"

[ "$failures" -eq 0 ] && echo "auto-install waits: held loads, failures, require beside them, peers, locked versions, the project's .npmrc, other sources"
exit $((failures > 0))
