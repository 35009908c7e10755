// The testing module's npmTag, npa, hostedGitInfo and iniInternals: the package manager's own
// reading of specifiers, git hosting addresses and .npmrc texts.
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
