// The route sets of next_routes.js as page files under FrameworkFileSystemRouter ("nextjs-pages"),
// the same URLs matched, every answer (route and parameters, catch-alls joined with "/") compared
// with Next.js's. Exits 1 on any difference.
const { FrameworkRouter } = require("kiv:internal-for-testing").frameworkRouterInternals;
const fs = require("node:fs"), path = require("node:path"), os = require("node:os");
const { sets } = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "kiv-next-diff-"));
let same = 0, different = 0, errors = 0, n = 0;
for (const set of sets) {
  const root = path.join(scratch, String(n++));
  const byFile = new Map();
  for (const route of set.routes) {
    const file = route === "/" ? "index.tsx" : route.slice(1) + ".tsx";
    fs.mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
    fs.writeFileSync(path.join(root, file), "");
    byFile.set(path.join(root, file), route);
  }
  let router;
  try { router = new FrameworkRouter({ root, style: "nextjs-pages" }); }
  catch (e) { errors++; console.log("kiv rejects", JSON.stringify(set.routes), e.errors?.map(x => x.message)); continue; }
  for (const answer of set.answers) {
    const found = router.match(answer.url);
    const route = found ? byFile.get(found.route.page) : null;
    const params = found ? found.params : null;
    if (route === answer.route && JSON.stringify(params) === JSON.stringify(answer.params)) same++;
    else {
      different++;
      if (different <= 15) console.log("differs", JSON.stringify(set.routes), answer.url, "next:", answer.route, JSON.stringify(answer.params), "kiv:", route, JSON.stringify(params));
    }
  }
}
fs.rmSync(scratch, { recursive: true, force: true });
console.log(`${same} passed, ${different + errors} failed`);
process.exitCode = different + errors > 0 ? 1 : 0;
