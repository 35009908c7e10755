/*
 * Supplies the feedback command as JavaScript source text; the work happens when the runtime
 * executes it. The script settles an email address, builds a message from piped input and
 * arguments or asks for one, then posts a multipart form with attachments and system details. Its
 * questions share `terminal` and `typedAhead`: the terminal is opened before the first question,
 * stays raw between questions, and goes back through `endQuestions` or `release` before the
 * process leaves. Arguments are read from index 1 of `process.argv`, so the launcher must place
 * the user's first argument there. Ctrl+C at a question exits with 130, other failures with 1.
 */
#include "cli/feedback_command.h"

namespace kiv::cli::FeedbackCommand {

std::string_view script()
{
    // Plain script for the runtime (not the built-in dialect): everything it needs is public API.
    static constexpr std::string_view text = R"JS(// @kiv
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const tty = require("node:tty");
const { parseArgs } = require("node:util");
const { spawnSync } = require("node:child_process");

const colors = process.stdout.isTTY && !("NO_COLOR" in process.env);
const paint = (code, text) => (colors ? `\x1b[${code}m${text}\x1b[0m` : text);
const question = paint(36, "?");
const attachmentLimit = 10 * 1024 * 1024;
const validEmail = value => typeof value === "string" && value.trim().includes("@") && value.trim().includes(".");

let terminal = null;
function release() {
  endQuestions();
  if (terminal && terminal.owned) {
    try { terminal.input.destroy(); } catch {}
    try { terminal.output.destroy(); } catch {}
  }
  terminal = null;
}
function failWith(message, status = 1) {
  process.stderr.write(`${paint(31, "\u2716")} ${message}\n`);
  release();
  process.exit(status);
}
const warn = (message, error) => process.stderr.write(`${paint(33, "warn")} ${message} ${error && error.message ? error.message : ""}\n`);

function help() {
  const bold = text => paint(1, text);
  process.stdout.write(`${paint("1;36", "kiv feedback")}

${bold("Usage")}
  kiv feedback [options] [feedback text ... | files ...]

${bold("Options")}
  -e, --email <email>  Set the email address used for this submission
  -h, --help           Show this help message and exit

${bold("Examples")}
  kiv feedback "the watcher missed a rename"
  kiv feedback crash.log notes.txt
  echo "it works!" | kiv feedback --email you@example.com
`);
}

// Questions go to the terminal even when standard input is a pipe.
function openTerminal() {
  if (process.stdin.isTTY && process.stdout.isTTY)
    return { input: process.stdin, output: process.stdout, owned: false };
  try {
    const fd = fs.openSync("/dev/tty", "r+");
    return { input: new tty.ReadStream(fd), output: new tty.WriteStream(fd), owned: true };
  } catch {
    return null;
  }
}

// Keys as the questions read them: Shift+Enter (CSI u or ESC CR) whole, anything else one character.
const keysOf = text => text.split(/(\x1b\[13;2u|\x1b\r)/u).flatMap((piece, i) => (i % 2 ? [piece] : Array.from(piece)));
// Keys read past the one that answered a question; the next question starts with them.
let typedAhead = [];

// The terminal stays raw from the first question until endQuestions(): keys typed once a prompt shows,
// or between two questions, must not meet the line discipline (its echo, CR to LF), and are kept.
function endQuestions() {
  if (terminal && terminal.raw) {
    terminal.raw = false;
    try { terminal.input.setRawMode(false); } catch {}
  }
}

// Writes `prompt` and reads keys until `onKey` returns a value other than undefined.
function readKeys(prompt, onKey) {
  return new Promise(resolve => {
    const input = terminal.input;
    if (!terminal.raw) {
      input.setRawMode(true);
      terminal.raw = true;
    }
    terminal.output.write(prompt);
    const answer = keys => {
      while (keys.length) {
        const done = onKey(keys.shift());
        if (done !== undefined) {
          typedAhead = keys;
          return done;
        }
      }
    };
    const early = answer(typedAhead.splice(0));
    if (early !== undefined) return resolve(early);
    const listener = chunk => {
      const done = answer(keysOf(chunk.toString("utf8")));
      if (done !== undefined) {
        input.off("data", listener);
        input.pause();
        resolve(done);
      }
    };
    input.on("data", listener);
    input.resume();
  });
}

async function askEmail(fallback) {
  const out = terminal.output;
  for (;;) {
    const hint = fallback ? `\x1b[2m<${fallback}>\x1b[0m\x1b[${fallback.length + 2}D` : "";
    let typed = "";
    const answer = await readKeys(`${question} ${paint(1, "Email")}: ${hint}`, key => {
      for (const ch of key) {
        if (ch === "\x03") failWith("Cancelled", 130);
        if (ch === "\r" || ch === "\n") {
          out.write("\n");
          return typed || fallback || "";
        }
        if (ch === "\x7f" || ch === "\b") {
          if (typed) { typed = typed.slice(0, -1); out.write("\b \b"); }
        } else if (ch >= " ") {
          if (!typed && fallback) out.write("\x1b[0K");
          typed += ch;
          out.write(ch);
        }
      }
    });
    if (validEmail(answer)) return answer.trim();
    out.write(`Please provide a valid email address containing "@" and ".".\n`);
    fallback = "";
  }
}

async function askMessage(files) {
  const out = terminal.output;
  const heading = `${question} ${paint(1, "Share your feedback with Kiv's team")} \x1b[2m(Enter to send, Shift+Enter for a newline)\x1b[0m\n`;
  const attached = files.length ? `\x1b[2m+ ${files.map(f => f.name).join(", ")}\x1b[0m\n` : "";
  const prompt = paint(90, "> ");
  const lines = [""];
  return readKeys(heading + attached + prompt, key => {
    if (key === "\x1b[13;2u" || key === "\x1b\r") {
      lines.push("");
      out.write("\n" + prompt);
      return;
    }
    for (const ch of key) {
      if (ch === "\x03") failWith("Cancelled", 130);
      if (ch === "\r" || ch === "\n") {
        out.write("\n");
        return lines.join("\n");
      }
      if (ch === "\x7f" || ch === "\b") {
        const last = lines.length - 1;
        if (lines[last]) {
          lines[last] = lines[last].slice(0, -1);
          out.write("\b \b");
        } else if (last > 0) {
          lines.pop();
          out.write(`\x1b[1A\x1b[${2 + lines[last - 1].length + 1}G`);
        }
      } else if (ch >= " ") {
        lines[lines.length - 1] += ch;
        out.write(ch);
      }
    }
  });
}

function addressSupport(internal) {
  let v4 = false, v6 = false;
  for (const list of Object.values(os.networkInterfaces()))
    for (const address of list || [])
      if (address.internal === internal) {
        if (address.family === "IPv4" || address.family === 4) v4 = true;
        else v6 = true;
      }
  return v4 && v6 ? "ipv4_and_ipv6" : v4 ? "ipv4" : v6 ? "ipv6" : "none";
}

function storedEmailFile() {
  const base = process.env.KIV_INSTALL || path.join(os.homedir(), ".kiv");
  return path.join(base, "feedback");
}

async function main() {
  let parsed;
  try {
    parsed = parseArgs({
      args: process.argv.slice(1),
      strict: false,
      allowPositionals: true,
      options: { email: { type: "string", short: "e" }, help: { type: "boolean", short: "h" } },
    });
  } catch (error) {
    failWith(error.message);
  }
  const { values, positionals } = parsed;
  if (values.help) return help();
  terminal = openTerminal();
  if (values.email !== undefined && !validEmail(values.email)) failWith("The provided email must include both '@' and '.'.");

  const file = storedEmailFile();
  let stored = "";
  try {
    stored = fs.readFileSync(file, "utf8").trim();
  } catch (error) {
    if (error.code !== "ENOENT") warn(`Unable to read ${file}:`, error);
  }
  if (!validEmail(stored)) stored = "";
  let fromGit = "";
  try {
    const git = spawnSync("git", ["config", "user.email"], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
    if (git.status === 0 && validEmail(git.stdout)) fromGit = git.stdout.trim();
  } catch {}
  let email = values.email !== undefined ? values.email.trim() : stored || fromGit;
  if (terminal && values.email === undefined && !stored) email = await askEmail(fromGit);
  if (!validEmail(email))
    failWith(terminal ? "An email address is required. Pass --email or configure git user.email." : "Unable to determine email automatically. Pass --email <address>.");
  if (process.env.KIV_INSTALL && !stored) {
    try {
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, email + "\n");
    } catch (error) {
      warn(`Unable to persist email to ${file}:`, error);
    }
  }

  let piped = "";
  if (!process.stdin.isTTY) {
    try { piped = fs.readFileSync(0, "utf8"); } catch {}
  }
  const files = [];
  const parts = [];
  let words = [];
  for (const argument of positionals) {
    const candidates = [argument];
    if (argument.startsWith("~/")) candidates.push(path.join(os.homedir(), argument.slice(2)));
    candidates.push(path.resolve(process.cwd(), argument));
    let found = null;
    for (const candidate of candidates) {
      try {
        if (fs.statSync(candidate).isFile()) { found = candidate; break; }
      } catch (error) {
        if (error.code !== "ENOENT" && error.code !== "ENOTDIR") warn(`Unable to inspect ${candidate}:`, error);
      }
    }
    if (found) {
      if (words.length) { parts.push(words.join(" ")); words = []; }
      const bytes = fs.readFileSync(found);
      files.push({ name: path.normalize(path.relative(process.cwd(), path.resolve(found))), bytes: bytes.subarray(0, attachmentLimit) });
    } else {
      words.push(argument);
    }
  }
  if (words.length) parts.push(words.join(" "));
  const pieces = [piped, ...parts].filter(piece => piece.trim() !== "").map(piece => piece.trim());
  let message = pieces.join("\n\n");
  if (!message && terminal) message = (await askMessage(files)).trim();
  endQuestions();
  if (!message) failWith("No feedback provided. Supply text, file paths, or pipe input.");

  const id = Kiv.randomUUIDv7();
  const form = new FormData();
  form.append("email", email);
  form.append("message", message);
  for (const attached of files) form.append("files[]", new Blob([attached.bytes]), attached.name);
  form.append("platform", process.platform);
  form.append("arch", process.arch);
  form.append("kivRevision", Kiv.revision);
  form.append("hardwareConcurrency", String(os.availableParallelism ? os.availableParallelism() : os.cpus().length));
  form.append("kivVersion", Kiv.version);
  const source = (process.release && process.release.sourceUrl) || "";
  form.append("kivBuild", path.basename(source, path.extname(source)));
  form.append("availableMemory", String(os.freemem()));
  form.append("totalMemory", String(os.totalmem()));
  form.append("osVersion", os.version());
  form.append("osRelease", os.release());
  form.append("id", id);
  form.append("localIPSupport", addressSupport(true));
  form.append("remoteIPSupport", addressSupport(false));
  try {
    const type = fs.statfsSync(process.cwd()).type;
    if (type === 26985 || type === 4283649346 || type === 1702057286) form.append("remoteFilesystem", "true");
  } catch {}
  try {
    const roots = spawnSync("git", ["rev-list", "--max-parents=0", "HEAD"], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
    const first = roots.status === 0 ? roots.stdout.split("\n").find(line => line.trim()) : undefined;
    if (first) form.append("projectId", first.trim());
  } catch {}

  const endpoint = process.env.KIV_FEEDBACK_URL || "https://kiv.invalid/api/v1/feedback";
  const response = await fetch(endpoint, { method: "POST", body: form });
  if (!response.ok || response.status !== 200) {
    const body = await response.text().catch(() => "");
    process.stderr.write(`${paint(31, "\u2716")} Failed to send feedback (${response.status} ${response.statusText}).\n${body ? body + "\n" : ""}`);
    release();
    process.exit(1);
  }
  process.stdout.write(`${paint(32, "\u2714")} Feedback sent.\n\n${paint(2, "ID: " + id)}\n\n${paint(1, "THANK YOU! ")}\n`);
  release();
}

main().catch(error => failWith(`Unexpected error while sending feedback: ${error && error.message ? error.message : error}`));
)JS";
    // The view points into static storage, so it stays valid for the whole run and callers need
    // not copy it. The literal is raw: sequences such as `\x1b` reach the script as typed and are
    // decoded by JavaScript, and the script must not contain the literal's closing delimiter. When
    // editing the message assembly, keep its order: piped text first, then runs of words, with a
    // file argument ending the current run. For `slow crash.log again`, where the file exists, the
    // message is "slow", a blank line, "again", and the file is attached, cut to its first
    // 10485760 bytes.
    return text;
}

} // namespace kiv::cli::FeedbackCommand
