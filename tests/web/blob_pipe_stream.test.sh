# A Blob over a pipe, FIFO or socket streams its bytes as they arrive: the first chunk comes before
# the writer has finished, an endless input is read only as far as the reader goes (then cancelled),
# BYOB reads fill views, the descriptor behind Kiv.stdin stays open for a second stream, and a
# stream holds a descriptor only from its first read until its end, cancel or collection. Also:
# fs.watch of a folder holding a FIFO returns at once (the watch opens each entry).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# The first chunk comes before the writer ends: from stdin, with 1,100 descriptors open first (the
# stream's own lands past 1024), from a FIFO by path so, and with two reads waiting at once (the
# reader goes on for the second). Arguments: source (stdin, fd0 or fifo), descriptors to hold, and
# "both" to issue both reads before the first settles.
cat > first.js <<'EOF2'
const [source, hold, both] = process.argv.slice(2);
const fs = require("fs");
for (let i = 0; i < Number(hold); i++) fs.openSync("/dev/null", "r");
const blob = source === "stdin" ? Kiv.stdin : Kiv.file(source === "fd0" ? 0 : source);
const reader = blob.stream().getReader();
const reads = [reader.read()];
if (both) reads.push(reader.read());
const first = await reads[0];
console.log("first", JSON.stringify(new TextDecoder().decode(first.value)));
// The writer waits for this line before it writes its second one.
await Kiv.write("ready", "1");
let rest = "";
for (let i = 1; ; i++) {
  const { done, value } = await (reads[i] ?? reader.read());
  if (done) break;
  rest += new TextDecoder().decode(value);
}
console.log("rest", JSON.stringify(rest));
EOF2
writer() { echo one; i=0; while [ ! -e ready ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done; echo two; }
mkfifo first_fifo
[ "$(ulimit -n)" -ge 2048 ] || ulimit -n 2048
while read -r source hold both; do
  rm -f ready
  if [ "$source" = fifo ]; then
    timeout 60 bash -c "$(declare -f writer); writer > first_fifo" &
    got=$(timeout 60 "$KIV" first.js first_fifo "$hold" $both 2>&1 </dev/null)
    wait
  else
    got=$(writer | timeout 60 "$KIV" first.js "$source" "$hold" $both 2>&1)
  fi
  want='first "one\n"
rest "two\n"'
  if [ "$got" != "$want" ]; then
    printf 'read as it arrives (%s, %s held %s):\n--- got:\n%s\n--- wanted:\n%s\n' "$source" "$hold" "$both" "$got" "$want"; failures=$((failures + 1))
  fi
done <<'ROWS'
stdin 0
stdin 1100
fifo 1100
fd0 0 both
ROWS

# Descriptors: streams never read hold none (no collection needed), and streams read once and
# dropped give theirs back once collected. The warm-up read makes the loop's own first.
mkfifo unread_fifo
cat > fds.js <<'EOF2'
const fs = require("fs");
const count = () => fs.readdirSync("/proc/self/fd").length;
// Collections from timers, off the stack that made the streams; the registry's closes come after,
// on the worker pool (up to 3 s on a loaded machine).
const settle = async (target = 0) => {
  for (let i = 0; i < 30 && (i < 6 || count() - before > target); i++)
    await new Promise((resolve) => setTimeout(() => resolve(Kiv.gc(true)), 100));
};
const readOnce = async (blob) => { await blob.stream().getReader().read(); };
const rows = {
  unread() {
    for (let i = 0; i < 200; i++) Kiv.stdin.stream();
    for (let i = 0; i < 50; i++) Kiv.file(0).stream();
    for (let i = 0; i < 50; i++) Kiv.file("unread_fifo").stream();
  },
  async "read once"() {
    for (let i = 0; i < 50; i++) await readOnce(Kiv.stdin);
  },
};
let before = 0;
await readOnce(Kiv.stdin);
await settle(Infinity);
before = count();
await rows[process.argv[2]]();
// Unread streams hold nothing even before a collection.
const made = process.argv[2] === "unread" ? [count() - before] : [];
await settle(2);
// Of the 50 read once, the collector may still see one or two on the stack.
const left = count() - before;
if (process.argv[2] === "unread") console.log("unread", ...[made[0], left].map((grown) => (grown <= 0 ? "none" : grown)));
else console.log(process.argv[2], left <= 2 ? "at most 2" : left);
process.exit(0);
EOF2
while IFS=: read -r row want; do
  got=$(yes | timeout 60 "$KIV" fds.js "$row" 2>&1)
  if [ "$got" != "$row $want" ]; then
    printf 'descriptors (%s):\n--- got:\n%s\n--- wanted:\n%s\n' "$row" "$got" "$row $want"; failures=$((failures + 1))
  fi
done <<'ROWS'
unread:none none
read once:at most 2
ROWS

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
