# process.stdin over a pipe, a file, /dev/null and a terminal: the data, 'end', a pipe into stdout,
# a pause that lets the program end, fd and isTTY; on a terminal (tmux) setRawMode delivers a key without Enter and
# columns/rows give the window size and follow a resize, announced by 'resize'.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > read.cjs <<'JS'
let got = "";
process.stdin.setEncoding("utf8");
process.stdin.on("data", d => (got += d));
process.stdin.on("end", () => console.log("end", JSON.stringify(got), process.stdin.isTTY, process.stdin.fd));
JS
for input in pipe file null; do
  case $input in
    pipe) out=$(printf 'abc\ndef' | "$KIV" read.cjs 2>&1) ;;
    file) printf 'from a file\n' > input.txt; out=$("$KIV" read.cjs < input.txt 2>&1) ;;
    null) out=$("$KIV" read.cjs < /dev/null 2>&1) ;;
  esac
  case $input in
    pipe) want='end "abc\ndef" undefined 0' ;;
    file) want='end "from a file\n" undefined 0' ;;
    null) want='end "" undefined 0' ;;
  esac
  if [ "$out" != "$want" ]; then
    echo "stdin-$input: wanted [$want], got [$out]"
    failures=$((failures + 1))
  fi
done

# process.openStdin(), the old form, gives process.stdin flowing.
echo 'const s = process.openStdin(); let n = 0; s.on("data", d => (n += d.length)); s.on("end", () => console.log(s === process.stdin, n));' > open.cjs
out=$(printf 'twelve bytes' | "$KIV" open.cjs 2>&1)
[ "$out" = "true 12" ] || { echo "openStdin: got [$out]"; failures=$((failures + 1)); }

# stdin piped into stdout (a pipe announces itself to its destination) passes every byte.
echo 'process.stdin.pipe(process.stdout);' > pipe.cjs
out=$(head -c 1048576 /dev/zero | "$KIV" pipe.cjs | wc -c)
if [ "$out" != 1048576 ]; then
  echo "pipe to stdout: got [$out] bytes"
  failures=$((failures + 1))
fi

# A paused stdin does not hold the program open while the writer keeps the pipe open.
cat > pause.cjs <<'JS'
process.stdin.once("data", d => { console.log("first", JSON.stringify(String(d))); process.stdin.pause(); });
JS
mkfifo input.fifo
(printf 'one'; sleep 3; printf 'two') > input.fifo &
writer=$!
timeout 2 "$KIV" pause.cjs < input.fifo > pause.out 2>&1
status=$?
wait $writer
if [ "$status" -ne 0 ] || [ "$(cat pause.out)" != 'first "one"' ]; then
  echo "pause: exit $status, got [$(cat pause.out)]"
  failures=$((failures + 1))
fi

if command -v tmux >/dev/null; then
  cat > tty.cjs <<'JS'
const fs = require("fs");
const out = [];
out.push("isTTY " + process.stdin.isTTY + " " + process.stdout.isTTY + " " + process.stdout.columns + "x" + process.stdout.rows);
out.push("raw " + process.stdin.isRaw);
process.stdin.setRawMode(true);
out.push("raw " + process.stdin.isRaw);
fs.writeFileSync("tty-ready", "1");
process.stdin.once("data", d => {
  out.push("key " + JSON.stringify(String(d)));
  process.stdin.setRawMode(false);
  out.push("raw " + process.stdin.isRaw);
  process.stdin.pause();
  // Only the timer keeps the program waiting for the resize.
  const wait = setTimeout(() => {}, 10000);
  process.stdout.once("resize", () => {
    clearTimeout(wait);
    out.push("resize " + process.stdout.columns + "x" + process.stdout.rows);
    fs.writeFileSync("tty.txt", out.join("\n") + "\n");
  });
  fs.writeFileSync("tty-key", "1");
});
JS
  socket="kiv-stdin-$$"
  tmux -L "$socket" new-session -d -x 100 -y 30 -c "$PWD" "'$KIV' tty.cjs; sleep 1"
  for _ in $(seq 100); do [ -f tty-ready ] && break; sleep 0.1; done
  tmux -L "$socket" send-keys a
  for _ in $(seq 100); do [ -f tty-key ] && break; sleep 0.1; done
  tmux -L "$socket" resize-window -x 80 -y 24
  for _ in $(seq 100); do [ -f tty.txt ] && break; sleep 0.1; done
  tmux -L "$socket" kill-server 2>/dev/null
  want='isTTY true true 100x30
raw false
raw true
key "a"
raw false
resize 80x24'
  if [ "$(cat tty.txt 2>/dev/null)" != "$want" ]; then
    echo "terminal: wanted [$want], got [$(cat tty.txt 2>/dev/null)]"
    failures=$((failures + 1))
  fi
fi

exit $((failures > 0))
