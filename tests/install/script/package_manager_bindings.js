// The package manager's bindings in the testing module: npmTag, npa, hostedGitInfo, iniInternals
// and patchInternals over the install core's own readers, applier and diff maker.
const { npmTag, npa } = require("kiv:internal-for-testing");
const show = (label, run) => {
  try {
    console.log(label, "=>", JSON.stringify(run()));
  } catch (error) {
    console.log(label, "=> throws", error.name, error.message);
  }
};
console.log(npmTag.name, npmTag.length, npa.name, npa.length);
for (const text of ["^1.0.0", "latest", "1.2.3", "workspace:*", "catalog:", "github:a/b", "git+https://x.test/r.git",
  "./x", "file:../y.tgz", "https://x.test/a.tgz", "link:z", "npm:other@^2"])
  show("npmTag " + text, () => npmTag(text));
show("npmTag 5", () => npmTag(5));
show("npmTag ()", () => npmTag());
show("npmTag String object", () => npmTag(new String("~1")));
show("npa ()", () => npa());
show("npa ''", () => npa(""));
show("npa []", () => npa([]));
show("npa ['', 'react']", () => npa(["", "react"]));
show("npa react@^18", () => npa("react@^18"));
show("npa @scope/pkg@latest", () => npa("@scope/pkg@latest"));
show("npa alias@npm:other@^2", () => npa("alias@npm:other@^2"));
show("npa github:owner/repo#main", () => npa("github:owner/repo#main"));
show("npa 5", () => npa(5));
show("npa '' 5", () => npa("", 5));
show("npa ^1.0.0 5", () => npa("^1.0.0", 5));
show("npa catalog: 5", () => npa("catalog:", 5));
show("npa workspace:^ b", () => npa("workspace:^", "b"));
show("npa ' latest' x", () => npa("  latest", "x"));
show("npa tarball", () => npa("https://x.test/a.tgz", 1));
show("npa folder", () => npa("file:./lib", 1));
show("npa link", () => npa("link:lib", 1));
show("npa git", () => npa("git+ssh://git@x.test/o/r.git#v1", 1));
const { hostedGitInfo } = require("kiv:internal-for-testing");
console.log(hostedGitInfo.fromUrl.name, hostedGitInfo.fromUrl.length);
for (const text of ["github:owner/repo", "owner/repo#v1.2.3", "git+ssh://git@github.com/owner/repo.git#main",
  "https://gitlab.com/group/project.git", "git@bitbucket.org:team/repo.git", "https://gist.github.com/1234abcd",
  "sourcehut:~user/repo", "https://example.com/owner/repo.git", "not a url"])
  show("hostedGitInfo.fromUrl " + text, () => hostedGitInfo.fromUrl(text));
show("hostedGitInfo.fromUrl ()", () => hostedGitInfo.fromUrl());
show("hostedGitInfo.fromUrl 2 arguments", () => hostedGitInfo.fromUrl("a/b", "c"));
show("hostedGitInfo.fromUrl 5", () => hostedGitInfo.fromUrl(5));
const { iniInternals } = require("kiv:internal-for-testing");
console.log(iniInternals.loadNpmrc.name, iniInternals.loadNpmrc.length);
show("loadNpmrc ''", () => iniInternals.loadNpmrc("", {}));
show("loadNpmrc registry", () => iniInternals.loadNpmrc("registry=https://npm.example.test/base", {}));
show("loadNpmrc token", () => iniInternals.loadNpmrc("registry=https://r.test/\n//r.test/:_authToken=${TOKEN}\n", { TOKEN: "sekrit", UNSET: undefined }));
show("loadNpmrc basic", () => iniInternals.loadNpmrc("registry=https://r.test/\n//r.test/:username=ünïcode\n//r.test/:_password=" + btoa("pw") + "\n", []));
show("loadNpmrc env number", () => iniInternals.loadNpmrc("registry=${N}", { N: 1 }));
show("loadNpmrc env null", () => typeof iniInternals.loadNpmrc("", null).default_registry_url);
show("loadNpmrc env 5", () => iniInternals.loadNpmrc("", 5));
show("loadNpmrc env string", () => iniInternals.loadNpmrc("", "x"));
// patchInternals: a diff of two folders made, read back, applied to a copy of the first one.
const { patchInternals } = require("kiv:internal-for-testing");
const fs = require("fs");
const path = require("path");
const os = require("os");
const work = fs.mkdtempSync(path.join(os.tmpdir(), "kiv-patch-bindings-"));
try {
  for (const name of ["old", "new", "copy"]) fs.mkdirSync(path.join(work, name));
  for (const name of ["old", "copy"]) fs.writeFileSync(path.join(work, name, "index.js"), "module.exports = 1;\nconsole.log('a');\n");
  fs.writeFileSync(path.join(work, "new", "index.js"), "module.exports = 2;\nconsole.log('a');\n");
  console.log(Object.keys(patchInternals).join(" "), patchInternals.parse.length, patchInternals.apply.length, patchInternals.makeDiff.length);
  const diff = patchInternals.makeDiff(path.join(work, "old"), path.join(work, "new"));
  console.log(diff);
  show("parse", () => JSON.parse(patchInternals.parse(diff)));
  show("apply in a folder", () => patchInternals.apply(diff, path.join(work, "copy")));
  console.log("patched:", JSON.stringify(fs.readFileSync(path.join(work, "copy", "index.js"), "utf8")));
  try {
    patchInternals.apply(diff, path.join(work, "missing"));
  } catch (error) {
    console.log("apply in a missing folder => throws", error.name, error.message.replace(work, "<work>"));
  }
  show("parse ()", () => patchInternals.parse());
  show("apply ()", () => patchInternals.apply());
  show("parse of a bad hunk", () => patchInternals.parse("diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,3 +1,3 @@\n-a\n+b\n"));
  show("makeDiff one folder", () => patchInternals.makeDiff(work));
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
