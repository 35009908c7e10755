// tar and jszip write archives in a scratch folder and read them back: gzip streams, file modes,
// long names, filters, listing, extraction; zip with deflate levels, folders, binary data, comments,
// CRC checks and a corrupt archive.
import * as tar from "tar";
import JSZip from "jszip";
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, statSync, utimesSync, writeFileSync } from "node:fs";
import { createHash } from "node:crypto";

process.chdir(mkdtempSync("archives-"));
const digest = (data: Uint8Array | string) => createHash("sha256").update(data).digest("hex").slice(0, 16);
const binary = Uint8Array.from({ length: 70000 }, (_, i) => (i * 7919) % 251);
const longName = "a-rather-long-directory-name-that-goes-on/" + "x".repeat(120) + ".txt";
mkdirSync("input/sub/" + longName.split("/")[0], { recursive: true });
writeFileSync("input/hello.txt", "hello tar\n".repeat(1000));
writeFileSync("input/data.bin", binary);
writeFileSync("input/sub/" + longName, "long");
writeFileSync("input/run.sh", "#!/bin/sh\necho hi\n");
chmodSync("input/run.sh", 0o755);
writeFileSync("input/skip.log", "skipped");
for (const file of ["hello.txt", "data.bin", "run.sh", "skip.log", "sub/" + longName])
  utimesSync("input/" + file, new Date("2020-01-02T03:04:05Z"), new Date("2020-01-02T03:04:05Z"));

await tar.create({ gzip: true, file: "out.tgz", cwd: "input", portable: true, filter: (p) => !p.endsWith(".log") }, ["."]);
const listed: string[] = [];
await tar.list({ file: "out.tgz", onReadEntry: (e) => { listed.push(`${e.path} ${e.type} ${e.size} ${(e.mode! & 0o777).toString(8)} ${e.mtime?.toISOString()}`); } });
console.log("tar list:\n  " + listed.sort().join("\n  "));
mkdirSync("extracted");
await tar.extract({ file: "out.tgz", cwd: "extracted", strip: 1, filter: (p) => !p.includes("hello") });
console.log("tar extract:", readdirSync("extracted").sort().join(","), digest(readFileSync("extracted/data.bin")) === digest(binary),
  (statSync("extracted/run.sh").mode & 0o777).toString(8), readFileSync("extracted/sub/" + longName, "utf8"));
tar.create({ sync: true, file: "plain.tar", cwd: "input", noMtime: true, portable: true }, ["hello.txt", "run.sh"]);
const names: string[] = [];
tar.list({ sync: true, file: "plain.tar", onReadEntry: (e) => { names.push(e.path); } });
console.log("tar sync:", names.join(","), statSync("plain.tar").size % 512);
const chunks: Buffer[] = [];
await new Promise<void>((resolve, reject) => {
  tar.create({ cwd: "input", portable: true, noMtime: true }, ["hello.txt"]).on("data", (c: Buffer) => chunks.push(c)).on("end", resolve).on("error", reject);
});
console.log("tar stream:", Buffer.concat(chunks).length, Buffer.concat(chunks).subarray(0, 9).toString(), digest(Buffer.concat(chunks).subarray(512, 1024)));
writeFileSync("broken.tgz", readFileSync("out.tgz").subarray(0, 200));
const warnings: string[] = [];
await tar.list({ file: "broken.tgz", onwarn: (code: string) => warnings.push(code) } as tar.TarOptionsWithAliasesAsyncFile).catch((e: any) => warnings.push("error " + e.code));
console.log("tar truncated:", warnings.join(","));

// Fixed dates everywhere (folders made on the way would carry the current time).
const date = new Date("2021-06-07T08:09:10Z");
const zip = new JSZip();
zip.file("readme.txt", "zip text ".repeat(500), { date });
zip.file("bin/", null, { dir: true, date });
zip.file("bin/data.bin", binary, { binary: true, date, createFolders: false });
zip.file("empty/", null, { dir: true, date });
zip.folder("empty")!.file("inner.json", JSON.stringify({ ok: true }), { date, comment: "inner comment", createFolders: false });
zip.file("stored.txt", "stored", { compression: "STORE", date });
for (const level of [1, 6, 9]) {
  const bytes = await zip.generateAsync({ type: "uint8array", compression: "DEFLATE", compressionOptions: { level }, comment: "archive comment", platform: "UNIX" });
  console.log(`zip level ${level}:`, bytes.length, digest(bytes));
}
const written = await zip.generateAsync({ type: "nodebuffer", compression: "DEFLATE", comment: "archive comment", platform: "UNIX" });
writeFileSync("out.zip", written);
const read = await JSZip.loadAsync(readFileSync("out.zip"), { checkCRC32: true });
const entries: string[] = [];
read.forEach((path, entry) => entries.push(`${path}${entry.dir ? "/" : ""} ${entry.date.toISOString()} ${entry.comment ?? ""}`));
console.log("zip entries:\n  " + entries.join("\n  "));
console.log("zip read:", (read as any).comment, (await read.file("readme.txt")!.async("string")).length, digest(await read.file("bin/data.bin")!.async("uint8array")) === digest(binary),
  JSON.parse(await read.file("empty/inner.json")!.async("text")).ok, (await read.file("stored.txt")!.async("base64")), read.file(/\.txt$/).length);
const streamed: Buffer[] = [];
await new Promise((resolve) => read.file("readme.txt")!.nodeStream().on("data", (c: Buffer) => streamed.push(c)).on("end", resolve));
console.log("zip stream:", Buffer.concat(streamed).length);
const corrupt = Buffer.from(written);
corrupt[corrupt.indexOf("zip text") + 3] ^= 0xff;
for (const [label, data] of [["not a zip", Buffer.from("hello world")], ["flipped byte", corrupt]] as const) {
  try {
    const z = await JSZip.loadAsync(data, { checkCRC32: true });
    await z.file("readme.txt")!.async("string");
    console.log(`zip ${label}: loaded`);
  } catch (e) {
    console.log(`zip ${label}:`, (e as Error).message.split("\n")[0]);
  }
}
