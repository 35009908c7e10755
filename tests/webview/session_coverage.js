// Precise coverage through an in-process session, as coverage tools take it: the project's files
// are loaded with require() after the start and exercised, and the result is written out.
// usage: <runtime> session_coverage.js <project folder> <result file>
const { Session } = require("node:inspector");
const fs = require("node:fs");
const path = require("node:path");
const [project, output] = process.argv.slice(2);

const session = new Session();
session.connect();
session.post("Profiler.enable");
session.post("Profiler.startPreciseCoverage", { callCount: true, detailed: true });
const { clamp, sign, average } = require(path.join(project, "src/math.js"));
const { parseShape } = require(path.join(project, "src/shapes.js"));
const { labels, later } = require(path.join(project, "src/format.js"));
clamp(5, 0, 10);
clamp(-5, 0, 10);
sign(-3);
average([1, 2, 3]);
parseShape("rect 2 3").describe(true);
parseShape("circle 1");
labels([{ name: "a", visible: true }, { visible: false }], { all: true });
later().then(() => {
  session.post("Profiler.takePreciseCoverage", (error, { result }) => {
    if (error)
      throw error;
    const files = result.filter((script) => script.url.startsWith("file:") && script.url.includes("/src/"));
    fs.writeFileSync(output, JSON.stringify(files));
    session.post("Profiler.stopPreciseCoverage");
    session.disconnect();
  });
});
