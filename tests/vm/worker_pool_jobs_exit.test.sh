# Workers terminated while their pool jobs are queued, running or answered (crypto derivations, key
# and prime generation, random fills, zlib streams and one-shots, fs calls, dns.lookup, Node-API
# async work, Kiv's transpiler, file reads, password hashes and secrets): the process goes on and
# sees every exit, as node does. A job of an exited worker neither starts nor answers its gone VM
# (it used to end the process: "a native task was posted to a global object without a virtual
# machine", or a crash).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=60

cat > storm.cjs <<'JS'
const { Worker } = require("worker_threads");
const jobs = {
  crypto: `const c = require("crypto");
    for (let i = 0; i < 2; i++) c.pbkdf2("x", "y", 20000, 32, "sha256", () => {});
    for (let i = 0; i < 2; i++) c.scrypt("x", "y", 32, () => {});
    c.generateKeyPair("rsa", { modulusLength: 1024 }, () => {});
    c.generateKeyPair("ec", { namedCurve: "P-256" }, () => {});
    c.generatePrime(512, () => {});
    c.randomFill(new Uint8Array(1 << 17), () => {});`,
  zlib: `const z = require("zlib"); const big = Buffer.alloc(1 << 20, "abc");
    for (let i = 0; i < 4; i++) z.gzip(big, () => {});
    const s = z.createDeflate(); s.on("data", () => {}); for (let i = 0; i < 4; i++) s.write(big);`,
  fs: `const fs = require("fs");
    for (let i = 0; i < 8; i++) fs.promises.readFile(__filename).catch(() => {});
    for (let i = 0; i < 8; i++) fs.stat("/", () => {});`,
  dns: `const dns = require("dns");
    for (let i = 0; i < 8; i++) dns.lookup("localhost", () => {});`,
  napi: `const addon = require(process.env.STORM_ADDON);
    for (let i = 0; i < 8; i++) addon.sumAsync(3e6).catch(() => {});`,
  kiv: `const t = new Kiv.Transpiler({ loader: "ts" });
    for (let i = 0; i < 8; i++) t.transform("let b: number = " + i).catch(() => {});
    for (let i = 0; i < 8; i++) Kiv.file("/proc/self/status").text().catch(() => {});
    for (let i = 0; i < 2; i++) Kiv.password.hash("pw", { algorithm: "bcrypt", cost: 6 }).catch(() => {});
    Kiv.secrets.get("a", "b").catch(() => {});`,
};
const kind = process.argv[2], rounds = 40;
const code = jobs[kind] + `\nrequire("worker_threads").parentPort.postMessage("go");`;
let n = 0;
function one() {
  const w = new Worker(code, { eval: true });
  // At once, or a few milliseconds in: the jobs are caught queued, running or answered.
  w.on("message", () => setTimeout(() => w.terminate(), n % 4));
  w.on("exit", () => { if (++n < rounds) one(); else console.log("done", kind, n); });
}
one();
JS

kinds=(crypto zlib fs dns kiv)
if cc -shared -fPIC -O1 -I/usr/include/node -o addon.node "$KIV_TEST_DIR/../napi/fixtures/addon.c" -lpthread 2>/dev/null; then
  kinds+=(napi)
  export STORM_ADDON="$work/addon.node"
fi
# The last line of a storm (the addon prints its cleanup hooks at each worker's exit).
storm() { # <host> <kind>
  local got status
  got=$(ulimit -u 300; env -u DBUS_SESSION_BUS_ADDRESS timeout "$check_timeout" "$1" storm.cjs "$2" 2>"$work/$2.err" </dev/null)
  status=$?
  if [ "$status" -ne 0 ] || [ "$(printf '%s\n' "$got" | grep '^done')" != "done $2 40" ]; then
    printf '%s %s: exit %s\n%s\n' "$1" "$2" "$status" "$(grep -v '^cleanup\|^async cleanup\|^instance' "$work/$2.err" | head -5)"
    failures=$((failures + 1))
  fi
}
for kind in "${kinds[@]}"; do
  # The crash came within a few dozen workers, not every time: three storms a kind.
  for round in 1 2 3; do
    storm "$KIV" "$kind"
  done
  if command -v node >/dev/null && [ "$kind" != kiv ]; then
    storm node "$kind"
  fi
done

exit $((failures > 0))
