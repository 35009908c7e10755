// The history file of node:repl on a terminal: read into the session's history when it starts,
// newest line first, and written back a moment after each line entered (the session's `_flushing`
// is true meanwhile and 'flushHistory' follows the write), closed with the session.
var fs = require("node:fs");
var os = require("node:os");
var path = require("node:path");
var { validateFunction } = require("internal:validators");
var lineEditor = require("node:readline").@lineEditor;

// Lines entered in a burst (a paste) are written once.
var flushDelay = 15;

var disabledMessage = "\nPersistent history support disabled. Set the NODE_REPL_HISTORY environment\n" +
  "variable to a valid, user-writable path to enable.\n";
var homeMessage = "\nError: Could not get the home directory.\nREPL session history will not be persisted.\n";
var openMessage = "\nError: Could not open history file.\nREPL session history will not be persisted.\n";

function tell(server, message) {
  server.output.write(message);
  lineEditor.refresh(server);
}

function setup(server, historyFile, callback) {
  validateFunction(callback, "callback");
  if (!server.terminal) {
    callback(null, server);
    return;
  }
  var disabled = () => {
    tell(server, disabledMessage);
    callback(null, server);
  };
  if (typeof historyFile === "string")
    historyFile = historyFile.trim();
  if (historyFile === "") {
    disabled();
    return;
  }
  if (historyFile == null) {
    try {
      historyFile = path.join(os.homedir(), ".node_repl_history");
    } catch {
      tell(server, homeMessage);
      disabled();
      return;
    }
  }
  fs.open(historyFile, "a+", 0o600, (openError, descriptor) => {
    if (openError) {
      tell(server, openMessage);
      disabled();
      return;
    }
    fs.readFile(descriptor, "utf8", (readError, text) => {
      if (readError) {
        fs.close(descriptor, () => {});
        tell(server, openMessage);
        disabled();
        return;
      }
      if (text) {
        var lines = text.split(/[\n\r]+/).filter((line) => line !== "");
        server.history = lines.slice(0, server.historySize);
      }
      keepWriting(server, historyFile, descriptor);
      callback(null, server);
    });
  });
}

// Each write replaces the file's text with the whole history; one at a time, the latest wins.
function keepWriting(server, file, descriptor) {
  var timer = null;
  var writing = false;
  var again = false;
  var closed = false;
  var released = false;
  server._flushing = false;

  // Both the end of a write and the session's end may close the file: a 'flushHistory' listener
  // can end the session from inside the write's callback.
  function release() {
    if (!released) {
      released = true;
      fs.close(descriptor, () => {});
    }
  }

  function flush() {
    timer = null;
    if (writing) {
      again = true;
      return;
    }
    writing = true;
    var text = server.history.join("\n") + "\n";
    fs.ftruncate(descriptor, 0, () => {
      fs.write(descriptor, text, 0, "utf8", () => {
        writing = false;
        if (again) {
          again = false;
          flush();
          return;
        }
        // A line entered meanwhile has its write still to come.
        if (timer !== null)
          return;
        server._flushing = false;
        server.emit("flushHistory");
        if (closed)
          release();
      });
    });
  }

  server.on("history", () => {
    server._flushing = true;
    if (timer === null)
      timer = setTimeout(flush, flushDelay);
  });
  // A write still waiting for its moment goes out now; the file closes once it is done.
  server.once("exit", () => {
    closed = true;
    if (timer !== null) {
      clearTimeout(timer);
      flush();
    } else if (!server._flushing) {
      release();
    }
  });
}

export default { setup };
