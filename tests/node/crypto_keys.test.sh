# node:crypto's asymmetric keys and certificates: node's errors for malformed keys and bad options, and keys, exports
# and signatures exchanged with node and with the openssl command in both directions (RSA, P-256,
# P-384, Ed25519 in PEM, DER, encrypted PKCS#8, PKCS#1, SEC1 and JWK; PKCS#1, PSS and P1363
# signatures; OAEP with a label; privateEncrypt), and key-pair generation and signing on the pool.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > errors.cjs <<'EOF2'
const c = require("crypto");
const attempt = (f) => { try { const r = f(); return "ok " + (typeof r === "object" ? r.constructor.name : r); } catch (e) { return `${e.name} ${e.code}: ${e.message}`; } };
const rsa = c.generateKeyPairSync("rsa", { modulusLength: 1024 });
const ec = c.generateKeyPairSync("ec", { namedCurve: "P-256" });
const ed = c.generateKeyPairSync("ed25519");
const enc = rsa.privateKey.export({ format: "pem", type: "pkcs8", cipher: "aes-256-cbc", passphrase: "pw" });
const der = Buffer.from("3003020100", "hex");
for (const f of [
  () => c.createPublicKey("garbage"),
  () => c.createPrivateKey("garbage"),
  () => c.createPrivateKey({ key: der, format: "der", type: "pkcs1" }),
  () => c.createPublicKey({ key: der, format: "der", type: "pkcs1" }),
  () => c.createPublicKey({ key: der, format: "der" }),
  () => c.createPublicKey(123),
  () => c.createPrivateKey(ec.privateKey),
  () => c.createPrivateKey({ key: "x", format: "jwk" }),
  () => c.createPrivateKey({ key: { kty: "RSA" }, format: "jwk" }),
  () => c.createPublicKey({ key: { kty: "EC", crv: "P-256", x: "AA", y: "AA" }, format: "jwk" }),
  () => c.createPublicKey({ key: { kty: "OKP", crv: "Ed25519", x: "AA" }, format: "jwk" }),
  () => c.createPrivateKey({ key: enc, passphrase: "pw" }),
  () => c.sign("sha999", Buffer.from("x"), rsa.privateKey),
  () => c.sign("sha256", Buffer.from("x"), ec.publicKey),
  () => c.verify("sha256", Buffer.from("x"), ec.publicKey, "abc"),
  () => c.createSign("sha999"),
  () => c.createSign("sha256").sign(ed.privateKey),
  () => c.createSign("SHA256").update("x").sign({ key: rsa.privateKey, dsaEncoding: "x" }),
  () => c.createSign("SHA256").update("x").sign({ key: rsa.privateKey, padding: "x" }),
  () => c.createSign("SHA256").sign(null),
  () => c.createSign("SHA256").update("x").sign(rsa.publicKey),
  () => c.generateKeyPairSync("ec", { namedCurve: "nope" }),
  () => c.generateKeyPairSync("foo", {}),
  () => c.generateKeyPairSync("rsa", {}),
  () => c.generateKeyPairSync("ed25519", { publicKeyEncoding: { format: "pem" } }),
  () => c.generateKeyPairSync("ed25519", { privateKeyEncoding: { format: "pem", type: "pkcs8", cipher: "nope", passphrase: "x" } }),
  () => c.generateKeySync("aes", { length: 100 }),
  () => c.privateDecrypt({ key: rsa.privateKey, padding: 1 }, Buffer.alloc(64)),
  () => c.publicEncrypt({ key: rsa.publicKey, oaepHash: "nope" }, Buffer.alloc(6)),
  () => rsa.publicKey.export(),
  () => rsa.publicKey.export({ format: "pem" }),
  () => rsa.publicKey.export({ format: "der", type: "pkcs8" }),
  () => rsa.privateKey.export({ format: "pem", type: "pkcs8", passphrase: "x" }),
  () => rsa.privateKey.export({ format: "der", type: "pkcs1", cipher: "aes-128-cbc", passphrase: "x" }),
  () => rsa.privateKey.export({ format: "pem", type: "sec1" }),
  () => rsa.privateKey.export({ format: "pem", type: "pkcs8", cipher: "nope", passphrase: "x" }),
  () => rsa.privateKey.equals(rsa.publicKey),
  () => c.createPublicKey(rsa.privateKey).equals(rsa.publicKey),
  () => c.KeyObject.from({}),
  () => c.diffieHellman({ privateKey: ec.privateKey, publicKey: ed.publicKey }),
  () => JSON.stringify(ec.privateKey.asymmetricKeyDetails),
  () => rsa.publicKey.asymmetricKeyDetails.publicExponent,
  () => [ed.publicKey.type, ed.publicKey.asymmetricKeyType, String(ed.privateKey)].join(),
  () => Object.keys(ec.privateKey.export({ format: "jwk" })).join(),
  () => Object.keys(ed.privateKey.export({ format: "jwk" })).join(),
  () => c.createPrivateKey({ key: rsa.privateKey.export({ format: "pem", type: "pkcs8", cipher: "aes-128-cbc", passphrase: "" }), passphrase: "" }).asymmetricKeyType,
  () => c.createPrivateKey({ key: rsa.privateKey.export({ format: "der", type: "pkcs8", cipher: "aes-128-cbc", passphrase: "" }), format: "der", type: "pkcs8", passphrase: Buffer.alloc(0) }).type,
])
  console.log(attempt(f));
EOF2
check_run errors 0 "Error ERR_OSSL_UNSUPPORTED: error:1E08010C:DECODER routines::unsupported
Error ERR_OSSL_UNSUPPORTED: error:1E08010C:DECODER routines::unsupported
Error ERR_OSSL_UNSUPPORTED: error:1E08010C:DECODER routines::unsupported
Error ERR_OSSL_UNSUPPORTED: error:1E08010C:DECODER routines::unsupported
TypeError ERR_INVALID_ARG_VALUE: The property 'options.type' is invalid. Received undefined
TypeError ERR_INVALID_ARG_TYPE: The \"key\" argument must be of type string or an instance of ArrayBuffer, Buffer, TypedArray, DataView, KeyObject, or CryptoKey. Received type number (123)
TypeError ERR_INVALID_ARG_TYPE: The \"key\" argument must be of type string or an instance of ArrayBuffer, Buffer, TypedArray, or DataView. Received an instance of PrivateKeyObject
TypeError ERR_INVALID_ARG_TYPE: The \"key.key\" property must be of type object. Received type string ('x')
TypeError ERR_INVALID_ARG_TYPE: The \"key.n\" property must be of type string. Received undefined
TypeError ERR_CRYPTO_INVALID_JWK: Invalid JWK EC key
TypeError ERR_CRYPTO_INVALID_JWK: Invalid JWK data
ok PrivateKeyObject
TypeError ERR_CRYPTO_INVALID_DIGEST: Invalid digest: sha999
TypeError ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE: Invalid key object type public, expected private.
TypeError ERR_INVALID_ARG_TYPE: The \"signature\" argument must be an instance of Buffer, TypedArray, or DataView. Received type string ('abc')
TypeError ERR_CRYPTO_INVALID_DIGEST: Invalid digest
Error ERR_CRYPTO_UNSUPPORTED_OPERATION: Unsupported crypto operation
TypeError ERR_INVALID_ARG_VALUE: The property 'options.dsaEncoding' is invalid. Received 'x'
TypeError ERR_INVALID_ARG_VALUE: The property 'options.padding' is invalid. Received 'x'
Error ERR_CRYPTO_SIGN_KEY_REQUIRED: No key provided to sign
TypeError ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE: Invalid key object type public, expected private.
TypeError ERR_CRYPTO_INVALID_CURVE: Invalid EC curve name
TypeError ERR_INVALID_ARG_VALUE: The argument 'type' must be a supported key type. Received 'foo'
TypeError ERR_INVALID_ARG_TYPE: The \"options.modulusLength\" property must be of type number. Received undefined
TypeError ERR_INVALID_ARG_VALUE: The property 'options.publicKeyEncoding.type' is invalid. Received undefined
Error ERR_CRYPTO_UNKNOWN_CIPHER: Unknown cipher
TypeError ERR_INVALID_ARG_VALUE: The property 'options.length' must be one of: 128, 192, 256. Received 100
TypeError ERR_INVALID_ARG_VALUE: RSA_PKCS1_PADDING is no longer supported for private decryption, this can be reverted with --security-revert=CVE-2023-46809
Error ERR_OSSL_EVP_INVALID_DIGEST: Invalid digest used
TypeError ERR_INVALID_ARG_TYPE: The \"options\" argument must be of type object. Received undefined
TypeError ERR_INVALID_ARG_VALUE: The property 'options.type' is invalid. Received undefined
TypeError ERR_INVALID_ARG_VALUE: The property 'options.type' is invalid. Received 'pkcs8'
TypeError ERR_INVALID_ARG_VALUE: The property 'options.cipher' is invalid. Received undefined
Error ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS: The selected key encoding pkcs1 does not support encryption.
Error ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS: The selected key encoding sec1 can only be used for EC keys.
Error ERR_CRYPTO_UNKNOWN_CIPHER: Unknown cipher
ok false
ok true
TypeError ERR_INVALID_ARG_TYPE: The \"key\" argument must be an instance of CryptoKey. Received an instance of Object
Error ERR_CRYPTO_INCOMPATIBLE_KEY: Incompatible key types for Diffie-Hellman: ec and ed25519
ok {\"namedCurve\":\"prime256v1\"}
ok 65537
ok public,ed25519,[object KeyObject]
ok kty,x,y,crv,d
ok crv,d,x,kty
ok rsa
ok private" "" errors.cjs

# Keys made by one side, read, re-exported and checked by the other; signatures made by one side
# verified by the other.
cat > interop.cjs <<'EOF2'
// make <file>: keys, exports and signatures; check <file>: read them all back and verify.
const c = require('crypto');
const fs = require('fs');
const mode = process.argv[2];
const dir = process.argv[3];
const data = Buffer.from('interop data');
const kinds = {
  rsa: ['rsa', { modulusLength: 2048 }],
  ec256: ['ec', { namedCurve: 'P-256' }],
  ec384: ['ec', { namedCurve: 'secp384r1' }],
  ed25519: ['ed25519', {}],
};
if (mode === 'make') {
  const out = {};
  for (const [name, [type, opts]] of Object.entries(kinds)) {
    const { publicKey, privateKey } = c.generateKeyPairSync(type, opts);
    const alg = type === 'ed25519' ? null : 'sha256';
    out[name] = {
      spki: publicKey.export({ format: 'pem', type: 'spki' }),
      pkcs8: privateKey.export({ format: 'pem', type: 'pkcs8' }),
      enc: privateKey.export({ format: 'pem', type: 'pkcs8', cipher: 'aes-256-cbc', passphrase: 'pw' }),
      der: privateKey.export({ format: 'der', type: 'pkcs8' }).toString('base64'),
      jwk: privateKey.export({ format: 'jwk' }),
      pubjwk: publicKey.export({ format: 'jwk' }),
      sig: c.sign(alg, data, privateKey).toString('base64'),
      p1363: type === 'ec' ? c.sign(alg, data, { key: privateKey, dsaEncoding: 'ieee-p1363' }).toString('base64') : null,
    };
    if (type === 'rsa') {
      out[name].pss = c.sign('sha256', data, { key: privateKey, padding: c.constants.RSA_PKCS1_PSS_PADDING, saltLength: 32 }).toString('base64');
      out[name].oaep = c.publicEncrypt({ key: publicKey, oaepHash: 'sha256', oaepLabel: Buffer.from('lbl') }, data).toString('base64');
      out[name].pkcs1 = privateKey.export({ format: 'pem', type: 'pkcs1' });
      out[name].pubpkcs1 = publicKey.export({ format: 'der', type: 'pkcs1' }).toString('base64');
      out[name].penc = c.privateEncrypt(privateKey, data).toString('base64');
    }
    if (type === 'ec') out[name].sec1 = privateKey.export({ format: 'pem', type: 'sec1' });
  }
  fs.writeFileSync(dir, JSON.stringify(out));
} else {
  const keys = JSON.parse(fs.readFileSync(dir, 'utf8'));
  const results = [];
  for (const [name, k] of Object.entries(keys)) {
    const type = kinds[name][0];
    const alg = type === 'ed25519' ? null : 'sha256';
    const pub = c.createPublicKey(k.spki);
    const forms = [
      c.createPrivateKey(k.pkcs8),
      c.createPrivateKey({ key: k.enc, passphrase: 'pw' }),
      c.createPrivateKey({ key: Buffer.from(k.der, 'base64'), format: 'der', type: 'pkcs8' }),
      c.createPrivateKey({ key: k.jwk, format: 'jwk' }),
    ];
    if (k.pkcs1) forms.push(c.createPrivateKey(k.pkcs1));
    if (k.sec1) forms.push(c.createPrivateKey(k.sec1));
    for (const priv of forms) {
      results.push([name, 'same public', c.createPublicKey(priv).equals(pub)]);
      results.push([name, 'jwk', JSON.stringify(priv.export({ format: 'jwk' })) === JSON.stringify(k.jwk)]);
      const sig = c.sign(alg, data, priv);
      results.push([name, 'own verify', c.verify(alg, data, pub, sig)]);
    }
    results.push([name, 'peer sig', c.verify(alg, data, pub, Buffer.from(k.sig, 'base64'))]);
    results.push([name, 'peer sig jwk key', c.verify(alg, data, c.createPublicKey({ key: k.pubjwk, format: 'jwk' }), Buffer.from(k.sig, 'base64'))]);
    results.push([name, 'spki roundtrip', pub.export({ format: 'pem', type: 'spki' }) === k.spki]);
    if (k.p1363) results.push([name, 'p1363', c.verify(alg, data, { key: pub, dsaEncoding: 'ieee-p1363' }, Buffer.from(k.p1363, 'base64'))]);
    if (k.pss) results.push([name, 'pss', c.verify('sha256', data, { key: pub, padding: c.constants.RSA_PKCS1_PSS_PADDING, saltLength: 32 }, Buffer.from(k.pss, 'base64'))]);
    if (k.oaep) results.push([name, 'oaep', c.privateDecrypt({ key: forms[0], oaepHash: 'sha256', oaepLabel: Buffer.from('lbl') }, Buffer.from(k.oaep, 'base64')).equals(data)]);
    if (k.penc) results.push([name, 'publicDecrypt', c.publicDecrypt(pub, Buffer.from(k.penc, 'base64')).equals(data)]);
    if (k.pubpkcs1) results.push([name, 'pkcs1 public', c.createPublicKey({ key: Buffer.from(k.pubpkcs1, 'base64'), format: 'der', type: 'pkcs1' }).equals(pub)]);
  }
  const bad = results.filter(r => r[2] !== true);
  console.log(results.length, 'checks', bad.length ? 'FAILED ' + JSON.stringify(bad) : 'ok');
}
EOF2
if command -v node >/dev/null; then
  node interop.cjs make from-node.json
  check_kiv from-node 0 "75 checks ok" "" run interop.cjs check from-node.json
  check_kiv make 0 "" "" run interop.cjs make from-kiv.json
  out=$(node interop.cjs check from-kiv.json 2>&1)
  [ "$out" = "75 checks ok" ] || { echo "node reading kiv's keys: $out"; failures=$((failures + 1)); }
fi

# The Sign and Verify classes hash as data arrives (update and write, in pieces of every kind) and
# sign the digest: RSA PKCS#1 and PSS, ECDSA in DER and P1363, DSA (also with a 256-bit divisor of a
# 512-bit modulus, which the library does not make itself), each side checking the other's.
cat > signer.cjs <<'EOF2'
const c = require('crypto');
const fs = require('fs');
const mode = process.argv[2];
const data = ['part one ', Buffer.from('part two '), new Uint8Array([65, 66])];
if (mode === 'make') {
  const out = [];
  for (const [type, opts, extra] of [['rsa', { modulusLength: 1024 }, {}], ['rsa', { modulusLength: 1024 }, { padding: c.constants.RSA_PKCS1_PSS_PADDING, saltLength: 16 }], ['ec', { namedCurve: 'P-384' }, {}], ['ec', { namedCurve: 'P-256' }, { dsaEncoding: 'ieee-p1363' }], ['dsa', { modulusLength: 1024 }, {}],
    // node's OpenSSL 3 makes no such pair, so only kiv's side has it.
    ...(typeof Kiv === 'object' ? [['dsa', { modulusLength: 512, divisorLength: 256 }, {}]] : [])]) {
    const { publicKey, privateKey } = c.generateKeyPairSync(type, opts);
    const s = c.createSign('sha384');
    for (const d of data) s.update(d);
    out.push({ pub: publicKey.export({ type: 'spki', format: 'pem' }), extra, sig: s.sign({ key: privateKey, ...extra }, 'base64') });
  }
  fs.writeFileSync(process.argv[3], JSON.stringify(out));
} else {
  const results = JSON.parse(fs.readFileSync(process.argv[3])).map(({ pub, extra, sig }) => {
    const v = c.createVerify('sha384');
    v.write(data[0]); v.write(data[1]); v.end(data[2]);
    return v.verify({ key: pub, ...extra }, sig, 'base64') && c.verify('sha384', Buffer.concat(data.map((d) => Buffer.from(d))), { key: pub, ...extra }, Buffer.from(sig, 'base64'));
  });
  console.log(results.join(' '));
}
EOF2
if command -v node >/dev/null; then
  check_kiv signer-make 0 "" "" run signer.cjs make signed-by-kiv.json
  out=$(node signer.cjs check signed-by-kiv.json 2>&1)
  [ "$out" = "true true true true true true" ] || { echo "node checking kiv's Sign: $out"; failures=$((failures + 1)); }
  node signer.cjs make signed-by-node.json
  check_kiv signer-check 0 "true true true true true" "" run signer.cjs check signed-by-node.json
fi

# Digests the library cannot sign with (SHA-3, RIPEMD-160, SHA-512/224 and /256 are the runtime's
# own or lack a DigestInfo there; its ECDSA takes only SHA-1 and SHA-2): one-shot and Sign-class
# signatures checked by the other side, PKCS#1 v1.5 ones byte for byte (they are deterministic),
# and a changed message refused.
cat > digests.cjs <<'EOF2'
const c = require('crypto');
const fs = require('fs');
const [mode, file] = process.argv.slice(2);
const data = Buffer.from('signed with a digest of its own');
const rsaDigests = ['sha3-224', 'sha3-256', 'sha3-384', 'sha3-512', 'ripemd160', 'RSA-RIPEMD160', 'sha512-224', 'sha512-256'];
const ecDigests = [...rsaDigests, 'md5', 'md5-sha1', 'shake256', 'blake2b512', 'blake2s256'];
const pss = c.constants.RSA_PKCS1_PSS_PADDING;
if (mode === 'make') {
  const rsa = c.generateKeyPairSync('rsa', { modulusLength: 1024 });
  const ec = c.generateKeyPairSync('ec', { namedCurve: 'P-256' });
  const dsa = c.generateKeyPairSync('dsa', { modulusLength: 1024 });
  const cases = [];
  const add = (type, pair, digests, extra) => {
    for (const digest of digests) {
      const sign = c.createSign(digest).update(data.subarray(0, 9));
      sign.write(data.subarray(9));
      cases.push({ type, digest, extra, oneShot: c.sign(digest, data, { key: pair.privateKey, ...extra }).toString('base64'),
        signClass: sign.sign({ key: pair.privateKey, ...extra }, 'base64'), pub: pair.publicKey.export({ type: 'spki', format: 'pem' }) });
    }
  };
  add('rsa', rsa, rsaDigests, {});
  add('rsa', rsa, rsaDigests, { padding: pss, saltLength: 20 });
  add('rsa', rsa, ['sha3-512', 'ripemd160'], { padding: pss });
  add('ec', ec, ecDigests, {});
  add('ec', ec, ['sha3-256', 'md5'], { dsaEncoding: 'ieee-p1363' });
  add('dsa', dsa, ['sha3-256', 'ripemd160'], {});
  fs.writeFileSync(file, JSON.stringify({ rsa: rsa.privateKey.export({ type: 'pkcs8', format: 'pem' }), cases }));
} else {
  const { rsa, cases } = JSON.parse(fs.readFileSync(file, 'utf8'));
  const bad = [];
  for (const { type, digest, extra, oneShot, signClass, pub } of cases) {
    const key = { key: pub, ...extra };
    const ok = c.verify(digest, data, key, Buffer.from(oneShot, 'base64')) && c.createVerify(digest).update(data).verify(key, signClass, 'base64')
      && !c.verify(digest, Buffer.from('another message'), key, Buffer.from(oneShot, 'base64'));
    if (!ok) bad.push(`${digest} ${JSON.stringify(extra)}`);
    if (type === 'rsa' && !extra.padding && c.sign(digest, data, rsa).toString('base64') !== oneShot) bad.push(`${digest} PKCS#1 bytes differ`);
  }
  console.log(`${cases.length} signatures`, bad.length ? bad.join(', ') : 'ok');
}
EOF2
if command -v node >/dev/null; then
  check_kiv digests-make 0 "" "" run digests.cjs make digests-kiv.json
  out=$(node digests.cjs check digests-kiv.json 2>&1)
  [ "$out" = "35 signatures ok" ] || { echo "node checking kiv's signatures over other digests: $out"; failures=$((failures + 1)); }
  node digests.cjs make digests-node.json
  check_kiv digests-check 0 "35 signatures ok" "" run digests.cjs check digests-node.json
fi
# RSA refuses the digests without a DigestInfo whatever the padding; Ed25519 takes no digest;
# PSS salts that do not fit and a restricted RSA-PSS key's other digests are refused.
cat > digest-errors.cjs <<'EOF2'
const c = require('crypto');
const attempt = (f) => { try { return 'ok ' + f(); } catch (e) { return e.code; } };
const rsa = c.generateKeyPairSync('rsa', { modulusLength: 512 });
const ed = c.generateKeyPairSync('ed25519');
const restricted = c.generateKeyPairSync('rsa-pss', { modulusLength: 1024, hashAlgorithm: 'sha256', mgf1HashAlgorithm: 'sha256' });
const data = Buffer.from('x');
for (const f of [
  () => c.sign('blake2b512', data, rsa.privateKey),
  () => c.sign('shake128', data, { key: rsa.privateKey, padding: c.constants.RSA_PKCS1_PSS_PADDING }),
  () => c.verify('blake2s256', data, rsa.publicKey, Buffer.alloc(64)),
  () => c.createSign('shake256').update(data).sign(rsa.privateKey),
  () => c.sign('sha3-512', data, rsa.privateKey),
  () => c.sign('sha3-512', data, { key: rsa.privateKey, padding: c.constants.RSA_PKCS1_PSS_PADDING }),
  () => c.sign('sha3-256', data, { key: rsa.privateKey, padding: c.constants.RSA_PKCS1_PSS_PADDING, saltLength: 40 }),
  () => c.sign('sha3-256', data, { key: rsa.privateKey, padding: c.constants.RSA_PKCS1_PSS_PADDING, saltLength: 0 }).length,
  () => c.sign('sha3-256', data, { key: rsa.privateKey, padding: c.constants.RSA_NO_PADDING }),
  () => c.sign('sha3-256', data, restricted.privateKey),
  () => c.sign('sha3-256', data, ed.privateKey),
  () => c.verify('sha3-256', data, rsa.publicKey, Buffer.alloc(63)),
]) console.log(attempt(f));
EOF2
check_run digest-errors 0 "ERR_OSSL_RSA_DIGEST_NOT_ALLOWED
ERR_OSSL_RSA_DIGEST_NOT_ALLOWED
ERR_OSSL_RSA_DIGEST_NOT_ALLOWED
ERR_OSSL_RSA_DIGEST_NOT_ALLOWED
ERR_OSSL_RSA_DIGEST_TOO_BIG_FOR_RSA_KEY
ERR_OSSL_RSA_DATA_TOO_LARGE_FOR_KEY_SIZE
ERR_OSSL_RSA_DATA_TOO_LARGE_FOR_KEY_SIZE
ok 64
ERR_OSSL_RSA_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE
ERR_OSSL_RSA_DIGEST_NOT_ALLOWED
ERR_OSSL_EVP_COMMAND_NOT_SUPPORTED
ok false" "" digest-errors.cjs

# Keys from the openssl command, and kiv's signatures checked by it.
if command -v openssl >/dev/null; then
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.pem 2>/dev/null
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.pem 2>/dev/null
  openssl genpkey -algorithm ED25519 -out ed.pem 2>/dev/null
  openssl pkcs8 -topk8 -in rsa.pem -v2 aes-256-cbc -passout pass:secret -out rsa-enc.pem
  openssl pkcs8 -topk8 -in ec.pem -v2 aes-128-cbc -passout pass:secret -outform DER -out ec-enc.der
  openssl ec -in ec.pem -out ec-sec1.pem 2>/dev/null
  openssl rsa -in rsa.pem -traditional -out rsa-pkcs1.pem 2>/dev/null
  openssl req -new -x509 -key rsa.pem -subj /CN=keys.test -days 2 -out cert.pem 2>/dev/null
  for k in rsa ec ed; do openssl pkey -in $k.pem -pubout -out $k-pub.pem; done
  printf 'signed by kiv' > message.txt
  cat > openssl.cjs <<'EOF2'
const c = require("crypto");
const fs = require("fs");
const read = (f) => fs.readFileSync(f);
const data = read("message.txt");
const rsa = c.createPrivateKey(read("rsa.pem"));
const forms = [
  c.createPrivateKey({ key: read("rsa-enc.pem"), passphrase: "secret" }),
  c.createPrivateKey(read("rsa-pkcs1.pem")),
  c.createPrivateKey({ key: read("ec-enc.der"), format: "der", type: "pkcs8", passphrase: "secret" }),
  c.createPrivateKey(read("ec-sec1.pem")),
];
console.log(forms.map((k) => k.asymmetricKeyType + " " + c.createPublicKey(k).equals(c.createPublicKey(k.asymmetricKeyType === "rsa" ? rsa : read("ec.pem")))).join(", "));
console.log(c.createPublicKey(read("cert.pem")).equals(c.createPublicKey(rsa)), rsa.asymmetricKeyDetails.modulusLength);
const attempt = (f) => { try { f(); return "ok"; } catch (e) { return `${e.name} ${e.code}: ${e.message}`; } };
console.log(attempt(() => c.createPrivateKey(read("rsa-enc.pem"))));
console.log(attempt(() => c.createPrivateKey({ key: read("ec-enc.der"), format: "der", type: "pkcs8" })));
// A wrong passphrase fails the padding check, or, about one time in 256, passes it with bytes that
// then fail to parse: both are the refusal.
const wrong = attempt(() => c.createPrivateKey({ key: read("rsa-enc.pem"), passphrase: "wrong" })).split(":")[0];
console.log(wrong === "Error ERR_OSSL_EVP_DECODE_ERROR" ? "Error ERR_OSSL_EVP_BAD_DECRYPT" : wrong);
fs.writeFileSync("rsa.sig", c.sign("sha256", data, rsa));
fs.writeFileSync("pss.sig", c.sign("sha384", data, { key: rsa, padding: c.constants.RSA_PKCS1_PSS_PADDING, saltLength: 48 }));
fs.writeFileSync("ec.sig", c.sign("sha256", data, read("ec-sec1.pem")));
fs.writeFileSync("ed.sig", c.sign(null, data, read("ed.pem")));
EOF2
  check_run openssl-keys 0 "rsa true, rsa true, ec true, ec true
true 2048
TypeError ERR_MISSING_PASSPHRASE: Passphrase required for encrypted key
TypeError ERR_MISSING_PASSPHRASE: Passphrase required for encrypted key
Error ERR_OSSL_EVP_BAD_DECRYPT" "" openssl.cjs
  verified() {
    openssl "$@" >/dev/null 2>&1 || { echo "openssl $*: not verified"; failures=$((failures + 1)); }
  }
  verified dgst -sha256 -verify rsa-pub.pem -signature rsa.sig message.txt
  verified dgst -sha384 -verify rsa-pub.pem -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:48 -signature pss.sig message.txt
  verified dgst -sha256 -verify ec-pub.pem -signature ec.sig message.txt
  verified pkeyutl -verify -pubin -inkey ed-pub.pem -rawin -in message.txt -sigfile ed.sig
fi

# Signed public keys and challenges (SPKAC) made by the openssl command.
if command -v openssl >/dev/null; then
  openssl spkac -key rsa.pem -challenge hello 2>/dev/null | sed 's/^SPKAC=//' > key.spkac
  cat > spkac.cjs <<'EOF2'
const { Certificate, createPublicKey } = require("crypto");
const fs = require("fs");
const spkac = fs.readFileSync("key.spkac");
const broken = Buffer.from(spkac.toString().replace(/A/g, "B"));
console.log(Certificate.verifySpkac(spkac), new Certificate().verifySpkac(broken), Certificate.exportChallenge(spkac).toString(), JSON.stringify(Certificate.exportChallenge("nope")));
console.log(createPublicKey(Certificate.exportPublicKey(spkac)).equals(createPublicKey(fs.readFileSync("rsa-pub.pem"))), JSON.stringify(Certificate.exportPublicKey(Buffer.from("x"))));
try { Certificate.verifySpkac(5); } catch (e) { console.log(e.code); }
EOF2
  check_run spkac 0 'true false hello ""
true ""
ERR_INVALID_ARG_TYPE' "" spkac.cjs
fi

# X509Certificate over a CA and a leaf made by the openssl command: names, extensions, serial,
# fingerprints, the checks, and node's errors.
if command -v openssl >/dev/null; then
  openssl req -new -x509 -newkey rsa:2048 -nodes -keyout ca.key -subj "/C=US/ST=CA/O=Test Org/CN=Test CA" -days 10 \
    -set_serial 7 -addext "basicConstraints=critical,CA:TRUE" -out ca.pem 2>/dev/null
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key -subj "/CN=leaf.example.com/emailAddress=a@b.c" -out leaf.csr 2>/dev/null
  printf "subjectAltName=DNS:leaf.example.com,DNS:*.wild.example.com,IP:127.0.0.1,email:me@example.com\nextendedKeyUsage=serverAuth,clientAuth\nauthorityInfoAccess=OCSP;URI:http://ocsp.example.com,caIssuers;URI:http://ca.example.com/ca.crt\n" > ext.cnf
  openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 0x1234ABCD -days 5 -extfile ext.cnf -out leaf.pem 2>/dev/null
  # A name holding ", DNS:" must not read as two names.
  printf 'subjectAltName=@alt\n[alt]\nDNS.1 = good.example.com, DNS:evil.example.com\nURI.1 = http://a.example/x\n' > evil.cnf
  openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 9 -days 5 -extfile evil.cnf -out evil.pem 2>/dev/null
  cat > cert.cjs <<'EOF2'
const { X509Certificate, createPrivateKey, createPublicKey } = require('crypto');
const fs = require('fs');
const ca = new X509Certificate(fs.readFileSync('ca.pem'));
const leaf = new X509Certificate(fs.readFileSync('leaf.pem', 'utf8'));
const der = new X509Certificate(leaf.raw);
for (const c of [ca, leaf]) console.log(JSON.stringify([c.subject, c.issuer, c.subjectAltName, c.infoAccess, c.validFrom.length, c.serialNumber, c.fingerprint.length, c.fingerprint256.length, c.keyUsage, c.ca, c.publicKey.asymmetricKeyType]));
console.log(der.fingerprint256 === leaf.fingerprint256, leaf.toString() === fs.readFileSync('leaf.pem', 'utf8'), JSON.stringify(leaf) === JSON.stringify(leaf.toString()));
console.log(leaf.checkHost('leaf.example.com'), leaf.checkHost('x.wild.example.com'), leaf.checkHost('x.wild.example.com', { wildcards: false }), leaf.checkHost('other.com'), leaf.checkIP('127.0.0.1'), leaf.checkIP('10.0.0.1'), leaf.checkEmail('me@example.com'));
console.log(leaf.checkIssued(ca), ca.checkIssued(leaf), leaf.verify(ca.publicKey), leaf.verify(leaf.publicKey), leaf.checkPrivateKey(createPrivateKey(fs.readFileSync('leaf.key'))), leaf.checkPrivateKey(createPrivateKey(fs.readFileSync('ca.key'))));
const attempt = (f) => { try { return f(); } catch (e) { return `${e.name} ${e.code}: ${e.message}`; } };
console.log(attempt(() => new X509Certificate(5)));
console.log(attempt(() => new X509Certificate('nope')).split(':')[0]);
console.log(attempt(() => leaf.checkIssued({})));
console.log(attempt(() => leaf.verify(createPrivateKey(fs.readFileSync('ca.key')))).split('.')[0]);
console.log(attempt(() => leaf.checkHost('a', { subject: 'x' })));
console.log(new X509Certificate(fs.readFileSync('evil.pem')).subjectAltName);
for (const c of [leaf, ca]) {
  const legacy = c.toLegacyObject();
  console.log(Object.keys(legacy).join(), JSON.stringify([legacy.subject, legacy.infoAccess, legacy.bits, legacy.exponent, legacy.nistCurve, legacy.pubkey.length, legacy.raw.equals(c.raw)]));
}
EOF2
  check_run certificates 0 '["C=US\nST=CA\nO=Test Org\nCN=Test CA","C=US\nST=CA\nO=Test Org\nCN=Test CA",null,null,24,"07",59,95,null,true,"rsa"]
["CN=leaf.example.com\nemailAddress=a@b.c","C=US\nST=CA\nO=Test Org\nCN=Test CA","DNS:leaf.example.com, DNS:*.wild.example.com, IP Address:127.0.0.1, email:me@example.com","OCSP - URI:http://ocsp.example.com\nCA Issuers - URI:http://ca.example.com/ca.crt\n",24,"1234ABCD",59,95,["1.3.6.1.5.5.7.3.1","1.3.6.1.5.5.7.3.2"],false,"ec"]
true true true
leaf.example.com x.wild.example.com undefined undefined 127.0.0.1 undefined me@example.com
true false true false true false
TypeError ERR_INVALID_ARG_TYPE: X509Certificate constructor argument must be a Buffer, TypedArray, or string
Error ERR_CRYPTO_INVALID_STATE
TypeError ERR_INVALID_ARG_TYPE: issuer must be a JSX509Certificate
TypeError ERR_INVALID_ARG_VALUE: The argument '"'"'pkey'"'"' is invalid
TypeError ERR_INVALID_ARG_VALUE: subject must be '"'"'always'"'"' or '"'"'never'"'"'
DNS:"good.example.com\u002c DNS:evil.example.com", URI:http://a.example/x
subject,issuer,subjectaltname,infoAccess,ca,bits,pubkey,asn1Curve,nistCurve,valid_from,valid_to,fingerprint,fingerprint256,fingerprint512,ext_key_usage,serialNumber,raw [{"CN":"leaf.example.com","emailAddress":"a@b.c"},{"OCSP - URI":["http://ocsp.example.com"],"CA Issuers - URI":["http://ca.example.com/ca.crt"]},256,null,"P-256",65,true]
subject,issuer,ca,modulus,bits,exponent,pubkey,valid_from,valid_to,fingerprint,fingerprint256,fingerprint512,serialNumber,raw [{"C":"US","ST":"CA","O":"Test Org","CN":"Test CA"},null,2048,"0x10001",null,294,true]' "" cert.cjs
fi

# Generation and signing run on the worker pool and call back later, while the script goes on;
# argument errors are thrown at once.
cat > pool.cjs <<'EOF2'
const c = require("crypto");
const lines = [];
process.on("exit", () => console.log(lines.sort().join("\n")));
c.generateKeyPair("rsa", { modulusLength: 1024, publicKeyEncoding: { type: "spki", format: "der" }, privateKeyEncoding: { type: "pkcs1", format: "pem" } }, (error, pub, priv) => {
  lines.push(`rsa ${error} ${Buffer.isBuffer(pub)} ${priv.split("\n")[0]}`);
  c.sign("sha256", Buffer.from("x"), priv, (e, sig) => {
    c.verify("sha256", Buffer.from("x"), { key: pub, format: "der", type: "spki" }, sig, (e2, ok) => lines.push(`verified ${e} ${e2} ${ok}`));
  });
});
c.generateKeyPair("ec", { namedCurve: "P-384" }, (error, pub, priv) => lines.push(`ec ${error} ${pub.type} ${priv.asymmetricKeyDetails.namedCurve}`));
try { c.generateKeyPair("ec", { namedCurve: "nope" }, () => lines.push("called")); } catch (e) { console.log(e.code, lines.length); }
EOF2
check_run pool 0 "ERR_CRYPTO_INVALID_CURVE 0
ec null public secp384r1
rsa null true -----BEGIN RSA PRIVATE KEY-----
verified null null true" "" pool.cjs

# Key types the library cannot make (and rsa-pss and explicit EC parameters, made here) pass the option checks: the synchronous form throws the
# library's error, the asynchronous one hands it to the callback; option errors stay synchronous.
cat > unavailable.cjs <<'EOF2'
const c = require("crypto");
const warnings = [];
process.on("warning", (w) => warnings.push(`${w.code} ${w.message}`));
const show = (e) => `${e.code} ${e.reason || e.message}`;
const later = [];
process.on("exit", () => console.log([...later.sort(), ...warnings].join("\n")));
for (const [type, options] of [
  ["ed448"],
  ["x448", {}],
  ["rsa-pss", { modulusLength: 512 }],
  ["rsa-pss", { modulusLength: 512, hash: "sha256", hashAlgorithm: "sha512", saltLength: 0 }],
  ["ec", { namedCurve: "P-256", paramEncoding: "explicit" }],
  ["rsa-pss", { modulusLength: 512, saltLength: null }],
  ["rsa-pss", { modulusLength: 512, saltLength: -1 }],
  ["rsa-pss", { modulusLength: 512, hashAlgorithm: "nope" }],
  ["rsa-pss", { modulusLength: 512, mgf1HashAlgorithm: "nope" }],
  ["rsa-pss", { modulusLength: 512, mgf1Hash: 5 }],
  ["x448", 5],
]) {
  const name = `${type} ${JSON.stringify(options)}`;
  try { c.generateKeyPairSync(type, options); console.log(name, "made"); } catch (e) { console.log(name, show(e)); }
  try {
    c.generateKeyPair(type, options, (e, pub) => later.push(`${name} later ${e ? show(e) : "made"} ${pub && pub.asymmetricKeyType}`));
  } catch (e) { console.log(name, "at once", show(e)); }
}
EOF2
check_run unavailable 0 'ed448 undefined made
x448 {} made
rsa-pss {"modulusLength":512} made
rsa-pss {"modulusLength":512,"hash":"sha256","hashAlgorithm":"sha512","saltLength":0} made
ec {"namedCurve":"P-256","paramEncoding":"explicit"} made
rsa-pss {"modulusLength":512,"saltLength":null} ERR_INVALID_ARG_TYPE The "options.saltLength" property must be of type number. Received null
rsa-pss {"modulusLength":512,"saltLength":null} at once ERR_INVALID_ARG_TYPE The "options.saltLength" property must be of type number. Received null
rsa-pss {"modulusLength":512,"saltLength":-1} ERR_OUT_OF_RANGE The value of "options.saltLength" is out of range. It must be >= 0 && <= 2147483647. Received -1
rsa-pss {"modulusLength":512,"saltLength":-1} at once ERR_OUT_OF_RANGE The value of "options.saltLength" is out of range. It must be >= 0 && <= 2147483647. Received -1
rsa-pss {"modulusLength":512,"hashAlgorithm":"nope"} ERR_CRYPTO_INVALID_DIGEST Invalid digest: nope
rsa-pss {"modulusLength":512,"hashAlgorithm":"nope"} at once ERR_CRYPTO_INVALID_DIGEST Invalid digest: nope
rsa-pss {"modulusLength":512,"mgf1HashAlgorithm":"nope"} ERR_CRYPTO_INVALID_DIGEST Invalid MGF1 digest: nope
rsa-pss {"modulusLength":512,"mgf1HashAlgorithm":"nope"} at once ERR_CRYPTO_INVALID_DIGEST Invalid MGF1 digest: nope
rsa-pss {"modulusLength":512,"mgf1Hash":5} ERR_INVALID_ARG_TYPE The "options.mgf1Hash" property must be of type string. Received type number (5)
rsa-pss {"modulusLength":512,"mgf1Hash":5} at once ERR_INVALID_ARG_TYPE The "options.mgf1Hash" property must be of type string. Received type number (5)
x448 5 ERR_INVALID_ARG_TYPE The "options" argument must be of type object. Received type number (5)
x448 5 at once ERR_INVALID_ARG_TYPE The "options" argument must be of type object. Received type number (5)
ec {"namedCurve":"P-256","paramEncoding":"explicit"} later made ec
ed448 undefined later made ed448
rsa-pss {"modulusLength":512,"hash":"sha256","hashAlgorithm":"sha512","saltLength":0} later made rsa-pss
rsa-pss {"modulusLength":512} later made rsa-pss
x448 {} later made x448
DEP0154 "options.hash" is deprecated, use "options.hashAlgorithm" instead.
DEP0154 "options.hash" is deprecated, use "options.hashAlgorithm" instead.
DEP0154 "options.mgf1Hash" is deprecated, use "options.mgf1HashAlgorithm" instead.
DEP0154 "options.mgf1Hash" is deprecated, use "options.mgf1HashAlgorithm" instead.' "" unavailable.cjs

# Web Crypto: RSA, EC and OKP keys generated, used, exported and imported again; errors by name.
cat > subtle.mjs <<'EOF2'
import util from "node:util";
const s = crypto.subtle;
const data = new TextEncoder().encode("hello");
const e = new Uint8Array([1, 0, 1]);
const out = [];
for (const [alg, params] of [
  [{ name: "RSASSA-PKCS1-v1_5", modulusLength: 1024, publicExponent: e, hash: "SHA-256" }, { name: "RSASSA-PKCS1-v1_5" }],
  [{ name: "RSA-PSS", modulusLength: 1024, publicExponent: e, hash: "SHA-384" }, { name: "RSA-PSS", saltLength: 20 }],
  [{ name: "ECDSA", namedCurve: "P-521" }, { name: "ECDSA", hash: "SHA-512" }],
  [{ name: "Ed25519" }, { name: "Ed25519" }],
]) {
  const pair = await s.generateKey(alg, true, ["sign", "verify"]);
  const sig = await s.sign(params, pair.privateKey, data);
  const jwk = await s.exportKey("jwk", pair.privateKey);
  const again = await s.importKey("pkcs8", await s.exportKey("pkcs8", pair.privateKey), alg, false, ["sign"]);
  const pub = await s.importKey("jwk", await s.exportKey("jwk", pair.publicKey), alg, true, ["verify"]);
  const bad = new Uint8Array(sig.slice(0)); bad[0] ^= 1;
  out.push([alg.name, await s.verify(params, pair.publicKey, sig, data), await s.verify(params, pub, await s.sign(params, again, data), data),
    await s.verify(params, pub, bad, data), pair.publicKey.extractable, again.extractable, pair.privateKey.usages.join(), jwk.alg, jwk.key_ops.join(), JSON.stringify(pair.publicKey.algorithm)].join(" "));
}
const oaep = await s.generateKey({ name: "RSA-OAEP", modulusLength: 1024, publicExponent: e, hash: "SHA-256" }, true, ["encrypt", "decrypt", "wrapKey", "unwrapKey"]);
const label = new Uint8Array([7]);
const ct = await s.encrypt({ name: "RSA-OAEP", label }, oaep.publicKey, data);
out.push("RSA-OAEP " + new TextDecoder().decode(await s.decrypt({ name: "RSA-OAEP", label }, oaep.privateKey, ct)));
const aes = await s.generateKey({ name: "AES-GCM", length: 128 }, true, ["encrypt"]);
const wrapped = await s.wrapKey("raw", aes, oaep.publicKey, { name: "RSA-OAEP" });
const unwrapped = await s.unwrapKey("raw", wrapped, oaep.privateKey, { name: "RSA-OAEP" }, "AES-GCM", true, ["encrypt"]);
out.push("wrapped " + Buffer.from(await s.exportKey("raw", unwrapped)).equals(Buffer.from(await s.exportKey("raw", aes))));
for (const alg of [{ name: "ECDH", namedCurve: "P-256" }, { name: "X25519" }]) {
  const a = await s.generateKey(alg, true, ["deriveBits", "deriveKey"]);
  const b = await s.generateKey(alg, true, ["deriveBits"]);
  const x = await s.deriveBits({ name: alg.name, public: b.publicKey }, a.privateKey, 100);
  const y = await s.deriveBits({ name: alg.name, public: a.publicKey }, b.privateKey, 100);
  const raw = await s.exportKey("raw", a.publicKey);
  const imported = await s.importKey("raw", raw, alg, true, []);
  const k = await s.deriveKey({ name: alg.name, public: imported }, a.privateKey, { name: "AES-CBC", length: 256 }, false, ["encrypt"]);
  out.push([alg.name, Buffer.from(x).equals(Buffer.from(y)), x.byteLength, raw.byteLength, k.algorithm.length, a.publicKey.usages.length].join(" "));
}
const attempt = async (f) => { try { await f(); return "ok"; } catch (error) { return `${error.name}: ${error.message}`; } };
const ec = await s.generateKey({ name: "ECDSA", namedCurve: "P-256" }, false, ["sign"]);
out.push(await attempt(() => s.generateKey({ name: "ECDSA", namedCurve: "P-256" }, true, ["encrypt"])));
out.push(await attempt(() => s.generateKey({ name: "ECDSA", namedCurve: "P-222" }, true, ["sign"])));
out.push(await attempt(() => s.generateKey({ name: "RSA-PSS", modulusLength: 1024, publicExponent: e, hash: "SHA" }, true, ["nope"])));
out.push(await attempt(() => s.generateKey({ name: "Ed25519" }, true, ["verify"])));
out.push(await attempt(() => s.importKey("spki", new Uint8Array(3), { name: "ECDSA", namedCurve: "P-256" }, true, ["verify"])));
out.push(await attempt(() => s.exportKey("pkcs8", ec.privateKey)));
out.push(await attempt(() => s.exportKey("spki", ec.privateKey)));
out.push(await attempt(() => s.sign({ name: "ECDSA", hash: "SHA-256" }, ec.publicKey, data)));
out.push(await attempt(() => s.importKey("jwk", { kty: "OKP", crv: "Ed25519", x: "AA" }, { name: "Ed25519" }, true, ["verify"])));
const shown = util.inspect({ key: ec.privateKey });
out.push(["CryptoKey {", "type: 'private'", "extractable: false", "namedCurve: 'P-256'", "usages: [ 'sign' ]"].map((text) => shown.includes(text)).join(" "));
console.log(out.join("\n"));
EOF2
check_run subtle 0 'RSASSA-PKCS1-v1_5 true true false true false sign RS256 sign {"name":"RSASSA-PKCS1-v1_5","modulusLength":1024,"publicExponent":{"0":1,"1":0,"2":1},"hash":{"name":"SHA-256"}}
RSA-PSS true true false true false sign PS384 sign {"name":"RSA-PSS","modulusLength":1024,"publicExponent":{"0":1,"1":0,"2":1},"hash":{"name":"SHA-384"}}
ECDSA true true false true false sign  sign {"name":"ECDSA","namedCurve":"P-521"}
Ed25519 true true false true false sign  sign {"name":"Ed25519"}
RSA-OAEP hello
wrapped true
ECDH true 13 65 256 0
X25519 true 13 32 256 0
SyntaxError: Unsupported key usage for an ECDSA key
NotSupportedError: Unrecognized namedCurve
TypeError: '"'"'nope'"'"' is not a valid enum value of type KeyUsage
SyntaxError: Usages cannot be empty when creating a key.
DataError: Invalid keyData
InvalidAccessError: key is not extractable
InvalidAccessError: key is not extractable
InvalidAccessError: Unable to use this key to sign
DataError: Invalid keyData
true true true true true' "" subtle.mjs

# Key objects, CryptoKeys and certificates through structuredClone and to a worker: the same key
# arrives (equal material, type, algorithm, usages), one object sent twice arrives once, and an
# object that only inherits a key class's prototype is cloned as a plain object.
cat > clone.cjs <<'EOF2'
const c = require("crypto");
const { Worker, isMainThread, parentPort, workerData } = require("worker_threads");
const describe = async (v) => {
  if (v instanceof c.KeyObject) {
    const shown = v.type === "secret" ? v.export().toString("hex") : v.export({ format: "der", type: v.type === "public" ? "spki" : "pkcs8" }).toString("hex");
    return `${v.constructor.name} ${v.type} ${v.asymmetricKeyType} ${shown.length} ${require("crypto").createHash("sha256").update(shown).digest("hex").slice(0, 8)}`;
  }
  if (v instanceof CryptoKey) {
    const inner = await describe(c.KeyObject.from(v));
    return `CryptoKey ${v.type} ${JSON.stringify(v.algorithm)} ${v.extractable} ${v.usages} ${inner}`;
  }
  if (v instanceof c.X509Certificate)
    return `X509Certificate ${v.fingerprint256}`;
  return JSON.stringify(v);
};
if (isMainThread) {
  (async () => {
    const secret = c.createSecretKey(Buffer.from("00112233445566778899aabbccddeeff", "hex"));
    const rsa = c.generateKeyPairSync("rsa", { modulusLength: 1024 });
    const ec = c.generateKeyPairSync("ec", { namedCurve: "P-384" });
    const ed = c.generateKeyPairSync("ed25519");
    const hmac = await crypto.subtle.generateKey({ name: "HMAC", hash: "SHA-256" }, true, ["sign", "verify"]);
    const ecdsa = await crypto.subtle.generateKey({ name: "ECDSA", namedCurve: "P-256" }, false, ["sign", "verify"]);
    const cert = new c.X509Certificate(require("fs").readFileSync(process.argv[2]));
    const values = [secret, rsa.publicKey, rsa.privateKey, ec.privateKey, ed.publicKey, hmac, ecdsa.privateKey, ecdsa.publicKey, cert];
    const here = [];
    for (const v of values) here.push(await describe(v));
    const copies = structuredClone({ values, twice: [secret, secret] });
    const copied = [];
    for (const v of copies.values) copied.push(await describe(v));
    console.log(copied.join("\n") === here.join("\n"), copies.twice[0] === copies.twice[1], copies.values[0] !== secret);
    console.log(JSON.stringify(structuredClone(Object.create(c.KeyObject.prototype))));
    const signature = await crypto.subtle.sign({ name: "ECDSA", hash: "SHA-256" }, copies.values[6], Buffer.from("x"));
    console.log(await crypto.subtle.verify({ name: "ECDSA", hash: "SHA-256" }, ecdsa.publicKey, signature, Buffer.from("x")));
    const worker = new Worker(__filename, { workerData: values, argv: [process.argv[2]] });
    worker.on("message", (there) => console.log(there.join("\n") === here.join("\n") ? "worker same" : there.join("\n")));
  })();
} else {
  (async () => {
    const out = [];
    for (const v of workerData) out.push(await describe(v));
    parentPort.postMessage(out);
  })();
}
EOF2
if command -v openssl > /dev/null; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout clone.key -subj "/CN=clone.example.com" -days 2 -out clone.pem 2>/dev/null
  check_kiv clone 0 'true true true
{}
true
worker same' "" run clone.cjs clone.pem
  # The certificate checks: matches give the caller's string; argument and option errors; keys of
  # the wrong type or without a library key (DH) do not belong to the certificate.
  cat > checks.cjs <<'EOF2'
const { X509Certificate, generateKeyPairSync, createPrivateKey } = require('crypto');
const fs = require('fs');
const c = new X509Certificate(fs.readFileSync('clone.pem'));
const attempt = (f) => { try { return String(f()); } catch (e) { return `${e.name} ${e.code}: ${e.message}`; } };
for (const f of [
  () => c.checkHost('clone.example.com'), () => c.checkHost('CLONE.example.com'), () => c.checkHost('clone.example.com', { subject: 'never' }),
  () => c.checkHost('x', {}), () => c.checkHost('x', null), () => c.checkHost('x', { subject: 'Never' }), () => c.checkHost('x', { wildcards: 'no' }),
  () => c.checkHost('x', { partialWildcards: true }), () => c.checkHost(5), () => c.checkHost(), () => c.checkHost('a\0b'),
  () => c.checkEmail(5), () => c.checkEmail('a\0b'), () => c.checkIP('127.0.0.1'), () => c.checkIP('example.com'), () => c.checkIP(5),
  () => c.checkIssued(c), () => c.checkIssued({}), () => c.verify(c.publicKey), () => c.verify('x'),
  () => c.checkPrivateKey(c.publicKey), () => c.checkPrivateKey(createPrivateKey(fs.readFileSync('clone.key'))),
  () => c.checkPrivateKey(generateKeyPairSync('ec', { namedCurve: 'P-256' }).privateKey),
  () => c.checkPrivateKey(generateKeyPairSync('dh', { group: 'modp5' }).privateKey),
  () => c.checkHost('x', { get subject() { throw new Error('getter'); } }),
]) console.log(attempt(f));
EOF2
  check_run checks 0 'clone.example.com
CLONE.example.com
undefined
TypeError ERR_INVALID_ARG_TYPE: options must have at least one property
TypeError ERR_INVALID_ARG_TYPE: options must be an object
TypeError ERR_INVALID_ARG_VALUE: subject must be '"'"'always'"'"' or '"'"'never'"'"'
TypeError ERR_INVALID_ARG_TYPE: wildcards must be a boolean
undefined
TypeError ERR_INVALID_ARG_TYPE: host must be a string
undefined
TypeError ERR_INVALID_ARG_VALUE: Invalid name
TypeError ERR_INVALID_ARG_TYPE: email must be a string
TypeError ERR_INVALID_ARG_VALUE: Invalid email
undefined
TypeError ERR_INVALID_ARG_VALUE: Invalid IP address
TypeError ERR_INVALID_ARG_TYPE: ip must be a string
true
TypeError ERR_INVALID_ARG_TYPE: issuer must be a JSX509Certificate
true
TypeError ERR_INVALID_ARG_TYPE: The "pkey" argument must be an instance of KeyObject. Received type string ('"'"'x'"'"')
TypeError ERR_INVALID_ARG_VALUE: The argument '"'"'pkey'"'"' is invalid. Received PublicKeyObject {}
true
false
false
Error undefined: getter' "" checks.cjs
  # The subject's common name is read when no alternative name of the checked kind exists (an IP
  # address one does not hide it), and with subject "always" even when one does.
  for san in IP:1.2.3.4 DNS:evil.example.com email:x@evil.example; do
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout subject.key \
      -subj "/CN=good.example.com/emailAddress=me@good.example" -addext "subjectAltName=$san" -days 2 -out "subject-${san%%:*}.pem" 2>/dev/null
  done
  cat > subject.cjs <<'EOF2'
const { X509Certificate } = require('crypto');
const fs = require('fs');
for (const kind of ['IP', 'DNS', 'email']) {
  const c = new X509Certificate(fs.readFileSync(`subject-${kind}.pem`));
  const row = [];
  for (const subject of [undefined, 'default', 'always', 'never'])
    row.push(c.checkHost('good.example.com', subject && { subject }) ?? '-', c.checkEmail('me@good.example', subject && { subject }) ?? '-');
  console.log(kind, row.join(' '));
}
EOF2
  check_run subject 0 'IP good.example.com me@good.example good.example.com me@good.example good.example.com me@good.example - -
DNS - me@good.example - me@good.example good.example.com me@good.example - -
email good.example.com - good.example.com - good.example.com me@good.example - -' "" subject.cjs
  # Receivers of getters and methods, the constructor's errors, a subclass, the validity dates.
  cat > members.cjs <<'EOF2'
const { X509Certificate } = require('crypto');
const fs = require('fs');
const c = new X509Certificate(fs.readFileSync('clone.pem'));
for (const name of ['fingerprint', 'subject', 'validFrom', 'ca', 'raw']) {
  const get = Object.getOwnPropertyDescriptor(X509Certificate.prototype, name).get;
  try { get.call({}); console.log('no error'); } catch (e) { console.log(e.name, e.code, e.message); }
}
try { X509Certificate(fs.readFileSync('clone.pem')); } catch (e) { console.log(e.name, e.code, e.message); }
try { X509Certificate.prototype.checkHost.call({}, 'x'); } catch (e) { console.log(e.name, e.code, e.message); }
for (const bad of [5, undefined, null, {}]) try { new X509Certificate(bad); } catch (e) { console.log(e.name, e.code, e.message); }
try { new X509Certificate(); } catch (e) { console.log(e.name, e.code, e.message); }
try { new X509Certificate('nope'); } catch (e) { console.log(e.name, e.code, e.message); }
try { X509Certificate.prototype.checkIssued.call({}, c); } catch (e) { console.log(e.name, e.code, e.message); }
try { X509Certificate.prototype.toJSON.call(Object.create(X509Certificate.prototype)); } catch (e) { console.log(e.name, e.code, e.message); }
class Sub extends X509Certificate {}
const sub = new Sub(fs.readFileSync('clone.pem'));
console.log(sub instanceof Sub, sub instanceof X509Certificate, sub.subject, c.constructor === X509Certificate, X509Certificate.name, X509Certificate.length);
console.log(c.validFromDate instanceof Date, c.validToDate - c.validFromDate, c.validFromDate === c.validFromDate);
console.log(new X509Certificate(new Uint8Array(c.raw).buffer).subject);
EOF2
  check_run members 0 'TypeError ERR_INVALID_THIS Can only call X509Certificate.fingerprint on instances of X509Certificate
TypeError ERR_INVALID_THIS Can only call X509Certificate.subject on instances of X509Certificate
TypeError ERR_INVALID_THIS Can only call X509Certificate.validFrom on instances of X509Certificate
TypeError ERR_INVALID_THIS Can only call X509Certificate.ca on instances of X509Certificate
TypeError ERR_INVALID_THIS Can only call X509Certificate.raw on instances of X509Certificate
TypeError ERR_ILLEGAL_CONSTRUCTOR X509Certificate constructor cannot be invoked without '"'"'new'"'"'
TypeError ERR_INVALID_THIS Can only call X509Certificate.checkHost on instances of X509Certificate
TypeError ERR_INVALID_ARG_TYPE X509Certificate constructor argument must be a Buffer, TypedArray, or string
TypeError ERR_INVALID_ARG_TYPE X509Certificate constructor argument must be a Buffer, TypedArray, or string
TypeError ERR_INVALID_ARG_TYPE X509Certificate constructor argument must be a Buffer, TypedArray, or string
TypeError ERR_INVALID_ARG_TYPE X509Certificate constructor argument must be a Buffer, TypedArray, or string
TypeError ERR_MISSING_ARGS X509Certificate constructor requires at least one argument
Error ERR_CRYPTO_INVALID_STATE error:0900006e:PEM routines:OPENSSL_internal:NO_START_LINE
TypeError ERR_INVALID_THIS checkIssued called on incompatible receiver
TypeError ERR_INVALID_THIS toJSON called on incompatible receiver
true true CN=clone.example.com true X509Certificate 1
true 172800000 false
CN=clone.example.com' "" members.cjs

fi

# 'dh' key objects (the library has no DH key type): keys of a MODP group and of a given prime in
# PEM and DER, read by node and kiv both ways, with the same secrets from diffieHellman; the
# option errors, keys of two groups or of two types, DH keys where signing or encryption wants
# another type, and PKCS#8 encryption, which the library offers for its own key types only.
cat > dh.cjs <<'EOF2'
// make FILE: a 'dh' pair of a MODP group and one from a prime, written as PEM and DER;
// check FILE: reads the other side's keys and answers with the secrets both ways.
const c = require("crypto");
const fs = require("fs");
const [mode, file] = process.argv.slice(2);
const group = c.getDiffieHellman("modp5");
if (mode === "make") {
  const a = c.generateKeyPairSync("dh", { group: "modp5" });
  const b = c.generateKeyPairSync("dh", { prime: group.getPrime(), generator: 2 });
  fs.writeFileSync(file, JSON.stringify({
    aPublic: a.publicKey.export({ format: "pem", type: "spki" }),
    aPrivate: a.privateKey.export({ format: "pem", type: "pkcs8" }),
    bPublic: b.publicKey.export({ format: "der", type: "spki" }).toString("base64"),
    bPrivate: b.privateKey.export({ format: "der", type: "pkcs8" }).toString("base64"),
  }));
} else {
  const keys = JSON.parse(fs.readFileSync(file, "utf8"));
  const aPublic = c.createPublicKey(keys.aPublic);
  const aPrivate = c.createPrivateKey(keys.aPrivate);
  const bPublic = c.createPublicKey({ key: Buffer.from(keys.bPublic, "base64"), format: "der", type: "spki" });
  const bPrivate = c.createPrivateKey({ key: Buffer.from(keys.bPrivate, "base64"), format: "der", type: "pkcs8" });
  const ab = c.diffieHellman({ privateKey: aPrivate, publicKey: bPublic });
  const ba = c.diffieHellman({ privateKey: bPrivate, publicKey: aPublic });
  const jwkless = (() => { try { aPrivate.export({ format: "jwk" }); return "exported"; } catch (e) { return e.code; } })();
  console.log([aPublic.asymmetricKeyType, aPrivate.type, ab.length, ab.equals(ba), c.createPublicKey(aPrivate).equals(aPublic),
    aPublic.equals(bPublic), jwkless, JSON.stringify(aPublic.asymmetricKeyDetails)].join(" "));
}
EOF2
dh_line="dh private 192 true true false ERR_CRYPTO_JWK_UNSUPPORTED_KEY_TYPE {}"
check_kiv dh-make 0 "" "" run dh.cjs make dh-from-kiv.json
check_kiv dh-self 0 "$dh_line" "" run dh.cjs check dh-from-kiv.json
if command -v node >/dev/null; then
  out=$(node dh.cjs check dh-from-kiv.json 2>&1)
  [ "$out" = "$dh_line" ] || { echo "node reading kiv's DH keys: $out"; failures=$((failures + 1)); }
  node dh.cjs make dh-from-node.json
  check_kiv dh-from-node 0 "$dh_line" "" run dh.cjs check dh-from-node.json
fi
# RSA-PSS keys (an id-RSASSA-PSS SubjectPublicKeyInfo, optionally restricted to a digest, an MGF1
# digest and a least salt length): generated, exported (PEM, encrypted PKCS#8 DER) and signed with
# on one side, read and checked on the other, with the refusals a restricted key gives; the odd
# modulus size is one the library's generator cannot make.
cat > pss.cjs <<'EOF2'
// make FILE: RSA-PSS pairs (unrestricted, restricted, an odd modulus size) and their signatures;
// check FILE: reads the other side's keys, checks its signatures and answers with the details.
const c = require("crypto");
const fs = require("fs");
const [mode, file] = process.argv.slice(2);
const message = Buffer.from("message");
if (mode === "make") {
  const out = [];
  for (const options of [
    { modulusLength: 1024 },
    { modulusLength: 1024, hashAlgorithm: "sha256", mgf1HashAlgorithm: "sha256", saltLength: 16 },
    { modulusLength: 1160, hashAlgorithm: "sha512", mgf1HashAlgorithm: "sha1" },
  ]) {
    const { publicKey, privateKey } = c.generateKeyPairSync("rsa-pss", options);
    out.push({
      publicKey: publicKey.export({ format: "pem", type: "spki" }),
      privateKey: privateKey.export({ format: "pem", type: "pkcs8" }),
      encrypted: privateKey.export({ format: "der", type: "pkcs8", cipher: "aes-128-cbc", passphrase: "pw" }).toString("base64"),
      signature: c.sign(options.hashAlgorithm || "sha384", message, privateKey).toString("base64"),
      digest: options.hashAlgorithm || "sha384",
    });
  }
  fs.writeFileSync(file, JSON.stringify(out));
} else {
  const attempt = (f) => { try { return String(f()); } catch (e) { return e.reason; } };
  for (const keys of JSON.parse(fs.readFileSync(file, "utf8"))) {
    const publicKey = c.createPublicKey(keys.publicKey);
    const privateKey = c.createPrivateKey(keys.privateKey);
    const encrypted = c.createPrivateKey({ key: Buffer.from(keys.encrypted, "base64"), format: "der", type: "pkcs8", passphrase: "pw" });
    const details = publicKey.asymmetricKeyDetails;
    details.publicExponent = String(details.publicExponent);
    const salt = details.saltLength ?? 20;
    const own = c.sign(keys.digest, message, { key: encrypted, saltLength: salt });
    console.log([publicKey.asymmetricKeyType, JSON.stringify(details), encrypted.equals(privateKey), c.createPublicKey(privateKey).equals(publicKey),
      c.verify(keys.digest, message, publicKey, Buffer.from(keys.signature, "base64")),
      c.verify(keys.digest, message, { key: publicKey, saltLength: salt }, own),
      c.verify(keys.digest, message, { key: publicKey, saltLength: salt + 1 }, own),
      publicKey.export({ format: "pem", type: "spki" }) === keys.publicKey].join(" "));
    console.log(attempt(() => c.sign("sha224", message, privateKey).length));
    console.log(attempt(() => c.sign(keys.digest, message, { key: privateKey, saltLength: 8 }).length));
    console.log(attempt(() => c.sign(keys.digest, message, { key: privateKey, padding: c.constants.RSA_PKCS1_PADDING }).length));
    // Signatures only: encryption is refused.
    console.log(attempt(() => c.publicEncrypt(publicKey, message).length).replace(/^OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE$/, "operation not supported for this keytype"));
  }
}
EOF2
pss_lines='rsa-pss {"modulusLength":1024,"publicExponent":"65537"} true true true true false true
128
128
illegal or unsupported padding mode
operation not supported for this keytype
rsa-pss {"modulusLength":1024,"publicExponent":"65537","hashAlgorithm":"sha256","mgf1HashAlgorithm":"sha256","saltLength":16} true true true true false true
digest not allowed
pss saltlen too small
illegal or unsupported padding mode
operation not supported for this keytype
rsa-pss {"modulusLength":1160,"publicExponent":"65537","hashAlgorithm":"sha512","mgf1HashAlgorithm":"sha1","saltLength":64} true true true true false true
digest not allowed
pss saltlen too small
illegal or unsupported padding mode
operation not supported for this keytype'
check_kiv pss-make 0 "" "" run pss.cjs make pss-from-kiv.json
check_kiv pss-self 0 "$pss_lines" "" run pss.cjs check pss-from-kiv.json
if command -v node >/dev/null; then
  out=$(timeout 60 node pss.cjs check pss-from-kiv.json 2>&1)
  [ "$out" = "$pss_lines" ] || { echo "node reading kiv's RSA-PSS keys: $out"; failures=$((failures + 1)); }
  timeout 60 node pss.cjs make pss-from-node.json
  check_kiv pss-from-node 0 "$pss_lines" "" run pss.cjs check pss-from-node.json
fi
# EC keys with explicit parameters (paramEncoding 'explicit'): SPKI, SEC1 (also encrypted the
# traditional way) and encrypted PKCS#8 written on one side and read, signed and checked on the
# other; a public key read with explicit parameters is written with them again.
cat > ecx.cjs <<'EOF2'
const c = require("crypto");
const fs = require("fs");
const [mode, file] = process.argv.slice(2);
const message = Buffer.from("message");
if (mode === "make") {
  const out = [];
  for (const [namedCurve, type, cipher] of [["P-256", "sec1"], ["P-384", "sec1", "aes-128-cbc"], ["P-521", "pkcs8", "aes-256-cbc"]]) {
    const pair = c.generateKeyPairSync("ec", { namedCurve, paramEncoding: "explicit", publicKeyEncoding: { type: "spki", format: "pem" },
      privateKeyEncoding: { type, format: "pem", cipher, passphrase: cipher && "pw" } });
    out.push({ ...pair, signature: c.sign("sha256", message, { key: pair.privateKey, passphrase: "pw" }).toString("base64") });
  }
  fs.writeFileSync(file, JSON.stringify(out));
} else {
  for (const keys of JSON.parse(fs.readFileSync(file, "utf8"))) {
    const publicKey = c.createPublicKey(keys.publicKey);
    const privateKey = c.createPrivateKey({ key: keys.privateKey, passphrase: "pw" });
    const again = publicKey.export({ format: "der", type: "spki" });
    console.log([keys.privateKey.split("\n")[0], keys.privateKey.includes("Proc-Type: 4,ENCRYPTED"), publicKey.asymmetricKeyDetails.namedCurve,
      c.verify("sha256", message, publicKey, Buffer.from(keys.signature, "base64")),
      c.verify("sha256", message, publicKey, c.sign("sha256", message, privateKey)),
      again.length > 200, c.createPublicKey({ key: again, format: "der", type: "spki" }).equals(publicKey)].join(" "));
  }
}
EOF2
ecx_lines='-----BEGIN EC PRIVATE KEY----- false prime256v1 true true true true
-----BEGIN EC PRIVATE KEY----- true secp384r1 true true true true
-----BEGIN ENCRYPTED PRIVATE KEY----- false secp521r1 true true true true'
check_kiv ecx-make 0 "" "" run ecx.cjs make ecx-from-kiv.json
check_kiv ecx-self 0 "$ecx_lines" "" run ecx.cjs check ecx-from-kiv.json
if command -v node >/dev/null; then
  out=$(timeout 60 node ecx.cjs check ecx-from-kiv.json 2>&1)
  [ "$out" = "$ecx_lines" ] || { echo "node reading kiv's explicit EC keys: $out"; failures=$((failures + 1)); }
  timeout 60 node ecx.cjs make ecx-from-node.json
  check_kiv ecx-from-node 0 "$ecx_lines" "" run ecx.cjs check ecx-from-node.json
fi
# secp256k1, which the library lacks (a group of our own): a pair written in every form on one
# side and read, used for signatures, diffieHellman and ECDH on the other.
cat > k1.cjs <<'EOF2'
// make FILE: a secp256k1 pair in every form (SPKI, SEC1, PKCS#8, encrypted both ways, JWK) and a
// signature; check FILE: reads them all, checks the signature and signs again, and uses ECDH.
const c = require("crypto");
const [mode, file] = process.argv.slice(2);
if (mode === "make") {
  const a = c.generateKeyPairSync("ec", { namedCurve: "secp256k1" });
  const m = Buffer.from("m");
  const out = {};
  for (const [t, f] of [["spki", "pem"], ["spki", "der"]]) out["pub" + f] = Buffer.from(a.publicKey.export({ type: t, format: f })).toString("base64");
  for (const [t, f, cipher] of [["sec1", "pem"], ["sec1", "der"], ["pkcs8", "pem"], ["pkcs8", "der"], ["pkcs8", "pem", "aes-128-cbc"], ["sec1", "pem", "aes-128-cbc"]])
    out[t + f + (cipher || "")] = Buffer.from(a.privateKey.export({ type: t, format: f, cipher, passphrase: cipher && "pw" })).toString("base64");
  out.jwk = a.privateKey.export({ format: "jwk" });
  out.sig = c.sign("sha256", m, a.privateKey).toString("base64");
  require("fs").writeFileSync(file, JSON.stringify(out));
} else {
  const o = JSON.parse(require("fs").readFileSync(file));
  const m = Buffer.from("m");
  const B = (s) => Buffer.from(s, "base64");
  const pub = c.createPublicKey(B(o.pubpem).toString());
  const res = [pub.asymmetricKeyDetails.namedCurve, c.verify("sha256", m, pub, B(o.sig)),
    c.verify("sha256", m, { key: B(o.pubder), format: "der", type: "spki" }, B(o.sig))];
  for (const [k, opts] of [["sec1pem", {}], ["sec1der", { format: "der", type: "sec1" }], ["pkcs8pem", {}], ["pkcs8der", { format: "der", type: "pkcs8" }], ["pkcs8pemaes-128-cbc", { passphrase: "pw" }], ["sec1pemaes-128-cbc", { passphrase: "pw" }]]) {
    try {
      const key = c.createPrivateKey({ key: opts.format === "der" ? B(o[k]) : B(o[k]).toString(), ...opts });
      res.push(k + ":" + c.verify("sha256", m, pub, c.sign("sha256", m, key)));
    } catch (e) { res.push(k + ":" + e.message); }
  }
  const b = c.generateKeyPairSync("ec", { namedCurve: "secp256k1" });
  const own = c.createPrivateKey(B(o.pkcs8pem).toString());
  res.push("dh:" + c.diffieHellman({ privateKey: own, publicKey: b.publicKey }).equals(c.diffieHellman({ privateKey: b.privateKey, publicKey: pub })));
  const j = c.createPrivateKey({ key: o.jwk, format: "jwk" });
  res.push("jwk:" + c.verify("sha256", m, pub, c.sign("sha256", m, j)), o.jwk.crv);
  const e = c.createECDH("secp256k1"); e.generateKeys();
  res.push("ecdh:" + e.getPublicKey().length, c.ECDH.convertKey(e.getPublicKey(), "secp256k1", "hex", "hex", "compressed").length);
  console.log(res.join(" "));
}
EOF2
k1_line='secp256k1 true true sec1pem:true sec1der:true pkcs8pem:true pkcs8der:true pkcs8pemaes-128-cbc:true sec1pemaes-128-cbc:true dh:true jwk:true secp256k1 ecdh:65 66'
check_kiv k1-make 0 "" "" run k1.cjs make k1-from-kiv.json
check_kiv k1-self 0 "$k1_line" "" run k1.cjs check k1-from-kiv.json
if command -v node >/dev/null; then
  out=$(timeout 60 node k1.cjs check k1-from-kiv.json 2>&1)
  [ "$out" = "$k1_line" ] || { echo "node reading kiv's secp256k1 keys: $out"; failures=$((failures + 1)); }
  timeout 60 node k1.cjs make k1-from-node.json
  check_kiv k1-from-node 0 "$k1_line" "" run k1.cjs check k1-from-node.json
fi
cat > dh-errors.cjs <<'EOF2'
const c = require("crypto");
const attempt = (f) => { try { const r = f(); return "ok " + (r && r.constructor.name); } catch (e) { return `${e.name} ${e.code}: ${e.message}`; } };
const five = c.generateKeyPairSync("dh", { group: "modp5" });
const fourteen = c.generateKeyPairSync("dh", { group: "MODP14" });
for (const f of [
  () => c.generateKeyPairSync("dh", { group: "modp5", prime: Buffer.alloc(8) }),
  () => c.generateKeyPairSync("dh", { group: "modp5", generator: 5 }),
  () => c.generateKeyPairSync("dh", { prime: Buffer.alloc(8), primeLength: 8 }),
  () => c.generateKeyPairSync("dh", {}),
  () => c.generateKeyPairSync("dh", { group: "modp3" }),
  () => c.generateKeyPairSync("dh", { prime: "abc" }),
  () => c.generateKeyPairSync("dh", { primeLength: -1 }),
  () => c.diffieHellman({ privateKey: five.privateKey, publicKey: fourteen.publicKey }),
  () => c.diffieHellman({ privateKey: five.privateKey, publicKey: c.generateKeyPairSync("x25519").publicKey }),
  () => c.sign("sha256", Buffer.from("x"), five.privateKey),
  () => c.publicEncrypt(five.publicKey, Buffer.from("x")),
  () => five.privateKey.export({ format: "pem", type: "pkcs8", cipher: "aes-128-cbc", passphrase: "x" }),
]) console.log(attempt(f));
// With a callback the agreement runs on the pool; its failure has its own message.
c.diffieHellman({ privateKey: five.privateKey, publicKey: five.publicKey }, (error, secret) => {
  console.log("callback", error, secret.length, secret.equals(c.diffieHellman({ privateKey: five.privateKey, publicKey: five.publicKey })));
  c.diffieHellman({ privateKey: five.privateKey, publicKey: fourteen.publicKey }, (failure) => console.log("callback", failure.code, failure.message));
});
EOF2
check_run dh-errors 0 'TypeError ERR_INCOMPATIBLE_OPTION_PAIR: Option "group" cannot be used in combination with option "prime"
TypeError ERR_INCOMPATIBLE_OPTION_PAIR: Option "group" cannot be used in combination with option "generator"
TypeError ERR_INCOMPATIBLE_OPTION_PAIR: Option "prime" cannot be used in combination with option "primeLength"
TypeError ERR_MISSING_OPTION: At least one of the group, prime, or primeLength options is required
Error ERR_CRYPTO_UNKNOWN_DH_GROUP: Unknown DH group
TypeError ERR_INVALID_ARG_TYPE: The "options.prime" property must be an instance of Buffer, TypedArray, or DataView. Received type string ('"'"'abc'"'"')
RangeError ERR_OUT_OF_RANGE: The value of "options.primeLength" is out of range. It must be >= 0 && <= 2147483647. Received -1
Error ERR_OSSL_EVP_DIFFERENT_PARAMETERS: error:0609B099:digital envelope routines:EVP_PKEY_derive_set_peer:different parameters
Error ERR_CRYPTO_INCOMPATIBLE_KEY: Incompatible key types for Diffie-Hellman: dh and x25519
Error ERR_OSSL_EVP_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE: error:0600007d:public key routines:OPENSSL_internal:OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE
Error ERR_OSSL_EVP_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE: error:03000096:digital envelope routines::operation not supported for this keytype
Error ERR_OSSL_EVP_UNSUPPORTED_ALGORITHM: error:06000080:public key routines:OPENSSL_internal:UNSUPPORTED_ALGORITHM
callback null 192 true
callback ERR_CRYPTO_OPERATION_FAILED diffieHellman failed' "" dh-errors.cjs

# New parameters from a prime length (sync and on the pool), and the 768- and 1024-bit groups:
# each pair agrees with itself and its prime has the length asked.
cat > dh-generated.cjs <<'EOF2'
const c = require("crypto");
const agree = (a, b) => c.diffieHellman({ privateKey: a.privateKey, publicKey: b.publicKey }).equals(c.diffieHellman({ privateKey: b.privateKey, publicKey: a.publicKey }));
const prime = (pair) => pair.publicKey.export({ type: "spki", format: "der" }).length;
const sync = c.generateKeyPairSync("dh", { primeLength: 512, generator: 5 });
console.log(sync.privateKey.asymmetricKeyType, prime(sync) > 64 + 64 && prime(sync) < 64 * 4);
const one = c.getDiffieHellman("modp1"), two = c.createDiffieHellmanGroup("modp2");
console.log(one.getPrime().length, two.getPrime().length, one.getGenerator("hex"));
const other = c.generateKeyPairSync("dh", { group: "modp2" });
console.log(agree(other, c.generateKeyPairSync("dh", { prime: two.getPrime() })));
c.generateKeyPair("dh", { primeLength: 512 }, (error, publicKey, privateKey) => console.log("pool", error, publicKey.type, privateKey.asymmetricKeyType));
EOF2
check_run dh-generated 0 "dh true
96 128 02
true
pool null public dh" "" dh-generated.cjs

# Traditional encrypted PEM (PKCS#1, SEC1) under the empty passphrase, which the library's reader
# refuses to ask for: keys made by kiv and by node read back, and refused without a passphrase.
cat > empty-pass.cjs <<'EOF2'
// make FILE: RSA (PKCS#1) and EC (SEC1) keys in traditional PEM under the empty passphrase;
// check FILE: each reads with '' and with an empty Buffer, and without a passphrase is refused.
const c = require("crypto");
const fs = require("fs");
const [mode, file] = process.argv.slice(2);
const encoding = (type) => ({ type, format: "pem", cipher: "aes-256-cbc", passphrase: "" });
if (mode === "make") {
  fs.writeFileSync(file, JSON.stringify([
    c.generateKeyPairSync("rsa", { modulusLength: 1024, privateKeyEncoding: encoding("pkcs1") }).privateKey,
    c.generateKeyPairSync("ec", { namedCurve: "P-256", privateKeyEncoding: encoding("sec1") }).privateKey,
  ]));
} else {
  const out = [];
  for (const pem of JSON.parse(fs.readFileSync(file, "utf8"))) {
    out.push(pem.includes("Proc-Type: 4,ENCRYPTED"));
    for (const passphrase of ["", Buffer.alloc(0)])
      out.push(c.createPrivateKey({ key: pem, passphrase }).asymmetricKeyType);
    try { c.createPrivateKey(pem); out.push("read"); } catch (e) { out.push(e.code); }
  }
  console.log(out.join(" "));
}
EOF2
empty_line="true rsa rsa ERR_MISSING_PASSPHRASE true ec ec ERR_MISSING_PASSPHRASE"
check_kiv empty-make 0 "" "" run empty-pass.cjs make empty-kiv.json
check_kiv empty-kiv 0 "$empty_line" "" run empty-pass.cjs check empty-kiv.json
if command -v node >/dev/null; then
  node empty-pass.cjs make empty-node.json
  check_kiv empty-node 0 "$empty_line" "" run empty-pass.cjs check empty-node.json
fi

exit $((failures > 0))
