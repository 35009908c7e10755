# A Kiv.Transpiler made with a macro option transforms again and again (its option parse used to
# leave the thread's syntax-tree memory pointing at a dead arena: the first transform crashed).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

echo 'export function hi() { return "hi"; }' > m.ts
cat > empty_table.js <<'EOF2'
const t = new Kiv.Transpiler({ loader: "ts", macro: {} });
for (let i = 0; i < 3; i++) process.stdout.write(t.transformSync(`let a${i}: number = ${i};`));
EOF2
check_run empty_table 0 $'let a0 = 0;\nlet a1 = 1;\nlet a2 = 2;' "" empty_table.js

# Some names of an import remapped, others kept, with a loader attribute on the import (only package
# paths are remapped).
cat > mixed_remap.js <<'EOF2'
const t = new Kiv.Transpiler({ loader: "ts", macro: { "some-lib": { hi: "./m.ts" } } });
const out = t.transformSync(`import other, { hi } from "some-lib" with { type: "text" }; console.log(other);`);
console.log(out.includes("some-lib") && out.includes("other") ? "kept import" : out);
EOF2
check_run mixed_remap 0 "kept import" "" mixed_remap.js

exit $((failures > 0))
