# node:crypto and the global crypto: digests of every algorithm against known values (including the
# runtime's own SHA-3, SHAKE, BLAKE2 and Whirlpool), HMAC, copies and streams, node's errors, PBKDF2, scrypt and
# HKDF sync and async, random values, key objects and the Web Crypto digest, HMAC, AES and derivations.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > digests.cjs <<'EOF2'
const c = require("crypto");
const long = "x".repeat(1000);
for (const a of ["md5", "sha1", "sha256", "sha512", "sha512-256", "sha3-224", "sha3-256", "sha3-512", "shake128", "shake256", "blake2b512", "blake2s256", "whirlpool", "ripemd160", "sha512-224", "RSA-SHA256"]) {
  // Empty input, a short one and one crossing several blocks in two updates.
  const e = c.createHash(a).digest("hex"), s = c.createHash(a).update("abc").digest("base64");
  const l = c.createHash(a).update(long).update(Buffer.alloc(300, 7)).digest("hex").slice(0, 16);
  console.log(a, e.slice(0, 16), s.slice(0, 12), l);
}
for (const a of ["md5", "sha256", "sha3-256", "blake2b512", "whirlpool", "rmd160", "RSA-SHA512/224"])
  console.log("hmac", a, c.createHmac(a, "key").update("The quick brown fox").digest("hex").slice(0, 16), c.createHmac(a, "k".repeat(200)).update("x").digest("hex").slice(0, 16));
console.log(c.createHash("shake256", { outputLength: 40 }).update("a").digest("hex"));
// Outputs longer than the largest fixed digest, a copy with its own length, an HMAC's full width.
const shake = c.createHash("shake128", { outputLength: 100 }).update("a"), shakeCopy = shake.copy({ outputLength: 70 });
console.log(shake.digest("hex").slice(-16), shakeCopy.update("b").digest().length, c.createHmac("sha512", "k").update("a").digest("hex").slice(-16));
const h = c.createHash("sha256").update("a"), k = h.copy();
k.update("b");
console.log(h.digest("hex").slice(0, 16), k.digest("hex").slice(0, 16), c.hash("sha1", "abc"), c.hash("sha256", "abc", "base64"));
console.log(c.createHash("sha1").update("abcd", "hex").digest("hex") === c.createHash("sha1").update(Buffer.from([0xab, 0xcd])).digest("hex"));
console.log(c.createHash("sha1").update(new DataView(new ArrayBuffer(2))).digest("hex"), c.createHash("sha256").digest("nope").length);
console.log(c.getHashes().includes("sha3-256"), c.getHashes().includes("sha256"), c.getHashes().includes("whirlpool"));
// Lengths either side of where the padding spills into a second block (64- and 128-byte blocks).
for (const a of ["ripemd160", "sha512-224"])
  console.log(a, [55, 56, 63, 64, 111, 112, 127, 128].map(n => c.createHash(a).update("q".repeat(n)).digest("hex").slice(0, 6)).join(" "));
// And either side of the sponge's rate (136 bytes for SHA3-256, 168 for SHAKE128).
for (const a of ["sha3-256", "shake128"])
  console.log(a, [135, 136, 137, 167, 168, 169, 271, 272].map(n => c.createHash(a).update("q".repeat(n)).digest("hex").slice(0, 6)).join(" "));
// BLAKE2 keeps a full block back for the final flag and takes whole blocks straight from a long
// input: lengths around the block, fed whole and in chunks that end on and off the boundary, keyed too.
const patterned = Buffer.alloc((1 << 20) + 1, 0).map((_, i) => i * 131 + 7);
for (const a of ["blake2b512", "blake2s256"])
  console.log(a, [0, 1, 63, 64, 65, 127, 128, 129, 256, 1 << 20, (1 << 20) + 1].map(n => {
    const input = patterned.subarray(0, n), whole = c.createHash(a).update(input).digest("hex");
    const chunked = [1, 64, 97, 128, 4096].every(size => {
      const h = c.createHash(a);
      for (let at = 0; at < n; at += size) h.update(input.subarray(at, at + size));
      return h.digest("hex") === whole;
    });
    return whole.slice(0, 6) + (chunked ? "" : "!") + c.createHmac(a, "key").update(input).digest("hex").slice(0, 4);
  }).join(" "));
EOF2
check_run digests 0 "md5 d41d8cd98f00b204 kAFQmDzST7DW bb7479c523ceadab
sha1 da39a3ee5e6b4b0d qZk+NkcGgWq6 43bb9e84672249c6
sha256 e3b0c44298fc1c14 ungWv48Bz+pB 3f1af0486a1be452
sha512 cf83e1357eefb8bd 3a81oZNherrM 635f79f60a1e083d
sha512-256 c672b8d1ef56ed28 UwSOJoGUHvmb b1941d6e9af8c656
sha3-224 6b4e03423667dbb7 5kKCTD+M8krQ 8af3e3f409751278
sha3-256 a7ffc6f8bf1ed766 Ophdp0/iJbIE d0236491e5e93730
sha3-512 a69f73cca23a9ac5 t1GFCxpXFopW 823a4ecbfa63341b
shake128 7f9c2ba4e88f827d WIEJLdgYv1z4 70b579c7f91a0c35
shake256 46b9dd2b0ba88d13 SDNmYBNgqHcc d1108a76e4bb3bff
blake2b512 786a02f742015903 uoClP5gcTQ1q 5371aae6e6c419b2
blake2s256 69217a3079908094 UIxejDJ8FOLh 3056536e004766a2
whirlpool 19fa61d75522a466 TiRIpMb0hrsW ae3bfb6c1a7233d8
ripemd160 9c1185a5c5e9fc54 jrII9+BdmHqb 09fcfd3438a34665
sha512-224 6ed0dd02806fa89e RjQnD3B7alTa 46e868b6efa7f251
RSA-SHA256 e3b0c44298fc1c14 ungWv48Bz+pB 3f1af0486a1be452
hmac md5 d006bc60c92ff6e5 033c26afc9bb0302
hmac sha256 203d1e5cedd2d18f a34abd1b081e7509
hmac sha3-256 f7005cd351f68062 00a087ab4e0597c2
hmac blake2b512 5c169e8a18362381 6d57f83aca2d737c
hmac whirlpool b16aae4ac5515a0d 3cd3af1e5022f71f
hmac rmd160 e877bf284add1cea 0e787bed01410e50
hmac RSA-SHA512/224 154e8362ba385695 069db33e12fdc927
867e2cb04f5a04dcbd592501a5e8fe9ceaafca50255626ca736c138042530ba436b7b1ec0e06a279
c13e523ccf93ad39 70 42a5bb203c0900c7
ca978112ca1bbdca fb8e20fc2e4c3f24 a9993e364706816aba3e25717850c26c9cd0d89d ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=
true
1489f923c4dca729178b3e3233458550d8dddf29 32
true true true
ripemd160 437b3e 95444c 5f037d 07076a 0e360f b9c621 b9d5ca 2b9e84
sha512-224 ba14c2 d7eb32 cbc1de bf43d5 19d105 8e2ca3 7e85ec 9f4494
sha3-256 1aea92 971724 7df3b1 a75269 02621b 20a2b6 434ac1 688915
shake128 fe331d 203f91 ee229b b8f81f 1570af e3d4a7 9893af 34c2a9
blake2b512 786a02019f dc19b609cd 33bf6f3a15 d104d61521 d172391307 268e9ac130 69e9dbdbaa e0591f5256 2788dcc43f b49544b836 8c9cb235c5
blake2s256 69217a6714 6b821f7449 9887b546f6 e4a0f2a285 c1ddb0d5b2 f4d4458b60 c0c3ca3cbf 30210f0624 082df0fec3 3281ceb020 24c4626499" "" digests.cjs

cat > errors.cjs <<'EOF2'
const c = require("crypto");
const calls = [() => c.createHash("nope"), () => c.createHash(5), () => c.createHash("sha256", { outputLength: 16 }),
  () => c.createHmac("nope", "k"), () => { const h = c.createHash("sha1"); h.digest(); h.digest(); },
  () => { const h = c.createHash("sha1"); h.digest(); h.update("x"); }, () => c.createHash("sha1").update("abc", "hex"),
  () => c.createHash("sha1").update(new ArrayBuffer(3)), () => c.timingSafeEqual(Buffer.alloc(2), Buffer.alloc(3)),
  () => c.pbkdf2Sync("a", "b", 0, 10, "sha1"), () => c.pbkdf2Sync("a", "b", 1, 10, "nope"), () => c.hkdfSync("sha256", "a", "b", "c", 255 * 32 + 1),
  () => c.scryptSync("a", "b", 10, { N: 3 }), () => c.randomInt(0), () => c.randomBytes(-1),
  () => c.webcrypto.getRandomValues(new Float32Array(2)), () => c.webcrypto.getRandomValues(new Uint8Array(65537)),
  () => c.setEngine("dynamic"), () => c.setEngine(), () => c.setFips(true)];
for (const call of calls) {
  try { call(); console.log("no error"); } catch (e) { console.log(e.code, e.name, e.message); }
}
const m = c.createHmac("sha256", "k");
m.digest();
console.log(m.digest().length, JSON.stringify(m.digest("hex")));
EOF2
check_run errors 0 "undefined Error Digest method not supported
ERR_INVALID_ARG_TYPE TypeError The \"algorithm\" argument must be of type string. Received type number (5)
ERR_OSSL_EVP_NOT_XOF_OR_INVALID_LENGTH Error error:030000B2:digital envelope routines::not XOF or invalid length
ERR_CRYPTO_INVALID_DIGEST TypeError Invalid digest: nope
ERR_CRYPTO_HASH_FINALIZED Error Digest already called
ERR_CRYPTO_HASH_FINALIZED Error Digest already called
ERR_INVALID_ARG_VALUE TypeError The argument 'encoding' is invalid for data of length 3. Received 'hex'
ERR_INVALID_ARG_TYPE TypeError The \"data\" argument must be of type string or an instance of Buffer, TypedArray, or DataView. Received an instance of ArrayBuffer
ERR_CRYPTO_TIMING_SAFE_EQUAL_LENGTH RangeError Input buffers must have the same byte length
ERR_OUT_OF_RANGE RangeError The value of \"iterations\" is out of range. It must be >= 1 && <= 2147483647. Received 0
ERR_CRYPTO_INVALID_DIGEST TypeError Invalid digest: nope
ERR_CRYPTO_INVALID_KEYLEN RangeError Invalid key length
ERR_CRYPTO_INVALID_SCRYPT_PARAMS RangeError Invalid scrypt params
ERR_OUT_OF_RANGE RangeError The value of \"max\" is out of range. It must be greater than the value of \"min\" (0). Received 0
ERR_OUT_OF_RANGE RangeError The value of \"size\" is out of range. It must be >= 0 && <= 2147483647. Received -1
17 TypeMismatchError The data argument must be an integer-type TypedArray
22 QuotaExceededError The requested length exceeds 65,536 bytes
ERR_CRYPTO_CUSTOM_ENGINE_NOT_SUPPORTED Error Custom engines not supported by BoringSSL
ERR_CRYPTO_CUSTOM_ENGINE_NOT_SUPPORTED Error Custom engines not supported by BoringSSL
ERR_CRYPTO_INITIALIZATION_FAILED Error Cannot set FIPS mode in a non-FIPS build.
0 \"\"" "" errors.cjs

cat > derive.cjs <<'EOF2'
const c = require("crypto");
console.log(c.pbkdf2Sync("pw", "salt", 1000, 20, "sha256").toString("hex"), c.pbkdf2Sync("pw", "salt", 3, 40, "sha3-256").toString("hex"));
console.log(Buffer.from(c.hkdfSync("sha256", "a", "b", "c", 20)).toString("hex"), Buffer.from(c.hkdfSync("sha3-256", "a", "b", "c", 40)).toString("hex"));
console.log(c.scryptSync("pw", "salt", 16, { N: 1024, r: 2, p: 3 }).toString("hex"));
const lines = [];
let left = 7;
const done = (line) => { lines.push(line); if (--left === 0) console.log(lines.sort().join("\n")); };
c.pbkdf2("pw", "salt", 1000, 20, "sha256", (e, k) => done("pbkdf2 " + e + " " + k.toString("hex")));
c.scrypt("pw", "salt", 16, (e, k) => done("scrypt " + e + " " + k.toString("hex")));
c.hkdf("sha256", "a", "b", "c", 20, (e, k) => done("hkdf " + e + " " + Buffer.from(k).toString("hex")));
c.randomBytes(4, (e, b) => done("randomBytes " + e + " " + b.length));
c.randomFill(new Uint32Array(4), 1, (e, b) => done("randomFill " + e + " " + b.length));
c.randomInt(5, 10, (e, n) => done("randomInt " + e + " " + (n >= 5 && n < 10)));
const uuid = c.randomUUID();
done("uuid " + /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(uuid) + " " + (uuid !== crypto.randomUUID()));
EOF2
check_run derive 0 "0a38253555ce37f5c72a6b703f996814ebf241f2 aed9faa5b67ac0547e5e2d5de5354f5b2be85356663c59acd5fc0e8105a9552882dfed84c71f4a7e
d4add6076d3172a113ecf1669c477fcde92b0826 ad926d82dc091e91276cf01ce56d9ceb2e6efab9872560111d391f0c0f22732ccb75c3960edd93a1
aa0c6a77d38d6d6f918863dc99c3aa85
hkdf null d4add6076d3172a113ecf1669c477fcde92b0826
pbkdf2 null 0a38253555ce37f5c72a6b703f996814ebf241f2
randomBytes null 4
randomFill null 4
randomInt undefined true
scrypt null c0b515908e61334cae6d6003c00be60e
uuid true true" "" derive.cjs

cat > web.cjs <<'EOF2'
const c = require("crypto");
(async () => {
  const s = crypto.subtle;
  console.log(s === c.webcrypto.subtle, crypto instanceof Crypto, typeof CryptoKey, Buffer.from(await s.digest("SHA-256", Buffer.from("abc"))).toString("hex").slice(0, 16));
  const key = await s.importKey("raw", Buffer.from("secret"), { name: "HMAC", hash: "SHA-256" }, true, ["sign", "verify"]);
  const sig = await s.sign("HMAC", key, Buffer.from("msg"));
  console.log(Buffer.from(sig).toString("hex").slice(0, 16), await s.verify("HMAC", key, sig, Buffer.from("msg")), await s.verify("HMAC", key, sig, Buffer.from("msh")));
  console.log(JSON.stringify(await s.exportKey("jwk", key)), key.algorithm.length, key.type, key instanceof CryptoKey);
  const base = await s.importKey("raw", Buffer.from("pw"), "PBKDF2", false, ["deriveBits"]);
  console.log(Buffer.from(await s.deriveBits({ name: "PBKDF2", hash: "SHA-256", salt: Buffer.from("salt"), iterations: 1000 }, base, 160)).toString("hex"));
  for (const bad of [() => s.digest("MD5", Buffer.from("x")), () => s.sign("HMAC", base, Buffer.from("x")), () => s.importKey("raw", Buffer.alloc(0), { name: "HMAC", hash: "SHA-1" }, true, ["sign"])])
    await bad().then(() => console.log("no error"), (e) => console.log(e.name, e.message));
  const k = c.KeyObject.from(key);
  console.log(k.type, k.symmetricKeySize, c.createHmac("sha256", k).update("msg").digest("hex") === Buffer.from(sig).toString("hex"), k.equals(c.createSecretKey("secret", "utf8")));
  try { new CryptoKey(); } catch (e) { console.log(e.name, e.message); }
})();
EOF2
check_run web 0 "true true function ba7816bf8f01cfea
fe4f9c418f683f03 true false
{\"key_ops\":[\"sign\",\"verify\"],\"ext\":true,\"kty\":\"oct\",\"k\":\"c2VjcmV0\",\"alg\":\"HS256\"} 48 secret true
0a38253555ce37f5c72a6b703f996814ebf241f2
NotSupportedError Unrecognized algorithm name
InvalidAccessError Unable to use this key to sign
DataError Zero-length key is not supported
secret 6 true true
TypeError Illegal constructor" "" web.cjs
cat > aes.cjs <<'EOF2'
// AES-CBC, CTR (a 4-bit counter that wraps inside the block), GCM with additional data and a short
// tag, CFB-8 and key wrap, each round-tripped; the ciphertexts are node's (CFB-8: its createCipheriv).
const s = crypto.subtle;
(async () => {
  const raw = Buffer.alloc(16, 1), iv = Buffer.alloc(16, 2), msg = Buffer.from("hello world, this is a longer message!");
  for (const name of ["AES-CBC", "AES-CTR", "AES-GCM", "AES-CFB-8"]) {
    const k = await s.importKey("raw", raw, name, true, ["encrypt", "decrypt"]);
    const alg = name === "AES-CTR" ? { name, counter: iv, length: 64 } : name === "AES-GCM" ? { name, iv: iv.subarray(0, 12), additionalData: Buffer.from("ad"), tagLength: 96 } : { name, iv };
    const ct = await s.encrypt(alg, k, msg);
    console.log(name, Buffer.from(ct).toString("hex").slice(0, 24), ct.byteLength, Buffer.from(await s.decrypt(alg, k, ct)).toString() === msg.toString(), (await s.exportKey("jwk", k)).alg);
  }
  const ctr = await s.importKey("raw", raw, "AES-CTR", false, ["encrypt"]);
  const wrapped = await s.encrypt({ name: "AES-CTR", counter: Buffer.alloc(16, 0xff), length: 4 }, ctr, Buffer.alloc(48));
  console.log(Buffer.from(wrapped).toString("hex").slice(64));
  const kw = await s.importKey("raw", Buffer.alloc(32, 3), "AES-KW", false, ["wrapKey", "unwrapKey"]);
  const inner = await s.importKey("raw", Buffer.alloc(16, 4), "AES-GCM", true, ["encrypt"]);
  const sealed = await s.wrapKey("raw", inner, kw, "AES-KW");
  const back = await s.unwrapKey("raw", sealed, kw, "AES-KW", "AES-GCM", true, ["encrypt"]);
  console.log(Buffer.from(sealed).toString("hex").slice(0, 16), Buffer.from(await s.exportKey("raw", back)).toString("hex"));
  // CFB-8 over many blocks of feedback with a 256-bit key, and from a generated key.
  const cfb = await s.importKey("jwk", { kty: "oct", k: Buffer.alloc(32, 5).toString("base64url"), alg: "A256CFB8" }, "AES-CFB-8", false, ["encrypt"]);
  const long = await s.encrypt({ name: "AES-CFB-8", iv }, cfb, Buffer.alloc(1000, 9));
  const made = await s.generateKey({ name: "AES-CFB-8", length: 192 }, true, ["encrypt", "decrypt"]);
  const round = await s.decrypt({ name: "AES-CFB-8", iv }, made, await s.encrypt({ name: "AES-CFB-8", iv }, made, msg));
  console.log(require("crypto").createHash("sha256").update(Buffer.from(long)).digest("hex").slice(0, 16), made.algorithm.length, Buffer.from(round).equals(msg));
  const gcm = await s.importKey("raw", raw, "AES-GCM", false, ["decrypt"]);
  for (const bad of [() => s.decrypt({ name: "AES-GCM", iv: Buffer.alloc(12) }, gcm, Buffer.alloc(32)),
    () => s.importKey("raw", Buffer.alloc(15), "AES-CBC", false, ["encrypt"]), () => s.importKey("raw", raw, "AES-CBC", false, []),
    () => s.encrypt({ name: "AES-CFB-8", iv: iv.subarray(0, 12) }, cfb, msg)])
    await bad().then(() => console.log("no error"), (e) => console.log(e.name));
})();
EOF2
check_run aes 0 "AES-CBC 71db388103a663f908aa2453 48 true A128CBC
AES-CTR 7fb3789f168942ff0585315b 38 true A128CTR
AES-GCM 3b817c0fa90e3113e58c6a18 50 true A128GCM
AES-CFB-8 7f1f27786b3aefe7e6ce5e3d 38 true A128CFB8
0bc2f5627b72348bd280d3a41d3d9787
3a063c5b7c27e84a 04040404040404040404040404040404
dc6752b2702c59f1 192 true
OperationError
DataError
SyntaxError
OperationError" "" aes.cjs
cat > hashers.cjs <<'EOF2'
// Kiv.CryptoHasher (digest hashers start over after digest, HMACs are spent) and the fixed classes.
const t = (f) => { try { console.log(f()); } catch (e) { console.log(e.code, e.message); } };
t(() => new Kiv.CryptoHasher("SHA256").update("abc").digest("hex"));
t(() => { const h = new Kiv.CryptoHasher("sha256"); h.update("abc"); const a = h.digest("hex"); h.update("abc"); return a === h.digest("hex") && h.algorithm; });
t(() => new Kiv.CryptoHasher("sha3-256").update("616263", "hex").digest("base64"));
t(() => new Kiv.CryptoHasher("SHAKE128"));
t(() => new Kiv.CryptoHasher("sha256", "key").update("msg").digest("hex").slice(0, 16));
t(() => { const h = new Kiv.CryptoHasher("sha256", "key"); h.digest(); h.digest(); });
t(() => Kiv.CryptoHasher.hash("sha1", "abc", "hex"));
t(() => Kiv.CryptoHasher.hash("sha256"));
t(() => Kiv.CryptoHasher.hash("nope", "x"));
t(() => { const a = new Uint8Array(64); return new Kiv.CryptoHasher("sha1").update("abc").digest(a) === a && a[0]; });
t(() => new Kiv.CryptoHasher("sha1").digest(new Uint8Array(32)));
t(() => { const h = new Kiv.CryptoHasher("sha256").update("a"); const c = h.copy(); h.update("b"); c.update("b"); return h.digest("hex") === c.digest("hex"); });
t(() => Kiv.SHA256.hash("abc", "hex").slice(0, 16) + " " + Kiv.SHA256.byteLength + " " + Kiv.MD4.hash("abc", "hex") + " " + (Kiv.SHA512_256.hash("abc") instanceof Uint8Array));
t(() => { const h = new Kiv.MD5(); h.digest(); h.update("x"); });
t(() => new Kiv.CryptoHasher("ripemd160", "key").update("fox").digest("hex") + " " + Kiv.CryptoHasher.hash("SHA512-224", "abc", "hex"));
EOF2
check_run hashers 0 "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad
sha256
Ophdp0/iJbIEXBcta9OQvYVfCG4+nVJbRr/iRRFDFTI=
undefined Unsupported algorithm SHAKE128
2d93cbc1be167bcb
undefined HMAC has been consumed and is no longer usable
a9993e364706816aba3e25717850c26c9cd0d89d
undefined expected blob, string or buffer
undefined Unsupported algorithm \"nope\"
169
undefined TypedArray must be at least 64 bytes
true
ba7816bf8f01cfea 32 a448017aaf21d8525fc10ae87aa6729d true
ERR_INVALID_STATE MD5 hasher already digested, create a new instance to update
bb2a8e4e59d022d9a2f3470336658aa056934af2 4634270f707b6a54daae7530460842e20e37ed265ceee9a43e8924aa" "" hashers.cjs
# randomBytes's old names: one DEP0115 warning under --pending-deprecation or
# NODE_PENDING_DEPRECATION=1, none otherwise; an assignment replaces the alias.
cat > aliases.cjs <<'EOF2'
process.on("warning", (w) => console.log(w.code, w.message));
const c = require("crypto");
console.log(c.pseudoRandomBytes(2).length, c.prng(3).length, c.rng(4).length, Object.keys(c).includes("rng"));
c.rng = 5;
console.log(c.rng);
EOF2
check_kiv aliases-pending 0 "2 3 4 false
5
DEP0115 crypto.pseudoRandomBytes is deprecated." "" --pending-deprecation aliases.cjs
check_kiv aliases 0 "2 3 4 false
5" "" aliases.cjs
NODE_PENDING_DEPRECATION=1 check_kiv aliases-env 0 "2 3 4 false
5
DEP0115 crypto.pseudoRandomBytes is deprecated." "" aliases.cjs

# Dropped hashes, running or digested, plain or keyed, are collected as they go: 600,000 of them
# grow the process by about 40 MB under node; 120 MB is the bound (it grew by 330 MB when the
# collector let garbage pile up and did not see the native contexts).
cat > dropped.cjs <<'EOF2'
const c = require("crypto");
const key = c.createSecretKey(Buffer.alloc(32, 1));
const megabytes = () => process.memoryUsage.rss() / 1048576;
const start = megabytes();
let sink = 0;
for (let i = 0; i < 200000; i++) {
  sink += c.createHash("sha256").update("input " + i).digest()[0];
  c.createHash("sha512").update("left running");
  sink += c.createHmac("sha256", key).update("x").digest()[1];
}
const growth = megabytes() - start;
console.log(growth < 120 ? "bounded" : `grew by ${Math.round(growth)} MB`, sink > 0);
EOF2
check_run dropped 0 "bounded true" "" dropped.cjs

exit $((failures > 0))
