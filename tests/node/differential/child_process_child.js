// The forked child of child_process.table.js: what it does is chosen by its first argument.
const mode = process.argv[2];
if (mode === "echo") {
  process.on("message", (message) => process.send(message));
  process.send("ready");
} else if (mode === "exit") {
  process.exitCode = 6;
} else if (mode === "print") {
  console.log("to stdout", typeof process.send, process.connected);
  console.error("to stderr");
} else if (mode === "where") {
  console.log(process.cwd(), process.env.KIV_TABLE, process.connected);
} else if (mode === "wait") {
  setInterval(() => {}, 1000);
  process.send("waiting");
  process.on("disconnect", () => process.exit(0));
}
