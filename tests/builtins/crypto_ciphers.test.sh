# node:crypto's ciphers, Diffie-Hellman and ECDH: Cipheriv/Decipheriv of every mode fed in uneven
# pieces (the outputs are node's), authentication tags, key wrap and streams; key agreements with
# fixed private keys (public keys and secrets as node computes them); and the errors of bad
# arguments, states and tags; prime checks and generation; the password ciphers.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > ciphers.cjs <<'EOF2'
const c = require("crypto");
const pattern = (n, seed) => Buffer.from(Array.from({ length: n }, (_, i) => (i * 31 + seed) & 255));
const plain = pattern(100, 7);
// Each cipher fed in uneven pieces, so partial blocks and keystream carry over between updates.
const cases = [["aes-128-cbc", 16, 16], ["aes-256-cbc", 32, 16], ["aes-192-ecb", 24, 0], ["aes-128-ctr", 16, 16],
  ["aes-256-ofb", 32, 16], ["aes-128-cfb", 16, 16], ["aes-256-cfb8", 32, 16], ["des-ede3-cbc", 24, 8], ["des-ede3", 24, 0],
  ["aes-256-gcm", 32, 12], ["aes-128-gcm", 16, 7], ["chacha20-poly1305", 32, 12]];
for (const [name, keyLength, ivLength] of cases) {
  const key = pattern(keyLength, 1), iv = ivLength ? pattern(ivLength, 2) : null;
  const aead = /gcm|poly/.test(name);
  const cipher = c.createCipheriv(name, key, iv);
  if (aead) cipher.setAAD(Buffer.from("header"));
  const out = Buffer.concat([cipher.update(plain.subarray(0, 7)), cipher.update(plain.subarray(7, 71)), cipher.update(plain.subarray(71)), cipher.final()]);
  const tag = aead ? cipher.getAuthTag().toString("hex") : "";
  const decipher = c.createDecipheriv(name, key, iv);
  if (aead) { decipher.setAAD(Buffer.from("header")); decipher.setAuthTag(Buffer.from(tag, "hex")); }
  const back = Buffer.concat([decipher.update(out.subarray(0, 33)), decipher.update(out.subarray(33)), decipher.final()]);
  console.log(name, out.length, c.createHash("sha256").update(out).digest("hex").slice(0, 24), tag, back.equals(plain));
}
// Strings in and out, with an output encoding that must not split characters.
const k = pattern(32, 3), v = pattern(16, 4);
const e = c.createCipheriv("aes-256-cbc", k, v);
const hex = e.update("héllo wörld, ünïcode", "utf8", "hex") + e.final("hex");
const d = c.createDecipheriv("aes-256-cbc", k, v);
console.log(hex, d.update(hex, "hex", "utf8") + d.final("utf8"));
const ch = c.createCipheriv("chacha20-poly1305", pattern(32, 5), pattern(12, 6), { authTagLength: 8 });
console.log(ch.update("abc", "utf8", "base64") + ch.final("base64"), ch.getAuthTag().toString("hex"));
// Key wrap: one update wraps the whole input.
for (const [name, input] of [["id-aes128-wrap", pattern(16, 9)], ["id-aes256-wrap", pattern(32, 9)], ["id-aes192-wrap-pad", pattern(5, 9)], ["id-aes128-wrap-pad", pattern(20, 9)]]) {
  const key = pattern(c.getCipherInfo(name).keyLength, 8);
  const iv = Buffer.from(name.endsWith("pad") ? "A65959A6" : "A6A6A6A6A6A6A6A6", "hex");
  const w = c.createCipheriv(name, key, iv);
  const wrapped = Buffer.concat([w.update(input), w.final()]);
  const u = c.createDecipheriv(name, key, iv);
  console.log(name, wrapped.toString("hex"), Buffer.concat([u.update(wrapped), u.final()]).equals(input));
}
// Padding off: whole blocks pass, a partial block fails in final.
const np = c.createCipheriv("aes-128-ecb", pattern(16, 1), null).setAutoPadding(false);
console.log(np.update(pattern(32, 1)).toString("hex").slice(0, 16), np.final().length);
// As a stream.
const s = c.createCipheriv("aes-128-ctr", pattern(16, 1), pattern(16, 2));
const chunks = [];
s.on("data", (chunk) => chunks.push(chunk));
s.on("end", () => console.log("stream", Buffer.concat(chunks).toString("hex").slice(0, 32)));
s.write(plain.subarray(0, 50));
s.end(plain.subarray(50));
EOF2
check_run ciphers 0 "aes-128-cbc 112 1dc6f03e281b0fc61e9a5950  true
aes-256-cbc 112 be440c3fa1d052837c0a2d68  true
aes-192-ecb 112 871138872af918c1855a7836  true
aes-128-ctr 100 e37d2911ace0148900ab1ab4  true
aes-256-ofb 100 4b17ef615178dd761afb572e  true
aes-128-cfb 100 7f45fcc832df4fa4a5e8258a  true
aes-256-cfb8 100 0ee27270ae4037b37f1b70c2  true
des-ede3-cbc 104 ee347cdc11121fbce0c87393  true
des-ede3 104 1d0d59dadf35b520ce342d8b  true
aes-256-gcm 100 9f1d14620a8ddaf427373090 d1f488d19e97b1f59e009c798b71fa37 true
aes-128-gcm 100 92889015cab1bec8715b68c3 5144a9ad52fe4fc56e511b9a3939c565 true
chacha20-poly1305 100 5fc8956c27b1b99da310f573 11ceacf507163fe209dda72ea569f621 true
fcea76c18993e05a735e4440b473d1bf772487392e49a45ee92633f3396a3f8e héllo wörld, ünïcode
1E7j e5911b5d4ccb8d87
id-aes128-wrap e6eba9db031f478ae81e3686f703bffc6f70eea416cd6d8e true
id-aes256-wrap 99ab382801e27a5ab1edb3d5f681b059574eead4b2350702f30f3c9a076a3f9bcb32569e8fc1f1ff true
id-aes192-wrap-pad df48e0e6708f8c1e8d161ab76b01222e true
id-aes128-wrap-pad 5334e0c1ca6aa16f0685cc3315bf02f4f57fd4868d4bd8a7eb8feed1f2bf46b1 true
18451951c93b45a8 0
stream d710b3802a80785a183e82a399c0714b" "" ciphers.cjs

cat > agreements.cjs <<'EOF2'
const c = require("crypto");
const pattern = (n, seed) => Buffer.from(Array.from({ length: n }, (_, i) => (i * 31 + seed) & 255));
const digest = (b) => c.createHash("sha256").update(b).digest("hex").slice(0, 24);
// Fixed private keys, so both sides' public keys and the secret are known answers.
for (const [curve, size] of [["prime256v1", 32], ["secp384r1", 48], ["secp521r1", 66], ["secp224r1", 28]]) {
  const a = c.createECDH(curve), b = c.createECDH(curve);
  a.setPrivateKey(pattern(size, 11).fill(0, 0, 1));
  b.setPrivateKey(pattern(size, 12).fill(0, 0, 1));
  const secret = a.computeSecret(b.getPublicKey());
  console.log(curve, digest(a.getPublicKey()), a.getPublicKey("hex", "compressed").slice(0, 10), digest(secret), secret.length,
    secret.equals(b.computeSecret(a.getPublicKey("base64"), "base64")),
    c.ECDH.convertKey(a.getPublicKey(null, "compressed"), curve, null, "hex", "uncompressed") === a.getPublicKey("hex"));
}
const x = c.createECDH("prime256v1");
x.setPublicKey(c.createECDH("prime256v1").setPrivateKey(pattern(32, 3)).getPublicKey());
console.log("set public", x.getPublicKey("hex").slice(0, 16));
for (const group of ["modp14", "modp15"]) {
  const a = c.getDiffieHellman(group), b = c.createDiffieHellman(c.getDiffieHellman(group).getPrime(), 2);
  const bPrivate = pattern(32, 16);
  b.setPrivateKey(bPrivate);
  b.generateKeys();
  // A group object has no setters: its key pair is random, so only the agreement is compared.
  a.generateKeys();
  const secret = a.computeSecret(b.getPublicKey());
  console.log(group, digest(b.getPublicKey()), secret.length, secret.equals(b.computeSecret(a.getPublicKey("hex"), "hex")), b.getPrivateKey().equals(bPrivate), a.getGenerator("hex"));
}
const p = c.createDiffieHellman(c.getDiffieHellman("modp14").getPrime("hex"), "hex", "05", "hex");
console.log(p.getGenerator("hex"), p.getPrime().length, p.setPublicKey(Buffer.from([1])).getPublicKey("hex"));
EOF2
check_run agreements 0 "prime256v1 441e38dd0251979299601006 03b854c510 b4a0cbcc19e525ee3a32675f 32 true true
secp384r1 9f2c109bef1c8e73d0c34157 02589f138c 7a48904b05dc22c9c04ad280 48 true true
secp521r1 4f929985c0afff238a85ab19 0301c3b565 758d1458fb98731bb24480b6 66 true true
secp224r1 181b1c0fc28785f0da887424 02f7648977 39ab0a7b12c3d0dc156e2373 28 true true
set public 0460235ff90dcdaf
modp14 849a5bee254b82a5cef471b8 256 true true 02
modp15 bd8dc9c5c6f3b111a98ae244 384 true true 02
05 256 01" "" agreements.cjs

cat > errors.cjs <<'EOF2'
const c = require("crypto");
const k16 = Buffer.alloc(16), k32 = Buffer.alloc(32), iv16 = Buffer.alloc(16), iv12 = Buffer.alloc(12);
const sealed = (name, key, iv, options) => { const e = c.createCipheriv(name, key, iv, options); e.update("secret"); e.final(); return e.getAuthTag(); };
const calls = {
  "unknown cipher": () => c.createCipheriv("aes-128-nope", k16, iv16),
  "name not a string": () => c.createCipheriv(5, k16, iv16),
  "cbc without iv": () => c.createCipheriv("aes-128-cbc", k16, null),
  "cbc short iv": () => c.createCipheriv("aes-128-cbc", k16, Buffer.alloc(15)),
  "ecb one-byte iv": () => c.createCipheriv("aes-128-ecb", k16, Buffer.alloc(1)),
  "gcm empty iv": () => c.createCipheriv("aes-256-gcm", k32, Buffer.alloc(0)),
  "chacha long iv": () => c.createCipheriv("chacha20-poly1305", k32, Buffer.alloc(13)),
  "short key": () => c.createCipheriv("aes-256-cbc", k16, iv16),
  "iv undefined": () => c.createCipheriv("aes-128-cbc", k16, undefined),
  "gcm tag length 3": () => c.createCipheriv("aes-128-gcm", k16, iv12, { authTagLength: 3 }),
  "tag length -1": () => c.createCipheriv("aes-128-gcm", k16, iv12, { authTagLength: -1 }),
  "tag length 1.5": () => c.createCipheriv("aes-128-gcm", k16, iv12, { authTagLength: 1.5 }),
  "getAuthTag before final": () => c.createCipheriv("aes-128-gcm", k16, iv12).getAuthTag(),
  "final twice": () => { const e = c.createCipheriv("aes-128-cbc", k16, iv16); e.final(); e.final(); },
  "update after final": () => { const e = c.createCipheriv("aes-128-cbc", k16, iv16); e.final(); e.update("x"); },
  "setAAD on cbc": () => c.createCipheriv("aes-128-cbc", k16, iv16).setAAD(Buffer.from("a")),
  "setAuthTag twice": () => c.createDecipheriv("aes-128-gcm", k16, iv12).setAuthTag(Buffer.alloc(16)).setAuthTag(Buffer.alloc(16)),
  "gcm tag of 5": () => c.createDecipheriv("aes-128-gcm", k16, iv12).setAuthTag(Buffer.alloc(5)),
  "gcm tag not the given length": () => c.createDecipheriv("aes-128-gcm", k16, iv12, { authTagLength: 8 }).setAuthTag(Buffer.alloc(16)),
  "gcm wrong tag": () => { const d = c.createDecipheriv("aes-128-gcm", k16, iv12); d.setAuthTag(Buffer.alloc(16)); d.update(Buffer.alloc(6)); d.final(); },
  "gcm no tag": () => { const d = c.createDecipheriv("aes-128-gcm", k16, iv12); d.update(Buffer.alloc(6)); d.final(); },
  "chacha wrong tag": () => { const t = sealed("chacha20-poly1305", k32, iv12); t[0] ^= 1; const d = c.createDecipheriv("chacha20-poly1305", k32, iv12); d.setAuthTag(t); d.update("x"); d.final(); },
  "chacha no tag, then a tag": () => {
    const e = c.createCipheriv("chacha20-poly1305", k32, iv12); e.final();
    const d = c.createDecipheriv("chacha20-poly1305", k32, iv12);
    try { d.final(); } catch (error) { console.log("  first:", error.message); }
    d.setAuthTag(e.getAuthTag()); d.final();
  },
  "padding off, partial block": () => { const e = c.createCipheriv("aes-128-cbc", k16, iv16); e.setAutoPadding(); e.update(Buffer.alloc(15)); e.final(); },
  "odd hex data": () => c.createCipheriv("aes-128-cbc", k16, iv16).update("abc", "hex"),
  "unknown input encoding": () => c.createCipheriv("aes-128-cbc", k16, iv16).update("abc", "nope"),
  "ArrayBuffer data": () => c.createCipheriv("aes-128-cbc", k16, iv16).update(new ArrayBuffer(4)),
  "output encoding changed": () => { const e = c.createCipheriv("aes-128-cbc", k16, iv16); e.update("a", "utf8", "hex"); e.final("base64"); },
  "public key object as key": () => c.createCipheriv("aes-128-cbc", { type: "x" }, iv16),
  "cipherInfo of true": () => c.getCipherInfo(true),
  "cipherInfo options null": () => c.getCipherInfo("aes-128-cbc", null),
  "ECDH unknown curve": () => c.createECDH("P-256"),
  "ECDH curve not offered": () => c.createECDH("brainpoolP256r1"),
  "ECDH no private key": () => c.createECDH("prime256v1").getPrivateKey(),
  "ECDH no key pair": () => c.createECDH("prime256v1").computeSecret(c.createECDH("prime256v1").generateKeys()),
  "ECDH computeSecret()": () => c.createECDH("prime256v1").computeSecret(),
  "ECDH bad format": () => c.createECDH("prime256v1").generateKeys(undefined, "COMPRESSED"),
  "ECDH hybrid": () => {
    const h = c.createECDH("prime256v1").generateKeys(undefined, "hybrid");
    const u = c.ECDH.convertKey(h, "prime256v1", undefined, undefined, "uncompressed");
    if (h[0] !== 6 + (h[64] & 1) || !u.subarray(1).equals(h.subarray(1))) throw new Error(`hybrid ${h.toString("hex")}`);
  },
  "ECDH zero private key": () => c.createECDH("prime256v1").setPrivateKey(Buffer.alloc(32)),
  "ECDH bad peer": () => { const e = c.createECDH("prime256v1"); e.generateKeys(); e.computeSecret(Buffer.from([4, 1, 2])); },
  "DH size 1": () => c.createDiffieHellman(1),
  "DH generator 1": () => c.createDiffieHellman(512, 1),
  "DH size with string generator": () => c.createDiffieHellman(512, "02"),
  "DH no arguments": () => c.createDiffieHellman(),
  "DH generator true": () => c.createDiffieHellman(Buffer.alloc(8, 255), true),
  "DH group unknown": () => c.getDiffieHellman("modp3"),
  "DH group number": () => c.getDiffieHellman(14),
  "DH no public key": () => c.getDiffieHellman("modp14").getPublicKey(),
  "DH empty peer": () => c.getDiffieHellman("modp14").computeSecret(Buffer.alloc(0)),
  "DH peer of 1": () => { const d = c.getDiffieHellman("modp14"); d.generateKeys(); d.computeSecret(Buffer.from([1])); },
  "DH method on another receiver": () => c.DiffieHellman.prototype.getPrime.call(c.getDiffieHellman("modp14")),
};
for (const [name, call] of Object.entries(calls)) {
  try { call(); console.log(name + ": no error"); } catch (e) { console.log(name + ":", e.name, e.code, e.message.split("\n")[0]); }
}
EOF2
check_run errors 0 "unknown cipher: Error ERR_CRYPTO_UNKNOWN_CIPHER Unknown cipher
name not a string: TypeError ERR_INVALID_ARG_TYPE The \"cipher\" argument must be of type string. Received type number (5)
cbc without iv: TypeError ERR_CRYPTO_INVALID_IV Invalid initialization vector
cbc short iv: TypeError ERR_CRYPTO_INVALID_IV Invalid initialization vector
ecb one-byte iv: TypeError ERR_CRYPTO_INVALID_IV Invalid initialization vector
gcm empty iv: TypeError ERR_CRYPTO_INVALID_IV Invalid initialization vector
chacha long iv: TypeError ERR_CRYPTO_INVALID_IV Invalid initialization vector
short key: RangeError ERR_CRYPTO_INVALID_KEYLEN Invalid key length
iv undefined: TypeError ERR_INVALID_ARG_TYPE The \"iv\" argument must be of type string or an instance of ArrayBuffer, Buffer, TypedArray, or DataView. Received undefined
gcm tag length 3: TypeError ERR_CRYPTO_INVALID_AUTH_TAG Invalid authentication tag length: 3
tag length -1: TypeError ERR_INVALID_ARG_VALUE The property 'options.authTagLength' is invalid. Received -1
tag length 1.5: TypeError ERR_INVALID_ARG_VALUE The property 'options.authTagLength' is invalid. Received 1.5
getAuthTag before final: Error ERR_CRYPTO_INVALID_STATE getAuthTag
final twice: Error ERR_CRYPTO_INVALID_STATE final
update after final: Error undefined Trying to add data in unsupported state
setAAD on cbc: Error ERR_CRYPTO_INVALID_STATE setAAD
setAuthTag twice: Error ERR_CRYPTO_INVALID_STATE setAuthTag
gcm tag of 5: TypeError ERR_CRYPTO_INVALID_AUTH_TAG Invalid authentication tag length: 5
gcm tag not the given length: TypeError ERR_CRYPTO_INVALID_AUTH_TAG Invalid authentication tag length: 16
gcm wrong tag: Error undefined Unsupported state or unable to authenticate data
gcm no tag: Error undefined Unsupported state or unable to authenticate data
chacha wrong tag: Error undefined Unsupported state or unable to authenticate data
  first: Unsupported state or unable to authenticate data
chacha no tag, then a tag: no error
padding off, partial block: Error ERR_OSSL_EVP_DATA_NOT_MULTIPLE_OF_BLOCK_LENGTH error:0607F08A:digital envelope routines:EVP_EncryptFinal_ex:data not multiple of block length
odd hex data: TypeError ERR_INVALID_ARG_VALUE The argument 'encoding' is invalid for data of length 3. Received 'hex'
unknown input encoding: TypeError ERR_UNKNOWN_ENCODING Unknown encoding: nope
ArrayBuffer data: TypeError ERR_INVALID_ARG_TYPE The \"data\" argument must be of type string or an instance of Buffer, TypedArray, or DataView. Received an instance of ArrayBuffer
output encoding changed: Error ERR_INTERNAL_ASSERTION Cannot change encoding
public key object as key: TypeError ERR_INVALID_ARG_TYPE The \"key\" argument must be of type string or an instance of ArrayBuffer, Buffer, TypedArray, DataView, KeyObject, or CryptoKey. Received an instance of Object
cipherInfo of true: TypeError ERR_INVALID_ARG_TYPE The \"nameOrNid\" argument must be one of type string or number. Received type boolean (true)
cipherInfo options null: TypeError ERR_INVALID_ARG_TYPE The \"options\" argument must be of type object. Received null
ECDH unknown curve: TypeError ERR_CRYPTO_INVALID_CURVE Invalid EC curve name
ECDH curve not offered: Error ERR_CRYPTO_OPERATION_FAILED Failed to create key using named curve
ECDH no private key: Error ERR_CRYPTO_OPERATION_FAILED Failed to get ECDH private key
ECDH no key pair: RangeError ERR_CRYPTO_INVALID_KEYPAIR Invalid key pair
ECDH computeSecret(): TypeError ERR_MISSING_ARGS ECDH.prototype.computeSecret requires a key argument
ECDH bad format: TypeError ERR_CRYPTO_ECDH_INVALID_FORMAT Invalid ECDH format: COMPRESSED
ECDH hybrid: no error
ECDH zero private key: RangeError ERR_CRYPTO_INVALID_KEYTYPE Private key is not valid for specified curve
ECDH bad peer: Error ERR_CRYPTO_ECDH_INVALID_PUBLIC_KEY Public key is not valid for specified curve
DH size 1: Error ERR_OSSL_DH_MODULUS_TOO_LARGE error:05000066:Diffie-Hellman routines:OPENSSL_internal:MODULUS_TOO_LARGE
DH generator 1: Error ERR_OSSL_DH_BAD_GENERATOR error:05000064:Diffie-Hellman routines:OPENSSL_internal:BAD_GENERATOR
DH size with string generator: TypeError ERR_INVALID_ARG_TYPE Second argument must be an int32
DH no arguments: TypeError ERR_INVALID_ARG_TYPE The \"sizeOrKey\" argument must be one of type number or string or an instance of ArrayBuffer, Buffer, TypedArray, or DataView. Received undefined
DH generator true: TypeError ERR_INVALID_ARG_TYPE The \"generator\" argument must be one of type number or string or an instance of ArrayBuffer, Buffer, TypedArray, or DataView. Received type boolean (true)
DH group unknown: Error ERR_CRYPTO_UNKNOWN_DH_GROUP Unknown DH group
DH group number: TypeError ERR_INVALID_ARG_TYPE The \"group name\" argument must be of type string. Received type number (14)
DH no public key: Error ERR_CRYPTO_INVALID_STATE No public key - did you forget to generate one?
DH empty peer: TypeError ERR_INVALID_ARG_VALUE Public key cannot be empty
DH peer of 1: RangeError ERR_CRYPTO_INVALID_KEYTYPE Invalid public key for this key exchange
DH method on another receiver: TypeError ERR_INVALID_THIS Can only call DiffieHellman.getPrime on instances of DiffieHellman" "" errors.cjs

# update's Buffer views the first bytes of an ArrayBuffer of input plus one block; the rest of it
# holds zeros, not old memory.
cat > capacity.cjs <<'EOF2'
const c = require("crypto");
for (let i = 0; i < 50; i++) Buffer.alloc(4096, 0xAA);
const out = c.createCipheriv("aes-128-cbc", Buffer.alloc(16), Buffer.alloc(16)).update(Buffer.alloc(16, 1));
console.log(out.length, out.buffer.byteLength, new Uint8Array(out.buffer, 16).every((b) => b === 0));
EOF2
check_run capacity 0 "16 32 true" "" capacity.cjs

# AES-CCM (our own over the block function): outputs and tags as node gives them for each nonce
# length, its length rules, and a wrong tag that releases no plaintext.
cat > ccm.cjs <<'EOF2'
const c = require("crypto");
const pattern = (n, seed) => Buffer.from(Array.from({ length: n }, (_, i) => (i * 31 + seed) & 255));
const t = (f) => { try { console.log(f()); } catch (e) { console.log(e.name, e.code, e.message); } };
// CCM with each nonce length class and tag length, with and without AAD.
for (const [name, keyLength, ivLength, tagLength, size, aad] of [["aes-128-ccm", 16, 12, 16, 100, "header"], ["aes-256-ccm", 32, 13, 8, 33, ""],
  ["aes-192-ccm", 24, 7, 4, 1000, "a".repeat(300)], ["aes-128-ccm", 16, 8, 10, 0, "only aad"]]) {
  const key = pattern(keyLength, 1), iv = pattern(ivLength, 2), plain = pattern(size, 3);
  const cipher = c.createCipheriv(name, key, iv, { authTagLength: tagLength });
  if (aad) cipher.setAAD(Buffer.from(aad), { plaintextLength: size });
  const out = Buffer.concat([cipher.update(plain), cipher.final()]);
  const tag = cipher.getAuthTag();
  const decipher = c.createDecipheriv(name, key, iv, { authTagLength: tagLength });
  decipher.setAuthTag(tag);
  if (aad) decipher.setAAD(Buffer.from(aad), { plaintextLength: size });
  const back = Buffer.concat([decipher.update(out), decipher.final()]);
  console.log(name, ivLength, c.createHash("sha256").update(out).digest("hex").slice(0, 16), tag.toString("hex"), back.equals(plain));
}
const key = pattern(16, 1), iv = pattern(12, 2);
t(() => c.createCipheriv("aes-128-ccm", key, iv));
t(() => c.createCipheriv("aes-128-ccm", key, iv, { authTagLength: 5 }));
t(() => c.createCipheriv("aes-128-ccm", key, pattern(6, 2), { authTagLength: 16 }));
t(() => c.createCipheriv("aes-128-ccm", key, iv, { authTagLength: 16 }).setAAD(Buffer.from("x")));
t(() => c.createCipheriv("aes-128-ccm", key, pattern(13, 2), { authTagLength: 16 }).update(Buffer.alloc(65536)));
t(() => {
  const e = c.createCipheriv("aes-128-ccm", key, iv, { authTagLength: 16 });
  const out = e.update("secret");
  e.final();
  const tag = e.getAuthTag();
  tag[0] ^= 1;
  const d = c.createDecipheriv("aes-128-ccm", key, iv, { authTagLength: 16 });
  d.setAuthTag(tag);
  const plain = d.update(out);
  console.log("unauthenticated update gives", plain.length, "bytes");
  d.final();
});
EOF2
check_run ccm 0 "aes-128-ccm 12 332b3625e97e89b0 b9ed72d2fc23b60d0d9571c8c8c46b09 true
aes-256-ccm 13 0056bf2c2dde8d10 f44b05295a94a6d8 true
aes-192-ccm 7 367e676bbec18493 08369358 true
aes-128-ccm 8 e3b0c44298fc1c14 eaede0c245288120b510 true
TypeError ERR_CRYPTO_INVALID_AUTH_TAG authTagLength required for: aes-128-ccm
TypeError ERR_CRYPTO_INVALID_AUTH_TAG Invalid authentication tag length: 5
TypeError ERR_CRYPTO_INVALID_IV Invalid initialization vector
TypeError ERR_MISSING_ARGS options.plaintextLength required for CCM mode with AAD
RangeError ERR_CRYPTO_INVALID_MESSAGELEN Invalid message length
unauthenticated update gives 0 bytes
Error undefined Unsupported state or unable to authenticate data" "" ccm.cjs

# Primes: known answers, generation with a residue and as a BigInt, the argument errors, and
# the asynchronous forms, whose callbacks get undefined for no error.
cat > primes.cjs <<'EOF2'
const c = require("crypto");
const t = (f) => { try { console.log(f()); } catch (e) { console.log(e.name, e.code, e.message); } };
t(() => [c.checkPrimeSync(7n), c.checkPrimeSync(8n), c.checkPrimeSync(Buffer.from([7])), c.checkPrimeSync("7"), c.checkPrimeSync(2n ** 127n - 1n, { checks: 20 }), c.checkPrimeSync(2n ** 127n)].join(" "));
t(() => c.checkPrimeSync(-1n));
t(() => c.checkPrimeSync(7n, { checks: -1 }));
t(() => c.checkPrimeSync(5));
t(() => { const p = c.generatePrimeSync(16); return [p.byteLength, new Uint8Array(p)[0] >= 128, c.checkPrimeSync(p)].join(" "); });
t(() => typeof c.generatePrimeSync(32, { bigint: true }));
t(() => c.generatePrimeSync(8, { add: 256n }));
t(() => c.generatePrimeSync(32, { add: 12n, rem: 12n }));
t(() => { const p = c.generatePrimeSync(32, { add: 12n, rem: 11n, bigint: true }); return [p % 12n, c.checkPrimeSync(p)].join(" "); });
t(() => c.checkPrimeSync(c.generatePrimeSync(64, { safe: true, bigint: true })));
t(() => c.generatePrimeSync(0));
// A size the library cannot make is an error, not an empty prime.
t(() => c.generatePrimeSync(1));
t(() => c.generatePrimeSync(16, { safe: 1 }));
t(() => c.generatePrimeSync(16, { add: "12" }));
// The callbacks run on the script thread in any order; their lines are printed sorted at exit.
const late = [];
process.on("exit", () => console.log(late.sort().join("\n")));
c.checkPrime(7n, (error, result) => late.push(["checkPrime", String(error), result].join(" ")));
c.generatePrime(24, (error, prime) => late.push(["generatePrime", String(error), prime.byteLength, c.checkPrimeSync(prime)].join(" ")));
c.generatePrime(24, { bigint: true }, (error, prime) => late.push(["generatePrime bigint", String(error), typeof prime].join(" ")));
EOF2
check_run primes 0 "true false true false true false
RangeError ERR_OUT_OF_RANGE The value of \"candidate\" is out of range. It must be >= 0. Received -1n
RangeError ERR_OUT_OF_RANGE The value of \"options.checks\" is out of range. It must be >= 0 && <= 2147483647. Received -1
TypeError ERR_INVALID_ARG_TYPE The \"candidate\" argument must be of type string or an instance of ArrayBuffer, Buffer, TypedArray, or DataView. Received type number (5)
2 true true
bigint
RangeError ERR_OUT_OF_RANGE invalid options.add
RangeError ERR_OUT_OF_RANGE invalid options.rem
11 true
true
RangeError ERR_OUT_OF_RANGE The value of \"size\" is out of range. It must be >= 1 && <= 2147483647. Received 0
Error ERR_OSSL_BN_BITS_TOO_SMALL error:03000067:bignum routines:OPENSSL_internal:BITS_TOO_SMALL
TypeError ERR_INVALID_ARG_TYPE The \"options.safe\" property must be of type boolean. Received type number (1)
TypeError ERR_INVALID_ARG_TYPE The \"options.add\" property must be of type bigint or an instance of ArrayBuffer, Buffer, TypedArray, or DataView. Received type string ('12')
checkPrime undefined true
generatePrime bigint undefined bigint
generatePrime undefined 3 true" "" primes.cjs

# Blowfish (ECB, CBC, 64-bit CFB), which the library lacks: node's ciphertexts (OpenSSL's legacy
# provider) for empty, partial-block, whole-block and long texts fed in 3-byte pieces, round trips
# decrypting in two pieces, key lengths up to the 72 bytes the key schedule reads, and the padding
# errors.
cat > blowfish.cjs <<'EOF2'
const c = require('crypto');
const key = Buffer.from('SomeRandomBlahz0c5GZVnR'), iv = Buffer.from('0123456789abcdef', 'hex');
const out = [];
for (const [name, v] of [['bf-ecb', ''], ['BF-CBC', iv], ['bf-cfb', iv]]) {
  for (const text of ['', 'Hello World!', 'exactly8', 'a much longer message that spans many blocks of eight bytes']) {
    const e = c.createCipheriv(name, key, v);
    let parts = [];
    for (let i = 0; i < text.length; i += 3) parts.push(e.update(text.slice(i, i + 3)));
    parts.push(e.final());
    const ct = Buffer.concat(parts);
    const d = c.createDecipheriv(name, key, v);
    const back = Buffer.concat([d.update(ct.subarray(0, 5)), d.update(ct.subarray(5)), d.final()]).toString();
    out.push(`${name} ${ct.toString('hex')} ${back === text}`);
  }
  const info = c.getCipherInfo(name);
  out.push(JSON.stringify(info));
}
const np = c.createCipheriv('bf-ecb', Buffer.alloc(16, 1), ''); np.setAutoPadding(false);
try { np.update('abc'); np.final(); } catch (e) { out.push(e.code); }
const bad = c.createDecipheriv('bf-cbc', key, iv);
try { bad.update(Buffer.alloc(16, 7)); bad.final(); } catch (e) { out.push(e.code); }
try { c.createCipheriv('bf-cbc', key, Buffer.alloc(4)); } catch (e) { out.push(e.code); }
out.push(c.createCipheriv('bf-ecb', Buffer.alloc(72, 3), '').update('12345678').toString('hex'));
out.push(c.getCiphers().filter((n) => n.startsWith('bf')).join());
console.log(out.join('\n'));
EOF2
check_run blowfish 0 "bf-ecb 84c2573d34f38aed true
bf-ecb 6d385f424aab0cfbf0bb86e07ffb7d71 true
bf-ecb 16845bfc37c62ee184c2573d34f38aed true
bf-ecb f044a206edebad2f1c27dd44e7535c7331530575eddd6826427600ba7c8029e9035d7719f5ee4a73e0d50f724cdfeb8f214e166d36c123b0d079c58a67202030 true
{\"mode\":\"ecb\",\"name\":\"BF-ECB\",\"nid\":92,\"blockSize\":8,\"keyLength\":16}
BF-CBC fe59e0b0cd593d1d true
BF-CBC 7e355c9fef15f92d7ce9d5596b95a420 true
BF-CBC 2eb07094426dbea532d63fca33067576 true
BF-CBC 3b13f517161f52a5fa2886a1aa0a3e12c84ac2cfda62e65e68f0aeaaa523f65d1ec636766ecc4090be56edbe8b2659c8227a590419d816d48201ba1c6a33a6d1 true
{\"mode\":\"cbc\",\"name\":\"BF-CBC\",\"nid\":91,\"blockSize\":8,\"ivLength\":8,\"keyLength\":16}
bf-cfb  true
bf-cfb 15db7fc0107c8cb868eb555e true
bf-cfb 38c672cf0b30a2ef true
bf-cfb 3c9e7ed91c34fbbbe6bd0c24614b60be717401153ae7cf5a4fb04a42688a05541c029b86d5170b583b57253dffc973fd2c92e7e0e8be17b527237e true
{\"mode\":\"cfb\",\"name\":\"BF-CFB\",\"nid\":93,\"blockSize\":1,\"ivLength\":8,\"keyLength\":16}
ERR_OSSL_EVP_DATA_NOT_MULTIPLE_OF_BLOCK_LENGTH
ERR_OSSL_EVP_BAD_DECRYPT
ERR_CRYPTO_INVALID_IV
8ef029d4095a12d6
bf-cbc,bf-cfb,bf-ecb" "" blowfish.cjs

# Triple-DES key wrap: a key wrapped by node unwraps, kiv's wraps (random IVs) differ and unwrap,
# and a changed byte, a short input and a partial block are refused with node's message.
cat > des3-wrap.cjs <<'EOF2'
const c = require("crypto");
const key = Buffer.from("3c08e25be22352910671cfe4ba3652b1220a8a7769b490ba", "hex");
const cekey = Buffer.from("00112233445566778899aabbccddeeff0011223344556677", "hex");
const unwrap = (bytes) => { const d = c.createDecipheriv("des3-wrap", key, Buffer.alloc(0)); return Buffer.concat([d.update(bytes), d.final()]); };
const attempt = (f) => { try { return f(); } catch (e) { return e.code || e.message; } };
// Wrapped by node (its IV is random): kiv unwraps it; kiv's own wraps differ each time and unwrap.
const fromNode = Buffer.from("652cb3da19cf2106ba7367dc6bfe59d7bb11428d0ef04258311b0403abe8650d68ab27d761ce563d", "hex");
console.log(unwrap(fromNode).equals(cekey));
const wrap = () => { const w = c.createCipheriv("des3-wrap", key, Buffer.alloc(0)); return Buffer.concat([w.update(cekey), w.final()]); };
const one = wrap(), two = wrap();
console.log(one.length, one.equals(two), unwrap(one).equals(cekey));
const tampered = Buffer.from(fromNode); tampered[5] ^= 1;
console.log(attempt(() => unwrap(tampered)), attempt(() => unwrap(fromNode.subarray(0, 16))), attempt(() => c.createCipheriv("des3-wrap", key, Buffer.alloc(0)).update(Buffer.alloc(12))));
console.log(JSON.stringify(c.getCipherInfo("des3-wrap")), c.getCiphers().filter((n) => /des3|3des/i.test(n)).join());
EOF2
check_run des3-wrap 0 'true
40 false true
Trying to add data in unsupported state Trying to add data in unsupported state Trying to add data in unsupported state
{"mode":"wrap","name":"id-smime-alg-cms3deswrap","nid":246,"blockSize":8,"keyLength":24} des3,des3-wrap,id-smime-alg-CMS3DESwrap' "" des3-wrap.cjs

# The password ciphers (createCipher, createDecipher): node's key and IV from the password, its
# warnings and errors (the outputs are node's).
cat > password.cjs <<'EOF2'
const c = require("crypto");
// Each warning once: the deprecation for both functions, counter modes only when encrypting.
process.on("warning", (w) => console.log("warning", w.name, w.code ?? "-", w.message));
const attempt = (f) => { try { return f(); } catch (e) { return `${e.code} ${e.message}`; } };
const d = Object.getOwnPropertyDescriptor(c, "createCipher");
console.log(c.createCipher.name, c.createCipher.length, d.enumerable, d.writable, Object.keys(c).includes("createDecipher"));
for (const [name, password] of [["aes192", "test"], ["aes-128-ecb", "k"], ["aes-256-cbc", Buffer.from("secret")], ["des-ede3-cbc", new Uint8Array([1, 2, 3])],
  ["aes-128-ctr", "pw"], ["chacha20-poly1305", "pw"], ["aes-128-gcm", "pw"]]) {
  const options = /gcm|poly/.test(name) ? { authTagLength: 16 } : undefined;
  const cipher = c.createCipher(name, password, options);
  const out = Buffer.concat([cipher.update("hello, password cipher"), cipher.final()]);
  const tag = options ? cipher.getAuthTag() : null;
  const decipher = c.createDecipher(name, password, options);
  if (tag) decipher.setAuthTag(tag);
  console.log(name, out.toString("hex"), tag ? tag.toString("hex") : "-", Buffer.concat([decipher.update(out), decipher.final()]).toString());
}
console.log(attempt(() => c.createCipher("aes192", 1)));
console.log(attempt(() => c.createCipher(1, "x")));
console.log(attempt(() => c.createCipher("nope", "x")));
console.log(attempt(() => c.createDecipher("aes192", "test").update("0", "hex")));
EOF2
check_run password 0 'deprecated 0 false false false
aes192 8f6a04d33d425f40b7f5ef21c87bad164b31311a334589c11477225f92e1d8dd - hello, password cipher
aes-128-ecb f4bce6e9aa5850df6330e943cd943b8a07c76916dba5dbe8ccc4017815b4bee0 - hello, password cipher
aes-256-cbc 014b5a2780aff82845bc9da335be297fe78733b2f3d1e3356e720622300cf470 - hello, password cipher
des-ede3-cbc 8bca38921aaa5ac5194b001af4a6f627b95135f9acd37b33 - hello, password cipher
aes-128-ctr 72ab9f29cba27ebff0bd789bd9b602ffa5fcf747a663 - hello, password cipher
chacha20-poly1305 cdd7010aeea71a1e396ae5a4c317fa8569242b38b00a b42aa8b2c9d7353283021fe8df32b1b0 hello, password cipher
aes-128-gcm efb34cdd88cc90678a1e096bc560fc553d74a2e5ff33 949aa9ca14bd66317592b0fd7adbd14d hello, password cipher
ERR_INVALID_ARG_TYPE The "password" argument must be of type string or an instance of ArrayBuffer, Buffer, TypedArray, or DataView. Received type number (1)
ERR_INVALID_ARG_TYPE The "cipher" argument must be of type string. Received type number (1)
ERR_CRYPTO_UNKNOWN_CIPHER Unknown cipher
ERR_INVALID_ARG_VALUE The argument '"'"'encoding'"'"' is invalid for data of length 1. Received '"'"'hex'"'"'
warning DeprecationWarning DEP0106 crypto.createCipher is deprecated.
warning Warning - Use Cipheriv for counter mode of aes-128-ctr
warning Warning - Use Cipheriv for counter mode of aes-128-gcm' "" password.cjs

exit $((failures > 0))
