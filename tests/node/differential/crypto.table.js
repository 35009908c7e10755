// node:crypto: digests and MACs of every algorithm both libraries have, ciphers with their IV, tag
// and padding rules, keys in each export format, signing with each padding and encoding, key
// agreement, key derivation, random values and their argument checks, primes, certificates and
// the Web Crypto interface. Keys are the fixed test keys of crypto_keys/ and tls_keys/; what is
// random (random bytes, new keys, ECDSA signatures) is recorded by its shape only.
const crypto = require("crypto");
const fs = require("fs");
const path = require("path");
const rows = {};
const read = (folder, name) => fs.readFileSync(path.join(__dirname, folder, name), "utf8");
const pem = Object.fromEntries(["rsa", "ec", "ed25519", "x25519", "x25519-b"].flatMap((name) => [
  [`${name}-private`, read("crypto_keys", `${name}-private.pem`)], [`${name}-public`, read("crypto_keys", `${name}-public.pem`)]]));
const certificate = read("tls_keys", "server-cert.pem");
const authority = read("tls_keys", "ca-cert.pem");
const serverKey = read("tls_keys", "server-key.pem");
// Library error texts name the library's own reasons: only the class and code are compared then.
const errorFacts = (error) => error && typeof error === "object"
  ? [error.name, error.code, error.code && !/^ERR_OSSL|^ERR_CRYPTO_OPERATION_FAILED$/.test(error.code) && !error.library ? error.message : "(library text)"]
  : ["thrown", typeof error];
const attempt = (call) => { try { return ["ok", call()]; } catch (error) { return errorFacts(error); } };
const settle = (promise) => promise.then((value) => ["ok", value], (error) => errorFacts(error));
const hex = (value) => Buffer.from(value).toString("hex");
const key = (name) => crypto.createPrivateKey(pem[`${name}-private`]);
const publicKey = (name) => crypto.createPublicKey(pem[`${name}-public`]);
const callback = (call) => new Promise((resolve) => { try { call((error, ...values) => resolve(error ? errorFacts(error) : ["ok", ...values])); } catch (error) { resolve(["threw", ...errorFacts(error)]); } });

// Lists: the names node has that are checked one by one (the libraries differ in the rest).
rows["getHashes"] = () => ["md5", "sha1", "sha224", "sha256", "sha384", "sha512", "sha512-256", "RSA-SHA256", "sha3-256", "shake256", "ripemd160"].map((name) => crypto.getHashes().includes(name));
rows["getCiphers"] = () => ["aes-128-cbc", "aes-256-gcm", "aes-128-ctr", "aes-256-ecb", "chacha20-poly1305", "aes-128-ccm", "des-ede3-cbc", "aes-128-ofb", "aes-256-cfb", "id-aes128-GCM"].map((name) => crypto.getCiphers().includes(name));
rows["getCurves"] = () => ["prime256v1", "secp384r1", "secp521r1", "secp256k1", "secp224r1"].map((name) => crypto.getCurves().includes(name));
rows["getCipherInfo"] = () => ["aes-128-cbc", "aes-256-gcm", "chacha20-poly1305", "aes-128-ecb", "AES-128-CBC", "nonesuch"].map((name) => crypto.getCipherInfo(name));
rows["getCipherInfo{keyLength}{ivLength}"] = () => [crypto.getCipherInfo("aes-128-gcm", { ivLength: 16 }), crypto.getCipherInfo("aes-128-cbc", { ivLength: 8 }), crypto.getCipherInfo("aes-128-cbc", { keyLength: 16 }),
  crypto.getCipherInfo("aes-128-cbc", { keyLength: 32 }), attempt(() => crypto.getCipherInfo("aes-128-cbc", { keyLength: "x" })), attempt(() => crypto.getCipherInfo(1))];
// Every name a list offers must work: the names that do not are recorded (none in either runtime).
rows["getCiphers usable"] = () => crypto.getCiphers().filter((name) => {
  const info = crypto.getCipherInfo(name);
  if (!info) return true;
  try {
    const options = /ccm|ocb/.test(info.mode) ? { authTagLength: 16 } : undefined;
    const cipher = crypto.createCipheriv(name, Buffer.alloc(info.keyLength, 1), info.ivLength === undefined ? null : Buffer.alloc(info.ivLength, 2), options);
    cipher.update(Buffer.alloc(16));
    cipher.final();
    return false;
  } catch { return !/wrap|xts|siv/i.test(name); }
});
rows["getHashes usable"] = () => crypto.getHashes().filter((name) => { try { crypto.createHash(name).update("x").digest(); return false; } catch { return true; } });
rows["getCurves usable"] = () => crypto.getCurves().filter((name) => { try { crypto.createECDH(name).generateKeys(); return false; } catch { return true; } });
rows["getFips"] = () => crypto.getFips();
rows["setFips"] = () => [attempt(() => crypto.setFips(false)), attempt(() => crypto.setFips())];
rows["constants.RSA_PKCS1_PADDING"] = () => [crypto.constants.RSA_PKCS1_PADDING, crypto.constants.RSA_NO_PADDING, crypto.constants.RSA_PKCS1_OAEP_PADDING, crypto.constants.RSA_PKCS1_PSS_PADDING,
  crypto.constants.RSA_PSS_SALTLEN_DIGEST, crypto.constants.RSA_PSS_SALTLEN_MAX_SIGN, crypto.constants.RSA_PSS_SALTLEN_AUTO, crypto.constants.POINT_CONVERSION_COMPRESSED, crypto.constants.POINT_CONVERSION_UNCOMPRESSED, crypto.constants.POINT_CONVERSION_HYBRID];

// Digests.
const digestNames = ["md5", "sha1", "sha224", "sha256", "sha384", "sha512", "sha512-224", "sha512-256", "sha3-256", "sha3-512", "shake128", "shake256", "ripemd160", "RSA-SHA256", "SHA256", "md5-sha1", "blake2b512", "sm3"];
rows["createHash"] = () => digestNames.map((name) => attempt(() => crypto.createHash(name).update("abc").digest("hex")));
rows["createHash bad"] = () => [["nonesuch"], [1], [undefined], ["sha256", 1], ["sha256", { outputLength: 5 }]].map((args) => attempt(() => crypto.createHash(...args).digest("hex")));
rows["createHash{outputLength}"] = () => [["shake128", 0], ["shake128", 5], ["shake256", 100], ["shake256", -1], ["shake256", 1.5], ["shake256", "8"], ["sha256", 32], ["sha256", 16]]
  .map(([name, outputLength]) => attempt(() => crypto.createHash(name, { outputLength }).update("x").digest("hex")));
rows["Hash#update"] = () => {
  const hash = crypto.createHash("sha256");
  return [hash.update("a") === hash, hash.update(Buffer.from("b")).update(new Uint8Array([99])).update("64", "hex").update("ZQ==", "base64").digest("hex"),
    ...[1, null, {}, undefined].map((data) => attempt(() => crypto.createHash("sha1").update(data))), attempt(() => crypto.createHash("sha1").update("x", "nonesuch").digest("hex"))];
};
rows["Hash#digest"] = () => {
  const hash = crypto.createHash("md5").update("x");
  const first = hash.digest("base64");
  return [first, attempt(() => hash.digest()), attempt(() => hash.update("y")), hex(crypto.createHash("sha1").digest()), crypto.createHash("sha1").digest("base64url"), crypto.createHash("sha1").digest("latin1").length,
    attempt(() => crypto.createHash("sha1").digest("nonesuch"))];
};
rows["Hash#copy"] = () => {
  const hash = crypto.createHash("sha256").update("one");
  const copy = hash.copy();
  copy.update("two");
  const done = crypto.createHash("sha256");
  done.digest();
  return [hash.digest("hex"), copy.digest("hex"), attempt(() => done.copy()), crypto.createHash("shake256").update("x").copy({ outputLength: 4 }).digest("hex")];
};
rows["Hash stream"] = (record) => new Promise((resolve) => {
  const hash = crypto.createHash("sha256");
  hash.on("readable", () => { const data = hash.read(); if (data) record("data", hex(data)); });
  hash.on("finish", () => record("finish"));
  hash.on("end", () => { record("end"); resolve(); });
  hash.write("stream");
  hash.end("ed");
});
rows["hash"] = () => [crypto.hash?.("sha1", "abc"), crypto.hash?.("md5", "abc", "base64"), crypto.hash && hex(crypto.hash("sha256", Buffer.from("x"), "buffer"))];
rows["Hash"] = () => [typeof crypto.Hash, attempt(() => crypto.Hash("sha1").digest("hex")), attempt(() => new crypto.Hash("sha1").digest("hex"))];

// MACs.
rows["createHmac"] = () => ["md5", "sha1", "sha256", "sha512", "sha3-256", "RSA-SHA1"].map((name) => attempt(() => crypto.createHmac(name, "key").update("data").digest("hex")));
rows["createHmac keys"] = () => [Buffer.alloc(0), "", Buffer.alloc(200, 1), new Uint8Array([1, 2]), crypto.createSecretKey(Buffer.from("key")), new ArrayBuffer(3)].map((secret) => attempt(() => crypto.createHmac("sha256", secret).update("x").digest("hex")));
rows["createHmac bad"] = () => [["nonesuch", "k"], ["sha256", 1], ["sha256", null], ["sha256", undefined], [1, "k"], ["sha256", publicKey("rsa")], ["shake256", "k"]].map((args) => attempt(() => crypto.createHmac(...args).digest("hex")));
rows["Hmac#update"] = () => { const hmac = crypto.createHmac("sha1", "k"); return [hmac.update("a") === hmac, hmac.update("62", "hex").digest("base64"), attempt(() => crypto.createHmac("sha1", "k").update(5))]; };
rows["Hmac#digest"] = () => { const hmac = crypto.createHmac("sha1", "k"); const first = hmac.digest("hex"); return [first, hex(hmac.digest()), attempt(() => hmac.update("x"))]; };
rows["Hmac"] = () => [typeof crypto.Hmac, attempt(() => new crypto.Hmac("sha1", "k").digest("hex"))];

// Ciphers.
const key16 = Buffer.alloc(16, 1), key24 = Buffer.alloc(24, 2), key32 = Buffer.alloc(32, 3), iv16 = Buffer.alloc(16, 4), iv12 = Buffer.alloc(12, 5), iv8 = Buffer.alloc(8, 6);
const roundTrip = (name, secret, iv, options, plain = "round trip text") => {
  const cipher = crypto.createCipheriv(name, secret, iv, options);
  const sealed = Buffer.concat([cipher.update(plain, "utf8"), cipher.final()]);
  const tag = /gcm|ccm|ocb|poly1305/.test(name) ? cipher.getAuthTag() : undefined;
  const decipher = crypto.createDecipheriv(name, secret, iv, options);
  if (tag) decipher.setAuthTag(tag);
  return [hex(sealed), tag && hex(tag), decipher.update(sealed, undefined, "utf8") + decipher.final("utf8")];
};
rows["createCipheriv"] = () => [["aes-128-cbc", key16, iv16], ["aes-192-cbc", key24, iv16], ["aes-256-cbc", key32, iv16], ["aes-128-ecb", key16, null], ["aes-256-ctr", key32, iv16],
  ["aes-128-ofb", key16, iv16], ["aes-128-cfb", key16, iv16], ["aes-128-cfb8", key16, iv16], ["aes-256-gcm", key32, iv12], ["aes-128-gcm", key16, iv16], ["chacha20-poly1305", key32, iv12],
  ["des-ede3-cbc", key24, iv8], ["aes-128-ccm", key16, iv12, { authTagLength: 16 }], ["chacha20", key32, iv16], ["aes-256-xts", Buffer.alloc(64, 1), iv16], ["aes128", key16, iv16], ["AES-256-CBC", key32, iv16]]
  .map((args) => attempt(() => roundTrip(...args)));
rows["createCipheriv bad"] = () => [["nonesuch", key16, iv16], ["aes-128-cbc", Buffer.alloc(15), iv16], ["aes-128-cbc", key16, Buffer.alloc(15)], ["aes-128-cbc", key16, null], ["aes-128-ecb", key16, iv16],
  ["aes-128-cbc", 1, iv16], ["aes-128-cbc", key16, 1], [1, key16, iv16], ["aes-128-gcm", key16, Buffer.alloc(0)], ["aes-128-cbc", key16, iv16, 1], ["aes-128-cbc", publicKey("rsa"), iv16], ["aes-128-cbc", "0123456789abcdef", "0123456789abcdef"]]
  .map((args) => attempt(() => { crypto.createCipheriv(...args); return "made"; }));
rows["createCipheriv{authTagLength}"] = () => [["aes-128-gcm", iv12, 4], ["aes-128-gcm", iv12, 7], ["aes-128-gcm", iv12, 17], ["aes-128-gcm", iv12, 12], ["aes-128-ccm", iv12, undefined], ["aes-128-ccm", iv12, 5],
  ["aes-128-ccm", iv12, 8], ["aes-128-ccm", Buffer.alloc(14), 8], ["chacha20-poly1305", iv12, 20], ["chacha20-poly1305", iv12, 8], ["aes-128-cbc", iv16, 16], ["aes-128-gcm", iv12, "16"]]
  .map(([name, iv, authTagLength]) => attempt(() => { const cipher = crypto.createCipheriv(name, name.startsWith("chacha") ? key32 : key16, iv, { authTagLength }); cipher.update("x"); cipher.final(); return hex(cipher.getAuthTag()); }));
rows["Cipher#setAutoPadding"] = () => {
  const cipher = crypto.createCipheriv("aes-128-cbc", key16, iv16);
  return [cipher.setAutoPadding(false) === cipher, hex(cipher.update(Buffer.alloc(16))), hex(cipher.final()),
    attempt(() => { const c = crypto.createCipheriv("aes-128-cbc", key16, iv16).setAutoPadding(false); c.update("short"); return c.final(); }),
    attempt(() => { const d = crypto.createDecipheriv("aes-128-cbc", key16, iv16); d.update(Buffer.alloc(16)); return d.final(); })];
};
rows["Cipher#update"] = () => {
  const cipher = crypto.createCipheriv("aes-128-ctr", key16, iv16);
  return [cipher.update("abc", "utf8", "hex"), cipher.update("616263", "hex", "hex"), cipher.update(Buffer.from("x")).length, attempt(() => cipher.update(1)), attempt(() => cipher.update("x", "utf8", "nonesuch")), cipher.final("hex"), attempt(() => cipher.update("x"))];
};
rows["Cipher#final"] = () => { const cipher = crypto.createCipheriv("aes-128-cbc", key16, iv16); cipher.update("abc"); return [cipher.final("base64"), attempt(() => cipher.final())]; };
rows["Cipher#getAuthTag"] = () => {
  const early = crypto.createCipheriv("aes-128-gcm", key16, iv12);
  const plain = crypto.createCipheriv("aes-128-cbc", key16, iv16);
  plain.final();
  return [attempt(() => early.getAuthTag()), attempt(() => plain.getAuthTag())];
};
rows["Cipher#setAAD"] = () => {
  const cipher = crypto.createCipheriv("aes-128-gcm", key16, iv12);
  const sealed = [cipher.setAAD(Buffer.from("aad")) === cipher, hex(cipher.update("msg")), hex(cipher.final()), hex(cipher.getAuthTag())];
  const ccm = crypto.createCipheriv("aes-128-ccm", key16, iv12, { authTagLength: 8 });
  return [sealed, attempt(() => ccm.setAAD(Buffer.from("a"))), attempt(() => crypto.createCipheriv("aes-128-ccm", key16, iv12, { authTagLength: 8 }).setAAD(Buffer.from("a"), { plaintextLength: 3 }) && "set"), attempt(() => crypto.createCipheriv("aes-128-cbc", key16, iv16).setAAD(Buffer.from("a")))];
};
// CCM's AAD and message length may be set again before the data: the last setting counts (an
// empty AAD is none), for sealing and for opening.
rows["Cipher#setAAD{plaintextLength} again"] = () => [
  [["aa", 4], ["bb", 3]], [["bb", 3]], [["aa", 3], ["", 3]], [["", 3]], [],
].map((settings) => {
  const cipher = crypto.createCipheriv("aes-128-ccm", key16, iv12, { authTagLength: 16 });
  const set = settings.map(([aad, plaintextLength]) => cipher.setAAD(Buffer.from(aad), { plaintextLength }) === cipher);
  const sealed = Buffer.concat([cipher.update("msg"), cipher.final()]);
  const tag = cipher.getAuthTag();
  const decipher = crypto.createDecipheriv("aes-128-ccm", key16, iv12, { authTagLength: 16 }).setAuthTag(tag);
  decipher.setAAD(Buffer.from("zz"), { plaintextLength: 9 });
  for (const [aad, plaintextLength] of settings) decipher.setAAD(Buffer.from(aad), { plaintextLength });
  if (settings.length === 0) decipher.setAAD(Buffer.alloc(0), { plaintextLength: 3 });
  return [set, hex(sealed), hex(tag), attempt(() => String(decipher.update(sealed)) + String(decipher.final()))];
});
rows["Cipher#setAAD after update"] = () => ["aes-128-ccm", "aes-128-gcm"].map((name) => {
  const cipher = crypto.createCipheriv(name, key16, iv12, { authTagLength: 16 });
  cipher.setAAD(Buffer.from("aa"), { plaintextLength: 3 });
  cipher.update("msg");
  return attempt(() => cipher.setAAD(Buffer.from("bb"), { plaintextLength: 3 }) === cipher);
});
rows["Decipher#setAuthTag"] = () => {
  const cipher = crypto.createCipheriv("aes-128-gcm", key16, iv12);
  const sealed = Buffer.concat([cipher.update("msg"), cipher.final()]);
  const tag = cipher.getAuthTag();
  const wrong = crypto.createDecipheriv("aes-128-gcm", key16, iv12).setAuthTag(Buffer.alloc(16));
  wrong.update(sealed);
  return [attempt(() => wrong.final()), attempt(() => crypto.createDecipheriv("aes-128-gcm", key16, iv12).setAuthTag(Buffer.alloc(3))), attempt(() => crypto.createDecipheriv("aes-128-gcm", key16, iv12).setAuthTag("x")),
    attempt(() => { const d = crypto.createDecipheriv("aes-128-gcm", key16, iv12); d.setAuthTag(tag); return d.setAuthTag(tag); }), attempt(() => crypto.createDecipheriv("aes-128-cbc", key16, iv16).setAuthTag(tag)),
    attempt(() => { const d = crypto.createDecipheriv("aes-128-gcm", key16, iv12, { authTagLength: 8 }); return d.setAuthTag(tag); })];
};
rows["Decipher#final"] = () => [attempt(() => { const d = crypto.createDecipheriv("aes-128-gcm", key16, iv12); d.update(Buffer.alloc(4)); return d.final(); }), attempt(() => { const d = crypto.createDecipheriv("aes-128-cbc", key16, iv16); d.update(Buffer.alloc(5)); return d.final(); })];
rows["Decipher#update"] = () => { const d = crypto.createDecipheriv("aes-128-ctr", key16, iv16); return [d.update("00ff", "hex", "hex"), d.update(Buffer.from("x"), undefined, "hex").length, attempt(() => d.update(null))]; };
rows["Cipher stream"] = (record) => new Promise((resolve) => {
  const cipher = crypto.createCipheriv("aes-128-cbc", key16, iv16);
  const chunks = [];
  cipher.on("data", (chunk) => chunks.push(chunk));
  cipher.on("end", () => { record("end", hex(Buffer.concat(chunks))); resolve(); });
  cipher.write("streamed ");
  cipher.end("text");
});
rows["createCipher"] = () => [typeof crypto.createCipher, typeof crypto.createDecipher];
rows["Cipher"] = () => [typeof crypto.Cipher, typeof crypto.Decipher, typeof crypto.Cipheriv, typeof crypto.Decipheriv];
rows["Cipher{password}"] = () => {
  const sealed = new crypto.Cipher("aes-128-cbc", "pw");
  const text = sealed.update("sixteen bytes and more", "utf8", "hex") + sealed.final("hex");
  const opened = crypto.Decipher("aes-128-cbc", "pw");
  return [text, opened.update(text, "hex", "utf8") + opened.final("utf8"), sealed instanceof crypto.Cipher, opened instanceof crypto.Decipher, sealed instanceof crypto.Cipheriv,
    crypto.Cipher.name, crypto.Cipher.length, attempt(() => new crypto.Cipher("nonesuch", "pw")), attempt(() => new crypto.Cipher(1, "pw"))];
};

// Keys.
rows["createSecretKey"] = () => {
  const secret = crypto.createSecretKey(Buffer.from("0011", "hex"));
  return [secret.type, secret.symmetricKeySize, secret.asymmetricKeyType, hex(secret.export()), secret.export({ format: "jwk" }), crypto.createSecretKey("abcd", "hex").symmetricKeySize,
    ...[1, "x", null].map((value) => attempt(() => crypto.createSecretKey(value).type)), attempt(() => crypto.createSecretKey(Buffer.alloc(0)).symmetricKeySize)];
};
rows["createPrivateKey"] = () => ["rsa", "ec", "ed25519", "x25519"].map((name) => { const made = key(name); return [made.type, made.asymmetricKeyType, made.asymmetricKeyDetails]; });
rows["createPrivateKey bad"] = () => [1, "not a key", { key: "x", format: "nonesuch" }, { key: pem["rsa-public"] }, { key: Buffer.alloc(3), format: "der", type: "pkcs8" }, { key: Buffer.alloc(3), format: "der" },
  { key: pem["rsa-private"], passphrase: 1 }, { key: {}, format: "jwk" }, { key: { kty: "RSA" }, format: "jwk" }].map((input) => attempt(() => crypto.createPrivateKey(input).type));
rows["createPublicKey"] = () => [publicKey("rsa").asymmetricKeyDetails, publicKey("ec").asymmetricKeyDetails, crypto.createPublicKey(pem["rsa-private"]).type, crypto.createPublicKey(key("ec")).asymmetricKeyType,
  crypto.createPublicKey(certificate).asymmetricKeyType, attempt(() => crypto.createPublicKey(crypto.createSecretKey(Buffer.alloc(4))))];
rows["createPublicKey bad"] = () => [1, "nope", { key: Buffer.alloc(2), format: "der", type: "spki" }, { key: pem["rsa-public"], format: "der" }, { key: pem["rsa-public"], type: "nonesuch", format: "der" }].map((input) => attempt(() => crypto.createPublicKey(input).type));
rows["KeyObject#export{format}{type}"] = () => [
  publicKey("rsa").export({ format: "pem", type: "spki" }) === pem["rsa-public"], publicKey("rsa").export({ format: "pem", type: "pkcs1" }).split("\n")[0], hex(publicKey("ec").export({ format: "der", type: "spki" })).slice(0, 20),
  key("rsa").export({ format: "pem", type: "pkcs8" }) === pem["rsa-private"], key("rsa").export({ format: "pem", type: "pkcs1" }).split("\n")[0], key("ec").export({ format: "pem", type: "sec1" }).split("\n")[0],
  ...[{ format: "pem" }, { format: "pem", type: "sec1" }, { format: "nonesuch", type: "spki" }, { type: "spki" }, 1].map((options) => attempt(() => key("rsa").export(options))),
  attempt(() => publicKey("rsa").export({ format: "pem", type: "pkcs8" })), attempt(() => key("ed25519").export({ format: "pem", type: "pkcs1" }))];
rows["KeyObject#export{format} jwk"] = () => [key("ec").export({ format: "jwk" }), publicKey("ed25519").export({ format: "jwk" }), Object.keys(key("rsa").export({ format: "jwk" })), publicKey("x25519").export({ format: "jwk" })];
rows["KeyObject#export{cipher}{passphrase}"] = () => [key("rsa").export({ format: "pem", type: "pkcs8", cipher: "aes-256-cbc", passphrase: "pw" }).split("\n")[0],
  attempt(() => key("rsa").export({ format: "pem", type: "pkcs8", cipher: "aes-256-cbc" })), attempt(() => key("rsa").export({ format: "pem", type: "pkcs8", cipher: "nonesuch", passphrase: "pw" })),
  attempt(() => key("rsa").export({ format: "pem", type: "pkcs1", cipher: "aes-128-cbc", passphrase: "x" }).split("\n").slice(0, 2))];
rows["createPrivateKey{passphrase}"] = () => {
  const locked = key("ec").export({ format: "pem", type: "pkcs8", cipher: "aes-128-cbc", passphrase: "secret" });
  // The export's IV is random, so what a wrong passphrase decrypts to is too, and with it the
  // library's reason (now and then the padding holds and the key text is what is refused).
  const wrong = attempt(() => crypto.createPrivateKey({ key: locked, passphrase: "wrong" }));
  return [crypto.createPrivateKey({ key: locked, passphrase: "secret" }).asymmetricKeyType, [wrong[0], /^ERR_OSSL_/.test(wrong[1])], attempt(() => crypto.createPrivateKey(locked))];
};
rows["createPrivateKey jwk"] = () => [crypto.createPrivateKey({ key: key("ec").export({ format: "jwk" }), format: "jwk" }).asymmetricKeyDetails, crypto.createPublicKey({ key: publicKey("ed25519").export({ format: "jwk" }), format: "jwk" }).equals(publicKey("ed25519")),
  attempt(() => crypto.createPublicKey({ key: { kty: "EC", crv: "P-999", x: "AA", y: "AA" }, format: "jwk" })), attempt(() => crypto.createPublicKey({ key: { kty: "OKP", crv: "Ed25519" }, format: "jwk" }))];
rows["KeyObject#equals"] = () => [publicKey("rsa").equals(crypto.createPublicKey(pem["rsa-private"])), attempt(() => publicKey("rsa").equals(publicKey("ec"))), crypto.createSecretKey(Buffer.from("a")).equals(crypto.createSecretKey(Buffer.from("a"))),
  crypto.createSecretKey(Buffer.from("a")).equals(crypto.createSecretKey(Buffer.from("b"))), attempt(() => key("ec").equals(publicKey("ec"))), attempt(() => publicKey("rsa").equals("x"))];
rows["KeyObject#asymmetricKeyDetails"] = () => [key("rsa").asymmetricKeyDetails, key("ed25519").asymmetricKeyDetails, crypto.createSecretKey(Buffer.alloc(1)).asymmetricKeyDetails];
rows["KeyObject#type"] = () => [key("rsa").type, publicKey("rsa").type, crypto.createSecretKey(Buffer.alloc(1)).type];
rows["KeyObject#asymmetricKeyType"] = () => ["rsa", "ec", "ed25519", "x25519"].map((name) => publicKey(name).asymmetricKeyType);
rows["KeyObject#symmetricKeySize"] = () => [crypto.createSecretKey(Buffer.alloc(7)).symmetricKeySize, key("rsa").symmetricKeySize];
rows["KeyObject"] = () => [attempt(() => new crypto.KeyObject("secret", {})), typeof crypto.KeyObject, key("rsa") instanceof crypto.KeyObject, Object.prototype.toString.call(key("rsa"))];
rows["KeyObject.from"] = () => crypto.subtle.importKey("raw", Buffer.alloc(16), "AES-GCM", true, ["encrypt"]).then((made) => { const object = crypto.KeyObject.from(made); return [object.type, object.symmetricKeySize, attempt(() => crypto.KeyObject.from({}))]; });

// Key generation.
rows["generateKeyPairSync"] = () => [["rsa", { modulusLength: 1024 }], ["rsa", { modulusLength: 1024, publicExponent: 3 }], ["ec", { namedCurve: "P-384" }], ["ec", { namedCurve: "secp256k1" }], ["ed25519"], ["x25519"], ["rsa-pss", { modulusLength: 1024, hashAlgorithm: "sha256", mgf1HashAlgorithm: "sha256", saltLength: 16 }]]
  .map(([type, options]) => attempt(() => { const pair = crypto.generateKeyPairSync(type, options); return [pair.publicKey.type, pair.privateKey.asymmetricKeyType, pair.publicKey.asymmetricKeyDetails]; }));
rows["generateKeyPairSync bad"] = () => [["nonesuch", {}], ["rsa", {}], ["rsa", { modulusLength: "1" }], ["rsa", { modulusLength: -1 }], ["ec", {}], ["ec", { namedCurve: "nonesuch" }], ["rsa", { modulusLength: 1024, publicExponent: "3" }],
  [1], ["rsa", 1], ["rsa", { modulusLength: 1024, publicKeyEncoding: { type: "nonesuch", format: "pem" } }], ["rsa", { modulusLength: 1024, privateKeyEncoding: { type: "pkcs8", format: "pem", cipher: "aes-128-cbc" } }],
  ["rsa-pss", { modulusLength: 1024, hashAlgorithm: "nonesuch" }], ["rsa-pss", { modulusLength: 1024, saltLength: -1 }], ["ec", { namedCurve: "P-256", paramEncoding: "nonesuch" }]]
  .map((args) => attempt(() => crypto.generateKeyPairSync(...args).publicKey.type));
rows["generateKeyPairSync{publicKeyEncoding}{privateKeyEncoding}"] = () => {
  const pair = crypto.generateKeyPairSync("ec", { namedCurve: "P-256", publicKeyEncoding: { type: "spki", format: "pem" }, privateKeyEncoding: { type: "sec1", format: "der" } });
  const jwk = crypto.generateKeyPairSync("ed25519", { publicKeyEncoding: { format: "jwk" }, privateKeyEncoding: { format: "jwk" } });
  return [typeof pair.publicKey, Buffer.isBuffer(pair.privateKey), pair.publicKey.split("\n")[0], Object.keys(jwk.publicKey), Object.keys(jwk.privateKey).sort()];
};
rows["generateKeyPairSync{paramEncoding}"] = () => crypto.generateKeyPairSync("ec", { namedCurve: "P-256", paramEncoding: "named", publicKeyEncoding: { type: "spki", format: "der" } }).publicKey.length;
rows["generateKeyPair"] = () => callback((done) => crypto.generateKeyPair("ec", { namedCurve: "P-256" }, done)).then(([state, made, other]) => [state, made?.type, other?.type]);
rows["generateKeyPair bad"] = () => [attempt(() => crypto.generateKeyPair("ec", { namedCurve: "P-256" })), attempt(() => crypto.generateKeyPair("ec", { namedCurve: "P-256" }, "x"))];
rows["generateKeySync"] = () => [["hmac", { length: 64 }], ["aes", { length: 128 }], ["aes", { length: 100 }], ["hmac", { length: 0 }], ["hmac", {}], ["nonesuch", { length: 8 }], ["aes", 1]]
  .map(([type, options]) => attempt(() => crypto.generateKeySync(type, options).symmetricKeySize));
rows["generateKey"] = () => callback((done) => crypto.generateKey("hmac", { length: 128 }, done)).then(([state, made]) => [state, made?.symmetricKeySize]);

// Signatures.
rows["sign"] = () => [hex(crypto.sign("sha256", Buffer.from("data"), key("rsa"))).slice(0, 32), crypto.sign(null, Buffer.from("data"), key("ed25519")).length, crypto.sign("sha256", Buffer.from("data"), key("ec")).length > 60,
  attempt(() => crypto.sign("sha256", Buffer.from("d"), key("ed25519"))), attempt(() => crypto.sign("nonesuch", Buffer.from("d"), key("rsa"))), attempt(() => crypto.sign("sha256", "d", key("rsa"))), attempt(() => crypto.sign("sha256", Buffer.from("d"), publicKey("rsa")))];
rows["verify"] = () => {
  const data = Buffer.from("data");
  const rsa = crypto.sign("sha256", data, key("rsa"));
  return [crypto.verify("sha256", data, publicKey("rsa"), rsa), crypto.verify("sha256", Buffer.from("other"), publicKey("rsa"), rsa), crypto.verify("sha256", data, key("rsa"), rsa),
    crypto.verify(null, data, publicKey("ed25519"), crypto.sign(null, data, key("ed25519"))), crypto.verify("sha256", data, publicKey("ec"), crypto.sign("sha256", data, key("ec"))),
    crypto.verify("sha256", data, publicKey("rsa"), Buffer.alloc(3)), attempt(() => crypto.verify("sha256", data, publicKey("rsa"), "sig"))];
};
rows["sign dsaEncoding"] = () => {
  const data = Buffer.from("data");
  const p1363 = crypto.sign("sha256", data, { key: key("ec"), dsaEncoding: "ieee-p1363" });
  return [p1363.length, crypto.verify("sha256", data, { key: publicKey("ec"), dsaEncoding: "ieee-p1363" }, p1363), crypto.verify("sha256", data, publicKey("ec"), p1363),
    attempt(() => crypto.sign("sha256", data, { key: key("ec"), dsaEncoding: "nonesuch" }))];
};
rows["sign padding saltLength"] = () => {
  const data = Buffer.from("data");
  const pss = crypto.sign("sha256", data, { key: key("rsa"), padding: crypto.constants.RSA_PKCS1_PSS_PADDING, saltLength: 10 });
  return [pss.length, crypto.verify("sha256", data, { key: publicKey("rsa"), padding: crypto.constants.RSA_PKCS1_PSS_PADDING, saltLength: 10 }, pss),
    crypto.verify("sha256", data, { key: publicKey("rsa"), padding: crypto.constants.RSA_PKCS1_PSS_PADDING, saltLength: crypto.constants.RSA_PSS_SALTLEN_AUTO }, pss),
    crypto.verify("sha256", data, { key: publicKey("rsa"), padding: crypto.constants.RSA_PKCS1_PSS_PADDING, saltLength: 11 }, pss),
    attempt(() => crypto.sign("sha256", data, { key: key("rsa"), padding: 99 })), attempt(() => crypto.sign("sha256", data, { key: key("rsa"), padding: "x" })), attempt(() => crypto.sign("sha256", data, { key: key("rsa"), saltLength: "x" }))];
};
rows["createSign"] = () => {
  const signer = crypto.createSign("SHA256");
  const same = signer.update("da") === signer;
  signer.update("7461", "hex");
  const signature = signer.sign(pem["rsa-private"], "base64");
  const verifier = crypto.createVerify("RSA-SHA256").update("data");
  return [same, signature.slice(0, 16), verifier.verify(pem["rsa-public"], signature, "base64"), attempt(() => signer.sign(pem["rsa-private"])), attempt(() => crypto.createSign("nonesuch")), attempt(() => crypto.createSign("sha256").update(1))];
};
// A signer is spent once it has signed or checked: the digest is gone.
rows["Sign#sign twice"] = () => {
  const signer = crypto.createSign("sha256").update("data");
  const refusedKey = attempt(() => signer.sign("not a key"));
  const first = signer.sign(pem["rsa-private"], "base64");
  const verifier = crypto.createVerify("sha256").update("data");
  return [refusedKey, first.slice(0, 8), attempt(() => signer.sign(pem["rsa-private"])), attempt(() => signer.update("more")), verifier.verify(pem["rsa-public"], first, "base64"),
    attempt(() => verifier.verify(pem["rsa-public"], first, "base64")), attempt(() => verifier.update("more"))];
};
rows["Sign#sign"] = () => [attempt(() => crypto.createSign("sha256").update("x").sign("not a key")), attempt(() => crypto.createSign("sha256").update("x").sign()), crypto.createSign("sha256").update("x").sign({ key: pem["ec-private"], dsaEncoding: "ieee-p1363" }).length,
  hex(crypto.createSign("sha1").update("x").sign(key("rsa"))).slice(0, 16)];
rows["Verify#verify"] = () => [crypto.createVerify("sha256").update("x").verify(publicKey("rsa"), Buffer.alloc(256)), attempt(() => crypto.createVerify("sha256").update("x").verify("not a key", Buffer.alloc(2))),
  attempt(() => crypto.createVerify("sha256").update("x").verify(publicKey("rsa"), 5))];
rows["Sign"] = () => [typeof crypto.Sign, typeof crypto.Verify, crypto.createSign("sha256") instanceof crypto.Sign];

// Public-key encryption.
rows["publicEncrypt"] = () => {
  const sealed = crypto.publicEncrypt(publicKey("rsa"), Buffer.from("secret"));
  const oaep256 = crypto.publicEncrypt({ key: pem["rsa-public"], oaepHash: "sha256", oaepLabel: Buffer.from("label") }, Buffer.from("secret"));
  const pkcs1 = crypto.publicEncrypt({ key: pem["rsa-public"], padding: crypto.constants.RSA_PKCS1_PADDING }, Buffer.from("secret"));
  return [sealed.length, crypto.privateDecrypt(key("rsa"), sealed).toString(), crypto.privateDecrypt({ key: pem["rsa-private"], oaepHash: "sha256", oaepLabel: Buffer.from("label") }, oaep256).toString(),
    attempt(() => crypto.privateDecrypt({ key: pem["rsa-private"], padding: crypto.constants.RSA_PKCS1_PADDING }, pkcs1).toString()),
    attempt(() => crypto.privateDecrypt(key("rsa"), Buffer.alloc(256))), attempt(() => crypto.publicEncrypt(publicKey("rsa"), Buffer.alloc(300))), attempt(() => crypto.publicEncrypt(publicKey("ec"), Buffer.from("x"))),
    attempt(() => crypto.publicEncrypt({ key: pem["rsa-public"], oaepHash: "nonesuch" }, Buffer.from("x"))), attempt(() => crypto.publicEncrypt(publicKey("rsa"), "x").length)];
};
rows["privateEncrypt"] = () => { const sealed = crypto.privateEncrypt(key("rsa"), Buffer.from("signed")); return [hex(sealed).slice(0, 16), crypto.publicDecrypt(publicKey("rsa"), sealed).toString(), attempt(() => crypto.publicDecrypt(publicKey("rsa"), Buffer.alloc(256, 1)))]; };
rows["privateDecrypt"] = () => attempt(() => crypto.privateDecrypt(publicKey("rsa"), Buffer.alloc(256)));
rows["publicDecrypt"] = () => attempt(() => crypto.publicDecrypt({ key: pem["rsa-public"], padding: crypto.constants.RSA_NO_PADDING }, crypto.privateEncrypt({ key: pem["rsa-private"], padding: crypto.constants.RSA_NO_PADDING }, Buffer.alloc(256, 0x11))).length);

// Key agreement.
rows["createECDH"] = () => {
  const alice = crypto.createECDH("prime256v1");
  alice.setPrivateKey(Buffer.alloc(32, 7));
  const bob = crypto.createECDH("prime256v1");
  bob.setPrivateKey(Buffer.alloc(32, 9));
  return [hex(alice.getPublicKey()).slice(0, 20), alice.getPublicKey("hex", "compressed").slice(0, 20), alice.getPublicKey("base64", "hybrid").slice(0, 8), alice.computeSecret(bob.getPublicKey()).toString("hex") === bob.computeSecret(alice.getPublicKey("hex"), "hex", "hex"),
    attempt(() => crypto.createECDH("nonesuch")), attempt(() => alice.computeSecret(Buffer.alloc(65, 4))), attempt(() => alice.computeSecret(Buffer.alloc(3))), attempt(() => alice.getPublicKey("hex", "nonesuch")), attempt(() => alice.setPrivateKey(Buffer.alloc(32, 0xff)))];
};
rows["ECDH#generateKeys"] = () => { const ecdh = crypto.createECDH("secp384r1"); const made = ecdh.generateKeys(); return [made.length, ecdh.getPrivateKey().length <= 48, ecdh.generateKeys("hex", "compressed").length, attempt(() => crypto.createECDH("prime256v1").getPublicKey())]; };
rows["ECDH.convertKey infinity"] = () => ["compressed", "uncompressed", "hybrid"].map((format) => attempt(() => crypto.ECDH.convertKey(Buffer.from([0]), "secp384r1", undefined, "hex", format)));
rows["ECDH.convertKey"] = () => { const ecdh = crypto.createECDH("prime256v1"); ecdh.setPrivateKey(Buffer.alloc(32, 3)); const full = ecdh.getPublicKey("hex");
  return [crypto.ECDH.convertKey(full, "prime256v1", "hex", "hex", "compressed") === ecdh.getPublicKey("hex", "compressed"), attempt(() => crypto.ECDH.convertKey("00", "prime256v1", "hex")), attempt(() => crypto.ECDH.convertKey(full, "nonesuch", "hex"))]; };
rows["createDiffieHellman"] = () => {
  const dh = crypto.createDiffieHellman(Buffer.from("ffffffffffffffffc90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b139b22514a08798e3404ddef9519b3cd3a431b302b0a6df25f14374fe1356d6d51c245e485b576625e7ec6f44c42e9a637ed6b0bff5cb6f406b7edee386bfb5a899fa5ae9f24117c4b1fe649286651ece65381ffffffffffffffff", "hex"), Buffer.from([2]));
  return [dh.getPrime().length, hex(dh.getGenerator()), dh.verifyError, dh.generateKeys().length <= 96, dh.getPrivateKey().length > 0, attempt(() => crypto.createDiffieHellman("x", "y")), attempt(() => crypto.createDiffieHellman(-1)),
    attempt(() => crypto.createDiffieHellman(Buffer.from([7]), 2).verifyError), attempt(() => crypto.createDiffieHellman(1.5))];
};
rows["DiffieHellman#computeSecret"] = () => {
  const a = crypto.getDiffieHellman("modp14"), b = crypto.getDiffieHellman("modp14");
  a.generateKeys();
  b.generateKeys();
  return [a.computeSecret(b.getPublicKey()).equals(b.computeSecret(a.getPublicKey())), attempt(() => a.computeSecret(Buffer.from([1]))), attempt(() => a.computeSecret(Buffer.alloc(0)))];
};
rows["getDiffieHellman"] = () => ["modp1", "modp2", "modp5", "modp14", "modp15", "modp16", "modp17", "modp18", "nonesuch"].map((name) => attempt(() => crypto.getDiffieHellman(name).getPrime().length));
rows["createDiffieHellmanGroup"] = () => [crypto.createDiffieHellmanGroup("modp14").getGenerator("hex"), crypto.DiffieHellmanGroup("modp15").getPrime().length, typeof crypto.DiffieHellman];
rows["diffieHellman"] = () => [crypto.diffieHellman({ privateKey: key("x25519"), publicKey: publicKey("x25519-b") }).equals(crypto.diffieHellman({ privateKey: key("x25519-b"), publicKey: publicKey("x25519") })),
  attempt(() => crypto.diffieHellman({ privateKey: key("x25519"), publicKey: publicKey("ec") })), attempt(() => crypto.diffieHellman({ privateKey: key("ed25519"), publicKey: publicKey("ed25519") })),
  attempt(() => crypto.diffieHellman({})), attempt(() => crypto.diffieHellman(1))];

// Key derivation.
rows["pbkdf2Sync"] = () => [hex(crypto.pbkdf2Sync("pw", "salt", 1, 20, "sha1")), hex(crypto.pbkdf2Sync("pw", "salt", 2, 10, "sha256")), crypto.pbkdf2Sync("pw", "salt", 1, 0, "sha1").length,
  ...[["pw", "salt", 0, 10, "sha1"], ["pw", "salt", 1, -1, "sha1"], ["pw", "salt", 1, 10, "nonesuch"], ["pw", "salt", 1, 10], [1, "salt", 1, 10, "sha1"], ["pw", "salt", "1", 10, "sha1"], ["pw", "salt", 1.5, 10, "sha1"]]
    .map((args) => attempt(() => crypto.pbkdf2Sync(...args)))];
rows["pbkdf2"] = () => Promise.all([callback((done) => crypto.pbkdf2("pw", "salt", 1, 8, "sha256", done)).then(([state, bytes]) => [state, bytes && hex(bytes)]),
  callback((done) => crypto.pbkdf2("pw", "salt", 1, 8, "nonesuch", done)), attempt(() => crypto.pbkdf2("pw", "salt", 1, 8, "sha256"))]);
rows["scryptSync"] = () => [hex(crypto.scryptSync("pw", "salt", 16)), hex(crypto.scryptSync("pw", "salt", 8, { N: 16, r: 1, p: 1 })), hex(crypto.scryptSync("pw", "salt", 8, { cost: 16, blockSize: 2, parallelization: 1 })),
  ...[[{ N: 3 }], [{ N: 16, cost: 16 }], [{ maxmem: 1 }], [{ r: 0 }], [{ p: "1" }]].map(([options]) => attempt(() => crypto.scryptSync("pw", "salt", 8, options))), attempt(() => crypto.scryptSync("pw", "salt", -1))];
rows["scrypt"] = () => Promise.all([callback((done) => crypto.scrypt("pw", "salt", 8, done)).then(([state, bytes]) => [state, bytes && hex(bytes)]), callback((done) => crypto.scrypt("pw", "salt", 8, { N: 3 }, done)),
  attempt(() => crypto.scrypt("pw", "salt", 8))]);
rows["hkdfSync"] = () => [hex(crypto.hkdfSync("sha256", "key", "salt", "info", 16)), hex(crypto.hkdfSync("sha1", Buffer.from("key"), Buffer.alloc(0), Buffer.alloc(0), 4)),
  ...[["nonesuch", "k", "s", "i", 4], ["sha256", "k", "s", "i", 255 * 32 + 1], ["sha256", "k", "s", Buffer.alloc(1025), 4], ["sha256", 1, "s", "i", 4], ["sha256", "k", "s", "i", -1]].map((args) => attempt(() => hex(crypto.hkdfSync(...args))))];
rows["empty derived keys"] = () => [hex(crypto.pbkdf2Sync("pw", "salt", 1, 0, "sha1")), hex(crypto.scryptSync("pw", "salt", 0)), attempt(() => hex(crypto.hkdfSync("sha256", "k", "s", "i", 0))), crypto.pbkdf2Sync("pw", "salt", 1, 0, "sha1").byteLength];
rows["hkdf"] = () => callback((done) => crypto.hkdf("sha512", "key", "salt", "info", 8, done)).then(([state, bytes]) => [state, bytes && hex(bytes), bytes instanceof ArrayBuffer]);

// Random values.
rows["randomBytes"] = () => [crypto.randomBytes(8).length, Buffer.isBuffer(crypto.randomBytes(0)), ...[-1, "8", 1.5, 2 ** 31, NaN, undefined].map((size) => attempt(() => crypto.randomBytes(size).length)), attempt(() => crypto.randomBytes(4, "x"))];
rows["randomBytes callback"] = () => callback((done) => crypto.randomBytes(6, done)).then(([state, bytes]) => [state, bytes.length]);
rows["pseudoRandomBytes"] = () => typeof crypto.pseudoRandomBytes;
rows["randomFillSync"] = () => { const target = Buffer.alloc(8); return [crypto.randomFillSync(target) === target, crypto.randomFillSync(new Uint32Array(2), 1).length, crypto.randomFillSync(new ArrayBuffer(4)).byteLength,
  ...[[Buffer.alloc(4), 5], [Buffer.alloc(4), 1, 4], [Buffer.alloc(4), -1], [Buffer.alloc(4), "1"], ["x"], [Buffer.alloc(4), 0, 1.5]].map((args) => attempt(() => crypto.randomFillSync(...args).length))]; };
rows["randomFill"] = () => Promise.all([callback((done) => crypto.randomFill(Buffer.alloc(4), 1, 2, done)).then(([state, bytes]) => [state, bytes.length]), attempt(() => crypto.randomFill(Buffer.alloc(4))), attempt(() => crypto.randomFill(Buffer.alloc(4), 9, () => {}))]);
rows["randomInt"] = () => { const values = Array.from({ length: 50 }, () => crypto.randomInt(3)); return [values.every((v) => v >= 0 && v < 3), crypto.randomInt(5, 6), crypto.randomInt(-3, -2),
  ...[[0], [1, 1], [2, 1], [1.5], ["3"], [2 ** 48], [-(2 ** 48), 0], [0, 2 ** 48 + 1]].map((args) => attempt(() => crypto.randomInt(...args))), attempt(() => crypto.randomInt(1, 2, "x"))]; };
rows["randomInt callback"] = () => callback((done) => crypto.randomInt(10, 11, done));
rows["randomUUID"] = () => [/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(crypto.randomUUID()), crypto.randomUUID({ disableEntropyCache: true }).length, attempt(() => crypto.randomUUID(1)), attempt(() => crypto.randomUUID({ disableEntropyCache: 1 }))];
rows["getRandomValues"] = () => [crypto.getRandomValues(new Uint8Array(4)).length, attempt(() => crypto.getRandomValues(new Float32Array(2))), attempt(() => crypto.getRandomValues(new Uint8Array(65537))), attempt(() => crypto.getRandomValues(1))];
rows["timingSafeEqual"] = () => [crypto.timingSafeEqual(Buffer.from("ab"), Buffer.from("ab")), crypto.timingSafeEqual(new Uint8Array([1]), new Uint8Array([2])), crypto.timingSafeEqual(new Uint16Array([1]), Buffer.from([1, 0])),
  attempt(() => crypto.timingSafeEqual(Buffer.from("a"), Buffer.from("ab"))), attempt(() => crypto.timingSafeEqual("a", "a")), attempt(() => crypto.timingSafeEqual(Buffer.alloc(1)))];
rows["secureHeapUsed"] = () => crypto.secureHeapUsed();
rows["setEngine"] = () => [attempt(() => crypto.setEngine(1)), attempt(() => crypto.setEngine("nonesuch"))];

// Primes.
rows["checkPrimeSync"] = () => [crypto.checkPrimeSync(7n), crypto.checkPrimeSync(Buffer.from([9])), crypto.checkPrimeSync(2n ** 127n - 1n), crypto.checkPrimeSync(new Uint8Array([13]), { checks: 4 }),
  ...[[1], [-7n], ["7"], [7n, { checks: -1 }]].map((args) => attempt(() => crypto.checkPrimeSync(...args)))];
rows["checkPrime"] = () => callback((done) => crypto.checkPrime(11n, done));
rows["generatePrimeSync"] = () => [crypto.generatePrimeSync(16, { bigint: true }) < 2n ** 16n, crypto.generatePrimeSync(16) instanceof ArrayBuffer, crypto.checkPrimeSync(crypto.generatePrimeSync(32, { safe: true })),
  crypto.generatePrimeSync(16, { add: 12n, rem: 11n, bigint: true }) % 12n, ...[[0], [-1], ["8"], [8, { add: 1n << 20n }], [16, { bigint: 1 }]].map((args) => attempt(() => crypto.generatePrimeSync(...args)))];
rows["generatePrime"] = () => callback((done) => crypto.generatePrime(12, { bigint: true }, done)).then(([state, prime]) => [state, typeof prime]);

// Certificates.
rows["X509Certificate"] = () => {
  const cert = new crypto.X509Certificate(certificate);
  return [cert.subject, cert.issuer, cert.subjectAltName, cert.infoAccess, cert.validFrom.length > 0, cert.serialNumber.length > 0, cert.ca, cert.fingerprint.split(":").length, cert.fingerprint256.split(":").length,
    cert.fingerprint512.split(":").length, cert.keyUsage, cert.publicKey.asymmetricKeyType, Buffer.isBuffer(cert.raw), cert.toString() === certificate.replace(/\r/g, ""), typeof cert.toJSON()];
};
rows["X509Certificate bad"] = () => [1, "not a certificate", Buffer.alloc(4)].map((input) => attempt(() => new crypto.X509Certificate(input)));
rows["X509Certificate#checkHost"] = () => { const cert = new crypto.X509Certificate(certificate); return [cert.checkHost("localhost"), cert.checkHost("other.example"), cert.checkHost("a.kiv.test"), cert.checkHost("a.b.kiv.test"),
  cert.checkHost("LOCALHOST"), attempt(() => cert.checkHost(1)), cert.checkHost("localhost", { subject: "never" }), cert.checkHost("x.kiv.test", { wildcards: false }), cert.checkHost("x.kiv.test", { partialWildcards: false }),
  cert.checkHost("a.b.kiv.test", { multiLabelWildcards: true }), cert.checkHost("kiv.test", { singleLabelSubdomains: true }), attempt(() => cert.checkHost("x", { subject: "sometimes" }))]; };
rows["X509Certificate#checkIP"] = () => { const cert = new crypto.X509Certificate(certificate); return [cert.checkIP("127.0.0.1"), cert.checkIP("10.0.0.1"), attempt(() => cert.checkIP("not an ip")), attempt(() => cert.checkIP(1))]; };
rows["X509Certificate#checkEmail"] = () => { const cert = new crypto.X509Certificate(certificate); return [cert.checkEmail("a@b.example"), attempt(() => cert.checkEmail(1)), cert.checkEmail("a@b.example", { subject: "always" })]; };
rows["X509Certificate#checkIssued"] = () => { const cert = new crypto.X509Certificate(certificate), ca = new crypto.X509Certificate(authority); return [cert.checkIssued(ca), ca.checkIssued(cert), ca.checkIssued(ca), attempt(() => cert.checkIssued("x"))]; };
rows["X509Certificate#verify"] = () => { const cert = new crypto.X509Certificate(certificate), ca = new crypto.X509Certificate(authority); return [cert.verify(ca.publicKey), cert.verify(cert.publicKey), attempt(() => cert.verify(key("rsa"))), attempt(() => cert.verify("x"))]; };
rows["X509Certificate#checkPrivateKey"] = () => { const cert = new crypto.X509Certificate(certificate); return [cert.checkPrivateKey(crypto.createPrivateKey(serverKey)), cert.checkPrivateKey(key("rsa")), attempt(() => cert.checkPrivateKey(publicKey("rsa")))]; };
rows["X509Certificate#toLegacyObject"] = () => { const legacy = new crypto.X509Certificate(certificate).toLegacyObject(); return [Object.keys(legacy).sort(), legacy.subject, typeof legacy.raw, legacy.ca]; };
rows["X509Certificate#issuerCertificate"] = () => new crypto.X509Certificate(certificate).issuerCertificate;

// Web Crypto.
const subtle = crypto.subtle;
rows["webcrypto.subtle"] = () => [crypto.webcrypto.subtle === subtle, typeof crypto.webcrypto.getRandomValues, Object.prototype.toString.call(subtle), typeof crypto.webcrypto.CryptoKey];
rows["webcrypto.getRandomValues"] = () => [crypto.webcrypto.getRandomValues(new Int16Array(3)).length, attempt(() => crypto.webcrypto.getRandomValues(new DataView(new ArrayBuffer(2))))];
rows["webcrypto.randomUUID"] = () => crypto.webcrypto.randomUUID().length;
rows["webcrypto.CryptoKey"] = () => [attempt(() => new crypto.webcrypto.CryptoKey()), typeof crypto.webcrypto.CryptoKey];
rows["subtle.digest"] = () => Promise.all(["SHA-1", "SHA-256", "SHA-384", "SHA-512", { name: "SHA-256" }, "sha-256", "MD5", "nonesuch"].map((algorithm) => settle(subtle.digest(algorithm, Buffer.from("abc")).then(hex))));
rows["subtle.digest bad"] = () => Promise.all([settle(subtle.digest("SHA-256", "x")), settle(subtle.digest(1, Buffer.alloc(1))), settle(subtle.digest())]);
rows["subtle.importKey"] = () => Promise.all([
  ["raw", Buffer.alloc(16), "AES-GCM", true, ["encrypt", "decrypt"]], ["raw", Buffer.alloc(15), "AES-GCM", true, ["encrypt"]], ["raw", Buffer.alloc(16), { name: "HMAC", hash: "SHA-256" }, false, ["sign"]],
  ["raw", Buffer.alloc(16), { name: "HMAC" }, false, ["sign"]], ["raw", Buffer.alloc(16), "AES-GCM", true, ["sign"]], ["raw", Buffer.alloc(16), "nonesuch", true, ["encrypt"]], ["nonesuch", Buffer.alloc(16), "AES-GCM", true, ["encrypt"]],
  ["spki", publicKey("ec").export({ format: "der", type: "spki" }), { name: "ECDSA", namedCurve: "P-256" }, true, ["verify"]], ["spki", publicKey("ec").export({ format: "der", type: "spki" }), { name: "ECDSA", namedCurve: "P-384" }, true, ["verify"]],
  ["pkcs8", key("rsa").export({ format: "der", type: "pkcs8" }), { name: "RSASSA-PKCS1-v1_5", hash: "SHA-256" }, false, ["sign"]], ["jwk", key("ec").export({ format: "jwk" }), { name: "ECDH", namedCurve: "P-256" }, true, ["deriveBits"]],
  ["raw", Buffer.alloc(8), "PBKDF2", false, ["deriveBits"]], ["raw", Buffer.alloc(8), "PBKDF2", true, ["deriveBits"]], ["raw", Buffer.alloc(8), "HKDF", false, ["deriveKey"]], ["spki", publicKey("ed25519").export({ format: "der", type: "spki" }), "Ed25519", true, ["verify"]],
  ["raw", Buffer.alloc(32), "X25519", true, []], ["raw", Buffer.alloc(16), "AES-KW", true, ["wrapKey"]], ["raw", Buffer.alloc(16), "AES-CBC", true, []],
].map((args) => settle(subtle.importKey(...args).then((made) => [made.type, made.extractable, made.algorithm, made.usages]))));
rows["subtle.generateKey"] = () => Promise.all([
  [{ name: "AES-GCM", length: 256 }, true, ["encrypt"]], [{ name: "AES-GCM", length: 100 }, true, ["encrypt"]], [{ name: "HMAC", hash: "SHA-512" }, false, ["sign", "verify"]], [{ name: "HMAC", hash: "SHA-256", length: 0 }, false, ["sign"]],
  [{ name: "ECDSA", namedCurve: "P-384" }, true, ["sign", "verify"]], [{ name: "ECDSA", namedCurve: "P-999" }, true, ["sign"]], [{ name: "RSA-PSS", modulusLength: 1024, publicExponent: new Uint8Array([1, 0, 1]), hash: "SHA-256" }, true, ["sign", "verify"]],
  [{ name: "Ed25519" }, true, ["sign", "verify"]], [{ name: "X25519" }, true, ["deriveBits"]], [{ name: "AES-CTR", length: 128 }, true, []], [{ name: "ECDH", namedCurve: "P-256" }, true, ["sign"]], ["nonesuch", true, ["sign"]],
].map((args) => settle(subtle.generateKey(...args).then((made) => made.type ? [made.type, made.algorithm, made.usages] : [made.publicKey.type, made.publicKey.algorithm, made.publicKey.usages, made.privateKey.usages]))));
rows["subtle.encrypt"] = () => subtle.importKey("raw", Buffer.alloc(16, 1), "AES-GCM", false, ["encrypt", "decrypt"]).then((made) => Promise.all([
  settle(subtle.encrypt({ name: "AES-GCM", iv: Buffer.alloc(12) }, made, Buffer.from("plain")).then(hex)), settle(subtle.encrypt({ name: "AES-GCM", iv: Buffer.alloc(12), tagLength: 96, additionalData: Buffer.from("a") }, made, Buffer.from("plain")).then(hex)),
  settle(subtle.encrypt({ name: "AES-GCM", iv: Buffer.alloc(12), tagLength: 33 }, made, Buffer.from("p"))), settle(subtle.encrypt({ name: "AES-GCM" }, made, Buffer.from("p"))), settle(subtle.encrypt({ name: "AES-CBC", iv: Buffer.alloc(16) }, made, Buffer.from("p"))),
  settle(subtle.decrypt({ name: "AES-GCM", iv: Buffer.alloc(12) }, made, Buffer.alloc(20))), settle(subtle.encrypt({ name: "AES-GCM", iv: Buffer.alloc(0) }, made, Buffer.from("p")))]));
rows["subtle.decrypt"] = () => Promise.all([subtle.importKey("raw", Buffer.alloc(16, 2), "AES-CBC", false, ["encrypt", "decrypt"]), subtle.importKey("raw", Buffer.alloc(16, 2), "AES-CTR", false, ["encrypt", "decrypt"])]).then(([cbc, ctr]) =>
  subtle.encrypt({ name: "AES-CBC", iv: Buffer.alloc(16) }, cbc, Buffer.from("cbc text")).then((sealed) => Promise.all([
    settle(subtle.decrypt({ name: "AES-CBC", iv: Buffer.alloc(16) }, cbc, sealed).then((plain) => Buffer.from(plain).toString())), settle(subtle.decrypt({ name: "AES-CBC", iv: Buffer.alloc(16, 1) }, cbc, Buffer.alloc(16))),
    settle(subtle.decrypt({ name: "AES-CBC", iv: Buffer.alloc(8) }, cbc, sealed)), settle(subtle.encrypt({ name: "AES-CTR", counter: Buffer.alloc(16), length: 64 }, ctr, Buffer.from("ctr")).then(hex)),
    settle(subtle.encrypt({ name: "AES-CTR", counter: Buffer.alloc(16), length: 0 }, ctr, Buffer.from("ctr"))), settle(subtle.encrypt({ name: "AES-CTR", counter: Buffer.alloc(8), length: 64 }, ctr, Buffer.from("ctr")))])));
rows["subtle.sign"] = () => Promise.all([subtle.importKey("raw", Buffer.from("key"), { name: "HMAC", hash: "SHA-256" }, false, ["sign", "verify"]), subtle.importKey("pkcs8", key("rsa").export({ format: "der", type: "pkcs8" }), { name: "RSASSA-PKCS1-v1_5", hash: "SHA-256" }, false, ["sign"])])
  .then(([hmac, rsa]) => Promise.all([settle(subtle.sign("HMAC", hmac, Buffer.from("data")).then(hex)), settle(subtle.sign("RSASSA-PKCS1-v1_5", rsa, Buffer.from("data")).then((s) => hex(s).slice(0, 16))),
    settle(subtle.sign("ECDSA", hmac, Buffer.from("data"))), settle(subtle.sign("HMAC", rsa, Buffer.from("data"))), settle(subtle.verify("HMAC", hmac, Buffer.alloc(32), Buffer.from("data")))]));
rows["subtle.verify"] = () => Promise.all([subtle.importKey("spki", publicKey("ed25519").export({ format: "der", type: "spki" }), "Ed25519", false, ["verify"]), subtle.importKey("pkcs8", key("ed25519").export({ format: "der", type: "pkcs8" }), "Ed25519", false, ["sign"])])
  .then(([verifier, signer]) => subtle.sign("Ed25519", signer, Buffer.from("m")).then((signature) => Promise.all([settle(subtle.verify("Ed25519", verifier, signature, Buffer.from("m"))), settle(subtle.verify("Ed25519", verifier, signature, Buffer.from("n"))),
    settle(subtle.verify("Ed25519", verifier, Buffer.alloc(3), Buffer.from("m"))), settle(subtle.verify("Ed25519", signer, signature, Buffer.from("m")))])));
rows["subtle.exportKey"] = () => Promise.all([subtle.importKey("raw", Buffer.alloc(16, 3), "AES-GCM", true, ["encrypt"]), subtle.importKey("raw", Buffer.alloc(16, 3), "AES-GCM", false, ["encrypt"]), subtle.importKey("spki", publicKey("ec").export({ format: "der", type: "spki" }), { name: "ECDSA", namedCurve: "P-256" }, true, ["verify"])])
  .then(([open, closed, ec]) => Promise.all([settle(subtle.exportKey("raw", open).then(hex)), settle(subtle.exportKey("jwk", open)), settle(subtle.exportKey("raw", closed)), settle(subtle.exportKey("pkcs8", open)), settle(subtle.exportKey("nonesuch", open)),
    settle(subtle.exportKey("jwk", ec)), settle(subtle.exportKey("raw", ec).then((raw) => raw.byteLength)), settle(subtle.exportKey("spki", ec).then((der) => der.byteLength))]));
rows["subtle.deriveBits"] = () => Promise.all([subtle.importKey("raw", Buffer.from("pw"), "PBKDF2", false, ["deriveBits"]), subtle.importKey("raw", Buffer.from("ikm"), "HKDF", false, ["deriveBits", "deriveKey"]),
  subtle.importKey("pkcs8", key("x25519").export({ format: "der", type: "pkcs8" }), "X25519", false, ["deriveBits"]), subtle.importKey("spki", publicKey("x25519-b").export({ format: "der", type: "spki" }), "X25519", false, [])])
  .then(([pbkdf2, hkdf, mine, theirs]) => Promise.all([
    settle(subtle.deriveBits({ name: "PBKDF2", salt: Buffer.from("s"), iterations: 2, hash: "SHA-256" }, pbkdf2, 128).then(hex)), settle(subtle.deriveBits({ name: "PBKDF2", salt: Buffer.from("s"), iterations: 0, hash: "SHA-256" }, pbkdf2, 128)),
    settle(subtle.deriveBits({ name: "PBKDF2", salt: Buffer.from("s"), iterations: 1, hash: "SHA-256" }, pbkdf2, 7)), settle(subtle.deriveBits({ name: "HKDF", salt: Buffer.alloc(0), info: Buffer.alloc(0), hash: "SHA-256" }, hkdf, 64).then(hex)),
    settle(subtle.deriveBits({ name: "HKDF", salt: Buffer.alloc(0), info: Buffer.alloc(0), hash: "SHA-256" }, hkdf, null)), settle(subtle.deriveBits({ name: "X25519", public: theirs }, mine, 256).then((bits) => bits.byteLength)),
    settle(subtle.deriveBits({ name: "X25519", public: theirs }, mine, 512)), settle(subtle.deriveBits({ name: "X25519", public: mine }, mine, 256))]));
rows["subtle.deriveKey"] = () => subtle.importKey("raw", Buffer.from("pw"), "PBKDF2", false, ["deriveKey"]).then((base) => Promise.all([
  settle(subtle.deriveKey({ name: "PBKDF2", salt: Buffer.from("s"), iterations: 1, hash: "SHA-256" }, base, { name: "AES-GCM", length: 128 }, true, ["encrypt"]).then((made) => [made.algorithm, made.usages])),
  settle(subtle.deriveKey({ name: "PBKDF2", salt: Buffer.from("s"), iterations: 1, hash: "SHA-256" }, base, { name: "HMAC", hash: "SHA-1" }, false, ["sign"]).then((made) => made.algorithm)),
  settle(subtle.deriveKey({ name: "PBKDF2", salt: Buffer.from("s"), iterations: 1, hash: "SHA-256" }, base, { name: "AES-GCM", length: 100 }, true, ["encrypt"]))]));
rows["subtle.wrapKey"] = () => Promise.all([subtle.importKey("raw", Buffer.alloc(16, 4), "AES-KW", false, ["wrapKey", "unwrapKey"]), subtle.importKey("raw", Buffer.alloc(16, 5), "AES-GCM", true, ["encrypt"])])
  .then(([wrapping, inner]) => Promise.all([settle(subtle.wrapKey("raw", inner, wrapping, "AES-KW").then(hex)), settle(subtle.wrapKey("jwk", inner, wrapping, "AES-KW")), settle(subtle.wrapKey("raw", wrapping, wrapping, "AES-KW"))]));
rows["subtle.unwrapKey"] = () => Promise.all([subtle.importKey("raw", Buffer.alloc(16, 4), "AES-KW", false, ["wrapKey", "unwrapKey"]), subtle.importKey("raw", Buffer.alloc(16, 5), "AES-GCM", true, ["encrypt"])])
  .then(([wrapping, inner]) => subtle.wrapKey("raw", inner, wrapping, "AES-KW").then((wrapped) => Promise.all([
    settle(subtle.unwrapKey("raw", wrapped, wrapping, "AES-KW", "AES-GCM", true, ["encrypt"]).then((made) => [made.algorithm, made.extractable])),
    settle(subtle.unwrapKey("raw", Buffer.alloc(24), wrapping, "AES-KW", "AES-GCM", true, ["encrypt"]))])));

// More shapes: outputs in each encoding, keys through every route, RSA-OAEP and RSA-PSS in Web Crypto.
rows["Hash#digest encodings"] = () => ["hex", "base64", "base64url", "latin1", "binary", "ucs2", "utf16le", "buffer", undefined].map((encoding) => attempt(() => { const out = crypto.createHash("sha1").update("e").digest(encoding); return typeof out === "string" ? out.length : hex(out); }));
rows["Hmac#digest encodings"] = () => ["hex", "base64", "latin1"].map((encoding) => crypto.createHmac("sha256", "k").update("e").digest(encoding).length);
rows["Cipher#update encodings"] = () => { const cipher = crypto.createCipheriv("aes-128-ctr", key16, iv16); return [cipher.update("caf\u00e9", "utf8", "base64"), cipher.update("ffee", "hex", "base64"), cipher.update("YQ==", "base64", "base64"), cipher.final("base64")]; };
rows["createCipheriv string key"] = () => attempt(() => { const cipher = crypto.createCipheriv("aes-128-cbc", "k".repeat(16), "i".repeat(16)); return cipher.update("text", "utf8", "hex") + cipher.final("hex"); });
rows["createCipheriv KeyObject key"] = () => attempt(() => { const cipher = crypto.createCipheriv("aes-128-cbc", crypto.createSecretKey(key16), iv16); return cipher.update("text", "utf8", "hex") + cipher.final("hex"); });
rows["generateKeyPair{publicKeyEncoding}{privateKeyEncoding}"] = () => callback((done) => crypto.generateKeyPair("ed25519", { publicKeyEncoding: { type: "spki", format: "der" }, privateKeyEncoding: { type: "pkcs8", format: "pem" } }, done))
  .then(([state, publicKeyOut, privateKeyOut]) => [state, Buffer.isBuffer(publicKeyOut), publicKeyOut.length, privateKeyOut.split("\n")[0]]);
rows["generateKeyPair bad options"] = () => [attempt(() => crypto.generateKeyPair("rsa", { modulusLength: "x" }, () => {})), attempt(() => crypto.generateKeyPair("nonesuch", {}, () => {})), attempt(() => crypto.generateKeyPair("ec", { namedCurve: "nonesuch" }, () => {}))];
rows["KeyObject#export rsa-pss"] = () => { const pair = crypto.generateKeyPairSync("rsa-pss", { modulusLength: 1024, hashAlgorithm: "sha256", mgf1HashAlgorithm: "sha1", saltLength: 20 }); const again = crypto.createPrivateKey(pair.privateKey.export({ format: "der", type: "pkcs8" }), { format: "der" });
  return [pair.privateKey.asymmetricKeyDetails, attempt(() => crypto.createPrivateKey({ key: pair.privateKey.export({ format: "der", type: "pkcs8" }), format: "der", type: "pkcs8" }).asymmetricKeyDetails), attempt(() => pair.publicKey.export({ format: "jwk" })), typeof again]; };
rows["sign rsa-pss key"] = () => { const pair = crypto.generateKeyPairSync("rsa-pss", { modulusLength: 1024, hashAlgorithm: "sha256", saltLength: 16 }); const signature = crypto.sign("sha256", Buffer.from("m"), pair.privateKey);
  return [signature.length, crypto.verify("sha256", Buffer.from("m"), pair.publicKey, signature), attempt(() => crypto.sign("sha1", Buffer.from("m"), pair.privateKey).length), attempt(() => crypto.sign("sha256", Buffer.from("m"), { key: pair.privateKey, saltLength: 8 }).length)]; };
rows["subtle.generateKey RSA-OAEP"] = () => subtle.generateKey({ name: "RSA-OAEP", modulusLength: 1024, publicExponent: new Uint8Array([1, 0, 1]), hash: "SHA-256" }, true, ["encrypt", "decrypt"]).then((pair) =>
  subtle.encrypt({ name: "RSA-OAEP", label: Buffer.from("l") }, pair.publicKey, Buffer.from("oaep")).then((sealed) => Promise.all([sealed.byteLength, settle(subtle.decrypt({ name: "RSA-OAEP", label: Buffer.from("l") }, pair.privateKey, sealed).then((plain) => Buffer.from(plain).toString())),
    settle(subtle.decrypt({ name: "RSA-OAEP" }, pair.privateKey, sealed)), settle(subtle.exportKey("jwk", pair.publicKey).then((jwk) => [jwk.kty, jwk.alg, jwk.e, jwk.key_ops])), pair.publicKey.algorithm, pair.privateKey.usages])));
rows["subtle.importKey jwk"] = () => Promise.all([
  settle(subtle.importKey("jwk", key("rsa").export({ format: "jwk" }), { name: "RSA-PSS", hash: "SHA-256" }, true, ["sign"]).then((made) => [made.type, made.algorithm.modulusLength])),
  settle(subtle.importKey("jwk", { kty: "oct", k: "AAAAAAAAAAAAAAAAAAAAAA", alg: "A128GCM" }, "AES-GCM", true, ["encrypt"]).then((made) => made.algorithm)),
  settle(subtle.importKey("jwk", { kty: "oct", k: "AAAAAAAAAAAAAAAAAAAAAA", alg: "A256GCM" }, "AES-GCM", true, ["encrypt"])),
  settle(subtle.importKey("jwk", { kty: "oct", k: "AAAA", ext: false }, { name: "HMAC", hash: "SHA-256" }, true, ["sign"])),
  settle(subtle.importKey("jwk", { kty: "EC", crv: "P-256" }, { name: "ECDSA", namedCurve: "P-256" }, true, ["verify"])),
  settle(subtle.importKey("jwk", publicKey("ed25519").export({ format: "jwk" }), "Ed25519", true, ["verify"]).then((made) => [made.type, made.algorithm]))]);
rows["subtle.sign RSA-PSS ECDSA"] = () => Promise.all([subtle.importKey("pkcs8", key("rsa").export({ format: "der", type: "pkcs8" }), { name: "RSA-PSS", hash: "SHA-256" }, false, ["sign"]), subtle.importKey("pkcs8", key("ec").export({ format: "der", type: "pkcs8" }), { name: "ECDSA", namedCurve: "P-256" }, false, ["sign"])])
  .then(([rsa, ec]) => Promise.all([settle(subtle.sign({ name: "RSA-PSS", saltLength: 32 }, rsa, Buffer.from("m")).then((s) => s.byteLength)), settle(subtle.sign({ name: "RSA-PSS" }, rsa, Buffer.from("m"))),
    settle(subtle.sign({ name: "ECDSA", hash: "SHA-384" }, ec, Buffer.from("m")).then((s) => s.byteLength)), settle(subtle.sign({ name: "ECDSA", hash: "SHA-256" }, rsa, Buffer.from("m")))]));

// Where the texts and results are those this runtime defines, or the library (BoringSSL, not
// node's OpenSSL 3) has another algorithm set or other error reasons. Library errors carry the
// codes of the OpenSSL 1.1.1 that process.versions.openssl names (ERR_OSSL_RSA_..., ERR_OSSL_EVP_...),
// where OpenSSL 3 reports some from its providers without the library's name.
// Web Crypto's own errors by their whole text: the rows above read a DOMException of code 0 as library text.
const domFacts = (error) => [error.name, error.code, error.message];
const settleText = (promise) => promise.then((value) => ["ok", value instanceof ArrayBuffer ? hex(value) : value && value.type ? [value.type, value.usages] : value], domFacts);
const rawSecret = Buffer.alloc(16, 7);
const jwkOct = (extra) => ({ kty: "oct", k: rawSecret.toString("base64url"), ...extra });
rows["subtle.importKey{key_ops}"] = () => Promise.all([
  ["jwk", jwkOct({ key_ops: ["decrypt"] }), "AES-CBC", true, ["encrypt"]], ["jwk", jwkOct({ key_ops: ["decrypt", "encrypt"] }), "AES-CBC", true, ["encrypt"]], ["jwk", jwkOct({ key_ops: "encrypt" }), "AES-CBC", true, ["encrypt"]],
  ["jwk", jwkOct({ key_ops: ["encrypt", "encrypt"] }), "AES-CBC", true, ["encrypt"]], ["jwk", jwkOct({ key_ops: ["encrypt", "nonesuch", "nonesuch"] }), "AES-GCM", true, ["encrypt"]], ["jwk", jwkOct({ key_ops: ["verify"] }), { name: "HMAC", hash: "SHA-256" }, true, ["sign"]],
  ["jwk", { ...key("ec").export({ format: "jwk" }), key_ops: ["verify"] }, { name: "ECDSA", namedCurve: "P-256" }, true, ["sign"]], ["jwk", { ...key("ed25519").export({ format: "jwk" }), key_ops: ["verify"] }, "Ed25519", true, ["sign"]],
  ["jwk", { ...key("ed25519").export({ format: "jwk" }), key_ops: ["sign"] }, "Ed25519", true, ["encrypt"]], ["jwk", { ...key("ec").export({ format: "jwk" }), key_ops: ["sign"] }, { name: "ECDSA", namedCurve: "P-256" }, true, ["encrypt"]],
].map((args) => settleText(subtle.importKey(...args))));
// The usages are checked before the key data, with node's article for each family.
rows["subtle.importKey usages"] = () => Promise.all([
  ["raw", Buffer.alloc(16), "Ed25519", true, ["sign"]], ["raw", Buffer.alloc(16), "X25519", true, ["sign"]], ["raw", Buffer.alloc(16), { name: "ECDSA", namedCurve: "P-256" }, true, ["sign"]], ["raw", Buffer.alloc(32), "Ed25519", true, ["deriveBits"]],
  ["spki", publicKey("ec").export({ format: "der", type: "spki" }), { name: "ECDH", namedCurve: "P-256" }, true, ["sign"]], ["pkcs8", key("ec").export({ format: "der", type: "pkcs8" }), { name: "ECDSA", namedCurve: "P-256" }, true, ["verify"]],
  ["spki", publicKey("rsa").export({ format: "der", type: "spki" }), { name: "RSA-PSS", hash: "SHA-256" }, true, ["encrypt"]], ["raw", Buffer.alloc(16), "AES-GCM", true, ["sign"]], ["raw", Buffer.alloc(16), "HKDF", false, ["sign"]],
].map((args) => settleText(subtle.importKey(...args))));
// Web IDL's words for an argument of the wrong kind, before anything else is looked at.
rows["subtle argument conversions"] = () => Promise.all([subtle.importKey("raw", rawSecret, "AES-GCM", true, ["encrypt", "decrypt"]), subtle.importKey("raw", rawSecret, { name: "HMAC", hash: "SHA-256" }, true, ["sign", "verify"])]).then(([aes, hmac]) => Promise.all([
  subtle.importKey("raw", "x", "AES-GCM", true, ["encrypt"]), subtle.importKey("spki", 1, { name: "ECDSA", namedCurve: "P-256" }, true, ["verify"]), subtle.sign("HMAC", hmac, "x"), subtle.sign("HMAC", {}, Buffer.alloc(1)),
  subtle.verify("HMAC", hmac, "x", Buffer.alloc(1)), subtle.verify("HMAC", hmac, Buffer.alloc(1), 5), subtle.encrypt({ name: "AES-GCM", iv: Buffer.alloc(12) }, {}, Buffer.alloc(1)), subtle.decrypt({ name: "AES-GCM", iv: Buffer.alloc(12) }, aes, "x"),
  subtle.encrypt({ name: "AES-GCM", iv: "x" }, aes, Buffer.alloc(1)), subtle.encrypt({ name: "AES-CBC", iv: 1 }, aes, Buffer.alloc(1)), subtle.exportKey("raw", "x"), subtle.deriveBits({ name: "HKDF" }, "x", 8), subtle.wrapKey("raw", aes, 1, "AES-KW"),
  subtle.unwrapKey("raw", "x", aes, "AES-KW", "AES-GCM", true, ["encrypt"]),
].map(settleText)));
rows["subtle.exportKey refused"] = () => Promise.all([subtle.generateKey({ name: "ECDSA", namedCurve: "P-256" }, true, ["sign", "verify"]), subtle.generateKey({ name: "Ed25519" }, true, ["sign", "verify"]), subtle.importKey("raw", rawSecret, "AES-GCM", true, ["encrypt"]),
  subtle.importKey("spki", publicKey("rsa").export({ format: "der", type: "spki" }), { name: "RSA-PSS", hash: "SHA-256" }, true, ["verify"])]).then(([ec, ed, aes, rsa]) => Promise.all([
  ["raw", ec.privateKey], ["pkcs8", ec.publicKey], ["spki", ec.privateKey], ["raw", ed.privateKey], ["spki", aes], ["pkcs8", aes], ["raw", rsa]].map(([format, made]) => settleText(subtle.exportKey(format, made)))));
rows["subtle.deriveBits{length}"] = () => Promise.all([subtle.importKey("raw", rawSecret, "HKDF", false, ["deriveBits"]), subtle.generateKey({ name: "ECDH", namedCurve: "P-256" }, true, ["deriveBits"]), subtle.generateKey({ name: "X25519" }, true, ["deriveBits"]),
  subtle.generateKey({ name: "ECDSA", namedCurve: "P-256" }, true, ["sign"])]).then(([hkdf, ecdh, x25519, ecdsa]) => Promise.all([
  subtle.deriveBits({ name: "HKDF", hash: "SHA-256", salt: Buffer.alloc(0), info: Buffer.alloc(0) }, hkdf, 0), subtle.deriveBits({ name: "HKDF", hash: "SHA-256", salt: Buffer.alloc(0), info: Buffer.alloc(0) }, hkdf, 255 * 256 + 8),
  subtle.deriveBits({ name: "ECDH", public: ecdh.publicKey }, ecdh.privateKey, 264), subtle.deriveBits({ name: "X25519", public: x25519.publicKey }, x25519.privateKey, 264).then((bits) => bits.byteLength),
  subtle.deriveBits({ name: "ECDH", public: ecdh.publicKey }, ecdh.privateKey, 12).then((bits) => bits.byteLength), subtle.deriveBits({ name: "ECDH", public: ecdsa.publicKey }, ecdh.privateKey, 8), subtle.deriveBits({ name: "ECDH", public: x25519.publicKey }, ecdh.privateKey, 8),
].map(settleText)));
rows["subtle operation failures"] = () => subtle.importKey("raw", rawSecret, "AES-GCM", true, ["encrypt"]).then((aes) => Promise.all([
  subtle.encrypt({ name: "AES-GCM", iv: Buffer.alloc(0) }, aes, Buffer.alloc(1)), subtle.generateKey({ name: "HMAC", hash: "SHA-1", length: 0 }, true, ["sign"]),
].map(settleText)));
rows["hkdfSync{salt}{info} bad"] = () => [["sha256", "k", 1, "i", 16], ["sha256", "k", "s", 1, 16], ["sha256", "k", "s", "x".repeat(1025), 16], ["sha256", "k", "s", Buffer.alloc(1025), 16], ["sha256", "k", "s", "é".repeat(513), 16], ["sha256", "k", "s", "x".repeat(1024), 16]]
  .map((args) => attempt(() => hex(crypto.hkdfSync(...args))));
rows["KeyObject#export{format} secret bad"] = () => ["pem", "der", 1].map((format) => attempt(() => crypto.createSecretKey(rawSecret).export({ format })));

// A prime one above a multiple of `add` (or `rem` above it), of the size asked: what it is is random,
// so its facts are recorded. An `add` with a small prime factor must end too.
const primeFacts = (prime, add, rem) => [typeof prime, prime.toString(2).length, crypto.checkPrimeSync(prime), prime % add === (rem ?? 1n)];
rows["generatePrimeSync{add}{rem}"] = () => [[16, 12n], [16, 12n, 11n], [64, 3n * 2n ** 20n], [16, 3n, 2n], [24, 30n, 7n]]
  .map(([size, add, rem]) => primeFacts(crypto.generatePrimeSync(size, { add, rem, bigint: true }), add, rem));
rows["generatePrime{add}{rem}"] = () => new Promise((resolve) => crypto.generatePrime(16, { add: 12n, bigint: true }, (error, prime) => resolve([error, primeFacts(prime, 12n)])));
rows["generatePrimeSync{safe}{add}"] = () => { const prime = crypto.generatePrimeSync(32, { add: 8n, safe: true, bigint: true }); return [prime % 8n, crypto.checkPrimeSync(prime), crypto.checkPrimeSync((prime - 1n) / 2n)]; };

const differences = {
  "createHmac bad": "an HMAC over an extendable-output digest (SHAKE) is refused up front as ERR_CRYPTO_INVALID_DIGEST; node lets OpenSSL fail with an error that has no code",
  "createPublicKey bad": "PEM text given as DER: BoringSSL's reason is that the input is unsupported, OpenSSL's ASN1_WRONG_TAG",
  "KeyObject#equals": "a private key compared with a public one is unequal; node 20 throws OpenSSL's ERR_OSSL_EVP_DIFFERENT_KEY_TYPES for it (and answers false for keys of two algorithms)",
  "getCipherInfo": "the name is the library's short object name (AES-128-CBC, id-aes256-GCM) and BoringSSL numbers ChaCha20-Poly1305 950, OpenSSL 1018",
  "getCipherInfo{keyLength}{ivLength}": "a bad keyLength or ivLength is reported under that name, not as options.keyLength",
  "createHash": "BoringSSL has no SM3",
  "createCipheriv": "BoringSSL has no raw ChaCha20 and no AES-XTS cipher",
  "createCipheriv{authTagLength}": "the missing CCM tag length says \"authTagLength required for: <cipher>\" and a cipher in the wrong state names only the operation",
  "Cipher#final": "ERR_CRYPTO_INVALID_STATE's message is the operation's name alone",
  "Cipher#getAuthTag": "ERR_CRYPTO_INVALID_STATE's message is the operation's name alone",
  "Cipher#setAAD": "ERR_CRYPTO_INVALID_STATE's message is the operation's name alone",
  "Cipher#setAAD after update": "CCM refuses AAD once the message has started (ERR_CRYPTO_INVALID_STATE); OpenSSL restarts its MAC in the middle of the message and seals with a tag that no opening accepts",
  "Decipher#setAuthTag": "ERR_CRYPTO_INVALID_STATE's message is the operation's name alone",
  "Cipher#setAutoPadding": "BoringSSL's error reasons: a short block without padding is EVP_DATA_NOT_MULTIPLE_OF_BLOCK_LENGTH, a bad one EVP_BAD_DECRYPT",
  "Decipher#final": "BoringSSL's error reason EVP_WRONG_FINAL_BLOCK_LENGTH (OpenSSL 3 reports it from its provider, without EVP_)",
  "createPrivateKey bad": "BoringSSL's reason for three bytes of bad DER is ASN1_HEADER_TOO_LONG, OpenSSL's ASN1_WRONG_TAG",
  "createPrivateKey{passphrase}": "BoringSSL's reason for a wrong passphrase is EVP_BAD_DECRYPT; a missing one is ERR_MISSING_PASSPHRASE where OpenSSL 3 fails its prompt",
  "sign": "BoringSSL's error reasons for a digest an Ed25519 key does not take",
  "sign rsa-pss key": "the OpenSSL 1.1.1 codes ERR_OSSL_RSA_DIGEST_NOT_ALLOWED and ERR_OSSL_RSA_PSS_SALTLEN_TOO_SMALL (OpenSSL 3: without RSA_)",
  "sign padding saltLength": "BoringSSL's error reason RSA_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE",
  "privateEncrypt": "BoringSSL's error reason RSA_BLOCK_TYPE_IS_NOT_01 for a block that is no signature",
  "createDiffieHellman": "BoringSSL's error reason for a modulus of a few bits is DH_MODULUS_TOO_LARGE",
  "createECDH": "the bad private key's message has no full stop",
  "DiffieHellman#computeSecret": "a peer key of 1 is \"Invalid public key for this key exchange\" and an empty one \"Public key cannot be empty\"",
  "scryptSync": "N with cost is ERR_INCOMPATIBLE_OPTION_PAIR, and BoringSSL's text for the memory limit",
  "setEngine": "BoringSSL has no engines: every call fails with ERR_CRYPTO_CUSTOM_ENGINE_NOT_SUPPORTED",
  "checkPrimeSync": "a candidate may also be a string (its UTF-8 bytes)",
  "X509Certificate bad": "the constructor's own argument message, and a parse failure is ERR_CRYPTO_INVALID_STATE with BoringSSL's text",
  "X509Certificate#checkHost": "the result is the name asked for, not the certificate's name that matched; BoringSSL has no multi-label wildcards; the argument messages are the class's own",
  "X509Certificate#checkIP": "the class's own argument messages (\"ip must be a string\", \"Invalid IP address\")",
  "X509Certificate#checkEmail": "the class's own argument message (\"email must be a string\")",
  "X509Certificate#checkIssued": "the class's own argument message (\"issuer must be a JSX509Certificate\")",
  "X509Certificate#verify": "the refused key is shown without node's internal symbol",
  "X509Certificate#checkPrivateKey": "the refused key is shown without node's internal symbol",
  "subtle.exportKey": "a key that is not extractable fails with an InvalidAccessError, as Web Crypto names it (node 20 names it InvalidAccessException)",
  "subtle.wrapKey": "a key that is not extractable fails with an InvalidAccessError, as Web Crypto names it (node 20 names it InvalidAccessException)",
  "subtle.deriveBits{length}": "HKDF refuses a length of 0 (\"length cannot be zero\") as node 20.11, the release of the shared suites, does; node 20.20 derives nothing",
};
module.exports = { module: "crypto", rows, differences };
