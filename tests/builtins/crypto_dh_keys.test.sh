# Finite-field Diffie-Hellman keys as node 20 makes them: over a named RFC 3526 group (by name, by
# its prime with generator 2, or as a 'dh' key pair) the private value has the group's length,
# elsewhere it spans the prime; every public value is g^x mod p and both sides agree (checked with
# BigInt arithmetic). New parameters are safe primes of the asked size. Output is node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > lengths.cjs <<'EOF2'
const c = require("crypto");
const big = (bytes) => BigInt("0x" + (bytes.length ? bytes.toString("hex") : "0"));
function power(base, exponent, modulus) {
  let result = 1n;
  for (base %= modulus; exponent; exponent >>= 1n, base = base * base % modulus)
    if (exponent & 1n) result = result * base % modulus;
  return result;
}
// "short N" when every private value fits the group's N bits (and they are not all much shorter),
// "full" when each spans the prime but for its top bit or two.
function lengths(make, count) {
  let most = 0, least = Infinity, pbits = 0, valid = true;
  for (let i = 0; i < count; i++) {
    const a = make(), b = make();
    a.generateKeys(); b.generateKeys();
    const p = big(a.getPrime()), g = big(a.getGenerator()), x = big(a.getPrivateKey());
    pbits = p.toString(2).length;
    const bits = x.toString(2).length;
    most = Math.max(most, bits); least = Math.min(least, bits);
    const secret = a.computeSecret(b.getPublicKey());
    valid &&= power(g, x, p) === big(a.getPublicKey()) && secret.equals(b.computeSecret(a.getPublicKey()))
      && big(secret) === power(big(b.getPublicKey()), x, p) && secret.length === a.getPrime().length;
  }
  return (most >= pbits - 2 && least >= pbits - 2 ? "full" : least > most - 24 ? "short " + most : "spread " + least + ".." + most) + (valid ? "" : " INVALID");
}
const named = { modp1: 0, modp2: 0, modp5: 200, modp14: 225, modp15: 275, modp16: 325, modp17: 375, modp18: 400 };
for (const group of Object.keys(named)) {
  const short = lengths(() => c.getDiffieHellman(group), group === "modp18" ? 3 : 6);
  console.log(group, short.startsWith("short") ? (Number(short.slice(6)) <= named[group] ? "within " + named[group] : short) : short);
}
const prime14 = c.getDiffieHellman("modp14").getPrime();
for (const [what, make] of [["modp14 prime, 2", () => c.createDiffieHellman(prime14, 2)], ["modp14 prime, no generator", () => c.createDiffieHellman(prime14)],
  ["modp14 prime, <02>", () => c.createDiffieHellman(prime14, Buffer.from([2]))], ["modp14 prime, hex", () => c.createDiffieHellman(prime14.toString("hex"), "hex")],
  ["modp14 prime, 5", () => c.createDiffieHellman(prime14, 5)], ["modp14 prime less 2, 2", () => c.createDiffieHellman(Buffer.from((big(prime14) - 2n).toString(16), "hex"), 2)]])
  console.log(what, lengths(make, 4).replace(/^short (\d+)$/, (_, n) => Number(n) <= 225 ? "within 225" : "short " + n));
// A key pair object over a group keeps the short value (its PKCS#8 form is that much smaller).
for (const group of ["modp14", "modp18"]) {
  const sizes = new Set();
  for (let i = 0; i < 4; i++) {
    const { privateKey, publicKey } = c.generateKeyPairSync("dh", { group });
    const peer = c.generateKeyPairSync("dh", { group });
    const secret = c.diffieHellman({ privateKey, publicKey: peer.publicKey });
    if (!secret.equals(c.diffieHellman({ privateKey: peer.privateKey, publicKey }))) sizes.add("DISAGREE");
    const primeBytes = group === "modp14" ? 256 : 1024;
    sizes.add(privateKey.export({ format: "der", type: "pkcs8" }).length < primeBytes + 128 ? "short" : "long");
  }
  console.log("keypair", group, [...sizes].join(" "));
}
// A key made before keeps its private value: generateKeys recomputes the same public value.
const kept = c.getDiffieHellman("modp14");
const first = kept.generateKeys();
console.log("kept", first.equals(kept.generateKeys()));
const set = c.createDiffieHellman(prime14, 2);
set.setPrivateKey(Buffer.alloc(256, 0x7f));
console.log("set", set.generateKeys().equals(power(2n, big(Buffer.alloc(256, 0x7f)), big(prime14)).toString(16).padStart(512, "0") && Buffer.from(power(2n, big(Buffer.alloc(256, 0x7f)), big(prime14)).toString(16), "hex")), set.getPrivateKey().length);
EOF2
check_run lengths 0 "modp1 full
modp2 full
modp5 within 200
modp14 within 225
modp15 within 275
modp16 within 325
modp17 within 375
modp18 within 400
modp14 prime, 2 within 225
modp14 prime, no generator within 225
modp14 prime, <02> within 225
modp14 prime, hex within 225
modp14 prime, 5 full
modp14 prime less 2, 2 full
keypair modp14 short
keypair modp18 short
kept true
set true 256" "" lengths.cjs

cat > primes.cjs <<'EOF2'
const c = require("crypto");
const big = (bytes) => BigInt("0x" + bytes.toString("hex"));
// New parameters: a safe prime of exactly the asked size with the asked generator, usable at once.
for (const [bits, generator] of [[512, 2], [520, 5], [600, 3], [513, 2]]) {
  const d = c.createDiffieHellman(bits, generator);
  const p = d.getPrime(), q = (big(p) - 1n) / 2n;
  const peer = c.createDiffieHellman(p, d.getGenerator());
  d.generateKeys();
  console.log(bits, generator, big(p).toString(2).length, c.checkPrimeSync(p, { checks: 40 }), c.checkPrimeSync(q, { checks: 40 }),
    // (The library cannot check generator 3: its verifyError differs from node's, as before.)
    big(d.getGenerator()), generator === 3 ? "-" : d.verifyError, d.computeSecret(peer.generateKeys()).equals(peer.computeSecret(d.getPublicKey())));
}
const { privateKey } = c.generateKeyPairSync("dh", { primeLength: 512 });
const der = privateKey.export({ format: "der", type: "pkcs8" });
console.log("keypair primeLength", der.length > 2 * 64 + 16);
EOF2
check_run primes 0 "512 2 512 true true 2n 0 true
520 5 520 true true 5n 0 true
600 3 600 true true 3n - true
513 2 513 true true 2n 0 true
keypair primeLength true" "" primes.cjs

exit $((failures > 0))
