// semver: a CommonJS package through a default import, named imports and its per-function files.
import semver from "semver";
import { satisfies, coerce, SemVer, Range } from "semver";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const gt = require("semver/functions/gt");
const Comparator = require("semver/classes/comparator");

const versions = ["1.2.3", "1.2.3-beta.2", "1.2.3-beta.10", "1.2.3-alpha", "2.0.0", "0.9.12", "1.10.0", "1.2.3+build.7", "v1.2.4"];
console.log("valid:", versions.map((v) => semver.valid(v)).join(" "));
console.log("sort:", semver.sort(versions.slice()).join(" "));
console.log("rsort:", semver.rsort(versions.slice()).join(" "));
console.log("compare:", semver.compare("1.2.3", "1.2.3-beta.2"), semver.compare("1.2.3-beta.10", "1.2.3-beta.2"), semver.compareBuild("1.2.3+b", "1.2.3+a"), semver.rcompare("1.0.0", "2.0.0"), gt("1.10.0", "1.9.9"));
const ranges = ["^1.2.0", "~1.2.0", "1.x", ">=1.2.3 <2.0.0-0", "1.2.3 - 1.4", "^0.9.0 || >=2", "*", "<1.2.3", "^1.2.3-beta.1"];
for (const r of ranges) {
  console.log("range", JSON.stringify(r), "->", new Range(r).range, "|", versions.filter((v) => satisfies(v, r)).join(","), "| max", semver.maxSatisfying(versions, r), "| min", semver.minVersion(r)?.version);
}
console.log("includePrerelease:", satisfies("1.3.0-rc.1", "^1.2.0"), satisfies("1.3.0-rc.1", "^1.2.0", { includePrerelease: true }));
console.log("coerce:", ["v3", "4.5", "  1.2.3.4  ", "release-2.7.1-final", "42.6.7.9.3-alpha", "x", "1.2.3-rc.1"].map((s) => coerce(s)?.version ?? null).join(" "), coerce("1.2.3-rc.1", { includePrerelease: true })?.version, coerce("a 2.3 b", { loose: true })?.version);
const incs: [string, semver.ReleaseType, string?][] = [["1.2.3", "major"], ["1.2.3", "minor"], ["1.2.3", "patch"], ["1.2.3", "premajor", "rc"], ["1.2.3-rc.0", "prerelease"], ["1.2.3", "prerelease", "beta"], ["1.2.3-alpha.1", "prepatch"], ["1.2.3-beta.1", "release"]];
console.log("inc:", incs.map(([v, t, id]) => semver.inc(v, t, id)).join(" "));
console.log("diff:", semver.diff("1.2.3", "2.0.0"), semver.diff("1.2.3", "1.2.4-rc.0"), semver.diff("1.2.3", "1.2.3"), semver.diff("1.0.0-1", "1.0.0"));
const v = new SemVer("1.2.3-beta.4+exp.sha.5114f85");
console.log("parts:", v.major, v.minor, v.patch, JSON.stringify(v.prerelease), JSON.stringify(v.build), v.format(), String(v), v.compare("1.2.3"), semver.prerelease("1.2.3-x.7")?.join("."));
console.log("clean/loose:", semver.clean("  =v1.2.3   "), semver.valid("=1.2.3", { loose: true }), semver.valid("1.2"), semver.validRange("^1 || ~2.x"), semver.validRange("not a range"));
console.log("intersects:", semver.intersects("^1.2.0", "1.3.x"), semver.intersects("<1", ">=2"), semver.subset("~1.2.3", "^1.0.0"), semver.gtr("3.0.0", "^2"), semver.ltr("0.1.0", "^1"), semver.outside("3.0.0", "^2", ">"));
console.log("comparator:", new Comparator(">=1.2.3").test("1.3.0"), new Comparator("<2.0.0").operator, semver.simplifyRange(versions, ">=1.2.3 <=1.10.0"));
for (const bad of ["1.2.3.4", "x.y.z", ""]) {
  try {
    new SemVer(bad);
  } catch (e) {
    console.log("invalid", JSON.stringify(bad), (e as Error).constructor.name, (e as Error).message);
  }
}
try {
  new Range(">=abc <");
} catch (e) {
  console.log("bad range:", (e as Error).constructor.name, (e as Error).message);
}
console.log("constants:", semver.SEMVER_SPEC_VERSION, semver.RELEASE_TYPES.join(","));
