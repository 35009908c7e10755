// rm of a folder another process keeps writing into: with maxRetries the removal is tried again
// until it wins (rmSync, fs.rm and fs.promises.rm); a failure of another kind is not retried.
const fs = require("fs");
const path = require("path");
const os = require("os");
const { spawn } = require("child_process");

const base = fs.mkdtempSync(path.join(os.tmpdir(), "rm-retries-"));

// A child that writes files into `dir` for 600 ms, ignoring failures once the folder is gone.
function writer(dir) {
  const code = `const fs = require("fs"); const end = Date.now() + 600; let i = 0;
    while (Date.now() < end) { try { fs.writeFileSync(${JSON.stringify(dir)} + "/f" + (i++ % 64), "x"); } catch {} }`;
  return spawn(process.execPath, ["-e", code], { stdio: "inherit" });
}

async function racing(name, remove) {
  const dir = path.join(base, name);
  fs.mkdirSync(dir);
  const child = writer(dir);
  const exited = new Promise((resolve) => child.on("exit", resolve));
  while (fs.readdirSync(dir).length < 8) await new Promise((resolve) => setTimeout(resolve, 5));
  await remove(dir, { recursive: true, maxRetries: 200, retryDelay: 5 });
  console.log(name, "removed:", !fs.existsSync(dir));
  await exited;
}

(async () => {
  await racing("rmSync", (dir, options) => fs.rmSync(dir, options));
  await racing("rm", (dir, options) => new Promise((resolve, reject) => fs.rm(dir, options, (error) => (error ? reject(error) : resolve()))));
  await racing("promises.rm", (dir, options) => fs.promises.rm(dir, options));

  // ENOTDIR is not one of the codes rm waits out: it fails at once.
  fs.writeFileSync(path.join(base, "file"), "x");
  const started = Date.now();
  try {
    fs.rmSync(path.join(base, "file", "below"), { maxRetries: 5, retryDelay: 1000 });
  } catch (error) {
    console.log("not retried:", error.code, Date.now() - started < 1000);
  }
  fs.rmSync(base, { recursive: true });
})();
