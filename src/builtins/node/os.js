// node:os: the host's facts from the native binding (node/os_binding.h), in node's shape: the
// functions that give text or a number also give it as their primitive value (`${os.hostname}`),
// and `constants` groups the signal, error, priority and dynamic-loading numbers.
var binding = @lazy(os_binding);
var flat = require("node:constants");

function checked(name, fn) {
  // Named as node names them (its checked system calls are all "wrappedFn"), so that stacks and
  // `os.hostname.name` read the same.
  var wrapper = {
    [name]() {
      return fn();
    },
  }[name];
  wrapper[Symbol.toPrimitive] = () => fn();
  return wrapper;
}

function cpus() {
  return binding.cpus();
}

function getPriority(pid) {
  return pid === @undefined ? binding.getPriority() : binding.getPriority(pid);
}

function setPriority(pid, priority) {
  if (arguments.length < 2)
    return binding.setPriority(pid);
  return binding.setPriority(pid, priority);
}

function loadavg() {
  return binding.loadavg();
}

function networkInterfaces() {
  return binding.networkInterfaces();
}

function userInfo(options) {
  return binding.userInfo(options);
}

function getAvailableParallelism() {
  return binding.availableParallelism();
}

var tmpdir = checked("tmpdir", function () {
  var path = process.env.TMPDIR || process.env.TMP || process.env.TEMP || "/tmp";
  if (path.length > 1 && path.endsWith("/"))
    path = path.slice(0, -1);
  return path;
});

function grouped(prefix, extra) {
  var group = { __proto__: null };
  for (var key in flat) {
    if (key.startsWith(prefix))
      group[key] = flat[key];
  }
  for (var key in extra)
    group[key] = extra[key];
  return group;
}

// Linux's signals in node's order; the names this runtime's constant table lacks take Linux's
// numbers (SIGINFO is not a Linux signal).
var signalNames = ["SIGHUP", "SIGINT", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGIOT", "SIGBUS", "SIGFPE", "SIGKILL",
  "SIGUSR1", "SIGSEGV", "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM", "SIGCHLD", "SIGSTKFLT", "SIGCONT", "SIGSTOP", "SIGTSTP",
  "SIGTTIN", "SIGTTOU", "SIGURG", "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH", "SIGIO", "SIGPOLL", "SIGPWR", "SIGSYS"];
var linuxSignals = { SIGSTKFLT: 16, SIGPOLL: 29, SIGPWR: 30 };
var signals = { __proto__: null };
for (var i = 0; i < signalNames.length; i++) {
  var signal = signalNames[i];
  signals[signal] = signal in flat ? flat[signal] : linuxSignals[signal];
}
var errno = grouped("E", {});

// As node's: each number is read-only and can't be deleted, yet the groups are not frozen.
function readOnly(group) {
  for (var key in group)
    Object.defineProperty(group, key, { __proto__: null, writable: false, configurable: false });
  return group;
}
// The groups stay replaceable, as node's are; its one flat number is not.
var constants = { __proto__: null };
Object.defineProperty(constants, "UV_UDP_REUSEADDR", { __proto__: null, value: 4, enumerable: true });
constants.dlopen = readOnly(grouped("RTLD_", { RTLD_DEEPBIND: 8 }));
constants.errno = readOnly(errno);
constants.signals = readOnly(signals);
constants.priority = readOnly(grouped("PRIORITY_", {}));

var machines = { x64: "x86_64", arm64: "aarch64", ia32: "i686", arm: "armv7l" };

var os = {
  arch: checked("arch", () => process.arch),
  availableParallelism: getAvailableParallelism,
  cpus,
  endianness: checked("endianness", () => "LE"),
  freemem: checked("getFreeMem", binding.freemem),
  getPriority,
  homedir: checked("wrappedFn", binding.homedir),
  hostname: checked("wrappedFn", binding.hostname),
  loadavg,
  networkInterfaces,
  platform: checked("platform", () => process.platform),
  release: checked("getOSRelease", binding.release),
  setPriority,
  tmpdir,
  totalmem: checked("getTotalMem", binding.totalmem),
  type: checked("getOSType", () => "Linux"),
  userInfo,
  uptime: checked("wrappedFn", binding.uptime),
  version: checked("getOSVersion", binding.version),
  machine: checked("getMachine", () => machines[process.arch] || process.arch),
};
Object.defineProperties(os, {
  constants: { __proto__: null, configurable: false, enumerable: true, value: constants },
  EOL: { __proto__: null, configurable: true, enumerable: true, writable: false, value: "\n" },
  devNull: { __proto__: null, configurable: true, enumerable: true, writable: false, value: "/dev/null" },
});

export default os;
