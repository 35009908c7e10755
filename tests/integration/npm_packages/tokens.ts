// bcryptjs, jsonwebtoken and uuid: password hashes with fixed salts, signed tokens with HMAC, RSA and
// EC keys made at run time (node:crypto underneath), expiry checks against a fixed clock, and name-
// based and time-based identifiers.
import bcrypt from "bcryptjs";
import jwt from "jsonwebtoken";
import { v1, v3, v4, v5, v6, v7, validate, version, parse, stringify, NIL, MAX } from "uuid";
import { generateKeyPairSync, createSecretKey } from "node:crypto";

const salt = "$2b$08$abcdefghijklmnopqrstuv";
const hash = bcrypt.hashSync("correct horse", salt);
console.log("bcrypt:", hash, bcrypt.compareSync("correct horse", hash), bcrypt.compareSync("wrong", hash), bcrypt.getRounds(hash), bcrypt.getSalt(hash));
console.log("bcrypt 2a:", bcrypt.hashSync("ünïcödé 🔑", "$2a$06$0123456789012345678901"), bcrypt.truncates("x".repeat(73)));
const made = await bcrypt.hash("async pw", 4);
console.log("bcrypt async:", made.length, made.startsWith("$2b$04$"), await bcrypt.compare("async pw", made));
try {
  bcrypt.hashSync("x", "not a salt");
} catch (e) {
  console.log("bcrypt error:", (e as Error).message);
}

const iat = 1700000000;
const secret = "shhh-very-secret";
const claims = { sub: "user-1", roles: ["admin"], iat };
for (const algorithm of ["HS256", "HS384", "HS512"] as const) {
  const token = jwt.sign(claims, secret, { algorithm, expiresIn: "1h", issuer: "kiv-test", audience: "tests", jwtid: "id-1", header: { kid: "k1", alg: algorithm } });
  console.log(`jwt ${algorithm}:`, token);
}
const token = jwt.sign(claims, secret, { expiresIn: 3600, notBefore: 10 });
const at = (seconds: number) => ({ clockTimestamp: iat + seconds });
for (const [label, options] of [["valid", at(60)], ["too early", at(5)], ["expired", at(7200)], ["tolerance", { ...at(3605), clockTolerance: 10 }], ["wrong audience", { ...at(60), audience: "x" }]] as const) {
  try {
    const payload = jwt.verify(token, secret, options as jwt.VerifyOptions) as jwt.JwtPayload;
    console.log(`jwt verify ${label}:`, payload.sub, payload.exp, payload.nbf);
  } catch (e) {
    console.log(`jwt verify ${label}:`, (e as Error).name, (e as Error).message, (e as any).expiredAt?.toISOString?.() ?? "", (e as any).date?.toISOString?.() ?? "");
  }
}
for (const bad of [token.slice(0, -2) + "xx", "not.a.token", token.split(".").slice(0, 2).join(".") + "."]) {
  try {
    jwt.verify(bad, secret, at(60));
  } catch (e) {
    console.log("jwt bad:", (e as Error).name, (e as Error).message);
  }
}
console.log("jwt decode:", JSON.stringify(jwt.decode(token, { complete: true })));
const unsigned = jwt.sign({ a: 1, iat }, null as any, { algorithm: "none" });
console.log("jwt none:", unsigned, (() => { try { return jwt.verify(unsigned, secret); } catch (e) { return (e as Error).message; } })());

const rsa = generateKeyPairSync("rsa", { modulusLength: 2048 });
const ec = generateKeyPairSync("ec", { namedCurve: "P-256" });
for (const [algorithm, keys] of [["RS256", rsa], ["PS256", rsa], ["ES256", ec]] as const) {
  const signed = jwt.sign({ k: algorithm, iat }, keys.privateKey, { algorithm });
  const [header] = signed.split(".");
  const verified = jwt.verify(signed, keys.publicKey, { algorithms: [algorithm], ...at(1) }) as jwt.JwtPayload;
  let wrongAlgorithm = "";
  try {
    jwt.verify(signed, keys.publicKey, { algorithms: ["HS256"] });
  } catch (e) {
    wrongAlgorithm = (e as Error).message;
  }
  console.log(`jwt ${algorithm}:`, Buffer.from(header, "base64url").toString(), verified.k, wrongAlgorithm);
}
const signedAsync = await new Promise<string>((resolve, reject) => jwt.sign({ cb: true, iat }, createSecretKey(Buffer.from(secret)), { algorithm: "HS256" }, (err, t) => (err ? reject(err) : resolve(t!))));
console.log("jwt callback:", signedAsync);

const ns = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
console.log("uuid v3 v5:", v3("kiv.example", v3.DNS), v5("https://kiv.example/", v5.URL), v5("hello", ns));
const random = Uint8Array.from({ length: 16 }, (_, i) => i * 17);
console.log("uuid v4 fixed:", v4({ random }), v7({ msecs: 1700000000123, random, seq: 5 }), v6({ msecs: 1700000000123, nsecs: 42, clockseq: 0x1234, node: Uint8Array.of(1, 2, 3, 4, 5, 6) }));
console.log("uuid v1 fixed:", v1({ msecs: 1700000000123, nsecs: 42, clockseq: 0x1234, node: Uint8Array.of(1, 2, 3, 4, 5, 6) }));
const fresh = [v1(), v4(), v6(), v7()];
console.log("uuid fresh:", fresh.map((u) => `${validate(u)}:${version(u)}`).join(" "), new Set([v4(), v4(), v4()]).size);
console.log("uuid parse:", Array.from(parse(ns)).join(","), stringify(parse(ns)) === ns, validate("not-a-uuid"), NIL, MAX, version(MAX));
