// node:readline/promises: the Interface whose question() answers with a promise (an aborted signal
// rejects it) and whose completer may return a promise, and Readline, which gathers cursor moves
// and writes them together on commit().
var readline = require("node:readline");
var { validateAbortSignal, validateBoolean, validateInteger } = require("internal:validators");
var { AbortError } = require("internal:errors");
var { isWritable } = require("internal:streams/utils");
var { LineInterface, kQuestion, kQuestionCancel, CSI, moveText, clearText, clearBelow } = readline.@readlineParts;

class Interface extends LineInterface {
  constructor(input, output, completer, terminal) {
    super(input, output, completer, terminal);
  }

  question(query, options = {}) {
    return new Promise((resolve, reject) => {
      var answer = resolve;
      var signal = options?.signal;
      if (signal) {
        validateAbortSignal(signal, "options.signal");
        if (signal.aborted)
          return reject(new AbortError(@undefined, { cause: signal.reason }));
        var onAbort = () => {
          this[kQuestionCancel]();
          reject(new AbortError(@undefined, { cause: signal.reason }));
        };
        signal.addEventListener("abort", onAbort, { once: true });
        answer = (line) => {
          signal.removeEventListener("abort", onAbort);
          resolve(line);
        };
      }
      this[kQuestion](query, answer);
    });
  }
}

class Readline {
  #stream;
  #pending = [];
  #autoCommit = false;

  constructor(stream, options = @undefined) {
    if (!isWritable(stream))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "stream", ["Writable"], stream);
    this.#stream = stream;
    if (options?.autoCommit != null) {
      validateBoolean(options.autoCommit, "options.autoCommit");
      this.#autoCommit = options.autoCommit;
    }
  }

  // With autoCommit each action is written on the next tick; else it waits for commit().
  #add(text) {
    if (this.#autoCommit)
      process.nextTick(() => this.#stream.write(text));
    else
      this.#pending.push(text);
    return this;
  }

  cursorTo(x, y = @undefined) {
    validateInteger(x, "x");
    if (y != null)
      validateInteger(y, "y");
    return this.#add(y == null ? CSI + (x + 1) + "G" : CSI + (y + 1) + ";" + (x + 1) + "H");
  }

  moveCursor(dx, dy) {
    if (dx || dy) {
      validateInteger(dx, "dx");
      validateInteger(dy, "dy");
      this.#add(moveText(dx, dy));
    }
    return this;
  }

  clearLine(dir) {
    validateInteger(dir, "dir", -1, 1);
    return this.#add(clearText(dir));
  }

  clearScreenDown() {
    return this.#add(clearBelow);
  }

  commit() {
    return new Promise((resolve) => {
      this.#stream.write(this.#pending.join(""), resolve);
      this.#pending = [];
    });
  }

  rollback() {
    this.#pending = [];
    return this;
  }
}

function createInterface(input, output, completer, terminal) {
  return new Interface(input, output, completer, terminal);
}

export default { Interface, Readline, createInterface };
