// process.report: the diagnostic report as node writes it (report version 3), made from what the
// process already tells script: node:os, node:v8's heap figures, process.resourceUsage(), the active
// handles, the environment, the resource limits and C library versions of the os binding, and the
// shared objects mapped into the process. There is no native stack to walk (nativeStack is empty)
// and worker threads are not asked for their own reports (workers is empty).
var { validateBoolean, validateObject, validateSignalName, validateString } = require("internal:validators");
var { nodeError } = require("internal:errors");

var JSONStringify = JSON.stringify;
var ObjectKeys = Object.keys;
var processOn = process.on;
var processRemoveListener = process.removeListener;

var settings = {
  __proto__: null,
  directory: "",
  filename: "",
  compact: false,
  excludeNetwork: false,
  signal: "SIGUSR2",
  reportOnFatalError: false,
  reportOnSignal: false,
  reportOnUncaughtException: false,
};
// The sequence number of the default file names, process-wide as node counts it.
var sequence = 0;

function pad(number, width) {
  var text = "" + number;
  while (text.length < width)
    text = "0" + text;
  return text;
}

function threadIdOf() {
  try {
    return require("node:worker_threads").threadId;
  } catch {
    return 0;
  }
}

// The JavaScript stack section: the error's first line as the message and its frames, or node's
// placeholders for an object without a stack; the error's own enumerable properties as texts.
function javascriptStackOf(error) {
  var stack = @undefined;
  try {
    stack = error.stack;
  } catch {}
  var section = { message: "No stack.", stack: ["Unavailable."], errorProperties: {} };
  if (typeof stack === "string" && stack.length > 0) {
    var lines = stack.split("\n");
    var messageLines = [];
    var frames = [];
    for (var i = 0; i < lines.length; i++) {
      var line = lines[i].trim();
      if (frames.length > 0 || line.startsWith("at ")) {
        if (line.length > 0)
          frames.push(line);
      } else {
        messageLines.push(lines[i]);
      }
    }
    section.message = syntheticErrors.has(error) ? "Error [ERR_SYNTHETIC]: JavaScript Callstack" : messageLines.join("\n");
    section.stack = frames;
  }
  // Like node, only an error with a stack has its properties listed.
  var keys = [];
  try {
    if (typeof stack === "string")
      keys = ObjectKeys(error);
  } catch {}
  for (var j = 0; j < keys.length; j++) {
    if (keys[j] === "stack")
      continue;
    try {
      section.errorProperties[keys[j]] = String(error[keys[j]]);
    } catch {
      section.errorProperties[keys[j]] = "";
    }
  }
  return section;
}

function networkInterfacesOf(os) {
  var result = [];
  var table = os.networkInterfaces();
  for (var name in table) {
    var entries = table[name];
    for (var i = 0; i < entries.length; i++) {
      var entry = entries[i];
      var row = { name, internal: entry.internal, mac: entry.mac, address: entry.address, netmask: entry.netmask, family: entry.family };
      if (entry.family === "IPv6")
        row.scopeid = entry.scopeid;
      result.push(row);
    }
  }
  return result;
}

// Local time in node's form, "2024-01-31T12:00:00Z".
function eventTimeOf(date) {
  return date.getFullYear() + "-" + pad(date.getMonth() + 1, 2) + "-" + pad(date.getDate(), 2) + "T" +
    pad(date.getHours(), 2) + ":" + pad(date.getMinutes(), 2) + ":" + pad(date.getSeconds(), 2) + "Z";
}

function headerOf(event, trigger, filename, date) {
  var os = require("node:os");
  var versions = @lazy(os_binding).cLibraryVersions();
  var header = {
    reportVersion: 3,
    event,
    trigger,
    filename: filename ?? null,
    dumpEventTime: eventTimeOf(date),
    dumpEventTimeStamp: "" + date.getTime(),
    processId: process.pid,
    threadId: threadIdOf(),
    cwd: process.cwd(),
    commandLine: [process.argv0].concat(process.execArgv, process.argv.slice(1)),
    nodejsVersion: process.version,
  };
  if (versions[0])
    header.glibcVersionRuntime = versions[0];
  if (versions[1])
    header.glibcVersionCompiler = versions[1];
  header.wordSize = 64;
  header.arch = process.arch;
  header.platform = process.platform;
  header.componentVersions = process.versions;
  header.release = process.release;
  header.osName = os.type();
  header.osRelease = os.release();
  header.osVersion = os.version();
  header.osMachine = os.machine();
  header.cpus = os.cpus().map(cpu => ({
    model: cpu.model, speed: cpu.speed, user: cpu.times.user, nice: cpu.times.nice, sys: cpu.times.sys,
    idle: cpu.times.idle, irq: cpu.times.irq,
  }));
  if (!settings.excludeNetwork)
    header.networkInterfaces = networkInterfacesOf(os);
  header.host = os.hostname();
  return header;
}

function heapOf() {
  var v8 = require("node:v8");
  var heap = v8.getHeapStatistics();
  var whole = value => Math.trunc(Number(value) || 0);
  var spaces = {};
  var list = v8.getHeapSpaceStatistics();
  for (var i = 0; i < list.length; i++) {
    var space = list[i];
    spaces[space.space_name] = {
      memorySize: whole(space.space_size),
      committedMemory: whole(space.physical_space_size),
      capacity: whole(space.space_used_size) + whole(space.space_available_size),
      used: whole(space.space_used_size),
      available: whole(space.space_available_size),
    };
  }
  return {
    totalMemory: whole(heap.total_heap_size),
    executableMemory: whole(heap.total_heap_size_executable),
    totalCommittedMemory: whole(heap.total_physical_size),
    availableMemory: whole(heap.total_available_size),
    totalGlobalHandlesMemory: whole(heap.total_global_handles_size),
    usedGlobalHandlesMemory: whole(heap.used_global_handles_size),
    usedMemory: whole(heap.used_heap_size),
    memoryLimit: whole(heap.heap_size_limit),
    mallocedMemory: whole(heap.malloced_memory),
    externalMemory: whole(heap.external_memory),
    peakMallocedMemory: whole(heap.peak_malloced_memory),
    nativeContextCount: whole(heap.number_of_native_contexts),
    detachedContextCount: whole(heap.number_of_detached_contexts),
    doesZapGarbage: whole(heap.does_zap_garbage),
    heapSpaces: spaces,
  };
}

function resourceUsageOf() {
  var os = require("node:os");
  var usage = process.resourceUsage();
  var user = usage.userCPUTime / 1e6;
  var kernel = usage.systemCPUTime / 1e6;
  var uptime = process.uptime();
  var percent = seconds => (uptime > 0 ? (seconds / uptime) * 100 : 0);
  var free = os.freemem();
  return {
    free_memory: free,
    total_memory: os.totalmem(),
    rss: process.memoryUsage.rss(),
    available_memory: free,
    userCpuSeconds: user,
    kernelCpuSeconds: kernel,
    cpuConsumptionPercent: percent(user + kernel),
    userCpuConsumptionPercent: percent(user),
    kernelCpuConsumptionPercent: percent(kernel),
    maxRss: usage.maxRSS * 1024,
    pageFaults: { IORequired: usage.majorPageFault, IONotRequired: usage.minorPageFault },
    fsActivity: { reads: usage.fsRead, writes: usage.fsWrite },
  };
}

// Handles have no native addresses to show here: each object gets a number of its own, kept for
// its life, so that two reports name the same handle alike.
var handleNumbers = new WeakMap();
var nextHandleNumber = 1;
function addressOf(object) {
  var number = handleNumbers.get(object);
  if (number === @undefined) {
    number = nextHandleNumber++;
    handleNumbers.set(object, number);
  }
  return "0x" + pad(number.toString(16), 16);
}

var handleTypes = {
  __proto__: null,
  TCPSocketWrap: "tcp",
  TCPServerWrap: "tcp",
  TCPWRAP: "tcp",
  PipeWrap: "pipe",
  PipeServerWrap: "pipe",
  PIPEWRAP: "pipe",
  TTYWrap: "tty",
  UDPWrap: "udp",
  ProcessWrap: "process",
  FSEventWrap: "fs_event",
  StatWatcher: "fs_poll",
  Timeout: "timer",
  Immediate: "check",
  SignalWrap: "signal",
};

function endpointOf(address, port) {
  return typeof address === "string" ? { host: address, port } : null;
}

function libuvOf() {
  var handles = [];
  var objects = typeof process._getActiveHandles === "function" ? process._getActiveHandles() : [];
  var names = typeof process.getActiveResourcesInfo === "function" ? process.getActiveResourcesInfo() : [];
  var requests = typeof process._getActiveRequests === "function" ? process._getActiveRequests().length : 0;
  // The resource names list the requests first, then the handles in the order of their objects.
  for (var i = 0; i < objects.length; i++) {
    var object = objects[i];
    var name = names[requests + i];
    var type = handleTypes[name] ?? (typeof name === "string" ? name.toLowerCase() : "unknown");
    var row = { type, is_active: true, is_referenced: true, address: addressOf(object) };
    if (type === "tcp" || type === "pipe" || type === "tty") {
      try {
        if (type === "tcp" && typeof object.localPort === "number") {
          row.localEndpoint = endpointOf(object.localAddress, object.localPort);
          row.remoteEndpoint = endpointOf(object.remoteAddress, object.remotePort);
        } else if (type === "tcp" && typeof object.address === "function") {
          // A listening server: its own address, no peer.
          var bound = object.address();
          row.localEndpoint = bound ? endpointOf(bound.address, bound.port) : null;
          row.remoteEndpoint = null;
        }
        if (typeof object._handle?.fd === "number")
          row.fd = object._handle.fd;
        if (typeof object.writableLength === "number")
          row.writeQueueSize = object.writableLength;
        if (typeof object.readable === "boolean")
          row.readable = object.readable;
        if (typeof object.writable === "boolean")
          row.writable = object.writable;
      } catch {}
    }
    handles.push(row);
  }
  handles.push({ type: "loop", is_active: handles.length > 0, address: addressOf(settings), loopIdleTimeSeconds: 0 });
  return handles;
}

function environmentOf() {
  var result = {};
  var env = process.env;
  for (var key in env) {
    if (typeof env[key] === "string")
      result[key] = env[key];
  }
  return result;
}

// The shared objects mapped into the process, in the order of their first mapping.
function sharedObjectsOf() {
  var text;
  try {
    text = require("node:fs").readFileSync("/proc/self/maps", "latin1");
  } catch {
    return [];
  }
  var seen = { __proto__: null };
  var result = [];
  var lines = text.split("\n");
  for (var i = 0; i < lines.length; i++) {
    var slash = lines[i].indexOf("/");
    if (slash < 0)
      continue;
    var path = lines[i].slice(slash);
    var base = path.slice(path.lastIndexOf("/") + 1);
    if (!base.includes(".so") || seen[path])
      continue;
    seen[path] = true;
    result.push(path);
  }
  return result;
}

function buildReport(event, trigger, filename, error) {
  var date = new Date();
  var limits = @lazy(os_binding).resourceLimits();
  return {
    header: headerOf(event, trigger, filename, date),
    javascriptStack: javascriptStackOf(error),
    javascriptHeap: heapOf(),
    nativeStack: [],
    resourceUsage: resourceUsageOf(),
    libuv: libuvOf(),
    workers: [],
    environmentVariables: environmentOf(),
    userLimits: limits,
    sharedObjects: sharedObjectsOf(),
  };
}

function textOf(report) {
  return (settings.compact ? JSONStringify(report) : JSONStringify(report, null, 2)) + "\n";
}

// The stand-in error of a report asked for without one: its stack is the caller's.
var syntheticErrors = new WeakSet();
function syntheticError() {
  var error = new Error("JavaScript Callstack");
  error.code = "ERR_SYNTHETIC";
  syntheticErrors.add(error);
  return error;
}

function defaultFilename() {
  var date = new Date();
  return "report." + date.getFullYear() + pad(date.getMonth() + 1, 2) + pad(date.getDate(), 2) + "." +
    pad(date.getHours(), 2) + pad(date.getMinutes(), 2) + pad(date.getSeconds(), 2) + "." + process.pid + "." +
    threadIdOf() + "." + pad(++sequence, 3) + ".json";
}

// Writes a report as node does: to standard output or error by those names, else to the file
// (under process.report.directory when one is set), saying so on standard error. Answers the
// name it wrote to, or "" when the file could not be written (said on standard error, not thrown).
function write(event, trigger, file, error) {
  var filename = file || settings.filename || defaultFilename();
  var report = buildReport(event, trigger, filename, error);
  var text = textOf(report);
  var fs = require("node:fs");
  if (filename === "stdout" || filename === "stderr") {
    fs.writeSync(filename === "stdout" ? 1 : 2, text);
  } else {
    var path = settings.directory ? require("node:path").join(settings.directory, filename) : filename;
    fs.writeSync(2, "\nWriting Node.js report to file: " + filename + "\n");
    try {
      fs.writeFileSync(path, text);
    } catch (cause) {
      fs.writeSync(2, "\nFailed to open Node.js report file: " + filename + " directory: " + (settings.directory || process.cwd()) +
        " (errno: " + -(cause?.errno ?? 0) + ")\n");
      return "";
    }
  }
  fs.writeSync(2, filename === "stdout" || filename === "stderr" ? "\nNode.js report completed\n" : "Node.js report completed\n");
  return filename;
}

function signalHandler(signal) {
  write(signal, "Signal", @undefined, {});
}

function removeSignalHandler() {
  processRemoveListener.@call(process, settings.signal, signalHandler);
}

function addSignalHandler() {
  if (settings.reportOnSignal)
    processOn.@call(process, settings.signal, signalHandler);
}

function fatalReport(error) {
  write("Exception", "Exception", @undefined, error !== null && typeof error === "object" ? error : {});
}

var report = {
  writeReport(file, err) {
    if (typeof file === "object" && file !== null) {
      err = file;
      file = @undefined;
    } else if (file !== @undefined) {
      validateString(file, "file");
    }
    if (err === @undefined)
      err = syntheticError();
    else
      validateObject(err, "err");
    return write("JavaScript API", "API", file, err);
  },
  getReport(err) {
    if (err === @undefined)
      err = syntheticError();
    else
      validateObject(err, "err");
    // Through its text, as node's is: what JSON cannot hold is left out the same way.
    return JSON.parse(JSONStringify(buildReport("JavaScript API", "GetReport", null, err)));
  },
  get directory() {
    return settings.directory;
  },
  set directory(dir) {
    validateString(dir, "directory");
    settings.directory = dir;
  },
  get filename() {
    return settings.filename;
  },
  set filename(name) {
    validateString(name, "filename");
    settings.filename = name;
  },
  get compact() {
    return settings.compact;
  },
  set compact(value) {
    validateBoolean(value, "compact");
    settings.compact = value;
  },
  get excludeNetwork() {
    return settings.excludeNetwork;
  },
  set excludeNetwork(value) {
    validateBoolean(value, "excludeNetwork");
    settings.excludeNetwork = value;
  },
  get signal() {
    return settings.signal;
  },
  set signal(sig) {
    validateSignalName(sig, "signal");
    removeSignalHandler();
    settings.signal = sig;
    addSignalHandler();
  },
  // Kept for node's interface: a fatal error of the engine ends the process without running script.
  get reportOnFatalError() {
    return settings.reportOnFatalError;
  },
  set reportOnFatalError(trigger) {
    validateBoolean(trigger, "trigger");
    settings.reportOnFatalError = trigger;
  },
  get reportOnSignal() {
    return settings.reportOnSignal;
  },
  set reportOnSignal(trigger) {
    validateBoolean(trigger, "trigger");
    removeSignalHandler();
    settings.reportOnSignal = trigger;
    addSignalHandler();
  },
  get reportOnUncaughtException() {
    return settings.reportOnUncaughtException;
  },
  set reportOnUncaughtException(trigger) {
    validateBoolean(trigger, "trigger");
    settings.reportOnUncaughtException = trigger;
    if (trigger)
      process.@writeFatalReport = fatalReport;
    else
      process.@writeFatalReport = @undefined;
  },
};

export default report;
