// The same requests against a running API ($1, its base URL); prints one line per answer so two
// servers' answers compare with diff. Bodies of files are shown by their hash.
import { createHash } from "node:crypto";

const base = process.argv[2];
const steps = [
  ["GET", "/api/health"],
  ["POST", "/api/notes", JSON.stringify({ title: "buy milk" })],
  ["POST", "/api/notes", JSON.stringify({ title: "call Åsa ☎" })],
  ["POST", "/api/notes", "{not json"],
  ["GET", "/api/notes"],
  ["GET", "/api/stats"],
  ["PUT", "/api/files/report.txt", "quarterly figures\n".repeat(1000)],
  ["GET", "/api/files/report.txt"],
  ["GET", "/api/files/missing.txt"],
  ["GET", "/api/nothing"],
  ["GET", "/"],
  ["GET", "/../etc/passwd"],
];
for (const [method, path, body] of steps) {
  const response = await fetch(base + path, { method, body, headers: body ? { "content-type": "application/json" } : {} });
  const bytes = Buffer.from(await response.arrayBuffer());
  const type = response.headers.get("content-type");
  const shown = type === "application/json" ? bytes.toString() : `${bytes.length} bytes sha256:${createHash("sha256").update(bytes).digest("hex").slice(0, 16)}`;
  console.log(`${method} ${path} -> ${response.status} ${type} ${shown}`);
}
