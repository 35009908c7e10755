// The reference's figure beside s3_sign_tool --bench: the header form of the table's first row
// signed N times by @smithy/signature-v4.
import { createRequire } from "node:module";
import path from "node:path";
const require = createRequire(path.join(process.env.KIV_NPM_S3_DIR, "node_modules", "x.js"));
const { SignatureV4 } = require("@smithy/signature-v4");
const { Sha256 } = require("@aws-crypto/sha256-js");
const n = Number(process.argv[2] || 20000);
// Under node the SDK hashes with node's crypto; the pure-script hash is the other.
import { createHash, createHmac } from "node:crypto";
class NodeSha256 {
  constructor(secret) { this.hash = secret ? createHmac("sha256", secret) : createHash("sha256"); }
  update(data) { this.hash.update(data); }
  async digest() { return new Uint8Array(this.hash.digest()); }
}
const hashes = { "node crypto": NodeSha256, "sha256-js": Sha256 };
const host = "s3.us-east-1.amazonaws.com";
const request = { method: "GET", protocol: "https:", hostname: host, path: "/photos/2024/a.jpg", query: {},
  headers: { host, "x-amz-content-sha256": "UNSIGNED-PAYLOAD" } };
const signingDate = new Date(1706745599000);
for (const [name, sha256] of Object.entries(hashes)) {
  const signer = new SignatureV4({ credentials: { accessKeyId: "AKIAIOSFODNN7EXAMPLE", secretAccessKey: "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY" },
    region: "us-east-1", service: "s3", sha256, uriEscapePath: false, applyChecksum: false });
  const start = process.hrtime.bigint();
  for (let i = 0; i < n; i++) await signer.sign(request, { signingDate });
  console.log(`${name}: ${Number(process.hrtime.bigint() - start) / n} ns per signature`);
}
