# Kiv.cron from a worker that is terminated while the crontab command runs: the result must not be
# posted to the worker's freed VM. The stand-in crontab waits until the parent has seen the worker
# close (its VM is gone by then), so the order is fixed; memcheck tells whether anything read the
# freed VM. Without valgrind only the outcome is checked.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

mkdir -p bin
cat > bin/crontab <<'EOF_SH'
#!/bin/sh
case "$1" in
  -l) i=0; while ! /bin/grep -q closed "$ERR_FILE" && [ $i -lt 600 ]; do /bin/sleep 0.1; i=$((i + 1)); done
      [ -f "$CRONTAB_FILE" ] || { echo "no crontab for tester" >&2; exit 1; }; /bin/cat "$CRONTAB_FILE" ;;
  -) /bin/cat > "$CRONTAB_FILE" ;;
  *) exit 2 ;;
esac
EOF_SH
chmod +x bin/crontab
export PATH="$work/bin:$PATH" CRONTAB_FILE="$work/table" ERR_FILE="$work/err.txt"
title="kivtest_worker_$$"
trap 'rm -rf "$work" /tmp/kiv.cron.$title.*' EXIT

printf 'export default { scheduled() {} };\n' > job.mjs
printf 'Kiv.cron("./job.mjs", "0 0 * * *", process.env.TITLE);\npostMessage("asked");\n' > worker.mjs
cat > main.mjs <<'EOF_JS'
const worker = new Worker(process.env.WORK + "/worker.mjs");
worker.addEventListener("close", () => {
  console.error("closed");
  // Time for the crontab command to finish and its thread to come back.
  setTimeout(() => console.log("done"), 3000);
});
worker.onmessage = () => worker.terminate();
EOF_JS

export WORK="$work" TITLE="$title"
if command -v valgrind > /dev/null 2>&1; then
  valgrind --error-exitcode=99 --errors-for-leak-kinds=none --log-file="$work/memcheck.log" "$KIV" main.mjs > out.txt 2> err.txt
  code=$?
  # The reads that matter are of freed memory; other reports of this binary are not this test's.
  if grep -q "Invalid read\|Invalid write" "$work/memcheck.log"; then
    echo "memcheck: the finished crontab work touched freed memory:"
    grep -A12 "Invalid read\|Invalid write" "$work/memcheck.log" | head -40
    failures=$((failures + 1))
  fi
else
  "$KIV" main.mjs > out.txt 2> err.txt
  code=$?
fi
if [ "$code" != 0 ] && [ "$code" != 99 ] || [ "$(cat out.txt)" != "done" ]; then
  printf 'run: exit %s, output:\n%s\n%s\n' "$code" "$(cat out.txt)" "$(cat err.txt)"
  failures=$((failures + 1))
fi
# The registration itself still happened: the table has the worker's line.
grep -q "# kiv.cron.$title\$" table 2>/dev/null || { echo "table: no line of $title"; failures=$((failures + 1)); }

exit $((failures > 0))
