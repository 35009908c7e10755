# A Blob over a pipe, FIFO or socket streams its bytes as they arrive: the first chunk comes before
# the writer has finished, an endless input is read only as far as the reader goes (then cancelled),
# BYOB reads fill views, and the descriptor behind Kiv.stdin stays open for a second stream. Also:
# fs.watch of a folder holding a FIFO returns at once (the watch opens each entry).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > first.js <<'EOF2'
const reader = Kiv.stdin.stream().getReader();
const first = await reader.read();
console.log("first", JSON.stringify(new TextDecoder().decode(first.value)));
// The writer waits for this line before it writes its second one.
await Kiv.write("ready", "1");
let rest = "";
for (;;) {
  const { done, value } = await reader.read();
  if (done) break;
  rest += new TextDecoder().decode(value);
}
console.log("rest", JSON.stringify(rest));
EOF2
got=$( { echo one; i=0; while [ ! -e ready ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done; echo two; } | timeout 60 "$KIV" first.js 2>&1)
want='first "one\n"
rest "two\n"'
if [ "$got" != "$want" ]; then
  printf 'pipe read as it arrives:\n--- got:\n%s\n--- wanted:\n%s\n' "$got" "$want"; failures=$((failures + 1))
fi

# An endless pipe: three reads, a cancel, and the program ends with its memory small.
cat > endless.js <<'EOF2'
const reader = Kiv.file(0).stream().getReader();
let total = 0;
for (let i = 0; i < 3; i++) total += (await reader.read()).value.length;
await reader.cancel();
console.log("read", total > 0, "rss under 200 MB", process.memoryUsage().rss < 200e6);
EOF2
got=$(yes | timeout 60 "$KIV" endless.js 2>&1)
if [ "$got" != "read true rss under 200 MB true" ]; then
  printf 'endless pipe:\n--- got:\n%s\n' "$got"; failures=$((failures + 1))
fi

# A stream made and not read, and one read once, leave the program free to end while the pipe's
# writer is still there.
for script in 'Kiv.stdin.stream(); console.log("made")' 'await Kiv.stdin.stream().getReader().read(); console.log("made")'; do
  start=$(date +%s)
  got=$( { echo a; sleep 5; } | { timeout 60 "$KIV" -e "$script" 2>&1; echo "after $(( $(date +%s) - start ))"; } )
  case "$got" in
    made$'\n'after\ [0-2]) ;;
    *) printf 'ends before the writer (%s):\n%s\n' "$script" "$got"; failures=$((failures + 1)) ;;
  esac
done

# BYOB reads, a FIFO by path, and stdin streamed twice (the second finds the end).
mkfifo fifo
cat > byob.js <<'EOF2'
const reader = Kiv.file("fifo").stream().getReader({ mode: "byob" });
let text = "";
for (;;) {
  const { done, value } = await reader.read(new Uint8Array(3));
  if (done) break;
  if (value.length > 3) throw new Error("view overfilled");
  text += new TextDecoder().decode(value);
}
console.log("fifo", JSON.stringify(text));
console.log("stdin", await new Response(Kiv.stdin.stream()).text());
console.log("stdin again", JSON.stringify(await new Response(Kiv.stdin.stream()).text()));
EOF2
( sleep 0.2; printf 'abcdefgh' > fifo ) &
got=$(echo piped | timeout 60 "$KIV" byob.js 2>&1)
wait
want='fifo "abcdefgh"
stdin piped

stdin again ""'
if [ "$got" != "$want" ]; then
  printf 'byob, fifo, stdin twice:\n--- got:\n%s\n--- wanted:\n%s\n' "$got" "$want"; failures=$((failures + 1))
fi

mkdir watched && mkfifo watched/pipe
check_kiv watch_fifo 0 "watching" "" -e 'const w = require("fs").watch("watched"); console.log("watching"); w.close()'

exit $((failures > 0))
