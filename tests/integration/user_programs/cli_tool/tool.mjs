// A command-line tool: walks a folder, hashes each file, puts the folder under git and asks git
// which files it tracks, and prints a table.
import { readdir, readFile, stat, cp, mkdtemp, rm } from "node:fs/promises";
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import { join, relative, dirname, sep } from "node:path";
import { tmpdir } from "node:os";
import { fileURLToPath } from "node:url";

async function* walk(folder) {
  for (const entry of (await readdir(folder, { withFileTypes: true })).sort((a, b) => a.name.localeCompare(b.name))) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) yield* walk(path);
    else yield path;
  }
}

const source = join(dirname(fileURLToPath(import.meta.url)), "tree");
const copy = await mkdtemp(join(tmpdir(), "tool-"));
await cp(source, copy, { recursive: true });
const git = (...args) => execFileSync("git", args, { cwd: copy, encoding: "utf8", env: { ...process.env, GIT_AUTHOR_NAME: "t", GIT_AUTHOR_EMAIL: "t@t", GIT_COMMITTER_NAME: "t", GIT_COMMITTER_EMAIL: "t@t" } });
git("init", "-q");
git("add", "readme.txt", "src");
const tracked = new Set(git("ls-files").trim().split("\n"));

const rows = [];
for await (const path of walk(copy)) {
  if (path.includes(`${sep}.git${sep}`)) continue;
  const name = relative(copy, path).split(sep).join("/");
  const bytes = await readFile(path);
  rows.push([name, String((await stat(path)).size), createHash("sha256").update(bytes).digest("hex").slice(0, 16), tracked.has(name) ? "yes" : "no"]);
}
await rm(copy, { recursive: true, force: true });
const header = ["file", "bytes", "sha256", "tracked"];
const widths = header.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
const line = (cells) => cells.map((c, i) => (i === 1 ? c.padStart(widths[i]) : c.padEnd(widths[i]))).join("  ").trimEnd();
console.log(line(header));
console.log(widths.map((w) => "-".repeat(w)).join("  "));
for (const row of rows) console.log(line(row));
console.log(`${rows.length} files, ${rows.reduce((n, r) => n + Number(r[1]), 0)} bytes`);
