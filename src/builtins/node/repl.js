// node:repl: a read-eval-print loop on a readline interface. Each line entered is a command
// (.help, .load, ...) or code; code runs in the session's context, and an input the engine finds
// unfinished waits for more lines. On a terminal it adds the editor mode, a preview of the value
// being typed and the twice-Ctrl+C exit. Completion lives in internal:repl/complete, the history
// file in internal:repl/history.
var vm = require("node:vm");
var path = require("node:path");
var fs = require("node:fs");
var util = require("node:util");
var domain = require("node:domain");
var readline = require("node:readline");
var { Console } = require("node:console");
var Module = require("node:module");
var { inspect } = require("internal:util/inspect");
var { validateFunction, validateObject } = require("internal:validators");
var { nodeError } = require("internal:errors");
var completion = require("internal:repl/complete");
var history = require("internal:repl/history");

var { Interface } = readline;
var lineEditor = readline.@lineEditor;
var replBinding = @lazy(repl_binding);

var REPL_MODE_SLOPPY = Symbol("repl-sloppy");
var REPL_MODE_STRICT = Symbol("repl-strict");
var kStandalone = Symbol("standalone REPL");
var kBuffered = Symbol("buffered command");
var kInitialPrompt = Symbol("initial prompt");
var kSawSigint = Symbol("saw SIGINT");
var kPending = Symbol("pending inputs");
var kBusy = Symbol("evaluating");
var kPreview = Symbol("preview shown");
var kPreviewOn = Symbol("preview enabled");
var kPreviewPending = Symbol("preview pending");
var kHint = Symbol("completion hint shown");
var kLoading = Symbol("loading a file");
var kFinalInput = Symbol("input may not continue");

var exitHint = "(To exit, press Ctrl+C again or Ctrl+D or type .exit)\n";

// Colours follow FORCE_COLOR, else the terminal's depth.
function colorsOn(stream) {
  var forced = process.env.FORCE_COLOR;
  if (forced !== undefined)
    return forced !== "0" && forced !== "false";
  return stream?.isTTY === true && (typeof stream.getColorDepth !== "function" || stream.getColorDepth() > 2);
}

function pendingDeprecation(fn, message, code) {
  return @lazy(pending_deprecation) ? util.deprecate(fn, message, code) : fn;
}

// ---------------------------------------------------------------------------------------------
// The default writer and the module names offered as globals.

function writer(value) {
  return inspect(value, writer.options);
}
writer.options = { ...inspect.defaultOptions, showProxy: true };

Object.defineProperty(inspect, "replDefaults", {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() {
    return writer.options;
  },
  set(options) {
    validateObject(options, "options");
    return Object.assign(writer.options, options);
  },
});

var builtinNames = Module.builtinModules.filter((name) => name[0] !== "_");
// The `node:` names stay those of the runtime when a program adds to builtinModules.
var schemeNames = builtinNames.map((name) => "node:" + name).concat("node:test");

// The REPL's own `require` resolves from the working directory, as a file there would.
function sessionRequire() {
  var base;
  try {
    base = path.resolve("repl");
  } catch {
    base = path.resolve(path.dirname(process.execPath), "repl");
  }
  return Module.createRequire(base);
}

// Each built-in module is a global of the context that loads on first read and that an assignment
// replaces.
function addModuleGlobals(context, load, names) {
  for (var name of names) {
    if (name.includes("/") || Object.hasOwn(context, name))
      continue;
    defineModuleGlobal(context, name, load);
  }
}

function defineModuleGlobal(context, name, load) {
  var replace = (value) => {
    Object.defineProperty(context, name, { __proto__: null, value, writable: true, configurable: true, enumerable: false });
  };
  Object.defineProperty(context, name, {
    __proto__: null,
    configurable: true,
    enumerable: false,
    get() {
      var loaded = load(name);
      Object.defineProperty(context, name, { __proto__: null, get: () => loaded, set: replace, configurable: true, enumerable: false });
      return loaded;
    },
    set: replace,
  });
}

// ---------------------------------------------------------------------------------------------
// Inputs: whether one is unfinished, and how it runs.

var Recoverable = @functionFromText("return function Recoverable(err) { this.err = err; };")();
Object.setPrototypeOf(Recoverable.prototype, SyntaxError.prototype);
Object.setPrototypeOf(Recoverable, SyntaxError);

// The state the text ends in, for the engine's "Unexpected EOF", which it says of an open template
// (more lines finish it) and of a string cut by the line's end (they never do).
function openLiteralAtEnd(code) {
  var templates = [];
  var braces = 0;
  var quote = "";
  for (var i = 0; i < code.length; i++) {
    var c = code[i];
    if (quote) {
      if (c === "\\") {
        i++;
      } else if (c === quote) {
        quote = "";
      } else if (c === "\n" && quote !== "`") {
        return "broken";
      } else if (quote === "`" && c === "$" && code[i + 1] === "{") {
        templates.push(braces);
        quote = "";
        i++;
      }
      continue;
    }
    if (c === "/" && code[i + 1] === "/") {
      var end = code.indexOf("\n", i);
      i = end === -1 ? code.length : end;
    } else if (c === "/" && code[i + 1] === "*") {
      var close = code.indexOf("*/", i + 2);
      i = close === -1 ? code.length : close + 1;
    } else if (c === "'" || c === '"' || c === "`") {
      quote = c;
    } else if (c === "{") {
      braces++;
    } else if (c === "}") {
      if (templates.length > 0 && templates[templates.length - 1] === braces)
        quote = "`", templates.pop();
      else
        braces--;
    }
  }
  return quote === "`" || templates.length > 0 ? "template" : quote ? "string" : "";
}

function isRecoverable(error, code) {
  var message = error.message;
  if (message === "Unexpected end of script" || message === "Multiline comment was not closed properly")
    return true;
  if (message === "Unexpected EOF" || message === "Unterminated string constant") {
    var state = openLiteralAtEnd(code);
    // A string goes on past a line only when the line ends in a backslash.
    return state === "template" || (state === "string" && /\\\r?\n?$/.test(code));
  }
  return false;
}

// An input that awaits is judged as the body of an async function, where await is allowed.
var AsyncFunction = (async function () {}).constructor;
function awaitsUnfinished(code) {
  if (!code.includes("await"))
    return false;
  try {
    new AsyncFunction(code);
    return false;
  } catch (error) {
    return isRecoverable(error, code);
  }
}

function compiles(code) {
  try {
    new vm.Script(code);
    return true;
  } catch {
    return false;
  }
}

// `{ a: 1 }` typed alone is an object, not a block.
function looksLikeObject(code) {
  return /^\s*\{/.test(code) && /\}\s*;?\s*$/.test(code);
}

function compile(server, source, file) {
  // "void 0" keeps 'use strict' itself from being the value of a declaration.
  if (server.replMode === REPL_MODE_STRICT)
    source = "'use strict'; void 0;\n" + source;
  return new vm.Script(source, { filename: file, importModuleDynamically: vm.constants.USE_MAIN_CONTEXT_DEFAULT_LOADER });
}

// The evaluator repl.start uses unless given another: compiles the input as a script of the
// session's context, an input that awaits at the top level as an async run of it.
function makeDefaultEval(server) {
  return function defaultEval(code, context, file, callback) {
    if (code.trim() === "") {
      callback(null);
      return;
    }
    var source = code;
    var awaited = false;
    if (looksLikeObject(code) && compiles("(" + code.trim() + ")"))
      source = "(" + code.trim() + ")\n";
    else if (code.includes("await")) {
      var wrapped = replBinding.wrapTopLevelAwait(code);
      if (wrapped !== null) {
        source = wrapped;
        awaited = true;
      }
    }
    var script;
    try {
      script = compile(server, source, file);
    } catch (error) {
      // The wrapped form may be what fails: the input as typed decides.
      if (source !== code) {
        awaited = false;
        try {
          script = compile(server, code, file);
        } catch (plainError) {
          error = plainError;
        }
      }
      if (script === undefined) {
        callback(isRecoverable(error, code) || awaitsUnfinished(code) ? new Recoverable(error) : error);
        return;
      }
    }
    var result;
    var wasRaw;
    var options = { displayErrors: false, breakOnSigint: server.breakEvalOnSigint };
    if (server.breakEvalOnSigint)
      wasRaw = lineEditor.setRawMode(server, false);
    try {
      result = server.useGlobal ? script.runInThisContext(options) : script.runInContext(context, options);
    } catch (error) {
      // The throw goes to the domain the input runs in: the session's, which prints it (null and
      // undefined too), or one the input entered and left open.
      var current = process.domain;
      if (current) {
        current.emit("error", error);
        current.exit();
        return;
      }
      reportError(server, error);
      return;
    } finally {
      if (server.breakEvalOnSigint)
        lineEditor.setRawMode(server, wasRaw);
    }
    if (!awaited) {
      callback(null, result);
      return;
    }
    // Keys and the end wait for the value; lines already read go on, as in node.
    server[kBusy] = true;
    var interrupted = new Promise((resolve, reject) => {
      if (!server.breakEvalOnSigint)
        return;
      server.once("SIGINT", () => reject(nodeError(Error, "ERR_SCRIPT_EXECUTION_INTERRUPTED", "Script execution was interrupted by `SIGINT`")));
    });
    Promise.race([result, interrupted]).then(
      (box) => finishAwait(server, callback, false, box?.value),
      (error) => finishAwait(server, callback, true, error));
  };
}

// A rejection is printed as a throw is, whatever its value (undefined too).
function finishAwait(server, callback, rejected, value) {
  server[kBusy] = false;
  if (rejected)
    reportError(server, value);
  else
    callback(null, value);
  drainPending(server);
}

function drainPending(server) {
  var pending = server[kPending];
  while (pending.length > 0 && !server[kBusy]) {
    var held = pending.shift();
    if (held === null)
      server.emit("exit");
    else
      server.write(held[0], held[1]);
  }
}

// ---------------------------------------------------------------------------------------------
// Errors as the session prints them.

// The trace stops at the top level of a REPL input: the frames below it are the session's own.
// That frame is the deepest nameless one; a nameless function the input called sits above it and
// stays. In the strict mode the input ran one line down, below the 'use strict' line.
function trimStack(server, stack, framesCut) {
  var lines = stack.split("\n");
  var top = framesCut ? -1 : lines.findLastIndex((line, index) => index > 0 && /^\s+at REPL\d+:\d+:\d+$/.test(line));
  if (top !== -1)
    lines.length = top;
  stack = lines.join("\n");
  // As node does, only the first frame named by the input's file alone is moved back up.
  if (server.replMode === REPL_MODE_STRICT)
    stack = stack.replace(/(\s+at\s+REPL\d+:)(\d+)/, (whole, before, line) => before + (line - 1));
  return stack;
}

// A parse error shows the source line and the caret the compile put above the message, without the
// file's name line and without frames (they are the parse's, not the input's).
function syntaxErrorText(error) {
  var text = error.stack.replace(/^REPL\d+:\d+\r?\n/, "").replace(/^\s+at\s.*(?:\n|$)/gm, "").replace(/\s+$/, "");
  var heading = error.name + ": " + error.message;
  return text.includes(heading) ? text : heading;
}

// The dynamic import that does what a static one would: `import x, { a as b } from "m"` is
// `const { default: x, a: b } = await import("m");`.
function dynamicImportOf(statement) {
  var match = /^\s*import\s+(?:([\w$]+)\s*,?\s*)?(?:\*\s*as\s+([\w$]+)|\{([^}]*)\})?\s*(?:from\s*)?(['"])([^'"]+)\4/.exec(statement);
  if (match === null)
    return "";
  var [, defaultName, namespace, named, , specifier] = match;
  var load = "await import(" + JSON.stringify(specifier) + ");";
  if (namespace && !defaultName)
    return "const " + namespace + " = " + load;
  var names = [];
  if (defaultName)
    names.push("default: " + defaultName);
  for (var part of (named ?? "").split(",")) {
    var [imported, local] = part.trim().split(/\s+as\s+/);
    if (imported)
      names.push(local ? imported + ": " + local : imported);
  }
  return names.length === 0 ? load : "const { " + names.join(", ") + " } = " + load;
}

function isErrorLike(value) {
  return util.types.isNativeError(value) || value instanceof Error;
}

// Error.prepareStackTrace (the program's own, or the default) sees the frames of the input only:
// the input's top level and the session's frames below it are cut. The trace is made on the first
// read of `stack`, so that read is the one wrapped; a trace made before is cut as text instead.
var framesCut = new WeakSet();
function readStack(error) {
  var prepare = Error.prepareStackTrace;
  if (typeof prepare !== "function")
    return error.stack;
  var cut = false;
  Error.prepareStackTrace = function (thrown, frames) {
    var top = frames.findLastIndex((frame) => frame.getFunctionName() === null && /^REPL\d+$/.test(frame.getFileName() ?? ""));
    cut = true;
    return prepare.@call(this, thrown, top === -1 ? frames : frames.slice(0, top));
  };
  var stack;
  try {
    stack = error.stack;
  } finally {
    Error.prepareStackTrace = prepare;
  }
  if (cut)
    framesCut.add(error);
  return stack;
}

function describeError(server, error) {
  if (isErrorLike(error) && typeof readStack(error) === "string") {
    try {
      if (error.name === "SyntaxError") {
        for (var key of ["line", "column", "sourceURL"]) {
          if (Object.getOwnPropertyDescriptor(error, key)?.configurable)
            delete error[key];
        }
        var heading = error.name + ": " + error.message;
        var text = syntaxErrorText(error);
        var dynamic = /^\s*import\s*[\w$*{'"]/.test(server.lines.at(-1) ?? "") ? dynamicImportOf(server.lines.at(-1)) : "";
        if (dynamic) {
          error.message = "Cannot use import statement inside the Node.js REPL, alternatively use dynamic import: " + dynamic;
          text = text.replace(heading, () => error.name + ": " + error.message);
        }
        error.stack = text;
      } else {
        error.stack = trimStack(server, error.stack, framesCut.has(error));
      }
    } catch {
      // A frozen error prints as it is.
    }
  }
  var text = server.writer(error);
  if (isErrorLike(error) && text[0] === "[" && text.endsWith("]"))
    text = text.slice(1, -1);
  // The first line that names the error gets the "Uncaught" mark; a value without one gets it above.
  var lines = text.split("\n");
  var named = lines.findIndex((line) => /^\[?(?:[A-Z][a-z0-9_]*)*Error/.test(line));
  if (named === -1)
    text = "Uncaught" + (lines.length === 1 ? " " : ":\n") + text;
  else
    lines[named] = (lines[named].length <= writer.options.breakLength ? "Uncaught " : "Uncaught:\n") + lines[named], text = lines.join("\n");
  return text.endsWith("\n") ? text : text + "\n";
}

function reportError(server, error) {
  if (error instanceof Recoverable)
    error = error.err;
  if (!server.underscoreErrAssigned)
    server.lastError = error;
  if (server[kStandalone] && process.listenerCount("uncaughtException") > 0) {
    process.nextTick(() => {
      process.emit("uncaughtException", error);
      resetInput(server);
    });
    return;
  }
  server.output.write(describeError(server, error));
  resetInput(server);
}

// An 'uncaughtException' listener added by an input would take the session's errors from it: the
// input fails instead.
var sessionDomains = new WeakSet();
var watchingListeners = false;
function watchUncaughtListeners() {
  if (watchingListeners)
    return;
  watchingListeners = true;
  process.prependListener("newListener", (event, listener) => {
    if (event === "uncaughtException" && process.domain && sessionDomains.has(process.domain) && listener.name !== "domainUncaughtExceptionClear")
      throw nodeError(TypeError, "ERR_INVALID_REPL_INPUT", "Listeners for `uncaughtException` cannot be used in the REPL");
  });
}

function resetInput(server) {
  server.clearBufferedCommand();
  server.displayPrompt();
}

// ---------------------------------------------------------------------------------------------
// Lines: commands, then code.

function onLine(server, line) {
  line = line || "";
  server[kSawSigint] = false;
  if (server.editorMode) {
    server[kBuffered] += line + "\n";
    server.lines.push(line);
    // The next line starts at this one's indentation.
    var indent = /^\s+/.exec(line);
    if (indent && !server[kLoading] && server.terminal && lineEditor.typedKey(server))
      lineEditor.insert(server, indent[0]);
    return;
  }
  var trimmed = line.trim();
  if (trimmed[0] === "." && trimmed[1] !== "." && Number.isNaN(Number.parseFloat(trimmed))) {
    var match = /^\.(\S+)\s*(.*)$/.exec(trimmed);
    if (match && runCommand(server, match[1], match[2]))
      return;
    if (!server[kBuffered]) {
      server.lines.push(line);
      server.output.write("Invalid REPL keyword\n");
      server.displayPrompt();
      return;
    }
  }
  var code = server[kBuffered] + line + "\n";
  var settled = false;
  server.eval(code, server.context, nextResourceName(), function finish(error, result) {
    if (settled)
      return;
    settled = true;
    server.lines.push(line);
    if (error instanceof Recoverable && !server[kFinalInput]) {
      server[kBuffered] += line + "\n";
      server.displayPrompt();
      return;
    }
    if (error != null) {
      reportError(server, error);
      return;
    }
    completion.rememberDeclarations(server, code);
    server.clearBufferedCommand();
    if (arguments.length >= 2 && (!server.ignoreUndefined || result !== undefined)) {
      if (!server.underscoreAssigned)
        server.last = result;
      server.output.write(server.writer(result) + "\n");
    }
    server.displayPrompt();
  });
}

var inputCount = 0;
function nextResourceName() {
  return "REPL" + ++inputCount;
}

function runCommand(server, keyword, rest) {
  var command = server.commands[keyword];
  if (command === undefined)
    return false;
  command.action.@call(server, rest);
  return true;
}

function setEditorMode(server, on) {
  server.editorMode = on;
  Interface.prototype.setPrompt.@call(server, on ? "" : server[kInitialPrompt]);
}


var builtinCommands = {
  break: {
    help: "Sometimes you get stuck, this gets you out",
    action() {
      this.clearBufferedCommand();
      this.displayPrompt();
    },
  },
  clear: {
    help: "Break, and also clear the local context",
    action() {
      this.clearBufferedCommand();
      if (!this.useGlobal) {
        this.output.write("Clearing context...\n");
        this.resetContext();
      }
      this.displayPrompt();
    },
  },
  exit: {
    help: "Exit the REPL",
    action() {
      this.close();
    },
  },
  help: {
    help: "Print this help message",
    action() {
      var names = Object.keys(this.commands).sort();
      var width = Math.max(...names.map((name) => name.length));
      for (var name of names) {
        var help = this.commands[name].help || "";
        this.output.write(help ? "." + name.padEnd(width + 3) + help + "\n" : "." + name + "\n");
      }
      this.output.write("\nPress Ctrl+C to abort current expression, Ctrl+D to exit the REPL\n");
      this.displayPrompt();
    },
  },
  save: {
    help: "Save all evaluated commands in this REPL session to a file",
    action(file) {
      try {
        if (!file)
          throw nodeError(TypeError, "ERR_MISSING_ARGS", 'The "file" argument must be specified');
        fs.writeFileSync(file, this.lines.join("\n"));
        this.output.write("Session saved to: " + file + "\n");
      } catch (error) {
        this.output.write(error?.code === "ERR_MISSING_ARGS" ? error.message + "\n" : "Failed to save: " + file + "\n");
      }
      this.displayPrompt();
    },
  },
  load: {
    help: "Load JS from a file into the REPL session",
    action(file) {
      try {
        if (!file)
          throw nodeError(TypeError, "ERR_MISSING_ARGS", 'The "file" argument must be specified');
        if (!fs.statSync(file).isFile()) {
          this.output.write("Failed to load: " + file + " is not a valid file\n");
        } else {
          var text = fs.readFileSync(file, "utf8");
          // The file goes in as typed in the editor mode, and runs as one input.
          setEditorMode(this, true);
          this[kLoading] = true;
          this.write(text);
          this[kLoading] = false;
          setEditorMode(this, false);
          this.write("\n");
        }
      } catch (error) {
        this.output.write(error?.code === "ERR_MISSING_ARGS" ? error.message + "\n" : "Failed to load: " + file + "\n");
      }
      this.displayPrompt();
    },
  },
};

var editorCommand = {
  help: "Enter editor mode",
  action() {
    setEditorMode(this, true);
    this.output.write("// Entering editor mode (Ctrl+D to finish, Ctrl+C to cancel)\n");
  },
};

// ---------------------------------------------------------------------------------------------
// The terminal: keys the REPL takes before the editor, Ctrl+C, and the preview.

function beforeKey(server, sequence, key) {
  // Ctrl+D ends the editor mode: the line being edited completes the input, which runs as it is.
  if (server.editorMode && key.ctrl && key.name === "d" && !key.shift && !key.meta) {
    setEditorMode(server, false);
    server[kFinalInput] = true;
    lineEditor.enter(server);
    server[kFinalInput] = false;
    return true;
  }
  if (server[kBusy] && !(key.ctrl && key.name === "c")) {
    server[kPending].push([sequence, key]);
    return true;
  }
  clearPreview(server);
  var hint = clearHint(server);
  // Enter takes the hint shown after the cursor.
  if (hint !== "" && server.cursor === server.line.length && key.name === "return" && !key.ctrl && !key.meta && !key.shift)
    lineEditor.insert(server, hint);
  return false;
}

function onSigint(server) {
  if (server[kBusy])
    return;
  var lineWasEmpty = server.line.length === 0;
  clearPreview(server);
  clearHint(server);
  server.clearLine();
  var hadCode = server[kBuffered].length > 0;
  if (server.editorMode)
    setEditorMode(server, false);
  if (!hadCode && lineWasEmpty) {
    if (server[kSawSigint]) {
      server[kSawSigint] = false;
      server.close();
      return;
    }
    server.output.write(exitHint);
    server[kSawSigint] = true;
  } else {
    server[kSawSigint] = false;
  }
  server.clearBufferedCommand();
  server.displayPrompt();
}

// The value of what is typed, grey below the line, when reading it runs no code of the program.
// It shows once the keys of a burst were taken.
function schedulePreview(server) {
  if (!server[kPreviewOn] || server[kPreviewPending])
    return;
  server[kPreviewPending] = true;
  setImmediate(() => {
    server[kPreviewPending] = false;
    if (!server.closed && canPreview(server))
      showHint(server, (rest) => showPreview(server, rest));
  });
}

function canPreview(server) {
  return server[kPreviewOn] && !server.editorMode && !server[kBusy] && server.line.trim() !== "";
}

// The rest of the line's last word, when every completion of it goes on the same way, dim at the
// end of the line (Tab takes it). The completer may answer later: a line changed meanwhile shows
// none. Only a line on one row gets a hint.
function showHint(server, then) {
  var line = server.line;
  var cursor = server.cursor;
  server.completer(line, (error, answer) => {
    if (server[kHint] || error || server.line !== line || server.cursor !== cursor || server.closed || !canPreview(server) || !Array.isArray(answer?.[0]))
      return then("");
    var names = answer[0].filter((name) => name !== "");
    var typed = typeof answer[1] === "string" ? answer[1] : "";
    var shared = names.length > 0 ? completion.sharedStart(names) : "";
    var rest = shared.startsWith(typed) ? shared.slice(typed.length) : "";
    var position = server.getCursorPos();
    var end = position.cols + line.length - cursor;
    if (rest === "" || position.rows !== 0 || end + rest.length + 4 >= server.columns)
      return then("");
    var out = server.output;
    if (end !== position.cols)
      readline.cursorTo(out, end);
    out.write(server.useColors ? "\x1b[90m" + rest + "\x1b[39m" : " // " + rest);
    readline.cursorTo(out, position.cols);
    server[kHint] = { rest, end, at: position.cols };
    // The value previewed is that of the completed line only when the cursor stands at its end.
    then(end === position.cols ? rest : "");
  });
}

// Returns the hint that was shown, or "".
function clearHint(server) {
  var hint = server[kHint];
  if (!hint)
    return "";
  server[kHint] = null;
  var out = server.output;
  if (hint.end !== hint.at)
    readline.cursorTo(out, hint.end);
  readline.clearLine(out, 1);
  if (hint.end !== hint.at)
    readline.cursorTo(out, hint.at);
  return hint.rest;
}

// `rest` is the hint shown after the cursor: the value previewed is the line it completes.
function showPreview(server, rest) {
  if (server[kPreview] || !canPreview(server))
    return;
  var text = previewText(server, server[kBuffered] + server.line + rest);
  if (text === null)
    return;
  var columns = server.columns;
  var width = (columns === Infinity ? 80 : columns) - 1;
  text = text.replace(/\s*\n\s*/g, " ");
  if (text.length > width)
    text = text.slice(0, width - 3) + "...";
  var out = server.output;
  var position = server.getCursorPos();
  out.write("\n" + (server.useColors ? "\x1b[90m" + text + "\x1b[39m" : "// " + text));
  readline.cursorTo(out, position.cols);
  readline.moveCursor(out, 0, -1);
  server[kPreview] = true;
}

function previewText(server, code) {
  var value = completion.previewValue(code.trim(), server.context);
  if (value === completion.unreadable || (value === undefined && !/^\s*undefined\s*$/.test(code)))
    return null;
  var shown = inspect(value, { ...server.writer.options ?? writer.options, colors: false, depth: 1, breakLength: Infinity });
  return shown === code.trim() ? null : shown;
}

function clearPreview(server) {
  if (!server[kPreview])
    return;
  server[kPreview] = false;
  var out = server.output;
  readline.moveCursor(out, 0, 1);
  readline.clearLine(out, 0);
  readline.moveCursor(out, 0, -1);
}

// ---------------------------------------------------------------------------------------------
// REPLServer

function readArguments(prompt, stream, evaluate, useGlobal, ignoreUndefined, replMode) {
  if (prompt !== null && typeof prompt === "object")
    return { ...prompt };
  return { prompt, stream, eval: evaluate, useGlobal, ignoreUndefined, replMode };
}

function setUpServer(prompt, stream, evaluate, useGlobal, ignoreUndefined, replMode) {
  var options = readArguments(prompt, stream, evaluate, useGlobal, ignoreUndefined, replMode);
  if (options[kStandalone])
    replExports.repl = this;
  if (options.breakEvalOnSigint && options.eval)
    throw nodeError(TypeError, "ERR_INVALID_REPL_EVAL_CONFIG", 'Cannot specify both "breakEvalOnSigint" and "eval" for REPL');
  var input = options.input ?? options.stream ?? process.stdin;
  var output = options.output ?? options.stream ?? process.stdout;
  var terminal = options.terminal ?? !!output.isTTY;
  // On a terminal colours are on unless NODE_DISABLE_COLORS says otherwise, as in node.
  var useColors = options.useColors ?? (terminal && (colorsOn(output) || process.env.NODE_DISABLE_COLORS === undefined));
  var server = this;

  Interface.@call(this, {
    input,
    output,
    completer: options.completer || ((text, callback) => completion.complete(server, text, callback, replExports.builtinModules, schemeNames)),
    terminal,
    historySize: options.historySize,
    prompt: options.prompt === undefined ? "> " : String(options.prompt),
  });

  for (const [alias, field] of [["inputStream", "input"], ["outputStream", "output"]]) {
    const message = "repl.inputStream and repl.outputStream are deprecated. Use repl.input and repl.output instead";
    Object.defineProperty(this, alias, {
      __proto__: null,
      configurable: true,
      get: pendingDeprecation(function () { return this[field]; }, message, "DEP0141"),
      set: pendingDeprecation(function (value) { this[field] = value; }, message, "DEP0141"),
    });
  }

  this[kStandalone] = !!options[kStandalone];
  this[kInitialPrompt] = this.getPrompt();
  this[kBuffered] = "";
  this[kSawSigint] = false;
  this[kPending] = [];
  this[kBusy] = false;
  this[kPreview] = false;
  this[kHint] = null;
  this[kPreviewPending] = false;
  this[kLoading] = false;
  this[kPreviewOn] = terminal && (options.preview !== undefined ? !!options.preview : !options.eval);
  this.useColors = !!useColors;
  this.useGlobal = !!options.useGlobal;
  this.ignoreUndefined = !!options.ignoreUndefined;
  this.replMode = options.replMode || REPL_MODE_SLOPPY;
  this.breakEvalOnSigint = !!options.breakEvalOnSigint;
  this.allowBlockingCompletions = !!options.allowBlockingCompletions;
  this.editorMode = false;
  this.underscoreAssigned = false;
  this.underscoreErrAssigned = false;
  this.last = undefined;
  this.lastError = undefined;
  this.commands = { __proto__: null };
  // Callbacks an input schedules report their throws to the session, through its domain.
  this._domain = options.domain || domain.create();
  if (!this[kStandalone]) {
    sessionDomains.add(this._domain);
    watchUncaughtListeners();
  }
  this._domain.on("error", (error) => reportError(this, error));
  this.eval = this._domain.bind(options.eval || makeDefaultEval(this));
  if (options.writer) {
    this.writer = options.writer;
  } else if (this.useColors) {
    // The colours belong to this session; the shared options stay as they are.
    var coloured = (value) => inspect(value, { ...writer.options, colors: true });
    Object.defineProperty(coloured, "options", { __proto__: null, get: () => ({ ...writer.options, colors: true }), configurable: true });
    this.writer = coloured;
  } else {
    this.writer = writer;
  }

  this.resetContext();
  for (var name of Object.keys(builtinCommands))
    this.defineCommand(name, builtinCommands[name]);
  if (terminal)
    this.defineCommand("editor", editorCommand);

  this.on("line", (line) => onLine(this, line));
  this.on("SIGINT", () => onSigint(this));
  this.on("close", () => {
    if (this[kBusy])
      this[kPending].push(null);
    else
      this.emit("exit");
  });
  if (terminal) {
    lineEditor.watchKeys(this, (sequence, key) => beforeKey(this, sequence, key), () => schedulePreview(this));
  }
  this.displayPrompt();
}

// Script-built functions construct; built-in ones do not. A call without `new` constructs too.
var REPLServer = @functionFromText("construct", "setUp",
  "return function REPLServer(prompt, stream, evaluate, useGlobal, ignoreUndefined, replMode) { " +
  "if (!(this instanceof REPLServer)) return construct(REPLServer, arguments); " +
  "setUp.apply(this, arguments); };")(Reflect.construct, setUpServer);
Object.setPrototypeOf(REPLServer.prototype, Interface.prototype);
Object.setPrototypeOf(REPLServer, Interface);

REPLServer.prototype.createContext = function createContext() {
  var context;
  if (this.useGlobal) {
    context = globalThis;
  } else {
    context = vm.createContext();
    // The context has its own built-ins (Object, Array, ...); the runtime's other globals are shared.
    var own = new Set(vm.runInContext("Object.getOwnPropertyNames(globalThis)", context));
    for (var name of Object.getOwnPropertyNames(globalThis)) {
      if (name === "console" || name === "global" || own.has(name))
        continue;
      var descriptor;
      try {
        descriptor = Object.getOwnPropertyDescriptor(globalThis, name);
      } catch {
        continue;
      }
      Object.defineProperty(context, name, { __proto__: null, ...descriptor });
    }
    context.global = context;
    Object.defineProperty(context, "console", { __proto__: null, value: new Console(this.output), writable: true, configurable: true });
  }
  var replModule = new Module("<repl>");
  var load = sessionRequire();
  replModule.paths = load.resolve.paths("repl-lookup") ?? [];
  Object.defineProperty(context, "module", { __proto__: null, value: replModule, writable: true, configurable: true });
  Object.defineProperty(context, "require", { __proto__: null, value: load, writable: true, configurable: true });
  addModuleGlobals(context, load, replExports.builtinModules);
  return context;
};

// `_` and `_error` read the session's last value and error until the program assigns one; from
// then on it is the program's own variable.
function defineLastValue(server, name, field, assignedFlag) {
  Object.defineProperty(server.context, name, {
    __proto__: null,
    configurable: true,
    get: () => server[field],
    set: (value) => {
      server[field] = value;
      if (!server[assignedFlag]) {
        server[assignedFlag] = true;
        server.output.write("Expression assignment to " + name + " now disabled.\n");
      }
    },
  });
}

REPLServer.prototype.resetContext = function resetContext() {
  this.context = this.createContext();
  completion.forgetDeclarations(this);
  this.underscoreAssigned = false;
  this.underscoreErrAssigned = false;
  this.lines = [];
  this.lines.level = [];
  defineLastValue(this, "_", "last", "underscoreAssigned");
  defineLastValue(this, "_error", "lastError", "underscoreErrAssigned");
  this.emit("reset", this.context);
};

REPLServer.prototype.displayPrompt = function displayPrompt(preserveCursor) {
  var prompt = this[kInitialPrompt];
  if (this[kBuffered].length > 0 && !this.editorMode)
    prompt = "... ";
  Interface.prototype.setPrompt.@call(this, prompt);
  this.prompt(preserveCursor);
};

// A prompt set while code is buffered shows once the input is done.
REPLServer.prototype.setPrompt = function setPrompt(prompt) {
  this[kInitialPrompt] = prompt;
  Interface.prototype.setPrompt.@call(this, prompt);
};

REPLServer.prototype.clearBufferedCommand = function clearBufferedCommand() {
  this[kBuffered] = "";
};

REPLServer.prototype.defineCommand = function defineCommand(keyword, command) {
  if (typeof command === "function")
    command = { action: command };
  else
    validateFunction(command.action, "cmd.action");
  this.commands[keyword] = command;
};

REPLServer.prototype.complete = function complete(...args) {
  this.completer(...args);
};

REPLServer.prototype.setupHistory = function setupHistory(historyFile, callback) {
  history.setup(this, historyFile, callback);
};

REPLServer.prototype.close = function close() {
  if (this.terminal && this._flushing && !this.closed) {
    // The history is written first; the close follows its flush.
    this.once("flushHistory", () => Interface.prototype.close.@call(this));
    return;
  }
  process.nextTick(() => Interface.prototype.close.@call(this));
};

function start(prompt, source, evaluate, useGlobal, ignoreUndefined, replMode) {
  return new REPLServer(prompt, source, evaluate, useGlobal, ignoreUndefined, replMode);
}

var replExports = {
  start,
  writer,
  REPLServer,
  REPL_MODE_SLOPPY,
  REPL_MODE_STRICT,
  Recoverable,
};

Object.defineProperty(replExports, "builtinModules", {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get: () => builtinNames,
  set: (value) => builtinNames = value,
});
Object.defineProperty(replExports, "_builtinLibs", {
  __proto__: null,
  configurable: true,
  enumerable: false,
  get: pendingDeprecation(() => builtinNames, "repl._builtinLibs is deprecated. Check module.builtinModules instead", "DEP0142"),
  set: pendingDeprecation((value) => builtinNames = value, "repl._builtinLibs is deprecated. Check module.builtinModules instead", "DEP0142"),
});

// ---------------------------------------------------------------------------------------------
// `kiv --interactive`: the REPL on the process's streams, set up from the environment; the process
// ends with the session. The runtime starts it before the entry (the --eval text, or an empty one)
// and tells it when the entry has run: `module` is the session's again after an --eval text, and
// without one the session keeps none of the entry's CommonJS names.

var standaloneNames = null;

function startStandalone(hasEvalText) {
  console.log("Welcome to Kiv v" + process.versions.kiv + ".\nType \".help\" for more information.");
  var env = process.env;
  var options = { [kStandalone]: true, ignoreUndefined: false, useGlobal: true, breakEvalOnSigint: true };
  if (Number.parseInt(env.NODE_NO_READLINE))
    options.terminal = false;
  var modes = { __proto__: null, strict: REPL_MODE_STRICT, sloppy: REPL_MODE_SLOPPY };
  options.replMode = modes[(env.NODE_REPL_MODE || "").trim().toLowerCase()] ?? REPL_MODE_SLOPPY;
  var size = Number(env.NODE_REPL_HISTORY_SIZE);
  options.historySize = size > 0 ? size : 1000;
  var server = start(options);
  standaloneNames = { module: server.context.module, require: server.context.require, hasEvalText };
  var onTerminal = "terminal" in options ? options.terminal : !!process.stdout.isTTY;
  server.setupHistory(onTerminal ? env.NODE_REPL_HISTORY : "", (error) => {
    if (error)
      throw error;
    server.on("exit", () => process.exit());
  });
}

function standaloneEntryEvaluated() {
  var names = standaloneNames;
  if (names === null)
    return;
  standaloneNames = null;
  globalThis.module = names.module;
  if (!names.hasEvalText) {
    globalThis.require = names.require;
    delete globalThis.exports;
    delete globalThis.__filename;
    delete globalThis.__dirname;
  }
}

replExports.@standaloneRepl = { __proto__: null, start: startStandalone, entryEvaluated: standaloneEntryEvaluated };

export default replExports;
