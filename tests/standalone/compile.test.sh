# kiv build --compile: one executable that carries the bundle (an npm package included), its
# embedded files and source maps and the stored options, and runs from a copy in a fresh folder
# with an empty HOME and no build tree; payloads cut short or tampered with stop with a message.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}
keys="$KIV_TEST_DIR/../node/differential/tls_keys"

mkdir -p project/node_modules/tiny-pkg project/assets empty run tmp
echo '{"name":"tiny-pkg","version":"1.0.0","main":"index.js"}' > project/node_modules/tiny-pkg/package.json
echo 'exports.shout = (s) => s.toUpperCase() + "!";' > project/node_modules/tiny-pkg/index.js
printf 'embedded text' > project/assets/data.txt
cp "$keys/server-cert.pem" "$keys/server-key.pem" "$keys/ca-cert.pem" project/assets/
# A Node-API addon and a plain C library, loaded from inside the executable (written out first).
cc -shared -fPIC -O1 -I/usr/include/node -o project/assets/addon.node "$KIV_TEST_DIR/../napi/fixtures/addon.c" -lpthread || fail "compiling the addon"
printf 'int add_three(int a) { return a + 3; }\n' > lib.c
cc -shared -fPIC -o project/assets/libthree.so lib.c || fail "compiling the library"
cat > project/app.ts <<'EOF'
import { shout } from "tiny-pkg";
import dataPath from "./assets/data.txt" with { type: "file" };
import certPath from "./assets/server-cert.pem" with { type: "file" };
import keyPath from "./assets/server-key.pem" with { type: "file" };
import caPath from "./assets/ca-cert.pem" with { type: "file" };

type Mode = "plain" | "fail";
const mode: Mode = process.argv[2] === "fail" ? "fail" : "plain";
function explode(depth: number): never {
  throw new Error("exploded at " + depth);
}
if (mode === "fail") explode(3);

console.log("argv", JSON.stringify(process.argv.slice(1)));
console.log("execArgv", JSON.stringify(process.execArgv));
console.log("package", shout("npm"));
console.log("file", dataPath, await Kiv.file(dataPath).text());
console.log("embedded", Kiv.embeddedFiles.length);
const addonModule = { exports: {} };
process.dlopen(addonModule, addonPath);
const { symbols } = dlopen(libraryPath, { add_three: { args: ["i32"], returns: "i32" } });
console.log("native", addonModule.exports.add(2, 3.5), symbols.add_three(4));
const missing = "/$kivfs/root/none.txt";
const viaCallback = await new Promise((resolve) => fs.readFile(dataPath, "utf8", (error, text) => resolve(error ?? text)));
const statAsync = await fs.promises.stat(dataPath);
let missingError = "none";
try { fs.readFileSync(missing); } catch (error) { missingError = error.code; }
console.log("fs", fs.readFileSync(dataPath, "utf8"), (await fs.promises.readFile(dataPath)).length, viaCallback,
  fs.statSync(dataPath).size, fs.statSync(dataPath).isFile(), fs.lstatSync(dataPath).mode.toString(8), statAsync.size,
  fs.existsSync(dataPath), fs.existsSync(missing), fs.statSync(missing, { throwIfNoEntry: false }), missingError);
const plain = Kiv.serve({ port: 0, hostname: "127.0.0.1", fetch: (req) => new Response("served " + new URL(req.url).pathname) });
console.log("port", plain.port);
if (process.argv[2] === "serve") await new Promise(() => {});
plain.stop(true);
const [cert, key, ca] = await Promise.all([certPath, keyPath, caPath].map((p) => Kiv.file(p).text()));
const secure = Kiv.serve({ port: 0, hostname: "127.0.0.1", tls: { cert, key }, fetch: () => new Response("secure") });
console.log("tls", await (await fetch(`https://localhost:${secure.port}/`, { tls: { ca } })).text());
secure.stop(true);
import fs from "node:fs";
import { dlopen } from "kiv:ffi";
import addonPath from "./assets/addon.node" with { type: "file" };
import libraryPath from "./assets/libthree.so" with { type: "file" };
EOF

(cd project && "$KIV" build --compile app.ts --outfile ../app --compile-exec-argv="--smol") >compile.log 2>&1 || { cat compile.log; fail "compile exit code"; }
[ -x app ] || fail "the executable is written and runnable"
# A plain copy in a fresh folder, the project moved away, an empty environment and HOME.
cp app run/copied
mv project project.away
runit() { (cd run && env -i HOME="$work/empty" PATH=/usr/bin:/bin TMPDIR="$work/tmp" ./copied "$@"); }
out=$(runit one two 2>&1)
echo "$out" | grep -qx 'argv \["/$kivfs/root/app.js","one","two"\]' || fail "argv[1] is the virtual entry, then the user's arguments: $out"
echo "$out" | grep -qx 'execArgv \["--smol"\]' || fail "the stored options are the runtime's: $out"
echo "$out" | grep -qx 'package NPM!' || fail "a bundled npm package"
echo "$out" | grep -q '^file /$kivfs/root/data-.*\.txt embedded text$' || fail "an embedded file read by its virtual path: $out"
echo "$out" | grep -qx 'embedded 6' || fail "Kiv.embeddedFiles lists the embedded files: $out"
echo "$out" | grep -qx 'native 5.5 7' || fail "an embedded addon and library load: $out"
[ "$(ls -A tmp | grep -c '\.node$')" = 1 ] && [ "$(ls -A tmp | grep -c '\.dylib$')" = 1 ] || fail "the addon and the library were written to the temporary folder: $(ls -A tmp)"
echo "$out" | grep -qx 'fs embedded text 13 embedded text 13 true 100644 13 true false undefined ENOENT' || fail "node:fs reads, stats and finds embedded files: $out"
echo "$out" | grep -qx 'tls secure' || fail "TLS with embedded certificates: $out"

# HTTP answered for a client outside the program.
runit serve >serve.log 2>&1 &
server=$!
for _ in $(seq 1 100); do grep -q '^port ' serve.log && break; sleep 0.05; done
port=$(sed -n 's/^port //p' serve.log)
[ "$(curl -s "http://127.0.0.1:$port/hello")" = "served /hello" ] || fail "Kiv.serve answers curl: $(cat serve.log)"
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null

# An error names the authored TypeScript line through the stored source map.
err=$(runit fail 2>&1)
status=$?
[ "$status" = 1 ] || fail "an uncaught error exits with 1 (got $status)"
echo "$err" | grep -q 'at explode (app.ts:10:9)' || fail "the stack names app.ts:10: $err"
echo "$err" | grep -q 'throw new Error("exploded at " + depth);' || fail "the excerpt is the TypeScript source: $err"

# Damaged payloads stop before any script runs, with a message and exit code 1.
python3 - app <<'EOF'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.rfind(b"\n---- Kiv! ----\n")
def write(name, bytes_):
    open(name, "wb").write(bytes_)
t = bytearray(data); t[at + 6] = ord("X"); write("bad_trailer", t)
e = bytearray(data); e[at - 16:at - 12] = (99).to_bytes(4, "little"); write("bad_entry", e)
m = bytearray(data); m[at - 24:at - 20] = (0xfffffff0).to_bytes(4, "little"); write("bad_records", m)
write("cut_short", data[: len(data) - 64])
EOF
for damaged in "bad_trailer:no valid trailer" "bad_entry:entry point ID is greater than module list count" \
    "bad_records:a module lies outside the payload" "cut_short:shorter than the application it carries"; do
    file=${damaged%%:*}
    chmod +x "$file"
    message=$(./"$file" 2>&1)
    status=$?
    [ "$status" = 1 ] || fail "$file: exit code $status"
    echo "$message" | grep -q "^error: the application embedded in this executable is damaged: .*${damaged#*:}" || fail "$file: $message"
done

mv project.away project

# The stored switches: .env files of the working directory load unless the compile said no.
mkdir -p envrun
echo 'console.log(process.env.GREETING ?? "none", process.platform);' > project/env.js
echo 'GREETING=from-dotenv' > envrun/.env
for case in ":from-dotenv linux" "--no-compile-autoload-dotenv:none linux"; do
    flag=${case%%:*}
    (cd project && "$KIV" build --compile env.js --outfile ../envrun/envapp $flag >/dev/null) || fail "env compile $flag"
    got=$(cd envrun && ./envapp)
    [ "$got" = "${case#*:}" ] || fail "switch '$flag': $got"
done

# Options and targets the compile refuses.
for case in "--target=kiv-darwin-musl:musl libc only exists on linux" "--target=kiv-linux-wasm:WebAssembly is not supported" \
    "--target=kiv-li:Unsupported target \"li\"" "--target=kiv-linux-x64-v2.0.0:Unsupported target \"v2.0.0\""; do
    flag=${case%%:*}
    message=$(cd project && "$KIV" build --compile app.ts --outfile ../x "$flag" 2>&1)
    [ $? = 1 ] || fail "$flag: exit code"
    echo "$message" | grep -qF "${case#*:}" || fail "$flag: $message"
done
mkdir -p isdir
message=$(cd project && "$KIV" build --compile app.ts --outfile ../isdir 2>&1)
echo "$message" | grep -q 'is a directory. Please choose a different --outfile' || fail "an output that is a directory: $message"
[ -z "$(ls -A isdir)" ] && [ -z "$(ls -a . | grep '^\.kiv-build-')" ] || fail "no temporary file is left behind"

exit $((failures > 0))
