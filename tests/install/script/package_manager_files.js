// The testing module's readers of the package manager's files: install_test_helpers.parseLockfile
// (a folder's kiv.lock, kiv.lockb or migrated lockfile in its text form), npm_manifest_test_helpers.
// parseManifest (a registry document as sent or as the cache keeps it), iniInternals.parse and
// hostedGitInfo.parseUrl beyond what npm's own readers are compared on.
const { install_test_helpers, npm_manifest_test_helpers, iniInternals, hostedGitInfo } = require("kiv:internal-for-testing");
const fs = require("fs");
const path = require("path");
const os = require("os");
const { spawnSync } = require("child_process");
const show = (label, run) => {
  try {
    console.log(label, "=>", JSON.stringify(run()));
  } catch (error) {
    console.log(label, "=> throws", error.name, error.message.replaceAll(work, "<work>"));
  }
};
const work = fs.mkdtempSync(path.join(os.tmpdir(), "kiv-file-readers-"));
try {
  console.log(install_test_helpers.parseLockfile.name, install_test_helpers.parseLockfile.length,
    npm_manifest_test_helpers.parseManifest.name, npm_manifest_test_helpers.parseManifest.length,
    iniInternals.parse.name, iniInternals.parse.length, hostedGitInfo.parseUrl.name, hostedGitInfo.parseUrl.length);

  // A project installed offline (its one dependency is a folder), then its lockfile as text and as binary.
  const app = path.join(work, "app");
  fs.mkdirSync(path.join(app, "local"), { recursive: true });
  fs.writeFileSync(path.join(app, "local", "package.json"), '{"name": "local", "version": "1.2.3"}');
  fs.writeFileSync(path.join(app, "package.json"), '{"name": "app", "version": "1.0.0", "dependencies": {"local": "file:./local"}}');
  const installed = spawnSync(process.execPath, ["install"], { cwd: app, encoding: "utf8" });
  console.log("install exit", installed.status);
  const text = install_test_helpers.parseLockfile(app);
  show("parseLockfile kiv.lock", () => text);
  // An npm lockfile: read as migrated, and as kiv.lockb after `kiv pm migrate --lockb`, alike.
  for (const name of ["npm", "binary"]) {
    fs.mkdirSync(path.join(work, name));
    fs.writeFileSync(path.join(work, name, "package.json"), '{"name": "m", "dependencies": {"a": "^1.0.0"}}');
    fs.writeFileSync(path.join(work, name, "package-lock.json"), JSON.stringify({ name: "m", lockfileVersion: 3, requires: true, packages: {
      "": { name: "m", dependencies: { a: "^1.0.0" } },
      "node_modules/a": { version: "1.0.0", resolved: "https://r.test/a/-/a-1.0.0.tgz", integrity: "sha512-" + "A".repeat(86) + "==" } } }));
  }
  const migrated = spawnSync(process.execPath, ["pm", "migrate", "--lockb"], { cwd: path.join(work, "binary"), encoding: "utf8" });
  fs.rmSync(path.join(work, "binary", "package-lock.json"));
  console.log("migrate --lockb exit", migrated.status, fs.existsSync(path.join(work, "binary", "kiv.lockb")));
  const fromNpm = install_test_helpers.parseLockfile(path.join(work, "npm"));
  show("parseLockfile package-lock.json", () => fromNpm);
  show("parseLockfile kiv.lockb equals it", () => JSON.stringify(install_test_helpers.parseLockfile(path.join(work, "binary"))) === JSON.stringify(fromNpm));
  fs.writeFileSync(path.join(app, "kiv.lock"), '{"lockfileVersion": 2, "packages": {"x": [');
  show("parseLockfile damaged", () => install_test_helpers.parseLockfile(app));
  show("parseLockfile none", () => install_test_helpers.parseLockfile(path.join(app, "local")));
  show("parseLockfile missing folder", () => install_test_helpers.parseLockfile(path.join(work, "nowhere")));

  // A registry document as sent, and as the cache keeps it.
  const document = { name: "pkg", "dist-tags": { latest: "2.0.0" }, versions: {
    "1.0.0": { name: "pkg", version: "1.0.0", dist: { tarball: "https://r.test/pkg/-/pkg-1.0.0.tgz" } },
    "2.0.0": { name: "pkg", version: "2.0.0", dist: { tarball: "https://r.test/pkg/-/pkg-2.0.0.tgz" } } } };
  fs.writeFileSync(path.join(work, "pkg.json"), JSON.stringify(document));
  fs.writeFileSync(path.join(work, "pkg.npm"), 'kiv-manifest 1\n"etag"\n1700000000\n' + JSON.stringify(document));
  fs.writeFileSync(path.join(work, "broken.json"), "{ not json");
  show("parseManifest", () => npm_manifest_test_helpers.parseManifest(path.join(work, "pkg.json"), "https://r.test/"));
  show("parseManifest cached", () => npm_manifest_test_helpers.parseManifest(path.join(work, "pkg.npm"), "https://r.test/"));
  show("parseManifest broken", () => npm_manifest_test_helpers.parseManifest(path.join(work, "broken.json"), "https://r.test/"));
  show("parseManifest missing", () => npm_manifest_test_helpers.parseManifest(path.join(work, "none.json"), "https://r.test/"));
  show("parseManifest one argument", () => npm_manifest_test_helpers.parseManifest(path.join(work, "pkg.json")));
  show("parseManifest bad registry", () => npm_manifest_test_helpers.parseManifest(path.join(work, "pkg.json"), "r.test"));
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}

// A deeper section before the shallower ones keeps its keys; "${NAME}" comes from the environment
// (the runner sets KIV_INI_TEST_VALUE).
show("ini nested in any order", () => iniInternals.parse("[a.b.c]\nx = 1\n[a]\ny = 2\n[a.b]\nz = 3\n"));
show("ini environment", () => iniInternals.parse("v = ${KIV_INI_TEST_VALUE}\nq = \"${KIV_INI_TEST_VALUE}\"\nkept = ${KIV_INI_TEST_UNSET}\nescaped = \\${KIV_INI_TEST_VALUE}\n"));
show("ini ()", () => iniInternals.parse());
show("ini 5", () => iniInternals.parse(5));
show("parseUrl ()", () => hostedGitInfo.parseUrl());
show("parseUrl 2 arguments", () => hostedGitInfo.parseUrl("a", "b"));
show("parseUrl 5", () => hostedGitInfo.parseUrl(5));
show("parseUrl bad", () => hostedGitInfo.parseUrl("::nope"));
