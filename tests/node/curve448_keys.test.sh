# Ed448 and X448 key objects, which kiv builds itself (the library has neither): RFC 8032's and
# RFC 7748's vectors through JWK import, sign and diffieHellman; every export form read back
# (encrypted PKCS#8 under each cipher); the refusals; Web Crypto's Ed448 contexts; keys exchanged
# with node both ways when node is installed; and Ed448 certificates when openssl is.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > vectors.cjs <<'EOF2'
const c = require("crypto");
const hex = (b) => Buffer.from(b).toString("hex");
const b64 = (h) => Buffer.from(h, "hex").toString("base64url");
const ed448 = [
  ["6c82a562cb808d10d632be89c8513ebf6c929f34ddfa8c9f63c9960ef6e348a3528c8a3fcc2f044e39a3fc5b94492f8f032e7549a20098f95b", "",
   "5fd7449b59b461fd2ce787ec616ad46a1da1342485a70e1f8a0ea75d80e96778edf124769b46c7061bd6783df1e50f6cd1fa1abeafe8256180",
   "533a37f6bbe457251f023c0d88f976ae2dfb504a843e34d2074fd823d41a591f2b233f034f628281f2fd7a22ddd47d7828c59bd0a21bfd3980ff0d2028d4b18a9df63e006c5d1c2d345b925d8dc00b4104852db99ac5c7cdda8530a113a0f4dbb61149f05a7363268c71d95808ff2e652600"],
  ["c4eab05d357007c632f3dbb48489924d552b08fe0c353a0d4a1f00acda2c463afbea67c5e8d2877c5e3bc397a659949ef8021e954e0a12274e", "03",
   "43ba28f430cdff456ae531545f7ecd0ac834a55d9358c0372bfa0c6c6798c0866aea01eb00742802b8438ea4cb82169c235160627b4c3a9480",
   "26b8f91727bd62897af15e41eb43c377efb9c610d48f2335cb0bd0087810f4352541b143c4b981b7e18f62de8ccdf633fc1bf037ab7cd779805e0dbcc0aae1cbcee1afb2e027df36bc04dcecbf154336c19f0af7e0a6472905e799f1953d2a0ff3348ab21aa4adafd1d234441cf807c03a00"],
];
const lines = [];
for (const [d, message, x, signature] of ed448) {
  const key = c.createPrivateKey({ key: { kty: "OKP", crv: "Ed448", d: b64(d), x: b64(x) }, format: "jwk" });
  const data = Buffer.from(message, "hex");
  const made = c.sign(null, data, key);
  const bad = Buffer.from(made);
  bad[100] ^= 1;
  lines.push([key.asymmetricKeyType, hex(Buffer.from(key.export({ format: "jwk" }).x, "base64url")) === x, hex(made) === signature,
    c.verify(null, data, c.createPublicKey(key), made), c.verify(null, data, key, bad), c.verify(null, Buffer.concat([data, Buffer.alloc(1)]), key, made)].join(" "));
}
const alice = c.createPrivateKey({ key: { kty: "OKP", crv: "X448", x: "", d: b64("9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b") }, format: "jwk" });
const bob = c.createPublicKey({ key: { kty: "OKP", crv: "X448", x: b64("3eb7a829b0cd20f5bcfc0b599b6feccf6da4627107bdb0d4f345b43027d8b972fc3e34fb4232a13ca706dcb57aec3dae07bdc1c67bf33609") }, format: "jwk" });
lines.push(hex(Buffer.from(alice.export({ format: "jwk" }).x, "base64url")).slice(0, 16), hex(c.diffieHellman({ privateKey: alice, publicKey: bob })).slice(0, 16));
console.log(lines.join("\n"));
EOF2
check_kiv vectors 0 "ed448 true true true false false
ed448 true true true false false
9b08f7cc31b7e3e6
07fff4181ac6cc95" "" run vectors.cjs

cat > forms.cjs <<'EOF2'
const c = require("crypto");
const attempt = (f) => { try { const r = f(); return "ok " + (Buffer.isBuffer(r) ? r.length : typeof r === "boolean" ? r : typeof r); } catch (e) { return `${e.code}`; } };
const lines = [];
for (const type of ["ed448", "x448"]) {
  const { publicKey, privateKey } = c.generateKeyPairSync(type);
  const same = (k) => k.equals(k.type === "private" ? privateKey : publicKey);
  const forms = [
    c.createPublicKey(publicKey.export({ format: "pem", type: "spki" })),
    c.createPublicKey({ key: publicKey.export({ format: "der", type: "spki" }), format: "der", type: "spki" }),
    c.createPublicKey({ key: publicKey.export({ format: "jwk" }), format: "jwk" }),
    c.createPublicKey(privateKey),
    c.createPrivateKey(privateKey.export({ format: "pem", type: "pkcs8" })),
    c.createPrivateKey({ key: privateKey.export({ format: "der", type: "pkcs8" }), format: "der", type: "pkcs8" }),
    c.createPrivateKey({ key: privateKey.export({ format: "jwk" }), format: "jwk" }),
  ];
  for (const cipher of ["aes-128-cbc", "aes-192-cbc", "aes-256-cbc", "des-ede3-cbc"]) {
    forms.push(c.createPrivateKey({ key: privateKey.export({ format: "pem", type: "pkcs8", cipher, passphrase: "pw" }), passphrase: "pw" }));
    forms.push(c.createPrivateKey({ key: privateKey.export({ format: "der", type: "pkcs8", cipher, passphrase: "pw" }), format: "der", type: "pkcs8", passphrase: "pw" }));
  }
  const encrypted = privateKey.export({ format: "pem", type: "pkcs8", cipher: "aes-256-cbc", passphrase: "pw" });
  const der = privateKey.export({ format: "der", type: "pkcs8" });
  const spki = publicKey.export({ format: "der", type: "spki" });
  const jwk = privateKey.export({ format: "jwk" });
  const other = c.generateKeyPairSync(type === "ed448" ? "x448" : "ed448");
  lines.push([type, forms.every(same), Object.keys(jwk).join(), publicKey.equals(other.publicKey), spki.length, der.length,
    publicKey.asymmetricKeyType, JSON.stringify(privateKey.asymmetricKeyDetails)].join(" "));
  lines.push([
    // A wrong passphrase fails the padding check, or one time in 256 passes it and leaves bytes that
    // are no key: either way the key is refused.
    () => { try { c.createPrivateKey({ key: encrypted, passphrase: "wrong" }); } catch { throw { code: "refused" }; } },
    () => c.createPrivateKey(encrypted),
    () => c.createPrivateKey({ key: Buffer.concat([der, Buffer.alloc(1)]), format: "der", type: "pkcs8" }),
    () => c.createPublicKey({ key: spki.subarray(0, spki.length - 1), format: "der", type: "spki" }),
    () => c.createPrivateKey({ key: { ...jwk, d: jwk.d.slice(2) }, format: "jwk" }),
    () => privateKey.export({ format: "pem", type: "pkcs1" }),
    () => privateKey.export({ format: "der", type: "sec1" }),
    () => c.sign(null, Buffer.from("x"), privateKey),
    () => c.sign("sha256", Buffer.from("x"), privateKey),
    () => c.createSign("sha256").update("x").sign(privateKey),
    () => c.publicEncrypt(publicKey, Buffer.from("x")),
    () => c.diffieHellman({ privateKey, publicKey: other.publicKey }),
  ].map(attempt).join(" "));
}
// The small-order points give the all-zero secret, which is refused.
const x = c.generateKeyPairSync("x448");
const zero = c.createPublicKey({ key: { kty: "OKP", crv: "X448", x: Buffer.alloc(56).toString("base64url") }, format: "jwk" });
lines.push(attempt(() => c.diffieHellman({ privateKey: x.privateKey, publicKey: zero })));
c.generateKeyPair("ed448", (error, publicKey, privateKey) => {
  c.sign(null, Buffer.from("pool"), privateKey, (error2, signature) => {
    c.verify(null, Buffer.from("pool"), publicKey, signature, (error3, valid) => {
      console.log(lines.join("\n") + `\n${error} ${error2} ${error3} ${signature.length} ${valid}`);
    });
  });
});
EOF2
check_kiv forms 0 "ed448 true crv,d,x,kty false 69 73 ed448 {}
refused ERR_MISSING_PASSPHRASE ok object ERR_OSSL_UNSUPPORTED ERR_CRYPTO_INVALID_JWK ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS ok 114 ERR_OSSL_EVP_INVALID_DIGEST_TYPE ERR_CRYPTO_UNSUPPORTED_OPERATION ERR_OSSL_EVP_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE ERR_CRYPTO_INCOMPATIBLE_KEY
x448 true crv,d,x,kty false 68 72 x448 {}
refused ERR_MISSING_PASSPHRASE ok object ERR_OSSL_UNSUPPORTED ERR_CRYPTO_INVALID_JWK ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS ERR_OSSL_EVP_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE ERR_OSSL_EVP_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE ERR_CRYPTO_UNSUPPORTED_OPERATION ERR_OSSL_EVP_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE ERR_CRYPTO_INCOMPATIBLE_KEY
ERR_OSSL_EVP_INVALID_PEER_KEY
null null null 114 true" "" run forms.cjs
cat > web.mjs <<'EOF2'
const s = crypto.subtle;
const hex = (b) => Buffer.from(b).toString("hex");
const b64 = (h) => Buffer.from(h, "hex").toString("base64url");
const attempt = async (f) => { try { const r = await f(); return r instanceof ArrayBuffer ? hex(r) : String(r); } catch (e) { return e.name; } };
// RFC 8032's vector with the context "foo".
const jwk = { kty: "OKP", crv: "Ed448", d: b64("c4eab05d357007c632f3dbb48489924d552b08fe0c353a0d4a1f00acda2c463afbea67c5e8d2877c5e3bc397a659949ef8021e954e0a12274e"),
  x: b64("43ba28f430cdff456ae531545f7ecd0ac834a55d9358c0372bfa0c6c6798c0866aea01eb00742802b8438ea4cb82169c235160627b4c3a9480") };
const key = await s.importKey("jwk", jwk, { name: "Ed448" }, true, ["sign"]);
const publicKey = await s.importKey("jwk", { kty: "OKP", crv: "Ed448", x: jwk.x }, { name: "Ed448" }, true, ["verify"]);
const foo = new TextEncoder().encode("foo"), data = new Uint8Array([3]);
const signature = await s.sign({ name: "Ed448", context: foo }, key, data);
console.log(hex(signature).slice(0, 32), await s.verify({ name: "Ed448", context: foo }, publicKey, signature, data),
  await s.verify({ name: "Ed448" }, publicKey, signature, data), await s.verify({ name: "Ed448", context: foo }, publicKey, signature, new Uint8Array([4])));
console.log(await attempt(() => s.sign({ name: "Ed448", context: new Uint8Array(256) }, key, data)),
  await attempt(() => s.generateKey({ name: "X448" }, true, ["sign"])),
  await attempt(() => s.importKey("raw", new Uint8Array(57), { name: "X448" }, true, [])),
  Object.keys(await s.exportKey("jwk", publicKey)).join(), (await s.exportKey("raw", publicKey)).byteLength);
const pair = await s.generateKey({ name: "X448" }, true, ["deriveBits"]);
const zero = await s.importKey("raw", new Uint8Array(56), { name: "X448" }, true, []);
const bits = await s.deriveBits({ name: "X448", public: pair.publicKey }, pair.privateKey, 100);
console.log(await attempt(() => s.deriveBits({ name: "X448", public: zero }, pair.privateKey, 448)), bits.byteLength, new Uint8Array(bits)[12] & 15,
  (await s.deriveBits({ name: "X448", public: pair.publicKey }, pair.privateKey, null)).byteLength);
EOF2
check_kiv web 0 "d4f8f6131770dd46f40867d6fd5d5055 true false false
OperationError SyntaxError DataError key_ops,ext,crv,x,kty 57
OperationError 13 0 56" "" run web.mjs

# Keys, signatures and secrets made by one side and checked by the other.
cat > interop.cjs <<'EOF2'
const c = require("crypto"), fs = require("fs");
const [mode, file] = process.argv.slice(2);
const message = Buffer.from("exchanged");
if (mode === "make") {
  const ed = c.generateKeyPairSync("ed448"), x = c.generateKeyPairSync("x448"), peer = c.generateKeyPairSync("x448");
  fs.writeFileSync(file, JSON.stringify({
    edPublic: ed.publicKey.export({ format: "pem", type: "spki" }),
    edPrivate: ed.privateKey.export({ format: "der", type: "pkcs8", cipher: "aes-256-cbc", passphrase: "pw" }).toString("base64"),
    signature: c.sign(null, message, ed.privateKey).toString("base64"),
    xPrivate: x.privateKey.export({ format: "pem", type: "pkcs8", cipher: "des-ede3-cbc", passphrase: "pw" }),
    peerPublic: peer.publicKey.export({ format: "jwk" }),
    peerPrivate: peer.privateKey.export({ format: "pem", type: "pkcs8" }),
    secret: c.diffieHellman({ privateKey: x.privateKey, publicKey: peer.publicKey }).toString("base64"),
  }));
} else {
  const d = JSON.parse(fs.readFileSync(file));
  const edPrivate = c.createPrivateKey({ key: Buffer.from(d.edPrivate, "base64"), format: "der", type: "pkcs8", passphrase: "pw" });
  const edPublic = c.createPublicKey(d.edPublic);
  const xPrivate = c.createPrivateKey({ key: d.xPrivate, passphrase: "pw" });
  const peerPublic = c.createPublicKey({ key: d.peerPublic, format: "jwk" });
  console.log(c.verify(null, message, edPublic, Buffer.from(d.signature, "base64")), c.sign(null, message, edPrivate).toString("base64") === d.signature,
    c.diffieHellman({ privateKey: xPrivate, publicKey: peerPublic }).toString("base64") === d.secret,
    c.diffieHellman({ privateKey: c.createPrivateKey(d.peerPrivate), publicKey: c.createPublicKey(xPrivate) }).toString("base64") === d.secret);
}
EOF2
check_kiv interop-make 0 "" "" run interop.cjs make from-kiv.json
check_kiv interop-self 0 "true true true true" "" run interop.cjs check from-kiv.json
if command -v node >/dev/null; then
  out=$(timeout 60 node interop.cjs check from-kiv.json 2>&1)
  [ "$out" = "true true true true" ] || { echo "node reading kiv's Ed448 and X448 keys: $out"; failures=$((failures + 1)); }
  timeout 60 node interop.cjs make from-node.json
  check_kiv interop-node 0 "true true true true" "" run interop.cjs check from-node.json
fi
# Certificates with an Ed448 key and signature, which the library parses but reads no key from.
if command -v openssl >/dev/null; then
  for name in one other; do
    openssl req -x509 -newkey ed448 -keyout "$name.key" -out "$name.crt" -nodes -subj "/CN=$name" -days 2 2>/dev/null
  done
  cat > certificate.cjs <<'EOF2'
const c = require("crypto"), fs = require("fs");
const one = new c.X509Certificate(fs.readFileSync("one.crt"));
const key = c.createPrivateKey(fs.readFileSync("one.key")), other = c.createPrivateKey(fs.readFileSync("other.key"));
const altered = Buffer.from(one.raw);
altered[altered.length - 3] ^= 1;
console.log(one.publicKey.asymmetricKeyType, one.publicKey.equals(c.createPublicKey(key)), c.createPublicKey(fs.readFileSync("one.crt")).equals(one.publicKey),
  one.checkPrivateKey(key), one.verify(one.publicKey), one.checkPrivateKey(other), one.verify(c.createPublicKey(other)),
  new c.X509Certificate(altered).verify(one.publicKey), one.checkPrivateKey(c.generateKeyPairSync("x448").privateKey));
EOF2
  check_kiv certificate 0 "ed448 true true true true false false false false" "" run certificate.cjs
fi
exit $((failures > 0))
