# A script that exits while the crontab command installs the new table: the command still gets the
# whole table (the user's 40,000 lines and the job's), never the part written so far.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

mkdir -p bin
# The stand-in takes its time before it reads the new table, as a loaded system may.
cat > bin/crontab <<'EOF_SH'
#!/bin/sh
case "$1" in
  -l) [ -f "$CRONTAB_FILE" ] || { echo "no crontab for tester" >&2; exit 1; }; /bin/cat "$CRONTAB_FILE" ;;
  -) /bin/sleep 3; /bin/cat > "$CRONTAB_FILE" ;;
  *) exit 2 ;;
esac
EOF_SH
chmod +x bin/crontab
export PATH="$work/bin:$PATH" CRONTAB_FILE="$work/table"
title="kivtest_exit_$$"
trap 'rm -rf "$work" /tmp/kiv.cron.$title.*' EXIT

awk 'BEGIN { for (i = 0; i < 40000; i++) printf "0 0 * * * echo user line %d\n", i }' > table
cp table user_lines
printf 'export default { scheduled() {} };\n' > job.mjs
printf 'Kiv.cron("./job.mjs", "0 0 * * *", process.argv[2]);\nsetTimeout(() => process.exit(0), 1000);\n' > main.mjs
check_kiv exit_while_writing 0 "" "" main.mjs "$title"
# The stand-in is still at work after the script is gone.
for _ in $(seq 100); do
  grep -q "# kiv.cron.$title\$" table && break
  sleep 0.1
done
if [ "$(head -n 40000 table)" != "$(cat user_lines)" ] || [ "$(wc -l < table)" != 40001 ] || ! tail -n 1 table | grep -q "# kiv.cron.$title\$"; then
  printf 'table after the exit: %s lines, last: %s\n' "$(wc -l < table)" "$(tail -c 80 table)"
  failures=$((failures + 1))
fi

exit $((failures > 0))
