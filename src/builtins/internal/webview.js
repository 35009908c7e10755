// internal:webview: the `WebView` class (Kiv.WebView), one browser page per object, and its Chrome
// back end: one process-wide DevTools connection, over a pipe to a Chrome we launch (descriptors 3
// and 4) or a WebSocket to a running browser's debugger, shared by every view of the process.
// Each view has five promise slots (navigation, evaluate, screenshot, input, cdp); a request carries
// its step and slot, and its reply either sends the next command or settles the slot.
var { Buffer } = require("node:buffer");
var native = @lazy(webview_binding);
var listenerCount = @lazy(event_target_get_event_listeners_count);

var EventTargetClass = EventTarget;
var MessageEventClass = MessageEvent;
var BlobClass = Blob;
var WeakRefClass = WeakRef;
var ReflectConstruct = Reflect.construct;
var ObjectCreate = Object.create;
var ObjectDefineProperty = Object.defineProperty;
var MapClass = Map;
var JSONParse = JSON.parse;
var JSONStringify = JSON.stringify;
var ArrayIsArray = Array.isArray;
var MathFround = Math.fround;
var MathTrunc = Math.trunc;
var NumberIsFinite = Number.isFinite;
var bufferFrom = Buffer.from;
var bufferConcat = Buffer.concat;

var SLOT_NAVIGATION = 0, SLOT_EVALUATE = 1, SLOT_SCREENSHOT = 2, SLOT_INPUT = 3, SLOT_CDP = 4;
// Requests whose reply settles nothing (a title refresh after a load no navigation waits for).
var SLOT_NONE = -1;
var BUSY_WORDS = ["a navigation", "an evaluate()", "a screenshot()", "a simple operation", "a cdp()"];
var BACKEND_WEBKIT = 0, BACKEND_CHROME = 1;
var FORMATS = ["png", "jpeg", "webp"];
var IMAGE_TYPES = ["image/png", "image/jpeg", "image/webp"];
var ENCODINGS = ["blob", "buffer", "base64", "shmem"];
var BLOCKS = ["start", "center", "end", "nearest"];
var BUTTONS = ["left", "right", "middle"];
var MAX_SIZE = 16384;
var DEFAULT_TIMEOUT = 30000;

// Steps: what the reply to a request means.
var CREATE_TARGET = 0, ATTACH_TO_TARGET = 1, ENABLE_PAGE = 2, NAVIGATE = 5, RELOAD = 6, READ_TITLE = 7,
  GET_HISTORY = 8, GO_TO_HISTORY_ENTRY = 9, SCREENSHOT = 10, EVALUATE = 11, INPUT_EVENT = 12, KEY_UP = 13,
  INSERT_TEXT = 14, SET_DEVICE_METRICS = 16, CLICK_SELECTOR = 17, SCROLL_TO_SELECTOR = 18, RAW_COMMAND = 19,
  REFRESH_TITLE = 20, SCREENSHOT_READY = 21;

var TRANSPORT_NONE = 0, TRANSPORT_PIPE = 1, TRANSPORT_WEBSOCKET = 2;

// Chrome's words for a request whose document a navigation replaced; the WebKit host uses them too.
var NAVIGATED_AWAY = "Inspected target navigated or closed";

// What ends the navigation in the navigation slot. A navigation ends at the load of the document
// it committed, never at the load of the document it leaves (which may still be loading, or never
// finish): documents are told apart by their loader ids.
var WAIT_NONE = 0, // nothing, or the reply that starts the navigation
  WAIT_NEW_DOCUMENT = 1, // the load of any document but `leavingLoader`
  WAIT_LOADER = 2, // the load of `awaitedLoader`, which the navigate reply named
  WAIT_HISTORY = 3; // a new document's load, or a move within the document

// The top document's title comes with its load: a script of the view's own world (the page can
// neither see nor call its binding) reports it from the load event, and again when the page's own
// load listeners change the head, so the load ends a navigation without a request of its own. The
// reports come before the load's event, on the same session; the watch ends with the load's task.
var TITLE_WORLD = "kiv-title";
var TITLE_BINDING = "kivTitle";
var TITLE_SCRIPT =
  "if(window===window.top)addEventListener(\"load\",()=>{const r=()=>{try{" + TITLE_BINDING + "(document.title)}catch{}};r();" +
  "if(document.head){const o=new MutationObserver(r);o.observe(document.head,{childList:true,subtree:true,characterData:true});" +
  "setTimeout(()=>o.disconnect(),0);}},{once:true});";

// The page scripts of click() and scrollTo(): they wait for the element across animation frames.
// A click waits until the element's box is visible, on screen, unmoved for two frames and not
// covered at its centre.
var SELECTOR_WAIT =
  "(async(s,t)=>{const d=performance.now()+t;let b=null;for(;;){const e=document.querySelector(s);" +
  "if(e){const r=e.getBoundingClientRect(),x=r.left+r.width/2,y=r.top+r.height/2;" +
  "if(r.width>0&&r.height>0&&x>=0&&y>=0&&x<innerWidth&&y<innerHeight){" +
  "if(b&&b[0]===r.left&&b[1]===r.top&&b[2]===r.width&&b[3]===r.height){const h=document.elementFromPoint(x,y);" +
  "if(h&&(h===e||e.contains(h)))return[x,y];}b=[r.left,r.top,r.width,r.height];}else b=null;}else b=null;" +
  "if(performance.now()>d)throw\"timeout waiting for '\"+s+\"' to be actionable\";" +
  "await new Promise(f=>requestAnimationFrame(f));}})";
var SCROLL_WAIT =
  "(async(s,t,k)=>{const d=performance.now()+t;for(;;){const e=document.querySelector(s);" +
  "if(e){e.scrollIntoView({block:k,behavior:\"instant\"});return;}" +
  "if(performance.now()>d)throw\"timeout waiting for '\"+s+\"'\";await new Promise(f=>requestAnimationFrame(f));}})";

function codeError(Base, code, message) {
  var error = new Base(message);
  error.code = code;
  return error;
}

function invalidArgType(message) {
  return codeError(TypeError, "ERR_INVALID_ARG_TYPE", message);
}

function invalidArgValue(message) {
  return codeError(TypeError, "ERR_INVALID_ARG_VALUE", message);
}

function closedError(method) {
  return @makeErrorWithCode(ERR_INVALID_STATE, "WebView." + method + ": view is closed");
}

function isObject(value) {
  return (typeof value === "object" && value !== null) || typeof value === "function";
}

// ---- the process-wide Chrome connection ----

var connection = {
  transport: TRANSPORT_NONE,
  closed: false,
  process: null,
  input: null,
  output: null,
  readParts: [],
  webSocket: null,
  webSocketOpen: false,
  preOpenQueue: [],
  launchOnEarlyClose: false,
  launchProfileDir: "",
  launchStdout: 0,
  launchStderr: 0,
  pipeClosed: false,
  nextRequestId: 1,
  nextViewId: 1,
  pending: new MapClass(),
  views: new MapClass(),
  sessions: new MapClass(),
  keepingAlive: false,
};

var exitHookInstalled = false;

function killChrome() {
  var child = connection.process;
  if (child && child.exitCode === null && child.signalCode === null) {
    // Chrome leads a process group of its own with its helpers (zygotes, renderers): all of them
    // go at once, so none outlives the runtime.
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      try {
        child.kill("SIGKILL");
      } catch {}
    }
  }
}

function temporaryDirectory() {
  var fromEnv = process.env.KIV_TMPDIR;
  return fromEnv ? fromEnv : require("node:os").tmpdir();
}

function resetConnection() {
  connection.closed = false;
  connection.readParts = [];
  connection.preOpenQueue = [];
  connection.webSocket = null;
  connection.webSocketOpen = false;
  connection.launchOnEarlyClose = false;
  connection.pipeClosed = false;
}

function launchPipe(profileDir, path, argv, stdoutChoice, stderrChoice) {
  if (connection.transport !== TRANSPORT_NONE && !connection.closed)
    return true;
  if (connection.closed)
    resetConnection();
  // A Chrome launched before and not yet reaped still owns the profile and the pipe.
  if (connection.process)
    return fail();
  var executable = native.findChrome(path || "");
  if (!executable)
    return fail();
  var fs = require("node:fs");
  try {
    fs.accessSync(executable, fs.constants.X_OK);
  } catch {
    return fail();
  }
  if (!profileDir) {
    try {
      profileDir = fs.mkdtempSync(require("node:path").join(temporaryDirectory(), "kiv-chrome-"));
    } catch {
      return fail();
    }
  }
  var args = ["--user-data-dir=" + profileDir];
  var fixed = native.chromeArguments();
  for (var i = 0; i < fixed.length; i++) args.push(fixed[i]);
  // Chrome refuses to run as root with its sandbox.
  if (process.getuid?.() === 0)
    args.push("--no-sandbox");
  for (var j = 0; j < argv.length; j++) args.push(argv[j]);
  var child;
  try {
    child = require("node:child_process").spawn(executable, args, {
      stdio: ["ignore", stdoutChoice ? "inherit" : "ignore", stderrChoice ? "inherit" : "ignore", "pipe", "pipe"],
      detached: true,
    });
  } catch {
    return fail();
  }
  if (!child.pid)
    return fail();
  connection.transport = TRANSPORT_PIPE;
  connection.process = child;
  // Chrome reads commands from its descriptor 3 and writes replies to 4.
  connection.input = child.stdio[3];
  connection.output = child.stdio[4];
  connection.output.on("data", onPipeData);
  connection.output.on("close", onPipeClose);
  connection.output.on("error", () => {});
  connection.input.on("error", () => {});
  child.on("error", () => {});
  child.on("exit", (code, signal) => onChromeExit(child, signal));
  // The views and pending requests decide whether the process stays alive, not the child.
  child.unref();
  connection.output.unref();
  connection.input.unref?.();
  connection.keepingAlive = false;
  if (!exitHookInstalled) {
    exitHookInstalled = true;
    process.on("exit", killChildren);
  }
  return true;

  function fail() {
    connection.closed = true;
    connection.transport = TRANSPORT_NONE;
    return false;
  }
}

function connectWebSocket(url, launchOnEarlyClose, profileDir, stdoutChoice, stderrChoice) {
  if (connection.transport !== TRANSPORT_NONE && !connection.closed)
    return true;
  if (connection.closed)
    resetConnection();
  connection.transport = TRANSPORT_WEBSOCKET;
  connection.launchOnEarlyClose = launchOnEarlyClose;
  if (launchOnEarlyClose) {
    connection.launchProfileDir = profileDir;
    connection.launchStdout = stdoutChoice;
    connection.launchStderr = stderrChoice;
  }
  var socket;
  try {
    socket = new WebSocket(url);
  } catch {
    connection.closed = true;
    connection.transport = TRANSPORT_NONE;
    return false;
  }
  connection.webSocket = socket;
  socket.onopen = () => {
    if (connection.webSocket !== socket)
      return;
    connection.webSocketOpen = true;
    var queue = connection.preOpenQueue;
    connection.preOpenQueue = [];
    for (var i = 0; i < queue.length; i++) {
      var entry = queue[i];
      if (socket.readyState === 1 && (entry[0] === 0 || connection.pending.has(entry[0])))
        socket.send(entry[1]);
    }
  };
  socket.onmessage = event => {
    if (connection.webSocket === socket)
      dispatchText(typeof event.data === "string" ? event.data : bufferFrom(event.data).toString("utf8"));
  };
  socket.onclose = event => {
    if (connection.webSocket !== socket)
      return;
    var everOpened = connection.webSocketOpen;
    var fallBack = connection.launchOnEarlyClose;
    connection.webSocket = null;
    connection.webSocketOpen = false;
    connection.launchOnEarlyClose = false;
    if (fallBack && !everOpened) {
      connection.transport = TRANSPORT_NONE;
      var queue = connection.preOpenQueue;
      connection.preOpenQueue = [];
      if (launchPipe(connection.launchProfileDir, "", [], connection.launchStdout, connection.launchStderr)) {
        for (var i = 0; i < queue.length; i++) {
          if (queue[i][0] === 0 || connection.pending.has(queue[i][0]))
            writePipe(queue[i][1]);
        }
        updateKeepAlive();
        return;
      }
      connection.closed = false;
    }
    failAll("Chrome WebSocket closed (code " + (event.code | 0) + ")");
  };
  return true;
}

function writePipe(text) {
  if (connection.closed || !connection.input)
    return;
  connection.input.write(text + "\0");
}

// Puts one finished message on the transport; `id` is 0 when no reply is awaited.
function transmit(id, text) {
  if (connection.transport === TRANSPORT_WEBSOCKET) {
    if (connection.webSocketOpen) {
      if (connection.webSocket.readyState === 1)
        connection.webSocket.send(text);
    } else {
      connection.preOpenQueue.push([id, text]);
    }
    return;
  }
  writePipe(text);
}

function message(id, method, session, params) {
  return session
    ? '{"id":' + id + ',"method":"' + method + '","sessionId":"' + session + '","params":' + params + "}"
    : '{"id":' + id + ',"method":"' + method + '","params":' + params + "}";
}

function chromeUnavailable() {
  return connection.closed || connection.transport === TRANSPORT_NONE;
}

// Sends a command that no reply waits for.
function post(method, session, params) {
  var id = connection.nextRequestId++;
  transmit(0, message(id, method, session, params));
}

// Sends a command whose reply runs `step` for the view's `slot`, which holds the new promise.
function sendCommand(record, slot, step, method, params) {
  if (chromeUnavailable())
    return Promise.reject(new Error("Chrome connection is not available"));
  var settle;
  var promise = new Promise((resolve, reject) => {
    settle = [resolve, reject];
  });
  record.slots[slot] = settle;
  record.pendingCount++;
  if (slot === SLOT_NAVIGATION)
    record.navigationWait = WAIT_NONE;
  var id = connection.nextRequestId++;
  connection.pending.set(id, { step, slot, record, commit: record.commits });
  transmit(id, message(id, method, record.sessionId, params));
  updateKeepAlive();
  return promise;
}

// Sends the next command of a chain, for the same slot and promise.
function continueCommand(record, slot, step, method, session, params) {
  var id = connection.nextRequestId++;
  connection.pending.set(id, { step, slot, record, commit: record.commits });
  transmit(id, message(id, method, session, params));
}

function settleSlot(record, slot, ok, value) {
  var settle = record.slots[slot];
  if (!settle)
    return;
  record.slots[slot] = null;
  record.pendingCount--;
  if (ok)
    settle[0](value);
  else
    settle[1](value);
}

function rejectSlots(record, count, error) {
  for (var slot = 0; slot < count; slot++) settleSlot(record, slot, false, error);
}

function updateKeepAlive() {
  var active = connection.views.size > 0 || connection.pending.size > 0;
  if (active !== connection.keepingAlive) {
    connection.keepingAlive = active;
    var output = connection.output;
    if (output && connection.transport === TRANSPORT_PIPE) {
      if (active)
        output.ref();
      else
        output.unref();
    }
  }
  // An idle WebSocket is closed; the next Chrome view opens a new one.
  if (!active && connection.transport === TRANSPORT_WEBSOCKET && connection.webSocket) {
    var socket = connection.webSocket;
    connection.webSocket = null;
    connection.webSocketOpen = false;
    connection.launchOnEarlyClose = false;
    connection.transport = TRANSPORT_NONE;
    try {
      socket.close();
    } catch {}
  }
}

function failAll(reason) {
  if (connection.closed)
    return;
  connection.closed = true;
  var output = connection.output;
  connection.input = null;
  connection.output = null;
  if (output) {
    output.removeListener("data", onPipeData);
    output.destroy();
  }
  var socket = connection.webSocket;
  connection.webSocket = null;
  if (socket) {
    socket.onopen = socket.onmessage = socket.onclose = null;
    try {
      socket.close();
    } catch {}
  }
  connection.transport = TRANSPORT_NONE;
  connection.webSocketOpen = false;
  connection.preOpenQueue = [];
  connection.readParts = [];
  var error = new Error(reason);
  var pending = connection.pending;
  connection.pending = new MapClass();
  for (var entry of pending.values()) {
    if (!entry.record.closed)
      settleSlot(entry.record, entry.slot, false, error);
  }
  connection.sessions.clear();
  connection.views.clear();
  updateKeepAlive();
}

function onPipeData(chunk) {
  var start = 0;
  var end = chunk.indexOf(0);
  if (end < 0) {
    connection.readParts.push(chunk);
    return;
  }
  var parts = connection.readParts;
  if (parts.length) {
    parts.push(chunk.subarray(0, end));
    connection.readParts = [];
    dispatchText(bufferConcat(parts).toString("utf8"));
    start = end + 1;
    end = chunk.indexOf(0, start);
  }
  while (end >= 0) {
    dispatchText(chunk.toString("utf8", start, end));
    if (connection.closed)
      return;
    start = end + 1;
    end = chunk.indexOf(0, start);
  }
  if (start < chunk.length)
    connection.readParts.push(chunk.subarray(start));
}

function onPipeClose() {
  connection.pipeClosed = true;
  var child = connection.process;
  // Chrome's own exit says why; it follows the pipe's close.
  if (child && child.exitCode === null && child.signalCode === null)
    return;
  failAll("Chrome process closed the pipe");
}

function onChromeExit(child, signal) {
  if (connection.process === child)
    connection.process = null;
  if (connection.closed || connection.transport !== TRANSPORT_PIPE)
    return;
  var number = signal ? require("node:os").constants.signals[signal] | 0 : 0;
  failAll(number ? "Chrome killed by signal " + number : "Chrome exited");
}

function killChildren() {
  killChrome();
  if (webkit)
    webkit.kill();
}

// ---- replies and events ----

function dispatchText(text) {
  if (!text)
    return;
  var parsed;
  try {
    parsed = JSONParse(text);
  } catch {
    return;
  }
  if (!isObject(parsed))
    return;
  try {
    var id = parsed.id;
    if (typeof id === "number" && id > 0)
      dispatchReply(id, parsed);
    else
      dispatchCdpEvent(parsed);
  } catch (error) {
    // A callback's exception is the script's, reported after the message that caused it.
    queueMicrotask(() => {
      throw error;
    });
  }
}

function dispatchReply(id, reply) {
  var entry = connection.pending.get(id);
  if (!entry)
    return;
  connection.pending.delete(id);
  var record = entry.record;
  var slot = entry.slot;
  if (record.closed)
    return;
  var error = reply.error;
  if (error !== undefined) {
    // The page finished loading; only its title could not be read (a newer document took its
    // place meanwhile).
    if (entry.step === READ_TITLE)
      settleSlot(record, slot, true, undefined);
    else if (entry.step === SCREENSHOT_READY)
      captureScreenshot(record);
    else if (entry.step === SCREENSHOT && entry.commit !== record.commits) {
      recaptureScreenshot(record);
    } else if (entry.step === SCREENSHOT && record.slots[SLOT_NAVIGATION] && record.navigationWait !== WAIT_NONE) {
      // A capture refused while the page changes documents is taken of the document that comes
      // (at once when it came meanwhile).
      record.recapture = true;
    } else {
      var text = isObject(error) && typeof error.message === "string" && error.message ? error.message : "CDP error";
      if (slot === SLOT_NAVIGATION)
        record.navigationWait = WAIT_NONE;
      settleSlot(record, slot, false, new Error(text));
    }
    updateKeepAlive();
    return;
  }
  var result = isObject(reply.result) ? reply.result : {};
  switch (entry.step) {
    case CREATE_TARGET:
      record.targetId = typeof result.targetId === "string" ? result.targetId : "";
      continueCommand(record, slot, ATTACH_TO_TARGET, "Target.attachToTarget", "",
        '{"targetId":' + JSONStringify(record.targetId) + ',"flatten":true}');
      break;
    case ATTACH_TO_TARGET:
      record.sessionId = typeof result.sessionId === "string" ? result.sessionId : "";
      if (!connection.sessions.has(record.sessionId))
        connection.sessions.set(record.sessionId, record.viewId);
      continueCommand(record, slot, ENABLE_PAGE, "Page.enable", record.sessionId, "{}");
      break;
    case ENABLE_PAGE: {
      post("Runtime.enable", record.sessionId, "{}");
      post("Runtime.addBinding", record.sessionId, '{"name":"' + TITLE_BINDING + '","executionContextName":"' + TITLE_WORLD + '"}');
      post("Page.addScriptToEvaluateOnNewDocument", record.sessionId,
        '{"source":' + JSONStringify(TITLE_SCRIPT) + ',"worldName":"' + TITLE_WORLD + '"}');
      // The window's size includes the headless frame around the page: the view's size is the
      // page's viewport, as resize() sets it.
      post("Emulation.setDeviceMetricsOverride", record.sessionId, metricsParams(record.width, record.height));
      var url = record.pendingUrl;
      record.pendingUrl = "";
      awaitNewDocument(record, WAIT_NEW_DOCUMENT);
      continueCommand(record, slot, NAVIGATE, "Page.navigate", record.sessionId, '{"url":' + JSONStringify(url) + "}");
      break;
    }
    case NAVIGATE:
      if (typeof result.errorText === "string" && result.errorText) {
        record.loading = false;
        record.navigationWait = WAIT_NONE;
        if (record.recapture)
          recaptureScreenshot(record);
        settleSlot(record, slot, false, new Error(result.errorText));
        callNavigationCallback(record.onNavigationFailed, new Error(result.errorText));
        break;
      }
      if (typeof result.frameId === "string" && result.frameId)
        record.mainFrameId = result.frameId;
      // No loader: the navigation stayed within the document, and no load follows.
      if (typeof result.loaderId !== "string" || !result.loaderId) {
        finishNavigation(record);
        break;
      }
      record.awaitedLoader = result.loaderId;
      record.navigationWait = WAIT_LOADER;
      // The document's load may have been reported before this reply.
      if (record.loadedLoader === result.loaderId)
        finishNavigation(record, true);
      break;
    case RELOAD:
    case GO_TO_HISTORY_ENTRY:
      break;
    case READ_TITLE:
    case REFRESH_TITLE: {
      var remote = result.result;
      record.title = isObject(remote) && typeof remote.value === "string" ? remote.value : "";
      if (entry.step === READ_TITLE)
        settleSlot(record, slot, true, undefined);
      break;
    }
    case GET_HISTORY: {
      var entries = result.entries;
      var target = (typeof result.currentIndex === "number" ? result.currentIndex | 0 : 0) + record.historyDelta;
      if (!ArrayIsArray(entries) || target < 0 || target >= entries.length) {
        settleSlot(record, slot, true, undefined);
        break;
      }
      var chosen = entries[target];
      var entryId = isObject(chosen) && typeof chosen.id === "number" ? chosen.id | 0 : 0;
      awaitNewDocument(record, WAIT_HISTORY);
      continueCommand(record, slot, GO_TO_HISTORY_ENTRY, "Page.navigateToHistoryEntry", record.sessionId,
        '{"entryId":' + entryId + "}");
      break;
    }
    case SCREENSHOT:
      settleScreenshot(record, slot, typeof result.data === "string" ? result.data : "");
      break;
    case SCREENSHOT_READY:
      record.freshDocument = false;
      captureScreenshot(record);
      break;
    case EVALUATE: {
      if (result.exceptionDetails !== undefined) {
        settleSlot(record, slot, false, exceptionToError(result.exceptionDetails));
        break;
      }
      var value = result.result;
      settleSlot(record, slot, true,
        !isObject(value) || !("value" in value) || value.type === "undefined" ? undefined : value.value);
      break;
    }
    case INPUT_EVENT:
    case KEY_UP:
    case INSERT_TEXT:
    case SET_DEVICE_METRICS:
      settleSlot(record, slot, true, undefined);
      break;
    case CLICK_SELECTOR: {
      if (result.exceptionDetails !== undefined) {
        settleSlot(record, slot, false, exceptionToError(result.exceptionDetails));
        break;
      }
      var point = isObject(result.result) ? result.result.value : undefined;
      var x = ArrayIsArray(point) && typeof point[0] === "number" ? MathFround(point[0]) : 0;
      var y = ArrayIsArray(point) && typeof point[1] === "number" ? MathFround(point[1]) : 0;
      var fields = mouseFields(x, y, record.clickButton, record.clickCount, record.clickModifiers);
      post("Input.dispatchMouseEvent", record.sessionId, '{"type":"mousePressed"' + fields);
      continueCommand(record, slot, INPUT_EVENT, "Input.dispatchMouseEvent", record.sessionId,
        '{"type":"mouseReleased"' + fields);
      break;
    }
    case SCROLL_TO_SELECTOR:
      if (result.exceptionDetails !== undefined)
        settleSlot(record, slot, false, exceptionToError(result.exceptionDetails));
      else
        settleSlot(record, slot, true, undefined);
      break;
    case RAW_COMMAND:
      settleSlot(record, slot, true, reply.result);
      break;
  }
  updateKeepAlive();
}

// The navigation in the slot waits for the load of a document other than the one shown now.
function awaitNewDocument(record, wait) {
  record.navigationWait = wait;
  record.leavingLoader = record.committedLoader;
}

// Whether the load of the document of `loaderId` ends the navigation in the slot.
function loadEndsNavigation(record, loaderId) {
  switch (record.navigationWait) {
    case WAIT_NEW_DOCUMENT:
    case WAIT_HISTORY:
      return loaderId !== record.leavingLoader;
    case WAIT_LOADER:
      return loaderId === record.awaitedLoader;
  }
  return false;
}

// The awaited document has loaded (or the navigation stayed within the document): the navigation
// resolves with the title the load reported, else once the title has been read again.
function finishNavigation(record, loaded) {
  record.navigationWait = WAIT_NONE;
  record.loading = false;
  // The load brought the title along: nothing left to ask. A move within the document asks, and
  // its own event (the new URL) comes before the answer.
  if (loaded && record.loadTitle !== null) {
    record.title = record.loadTitle;
    settleSlot(record, SLOT_NAVIGATION, true, undefined);
    return;
  }
  continueCommand(record, SLOT_NAVIGATION, READ_TITLE, "Runtime.evaluate", record.sessionId,
    '{"expression":"document.title","returnByValue":true}');
}

function mouseFields(x, y, button, count, modifiers) {
  return ',"x":' + x + ',"y":' + y + ',"button":"' + (BUTTONS[button] || "left") + '","clickCount":' + count +
    ',"modifiers":' + native.chromeModifiers(modifiers) + "}";
}

function metricsParams(width, height) {
  return '{"width":' + width + ',"height":' + height + ',"deviceScaleFactor":1,"mobile":false}';
}

function settleScreenshot(record, slot, data) {
  var encoding = record.screenshotEncoding;
  if (encoding === 2) {
    settleSlot(record, slot, true, data);
    return;
  }
  var bytes = bufferFrom(data, "base64");
  if (data.length && !bytes.length) {
    settleSlot(record, slot, false, new Error("screenshot: invalid base64"));
    return;
  }
  if (encoding === 1) {
    settleSlot(record, slot, true, bytes);
    return;
  }
  if (encoding === 3) {
    var region = native.writeSharedMemory(bytes);
    if (typeof region === "string")
      settleSlot(record, slot, false, new Error(region));
    else
      settleSlot(record, slot, true, region);
    return;
  }
  settleSlot(record, slot, true, new BlobClass([bytes], { type: IMAGE_TYPES[record.screenshotFormat] || "image/png" }));
}

// The script Error of an exception thrown in the page: the first line of its description without
// a leading error name, the whole description as its stack.
function exceptionToError(details) {
  if (!isObject(details))
    return new Error("JavaScript exception");
  var exception = isObject(details.exception) ? details.exception : {};
  var text = "";
  if (typeof exception.description === "string" && exception.description)
    text = exception.description;
  else if (typeof exception.value === "string" && exception.value)
    text = exception.value;
  else if (typeof details.text === "string" && details.text)
    text = details.text;
  else
    text = "JavaScript exception";
  var line = text;
  var lineEnd = line.indexOf("\n");
  if (lineEnd >= 0)
    line = line.slice(0, lineEnd);
  var colon = line.indexOf(": ");
  if (colon >= 0 && colon <= 31)
    line = line.slice(colon + 2);
  var error = new Error(line);
  error.stack = text;
  error.line = (typeof details.lineNumber === "number" ? details.lineNumber | 0 : 0) + 1;
  error.column = (typeof details.columnNumber === "number" ? details.columnNumber | 0 : 0) + 1;
  if (typeof details.url === "string" && details.url)
    error.sourceURL = details.url;
  return error;
}

function viewOfSession(sessionId) {
  var viewId = connection.sessions.get(sessionId);
  if (viewId === undefined)
    return null;
  var reference = connection.views.get(viewId);
  var view = reference ? reference.deref() : undefined;
  if (!view) {
    connection.views.delete(viewId);
    connection.sessions.delete(sessionId);
    return null;
  }
  return view;
}

function dispatchCdpEvent(event) {
  var method = event.method;
  var sessionId = event.sessionId;
  if (typeof sessionId !== "string" || !sessionId) {
    if (method === "Target.detachedFromTarget" && isObject(event.params))
      detachSession(event.params.sessionId);
    return;
  }
  var view = viewOfSession(sessionId);
  if (!view)
    return;
  var record = recordOf(view);
  var params = event.params;
  switch (method) {
    case "Page.frameNavigated": {
      var frame = isObject(params) ? params.frame : undefined;
      // A frame inside the page has a parent: the view follows its top frame only.
      if (!isObject(frame) || frame.parentId !== undefined)
        return;
      if (typeof frame.id === "string")
        record.mainFrameId = frame.id;
      record.committedLoader = typeof frame.loaderId === "string" ? frame.loaderId : "";
      record.loadTitle = null;
      record.commits++;
      record.freshDocument = true;
      answerOvertaken(record);
      if (typeof frame.url === "string") {
        record.url = frame.url;
        callNavigationCallback(record.onNavigated, frame.url);
      }
      // A page restored from the back-forward cache fires no load of its own.
      if (params.type === "BackForwardCacheRestore" && loadEndsNavigation(record, record.committedLoader)) {
        record.loadedLoader = record.committedLoader;
        finishNavigation(record);
      }
      return;
    }
    case "Page.navigatedWithinDocument": {
      if (!isObject(params) || params.frameId !== record.mainFrameId || typeof params.url !== "string")
        break;
      record.url = params.url;
      callNavigationCallback(record.onNavigated, params.url);
      if (record.navigationWait === WAIT_HISTORY)
        finishNavigation(record);
      break;
    }
    case "Page.loadEventFired": {
      // The load belongs to the document committed last; it ends the navigation only when that
      // is the document the navigation committed, and otherwise only refreshes the title.
      var loaderId = record.committedLoader;
      record.loadedLoader = loaderId;
      record.freshDocument = false;
      if (loadEndsNavigation(record, loaderId)) {
        finishNavigation(record, true);
        return;
      }
      if (!record.slots[SLOT_NAVIGATION])
        record.loading = false;
      if (record.loadTitle !== null) {
        record.title = record.loadTitle;
        return;
      }
      continueCommand(record, SLOT_NONE, REFRESH_TITLE, "Runtime.evaluate", record.sessionId,
        '{"expression":"document.title","returnByValue":true}');
      return;
    }
    case "Runtime.bindingCalled":
      // Only the view's own world has the binding; a report belongs to the document committed last.
      if (isObject(params) && params.name === TITLE_BINDING && typeof params.payload === "string")
        record.loadTitle = params.payload;
      return;
    case "Runtime.consoleAPICalled":
      if (record.consoleIsGlobal || record.consoleCallback)
        forwardConsole(record, params);
      return;
    case "Inspector.targetCrashed":
      // A crashed page stays attached but answers nothing again: fail it as a detached one.
      detachSession(sessionId);
      return;
  }
  if (typeof method === "string" && listenerCount(view, method) > 0) {
    view.dispatchEvent(new MessageEventClass(method, { data: params }));
  }
}

function callNavigationCallback(callback, value) {
  if (typeof callback !== "function")
    return;
  try {
    callback(value, undefined);
  } catch (error) {
    queueMicrotask(() => {
      throw error;
    });
  }
}

function remoteValue(remote) {
  if (!isObject(remote))
    return undefined;
  switch (remote.type) {
    case "string":
      return typeof remote.value === "string" ? remote.value : "";
    case "number":
      return typeof remote.value === "number" ? remote.value : 0;
    case "boolean":
      return remote.value === true;
    case "undefined":
      return undefined;
    case "bigint":
    case "symbol":
      return typeof remote.description === "string" ? remote.description : "";
    default:
      return remote;
  }
}

var CONSOLE_LEVELS = { error: "error", assert: "error", warning: "warn", debug: "debug", info: "info" };

function forwardConsole(record, params) {
  if (!isObject(params))
    return;
  var type = typeof params.type === "string" ? params.type : "";
  var args = ArrayIsArray(params.args) ? params.args : [];
  var values = [];
  for (var i = 0; i < args.length; i++) values.push(remoteValue(args[i]));
  if (record.consoleIsGlobal) {
    var level = CONSOLE_LEVELS[type] || "log";
    console[level](...values);
    return;
  }
  var callback = record.consoleCallback;
  if (typeof callback === "function")
    callback(type || "log", ...values);
}

function detachSession(sessionId) {
  if (typeof sessionId !== "string")
    return;
  var viewId = connection.sessions.get(sessionId);
  if (viewId === undefined)
    return;
  connection.sessions.delete(sessionId);
  var reference = connection.views.get(viewId);
  connection.views.delete(viewId);
  var view = reference ? reference.deref() : undefined;
  if (view) {
    var record = recordOf(view);
    rejectSlots(record, 5, new Error("page detached (crashed or closed)"));
    forgetPending(record);
    record.closed = true;
  }
  updateKeepAlive();
}

// A document committed while requests of the view were in flight. Chrome never answers an input
// event or a capture that the commit overtook (the document they were meant for is gone, the new
// one does not paint for them): the input operation fails as an evaluation across a navigation
// does, and the capture is asked again of the new document. Evaluations Chrome settles itself.
function answerOvertaken(record) {
  var recapture = false;
  for (var [id, entry] of connection.pending) {
    if (entry.record !== record || entry.commit === record.commits)
      continue;
    if (entry.step === SCREENSHOT || entry.step === SCREENSHOT_READY) {
      connection.pending.delete(id);
      recapture = true;
    } else if (entry.step === INPUT_EVENT || entry.step === KEY_UP || entry.step === INSERT_TEXT) {
      connection.pending.delete(id);
      settleSlot(record, entry.slot, false, new Error(NAVIGATED_AWAY));
    }
  }
  if (recapture || record.recapture)
    recaptureScreenshot(record);
}

// The new document's renderer answers a round trip once it is in place; a capture asked before
// that can wait for a frame that never comes.
function recaptureScreenshot(record) {
  record.recapture = false;
  if (record.slots[SLOT_SCREENSHOT])
    continueCommand(record, SLOT_SCREENSHOT, SCREENSHOT_READY, "Runtime.evaluate", record.sessionId, '{"expression":"0"}');
}

function captureScreenshot(record) {
  if (record.slots[SLOT_SCREENSHOT])
    continueCommand(record, SLOT_SCREENSHOT, SCREENSHOT, "Page.captureScreenshot", record.sessionId, record.screenshotParams);
}

function forgetPending(record) {
  for (var [id, entry] of connection.pending) {
    if (entry.record === record)
      connection.pending.delete(id);
  }
}

// ---- native back ends (WebKit) ----

// The WebKit host's binding once started, and its open views by view id, held weakly: a view
// collected without close() is closed in the host and no longer keeps the process alive. The
// records of views with ops in flight are held in `webkitBusy` until the last one settles.
var webkit = null;
var webkitViews = new MapClass();
var webkitBusy = new Set();
var webkitCollected = new FinalizationRegistry((viewId) => {
  if (webkitViews.delete(viewId))
    webkit.close(viewId);
});

function webkitRecord(viewId) {
  var reference = webkitViews.get(viewId);
  var view = reference ? reference.deref() : undefined;
  return view ? records.get(view) : undefined;
}

var WEBKIT_SETTLE = 0, WEBKIT_URL = 1, WEBKIT_TITLE = 2, WEBKIT_LOADING = 3, WEBKIT_NAVIGATED = 4,
  WEBKIT_CONSOLE = 5, WEBKIT_LOST = 6;
var OUTCOME_UNDEFINED = 0, OUTCOME_JSON = 1, OUTCOME_IMAGE = 2;
var NOT_RUNNING = "WebView host process is not running";

function webkitBackend() {
  if (webkit)
    return webkit;
  var binding = @lazy(webkit_binding);
  if (!binding.start(onWebKitEvent))
    return null;
  webkit = binding;
  return webkit;
}

// Sends one op of the view; its reply settles `slot`. A host that is not running rejects at once
// and leaves the slot free.
function sendWebKit(record, slot, op, text, a, b, c, d, e) {
  if (record.hostLost || !webkit.op(op, record.viewId, text, a, b, c, d, e))
    return Promise.reject(new Error(NOT_RUNNING));
  var settle;
  var promise = new Promise((resolve, reject) => {
    settle = [resolve, reject];
  });
  record.slots[slot] = settle;
  record.pendingCount++;
  webkitBusy.add(record);
  return promise;
}

function parseJSON(text) {
  if (!text)
    return undefined;
  try {
    return JSONParse(text);
  } catch {
    return undefined;
  }
}

// The page's exception text without its leading error name, as Chrome views give it.
function pageError(text) {
  var colon = text.indexOf(": ");
  var error = new Error(colon >= 0 && colon <= 31 && /^[A-Za-z]*Error$/.test(text.slice(0, colon)) ? text.slice(colon + 2) : text);
  return error;
}

function webkitScreenshot(record, name, bytes) {
  switch (record.screenshotEncoding) {
    case 1:
      return bytes;
    case 2:
      return bytes.toString("base64");
    case 3:
      return { name, size: bytes.length };
    default:
      return new BlobClass([bytes], { type: IMAGE_TYPES[record.screenshotFormat] || "image/png" });
  }
}

function forwardWebKitConsole(record, type, argumentsJSON) {
  if (!record.consoleIsGlobal && typeof record.consoleCallback !== "function")
    return;
  var values = parseJSON(argumentsJSON);
  if (!ArrayIsArray(values))
    values = [];
  if (record.consoleIsGlobal) {
    var level = type === "warn" ? "warn" : CONSOLE_LEVELS[type] || "log";
    console[level](...values);
    return;
  }
  record.consoleCallback(type || "log", ...values);
}

// The WebKit back end's replies and events, in the order the host sent them.
function onWebKitEvent(event, viewId, a, b, c, d) {
  if (event === WEBKIT_LOST) {
    var error = new Error(a);
    var lost = [];
    for (var id of webkitViews.keys()) {
      var open = webkitRecord(id);
      if (open)
        lost.push(open);
    }
    webkitViews.clear();
    webkitBusy.clear();
    for (var i = 0; i < lost.length; i++) {
      lost[i].loading = false;
      lost[i].hostLost = true;
      rejectSlots(lost[i], 5, error);
    }
    return;
  }
  var record = webkitRecord(viewId);
  if (!record || record.closed)
    return;
  switch (event) {
    case WEBKIT_SETTLE:
      if (b === OUTCOME_UNDEFINED)
        settleSlot(record, a, true, undefined);
      else if (b === OUTCOME_JSON)
        settleSlot(record, a, true, parseJSON(c));
      else if (b === OUTCOME_IMAGE)
        settleSlot(record, a, true, webkitScreenshot(record, c, d));
      else
        settleSlot(record, a, false, a === SLOT_EVALUATE ? pageError(c) : new Error(c));
      if (record.pendingCount === 0)
        webkitBusy.delete(record);
      return;
    case WEBKIT_URL:
      record.url = a;
      return;
    case WEBKIT_TITLE:
      record.title = a;
      return;
    case WEBKIT_LOADING:
      record.loading = a;
      return;
    case WEBKIT_NAVIGATED:
      if (b)
        callNavigationCallback(record.onNavigationFailed, new Error(b));
      else if (typeof record.onNavigated === "function")
        callNavigationCallback((url) => record.onNavigated(url, record.title), a);
      return;
    case WEBKIT_CONSOLE:
      forwardWebKitConsole(record, a, b);
      return;
  }
}

function openWebKitView(record, settings) {
  record.backend = BACKEND_WEBKIT;
  record.viewId = webkit.open(settings.width, settings.height, settings.directory, settings.stdout, settings.stderr);
  if (!record.viewId)
    throw noWebKit();
}

// ---- the class ----

var records = new WeakMap();

// A view collected without close() leaves the registries, so that it no longer keeps the process
// alive; its page stays open in the browser. A view with work pending is held by its requests.
var collected = new FinalizationRegistry(viewId => {
  if (!connection.views.has(viewId))
    return;
  connection.views.delete(viewId);
  for (var [sessionId, owner] of connection.sessions) {
    if (owner === viewId)
      connection.sessions.delete(sessionId);
  }
  updateKeepAlive();
});

function recordOf(view) {
  return records.get(view);
}

// The record of a receiver that may be anything; undefined for one that is no WebView.
function receiverRecord(value) {
  return isObject(value) ? records.get(value) : undefined;
}

// The record of a receiver, or throws ERR_INVALID_THIS; then the closed check.
function openRecord(view, method) {
  var record = receiverRecord(view);
  if (!record)
    throw @makeErrorWithCode(ERR_INVALID_THIS, "WebView");
  if (record.closed)
    throw closedError(method);
  return record;
}

function checkBusy(record, slot) {
  if (record.slots[slot])
    throw @makeErrorWithCode(ERR_INVALID_STATE, BUSY_WORDS[slot] + " is already pending");
}

function newRecord() {
  return {
    backend: BACKEND_WEBKIT,
    viewId: 0,
    width: 0,
    height: 0,
    closed: false,
    url: "",
    title: "",
    // The title the top document reported at its load (null until it has).
    loadTitle: null,
    loading: false,
    sessionId: "",
    targetId: "",
    pendingUrl: "",
    clickButton: 0,
    clickModifiers: 0,
    clickCount: 1,
    historyDelta: 0,
    screenshotFormat: 0,
    screenshotEncoding: 0,
    onNavigated: null,
    onNavigationFailed: null,
    consoleCallback: null,
    consoleIsGlobal: false,
    slots: [null, null, null, null, null],
    pendingCount: 0,
    mainFrameId: "",
    committedLoader: "",
    loadedLoader: "",
    leavingLoader: "",
    awaitedLoader: "",
    navigationWait: WAIT_NONE,
    commits: 0,
    screenshotParams: "",
    recapture: false,
    // The document committed last has not yet been reached through its renderer nor loaded.
    freshDocument: false,
    hostLost: false,
  };
}

function sizeOption(value, fallback) {
  return typeof value === "number" ? (value | 0) >>> 0 : fallback;
}

function checkSize(name, value) {
  if (value < 1 || value > MAX_SIZE)
    throw @makeErrorWithCode(ERR_OUT_OF_RANGE, name, ">= 1 && <= 16384", value);
}

function stdioOption(value, name) {
  if (value === undefined)
    return 0;
  if (value === "inherit")
    return 1;
  if (value === "ignore")
    return 0;
  var text = "backend." + name + ' must be "inherit" or "ignore"';
  throw typeof value === "string" ? invalidArgValue(text) : invalidArgType(text);
}

var BACKEND_TYPE_TEXT = 'backend.type must be "webkit" or "chrome"';

function backendOfName(name) {
  if (name === "chrome")
    return BACKEND_CHROME;
  if (name === "webkit")
    return BACKEND_WEBKIT;
  throw invalidArgValue(BACKEND_TYPE_TEXT);
}

// Reads and checks the options in their documented order.
function readOptions(options) {
  var settings = {
    width: 800,
    height: 600,
    backend: BACKEND_WEBKIT,
    path: "",
    url: undefined,
    argv: [],
    stdout: 0,
    stderr: 0,
    firstUrl: "",
    console: undefined,
    directory: "",
  };
  if (!isObject(options))
    return settings;
  settings.width = sizeOption(options.width, 800);
  settings.height = sizeOption(options.height, 600);
  if (options.headless === false)
    throw codeError(Error, "ERR_METHOD_NOT_IMPLEMENTED", "headless: false is not yet implemented");
  var backend = options.backend;
  if (typeof backend === "string") {
    settings.backend = backendOfName(backend);
  } else if (isObject(backend)) {
    var type = backend.type;
    if (typeof type !== "string")
      throw invalidArgType("backend.type must be a string");
    settings.backend = backendOfName(type);
    var path = backend.path;
    if (path !== undefined && typeof path !== "string")
      throw invalidArgType("backend.path must be a string");
    settings.path = path || "";
    var url = backend.url;
    if (url !== undefined && url !== false && typeof url !== "string")
      throw invalidArgType("backend.url must be a ws:// string or false");
    if (typeof url === "string") {
      if (type !== "chrome")
        throw invalidArgValue('backend.url requires type: "chrome"');
      if (!url.startsWith("ws://") && !url.startsWith("wss://"))
        throw invalidArgValue(
          "backend.url must be a ws:// URL (read DevToolsActivePort from Chrome's profile dir, or omit url to auto-detect)");
    }
    settings.url = url;
    var argv = backend.argv;
    if (argv !== undefined) {
      if (!ArrayIsArray(argv))
        throw invalidArgType("backend.argv must be an array of strings");
      var copied = [];
      for (var i = 0, length = argv.length; i < length; i++) {
        var element = argv[i];
        if (typeof element !== "string")
          throw invalidArgType("backend.argv entries must be strings");
        copied.push(element);
      }
      settings.argv = copied;
    }
    if (typeof url === "string" && url && (settings.path || settings.argv.length))
      throw invalidArgValue(
        "backend.url (connect mode) cannot be combined with backend.path or backend.argv (spawn mode)");
    settings.stdout = stdioOption(backend.stdout, "stdout");
    settings.stderr = stdioOption(backend.stderr, "stderr");
  }
  var firstUrl = options.url;
  if (firstUrl !== undefined && typeof firstUrl !== "string")
    throw invalidArgType("url must be a string");
  settings.firstUrl = firstUrl || "";
  var consoleOption = options.console;
  if (consoleOption !== undefined) {
    if (consoleOption === globalThis.console)
      settings.console = true;
    else if (typeof consoleOption === "function")
      settings.console = consoleOption;
    else
      throw invalidArgType("console must be globalThis.console or a function");
  }
  var dataStore = options.dataStore;
  if (typeof dataStore === "string") {
    if (dataStore !== "ephemeral")
      throw invalidArgValue('dataStore must be "ephemeral" or { directory: string }');
  } else if (isObject(dataStore)) {
    var directory = dataStore.directory;
    if (typeof directory !== "string")
      throw invalidArgType("dataStore.directory must be a string");
    settings.directory = directory;
  }
  checkSize("width", settings.width);
  checkSize("height", settings.height);
  return settings;
}

var SPAWN_FAILED = "Failed to spawn Chrome (set KIV_CHROME_PATH, backend.path, or install Chrome/Chromium)";

function startChrome(settings) {
  var url = settings.url;
  if (typeof url === "string" && url) {
    if (!connectWebSocket(url, false, "", 0, 0))
      throw @makeErrorWithCode(ERR_DLOPEN_FAILED, "Failed to connect to Chrome (check backend.url is a valid ws:// debugger endpoint)");
    return;
  }
  var launched;
  if (url === false || settings.path || settings.argv.length) {
    launched = launchPipe(settings.directory, settings.path, settings.argv, settings.stdout, settings.stderr);
  } else if (connection.transport !== TRANSPORT_NONE && !connection.closed) {
    launched = true;
  } else {
    var address = native.detectRunningChrome();
    launched = address
      ? connectWebSocket(address, true, settings.directory, settings.stdout, settings.stderr)
      : launchPipe(settings.directory, "", [], settings.stdout, settings.stderr);
  }
  if (!launched)
    throw @makeErrorWithCode(ERR_DLOPEN_FAILED, SPAWN_FAILED);
}

function startNavigation(record, url) {
  var promise;
  if (record.backend === BACKEND_WEBKIT) {
    promise = sendWebKit(record, SLOT_NAVIGATION, "navigate", url);
  } else if (record.sessionId) {
    promise = sendCommand(record, SLOT_NAVIGATION, NAVIGATE, "Page.navigate", '{"url":' + JSONStringify(url) + "}");
    if (record.slots[SLOT_NAVIGATION])
      awaitNewDocument(record, WAIT_NEW_DOCUMENT);
  } else {
    record.pendingUrl = url;
    promise = sendCommand(record, SLOT_NAVIGATION, CREATE_TARGET, "Target.createTarget",
      '{"url":"about:blank","newWindow":true,"width":' + record.width + ',"height":' + record.height + "}");
  }
  if (record.slots[SLOT_NAVIGATION])
    record.loading = true;
  return promise;
}

function readModifiers(list) {
  if (!ArrayIsArray(list))
    return 0;
  var bits = 0;
  for (var i = 0, length = list.length; i < length; i++) bits |= native.modifierBit(String(list[i]));
  return bits;
}

function readTimeout(value) {
  if (typeof value !== "number")
    return DEFAULT_TIMEOUT;
  if (!(value > 0))
    return 0;
  return value >= 4294967295 ? 4294967295 : MathTrunc(value);
}

function readClickOptions(options) {
  var click = { button: 0, modifiers: 0, count: 1, timeout: DEFAULT_TIMEOUT };
  if (!isObject(options))
    return click;
  var button = options.button;
  click.button = button === "right" ? 1 : button === "middle" ? 2 : 0;
  click.modifiers = readModifiers(options.modifiers);
  var count = options.clickCount;
  if (typeof count === "number") {
    count |= 0;
    click.count = count < 1 ? 1 : count > 3 ? 3 : count;
  }
  click.timeout = readTimeout(options.timeout);
  return click;
}

function noWebKit() {
  return @makeErrorWithCode(ERR_DLOPEN_FAILED, "Failed to spawn WebView host process");
}

// A function rather than a class: a call without `new` throws the runtime's coded error, and a
// subclass's instances get the subclass's prototype through `new.target`.
function WebView(options) {
  if (new.target === undefined)
    throw codeError(TypeError, "ERR_ILLEGAL_CONSTRUCTOR", "Class constructor WebView cannot be invoked without 'new'");
  var settings = readOptions(options);
  if (settings.backend !== BACKEND_CHROME) {
    var backend = webkitBackend();
    if (!backend)
      throw noWebKit();
  } else {
    startChrome(settings);
  }
  var view = ReflectConstruct(EventTargetClass, [], new.target);
  var record = newRecord();
  record.width = settings.width;
  record.height = settings.height;
  if (settings.backend !== BACKEND_CHROME) {
    openWebKitView(record, settings);
  } else {
    record.backend = BACKEND_CHROME;
    record.viewId = connection.nextViewId++;
  }
  // The record holds its view while a request of it is pending, so an unreferenced view with
  // work in flight is not collected before its promises settle.
  record.view = view;
  records.set(view, record);
  if (record.backend === BACKEND_CHROME) {
    connection.views.set(record.viewId, new WeakRefClass(view));
    collected.register(view, record.viewId);
    updateKeepAlive();
  } else {
    webkitViews.set(record.viewId, new WeakRefClass(view));
    webkitCollected.register(view, record.viewId);
  }
  if (settings.console === true)
    record.consoleIsGlobal = true;
  else if (settings.console)
    record.consoleCallback = settings.console;
  if (settings.firstUrl)
    startNavigation(record, settings.firstUrl).catch(() => {});
  return view;
}

var methods = {
  navigate(url) {
    var record = openRecord(this, "navigate");
    if (typeof url !== "string")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "url", "string", url);
    checkBusy(record, SLOT_NAVIGATION);
    return startNavigation(record, url);
  },

  evaluate(script) {
    var record = openRecord(this, "evaluate");
    if (typeof script !== "string")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "script", "string", script);
    checkBusy(record, SLOT_EVALUATE);
    if (record.backend === BACKEND_WEBKIT)
      return sendWebKit(record, SLOT_EVALUATE, "evaluate", script);
    return sendCommand(record, SLOT_EVALUATE, EVALUATE, "Runtime.evaluate",
      '{"expression":' + JSONStringify("(async()=>{return await (" + script + ")})()") +
        ',"returnByValue":true,"awaitPromise":true}');
  },

  screenshot() {
    var record = openRecord(this, "screenshot");
    var options = arguments[0];
    var format = 0, quality = 80, encoding = 0;
    if (isObject(options)) {
      var formatName = options.format;
      if (formatName !== undefined) {
        if (typeof formatName !== "string")
          throw invalidArgType("format must be a string");
        format = FORMATS.indexOf(formatName);
        if (format < 0)
          throw invalidArgValue('format must be "png", "jpeg", or "webp"');
        if (format === 2 && record.backend !== BACKEND_CHROME)
          throw codeError(Error, "ERR_METHOD_NOT_IMPLEMENTED", 'format: "webp" requires backend: "chrome"');
      }
      var qualityValue = options.quality;
      if (qualityValue !== undefined) {
        if (typeof qualityValue !== "number")
          throw invalidArgType("quality must be a number");
        if (!(qualityValue >= 0 && qualityValue <= 100))
          throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "quality", ">= 0 && <= 100", qualityValue);
        quality = MathTrunc(qualityValue) | 0;
      }
      var encodingName = options.encoding;
      if (encodingName !== undefined) {
        if (typeof encodingName !== "string")
          throw invalidArgType("encoding must be a string");
        encoding = ENCODINGS.indexOf(encodingName);
        if (encoding < 0)
          throw invalidArgValue('encoding must be "blob", "buffer", "base64", or "shmem"');
      }
    }
    checkBusy(record, SLOT_SCREENSHOT);
    if (record.closed)
      throw codeError(Error, "ERR_INVALID_STATE", "WebView is closed");
    record.screenshotFormat = format;
    record.screenshotEncoding = encoding;
    if (record.backend === BACKEND_WEBKIT)
      return sendWebKit(record, SLOT_SCREENSHOT, "screenshot", "", format, quality, encoding === 3);
    // optimizeForSpeed: a faster zlib level for PNG, the same pixels in a larger file.
    record.screenshotParams =
      '{"format":"' + FORMATS[format] + '","quality":' + quality + (format === 0 ? ',"optimizeForSpeed":true}' : "}");
    // A document that has just committed is first reached through its renderer (see recaptureScreenshot).
    if (record.freshDocument)
      return sendCommand(record, SLOT_SCREENSHOT, SCREENSHOT_READY, "Runtime.evaluate", '{"expression":"0"}');
    return sendCommand(record, SLOT_SCREENSHOT, SCREENSHOT, "Page.captureScreenshot", record.screenshotParams);
  },

  cdp(method) {
    var record = openRecord(this, "cdp");
    var params = arguments[1];
    if (record.backend !== BACKEND_CHROME)
      throw codeError(Error, "ERR_METHOD_NOT_IMPLEMENTED", 'WebView.cdp() requires backend: "chrome"');
    if (!record.sessionId)
      throw @makeErrorWithCode(ERR_INVALID_STATE, "WebView.cdp(): no session - await navigate() first");
    if (typeof method !== "string")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "method", "string", method);
    var text = "{}";
    if (arguments.length > 1 && params !== undefined && params !== null) {
      text = JSONStringify(params);
      if (typeof text !== "string" || text[0] !== "{")
        throw invalidArgType("params must be a JSON-serializable object");
    }
    if (record.closed)
      throw codeError(Error, "ERR_INVALID_STATE", "WebView is closed");
    checkBusy(record, SLOT_CDP);
    return sendCommand(record, SLOT_CDP, RAW_COMMAND, JSONStringify(method).slice(1, -1), text);
  },

  click(selectorOrX, yOrOptions) {
    var record = openRecord(this, "click");
    var options = arguments[2];
    var click, x, y;
    if (typeof selectorOrX === "string") {
      if (!selectorOrX)
        throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "selector", selectorOrX, "must not be empty");
      click = readClickOptions(yOrOptions);
      checkBusy(record, SLOT_INPUT);
      record.clickButton = click.button;
      record.clickModifiers = click.modifiers;
      record.clickCount = click.count;
      if (record.backend === BACKEND_WEBKIT)
        return sendWebKit(record, SLOT_INPUT, "clickSelector", selectorOrX, click.button, click.modifiers, click.count,
          click.timeout);
      return sendCommand(record, SLOT_INPUT, CLICK_SELECTOR, "Runtime.evaluate",
        '{"expression":' + JSONStringify(SELECTOR_WAIT + "(" + JSONStringify(selectorOrX) + "," + click.timeout + ")") +
          ',"returnByValue":true,"awaitPromise":true}');
    }
    x = +selectorOrX;
    y = +yOrOptions;
    click = readClickOptions(options);
    checkBusy(record, SLOT_INPUT);
    x = MathFround(x);
    y = MathFround(y);
    if (record.backend === BACKEND_WEBKIT)
      return sendWebKit(record, SLOT_INPUT, "click", "", x, y, click.button, click.modifiers, click.count);
    if (chromeUnavailable())
      return Promise.reject(new Error("Chrome connection is not available"));
    var fields = mouseFields(x, y, click.button, click.count, click.modifiers);
    post("Input.dispatchMouseEvent", record.sessionId, '{"type":"mousePressed"' + fields);
    return sendCommand(record, SLOT_INPUT, INPUT_EVENT, "Input.dispatchMouseEvent", '{"type":"mouseReleased"' + fields);
  },

  type(text) {
    var record = openRecord(this, "type");
    if (typeof text !== "string")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "text", "string", text);
    checkBusy(record, SLOT_INPUT);
    if (record.backend === BACKEND_WEBKIT)
      return sendWebKit(record, SLOT_INPUT, "type", text);
    return sendCommand(record, SLOT_INPUT, INSERT_TEXT, "Input.insertText", '{"text":' + JSONStringify(text) + "}");
  },

  press(key) {
    var record = openRecord(this, "press");
    var options = arguments[1];
    if (typeof key !== "string")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "key", "string", key);
    var modifiers = isObject(options) ? readModifiers(options.modifiers) : 0;
    var row = native.keyRow(key);
    if (!row && key.length !== 1)
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "key", key,
        "must be a virtual key name (Enter, Tab, Escape, Arrow*, etc.) or a single character");
    checkBusy(record, SLOT_INPUT);
    if (record.backend === BACKEND_WEBKIT)
      return sendWebKit(record, SLOT_INPUT, "press", key, modifiers);
    if (chromeUnavailable())
      return Promise.reject(new Error("Chrome connection is not available"));
    var chromeKey = row ? row[1] : key;
    var code = row ? row[2] : 0;
    var text = row ? row[3] : key;
    var chromeModifiers = native.chromeModifiers(modifiers);
    var keyText = JSONStringify(chromeKey);
    post("Input.dispatchKeyEvent", record.sessionId,
      '{"type":"' + (text ? "keyDown" : "rawKeyDown") + '","key":' + keyText + ',"text":' + JSONStringify(text) +
        ',"windowsVirtualKeyCode":' + code + ',"modifiers":' + chromeModifiers + "}");
    return sendCommand(record, SLOT_INPUT, KEY_UP, "Input.dispatchKeyEvent",
      '{"type":"keyUp","key":' + keyText + ',"windowsVirtualKeyCode":' + code + ',"modifiers":' + chromeModifiers + "}");
  },

  scroll(dx, dy) {
    var record = openRecord(this, "scroll");
    dx = +dx;
    dy = +dy;
    if (!NumberIsFinite(dx) || !NumberIsFinite(dy))
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "dx/dy", NumberIsFinite(dx) ? dy : dx, "must be finite");
    checkBusy(record, SLOT_INPUT);
    if (record.backend === BACKEND_WEBKIT)
      return sendWebKit(record, SLOT_INPUT, "scroll", "", dx, dy);
    return sendCommand(record, SLOT_INPUT, INPUT_EVENT, "Input.dispatchMouseEvent",
      '{"type":"mouseWheel","x":' + record.width / 2 + ',"y":' + record.height / 2 + ',"deltaX":' + dx +
        ',"deltaY":' + dy + "}");
  },

  scrollTo(selector) {
    var record = openRecord(this, "scrollTo");
    var options = arguments[1];
    if (typeof selector !== "string")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "selector", "string", selector);
    if (!selector)
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "selector", selector, "must not be empty");
    var timeout = DEFAULT_TIMEOUT, block = 1;
    if (isObject(options)) {
      timeout = readTimeout(options.timeout);
      var blockName = options.block;
      if (typeof blockName === "string") {
        block = BLOCKS.indexOf(blockName);
        if (block < 0)
          throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "block", blockName,
            'must be "start", "center", "end", or "nearest"');
      }
    }
    checkBusy(record, SLOT_INPUT);
    if (record.backend === BACKEND_WEBKIT)
      return sendWebKit(record, SLOT_INPUT, "scrollTo", selector, BLOCKS[block], timeout);
    return sendCommand(record, SLOT_INPUT, SCROLL_TO_SELECTOR, "Runtime.evaluate",
      '{"expression":' + JSONStringify(SCROLL_WAIT + "(" + JSONStringify(selector) + "," + timeout + ',"' + BLOCKS[block] + '")') +
        ',"returnByValue":true,"awaitPromise":true}');
  },

  resize(width, height) {
    var record = openRecord(this, "resize");
    width = width >>> 0;
    height = height >>> 0;
    checkSize("width", width);
    checkSize("height", height);
    checkBusy(record, SLOT_INPUT);
    record.width = width;
    record.height = height;
    if (record.backend === BACKEND_WEBKIT)
      return sendWebKit(record, SLOT_INPUT, "resize", "", width, height);
    return sendCommand(record, SLOT_INPUT, SET_DEVICE_METRICS, "Emulation.setDeviceMetricsOverride",
      metricsParams(width, height));
  },

  goBack() {
    return historyMove(this, "goBack", -1);
  },

  goForward() {
    return historyMove(this, "goForward", 1);
  },

  reload() {
    var record = openRecord(this, "reload");
    checkBusy(record, SLOT_NAVIGATION);
    if (record.backend === BACKEND_WEBKIT)
      return sendWebKit(record, SLOT_NAVIGATION, "reload", "", SLOT_NAVIGATION);
    var reloading = sendCommand(record, SLOT_NAVIGATION, RELOAD, "Page.reload", "{}");
    if (record.slots[SLOT_NAVIGATION])
      awaitNewDocument(record, WAIT_NEW_DOCUMENT);
    return reloading;
  },

  close() {
    var record = receiverRecord(this);
    if (!record || record.closed)
      return undefined;
    record.closed = true;
    rejectSlots(record, 5, new Error("WebView closed"));
    if (record.backend === BACKEND_WEBKIT) {
      webkitBusy.delete(record);
      if (webkitViews.delete(record.viewId))
        webkit.close(record.viewId);
      return undefined;
    }
    forgetPending(record);
    if (record.targetId && !chromeUnavailable())
      post("Target.closeTarget", "", '{"targetId":' + JSONStringify(record.targetId) + "}");
    if (record.sessionId)
      connection.sessions.delete(record.sessionId);
    connection.views.delete(record.viewId);
    updateKeepAlive();
    return undefined;
  },

  get url() {
    var record = receiverRecord(this);
    return record ? record.url : "";
  },

  get title() {
    var record = receiverRecord(this);
    return record ? record.title : "";
  },

  get loading() {
    var record = receiverRecord(this);
    return record ? record.loading : false;
  },

  get onNavigated() {
    var record = receiverRecord(this);
    return record ? record.onNavigated : undefined;
  },

  set onNavigated(callback) {
    setCallback(this, "onNavigated", callback);
  },

  get onNavigationFailed() {
    var record = receiverRecord(this);
    return record ? record.onNavigationFailed : undefined;
  },

  set onNavigationFailed(callback) {
    setCallback(this, "onNavigationFailed", callback);
  }

};

function closeAll() {
  killChildren();
  return undefined;
}

function historyMove(view, method, delta) {
  var record = openRecord(view, method);
  checkBusy(record, SLOT_NAVIGATION);
  if (record.backend === BACKEND_WEBKIT)
    return sendWebKit(record, SLOT_NAVIGATION, method, "", SLOT_NAVIGATION);
  record.historyDelta = delta;
  return sendCommand(record, SLOT_NAVIGATION, GET_HISTORY, "Page.getNavigationHistory", "{}");
}

function setCallback(view, field, callback) {
  var record = receiverRecord(view);
  if (!record)
    return;
  if (callback === undefined || callback === null) {
    record[field] = null;
    return;
  }
  if (typeof callback !== "function")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "callback", "function", callback);
  record[field] = callback;
}

// The surface of the class: enumerable methods and accessors, the tag, one "close" function under
// both dispose symbols, a read-only prototype and the static closeAll.
(function shapeClass() {
  var prototype = ObjectCreate(EventTargetClass.prototype);
  var names = Object.getOwnPropertyNames(methods);
  for (var i = 0; i < names.length; i++)
    ObjectDefineProperty(prototype, names[i], Object.getOwnPropertyDescriptor(methods, names[i]));
  ObjectDefineProperty(prototype, "constructor", { value: WebView, writable: true, enumerable: false, configurable: true });
  var close = prototype.close;
  ObjectDefineProperty(prototype, Symbol.dispose, { value: close, writable: false, enumerable: false, configurable: false });
  ObjectDefineProperty(prototype, Symbol.asyncDispose, { value: close, writable: false, enumerable: false, configurable: false });
  ObjectDefineProperty(prototype, Symbol.toStringTag, { value: "WebView", writable: false, enumerable: false, configurable: true });
  Object.setPrototypeOf(WebView, EventTargetClass);
  ObjectDefineProperty(WebView, "prototype", { value: prototype, writable: false, enumerable: false, configurable: false });
  ObjectDefineProperty(WebView, "closeAll", { value: closeAll, writable: true, enumerable: false, configurable: true });
})();

export default { WebView };
