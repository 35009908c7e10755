// Prints, one JSON line per input, what the INI reader and the git URL parser make of it: under
// node with npm's own ini and hosted-git-info (argument: npm's folder), under kiv with the
// testing module's bindings. (A deeper section written before the shallower ones is left out:
// npm's reader drops its keys, kiv's keeps them.)
let parseIni, parseUrl;
if (typeof Kiv !== "undefined") {
  const testing = require("kiv:internal-for-testing");
  parseIni = text => testing.iniInternals.parse(text);
  parseUrl = text => testing.hostedGitInfo.parseUrl(text);
} else {
  const npm = process.argv[2];
  const ini = require(npm + "/node_modules/ini");
  const hosted = require(npm + "/node_modules/hosted-git-info");
  parseIni = text => ini.parse(text);
  parseUrl = text => { const url = hosted.parseUrl(text); if (!url) throw new Error("Invalid Git URL: " + text); return url; };
}
const inis = [
  "a = 1\nb = two\n",
  "; comment\n# another\nkey=value ; trailing\nother = x # hash\n",
  "t = true\nf = false\nn = null\ns = \"true\"\nempty =\nbare\n",
  "[section]\nk = v\n[section.sub]\nk2 = v2\n[other]\nx=1\n",
  "list[] = a\nlist[] = b\nsingle = 1\nsingle[] = 2\n",
  "q1 = \"quoted ; not a comment\"\nq2 = 'single # quoted'\nq3 = \"esc\\\\aped\"\nq4 = \"broken\n",
  "e1 = a\\;b\ne2 = a\\#b\ne3 = a\\\\b\ne4 = a\\qb\n",
  "registry=https://r.test/\n//r.test/:_authToken=abc\n@scope:registry=https://s.test/\n",
  "[__proto__]\nevil = 1\n[ok]\n__proto__ = 2\nfine = 3\n",
  "dup = 1\ndup = 2\n  spaced key  =  spaced value  \n",
  "[a\\.b]\nk = 1\n",
  "crlf = 1\r\nnext = 2\r\n",
  "a = b = c\n\"quoted key\" = v\n'single key' = w\n",
  "top = 1\n[s]\nlist[] = 1\nlist[] = 2\n[s]\nlist[] = 3\n",
  "num = '123'\nobj = '{\"a\":1}'\nbad = \"a\\qb\"\n",
  "x = ${HOME_FOR_INI_TEST}\n",
];
const urls = [
  "https://github.com/owner/repo.git",
  "git+ssh://git@github.com/owner/repo.git#main",
  "git@github.com:owner/repo.git",
  "git@gitlab.com:group/sub/repo.git#v1.0.0",
  "ssh://user:pass@example.test:2222/path/repo.git",
  "github:owner/repo",
  "https://user@bitbucket.org/team/repo?x=1#frag",
  "user@host.test:path/to/repo",
  "not a url",
  "",
];
const fields = ["protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"];
for (const text of inis) {
  let out;
  try { out = JSON.stringify(parseIni(text)); } catch (error) { out = "throws " + error.message; }
  console.log("ini", JSON.stringify(text), out);
}
for (const text of urls) {
  let out;
  try {
    const url = parseUrl(text);
    out = JSON.stringify(Object.fromEntries(fields.map(field => [field, url[field]])));
  } catch (error) { out = "throws " + error.message; }
  console.log("url", JSON.stringify(text), out);
}
