// node:tty: isatty over descriptors of each kind, ReadStream and WriteStream refused on other
// descriptors, the standard streams of a program run on a pseudo-terminal, and the cursor
// helpers' escape sequences and colour depths under given environments.
const tty = require("tty");
const fs = require("fs");
const net = require("net");
const emitterRows = require("./emitter_rows");
const rows = {};
const attempt = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };

rows["isatty"] = () => {
  const file = fs.openSync("/etc/hostname", "r");
  const result = [-1, 1.5, "0", null, 2 ** 31, file].map((fd) => tty.isatty(fd));
  fs.closeSync(file);
  return result;
};
rows["isatty a pipe"] = () => new Promise((resolve) => {
  const child = require("child_process").spawn("true");
  resolve(tty.isatty(child.stdout._handle && child.stdout._handle.fd >= 0 ? child.stdout._handle.fd : 99));
});
rows["ReadStream on a file"] = () => { const fd = fs.openSync("/etc/hostname", "r"); const result = attempt(() => new tty.ReadStream(fd)); fs.closeSync(fd); return result; };
rows["WriteStream on a file"] = () => { const fd = fs.openSync("/dev/null", "w"); const result = attempt(() => new tty.WriteStream(fd)); fs.closeSync(fd); return result; };
rows["ReadStream bad fd"] = () => [-1, "x", 1.5, 2 ** 31].map((fd) => attempt(() => new tty.ReadStream(fd)));
rows["WriteStream bad fd"] = () => [-1, "x", 1.5].map((fd) => attempt(() => new tty.WriteStream(fd)));

// The escape sequences and colour depths, on a WriteStream's prototype methods called on a
// stand-in that records what they write.
function recorder() {
  const written = [];
  const target = { written, write(data, callback) { written.push(data); if (callback) callback(); return true; }, columns: 80, rows: 24 };
  return target;
}
const proto = tty.WriteStream.prototype;
rows["WriteStream#cursorTo"] = () => { const t = recorder(); return [proto.cursorTo.call(t, 3), proto.cursorTo.call(t, 3, 4), t.written]; };
rows["WriteStream#moveCursor"] = () => { const t = recorder(); return [proto.moveCursor.call(t, 2, -1), proto.moveCursor.call(t, -3, 5), proto.moveCursor.call(t, 0, 0), t.written]; };
rows["WriteStream#clearLine"] = () => { const t = recorder(); return [proto.clearLine.call(t, -1), proto.clearLine.call(t, 1), proto.clearLine.call(t, 0), t.written]; };
rows["WriteStream#clearScreenDown"] = () => { const t = recorder(); return [proto.clearScreenDown.call(t), t.written]; };
rows["WriteStream#getWindowSize"] = () => proto.getWindowSize.call({ columns: 80, rows: 24 });
const depthUnder = (env) => proto.getColorDepth.call({}, env);
rows["WriteStream#getColorDepth"] = () => [
  {}, { TERM: "dumb" }, { TERM: "xterm" }, { TERM: "xterm-256color" }, { COLORTERM: "truecolor" }, { TERM: "screen" },
  { NO_COLOR: "1", TERM: "xterm-256color" }, { FORCE_COLOR: "0" }, { FORCE_COLOR: "1" }, { FORCE_COLOR: "2" }, { FORCE_COLOR: "3" },
  { CI: "1", GITHUB_ACTIONS: "1" }, { TERM_PROGRAM: "iTerm.app", TERM_PROGRAM_VERSION: "3.0" }, { TERM: "linux" }, { TMUX: "1" },
].map(depthUnder);
rows["WriteStream#hasColors"] = () => [
  proto.hasColors.call({}, { TERM: "xterm-256color" }), proto.hasColors.call({}, 256, { TERM: "xterm-256color" }),
  proto.hasColors.call({}, 2 ** 24, { TERM: "xterm-256color" }), proto.hasColors.call({}, { TERM: "dumb" }), proto.hasColors.call({}, 16, {}),
];
rows["WriteStream#hasColors bad"] = () => ["x", -1, 1.5, {}].map((count) => attempt(() => proto.hasColors.call({}, count, {})));
rows["WriteStream#isTTY and ReadStream#isTTY"] = () => [proto.isTTY, tty.ReadStream.prototype.isTTY, typeof tty.ReadStream.prototype.setRawMode, typeof proto._refreshSize];
rows["ReadStream#isRaw"] = () => tty.ReadStream.prototype.isRaw;
rows["classes"] = () => [tty.ReadStream.prototype instanceof net.Socket, tty.WriteStream.prototype instanceof net.Socket, tty.ReadStream.length, tty.WriteStream.length];
// The standard streams of a program on a terminal (util-linux's script gives it one).
rows["standard streams on a terminal"] = () => new Promise((resolve) => {
  const { execFile } = require("child_process");
  const child = require("path").join(__dirname, "tty_terminal_child.js");
  const quote = (text) => "'" + text.replace(/'/g, "'\\''") + "'";
  execFile("script", ["-qec", `${quote(process.execPath)} ${quote(child)}`, "/dev/null"], { timeout: 20000 }, (error, stdout) => {
    const line = String(stdout).split(/\r?\n/).find((text) => text.startsWith("["));
    resolve(line ? JSON.parse(line) : ["no output", error && error.code]);
  });
});
rows["exports"] = () => Object.keys(tty).sort();

const differences = {};
module.exports = { module: "tty", rows, differences };
