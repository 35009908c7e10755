#!/usr/bin/env bash
# Asymmetric keys side by side with node: one-shot sign and verify with RSA-2048 (PKCS#1 v1.5 and
# PSS), ECDSA P-256 and Ed25519, the Sign class, crypto.subtle.sign with ECDSA and Ed25519,
# generateKeyPairSync for RSA-2048 and Ed25519, and createPublicKey of a PEM text. Keys are made
# before timing; each case is the best per-call time of a few runs inside one script.
# Usage: bench/crypto_keys_vs_node.sh [path to kiv]   (default: build/kiv)
# Environment: ROUNDS (default 3), SCALE (multiplies the call counts, default 1).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bench_need node python3
bench_kiv "${1:-}"
bench_work

cat > "$work/keys.mjs" <<'JS'
import crypto from "node:crypto";
const scale = Number(process.env.SCALE || 1);
const data = Buffer.alloc(256, 7);
let sink = 0;
async function best(n, body) {
  await body(Math.max(1, n / 10));
  let fastest = Infinity;
  for (let r = 0; r < 3; r++) {
    const start = process.hrtime.bigint();
    await body(n);
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - start));
  }
  return fastest / n;
}
const rsa = crypto.generateKeyPairSync("rsa", { modulusLength: 2048 });
const ec = crypto.generateKeyPairSync("ec", { namedCurve: "P-256" });
const ed = crypto.generateKeyPairSync("ed25519");
const pss = { key: rsa.privateKey, padding: crypto.constants.RSA_PKCS1_PSS_PADDING, saltLength: 32 };
const signatures = {
  rsa: crypto.sign("sha256", data, rsa.privateKey),
  ec: crypto.sign("sha256", data, ec.privateKey),
  ed: crypto.sign(null, data, ed.privateKey),
};
const pem = rsa.publicKey.export({ type: "spki", format: "pem" });
const subtle = globalThis.crypto.subtle;
const webEc = await subtle.generateKey({ name: "ECDSA", namedCurve: "P-256" }, false, ["sign", "verify"]);
const webEd = await subtle.generateKey({ name: "Ed25519" }, false, ["sign", "verify"]);
const rows = [];
rows.push(["RSA-2048 sign", await best(300 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.sign("sha256", data, rsa.privateKey)[0]; })]);
rows.push(["RSA-2048 verify", await best(5000 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.verify("sha256", data, rsa.publicKey, signatures.rsa) ? 1 : 0; })]);
rows.push(["RSA-2048 PSS sign", await best(300 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.sign("sha256", data, pss)[0]; })]);
rows.push(["RSA-2048 Sign class", await best(300 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.createSign("sha256").update(data).sign(rsa.privateKey)[0]; })]);
rows.push(["ECDSA P-256 sign", await best(5000 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.sign("sha256", data, ec.privateKey)[0]; })]);
rows.push(["ECDSA P-256 verify", await best(3000 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.verify("sha256", data, ec.publicKey, signatures.ec) ? 1 : 0; })]);
rows.push(["Ed25519 sign", await best(10000 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.sign(null, data, ed.privateKey)[0]; })]);
rows.push(["Ed25519 verify", await best(5000 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.verify(null, data, ed.publicKey, signatures.ed) ? 1 : 0; })]);
rows.push(["subtle.sign ECDSA P-256", await best(3000 * scale, async (n) => { for (let i = 0; i < n; i++) sink += (await subtle.sign({ name: "ECDSA", hash: "SHA-256" }, webEc.privateKey, data)).byteLength; })]);
rows.push(["subtle.sign Ed25519", await best(5000 * scale, async (n) => { for (let i = 0; i < n; i++) sink += (await subtle.sign({ name: "Ed25519" }, webEd.privateKey, data)).byteLength; })]);
rows.push(["generateKeyPairSync rsa 2048", await best(4 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.generateKeyPairSync("rsa", { modulusLength: 2048 }).publicKey.type.length; })]);
rows.push(["generateKeyPairSync ed25519", await best(5000 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.generateKeyPairSync("ed25519").publicKey.type.length; })]);
rows.push(["createPublicKey(PEM)", await best(10000 * scale, (n) => { for (let i = 0; i < n; i++) sink += crypto.createPublicKey(pem).type.length; })]);
console.log(JSON.stringify({ rows, sink: sink > 0 }));
JS

bench_rows_vs_node "$work/keys.mjs" "Asymmetric keys, per call" "us" 1000
