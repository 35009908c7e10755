# Kiv.CSRF: tokens whose MAC node's crypto recomputes (and tokens node builds that kiv accepts),
# every digest and encoding, session ids, lifetimes, and the argument errors.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > make.js <<'EOF2'
const out = {};
for (const [algorithm, encoding] of [["sha256", "base64url"], ["sha512", "hex"], ["sha384", "base64"], ["blake2b512", "hex"], ["sha512-256", "base64url"]])
  out[algorithm] = { encoding, token: Kiv.CSRF.generate("s3cret", { algorithm, encoding, sessionId: "user-1", expiresIn: 60000 }) };
console.log(JSON.stringify(out));
EOF2
"$KIV" make.js > made.json 2> make.err || { cat make.err; failures=$((failures + 1)); }
if command -v node >/dev/null; then
  out=$(node - made.json 2> node-token.txt <<'EOF2'
const crypto = require("crypto");
const made = JSON.parse(require("fs").readFileSync(process.argv[2], "utf8"));
const rows = [];
for (const [algorithm, { encoding, token }] of Object.entries(made)) {
  const bytes = Buffer.from(token, encoding);
  const header = bytes.subarray(0, 32);
  const mac = crypto.createHmac(algorithm, "s3cret").update(Buffer.concat([header, Buffer.from("user-1")])).digest();
  const age = Date.now() - Number(header.readBigUInt64BE(0));
  rows.push([algorithm, bytes.length, mac.equals(bytes.subarray(32)), Number(header.readBigUInt64BE(24)), age >= 0 && age < 60000].join(" "));
}
// A token node builds: header (now, nonce, no lifetime) and the HMAC of the header alone.
const header = Buffer.alloc(32);
header.writeBigUInt64BE(BigInt(Date.now()), 0);
crypto.randomFillSync(header, 8, 16);
const token = Buffer.concat([header, crypto.createHmac("sha256", "k").update(header).digest()]).toString("base64url");
console.log(rows.join("\n"));
console.error(token);
EOF2
  )
  want="sha256 64 true 60000 true
sha512 96 true 60000 true
sha384 80 true 60000 true
blake2b512 96 true 60000 true
sha512-256 64 true 60000 true"
  [ "$out" = "$want" ] || { printf 'node checking kiv tokens:\n%s\n--- wanted:\n%s\n' "$out" "$want"; failures=$((failures + 1)); }
  printf 'console.log(Kiv.CSRF.verify(%s, { secret: "k" }), Kiv.CSRF.verify(%s, { secret: "x" }));\n' "\"$(cat node-token.txt)\"" "\"$(cat node-token.txt)\"" > node_token.js
  check_run node_token 0 "true false" "" node_token.js
fi

cat > cases.js <<'EOF2'
const C = Kiv.CSRF;
const t = C.generate();
const rows = [[t.length, C.verify(t), C.verify(t + "\0"), C.verify(t, { secret: "other" })]];
const hex = C.generate("k", { encoding: "hex" });
rows.push([hex.length, C.verify(hex, { secret: "k" }), C.verify(hex, { secret: "k", encoding: "HEX" })]);
const session = C.generate("k", { sessionId: "abc" });
rows.push([C.verify(session, { secret: "k" }), C.verify(session, { secret: "k", sessionId: "abd" }), C.verify(session, { secret: "k", sessionId: "abc" })]);
// A token made 2 s ago with a 1 s lifetime has expired; maxAge applies on top of expiresIn.
const old = Buffer.from(C.generate("k", { expiresIn: 1000, encoding: "hex" }), "hex");
old.writeBigUInt64BE(old.readBigUInt64BE(0) - 2000n, 0);
rows.push([C.verify(old.toString("hex"), { secret: "k", encoding: "hex" }), C.verify(C.generate("k", { expiresIn: 0 }), { secret: "k", maxAge: 0 }), C.verify("!!!!", { secret: "k" })]);
console.log(rows.map((r) => r.join(" ")).join("\n"));
for (const f of [() => C.generate(undefined), () => C.generate(""), () => C.generate("k", { algorithm: "md5" }), () => C.generate("k", { algorithm: 5 }),
  () => C.generate("k", { encoding: "utf8" }), () => C.generate("k", { expiresIn: 1.5 }), () => C.generate("k", { sessionId: "" }),
  () => C.verify(), () => C.verify(null), () => C.verify(""), () => C.verify(t, { secret: "" })]) {
  try { f(); console.log("no error"); } catch (e) { console.log(`${e.name} ${e.code ?? "-"} ${e.message}`); }
}
EOF2
check_run cases 0 "86 true true false
128 false true
false false true
false true false
Error - Secret is required
Error - Secret must be a non-empty string
Error - Algorithm not supported
TypeError ERR_INVALID_ARG_TYPE The \"algorithm\" argument must be of type string. Received type number (5)
Error - Invalid format: must be 'base64', 'base64url', or 'hex'
Error - expiresIn must be an integer between 0 and 9007199254740991
Error - sessionId must be a non-empty string
Error - Missing required token parameter
Error - Token is required
Error - Token must be a non-empty string
Error - Secret must be a non-empty string" "" cases.js

exit $((failures > 0))
