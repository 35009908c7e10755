// node:readline: reads a stream line by line (the 'line' event, questions, async iteration) and,
// on a terminal, edits the line being typed (history, kill ring, undo, word moves, completion)
// from the 'keypress' events of internal:readline/keys. The cursor helpers write the terminal's
// control sequences. node:readline/promises builds on the shared LineInterface and node:repl on
// Interface with the small @lineEditor view, both handed over under private names.
var EventEmitter = require("node:events");
var { StringDecoder } = require("node:string_decoder");
var {
  validateAbortSignal, validateArray, validateFunction, validateNumber, validateString, validateUint32,
} = require("internal:validators");
var { AbortError } = require("internal:errors");
var { inspect, getStringWidth, stripVTControlCharacters } = require("internal:util/inspect");
var { emitKeypressEvents, characterLength, kSawKeyPress } = require("internal:readline/keys");
var { addAbortListener } = EventEmitter;
var { setTimeout, clearTimeout } = globalThis;
var dateNow = Date.now;
var mathMax = Math.max;
var asyncIteratorPrototype = Object.getPrototypeOf(Object.getPrototypeOf(async function* () {}).prototype);
var promisifyCustom = Symbol.for("nodejs.util.promisify.custom");
var emptyOptions = Object.freeze({ __proto__: null });

var defaultHistorySize = 30;
var minimumCrlfDelay = 100;
var defaultEscapeCodeTimeout = 500;
var undoLimit = 2048;
var killRingLimit = 32;
// Lines the async iterator holds before it pauses the input.
var iteratorHighWaterMark = 1024;

// ---------------------------------------------------------------------------------------------
// Cursor helpers: the control sequences, written to any stream with write().

var CSI = "\x1b[";
var clearToLineStart = CSI + "1K";
var clearToLineEnd = CSI + "0K";
var clearWholeLine = CSI + "2K";
var clearBelow = CSI + "0J";

// A cursor helper's callback, checked before anything else is looked at.
function checkCallback(done) {
  if (done !== @undefined)
    validateFunction(done, "callback");
}

// Writes a control sequence; with no stream or nothing to write, the callback runs on the next
// tick and the answer is true, as for a write that need not be waited for.
function writeControl(stream, text, done) {
  if (stream != null && text !== "")
    return stream.write(text, done);
  if (typeof done === "function")
    process.nextTick(done, null);
  return true;
}

function cursorTo(stream, x, y, done) {
  checkCallback(done);
  if (typeof y === "function") {
    done = y;
    y = @undefined;
  }
  if (Number.isNaN(x))
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "x", x);
  if (Number.isNaN(y))
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "y", y);
  var hasColumn = typeof x === "number";
  var hasRow = typeof y === "number";
  if (stream == null || (!hasColumn && !hasRow))
    return writeControl(null, "", done);
  if (!hasColumn)
    throw @makeErrorWithCode(ERR_INVALID_CURSOR_POS);
  return writeControl(stream, hasRow ? CSI + (y + 1) + ";" + (x + 1) + "H" : CSI + (x + 1) + "G", done);
}

function moveText(dx, dy) {
  var text = "";
  if (dx < 0)
    text += CSI + -dx + "D";
  else if (dx > 0)
    text += CSI + dx + "C";
  if (dy < 0)
    text += CSI + -dy + "A";
  else if (dy > 0)
    text += CSI + dy + "B";
  return text;
}

function moveCursor(stream, dx, dy, done) {
  checkCallback(done);
  return writeControl(stream, moveText(dx, dy), done);
}

function clearText(direction) {
  return direction < 0 ? clearToLineStart : direction > 0 ? clearToLineEnd : clearWholeLine;
}

function clearLine(stream, dir, done) {
  checkCallback(done);
  return writeControl(stream, clearText(dir), done);
}

function clearScreenDown(stream, done) {
  checkCallback(done);
  return writeControl(stream, clearBelow, done);
}

// The longest start all the strings share.
function commonPrefix(strings) {
  if (strings.length === 0)
    return "";
  var first = strings[0];
  var length = first.length;
  for (var i = 1; i < strings.length && length > 0; i++) {
    var other = strings[i];
    var same = 0;
    var limit = Math.min(length, other.length);
    while (same < limit && first.charCodeAt(same) === other.charCodeAt(same))
      same++;
    length = same;
  }
  return first.slice(0, length);
}

// The UTF-16 length of the character that ends at `index`.
function characterLengthBefore(text, index) {
  if (index <= 0)
    return 1;
  var unit = text.charCodeAt(index - 1);
  if (unit >= 0xdc00 && unit <= 0xdfff && index >= 2) {
    var lead = text.charCodeAt(index - 2);
    if (lead >= 0xd800 && lead <= 0xdbff)
      return 2;
  }
  return 1;
}

// How far a word move or word deletion goes, from the cursor to the left or to the right. The left
// side reads the text reversed, so a long line is not scanned again from its start.
var wordBehind = /^\s*(?:[^\w\s]+|\w+)?/;
var wordAhead = /^(?:\s+|[^\w\s]+|\w+)\s*/;
var wordAheadForDelete = /^(?:\s+|\W+|\w+)\s*/;

function wordLengthBefore(text, cursor) {
  var reversed = "";
  for (var i = cursor - 1; i >= 0; i--)
    reversed += text[i];
  // Reversing by code units swaps a surrogate pair; it still reads as one non-word run.
  return wordBehind.exec(reversed)[0].length;
}

// ---------------------------------------------------------------------------------------------
// The interface's state, kept under symbols; the legacy Interface shows some under their old
// underscore names.

var kPrompt = Symbol("_prompt");
var kPromptBeforeQuestion = Symbol("_oldPrompt");
var kQuestionCallback = Symbol("_questionCallback");
var kPartialLine = Symbol("_line_buffer");
var kDecoder = Symbol("_decoder");
var kSawReturnAt = Symbol("_sawReturnAt");
var kPreviousKey = Symbol("_previousKey");
var kSubstringSearch = Symbol("kSubstringSearch");
var kUndoStack = Symbol("_undoStack");
var kRedoStack = Symbol("_redoStack");
var kKillRing = Symbol("_killRing");
var kKillRingCursor = Symbol("_killRingCursor");
var kYanking = Symbol("_yanking");
var kLineIterator = Symbol("line object stream");
var kClosed = Symbol("closed");
var kDetach = Symbol("detach");
var kAnswerCompleter = Symbol("answer completer");

// The editing steps, each reached through its symbol so that the legacy Interface can route it
// through the underscore name a subclass or instance may replace.
var kSetRawMode = Symbol("_setRawMode");
var kOnLine = Symbol("_onLine");
var kWriteToOutput = Symbol("_writeToOutput");
var kAddHistory = Symbol("_addHistory");
var kRefreshLine = Symbol("_refreshLine");
var kNormalWrite = Symbol("_normalWrite");
var kInsertString = Symbol("_insertString");
var kTabComplete = Symbol("_tabComplete");
var kWordLeft = Symbol("_wordLeft");
var kWordRight = Symbol("_wordRight");
var kDeleteLeft = Symbol("_deleteLeft");
var kDeleteRight = Symbol("_deleteRight");
var kDeleteWordLeft = Symbol("_deleteWordLeft");
var kDeleteWordRight = Symbol("_deleteWordRight");
var kDeleteLineLeft = Symbol("_deleteLineLeft");
var kDeleteLineRight = Symbol("_deleteLineRight");
var kLine = Symbol("_line");
var kHistoryNext = Symbol("_historyNext");
var kHistoryPrev = Symbol("_historyPrev");
var kGetDisplayPos = Symbol("_getDisplayPos");
var kMoveCursor = Symbol("_moveCursor");
var kTtyWrite = Symbol("_ttyWrite");
var kQuestion = Symbol("kQuestion");
var kHistoryStep = Symbol("history step");
var kRestoreFrom = Symbol("restore");
var kReplaceLine = Symbol("replace line");
var kApplyCompletion = Symbol("_tabCompleter");
var kInsertText = Symbol("insert text");
var kRememberEdit = Symbol("_beforeEdit");
var kKill = Symbol("_pushToKillRing");
var kYank = Symbol("_yank");
var kYankPop = Symbol("_yankPop");
var kQuestionCancel = Symbol("kQuestionCancel");
var kEditKey = Symbol("edit key");
var kKeyWatcher = Symbol("key watcher");

var editingSteps = [
  [kSetRawMode, "_setRawMode"], [kOnLine, "_onLine"], [kWriteToOutput, "_writeToOutput"],
  [kAddHistory, "_addHistory"], [kRefreshLine, "_refreshLine"], [kNormalWrite, "_normalWrite"],
  [kInsertString, "_insertString"], [kTabComplete, "_tabComplete"], [kWordLeft, "_wordLeft"],
  [kWordRight, "_wordRight"], [kDeleteLeft, "_deleteLeft"], [kDeleteRight, "_deleteRight"],
  [kDeleteWordLeft, "_deleteWordLeft"], [kDeleteWordRight, "_deleteWordRight"],
  [kDeleteLineLeft, "_deleteLineLeft"], [kDeleteLineRight, "_deleteLineRight"], [kLine, "_line"],
  [kHistoryNext, "_historyNext"], [kHistoryPrev, "_historyPrev"], [kGetDisplayPos, "_getDisplayPos"],
  [kMoveCursor, "_moveCursor"], [kTtyWrite, "_ttyWrite"],
];

// ---------------------------------------------------------------------------------------------
// The async iterator over 'line' events: lines queue until asked for; past the high-water mark the
// interface pauses, and it resumes once the queue is empty.

function makeLineIterator(readlineInterface) {
  var queue = [];
  var head = 0;
  var waiting = [];
  var failure = null;
  var finished = false;
  var paused = false;

  function size() {
    return queue.length - head;
  }
  function onLine(line) {
    if (waiting.length > 0) {
      waiting.shift().resolve({ value: line, done: false });
      return;
    }
    queue.push(line);
    if (!paused && size() > iteratorHighWaterMark) {
      paused = true;
      readlineInterface.pause();
    }
  }
  function onError(error) {
    if (waiting.length > 0)
      waiting.shift().reject(error);
    else
      failure = error;
    stop();
  }
  // The end: on 'close', after an error, or when the loop leaves early. Queued lines stay readable.
  function stop() {
    finished = true;
    readlineInterface.removeListener("line", onLine);
    readlineInterface.removeListener("error", onError);
    readlineInterface.removeListener("close", stop);
    while (waiting.length > 0)
      waiting.shift().resolve({ value: @undefined, done: true });
  }
  readlineInterface.on("line", onLine);
  readlineInterface.on("error", onError);
  readlineInterface.on("close", stop);

  var iterator = {
    __proto__: asyncIteratorPrototype,
    next() {
      if (head < queue.length) {
        var line = queue[head];
        queue[head++] = @undefined;
        if (head === queue.length) {
          queue.length = 0;
          head = 0;
          if (paused) {
            paused = false;
            readlineInterface.resume();
          }
        }
        return Promise.resolve({ value: line, done: false });
      }
      if (failure !== null) {
        var error = failure;
        failure = null;
        return Promise.reject(error);
      }
      if (finished)
        return Promise.resolve({ value: @undefined, done: true });
      return new Promise((resolve, reject) => waiting.push({ resolve, reject }));
    },
    return() {
      stop();
      return Promise.resolve({ value: @undefined, done: true });
    },
    throw(error) {
      if (!error || !(error instanceof Error))
        throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "EventEmitter.AsyncIterator", "Error", error);
      onError(error);
      return Promise.resolve({ value: @undefined, done: true });
    },
  };
  iterator[Symbol.for("nodejs.watermarkData")] = {
    get size() {
      return size();
    },
    get low() {
      return 1;
    },
    get high() {
      return iteratorHighWaterMark;
    },
    get isPaused() {
      return paused;
    },
  };
  return iterator;
}

// ---------------------------------------------------------------------------------------------
// LineInterface: what readline.Interface and readline/promises' Interface share.

function readOptions(input, output, completer, terminal) {
  var settings = {
    input, output, completer, terminal,
    history: @undefined, historySize: @undefined, removeHistoryDuplicates: false, prompt: "> ",
    crlfDelay: @undefined, escapeCodeTimeout: defaultEscapeCodeTimeout, tabSize: 8, signal: @undefined,
  };
  if (input && input.input) {
    var options = input;
    settings.input = options.input;
    settings.output = options.output;
    settings.completer = options.completer;
    settings.terminal = options.terminal;
    settings.history = options.history;
    settings.historySize = options.historySize;
    settings.removeHistoryDuplicates = options.removeHistoryDuplicates;
    settings.crlfDelay = options.crlfDelay;
    if (options.prompt !== @undefined)
      settings.prompt = options.prompt;
    if (options.tabSize !== @undefined) {
      validateUint32(options.tabSize, "tabSize", true);
      settings.tabSize = options.tabSize;
    }
    if (options.signal !== @undefined) {
      validateAbortSignal(options.signal, "options.signal");
      settings.signal = options.signal;
    }
    if (options.escapeCodeTimeout !== @undefined) {
      if (!Number.isFinite(options.escapeCodeTimeout))
        throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "input.escapeCodeTimeout", settings.escapeCodeTimeout);
      settings.escapeCodeTimeout = options.escapeCodeTimeout;
    }
    if (settings.history === @undefined)
      settings.history = [];
    else
      validateArray(settings.history, "history");
    if (settings.historySize === @undefined)
      settings.historySize = defaultHistorySize;
    else
      validateNumber(settings.historySize, "historySize", 0);
  } else {
    settings.history = [];
    settings.historySize = defaultHistorySize;
  }
  if (settings.completer !== @undefined && typeof settings.completer !== "function")
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "completer", settings.completer);
  // Without an answer, a TTY output makes the interface a terminal one.
  if (settings.terminal === @undefined && settings.output != null)
    settings.terminal = !!settings.output.isTTY;
  return settings;
}

function setUpInterface(self, settings, isEmitter) {
  var { input, output, signal } = settings;
  self[kSawReturnAt] = 0;
  self[kSawKeyPress] = false;
  self[kPreviousKey] = null;
  self.isCompletionEnabled = true;
  self.escapeCodeTimeout = settings.escapeCodeTimeout;
  self.tabSize = settings.tabSize;
  if (!isEmitter)
    EventEmitter.@call(self);
  self.line = "";
  self[kSubstringSearch] = null;
  self.output = output;
  self.input = input;
  self[kUndoStack] = [];
  self[kRedoStack] = [];
  self.history = settings.history;
  self.historySize = settings.historySize;
  self[kKillRing] = [];
  self[kKillRingCursor] = 0;
  self.removeHistoryDuplicates = !!settings.removeHistoryDuplicates;
  self.crlfDelay = settings.crlfDelay ? mathMax(minimumCrlfDelay, settings.crlfDelay) : minimumCrlfDelay;
  self.completer = settings.completer;
  self.setPrompt(settings.prompt);
  self.terminal = !!settings.terminal;
  self[kLineIterator] = @undefined;

  function onError(error) {
    self.emit("error", error);
  }
  input.on("error", onError);

  var detach;
  if (!self.terminal) {
    var onData = (chunk) => self[kNormalWrite](chunk);
    var onEnd = () => {
      var rest = self[kPartialLine];
      if (typeof rest === "string" && rest.length > 0)
        self.emit("line", rest);
      self.close();
    };
    input.on("data", onData);
    input.on("end", onEnd);
    self[kDecoder] = new StringDecoder("utf8");
    detach = () => {
      input.removeListener("data", onData);
      input.removeListener("end", onEnd);
      input.removeListener("error", onError);
    };
  } else {
    var onKeypress = (sequence, key) => {
      self[kTtyWrite](sequence, key);
      // A lone half of a surrogate pair shows once its other half came: draw the line again.
      if (key && key.sequence) {
        var unit = key.sequence.codePointAt(0);
        if (unit >= 0xd800 && unit <= 0xdfff)
          self[kRefreshLine]();
      }
    };
    var onTerminalEnd = () => {
      if (typeof self.line === "string" && self.line.length > 0)
        self.emit("line", self.line);
      self.close();
    };
    var onResize = () => self[kRefreshLine]();
    emitKeypressEvents(input, self);
    input.on("keypress", onKeypress);
    input.on("end", onTerminalEnd);
    self[kSetRawMode](true);
    self.terminal = true;
    self.cursor = 0;
    self.historyIndex = -1;
    if (output != null)
      output.on("resize", onResize);
    detach = () => {
      input.removeListener("keypress", onKeypress);
      input.removeListener("end", onTerminalEnd);
      input.removeListener("error", onError);
      if (output != null)
        output.removeListener("resize", onResize);
    };
  }
  self.once("close", detach);

  if (signal) {
    var onAborted = () => self.close();
    if (signal.aborted) {
      process.nextTick(onAborted);
    } else {
      var disposable = addAbortListener(signal, onAborted);
      self.once("close", () => disposable[Symbol.dispose]());
    }
  }
  input.resume();
}

// Key bindings of the terminal editor: the modifier prefix (C- control, C-S- control and shift,
// M- meta) and the key's name, to the editing step.
var bindings = {
  __proto__: null,
  "C-S-backspace": (self) => self[kDeleteLineLeft](),
  "C-S-delete": (self) => self[kDeleteLineRight](),
  "C-c": (self) => {
    if (self.listenerCount("SIGINT") > 0)
      self.emit("SIGINT");
    else
      self.close();
  },
  "C-h": (self) => self[kDeleteLeft](),
  "C-d": (self) => {
    if (self.cursor === 0 && self.line.length === 0)
      self.close();
    else if (self.cursor < self.line.length)
      self[kDeleteRight]();
  },
  "C-u": (self) => self[kDeleteLineLeft](),
  "C-k": (self) => self[kDeleteLineRight](),
  "C-a": (self) => self[kMoveCursor](-Infinity),
  "C-e": (self) => self[kMoveCursor](Infinity),
  "C-b": (self) => self[kMoveCursor](-characterLengthBefore(self.line, self.cursor)),
  "C-f": (self) => self[kMoveCursor](characterLength(self.line, self.cursor)),
  "C-l": (self) => {
    cursorTo(self.output, 0, 0);
    clearScreenDown(self.output);
    self[kRefreshLine]();
  },
  "C-n": (self) => self[kHistoryNext](),
  "C-p": (self) => self[kHistoryPrev](),
  "C-y": (self) => self[kYank](),
  "C-z": (self) => suspend(self),
  "C-w": (self) => self[kDeleteWordLeft](),
  "C-backspace": (self) => self[kDeleteWordLeft](),
  "C-delete": (self) => self[kDeleteWordRight](),
  "C-left": (self) => self[kWordLeft](),
  "C-right": (self) => self[kWordRight](),
  "M-b": (self) => self[kWordLeft](),
  "M-f": (self) => self[kWordRight](),
  "M-d": (self) => self[kDeleteWordRight](),
  "M-delete": (self) => self[kDeleteWordRight](),
  "M-backspace": (self) => self[kDeleteWordLeft](),
  "M-y": (self) => self[kYankPop](),
  "backspace": (self) => self[kDeleteLeft](),
  "delete": (self) => self[kDeleteRight](),
  "left": (self) => self[kMoveCursor](-characterLengthBefore(self.line, self.cursor)),
  "right": (self) => self[kMoveCursor](characterLength(self.line, self.cursor)),
  "home": (self) => self[kMoveCursor](-Infinity),
  "end": (self) => self[kMoveCursor](Infinity),
  "up": (self) => self[kHistoryPrev](),
  "down": (self) => self[kHistoryNext](),
};

// Ctrl+Z: a 'SIGTSTP' listener decides; else the process stops itself, leaving raw mode, and on
// SIGCONT takes the terminal back and draws the line again.
function suspend(self) {
  if (process.platform === "win32")
    return;
  if (self.listenerCount("SIGTSTP") > 0) {
    self.emit("SIGTSTP");
    return;
  }
  process.once("SIGCONT", () => {
    if (!self.paused) {
      // Pausing and resuming again catches SIGINT, SIGTSTP and the end once more.
      self.pause();
      self.emit("SIGCONT");
    }
    self[kSetRawMode](true);
    self[kRefreshLine]();
  });
  self[kSetRawMode](false);
  process.kill(process.pid, "SIGTSTP");
}

var lineEnding = /\r?\n|\r(?!\n)/g;

class LineInterface extends EventEmitter {
  constructor(inputOrOptions, output, completer, terminal) {
    // Subclasses made with `class` come here; the legacy Interface calls setUpInterface itself.
    super();
    setUpInterface(this, readOptions(inputOrOptions, output, completer, terminal), true);
  }

  get columns() {
    if (this.output && this.output.columns)
      return this.output.columns;
    return Infinity;
  }

  setPrompt(prompt) {
    this[kPrompt] = prompt;
  }

  getPrompt() {
    return this[kPrompt];
  }

  prompt(preserveCursor) {
    if (this.paused)
      this.resume();
    if (this.terminal && process.env.TERM !== "dumb") {
      if (!preserveCursor)
        this.cursor = 0;
      this[kRefreshLine]();
    } else {
      this[kWriteToOutput](this[kPrompt]);
    }
  }

  [kQuestion](query, callback) {
    if (this.closed)
      throw @makeErrorWithCode(ERR_USE_AFTER_CLOSE, "readline");
    if (this[kQuestionCallback]) {
      this.prompt();
      return;
    }
    this[kPromptBeforeQuestion] = this[kPrompt];
    this.setPrompt(query);
    this[kQuestionCallback] = callback;
    this.prompt();
  }

  [kQuestionCancel]() {
    if (!this[kQuestionCallback])
      return;
    this[kQuestionCallback] = null;
    this.setPrompt(this[kPromptBeforeQuestion]);
    this.clearLine();
  }

  [kOnLine](line) {
    var callback = this[kQuestionCallback];
    if (callback) {
      this[kQuestionCallback] = null;
      this.setPrompt(this[kPromptBeforeQuestion]);
      callback(line);
    } else {
      this.emit("line", line);
    }
  }

  [kSetRawMode](mode) {
    var wasRaw = this.input.isRaw;
    if (typeof this.input.setRawMode === "function")
      this.input.setRawMode(mode);
    return wasRaw;
  }

  [kWriteToOutput](text) {
    validateString(text, "stringToWrite");
    if (this.output != null)
      this.output.write(text);
  }

  close() {
    if (this.closed)
      return;
    this.pause();
    if (this.terminal)
      this[kSetRawMode](false);
    this.closed = true;
    this.emit("close");
  }

  pause() {
    if (this.paused)
      return;
    this.input.pause();
    this.paused = true;
    this.emit("pause");
    return this;
  }

  resume() {
    if (!this.paused)
      return;
    this.input.resume();
    this.paused = false;
    this.emit("resume");
    return this;
  }

  write(data, key) {
    if (this.paused)
      this.resume();
    if (this.terminal)
      this[kTtyWrite](data, key);
    else
      this[kNormalWrite](data);
  }

  // Splits the text read into lines. A \r at a chunk's end may be the first half of a \r\n whose
  // \n comes in the next chunk: that \n is dropped when it comes within crlfDelay.
  [kNormalWrite](chunk) {
    if (chunk === @undefined)
      return;
    var text = typeof chunk === "string" ? chunk : this[kDecoder].write(chunk);
    if (this[kSawReturnAt] !== 0) {
      if (dateNow() - this[kSawReturnAt] <= this.crlfDelay && text.charCodeAt(0) === 10)
        text = text.slice(1);
      this[kSawReturnAt] = 0;
    }
    var newline = text.indexOf("\n");
    var carriage = text.indexOf("\r");
    if (newline === -1 && carriage === -1) {
      if (text)
        this[kPartialLine] = this[kPartialLine] ? this[kPartialLine] + text : text;
      return;
    }
    var partial = this[kPartialLine];
    var start = 0;
    if (partial) {
      this[kPartialLine] = null;
      text = partial + text;
      newline += partial.length;
      if (carriage !== -1)
        carriage += partial.length;
    }
    var end = text.length;
    if (carriage === -1) {
      // Only \n: the common case, split without a regular expression.
      var last = text.lastIndexOf("\n");
      this[kPartialLine] = text.slice(last + 1);
      do {
        this[kOnLine](text.slice(start, newline));
        start = newline + 1;
      } while (start <= last && (newline = text.indexOf("\n", start)) !== -1);
      return;
    }
    this[kSawReturnAt] = text.charCodeAt(end - 1) === 13 ? dateNow() : 0;
    lineEnding.lastIndex = 0;
    var bounds = [];
    var match;
    while ((match = lineEnding.exec(text)) !== null) {
      bounds.push(start, match.index);
      start = lineEnding.lastIndex;
    }
    this[kPartialLine] = text.slice(start);
    for (var i = 0; i < bounds.length; i += 2)
      this[kOnLine](text.slice(bounds[i], bounds[i + 1]));
  }

  // The line ends: into the history, off the screen, and out as a 'line' or an answer.
  [kLine]() {
    var line = this[kAddHistory]();
    this[kUndoStack] = [];
    this[kRedoStack] = [];
    this.clearLine();
    this[kOnLine](line);
  }

  clearLine() {
    this[kMoveCursor](Infinity);
    this[kWriteToOutput]("\r\n");
    this.line = "";
    this.cursor = 0;
    this.prevRows = 0;
  }

  [kAddHistory]() {
    var line = this.line;
    if (line.length === 0)
      return "";
    if (this.historySize === 0 || line.trim().length === 0)
      return line;
    var history = this.history;
    if (history.length === 0 || history[0] !== line) {
      if (this.removeHistoryDuplicates) {
        var older = history.indexOf(line);
        if (older !== -1)
          history.splice(older, 1);
      }
      history.unshift(line);
      if (history.length > this.historySize)
        history.pop();
    }
    this.historyIndex = -1;
    // A 'history' listener may take the entry out again (a password): the line is read first.
    var entered = this.history[0];
    this.emit("history", this.history);
    return entered;
  }

  [kHistoryStep](direction) {
    var history = this.history;
    var search = this[kSubstringSearch] || "";
    var index = this.historyIndex + direction;
    while (index >= 0 && index < history.length &&
           (!history[index].startsWith(search) || this.line === history[index]))
      index += direction;
    this.line = index === -1 || index === history.length ? search : history[index];
    this.historyIndex = index;
    this.cursor = this.line.length;
    this[kRefreshLine]();
  }

  [kHistoryNext]() {
    if (this.historyIndex < 0)
      return;
    this[kRememberEdit]();
    this[kHistoryStep](-1);
  }

  [kHistoryPrev]() {
    if (this.historyIndex >= this.history.length || this.history.length === 0)
      return;
    this[kRememberEdit]();
    this[kHistoryStep](1);
  }

  // Where a text ends on the screen, from the column the prompt starts at: the rows it wraps to
  // and the column after it. Wide characters do not split over a row's end.
  [kGetDisplayPos](text) {
    var columns = this.columns;
    var tabSize = this.tabSize;
    var rows = 0;
    var offset = 0;
    text = stripVTControlCharacters(text);
    for (var index = 0; index < text.length;) {
      var unit = text.charCodeAt(index);
      if (unit === 10) {
        rows += Math.ceil(offset / columns) || 1;
        offset = 0;
        index++;
        continue;
      }
      if (unit === 9) {
        offset += tabSize - (offset % tabSize);
        index++;
        continue;
      }
      var width;
      if (unit >= 0x20 && unit < 0x7f) {
        width = 1;
        index++;
      } else {
        var length = characterLength(text, index);
        width = getStringWidth(text.slice(index, index + length), false);
        index += length;
      }
      if (width === 2 && (offset + 1) % columns === 0)
        offset++;
      offset += width;
    }
    var cols = offset % columns;
    rows += (offset - cols) / columns;
    return { cols, rows };
  }

  getCursorPos() {
    return this[kGetDisplayPos](this[kPrompt] + this.line.slice(0, this.cursor));
  }

  // Draws the prompt and the line again from the prompt's first row, and puts the cursor back.
  [kRefreshLine]() {
    var whole = this[kPrompt] + this.line;
    var end = this[kGetDisplayPos](whole);
    var cursorPosition = this.getCursorPos();
    var output = this.output;
    var rowsAbove = this.prevRows || 0;
    if (rowsAbove > 0)
      moveCursor(output, 0, -rowsAbove);
    cursorTo(output, 0);
    clearScreenDown(output);
    this[kWriteToOutput](whole);
    // At a row's very end the terminal has not moved to the next row yet: a space makes it.
    if (end.cols === 0)
      this[kWriteToOutput](" ");
    cursorTo(output, cursorPosition.cols);
    var rowsBelow = end.rows - cursorPosition.rows;
    if (rowsBelow > 0)
      moveCursor(output, 0, -rowsBelow);
    this.prevRows = cursorPosition.rows;
  }

  [kMoveCursor](dx) {
    if (dx === 0)
      return;
    var before = this.getCursorPos();
    var cursor = this.cursor + dx;
    this.cursor = cursor < 0 ? 0 : cursor > this.line.length ? this.line.length : cursor;
    var after = this.getCursorPos();
    if (before.rows === after.rows)
      moveCursor(this.output, after.cols - before.cols, 0);
    else
      this[kRefreshLine]();
  }

  // Undo keeps the line and cursor before each edit; a line entered empties both stacks.
  [kRememberEdit]() {
    if (this[kUndoStack].push({ text: this.line, cursor: this.cursor }) > undoLimit)
      this[kUndoStack].shift();
  }

  [kRestoreFrom](from, to) {
    if (from.length === 0)
      return;
    to.push({ text: this.line, cursor: this.cursor });
    var entry = from.pop();
    this.line = entry.text;
    this.cursor = entry.cursor;
    this[kRefreshLine]();
  }

  [kInsertString](text) {
    this[kRememberEdit]();
    if (this.cursor < this.line.length) {
      this.line = this.line.slice(0, this.cursor) + text + this.line.slice(this.cursor);
      this.cursor += text.length;
      this[kRefreshLine]();
      return;
    }
    // Typing at the end writes just the text; the terminal wraps it.
    this.line += text;
    this.cursor += text.length;
    this[kWriteToOutput](text);
  }

  [kReplaceLine](line, cursor) {
    this.line = line;
    this.cursor = cursor;
    this[kRefreshLine]();
  }

  [kDeleteLeft]() {
    if (this.cursor === 0 || this.line.length === 0)
      return;
    this[kRememberEdit]();
    var size = characterLengthBefore(this.line, this.cursor);
    this[kReplaceLine](this.line.slice(0, this.cursor - size) + this.line.slice(this.cursor), this.cursor - size);
  }

  [kDeleteRight]() {
    if (this.cursor >= this.line.length)
      return;
    this[kRememberEdit]();
    var size = characterLength(this.line, this.cursor);
    this[kReplaceLine](this.line.slice(0, this.cursor) + this.line.slice(this.cursor + size), this.cursor);
  }

  [kDeleteWordLeft]() {
    if (this.cursor === 0)
      return;
    this[kRememberEdit]();
    var keep = this.cursor - wordLengthBefore(this.line, this.cursor);
    this[kReplaceLine](this.line.slice(0, keep) + this.line.slice(this.cursor), keep);
  }

  [kDeleteWordRight]() {
    if (this.cursor >= this.line.length)
      return;
    this[kRememberEdit]();
    var after = this.line.slice(this.cursor);
    var length = wordAheadForDelete.exec(after)[0].length;
    this[kReplaceLine](this.line.slice(0, this.cursor) + after.slice(length), this.cursor);
  }

  [kDeleteLineLeft]() {
    this[kRememberEdit]();
    var removed = this.line.slice(0, this.cursor);
    this.line = this.line.slice(this.cursor);
    this.cursor = 0;
    this[kKill](removed);
    this[kRefreshLine]();
  }

  [kDeleteLineRight]() {
    this[kRememberEdit]();
    var removed = this.line.slice(this.cursor);
    this.line = this.line.slice(0, this.cursor);
    this[kKill](removed);
    this[kRefreshLine]();
  }

  [kWordLeft]() {
    if (this.cursor > 0)
      this[kMoveCursor](-wordLengthBefore(this.line, this.cursor));
  }

  [kWordRight]() {
    if (this.cursor < this.line.length)
      this[kMoveCursor](wordAhead.exec(this.line.slice(this.cursor))[0].length);
  }

  // The kill ring: text cut by Ctrl+U and Ctrl+K, newest first; Ctrl+Y inserts the newest, and
  // Meta+Y right after swaps what was inserted for the next older one.
  [kKill](text) {
    var ring = this[kKillRing];
    if (!text || text === ring[0])
      return;
    ring.unshift(text);
    this[kKillRingCursor] = 0;
    if (ring.length > killRingLimit)
      ring.length = killRingLimit;
  }

  [kYank]() {
    var ring = this[kKillRing];
    if (ring.length === 0)
      return;
    this[kYanking] = true;
    this[kInsertString](ring[this[kKillRingCursor]]);
  }

  [kYankPop]() {
    var ring = this[kKillRing];
    if (!this[kYanking] || ring.length < 2)
      return;
    var inserted = ring[this[kKillRingCursor]];
    this[kKillRingCursor] = (this[kKillRingCursor] + 1) % ring.length;
    var replacement = ring[this[kKillRingCursor]];
    var head = this.line.slice(0, this.cursor - inserted.length);
    this[kReplaceLine](head + replacement + this.line.slice(this.cursor), head.length + replacement.length);
  }

  // Asks the completer for the text before the cursor; its answer is applied once it comes. The
  // input waits meanwhile.
  [kTabComplete](lastKeyWasTab) {
    this.pause();
    var before = this.line.slice(0, this.cursor);
    this[kAnswerCompleter](before, (error, result) => {
      this.resume();
      if (error) {
        this[kWriteToOutput]("Tab completion error: " + inspect(error));
        return;
      }
      this[kApplyCompletion](lastKeyWasTab, result);
    });
  }

  [kAnswerCompleter](text, done) {
    var answer;
    try {
      answer = this.completer(text);
    } catch (error) {
      done(error);
      return;
    }
    Promise.resolve(answer).then((result) => done(null, result), (error) => done(error || new Error(error)));
  }

  // A completion shared by every match is inserted; a second tab with nothing to insert lists the
  // matches in columns ('' in the list starts a new group).
  [kApplyCompletion](lastKeyWasTab, result) {
    if (!result)
      return;
    var completions = result[0];
    var completeOn = result[1];
    if (!completions || completions.length === 0)
      return;
    var shared = commonPrefix(completions.filter((entry) => entry !== ""));
    if (shared.startsWith(completeOn) && shared.length > completeOn.length) {
      this[kInsertString](shared.slice(completeOn.length));
      return;
    }
    if (!completeOn.startsWith(shared)) {
      var start = this.cursor - completeOn.length;
      this.line = this.line.slice(0, start) + shared + this.line.slice(this.cursor);
      this.cursor = start + shared.length;
      this[kRefreshLine]();
      return;
    }
    if (!lastKeyWasTab)
      return;
    this[kRememberEdit]();
    this[kWriteToOutput](completionTable(completions, this.columns));
    this[kRefreshLine]();
  }

  [kTtyWrite](sequence, key) {
    var watcher = this[kKeyWatcher];
    if (watcher !== @undefined) {
      if (watcher.before(sequence, key || emptyOptions))
        return;
      this[kEditKey](sequence, key);
      watcher.after(sequence, key || emptyOptions);
      return;
    }
    this[kEditKey](sequence, key);
  }

  [kEditKey](sequence, key) {
    var previousKey = this[kPreviousKey];
    key = key || emptyOptions;
    this[kPreviousKey] = key;
    var name = key.name;
    if (!key.meta || name !== "y")
      this[kYanking] = false;

    // Up and down search the history for lines starting with what was typed before the cursor; any
    // other key ends the search.
    var searching = this[kSubstringSearch] !== null;
    if ((name === "up" || name === "down") && !key.ctrl && !key.meta && !key.shift) {
      if (!searching)
        this[kSubstringSearch] = this.line.slice(0, this.cursor);
    } else if (searching) {
      this[kSubstringSearch] = null;
      if (this.history.length === this.historyIndex)
        this.historyIndex = -1;
    }

    // Ctrl+_ undoes, Ctrl+^ redoes.
    if (typeof key.sequence === "string") {
      var first = key.sequence.codePointAt(0);
      if (first === 0x1f) {
        this[kRestoreFrom](this[kUndoStack], this[kRedoStack]);
        return;
      }
      if (first === 0x1e) {
        this[kRestoreFrom](this[kRedoStack], this[kUndoStack]);
        return;
      }
    }
    if (name === "escape")
      return;

    var binding;
    if (key.ctrl) {
      binding = bindings[(key.shift ? "C-S-" : "C-") + name];
      if (binding)
        binding(this);
      return;
    }
    if (key.meta) {
      binding = bindings["M-" + name];
      if (binding)
        binding(this);
      return;
    }
    // A \r is remembered only for a \n right after it.
    if (this[kSawReturnAt] && name !== "enter")
      this[kSawReturnAt] = 0;
    if (name === "return") {
      this[kSawReturnAt] = dateNow();
      this[kLine]();
      return;
    }
    if (name === "enter") {
      if (this[kSawReturnAt] === 0 || dateNow() - this[kSawReturnAt] > this.crlfDelay)
        this[kLine]();
      this[kSawReturnAt] = 0;
      return;
    }
    if (name === "tab" && typeof this.completer === "function" && this.isCompletionEnabled) {
      this[kTabComplete](previousKey && previousKey.name === "tab");
      return;
    }
    binding = name !== "tab" ? bindings[name] : @undefined;
    if (binding) {
      binding(this);
      return;
    }
    if (typeof sequence === "string" && sequence)
      this[kInsertText](sequence);
  }

  // Text typed or pasted: each line ending in it enters a line.
  [kInsertText](text) {
    lineEnding.lastIndex = 0;
    var start = 0;
    var match;
    while ((match = lineEnding.exec(text)) !== null) {
      var next = lineEnding.lastIndex;
      this[kInsertString](text.slice(start, match.index));
      this[kLine]();
      start = next;
      // Entering the line may have run the same expression elsewhere.
      lineEnding.lastIndex = next;
    }
    if (start === 0)
      this[kInsertString](text);
    else if (start < text.length)
      this[kInsertString](text.slice(start));
  }

  [Symbol.asyncIterator]() {
    if (this[kLineIterator] === @undefined)
      this[kLineIterator] = makeLineIterator(this);
    return this[kLineIterator];
  }
}

// The matches laid out in as many columns as fit, each as wide as the widest match and two spaces.
function completionTable(completions, columns) {
  var widths = completions.map((entry) => getStringWidth(entry));
  var cell = Math.max(...widths) + 2;
  var perRow = Math.floor(columns / cell) || 1;
  if (perRow === Infinity)
    perRow = 1;
  var text = "\r\n";
  var inRow = 0;
  var padding = 0;
  for (var i = 0; i < completions.length; i++) {
    var entry = completions[i];
    if (entry === "" || inRow === perRow) {
      text += "\r\n";
      inRow = 0;
      padding = 0;
    } else {
      text += " ".repeat(padding);
    }
    if (entry === "") {
      text += "\r\n";
      continue;
    }
    text += entry;
    padding = cell - widths[i];
    inRow++;
  }
  if (inRow !== 0)
    text += "\r\n\r\n";
  return text;
}

// ---------------------------------------------------------------------------------------------
// readline.Interface: callable without new, its completer may answer by callback, and its editing
// steps go through their underscore names.

function initInterface(input, output, completer, terminal) {
  // A completer of one parameter answers by returning; one of two by calling back.
  if (input && input.input && typeof input.completer === "function" && input.completer.length !== 2) {
    var returning = input.completer;
    input.completer = (text, callback) => callback(null, returning(text));
  } else if (typeof completer === "function" && completer.length !== 2) {
    var answering = completer;
    completer = (text, callback) => callback(null, answering(text));
  }
  setUpInterface(this, readOptions(input, output, completer, terminal), false);
  if (process.env.TERM === "dumb")
    this._ttyWrite = dumbTerminalWrite.bind(this);
}

var Interface = require("internal:shared").constructorFor("Interface",
  "input, output, completer, terminal", initInterface, 0, true);
Object.setPrototypeOf(Interface.prototype, LineInterface.prototype);
Object.setPrototypeOf(Interface, LineInterface);

var legacyPrototype = Interface.prototype;
for (const [step, oldName] of editingSteps) {
  legacyPrototype[oldName] = LineInterface.prototype[step];
  Object.defineProperty(legacyPrototype, step, {
    __proto__: null,
    get() {
      return this[oldName];
    },
  });
}
legacyPrototype._getCursorPos = LineInterface.prototype.getCursorPos;
legacyPrototype._tabComplete = function _tabComplete(lastKeyWasTab) {
  this.pause();
  var before = this.line.slice(0, this.cursor);
  this.completer(before, (error, result) => {
    this.resume();
    if (error) {
      this._writeToOutput("Tab completion error: " + inspect(error));
      return;
    }
    this[kApplyCompletion](lastKeyWasTab, result);
  });
};
for (const [state, oldName] of [
  [kDecoder, "_decoder"], [kPartialLine, "_line_buffer"], [kPromptBeforeQuestion, "_oldPrompt"],
  [kPreviousKey, "_previousKey"], [kPrompt, "_prompt"], [kQuestionCallback, "_questionCallback"],
  [kSawKeyPress, "_sawKeyPress"], [kSawReturnAt, "_sawReturnAt"],
]) {
  Object.defineProperty(legacyPrototype, oldName, {
    __proto__: null,
    get() {
      return this[state];
    },
    set(value) {
      this[state] = value;
    },
  });
}

legacyPrototype.question = function question(query, options, callback) {
  callback = typeof options === "function" ? options : callback;
  if (options === null || typeof options !== "object")
    options = emptyOptions;
  var signal = options.signal;
  if (signal) {
    validateAbortSignal(signal, "options.signal");
    if (signal.aborted)
      return;
    var disposable = addAbortListener(signal, () => this[kQuestionCancel]());
    var answer = callback;
    callback = typeof answer === "function"
      ? (line) => {
        disposable[Symbol.dispose]();
        return answer(line);
      }
      : () => disposable[Symbol.dispose]();
  }
  if (typeof callback === "function")
    this[kQuestion](query, callback);
};
legacyPrototype.question[promisifyCustom] = function question(query, options) {
  if (options === null || typeof options !== "object")
    options = emptyOptions;
  var signal = options.signal;
  if (signal && signal.aborted)
    return Promise.reject(new AbortError(@undefined, { cause: signal.reason }));
  return new Promise((resolve, reject) => {
    var callback = resolve;
    if (signal) {
      var onAbort = () => reject(new AbortError(@undefined, { cause: signal.reason }));
      signal.addEventListener("abort", onAbort, { once: true });
      callback = (answer) => {
        signal.removeEventListener("abort", onAbort);
        resolve(answer);
      };
    }
    this.question(query, options, callback);
  });
};

// TERM=dumb: no cursor moves; keys append to the line and enter it.
function dumbTerminalWrite(sequence, key) {
  key = key || emptyOptions;
  if (key.name === "escape")
    return;
  if (this[kSawReturnAt] && key.name !== "enter")
    this[kSawReturnAt] = 0;
  if (key.ctrl && key.name === "c") {
    if (this.listenerCount("SIGINT") > 0)
      this.emit("SIGINT");
    else
      this.close();
    return;
  }
  if (key.ctrl && key.name === "d") {
    this.close();
    return;
  }
  if (key.name === "return") {
    this[kSawReturnAt] = dateNow();
    this._line();
  } else if (key.name === "enter") {
    if (this[kSawReturnAt] === 0 || dateNow() - this[kSawReturnAt] > this.crlfDelay)
      this._line();
    this[kSawReturnAt] = 0;
  } else if (typeof sequence === "string" && sequence) {
    this.line += sequence;
    this.cursor += sequence.length;
    this._writeToOutput(sequence);
  }
}

function createInterface(inputOrOptions, output, completer, terminal) {
  return new Interface(inputOrOptions, output, completer, terminal);
}

var readline = {
  Interface,
  clearLine,
  clearScreenDown,
  createInterface,
  cursorTo,
  emitKeypressEvents,
  moveCursor,
};
var promises;
Object.defineProperty(readline, "promises", {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() {
    promises ??= require("node:readline/promises");
    return promises;
  },
});

// What node:repl needs of a terminal interface it extends, without its editing internals.
readline.@lineEditor = {
  __proto__: null,
  // `before(sequence, key)` sees each key first and returns true when it took it; `after` sees the
  // line once the key was applied.
  watchKeys(lineInterface, before, after) {
    lineInterface[kKeyWatcher] = { before, after };
  },
  // Returns whether the input was raw before.
  setRawMode(lineInterface, mode) {
    return lineInterface[kSetRawMode](mode);
  },
  insert(lineInterface, text) {
    lineInterface[kInsertString](text);
  },
  refresh(lineInterface) {
    lineInterface[kRefreshLine]();
  },
  // Enters the line being edited, as the return key does.
  enter(lineInterface) {
    lineInterface[kLine]();
  },
  // Whether the last input was one key typed rather than text pasted.
  typedKey(lineInterface) {
    return !!lineInterface[kSawKeyPress];
  },
};

readline.@readlineParts = {
  __proto__: null,
  LineInterface,
  kQuestion,
  kQuestionCancel,
  kAnswerCompleter,
  CSI,
  moveText,
  clearText,
  clearBelow,
};

export default readline;
