# node:tty on a pseudo-terminal (made by script(1)): isatty, WriteStream's size, colour depth for the
# usual environments, hasColors, synchronous writes with the cursor helpers, ReadStream's raw mode,
# and the error for a descriptor that is no terminal. Expected output is node's.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
if ! command -v script >/dev/null; then
  echo "skipped: script(1) is not installed"
  exit 77
fi
ESC=$(printf '\033')

cat > tty.cjs <<'EOF2'
const tty = require("tty");
console.log(Object.keys(tty).join(), tty.isatty(0), tty.isatty(1), tty.isatty(-1), tty.isatty(1.5), tty.isatty("1"), tty.isatty(99));
const ws = new tty.WriteStream(1);
console.log(ws.isTTY, typeof ws.columns, typeof ws.rows, ws.getWindowSize().length, ws.fd);
console.log(ws.getColorDepth({}), ws.getColorDepth({ TERM: "xterm-256color" }), ws.getColorDepth({ COLORTERM: "truecolor" }), ws.getColorDepth({ FORCE_COLOR: "0" }), ws.getColorDepth({ NO_COLOR: "1", TERM: "xterm" }), ws.getColorDepth({ TMUX: "1" }), ws.getColorDepth({ CI: "1", GITHUB_ACTIONS: "1" }), ws.getColorDepth({ TERM: "screen" }));
console.log(ws.hasColors(), ws.hasColors(256, { TERM: "xterm-256color" }), ws.hasColors({ TERM: "dumb" }));
ws.write("written\n");
ws.cursorTo(0);
ws.clearLine(0);
ws.write("after\n");
const rs = new tty.ReadStream(0);
console.log(rs.isTTY, rs.isRaw, rs.setRawMode(true).isRaw, rs.setRawMode(false).isRaw);
rs.destroy();
try { new tty.WriteStream(99); } catch (e) { console.log(e.code, e.message); }
EOF2
got=$(script -qc "$KIV tty.cjs" /dev/null </dev/null | tr -d '\r')
want="isatty,ReadStream,WriteStream true true false false false false
true number number 2 undefined
1 8 24 1 1 8 8 4
false true false
written
$ESC[1G$ESC[2Kafter
true false true false
ERR_TTY_INIT_FAILED TTY initialization failed: uv_tty_init returned EINVAL (invalid argument)"
if [ "$got" != "$want" ]; then
  printf 'tty: got\n%s\n--- wanted\n%s\n' "$got" "$want"
  failures=$((failures + 1))
fi
# The standard streams on a terminal are net.Sockets (tty.ReadStream, tty.WriteStream): a line
# typed reaches 'data', a pause lets the program end, and an unref() before any read keeps a
# listening stdin from holding it.
cat > stdin.cjs <<'EOF2'
const net = require("net");
const tty = require("tty");
console.log([process.stdin instanceof tty.ReadStream, process.stdin instanceof net.Socket, process.stdout instanceof tty.WriteStream, process.stdout instanceof net.Socket, typeof process.stdin._handle.setRawMode].join(" "));
if (process.argv[2] === "unref") {
  process.stdin.unref();
  process.stdin.on("data", () => console.log("read"));
  console.log("not held");
} else {
  process.stdin.once("data", (line) => { console.log("line", JSON.stringify(String(line))); process.stdin.pause(); });
}
EOF2
got=$( (sleep 0.5; printf 'hello\n') | timeout 20 script -qec "$KIV stdin.cjs" /dev/null | tr -d '\r')
want="true true true true function
hello
line \"hello\\n\""
if [ "$got" != "$want" ]; then
  printf 'stdin: got\n%s\n--- wanted\n%s\n' "$got" "$want"
  failures=$((failures + 1))
fi
# (script's input stays open meanwhile, so only the program's own end stops it in time.)
exec 3< <(exec sleep 20 2>/dev/null)
holder=$!
timeout 10 script -qec "$KIV stdin.cjs unref" /dev/null <&3 >unref.out
status=$?
exec 3<&-
kill "$holder" 2>/dev/null
got="$(tr -d '\r' <unref.out)
exit $status"
want="true true true true function
not held
exit 0"
if [ "$got" != "$want" ]; then
  printf 'stdin unref: got\n%s\n--- wanted\n%s\n' "$got" "$want"
  failures=$((failures + 1))
fi
exit $((failures > 0))
