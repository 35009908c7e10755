// node:process: the checks of its functions' arguments and the shapes of what they return, warnings
// and their event, exitCode, hrtime, the usage figures, umask, chdir, kill, signal listeners,
// nextTick and the uncaught-exception capture. Figures that differ from run to run (times, sizes,
// ids, paths, versions) are recorded by type only.
const process = require("process");
const rows = {};
const attempt = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };
const types = (object) => Object.fromEntries(Object.keys(object).sort().map((key) => [key, typeof object[key]]));
// The 'warning' events a call makes, with what each carried.
function warned(record, call) {
  return new Promise((resolve) => {
    const listener = (warning) => record("warning", warning.name, warning.message, warning.code, warning.detail, warning instanceof Error);
    process.on("warning", listener);
    const result = attempt(call);
    setImmediate(() => { process.removeListener("warning", listener); resolve(result); });
  });
}

// process.config described before it is read (the first row, before anything reads it): already
// the frozen read-only object in its place, the same object afterwards.
rows["config described before read"] = () => {
  const keys = Object.keys(process).join();
  const { value, writable, enumerable, configurable, get } = Object.getOwnPropertyDescriptor(process, "config");
  return [typeof value, writable, enumerable, configurable, get, Object.isFrozen(value), Object.isFrozen(value.variables),
    process.config === value, Object.create(process).config === value, Object.keys(process).join() === keys];
};
rows["exports"] = () => ["arch", "platform", "pid", "ppid", "argv", "argv0", "execArgv", "execPath", "env", "version", "versions", "release", "config", "features", "title", "exitCode", "stdin", "stdout", "stderr", "report", "allowedNodeEnvironmentFlags", "debugPort"].map((key) => [key, typeof process[key]]);
rows["default export is the global process"] = () => [process === globalThis.process, require("node:process") === globalThis.process];
rows["release.name"] = () => [process.release.name, typeof process.release.lts];
rows["features"] = () => types(process.features);
// The versions of the ICU data, described before any of them is read: each is already a
// read-only text in its place, and reading it moves no key.
rows["versions described before read"] = () => {
  const versions = process.versions, keys = Object.keys(versions).join();
  const described = ["cldr", "tz"].map((key) => {
    const { value, writable, enumerable, configurable, get } = Object.getOwnPropertyDescriptor(versions, key);
    return [key, /^\d+(\.\d+)*[a-z]?$/.test(value), writable, enumerable, configurable, get];
  });
  return [described, versions.cldr === Object.getOwnPropertyDescriptor(versions, "cldr").value, Object.keys(versions).join() === keys];
};
// Frozen before the lazily made values are first read (in a child, which may freeze its process):
// reading them leaves the objects frozen.
rows["versions and config read after freeze"] = () => {
  const code = "Object.freeze(process.versions); Object.freeze(process);" +
    "const read = [typeof process.versions.tz, typeof process.versions.cldr, typeof process.config];" +
    "const d = Object.getOwnPropertyDescriptor(process.versions, 'tz');" +
    "console.log(JSON.stringify([read, Object.isFrozen(process.versions), Object.isFrozen(process), d.writable, d.configurable]));";
  const { stdout, status } = require("child_process").spawnSync(process.execPath, ["-e", code], { encoding: "utf8" });
  return [status, stdout.trim()];
};
// The facts are read-only and their versions are texts made of numbers; which libraries are named
// depends on what the runtime is built from.
rows["versions"] = () => {
  const descriptor = (object, key) => { const { writable, enumerable, configurable } = Object.getOwnPropertyDescriptor(object, key); return [key, writable, enumerable, configurable]; };
  const before = [process.version, process.versions.node, process.arch, process.platform];
  process.version = "v0.0.0"; process.versions.node = "0.0.0"; process.arch = "none"; process.platform = "none"; process.versions.added = "1";
  return [["version", "versions", "arch", "platform", "release"].map((key) => descriptor(process, key)),
    Object.keys(process.versions).map((key) => descriptor(process.versions, key)).filter((facts) => facts[1] !== false || facts[2] !== true || facts[3] !== true),
    [process.version, process.versions.node, process.arch, process.platform].every((value, index) => value === before[index]), delete process.versions.added,
    Object.keys(process.versions).filter((key) => !/^\d+(\.\d+)*([-.][0-9a-z.-]+)?$/.test(process.versions[key])), process.version === `v${process.versions.node}`,
    Object.getPrototypeOf(process.versions) === Object.prototype, Object.keys(process.versions)[0]];
};
rows["versions keys"] = () => Object.keys(process.versions).sort();
rows["argv"] = () => [Array.isArray(process.argv), process.argv.length >= 2, typeof process.argv[0], process.argv[1].endsWith("run_table.js")];

rows["emitWarning"] = (record) => warned(record, () => process.emitWarning("plain"));
rows["emitWarning{type}{code}{detail}"] = (record) => warned(record, () => process.emitWarning("with options", { type: "CustomWarning", code: "KIV1", detail: "more" }));
rows["emitWarning type and code"] = (record) => warned(record, () => process.emitWarning("positional", "PositionalWarning", "KIV2"));
rows["emitWarning an Error"] = (record) => warned(record, () => { const error = new Error("as error"); error.name = "OwnWarning"; process.emitWarning(error); });
rows["emitWarning{ctor}"] = (record) => warned(record, () => process.emitWarning("ctor", { ctor: function start() {} }));
rows["emitWarning DeprecationWarning"] = (record) => warned(record, () => process.emitWarning("old", "DeprecationWarning", "DEP9999"));
rows["emitWarning bad"] = () => [[], [1], [{}], [null], ["x", 1], ["x", "T", 1], ["x", { type: 1 }], ["x", { code: 1 }], ["x", { detail: 1 }]].map((args) => attempt(() => process.emitWarning(...args)));

rows["exitCode"] = () => {
  const before = process.exitCode;
  const results = [undefined, null, 0, 1, "2", "", 255, 256].map((value) => attempt(() => { process.exitCode = value; return process.exitCode; }));
  process.exitCode = before;
  return results;
};
rows["exitCode bad"] = () => {
  const before = process.exitCode;
  const results = [1.5, "x", true, {}, [], -1.5, NaN, "1.5"].map((value) => attempt(() => { process.exitCode = value; return process.exitCode; }));
  process.exitCode = before;
  return results;
};
rows["exit bad"] = () => [1.5, "x", true, {}].map((code) => attempt(() => process.exit(code)));

rows["hrtime"] = () => { const t = process.hrtime(); return [Array.isArray(t), t.length, Number.isInteger(t[0]), Number.isInteger(t[1]), t[1] < 1e9]; };
rows["hrtime with a previous time"] = () => { const t = process.hrtime([0, 0]); const d = process.hrtime(process.hrtime()); return [t.length, d[0], d[1] >= 0]; };
rows["hrtime bad"] = () => [1, "x", [1], [1, 2, 3], {}, null].map((value) => attempt(() => process.hrtime(value)));
rows["hrtime.bigint"] = () => [typeof process.hrtime.bigint(), process.hrtime.bigint() > 0n, process.hrtime.bigint.length];

rows["memoryUsage"] = () => types(process.memoryUsage());
rows["memoryUsage.rss"] = () => [typeof process.memoryUsage.rss(), process.memoryUsage.rss() > 0];
rows["resourceUsage"] = () => types(process.resourceUsage());
rows["cpuUsage"] = () => types(process.cpuUsage());
rows["cpuUsage with a previous value"] = () => { const d = process.cpuUsage(process.cpuUsage()); return [types(d), d.user >= 0, d.system >= 0]; };
rows["cpuUsage bad"] = () => [1, "x", {}, { user: 1 }, { user: "1", system: 1 }, { user: -1, system: 0 }, { user: 1, system: -1 }, { user: NaN, system: 0 }].map((value) => attempt(() => process.cpuUsage(value)));
rows["availableMemory and constrainedMemory"] = () => [typeof process.availableMemory, typeof process.constrainedMemory];
rows["uptime"] = () => [typeof process.uptime(), process.uptime() >= 0];

rows["umask"] = () => { const old = process.umask(0o22); const set = process.umask(old); return [typeof old, set]; };
rows["umask as a string"] = () => { const old = process.umask("0027"); const set = process.umask(old); return set; };
rows["umask bad"] = () => ["x", "0o22", "999", -1, 1.5, {}, true, 2 ** 32].map((value) => attempt(() => process.umask(value)));
rows["umask without an argument"] = () => typeof process.umask();

rows["cwd"] = () => [typeof process.cwd(), process.cwd()];
rows["chdir"] = () => { const before = process.cwd(); process.chdir("/tmp"); const inside = process.cwd(); process.chdir(before); return [inside, process.cwd() === before]; };
rows["chdir missing"] = () => { try { process.chdir("/nonexistent-kiv-dir"); } catch (error) { return [error.name, error.code, error.errno, error.syscall, error.path, error.dest, error.message]; } };
rows["chdir to a file"] = () => { try { process.chdir("/etc/hostname"); } catch (error) { return [error.code, error.syscall, error.message]; } };
rows["chdir bad"] = () => [1, undefined, {}, null].map((value) => attempt(() => process.chdir(value)));

rows["kill bad"] = () => [[], ["x"], [1.5], [NaN], [Infinity], [process.pid, "SIGNOPE"], [process.pid, 1.5], [process.pid, {}], [process.pid, -1], [process.pid, 9999]].map((args) => attempt(() => process.kill(...args)));
rows["kill signal 0"] = () => [process.kill(process.pid, 0), process.kill(process.pid, "SIGCONT")];
rows["kill a missing process"] = () => { try { process.kill(2 ** 22 + 12345, 0); } catch (error) { return [error.name, error.code, error.errno, error.syscall, error.message]; } };
rows["kill self with a handled signal"] = (record) => new Promise((resolve) => {
  // A signal listener does not hold the loop open while the signal is on its way.
  const hold = setTimeout(() => {}, 5000);
  const listener = (name, number) => { record("signal", name, number); process.removeListener("SIGUSR2", listener); clearTimeout(hold); setImmediate(resolve); };
  process.on("SIGUSR2", listener);
  record("kill", process.kill(process.pid, "SIGUSR2"));
});
rows["kill self by number"] = (record) => new Promise((resolve) => {
  // A signal listener does not hold the loop open while the signal is on its way.
  const hold = setTimeout(() => {}, 5000);
  const listener = (name, number) => { record("signal", name, number); process.removeListener("SIGUSR1", listener); clearTimeout(hold); setImmediate(resolve); };
  process.on("SIGUSR1", listener);
  record("kill", process.kill(process.pid, 10));
});
rows["on a signal that cannot be caught"] = () => ["SIGKILL", "SIGSTOP"].map((name) => attempt(() => { process.on(name, () => {}); process.removeAllListeners(name); return "ok"; }));

rows["nextTick"] = (record) => new Promise((resolve) => {
  Promise.resolve().then(() => record("microtask"));
  process.nextTick((a, b) => record("tick", a, b), 1, "two");
  setTimeout(() => { record("timeout"); resolve(); }, 0);
  record("sync");
});
rows["nextTick bad"] = () => [undefined, 1, "x", {}].map((value) => attempt(() => process.nextTick(value)));

rows["setUncaughtExceptionCaptureCallback"] = () => {
  const results = [process.hasUncaughtExceptionCaptureCallback()];
  process.setUncaughtExceptionCaptureCallback(() => {});
  results.push(process.hasUncaughtExceptionCaptureCallback());
  results.push(attempt(() => process.setUncaughtExceptionCaptureCallback(() => {})));
  process.setUncaughtExceptionCaptureCallback(null);
  results.push(process.hasUncaughtExceptionCaptureCallback());
  return results;
};
rows["setUncaughtExceptionCaptureCallback bad"] = () => [1, "x", {}, undefined].map((value) => attempt(() => process.setUncaughtExceptionCaptureCallback(value)));

rows["getActiveResourcesInfo"] = () => { const timer = setTimeout(() => {}, 1000); const names = process.getActiveResourcesInfo(); clearTimeout(timer); return [Array.isArray(names), names.includes("Timeout")]; };
rows["getuid and friends"] = () => ["getuid", "geteuid", "getgid", "getegid"].map((name) => typeof process[name]());
rows["getgroups"] = () => { const groups = process.getgroups(); return [Array.isArray(groups), groups.every(Number.isInteger)]; };
rows["setuid and friends bad"] = () => ["setuid", "seteuid", "setgid", "setegid"].flatMap((name) => [{}, true, 1.5, -1].map((value) => attempt(() => process[name](value))));
rows["setgroups bad"] = () => [1, "x", [{}], [-1]].map((value) => attempt(() => process.setgroups(value)));
rows["initgroups bad"] = () => [[1.5, 0], [{}, 0], ["root", {}]].map((args) => attempt(() => process.initgroups(...args)));

rows["report.getReport"] = () => { const report = process.report.getReport(); return [typeof report, Object.keys(report).filter((key) => ["header", "javascriptStack", "javascriptHeap", "nativeStack", "resourceUsage", "libuv", "environmentVariables", "sharedObjects"].includes(key)).sort()]; };
rows["report.getReport bad"] = () => [1, "x", {}].map((value) => attempt(() => typeof process.report.getReport(value)));
rows["report settings"] = () => [typeof process.report.compact, typeof process.report.directory, typeof process.report.filename, typeof process.report.reportOnFatalError, typeof process.report.reportOnSignal, typeof process.report.reportOnUncaughtException, process.report.signal];
rows["report settings bad"] = () => [["compact", 1], ["directory", 1], ["filename", 1], ["reportOnFatalError", "x"], ["reportOnSignal", 1], ["reportOnUncaughtException", 1], ["signal", 1], ["signal", "SIGNOPE"]].map(([key, value]) => attempt(() => { process.report[key] = value; }));

rows["env"] = () => {
  process.env.KIV_TABLE_VALUE = 12;
  const set = [process.env.KIV_TABLE_VALUE, typeof process.env.KIV_TABLE_VALUE, "KIV_TABLE_VALUE" in process.env];
  delete process.env.KIV_TABLE_VALUE;
  process.env.KIV_TABLE_UNDEFINED = undefined;
  set.push(process.env.KIV_TABLE_VALUE, process.env.KIV_TABLE_UNDEFINED);
  delete process.env.KIV_TABLE_UNDEFINED;
  return set;
};
rows["env bad"] = () => [() => Object.defineProperty(process.env, "KIV_TABLE_GETTER", { get() { return "x"; } })].map(attempt);

rows["emit and listeners"] = () => { const heard = []; const listener = (value) => heard.push(value); process.on("kiv-table", listener); process.emit("kiv-table", 1); process.removeListener("kiv-table", listener); process.emit("kiv-table", 2); return [heard, process.listenerCount("kiv-table")]; };
rows["dlopen bad"] = () => [[1, "x"], [{ exports: {} }]].map((args) => { const result = attempt(() => process.dlopen(...args)); return [result[0], result[1]]; });
rows["debugPort"] = () => {
  const before = process.debugPort;
  const results = [typeof before, ...[1234, "80", -1, 70000, 1.5, "x", null, 0, 65535].map((port) => attempt(() => { process.debugPort = port; return process.debugPort; }))];
  process.debugPort = before;
  return [...results, process.debugPort === before];
};
rows["binding"] = () => attempt(() => typeof process.binding);
rows["getBuiltinModule"] = () => [typeof process.getBuiltinModule, ...["fs", "node:fs", "node:test", "test", "kiv:ffi", "nope", "path/posix", "node:child_process", "FS"].map((id) => { const exports = process.getBuiltinModule(id); return [id, exports === undefined ? "undefined" : exports === require(id)]; })];
rows["getBuiltinModule bad"] = () => [1, undefined, {}, null].map((id) => attempt(() => process.getBuiltinModule(id)));
rows["abort"] = () => typeof process.abort;
rows["title"] = () => typeof process.title;
rows["stdout and stderr"] = () => [process.stdout.fd, process.stderr.fd, typeof process.stdout.write, typeof process.stdout.isTTY, process.stdout.writable, process.stderr.writable];
rows["stdin"] = () => [process.stdin.fd, typeof process.stdin.read, typeof process.stdin.setRawMode];

// The emitter methods, on process itself.
for (const method of ["on", "once", "addListener", "prependListener", "prependOnceListener"]) {
  rows[method] = () => {
    const heard = [];
    const listener = (value) => heard.push(value);
    const returned = process[method]("kiv-table", listener) === process;
    process.emit("kiv-table", 1);
    process.emit("kiv-table", 2);
    process.removeAllListeners("kiv-table");
    return [returned, heard];
  };
}
rows["off and removeListener and removeAllListeners"] = () => {
  const listener = () => {};
  process.on("kiv-table", listener);
  process.on("kiv-table", listener);
  const counts = [process.listenerCount("kiv-table")];
  counts.push(process.off("kiv-table", listener) === process, process.listenerCount("kiv-table"));
  counts.push(process.removeListener("kiv-table", listener) === process, process.listenerCount("kiv-table"));
  process.on("kiv-table", listener);
  counts.push(process.removeAllListeners("kiv-table") === process, process.listenerCount("kiv-table"));
  return counts;
};
rows["listeners and rawListeners and eventNames"] = () => {
  const listener = () => {};
  process.once("kiv-table", listener);
  const result = [process.listeners("kiv-table")[0] === listener, process.rawListeners("kiv-table")[0] === listener, process.eventNames().includes("kiv-table")];
  process.removeAllListeners("kiv-table");
  return result;
};
rows["rawListeners of once listeners"] = (record) => {
  const listener = function (...args) { record("called", this === process, args); return "result"; };
  process.once("kiv-table", listener);
  const [wrapper] = process.rawListeners("kiv-table");
  const shape = [typeof wrapper, wrapper.name, wrapper.length, wrapper.listener === listener, Object.keys(wrapper), wrapper === process.rawListeners("kiv-table")[0],
    process.listenerCount("kiv-table", wrapper), process.listenerCount("kiv-table", listener)];
  const first = wrapper(1, 2);
  const afterCall = process.listenerCount("kiv-table");
  process.once("kiv-table", listener);
  const [second] = process.rawListeners("kiv-table");
  process.emit("kiv-table", 3);
  const afterEmit = [second(4), process.listenerCount("kiv-table")];
  process.once("kiv-table", listener);
  process.removeListener("kiv-table", process.rawListeners("kiv-table")[0]);
  return [shape, first, afterCall, afterEmit, process.listenerCount("kiv-table")];
};
rows["removeListener events of once listeners"] = (record) => {
  const heard = (event, listener) => { if (event !== "removeListener") record("removeListener", String(event), typeof listener, listener && listener.name); };
  process.on("removeListener", heard);
  const symbol = Symbol("kiv-table");
  function fired() {}
  function removed() {}
  process.once(symbol, fired);
  process.emit(symbol);
  process.once("kiv-table", removed);
  process.off("kiv-table", process.rawListeners("kiv-table")[0]);
  process.once("kiv-table", removed);
  process.off("kiv-table", removed);
  process.once("kiv-table", removed);
  process.rawListeners("kiv-table")[0]();
  process.off("removeListener", heard);
  return process.listenerCount("kiv-table");
};
rows["getMaxListeners and setMaxListeners"] = () => { const before = process.getMaxListeners(); const returned = process.setMaxListeners(20) === process; const after = process.getMaxListeners(); process.setMaxListeners(before); return [before, returned, after, attempt(() => process.setMaxListeners(-1))]; };
rows["config.variables and config.target_defaults"] = () => [typeof process.config.variables, typeof process.config.target_defaults];
rows["mainModule"] = () => [typeof process.mainModule, process.mainModule === require.main];
rows["connected and disconnect without a channel"] = () => [process.connected, typeof process.disconnect, typeof process.send, typeof process.channel];
rows["noDeprecation"] = () => process.noDeprecation;
rows["permission.has"] = () => process.permission === undefined ? "no permission model" : attempt(() => process.permission.has("fs.read"));
rows["sourceMapsEnabled and setSourceMapsEnabled"] = () => [typeof process.setSourceMapsEnabled, attempt(() => process.setSourceMapsEnabled(1))];
rows["loadEnvFile"] = () => typeof process.loadEnvFile === "function" ? attempt(() => process.loadEnvFile("/nonexistent-kiv-dir/.env")) : "none";

// A .env file in a fresh directory; the variables it sets are removed again after the row.
function withEnvFile(text, call) {
  const fs = require("fs"), os = require("os"), path = require("path");
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), "kiv-table-env-"));
  const file = path.join(directory, "vars.env");
  fs.writeFileSync(file, text);
  const before = new Set(Object.keys(process.env));
  try {
    return call(file, directory);
  } finally {
    for (const name of Object.keys(process.env)) if (!before.has(name)) delete process.env[name];
    fs.rmSync(directory, { recursive: true, force: true });
  }
}
const envText = 'KIV_TABLE_A=1\nKIV_TABLE_B="two words"\nKIV_TABLE_C=${KIV_TABLE_A}x\nexport KIV_TABLE_D=4\n# comment\nKIV_TABLE_E=a#b\nKIV_TABLE_F=q #c\nKIV_TABLE_SET=file\nKIV_TABLE_EMPTY=file\nKIV_TABLE_A=last\n';
const envNames = ["KIV_TABLE_A", "KIV_TABLE_B", "KIV_TABLE_C", "KIV_TABLE_D", "KIV_TABLE_E", "KIV_TABLE_F", "KIV_TABLE_SET", "KIV_TABLE_EMPTY"];
rows["loadEnvFile(path) keeps what is set"] = () => withEnvFile(envText, (file) => {
  process.env.KIV_TABLE_SET = "process";
  process.env.KIV_TABLE_EMPTY = "";
  const returned = process.loadEnvFile(file);
  const result = [returned, envNames.map((name) => [name, process.env[name]])];
  delete process.env.KIV_TABLE_SET;
  delete process.env.KIV_TABLE_EMPTY;
  return result;
});
rows["loadEnvFile of a URL and a Buffer"] = () => withEnvFile("KIV_TABLE_A=url\n", (file) => {
  const { pathToFileURL } = require("url");
  process.loadEnvFile(pathToFileURL(file));
  const fromUrl = process.env.KIV_TABLE_A;
  delete process.env.KIV_TABLE_A;
  process.loadEnvFile(Buffer.from(file));
  return [fromUrl, process.env.KIV_TABLE_A];
});
rows["loadEnvFile bad"] = () => withEnvFile("", (file, directory) => [1, {}, null, true].map((value) => attempt(() => process.loadEnvFile(value))).concat([attempt(() => process.loadEnvFile(directory + "/missing.env"))[1]]));
rows["allowedNodeEnvironmentFlags"] = () => {
  const flags = process.allowedNodeEnvironmentFlags;
  const keys = ["--max-old-space-size", "max_old_space_size", "--max-old-space-size=5", "max-old-space-size=5", "-r", "r", "---r", "--require", "require",
    "--inspect-brk", "--Inspect", "--inspect=9229", "--expose_gc", "expose-gc", "-expose-gc", "--no-warnings", "warnings", "--no-expose-gc",
    "--v8-options", "-e", "--eval", "--title=x", "--stack-trace-limit", "", "-", "--", 1, null, undefined, Symbol.iterator];
  const shape = [flags.constructor.name, flags instanceof Set, Object.isFrozen(flags), flags === process.allowedNodeEnvironmentFlags, Object.keys(process).includes("allowedNodeEnvironmentFlags")];
  const unchanged = [flags.add("--kiv-table") === flags, flags.delete("--require"), flags.clear(), flags.has("--kiv-table"), flags.has("--require")];
  const listed = [...flags];
  return [shape, keys.map((key) => flags.has(key)), unchanged, listed.every((name) => typeof name === "string" && name[0] === "-" && flags.has(name)), listed.includes("--max-old-space-size"), listed.includes("--eval")];
};

// Node's boolean switches: of --name and --no-name, the one given last decides.
rows["emitWarning{--no-warnings --warnings}"] = () => {
  const { spawnSync } = require("child_process");
  const script = 'process.emitWarning("table warning", "DeprecationWarning", "DEP0"); process.on("exit", () => console.log(JSON.stringify([process.noDeprecation, process.throwDeprecation, process.traceDeprecation, process.traceProcessWarnings])))';
  const sets = [[], ["--no-warnings"], ["--no-warnings", "--warnings"], ["--warnings", "--no-warnings"], ["--no-deprecation"], ["--no-deprecation", "--deprecation"],
    ["--throw-deprecation", "--no-throw-deprecation"], ["--trace-deprecation", "--no-trace-deprecation"], ["--no-trace-warnings", "--trace-warnings"]];
  return sets.map((flags) => {
    const child = spawnSync(process.execPath, [...flags, "-e", script], { encoding: "utf8", env: { ...process.env, NODE_NO_WARNINGS: "" } });
    return [flags.join(" "), child.status, child.stdout.trim(), child.stderr.includes("table warning")];
  });
};

// --frozen-intrinsics: built-in objects frozen after the preloads, assignments overriding their
// prototypes' methods on other objects still work, the global object stays open.
rows["execArgv{--frozen-intrinsics}"] = () => {
  const { spawnSync } = require("child_process");
  const script = `"use strict";
    const tried = (f) => { try { return f(); } catch (e) { return e.name; } };
    const o = {}; o.toString = () => "own";
    class Logger extends console.Console {} const logger = new Logger(process.stdout); logger.log = 5;
    const described = Object.getOwnPropertyDescriptor(Object.prototype, "toString");
    console.log(JSON.stringify([
      [Object, Object.prototype, Array.prototype, Math, JSON, Promise, console, setTimeout, Object.getPrototypeOf([][Symbol.iterator]()), globalThis].map(Object.isFrozen),
      String(o), Object.getOwnPropertyDescriptor(o, "toString").enumerable, logger.log,
      typeof described.get, typeof described.set, described.get.value === Object.prototype.toString,
      tried(() => { Object.prototype.toString = 1; }), tried(() => { Array.from = 1; }), tried(() => { console.log = 1; }),
      tried(() => { globalThis.globalThis = 1; }), tried(() => { globalThis.kivTableName = 1; return kivTableName; }),
      Object.getOwnPropertyDescriptor(globalThis, "Array").writable, globalThis.polyfilled,
    ]));`;
  const fs = require("fs"), os = require("os"), path = require("path");
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), "kiv-table-"));
  const polyfill = path.join(directory, "polyfill.js");
  fs.writeFileSync(polyfill, "Array.prototype.polyfilled = true; globalThis.polyfilled = [].polyfilled;");
  try {
    const runs = [["--frozen-intrinsics"], ["--frozen-intrinsics", "--no-frozen-intrinsics"], ["--require", polyfill, "--frozen-intrinsics"]].map((flags) => {
      const child = spawnSync(process.execPath, [...flags, "-e", script], { encoding: "utf8" });
      return [child.status, child.stdout.trim(), child.stderr.includes("ExperimentalWarning: Frozen intristics is an experimental feature")];
    });
    // A worker is frozen under its parent's options, not under options of its own without the flag.
    const workers = 'const { Worker } = require("worker_threads"); const probe = "console.log(Object.isFrozen(Array.prototype))";'
      + 'new Worker(probe, { eval: true }).on("exit", () => new Worker(probe, { eval: true, execArgv: [] }));';
    const parent = spawnSync(process.execPath, ["--frozen-intrinsics", "-e", workers], { encoding: "utf8" });
    return [runs, [parent.status, parent.stdout.trim().split("\n")]];
  } finally {
    fs.rmSync(directory, { recursive: true, force: true });
  }
};

// A user name goes to the system as it is, known or not; a numeric user must have an entry.
rows["initgroups by name"] = () => [["no-such-user-here", process.getgid()], [4000000000, 0]].map((args) => attempt(() => process.initgroups(...args)));

// _tickCallback runs the queued ticks, the promise jobs between them and the rejection report now,
// as the loop would after this callback.
rows["_tickCallback"] = (record) => new Promise((resolve) => setImmediate(() => {
  const order = [];
  const onRejection = (error) => order.push(`unhandled ${error.message}`);
  process.on("unhandledRejection", onRejection);
  process.nextTick((a, b) => order.push(`tick ${a} ${b}`), 1, 2);
  Promise.resolve().then(() => { order.push("job"); process.nextTick(() => order.push("tick from job")); });
  process.nextTick(() => order.push("tick 2"));
  Promise.reject(new Error("dropped"));
  const returned = process._tickCallback();
  order.push("returned");
  process.removeListener("unhandledRejection", onRejection);
  record("order", order);
  resolve([returned, process._tickCallback.name, process._tickCallback.length, Object.keys(process).includes("_tickCallback")]);
}));
rows["_linkedBinding"] = () => [process._linkedBinding.length, ...[undefined, "fs", "node_fs", 1, Symbol("s"), { toString: () => "text" }].map((name) => attempt(() => process._linkedBinding(name)))];
// Only a process that is not there is asked: the signal would reach a live one.
rows["_debugProcess"] = () => [process._debugProcess.length, attempt(() => process._debugProcess(2 ** 31 - 2)), (() => { try { process._debugProcess(2 ** 31 - 2); } catch (error) { return [error.errno, error.syscall, Object.keys(error)]; } })()];
const differences = {
  "versions keys": "node's own components (V8, libuv, llhttp, undici, acorn and the rest) are not in this runtime and have no key; it names itself (kiv) and its engine (webkit), and the libraries both link (c-ares, brotli, zlib, ICU and its data) as they report themselves",
  "release.name": "the runtime reports node 24.3.0, which is not a long-term-support release, so release.lts is absent",
  "connected and disconnect without a channel": "process.send, disconnect and connected exist without an IPC channel (send then reports ERR_IPC_CHANNEL_CLOSED); node defines them only with one",
};
const knownDifferences = {
};
module.exports = { module: "process", rows, differences, knownDifferences };
