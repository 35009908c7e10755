// node:readline/promises: the Interface whose question() returns a promise (an AbortSignal in its
// options rejects it), and Readline, which gathers cursor moves and writes them on commit().
var readline = require("node:readline");
var { validateAbortSignal, validateBoolean } = require("internal:validators");
var { AbortError } = require("internal:errors");

var { Interface: BaseInterface, kQuestion, kQuestionCancel, kQuestionReject } = readline.@readlineParts;
var CSI = "\x1b[";

class Interface extends BaseInterface {
  question(query, options = {}) {
    return new Promise((resolve, reject) => {
      var cb = resolve;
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
        cb = (answer) => {
          signal.removeEventListener("abort", onAbort);
          resolve(answer);
        };
      }
      this[kQuestionReject] = reject;
      this[kQuestion](query, cb);
    });
  }
}

class Readline {
  #autoCommit = false;
  #stream;
  #todo = [];

  constructor(stream, options = @undefined) {
    if (!stream || typeof stream.write !== "function")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "stream", ["Writable"], stream);
    this.#stream = stream;
    if (options?.autoCommit != null) {
      validateBoolean(options.autoCommit, "options.autoCommit");
      this.#autoCommit = options.autoCommit;
    }
  }

  #queue(data) {
    if (this.#autoCommit)
      process.nextTick(() => this.#stream.write(data));
    else
      this.#todo.push(data);
    return this;
  }

  cursorTo(x, y = @undefined) {
    if (typeof x !== "number" || Number.isNaN(x))
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "x", x);
    if (y !== @undefined && (typeof y !== "number" || Number.isNaN(y)))
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "y", y);
    return this.#queue(y === @undefined ? CSI + (x + 1) + "G" : CSI + (y + 1) + ";" + (x + 1) + "H");
  }

  moveCursor(dx, dy) {
    if (dx || dy) {
      var data = "";
      if (dx < 0)
        data += CSI + -dx + "D";
      else if (dx > 0)
        data += CSI + dx + "C";
      if (dy < 0)
        data += CSI + -dy + "A";
      else if (dy > 0)
        data += CSI + dy + "B";
      this.#queue(data);
    }
    return this;
  }

  clearLine(dir) {
    if (typeof dir !== "number" || !(dir === -1 || dir === 0 || dir === 1))
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "dir", dir, "must be -1, 0 or 1");
    return this.#queue(dir < 0 ? "\x1b[1K" : dir > 0 ? "\x1b[0K" : "\x1b[2K");
  }

  clearScreenDown() {
    return this.#queue("\x1b[0J");
  }

  commit() {
    return new Promise((resolve) => {
      var data = this.#todo.join("");
      this.#todo = [];
      this.#stream.write(data, resolve);
    });
  }

  rollback() {
    this.#todo = [];
    return this;
  }
}

function createInterface(input, output, completer, terminal) {
  return new Interface(input, output, completer, terminal);
}

export default {
  Interface,
  Readline,
  createInterface,
};
