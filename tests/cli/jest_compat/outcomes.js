// node outcomes.js jest <jest --json file> | kiv <JUnit file>: one "status<TAB>file<TAB>full name"
// line per test, sorted, the statuses being passed, failed, skipped and todo.
const fs = require("fs");
const [kind, file] = process.argv.slice(2);
const lines = [];
const text = fs.readFileSync(file, "utf8");
if (kind === "jest") {
  for (const result of JSON.parse(text).testResults) {
    const name = require("path").basename(result.name);
    for (const a of result.assertionResults)
      lines.push([a.status === "pending" ? "skipped" : a.status, name, a.fullName].join("\t"));
  }
} else {
  const unescape = (s) => s.replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, "&");
  // A file's suite names the file; a case's class name lists its describe blocks innermost first.
  let suite = "";
  const re = /<testsuite name="([^"]*)" file="\1"|<testcase name="([^"]*)" classname="([^"]*)"[^>]*?(\/>|>\s*<(failure|skipped)( message="TODO")?)/g;
  for (let m; (m = re.exec(text)); ) {
    if (m[1] !== undefined) { suite = unescape(m[1]); continue; }
    const scope = m[3] === "" ? "" : unescape(m[3]).split(" > ").reverse().join(" ") + " ";
    const status = m[5] === "failure" ? "failed" : m[5] === "skipped" ? (m[6] ? "todo" : "skipped") : "passed";
    lines.push([status, suite, scope + unescape(m[2])].join("\t"));
  }
}
console.log(lines.sort().join("\n"));
