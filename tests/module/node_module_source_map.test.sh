# node:module's SourceMap class and findSourceMap: construction errors (a table of payloads), the
# two record shapes of findEntry and findOrigin (zero-based positions, {} without a mapping), the
# cached payload and lineLengths, and the class reached through require and import alike.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > errors.js <<'EOF'
const { SourceMap } = require("node:module");
const payloads = [
  5,
  null,
  {},
  { mappings: false },
  { mappings: Symbol("m") },
  { mappings: "AAAA", sources: "a.js" },
  { mappings: "AAAA", sources: ["a.js"], names: 1 },
  { mappings: "AAAA,CA", sources: ["a.js"] },
  { mappings: "AAAA" },
  { mappings: "AAAA,D", sources: ["a.js"] },
  { get mappings() { throw new RangeError("from the getter"); } },
  { mappings: "AAAA", sources: [{ toString() { throw new Error("from a source"); } }] },
];
for (const payload of payloads) {
  try {
    new SourceMap(payload);
    console.log("ok");
  } catch (e) {
    console.log(e.name, e.code ?? "-", e.message);
  }
}
try { SourceMap({ mappings: "" }); } catch (e) { console.log(e.name); }
const one = new SourceMap({ mappings: "AAAA,C", sources: ["a.js"] });
console.log(JSON.stringify([one.findEntry(0, 0), one.findEntry(0, 1)]));
EOF
check_run errors 0 'TypeError ERR_INVALID_ARG_TYPE The "payload" argument must be of type object. Received type number (5)
TypeError ERR_INVALID_ARG_TYPE The "payload" argument must be of type object. Received null
TypeError - payload '"'"'mappings'"'"' must be a string
TypeError - payload '"'"'mappings'"'"' must be a string
TypeError ERR_INVALID_ARG_TYPE The "mappings" property must be of type string. Received a symbol
TypeError - sources must be an array
TypeError - names must be an array
Error - Missing original line at 7
Error - Invalid source index value at 1
Error - Invalid generated column value at 5
RangeError - from the getter
Error - from a source
TypeError
[{"generatedLine":0,"generatedColumn":0,"originalLine":0,"originalColumn":0,"originalSource":"a.js"},{"generatedLine":0,"generatedColumn":0,"originalLine":0,"originalColumn":0,"originalSource":"a.js"}]' "" errors.js

cat > lookups.mjs <<'EOF'
import { SourceMap, findSourceMap } from "node:module";
import { createRequire } from "node:module";
const require = createRequire(import.meta.url);
const payload = { version: 3, mappings: "AAAA,EAAE;AACAA,IAAIC", sources: ["src/a.ts"], names: ["first"] };
const lineLengths = [6, 9];
const map = new SourceMap(payload, { lineLengths });
const show = (value) => JSON.stringify(value, (k, v) => (v === undefined ? "<undefined>" : v));
const positions = [[0, 0], [0, 1], [0, 2], [0, 50], [1, 0], [1, 4], [1, 5], [2, 0], [-1, 0], ["1", 4.9]];
for (const [line, column] of positions)
  console.log(line, column, show(map.findEntry(line, column)), show(map.findOrigin(line, column)));
console.log(Object.keys(map.findEntry(0, 0)).join(), Object.keys(map.findOrigin(0, 0)).join());
console.log(map.payload === payload, map.lineLengths === lineLengths, map.payload === map.payload);
console.log(new SourceMap(payload).lineLengths, new SourceMap(payload, { lineLengths: "6,9" }).lineLengths);
console.log(SourceMap === require("module").SourceMap, SourceMap.name, map instanceof SourceMap);
console.log(typeof findSourceMap, findSourceMap.length, findSourceMap("/any/file.js"), findSourceMap(import.meta.filename));
console.log(map.findEntry.length, map.findOrigin.length, Object.getOwnPropertyNames(SourceMap.prototype).sort().join());
try { map.findEntry({ valueOf() { throw new Error("position"); } }, 0); } catch (e) { console.log(e.message); }
try { SourceMap.prototype.findEntry.call({}, 0, 0); } catch (e) { console.log(e.name); }
EOF
check_run lookups 0 '0 0 {"generatedLine":0,"generatedColumn":0,"originalLine":0,"originalColumn":0,"originalSource":"src/a.ts","name":"<undefined>"} {"name":"<undefined>","line":0,"column":0,"fileName":"src/a.ts"}
0 1 {"generatedLine":0,"generatedColumn":0,"originalLine":0,"originalColumn":0,"originalSource":"src/a.ts","name":"<undefined>"} {"name":"<undefined>","line":0,"column":0,"fileName":"src/a.ts"}
0 2 {"generatedLine":0,"generatedColumn":2,"originalLine":0,"originalColumn":2,"originalSource":"src/a.ts","name":"<undefined>"} {"name":"<undefined>","line":0,"column":2,"fileName":"src/a.ts"}
0 50 {"generatedLine":0,"generatedColumn":2,"originalLine":0,"originalColumn":2,"originalSource":"src/a.ts","name":"<undefined>"} {"name":"<undefined>","line":0,"column":2,"fileName":"src/a.ts"}
1 0 {"generatedLine":1,"generatedColumn":0,"originalLine":1,"originalColumn":2,"originalSource":"src/a.ts","name":"first"} {"name":"first","line":1,"column":2,"fileName":"src/a.ts"}
1 4 {"generatedLine":1,"generatedColumn":4,"originalLine":1,"originalColumn":6,"originalSource":"src/a.ts","name":"<undefined>"} {"name":"<undefined>","line":1,"column":6,"fileName":"src/a.ts"}
1 5 {"generatedLine":1,"generatedColumn":4,"originalLine":1,"originalColumn":6,"originalSource":"src/a.ts","name":"<undefined>"} {"name":"<undefined>","line":1,"column":6,"fileName":"src/a.ts"}
2 0 {} {}
-1 0 {} {}
1 4.9 {"generatedLine":1,"generatedColumn":4,"originalLine":1,"originalColumn":6,"originalSource":"src/a.ts","name":"<undefined>"} {"name":"<undefined>","line":1,"column":6,"fileName":"src/a.ts"}
generatedLine,generatedColumn,originalLine,originalColumn,originalSource,name name,line,column,fileName
true true true
undefined undefined
true SourceMap true
function 1 undefined undefined
2 2 constructor,findEntry,findOrigin,lineLengths,payload
position
TypeError' "" lookups.mjs

exit $((failures > 0))
