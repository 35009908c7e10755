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
    // p's residue makes the generator a square mod p (its subgroup is q's), as OpenSSL 3 does.
    big(d.getGenerator()), d.verifyError, big(p) % BigInt({ 2: 24, 5: 60, 3: 12 }[generator]),
    d.computeSecret(peer.generateKeys()).equals(peer.computeSecret(d.getPublicKey())));
}
// verifyError as node's OpenSSL 3 reports it: no residue test of the generator; only one at or
// above p-1 is unsuitable; a prime under 512 bits is too small; a non-prime is flagged.
const prime14 = c.getDiffieHellman("modp14").getPrime();
const small = Buffer.from("f5690b8a12b9497fe410ff419e8be1b035644ca0888402945f3898f2b9c2863b", "hex");
const minus1 = Buffer.from((big(prime14) - 1n).toString(16), "hex");
const rows = [["group", () => c.getDiffieHellman("modp14")], ["small safe prime", () => c.createDiffieHellman(small, 2)],
  ["not prime", () => c.createDiffieHellman(Buffer.alloc(64, 0xff), 2)], ["generator p-1", () => c.createDiffieHellman(prime14, minus1)]];
for (const g of [2, 3, 5, 7]) rows.push(["modp14 prime, " + g, () => c.createDiffieHellman(prime14, g)]);
for (const [name, make] of rows) console.log("verifyError", name, make().verifyError);
const { privateKey } = c.generateKeyPairSync("dh", { primeLength: 512 });
const der = privateKey.export({ format: "der", type: "pkcs8" });
console.log("keypair primeLength", der.length > 2 * 64 + 16);
EOF2
check_run primes 0 "512 2 512 true true 2n 0 23n true
520 5 520 true true 5n 0 59n true
600 3 600 true true 3n 0 11n true
513 2 513 true true 2n 0 23n true
verifyError group 0
verifyError small safe prime 128
verifyError not prime 1
verifyError generator p-1 8
verifyError modp14 prime, 2 0
verifyError modp14 prime, 3 0
verifyError modp14 prime, 5 0
verifyError modp14 prime, 7 0
keypair primeLength true" "" primes.cjs

exit $((failures > 0))
