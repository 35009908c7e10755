# A signal listener gets the signal on the event loop, instead of the signal's default action.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > usr2.mjs <<'JS'
const keep = setInterval(() => {}, 20);
process.on("SIGUSR2", (name, number) => {
  process.stdout.write("got " + name + " " + number + "\n");
  clearInterval(keep);
});
process.stdout.write("ready\n");
JS
"$KIV" run usr2.mjs > out.txt 2>err.txt &
pid=$!
for _ in $(seq 1 200); do grep -q ready out.txt 2>/dev/null && break; sleep 0.05; done
kill -USR2 "$pid"
wait "$pid"
status=$?
if [ "$status" -ne 0 ] || [ "$(cat out.txt)" != "$(printf 'ready\ngot SIGUSR2 12')" ]; then
  printf 'SIGUSR2 listener: exit %s\n--- stdout:\n%s\n--- stderr:\n%s\n' "$status" "$(cat out.txt)" "$(cat err.txt)"
  failures=$((failures + 1))
fi

# Without a listener the default action ends the process.
cat > plain.mjs <<'JS'
setInterval(() => {}, 20);
process.stdout.write("ready\n");
JS
# (The shell's job report of the signal death goes to the null device.)
{ "$KIV" run plain.mjs > out2.txt 2>/dev/null & } 2>/dev/null
pid=$!
for _ in $(seq 1 200); do grep -q ready out2.txt 2>/dev/null && break; sleep 0.05; done
kill -USR2 "$pid"
wait "$pid" 2>/dev/null
status=$?
if [ "$status" -ne $((128 + 12)) ]; then
  printf 'SIGUSR2 without listener: exit %s (want %s)\n' "$status" $((128 + 12))
  failures=$((failures + 1))
fi

exit $((failures > 0))
