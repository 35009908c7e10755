# Kiv.Terminal: its checks and errors, the attribute words, raw mode, ref/unref and close; children
# run on a terminal by Kiv.spawn (its size, its name as TERM, a line read from it, SIGWINCH on a
# resize, the end of its output, no descriptor left behind); and, inside tmux, kiv relaying a real
# terminal to a child kiv on a Kiv.Terminal: what the child sees (isTTY, columns, raw key input) is
# what tmux draws.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=60

cat > alone.mjs <<'JS'
const t = new Kiv.Terminal({ cols: 100, rows: 30 });
console.log("open", t.closed, Object.prototype.toString.call(t), t.localFlags > 0, t.controlFlags > 0);
const errors = [
  ["no options", () => new Kiv.Terminal()],
  ["options not an object", () => new Kiv.Terminal(5)],
  ["long name", () => new Kiv.Terminal({ name: "x".repeat(200) })],
  ["without new", () => Kiv.Terminal({})],
  ["wrong receiver", () => Kiv.Terminal.prototype.write.call({}, "x")],
  ["wrong receiver getter", () => Object.getOwnPropertyDescriptor(Kiv.Terminal.prototype, "closed").get.call({})],
  ["cols 0", () => t.resize(0, 24)],
  ["cols 65536", () => t.resize(65536, 24)],
  ["cols string", () => t.resize("80", 24)],
  ["rows missing", () => t.resize(80)],
  ["write null", () => t.write(null)],
  ["write number", () => t.write(42)],
];
for (const [label, run] of errors) {
  try { run(); console.log(label, "no error"); } catch (error) { console.log(label, error.name, error.message); }
}
console.log("writes", t.write(""), t.write("abc"), t.write(new Uint8Array([1, 2])), t.write(new ArrayBuffer(3)));
t.resize(80.9, 24.2);
const local = t.localFlags;
t.setRawMode(true);
console.log("raw", (t.localFlags & 0o12) === 0, (t.inputFlags & 0o400) === 0);
t.setRawMode(false);
console.log("restored", t.localFlags === local);
for (const value of [-1, NaN, 5]) {
  t.outputFlags = value;
  console.log("outputFlags", value, t.outputFlags);
}
t.localFlags = local & ~0o10;
console.log("localFlags set", t.localFlags === (local & ~0o10));
t.unref(); t.unref(); t.ref();
console.log("dispose", await t[Symbol.asyncDispose](), t.closed, t.localFlags);
t.close();
t.outputFlags = 7;
for (const [label, run] of [["write", () => t.write("x")], ["resize", () => t.resize(10, 10)], ["raw", () => t.setRawMode(true)]]) {
  try { run(); } catch (error) { console.log("closed", label, error.message); }
}
console.log("methods", Object.getOwnPropertyNames(Kiv.Terminal.prototype).sort().join(),
  Kiv.Terminal.prototype[Symbol.asyncDispose].name, Kiv.Terminal.prototype.write.length, Kiv.Terminal.prototype.resize.length);
// An unreferenced terminal does not hold the program open.
new Kiv.Terminal({}).unref();
JS
check_run alone 0 'open false [object Terminal] true true
no options TypeError Terminal constructor requires an options object
options not an object TypeError Terminal constructor requires an options object
long name Error Terminal name too long (max 127 characters)
without new TypeError Cannot call a class constructor without |new|
wrong receiver TypeError Expected this to be instanceof Terminal
wrong receiver getter TypeError Expected this to be instanceof Terminal
cols 0 Error resize() requires valid cols argument
cols 65536 Error resize() requires valid cols argument
cols string Error resize() requires valid cols argument
rows missing Error resize() requires valid rows argument
write null Error write() requires data argument
write number Error write() argument must be a string or ArrayBuffer
writes 0 3 2 3
raw true true
restored true
outputFlags -1 0
outputFlags NaN 0
outputFlags 5 5
localFlags set true
dispose undefined true 0
closed write Terminal is closed
closed resize Terminal is closed
closed raw Terminal is closed
methods close,closed,constructor,controlFlags,inputFlags,localFlags,outputFlags,ref,resize,setRawMode,unref,write asyncDispose 1 2' "" alone.mjs

cat > children.mjs <<'JS'
import fs from "node:fs";
// Our pseudo-terminal descriptors, of both sides.
const terminalFds = () => fs.readdirSync("/proc/self/fd").filter(fd => {
  try { return /^\/dev\/(pts\/|ptmx)/.test(fs.readlinkSync("/proc/self/fd/" + fd)); } catch { return false; }
}).length;
const before = terminalFds();
const run = async (cmd, options, feed) => {
  let out = "", ended;
  const p = Kiv.spawn(cmd, {
    timeout: 20000,
    terminal: {
      ...options,
      data(terminal, bytes) { out += Buffer.from(bytes).toString(); if (feed) feed(terminal, out); },
      exit(terminal, code, signal) { ended = [code, signal]; },
    },
  });
  const code = await p.exited;
  for (let i = 0; i < 100 && !p.terminal.closed; i++) await new Promise(r => setTimeout(r, 20));
  return { p, out: out.replace(/\r\n/g, "\n"), code, ended };
};

// The shell's descriptors are listed with no pipe: until the shell has started both sides of a
// pipeline, its ends are open in the shell too.
let r = await run(["/bin/sh", "-c", "stty size; tty; echo TERM=$TERM; test -t 0 && test -t 1 && test -t 2 && echo all-tty; ls -1 /proc/$$/fd"], { cols: 91, rows: 17, name: "vt100" });
console.log("facts", JSON.stringify(r.out.replace(/\/dev\/pts\/\d+/, "PTS")), r.code, JSON.stringify(r.ended), r.p.terminal.closed);
console.log("streams", r.p.stdin, r.p.stdout, r.p.stderr, r.p.terminal === r.p.terminal, r.p.terminal instanceof Kiv.Terminal);

let asked = false;
r = await run(["/bin/sh", "-c", "printf 'name? '; read name; echo hello $name"], {}, (t, out) => {
  if (!asked && out.includes("name?")) { asked = true; t.write("kiv\n"); }
});
console.log("read", JSON.stringify(r.out), r.code);

let resized = false;
r = await run(["/bin/sh", "-c", "trap 'stty size; exit 4' WINCH; echo ready; while :; do sleep 0.05; done"], { cols: 50, rows: 10 }, (t, out) => {
  if (!resized && out.includes("ready")) { resized = true; t.resize(132, 43); }
});
console.log("winch", JSON.stringify(r.out), r.code);

// What the terminal does not take at once waits in the writer, and drain says when it went out.
let drained = 0, taken;
r = await run(["/bin/sh", "-c", "stty raw -echo; echo ready; sleep 0.3; head -c 300000 >/dev/null; echo done"], { drain() { drained++; } }, (t, out) => {
  if (taken === undefined && out.includes("ready")) taken = t.write(Buffer.alloc(300000, 97));
});
console.log("drain", JSON.stringify(r.out.replace(/\r/g, "")), taken, drained);

// A given terminal outlives its child and can run another.
let shared = "";
const t = new Kiv.Terminal({ data(_, bytes) { shared += Buffer.from(bytes).toString(); } });
for (const word of ["one", "two"]) await Kiv.spawn(["/bin/echo", word], { terminal: t }).exited;
await new Promise(r => setTimeout(r, 100));
console.log("shared", JSON.stringify(shared.replace(/\r\n/g, "\n")), t.closed);
t.close();
try { Kiv.spawn(["true"], { terminal: t }); } catch (error) { console.log("closed terminal", error.message); }
try { Kiv.spawn(["true"], { terminal: 5 }); } catch (error) { console.log("bad terminal", error.message); }
await new Promise(r => setTimeout(r, 50));
console.log("descriptors back", terminalFds() === before);
JS
check_run children 0 'facts "17 91\nPTS\nTERM=vt100\nall-tty\n0\n1\n2\n" 0 [0,null] true
streams null null null true true
read "name? kiv\nhello kiv\n" 0
winch "ready\n43 132\n" 4
drain "ready\ndone\n" 300000 1
shared "one\ntwo\n" false
closed terminal Terminal is closed
bad terminal terminal must be a Terminal object or options object
descriptors back true' "" children.mjs

if command -v tmux >/dev/null; then
  # The relay: tmux's terminal in raw mode, each key passed on to a child kiv on a Kiv.Terminal of
  # the same size, whose drawing comes back to tmux's screen; a resize of the window is passed on.
  cat > relay.cjs <<'JS'
if (process.env.KIV_TERMINAL_TEST_CHILD) process.exit(9);
const { columns, rows } = process.stdout;
const p = Kiv.spawn([process.execPath, "child.cjs"], {
  env: { ...process.env, KIV_TERMINAL_TEST_CHILD: "1" },
  timeout: 30000,
  terminal: { cols: columns, rows, data(_, bytes) { process.stdout.write(bytes); } },
});
process.stdin.setRawMode(true);
process.stdin.on("data", d => p.terminal.write(d));
process.stdout.on("resize", () => p.terminal.resize(process.stdout.columns, process.stdout.rows));
p.exited.then(code => {
  process.stdin.setRawMode(false);
  process.stdout.write("child exited " + code + "\n");
  process.exit(0);
});
JS
  cat > child.cjs <<'JS'
if (!process.env.KIV_TERMINAL_TEST_CHILD) process.exit(9);
const say = text => process.stdout.write(text + "\n");
say(`child isTTY ${process.stdin.isTTY} ${process.stdout.isTTY} size ${process.stdout.columns}x${process.stdout.rows}`);
process.stdin.setRawMode(true);
say("child raw " + process.stdin.isRaw);
let keys = "";
process.stdin.on("data", d => {
  keys += String(d);
  if (keys.length < 3) return;
  say("child keys " + JSON.stringify(keys));
  process.stdin.setRawMode(false);
  process.stdin.pause();
  // Only the timer keeps the child waiting for the resize, as in node.
  setTimeout(() => {}, 20000);
  process.stdout.once("resize", () => {
    say(`child resized ${process.stdout.columns}x${process.stdout.rows}`);
    process.exit(5);
  });
  say("child waits");
});
JS
  socket="kiv-terminal-$$"
  trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
  tmux -L "$socket" new-session -d -x 90 -y 20 -c "$PWD" "timeout --foreground 60 '$KIV' relay.cjs; sleep 30"
  screen() { tmux -L "$socket" capture-pane -p 2>/dev/null | sed 's/ *$//' | grep -v '^$'; }
  wait_screen() { for _ in $(seq 150); do screen | grep -qF -- "$1" && return 0; sleep 0.1; done; return 1; }
  wait_screen "child raw true"
  # Raw input: the keys arrive without Enter, Ctrl+C among them as a byte.
  tmux -L "$socket" send-keys x y C-c
  wait_screen "child waits"
  tmux -L "$socket" resize-window -x 70 -y 16
  wait_screen "child exited"
  got=$(screen)
  tmux -L "$socket" kill-server 2>/dev/null
  want='child isTTY true true size 90x20
child raw true
child keys "xy\u0003"
child waits
child resized 70x16
child exited 5'
  if [ "$got" != "$want" ]; then
    printf 'tmux relay: wanted\n%s\n--- got:\n%s\n' "$want" "$got"
    failures=$((failures + 1))
  fi
fi

exit $((failures > 0))
