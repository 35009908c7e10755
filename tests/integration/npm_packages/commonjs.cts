// The same packages from a CommonJS TypeScript file: `import = require()`, plain require() of the
// packages' CommonJS builds and their subpath files, and the module's own CommonJS names.
import _ = require("lodash");
import semver = require("semver");
const { format, addDays, differenceInCalendarDays } = require("date-fns") as typeof import("date-fns");
const { de } = require("date-fns/locale") as typeof import("date-fns/locale");
const { produce, produceWithPatches, enablePatches } = require("immer") as typeof import("immer");
const { z } = require("zod") as typeof import("zod");
const chunk: typeof _.chunk = require("lodash/chunk");
const inc: typeof semver.inc = require("semver/functions/inc");

enablePatches();
const day = new Date(2024, 11, 31, 22, 0);
console.log("lodash:", JSON.stringify(chunk(_.range(5), 2)), _.kebabCase("CommonJSModule"), JSON.stringify(_.zipObject(["a", "b"], [1, 2])));
console.log("semver:", semver.satisfies("1.2.3", "^1"), inc("1.9.9", "minor"), semver.sort(["1.0.0", "0.1.0", "1.0.0-rc.1"]).join(" "));
console.log("date-fns:", format(addDays(day, 1), "yyyy-MM-dd EEEE"), format(day, "PPPP", { locale: de }), differenceInCalendarDays(addDays(day, 40), day));
const [next, patches] = produceWithPatches({ list: [1, 2], meta: { n: 0 } }, (d) => { d.list.push(3); d.meta.n++; });
console.log("immer:", JSON.stringify(next), JSON.stringify(patches), produce(next, (d) => { d.meta.n = 1; }) === next);
const Item = z.object({ id: z.number(), tags: z.array(z.string()).min(1) });
const result = Item.safeParse({ id: "7", tags: [] });
console.log("zod:", result.success, result.success ? "" : z.prettifyError(result.error).replace(/\n/g, " / "));
console.log("module:", typeof module, typeof exports, module.exports === exports, require.main === module, typeof require.resolve("semver"), __filename.split("/").pop()!.split(".")[0]);
