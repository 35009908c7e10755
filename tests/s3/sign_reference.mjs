// Signs the request table with @smithy/signature-v4 (the AWS SDK's signer) and prints the lines
// s3_sign_tool prints for the same rows.
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import path from "node:path";

const require = createRequire(path.join(process.env.KIV_NPM_S3_DIR, "node_modules", "x.js"));
const { SignatureV4 } = require("@smithy/signature-v4");
const { Sha256 } = require("@aws-crypto/sha256-js");

const escape = (text) =>
  encodeURIComponent(text).replace(/[!'()*]/g, (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase());

for (const line of readFileSync(process.argv[2], "utf8").split("\n")) {
  if (!line || line.startsWith("#")) continue;
  const [method, style, endpoint, bucket, region, objectPath, query, bodyHash, token, expires, time, keyId, secret] =
    line.split("|");
  let scheme = "https", host, prefix = "";
  if (endpoint) {
    const url = new URL(endpoint);
    scheme = url.protocol.slice(0, -1);
    host = url.host;
    prefix = url.pathname === "/" ? "" : url.pathname.replace(/\/$/, "");
  } else {
    host = style === "virtual" ? `${bucket}.s3.${region}.amazonaws.com` : `s3.${region}.amazonaws.com`;
  }
  const key = objectPath.replace(/^\/+|\/+$/g, "").split("/").map(escape).join("/");
  const requestPath = prefix + (style === "virtual" ? `/${key}` : `/${bucket}/${key}`);
  const queryObject = {};
  for (const pair of query ? query.split("&") : []) {
    const eq = pair.indexOf("=");
    queryObject[eq < 0 ? pair : pair.slice(0, eq)] = eq < 0 ? "" : pair.slice(eq + 1);
  }
  const signer = new SignatureV4({
    credentials: { accessKeyId: keyId, secretAccessKey: secret, ...(token ? { sessionToken: token } : {}) },
    region, service: "s3", sha256: Sha256, uriEscapePath: false, applyChecksum: false,
  });
  const signingDate = new Date(Number(time) * 1000);
  const payload = bodyHash || "UNSIGNED-PAYLOAD";
  const request = { method, protocol: scheme + ":", hostname: host, path: requestPath, query: queryObject,
    headers: { host, "x-amz-content-sha256": payload } };
  const queryText = (q) => Object.keys(q).sort().map((k) => `${escape(k)}=${escape(q[k])}`).join("&");
  if (expires) {
    const skip = new Set(["x-amz-content-sha256"]);
    const signed = await signer.presign(request, { signingDate, expiresIn: Number(expires), unsignableHeaders: skip, unhoistableHeaders: skip });
    console.log(`${scheme}://${host}${requestPath}?${queryText(signed.query)}`);
  } else {
    const signed = await signer.sign(request, { signingDate });
    const q = queryText(queryObject);
    console.log(`${scheme}://${host}${requestPath}${q ? "?" + q : ""}\t${signed.headers.authorization}`);
  }
}
