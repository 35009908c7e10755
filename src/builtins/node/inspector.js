// node:inspector without a debugger: the module loads and answers as node's does while no
// inspector is active (url() is undefined, close() does nothing, the inspector console and the
// Network events go nowhere); what needs a debugger (open, Session.connect) throws
// ERR_INSPECTOR_NOT_AVAILABLE, node's error when it is built without one.
var EventEmitter = require("node:events");
var { nodeError } = require("internal:errors");
var { validateFunction, validateObject, validateString } = require("internal:validators");

function notAvailable() {
  return nodeError(Error, "ERR_INSPECTOR_NOT_AVAILABLE", "Inspector is not available");
}

function open(port, host, wait) {
  throw notAvailable();
}

function close() {}

function url() {
  return @undefined;
}

function waitForDebugger() {
  throw nodeError(Error, "ERR_INSPECTOR_NOT_ACTIVE", "Inspector is not active");
}

class Session extends EventEmitter {
  connect() {
    throw notAvailable();
  }

  connectToMainThread() {
    throw notAvailable();
  }

  post(method, params, callback) {
    validateString(method, "method");
    if (!callback && typeof params === "function") {
      callback = params;
      params = null;
    }
    if (params)
      validateObject(params, "params");
    if (callback)
      validateFunction(callback, "callback");
    throw nodeError(Error, "ERR_INSPECTOR_NOT_CONNECTED", "Session is not connected");
  }

  disconnect() {}
}

// The inspector console writes only to a connected front end: with none, its methods do nothing.
var consoleMethods = ["debug", "error", "info", "log", "warn", "dir", "dirxml", "table", "trace", "group",
  "groupCollapsed", "groupEnd", "clear", "count", "countReset", "assert", "profile", "profileEnd", "time",
  "timeLog", "timeEnd", "timeStamp", "context"];
var inspectorConsole = {};
for (var name of consoleMethods)
  inspectorConsole[name] = function() {};

function broadcastNowhere(params) {
  validateObject(params, "params");
}

var Network = {
  requestWillBeSent: broadcastNowhere,
  responseReceived: broadcastNowhere,
  loadingFinished: broadcastNowhere,
  loadingFailed: broadcastNowhere,
};

export default {
  open,
  close,
  url,
  waitForDebugger,
  console: inspectorConsole,
  Session,
  Network,
};
