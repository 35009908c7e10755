# process.title and --title reach what the system shows (/proc/<pid>/cmdline, which ps prints, and
# the process name), cut to the room of the arguments the process started with; the script still
# sees its own argv, and a second title replaces the first whole.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=30

cat > title.js <<'EOF2'
const fs = require("fs");
const shown = () => [fs.readFileSync("/proc/self/cmdline", "latin1").replace(/\0+$/, ""), fs.readFileSync("/proc/self/comm", "latin1").trim()];
const room = fs.readFileSync("/proc/self/cmdline", "latin1").length - 1;
for (const title of ["first-long-title", "x", "y".repeat(room + 50)]) {
  process.title = title;
  const [cmdline, comm] = shown();
  console.log(process.title === title, cmdline === title.slice(0, room), comm === title.slice(0, 15));
}
console.log(JSON.stringify(process.argv.slice(2)));
EOF2
check 0 'true true true
true true true
true true true
["one","two"]' title.js one two

cat > flag.js <<'EOF2'
console.log(process.title, require("fs").readFileSync("/proc/self/cmdline", "latin1").replace(/\0+$/, ""));
EOF2
check 0 'abc abc' --title=abc flag.js

[ "$failures" -eq 0 ]
