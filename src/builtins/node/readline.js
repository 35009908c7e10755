// node:readline: the line reader over a readable stream (lines split on \n, \r\n and a lone \r,
// the \r\n pair kept together across chunks within crlfDelay), questions, prompts, history and a
// small line editor for terminals driven by keypress events, and the cursor helpers that write
// ANSI sequences (shared with node:tty).
var EventEmitter = require("node:events");
var { StringDecoder } = require("node:string_decoder");
var { validateFunction, validateString, validateAbortSignal } = require("internal:validators");
var { nodeError, AbortError } = require("internal:errors");

var ReflectApply = Reflect.apply;
var DateNow = Date.now;
var CSI = "\x1b[";
var kClearToLineBeginning = "\x1b[1K";
var kClearToLineEnd = "\x1b[0K";
var kClearLine = "\x1b[2K";
var kClearScreenDown = "\x1b[0J";
var kHistorySize = 30;
var kMaxCrlfDelay = 100;
var lineEnding = /\r?\n|\r(?!\n)/g;

function callbackSoon(callback) {
  if (typeof callback === "function")
    process.nextTick(callback, null);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Cursor helpers.

function cursorTo(stream, x, y, callback) {
  if (callback !== @undefined)
    validateFunction(callback, "callback");
  if (typeof y === "function") {
    callback = y;
    y = @undefined;
  }
  if (Number.isNaN(x))
    throw @makeErrorWithCode(120, "x", x);
  if (Number.isNaN(y))
    throw @makeErrorWithCode(120, "y", y);
  if (stream === null || stream === @undefined || (typeof x !== "number" && typeof y !== "number"))
    return callbackSoon(callback);
  if (typeof x !== "number")
    throw nodeError(TypeError, "ERR_INVALID_CURSOR_POS", "Cannot set cursor row without setting its column");
  var data = typeof y !== "number" ? CSI + (x + 1) + "G" : CSI + (y + 1) + ";" + (x + 1) + "H";
  return stream.write(data, callback);
}

function moveCursor(stream, dx, dy, callback) {
  if (callback !== @undefined)
    validateFunction(callback, "callback");
  if (stream === null || stream === @undefined || !(dx || dy))
    return callbackSoon(callback);
  var data = "";
  if (dx < 0)
    data += CSI + -dx + "D";
  else if (dx > 0)
    data += CSI + dx + "C";
  if (dy < 0)
    data += CSI + -dy + "A";
  else if (dy > 0)
    data += CSI + dy + "B";
  return stream.write(data, callback);
}

function clearLine(stream, dir, callback) {
  if (callback !== @undefined)
    validateFunction(callback, "callback");
  if (stream === null || stream === @undefined)
    return callbackSoon(callback);
  var type = dir < 0 ? kClearToLineBeginning : dir > 0 ? kClearToLineEnd : kClearLine;
  return stream.write(type, callback);
}

function clearScreenDown(stream, callback) {
  if (callback !== @undefined)
    validateFunction(callback, "callback");
  if (stream === null || stream === @undefined)
    return callbackSoon(callback);
  return stream.write(kClearScreenDown, callback);
}

// ---------------------------------------------------------------------------------------------
// Keypress events: the keys of a terminal's input, decoded from its bytes.

var kKeypressDecoder = Symbol("keypress-decoder");
var kEscapeDecoder = Symbol("escape-decoder");

var escapeNames = {
  __proto__: null,
  "[A": "up", "[B": "down", "[C": "right", "[D": "left", "[E": "clear", "[F": "end", "[H": "home",
  "OA": "up", "OB": "down", "OC": "right", "OD": "left", "OE": "clear", "OF": "end", "OH": "home",
  "[1~": "home", "[2~": "insert", "[3~": "delete", "[4~": "end", "[5~": "pageup", "[6~": "pagedown",
  "[7~": "home", "[8~": "end", "[Z": "tab",
  "OP": "f1", "OQ": "f2", "OR": "f3", "OS": "f4", "[11~": "f1", "[12~": "f2", "[13~": "f3", "[14~": "f4",
  "[15~": "f5", "[17~": "f6", "[18~": "f7", "[19~": "f8", "[20~": "f9", "[21~": "f10", "[23~": "f11", "[24~": "f12",
};

// One key from the text at `i`: [key, length consumed].
function decodeKey(text, i) {
  var ch = text[i];
  var key = { sequence: ch, name: @undefined, ctrl: false, meta: false, shift: false };
  if (ch === "\x1b" && i + 1 < text.length) {
    var next = text[i + 1];
    if (next === "[" || next === "O") {
      // A CSI or SS3 sequence: parameters, then one final letter or "~".
      var end = i + 2;
      while (end < text.length && /[0-9;]/.test(text[end]))
        end++;
      if (end < text.length) {
        var body = text.slice(i + 1, end + 1);
        key.sequence = text.slice(i, end + 1);
        var modifier = /^\[1;(\d)([A-Z])$/.exec(body);
        if (modifier) {
          var bits = Number(modifier[1]) - 1;
          key.shift = !!(bits & 1);
          key.meta = !!(bits & 10);
          key.ctrl = !!(bits & 4);
          body = "[" + modifier[2];
        }
        key.name = escapeNames[body] || "undefined";
        if (body === "[Z")
          key.shift = true;
        key.code = body;
        return [key, end + 1 - i];
      }
    }
    // Escape followed by a character: that key with meta.
    var [inner, length] = decodeKey(text, i + 1);
    inner.meta = true;
    inner.sequence = "\x1b" + inner.sequence;
    return [inner, length + 1];
  }
  if (ch === "\r")
    key.name = "return";
  else if (ch === "\n")
    key.name = "enter";
  else if (ch === "\t")
    key.name = "tab";
  else if (ch === "\b" || ch === "\x7f")
    key.name = "backspace";
  else if (ch === "\x1b")
    key.name = "escape";
  else if (ch === " ")
    key.name = "space";
  else if (ch <= "\x1a") {
    key.name = String.fromCharCode(ch.charCodeAt(0) + 96);
    key.ctrl = true;
  } else if (/^[a-z0-9]$/.test(ch))
    key.name = ch;
  else if (/^[A-Z]$/.test(ch)) {
    key.name = ch.toLowerCase();
    key.shift = true;
  } else
    key = @undefined;
  return [key, 1];
}

function emitKeys(stream, text) {
  for (var i = 0; i < text.length;) {
    var [key, length] = decodeKey(text, i);
    var sequence = text.slice(i, i + length);
    i += length;
    // An escape sequence has no text of its own.
    stream.emit("keypress", sequence.length > 1 && sequence[0] === "\x1b" ? @undefined : sequence, key);
  }
}

function emitKeypressEvents(stream, iface = {}) {
  if (stream[kKeypressDecoder])
    return;
  stream[kKeypressDecoder] = new StringDecoder("utf8");
  function onData(input) {
    if (stream.listenerCount("keypress") > 0) {
      var text = stream[kKeypressDecoder].write(input);
      if (text)
        emitKeys(stream, text);
    } else {
      // Nobody listens: stop decoding until someone does.
      stream.removeListener("data", onData);
      stream.on("newListener", onNewListener);
    }
  }
  function onNewListener(event) {
    if (event === "keypress") {
      stream.on("data", onData);
      stream.removeListener("newListener", onNewListener);
    }
  }
  if (stream.listenerCount("keypress") > 0)
    stream.on("data", onData);
  else
    stream.on("newListener", onNewListener);
}

// ---------------------------------------------------------------------------------------------
// Interface.

var kQuestion = Symbol("kQuestion");
var kQuestionCancel = Symbol("kQuestionCancel");

function useAfterClose() {
  return nodeError(Error, "ERR_USE_AFTER_CLOSE", "readline was closed");
}

class Interface extends EventEmitter {
  constructor(input, output, completer, terminal) {
    super();
    var history;
    var historySize;
    var removeHistoryDuplicates = false;
    var crlfDelay;
    var prompt = "> ";
    var signal;
    var tabSize = 8;
    if (input && input.input) {
      output = input.output;
      completer = input.completer;
      terminal = input.terminal;
      history = input.history;
      historySize = input.historySize;
      signal = input.signal;
      if (input.tabSize !== @undefined)
        tabSize = input.tabSize;
      removeHistoryDuplicates = !!input.removeHistoryDuplicates;
      if (input.prompt !== @undefined)
        prompt = input.prompt;
      crlfDelay = input.crlfDelay;
      input = input.input;
    }
    if (completer !== @undefined && typeof completer !== "function")
      throw @makeErrorWithCode(120, "completer", completer);
    if (history === @undefined)
      history = [];
    else if (!Array.isArray(history))
      throw @makeErrorWithCode(119, "history", ["Array"], history);
    if (historySize === @undefined)
      historySize = kHistorySize;
    if (typeof historySize !== "number" || Number.isNaN(historySize) || historySize < 0)
      throw @makeErrorWithCode(120, "historySize", historySize);
    if (signal !== @undefined)
      validateAbortSignal(signal, "options.signal");
    if (terminal === @undefined && !(output === null || output === @undefined))
      terminal = !!output.isTTY;

    this.isCompletionEnabled = true;
    this.tabSize = tabSize;
    this.line = "";
    this.cursor = 0;
    this.output = output;
    this.input = input;
    this.history = history;
    this.historySize = historySize;
    this.removeHistoryDuplicates = removeHistoryDuplicates;
    this.crlfDelay = crlfDelay ? Math.max(kMaxCrlfDelay, crlfDelay) : kMaxCrlfDelay;
    this.completer = completer;
    this.terminal = !!terminal;
    this.closed = false;
    this.paused = false;
    this._prompt = prompt;
    this._oldPrompt = prompt;
    this._questionCallback = null;
    this._line_buffer = null;
    this._sawReturnAt = 0;
    this._historyIndex = -1;
    this._decoder = new StringDecoder("utf8");

    var onData = (data) => this._normalWrite(data);
    var onEnd = () => {
      if (typeof this._line_buffer === "string" && this._line_buffer.length > 0)
        this.emit("line", this._line_buffer);
      this.close();
    };
    var onKeypress = (s, key) => {
      this._ttyWrite(s, key);
    };
    var onResize = () => this._refreshLine();
    if (this.terminal) {
      emitKeypressEvents(input, this);
      input.on("keypress", onKeypress);
      input.on("end", onEnd);
      this._setRawMode(true);
      if (output !== null && output !== @undefined)
        output.on("resize", onResize);
    } else {
      input.on("data", onData);
      input.on("end", onEnd);
    }
    this.once("close", () => {
      input.removeListener("data", onData);
      input.removeListener("keypress", onKeypress);
      input.removeListener("end", onEnd);
      if (output !== null && output !== @undefined && typeof output.removeListener === "function")
        output.removeListener("resize", onResize);
    });
    if (signal) {
      var onAborted = () => this.close();
      if (signal.aborted)
        process.nextTick(onAborted);
      else {
        signal.addEventListener("abort", onAborted, { once: true });
        this.once("close", () => signal.removeEventListener("abort", onAborted));
      }
    }
    if (typeof input.resume === "function")
      input.resume();
  }

  get columns() {
    return this.output && this.output.columns ? this.output.columns : Infinity;
  }

  setPrompt(prompt) {
    this._prompt = prompt;
  }

  getPrompt() {
    return this._prompt;
  }

  _setRawMode(mode) {
    var input = this.input;
    if (typeof input.setRawMode === "function") {
      var wasInRawMode = input.isRaw;
      input.setRawMode(mode);
      return wasInRawMode;
    }
    return @undefined;
  }

  prompt(preserveCursor) {
    if (this.paused)
      this.resume();
    if (this.terminal && process.env.TERM !== "dumb") {
      if (!preserveCursor)
        this.cursor = 0;
      this._refreshLine();
    } else {
      this._writeToOutput(this._prompt);
    }
  }

  [kQuestion](query, cb) {
    if (this.closed)
      throw useAfterClose();
    if (this._questionCallback) {
      this.prompt();
    } else {
      this._oldPrompt = this._prompt;
      this.setPrompt(query);
      this._questionCallback = cb;
      this.prompt();
    }
  }

  [kQuestionCancel]() {
    if (this._questionCallback) {
      this._questionCallback = null;
      this.setPrompt(this._oldPrompt);
      this.clearLine();
    }
  }

  question(query, options, cb) {
    cb = typeof options === "function" ? options : cb;
    if (options !== null && typeof options === "object" && options.signal) {
      var signal = options.signal;
      validateAbortSignal(signal, "options.signal");
      if (signal.aborted)
        return;
      var onAbort = () => this[kQuestionCancel]();
      signal.addEventListener("abort", onAbort, { once: true });
      var answered = cb;
      cb = (answer) => {
        signal.removeEventListener("abort", onAbort);
        answered(answer);
      };
    }
    if (typeof cb === "function")
      this[kQuestion](query, cb);
  }

  _onLine(line) {
    if (this._questionCallback) {
      var cb = this._questionCallback;
      this._questionCallback = null;
      this.setPrompt(this._oldPrompt);
      cb(line);
    } else {
      this.emit("line", line);
    }
  }

  _writeToOutput(text) {
    validateString(text, "stringToWrite");
    if (this.output !== null && this.output !== @undefined)
      this.output.write(text);
  }

  _addHistory() {
    if (this.line.length === 0)
      return "";
    if (this.historySize === 0)
      return this.line;
    if (this.line.trim().length === 0)
      return this.line;
    if (this.history.length === 0 || this.history[0] !== this.line) {
      if (this.removeHistoryDuplicates) {
        var at = this.history.indexOf(this.line);
        if (at !== -1)
          this.history.splice(at, 1);
      }
      this.history.unshift(this.line);
      if (this.history.length > this.historySize)
        this.history.pop();
      this.emit("history", this.history);
    }
    this._historyIndex = -1;
    return this.history[0];
  }

  _refreshLine() {
    if (!this.terminal || this.output === null || this.output === @undefined)
      return;
    var output = this.output;
    output.write("\r" + kClearScreenDown + this._prompt + this.line);
    var back = this.line.length - this.cursor;
    if (back > 0)
      output.write(CSI + back + "D");
  }

  clearLine() {
    this.line = "";
    this.cursor = 0;
  }

  _normalWrite(data) {
    if (data === @undefined)
      return;
    var string = this._decoder.write(data);
    if (this._sawReturnAt && DateNow() - this._sawReturnAt <= this.crlfDelay) {
      if (string.codePointAt(0) === 10)
        string = string.slice(1);
      this._sawReturnAt = 0;
    }
    lineEnding.lastIndex = 0;
    var found = lineEnding.exec(string);
    if (found !== null) {
      if (this._line_buffer) {
        string = this._line_buffer + string;
        this._line_buffer = null;
        lineEnding.lastIndex = 0;
        found = lineEnding.exec(string);
      }
      this._sawReturnAt = string.endsWith("\r") ? DateNow() : 0;
      var indexes = [0, found.index, lineEnding.lastIndex];
      var next;
      while ((next = lineEnding.exec(string)) !== null)
        indexes.push(next.index, lineEnding.lastIndex);
      var last = indexes.length - 1;
      this._line_buffer = string.slice(indexes[last]);
      for (var i = 1; i < last; i += 2) {
        this._onLine(string.slice(indexes[i - 1], indexes[i]));
        if (this.closed)
          return;
      }
    } else if (string) {
      this._line_buffer = this._line_buffer ? this._line_buffer + string : string;
    }
  }

  _insertString(text) {
    this.line = this.line.slice(0, this.cursor) + text + this.line.slice(this.cursor);
    this.cursor += text.length;
    this._refreshLine();
  }

  _line() {
    var line = this._addHistory();
    this.clearLine();
    this._writeToOutput("\r\n");
    this._onLine(line);
  }

  _historyMove(step) {
    var index = this._historyIndex + step;
    if (index < -1 || index >= this.history.length)
      return;
    this._historyIndex = index;
    this.line = index === -1 ? "" : this.history[index];
    this.cursor = this.line.length;
    this._refreshLine();
  }

  // The terminal's line editor: the keys of a usual shell line (no completion list yet).
  _ttyWrite(s, key) {
    key = key || {};
    if (key.ctrl && key.name === "c") {
      if (this.listenerCount("SIGINT") > 0)
        this.emit("SIGINT");
      else
        this.close();
      return;
    }
    if (key.ctrl && key.name === "d") {
      if (this.cursor === 0 && this.line.length === 0)
        this.close();
      else if (this.cursor < this.line.length) {
        this.line = this.line.slice(0, this.cursor) + this.line.slice(this.cursor + 1);
        this._refreshLine();
      }
      return;
    }
    switch (key.name) {
      case "return":
        this._sawReturnAt = DateNow();
        this._line();
        return;
      case "enter":
        // The \n of a \r\n pair ended the line already.
        if (this._sawReturnAt === 0 || DateNow() - this._sawReturnAt > this.crlfDelay)
          this._line();
        this._sawReturnAt = 0;
        return;
      case "backspace":
        if (this.cursor > 0) {
          this.line = this.line.slice(0, this.cursor - 1) + this.line.slice(this.cursor);
          this.cursor--;
          this._refreshLine();
        }
        return;
      case "delete":
        if (this.cursor < this.line.length) {
          this.line = this.line.slice(0, this.cursor) + this.line.slice(this.cursor + 1);
          this._refreshLine();
        }
        return;
      case "left":
        if (this.cursor > 0) {
          this.cursor--;
          this._refreshLine();
        }
        return;
      case "right":
        if (this.cursor < this.line.length) {
          this.cursor++;
          this._refreshLine();
        }
        return;
      case "home":
        this.cursor = 0;
        this._refreshLine();
        return;
      case "end":
        this.cursor = this.line.length;
        this._refreshLine();
        return;
      case "up":
        this._historyMove(1);
        return;
      case "down":
        this._historyMove(-1);
        return;
    }
    if (key.ctrl || key.meta)
      return;
    if (typeof s === "string" && s) {
      var lines = s.split(/\r\n|\n|\r/);
      for (var i = 0; i < lines.length; i++) {
        if (i > 0)
          this._line();
        if (lines[i])
          this._insertString(lines[i]);
      }
    }
  }

  getCursorPos() {
    var columns = this.columns;
    var offset = this._prompt.length + this.cursor;
    if (columns === Infinity)
      return { rows: 0, cols: offset };
    return { rows: Math.floor(offset / columns), cols: offset % columns };
  }

  write(data, key) {
    if (this.closed)
      throw useAfterClose();
    if (this.terminal)
      this._ttyWrite(data, key);
    else
      this._normalWrite(data);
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

  close() {
    if (this.closed)
      return;
    this.pause();
    if (this.terminal)
      this._setRawMode(false);
    this.closed = true;
    this.emit("close");
  }

  [Symbol.asyncIterator]() {
    if (!this._lineStream) {
      var { Readable } = require("node:stream");
      var stream = new Readable({
        objectMode: true,
        read: () => this.resume(),
        destroy: (error, callback) => {
          this.off("line", onLine);
          this.close();
          callback(error);
        },
      });
      var onLine = (line) => {
        if (!stream.push(line))
          this.pause();
      };
      this.on("line", onLine);
      this.once("close", () => stream.push(null));
      this._lineStream = stream;
    }
    return this._lineStream[Symbol.asyncIterator]();
  }
}

function createInterface(input, output, completer, terminal) {
  return new Interface(input, output, completer, terminal);
}

var promises;
function lazyPromises() {
  promises ??= require("node:readline/promises");
  return promises;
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
Object.defineProperty(readline, "promises", { __proto__: null, configurable: true, enumerable: true, get: lazyPromises });
Object.defineProperty(readline, "kQuestion", { __proto__: null, value: kQuestion, enumerable: false });
Object.defineProperty(readline, "kQuestionCancel", { __proto__: null, value: kQuestionCancel, enumerable: false });

export default readline;
