# Kiv.cron through a stand-in crontab command on PATH (the user's real crontab is never touched):
# registration writes one checked, quoted line per title, the line runs the job's scheduled()
# under a plain shell, a second registration replaces the line, removal drops it; argument
# errors throw, crontab failures reject; Kiv.cron.parse answers the next occurrence.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

mkdir -p bin jobs
cat > bin/crontab <<'EOF_SH'
#!/bin/sh
case "$1" in
  -l) [ -f "$CRONTAB_FILE" ] || { echo "no crontab for tester" >&2; exit 1; }; /bin/cat "$CRONTAB_FILE" ;;
  -) /bin/cat > "$CRONTAB_FILE" ;;
  *) exit 2 ;;
esac
EOF_SH
chmod +x bin/crontab
export PATH="$work/bin:$PATH" CRONTAB_FILE="$work/table"
printf '5 4 * * * echo mine\n' > table
printf 'export default { scheduled(c) { console.log("tick", c.cron, c.type); } };\n' > 'jobs/my job.mjs'
title="kivtest_$$"
trap 'rm -rf "$work" /tmp/kiv.cron.$title.*' EXIT

# Registration from a script file resolves the path from that file's directory.
printf 'await Kiv.cron("./my job.mjs", process.argv[2], process.argv[3]); console.log("registered");\n' > jobs/register.mjs
check_kiv register 0 "registered" "" jobs/register.mjs "*/30 9 * * mon-fri" "$title"
want="0,30 9 * * 1,2,3,4,5 '$KIV' run --cron-title=$title '--cron-period=0,30 9 * * 1,2,3,4,5' '$work/jobs/my job.mjs' >>'/tmp/kiv.cron.$title.stdout.log' 2>>'/tmp/kiv.cron.$title.stderr.log' # kiv.cron.$title"
if [ "$(cat table)" != "5 4 * * * echo mine
$want" ]; then
  printf 'table after registering:\n%s\n--- wanted the own line, then:\n%s\n' "$(cat table)" "$want"
  failures=$((failures + 1))
fi

# What cron runs: the command after the five schedule fields, in a plain shell elsewhere.
command=$(tail -n 1 table | cut -d' ' -f6-)
(cd / && env -i HOME="$HOME" /bin/sh -c "$command")
out=$(cat "/tmp/kiv.cron.$title.stdout.log" 2>/dev/null)
[ "$out" = "tick 0,30 9 * * 1,2,3,4,5 scheduled" ] || { echo "scheduled run: '$out' $(cat "/tmp/kiv.cron.$title.stderr.log" 2>/dev/null)"; failures=$((failures + 1)); }

# Again with another schedule: the title's line is replaced, the others stay.
check_kiv register_again 0 "registered" "" jobs/register.mjs "@daily" "$title"
check_kiv register_other 0 "registered" "" jobs/register.mjs "@hourly" "${title}_b"
lines=$(grep -c "# kiv.cron.$title\$" table); others=$(grep -c "echo mine\|# kiv.cron.${title}_b\$" table)
[ "$lines" = 1 ] && [ "$others" = 2 ] && grep -q "^0 0 \* \* \* .*# kiv.cron.$title\$" table \
  || { echo "after registering again:"; cat table; failures=$((failures + 1)); }

check_kiv remove 0 "removed" "" -e "await Kiv.cron.remove('$title'); await Kiv.cron.remove('${title}_b'); console.log('removed')"
[ "$(cat table)" = "5 4 * * * echo mine" ] || { echo "after removing:"; cat table; failures=$((failures + 1)); }
check_kiv remove_unknown 0 "ok" "" -e "await Kiv.cron.remove('never_there'); console.log('ok')"

# Failures of the crontab command reject the promise; a failed read leaves the table alone.
reject='.then(() => console.log("resolved"), e => console.log("rejected:", e.message))'
check_kiv no_crontab 0 "rejected: Failed to spawn process: no such file or directory" "" \
  -e "process.env.PATH = '/nonexistent'; Kiv.cron.remove('a')$reject"
printf '#!/bin/sh\necho "cannot read" >&2\nexit 1\n' > bin/crontab
check_kiv unreadable 0 "rejected: Process exited with code 1" "" -e "Kiv.cron('./jobs/register.mjs', '@daily', 'a')$reject"
[ "$(cat table)" = "5 4 * * * echo mine" ] || { echo "a failed read changed the table"; failures=$((failures + 1)); }

# Argument errors throw before anything runs.
while IFS='|' read -r name call message; do
  check_kiv "throws_$name" 0 "$message" "" -e "try { $call; console.log('no throw') } catch (e) { console.log(e.message) }"
done <<'EOF_CASES'
expression_not_string|Kiv.cron(1, () => {})|Kiv.cron() expects a string cron expression
bad_expression|Kiv.cron("* * * *", () => {})|Invalid cron expression: expected 5 space-separated fields (minute hour day month weekday)
never|Kiv.cron("0 0 31 2 *", () => {})|Cron expression '0 0 31 2 *' has no future occurrences
handler_missing_expression|Kiv.cron(undefined, () => {})|Kiv.cron() expects a string cron expression
path_not_string|Kiv.cron(1, "* * * * *", "a")|Kiv.cron() expects a string path as the first argument
no_title|Kiv.cron("./jobs/register.mjs", "* * * * *")|Kiv.cron(schedule, handler) expects a function handler as the second argument
schedule_not_string|Kiv.cron("./jobs/register.mjs", 5, "a")|Kiv.cron() expects a string schedule as the second argument
title_not_string|Kiv.cron("./jobs/register.mjs", "* * * * *", 5)|Kiv.cron() expects a string title as the third argument
bad_title|Kiv.cron("./jobs/register.mjs", "* * * * *", "a b")|Cron title must contain only alphanumeric characters, hyphens, and underscores
bad_schedule|Kiv.cron("./jobs/register.mjs", "*/0 * * * *", "a")|Invalid cron expression: step value must be a positive integer
unresolved|Kiv.cron("./missing.mjs", "* * * * *", "a")|Failed to resolve path
remove_not_string|Kiv.cron.remove(1)|Kiv.cron.remove() expects a string title
remove_bad_title|Kiv.cron.remove("a.b")|Cron title must contain only alphanumeric characters, hyphens, and underscores
parse_not_string|Kiv.cron.parse(null)|Kiv.cron.parse() expects a string cron expression as the first argument
parse_bad_from|Kiv.cron.parse("* * * * *", "2024")|Kiv.cron.parse() expects the second argument to be a Date or number (ms since epoch)
parse_infinite|Kiv.cron.parse("* * * * *", Infinity)|Invalid date value
EOF_CASES
printf 'x\n' > 'jobs/100%.mjs'
check_kiv throws_percent 0 "Path must not contain percent signs (cron interprets % as newline)" "" \
  -e "try { Kiv.cron('./jobs/100%.mjs', '@daily', 'a') } catch (e) { console.log(e.message) }"

# Kiv.cron.parse: the next whole minute after `from` (a number or a Date), null when there is none.
while IFS='|' read -r name expression from want; do
  check_kiv "parse_$name" 0 "$want" "" -e "const d = Kiv.cron.parse('$expression', $from); console.log(d === null ? 'null' : d.toISOString())"
done <<'EOF_CASES'
next_minute|* * * * *|Date.parse("2024-03-10T12:34:56.789Z")|2024-03-10T12:35:00.000Z
leap_day|0 0 29 2 *|new Date("2025-03-01T00:00:00Z")|2028-02-29T00:00:00.000Z
never|0 0 31 2 *|0|null
on_occurrence|30 2 * * *|Date.parse("2024-01-01T02:30:00Z")|2024-01-02T02:30:00.000Z
either_day|0 9 1 * 1|Date.parse("2024-01-02T00:00:00Z")|2024-01-08T09:00:00.000Z
nickname|@Weekly|Date.parse("2024-01-01T00:00:00Z")|2024-01-07T00:00:00.000Z
EOF_CASES
check_kiv parse_now 0 "true" "" -e "const d = Kiv.cron.parse('* * * * *'); console.log(d > Date.now() && d - Date.now() <= 60000 && d.getUTCSeconds() === 0)"
check_kiv shape 0 "function cron 3 1 1" "" -e "console.log(typeof Kiv.cron, Kiv.cron.name, Kiv.cron.length, Kiv.cron.remove.length, Kiv.cron.parse.length)"

exit $((failures > 0))
