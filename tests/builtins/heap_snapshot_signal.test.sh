# --heapsnapshot-signal: each such signal writes a heap snapshot (node's default name) into the
# --diagnostic-dir, or the working directory without one; the process has one listener for it, and
# without the option none.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > "$work/signal.js" <<'JS'
const fs = require("fs");
const dir = process.argv[2];
console.log(process.listenerCount("SIGUSR2"));
process.kill(process.pid, "SIGUSR2");
process.kill(process.pid, "SIGUSR2");
setTimeout(() => {
  const files = fs.readdirSync(dir).filter((name) => /^Heap\.\d{8}\.\d{6}\.\d+\.0\.\d{3}\.heapsnapshot$/.test(name));
  console.log(files.length, files.every((name) => typeof JSON.parse(fs.readFileSync(`${dir}/${name}`, "utf8")).snapshot === "object"));
}, 200);
JS
mkdir -p "$work/dumps" "$work/here"
check_kiv custom-dir 0 "$(printf '1\n2 true')" "" --heapsnapshot-signal SIGUSR2 --diagnostic-dir "$work/dumps" "$work/signal.js" "$work/dumps"
cd "$work/here" || exit 1
check_kiv working-dir 0 "$(printf '1\n2 true')" "" --heapsnapshot-signal=SIGUSR2 "$work/signal.js" "$work/here"
check_kiv no-option 0 "0" "" -e 'console.log(process.listenerCount("SIGUSR2"))'

exit $((failures > 0))
