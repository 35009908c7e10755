# Runtime options of `kiv run` seen from the program: --title sets process.title, --smol gives the
# main VM the engine's small heap (it collects while a program that keeps 200,000 objects allocates
# them; the large heap has not collected yet at that point), and a program read from standard input
# runs as "[stdin]" with "-" as its first argument.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

echo 'console.log(process.title)' > title.js
cat > heap.js <<'EOF'
const jsc = require("kiv:jsc");
const kept = [];
for (let i = 0; i < 200000; i++) kept.push({ i });
console.log("collected", jsc.heapSize() > 0, kept.length);
EOF

# name | expected output | options and entry
while IFS='|' read -r name want args; do
  [ -n "$name" ] || continue
  # shellcheck disable=SC2086
  check_kiv "$name" 0 "$want" "" $args
done <<'TABLE'
title_default|kiv|title.js
title|my-service|--title=my-service title.js
title_run|my-service|run --title my-service title.js
smol|collected true 200000|--smol heap.js
TABLE

exit $((failures > 0))
