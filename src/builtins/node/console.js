// node:console: the global console, with the Console class that writes the same calls to streams
// of the program's choosing (text made by node:util's format and inspect).
var { validateArray, validateObject, validateInteger } = require("internal:validators");
var { nodeError } = require("internal:errors");
var util = require("node:util");
var { previewEntries } = require("internal:util/inspect");

var globalConsole = globalThis.console;
var stringWidth = @lazy(kiv_string_width);
var ReflectApply = Reflect.apply;
var hasOwn = Object.prototype.hasOwnProperty;

var kCounts = Symbol("kCounts");
var kIsConsole = Symbol("kIsConsole");
var kIndent = Symbol("kIndent");
var kGroupIndentation = Symbol("kGroupIndentation");
var kWrite = Symbol("kWrite");
var kOptions = Symbol("kOptions");

function noop() {}

// The callback of a console's writes: an error the stream will emit later gets a listener.
function writeErrorHandler(instance, useStderr) {
  return (error) => {
    var stream = useStderr ? instance._stderr : instance._stdout;
    if (error != null && !stream._writableState?.errorEmitted && hasNoErrorListener(stream))
      stream.once("error", noop);
  };
}

// Streams that are no event emitters (a bare { write } object) are written without the guard.
function hasNoErrorListener(stream) {
  return typeof stream.listenerCount === "function" && typeof stream.once === "function" && stream.listenerCount("error") === 0;
}

function widthOf(text) {
  return stringWidth(text);
}

// The box drawing of console.table.
function renderRow(row, widths) {
  var out = "\u2502 ";
  for (var i = 0; i < row.length; i++) {
    var cell = row[i];
    out += cell + " ".repeat(widths[i] - widthOf(cell));
    if (i !== row.length - 1)
      out += " \u2502 ";
  }
  return out + " \u2502";
}

function renderTable(head, columns) {
  var rows = [];
  var widths = head.map((h) => widthOf(h));
  var longest = Math.max(...columns.map((column) => column.length));
  for (var i = 0; i < head.length; i++) {
    var column = columns[i];
    for (var j = 0; j < longest; j++) {
      if (rows[j] === @undefined)
        rows[j] = [];
      var value = (rows[j][i] = hasOwn.@call(column, j) ? column[j] : "");
      widths[i] = Math.max(widths[i] || 0, widthOf(value));
    }
  }
  var divider = widths.map((width) => "\u2500".repeat(width + 2));
  var result = "\u250c" + divider.join("\u252c") + "\u2510\n" + renderRow(head, widths) + "\n" + "\u251c" + divider.join("\u253c") + "\u2524\n";
  for (var row of rows)
    result += renderRow(row, widths) + "\n";
  return result + "\u2514" + divider.join("\u2534") + "\u2518";
}

function formatTime(ms) {
  var hours = 0;
  var minutes = 0;
  var seconds = 0;
  if (ms >= 1000) {
    if (ms >= 60000) {
      if (ms >= 3600000) {
        hours = Math.floor(ms / 3600000);
        ms = ms % 3600000;
      }
      minutes = Math.floor(ms / 60000);
      ms = ms % 60000;
    }
    seconds = ms / 1000;
  }
  if (hours !== 0 || minutes !== 0) {
    var [whole, fraction] = seconds.toFixed(3).split(".");
    var res = hours !== 0 ? hours + ":" + String(minutes).padStart(2, "0") : String(minutes);
    return res + ":" + whole.padStart(2, "0") + "." + fraction + " (" + (hours !== 0 ? "h:m" : "m") + ":ss.mmm)";
  }
  if (seconds !== 0)
    return seconds.toFixed(3) + "s";
  return Number(ms.toFixed(3)) + "ms";
}

class ConsoleBase {
  constructor(options, stderr, ignoreErrors) {
    if (!options || typeof options.write === "function")
      options = { stdout: options, stderr, ignoreErrors };
    var { stdout, stderr: errorStream = stdout, ignoreErrors: ignore = true, inspectOptions, groupIndentation = 2 } = options;
    var { colorMode = "auto" } = options;
    if (typeof colorMode !== "boolean" && colorMode !== "auto")
      throw nodeError(TypeError, "ERR_INVALID_ARG_VALUE", "The argument 'colorMode' must be one of: 'auto', true, false. Received " + util.inspect(colorMode));
    if (inspectOptions !== @undefined) {
      validateObject(inspectOptions, "options.inspectOptions");
      if (inspectOptions.colors !== @undefined && options.colorMode !== @undefined)
        throw nodeError(TypeError, "ERR_INCOMPATIBLE_OPTION_PAIR",
          'Option "options.inspectOptions.color" cannot be used in combination with option "colorMode"');
    }
    validateInteger(groupIndentation, "groupIndentation", 0, 1000);
    if (!stdout || typeof stdout.write !== "function")
      throw nodeError(TypeError, "ERR_CONSOLE_WRITABLE_STREAM", "Console expects a writable stream instance for stdout");
    if (!errorStream || typeof errorStream.write !== "function")
      throw nodeError(TypeError, "ERR_CONSOLE_WRITABLE_STREAM", "Console expects a writable stream instance for stderr");
    var own = (key, value) => Object.defineProperty(this, key, { __proto__: null, value, writable: true, configurable: true, enumerable: false });
    own("_stdout", stdout);
    own("_stderr", errorStream);
    own("_stdoutErrorHandler", writeErrorHandler(this, false));
    own("_stderrErrorHandler", writeErrorHandler(this, true));
    own("_ignoreErrors", Boolean(ignore));
    own("_times", new Map());
    this[kOptions] = inspectOptions || {};
    this[kCounts] = new Map();
    this[kIsConsole] = true;
    this[kIndent] = "";
    this[kGroupIndentation] = groupIndentation;
    // Methods are bound, so they work when taken off the object, as node's do.
    for (var name of Object.getOwnPropertyNames(ConsoleBase.prototype)) {
      if (name === "constructor" || typeof ConsoleBase.prototype[name] !== "function")
        continue;
      // Taken from the instance, so a subclass's override of a method is the one bound.
      var bound = this[name].bind(this);
      Object.defineProperty(bound, "name", { __proto__: null, value: name });
      this[name] = bound;
    }
  }

  [kWrite](useStderr, text) {
    var indent = this[kIndent];
    if (indent.length > 0)
      text = indent + text.replaceAll("\n", "\n" + indent);
    var stream = useStderr ? this._stderr : this._stdout;
    if (!this._ignoreErrors)
      return stream.write(text + "\n");
    // An error thrown by the write is swallowed; one emitted later meets a listener (see
    // writeErrorHandler), so it never becomes an uncaught exception.
    var guarded = false;
    try {
      if (hasNoErrorListener(stream)) {
        stream.once("error", noop);
        guarded = true;
      }
      stream.write(text + "\n", useStderr ? this._stderrErrorHandler : this._stdoutErrorHandler);
    } catch (error) {
      if (error instanceof RangeError && error.message === "Maximum call stack size exceeded")
        throw error;
    } finally {
      if (guarded)
        stream.removeListener("error", noop);
    }
  }

  log(...args) {
    this[kWrite](false, util.formatWithOptions(this[kOptions], ...args));
  }

  info(...args) {
    this.log(...args);
  }

  debug(...args) {
    this.log(...args);
  }

  dirxml(...args) {
    this.log(...args);
  }

  warn(...args) {
    this[kWrite](true, util.formatWithOptions(this[kOptions], ...args));
  }

  error(...args) {
    this.warn(...args);
  }

  dir(object, options) {
    this[kWrite](false, util.inspect(object, { customInspect: false, ...this[kOptions], ...options }));
  }

  trace(...args) {
    var error = { name: "Trace", message: util.formatWithOptions(this[kOptions], ...args) };
    Error.captureStackTrace(error, this.trace);
    this.error(error.stack);
  }

  assert(expression, ...args) {
    if (!expression) {
      args[0] = "Assertion failed" + (args.length === 0 ? "" : ": " + args[0]);
      ReflectApply(this.warn, this, args);
    }
  }

  clear() {
    if (this._stdout.isTTY && process.env.TERM !== "dumb")
      this._stdout.write("\x1b[2J\x1b[3J\x1b[H");
  }

  count(label = "default") {
    label = `${label}`;
    var count = (this[kCounts].get(label) || 0) + 1;
    this[kCounts].set(label, count);
    this.log(label + ": " + count);
  }

  countReset(label = "default") {
    label = `${label}`;
    if (!this[kCounts].has(label)) {
      process.emitWarning("Count for '" + label + "' does not exist");
      return;
    }
    this[kCounts].delete(label);
  }

  group(...data) {
    if (data.length > 0)
      ReflectApply(this.log, this, data);
    this[kIndent] += " ".repeat(this[kGroupIndentation]);
  }

  groupCollapsed(...data) {
    ReflectApply(this.group, this, data);
  }

  groupEnd() {
    this[kIndent] = this[kIndent].slice(0, this[kIndent].length - this[kGroupIndentation]);
  }

  time(label = "default") {
    label = `${label}`;
    if (this._times.has(label)) {
      process.emitWarning("Label '" + label + "' already exists for console.time()");
      return;
    }
    this._times.set(label, process.hrtime());
  }

  timeEnd(label = "default") {
    label = `${label}`;
    if (this.#printTime(label, "timeEnd", []))
      this._times.delete(label);
  }

  timeLog(label = "default", ...data) {
    this.#printTime(`${label}`, "timeLog", data);
  }

  #printTime(label, name, data) {
    var start = this._times.get(label);
    if (start === @undefined) {
      process.emitWarning("No such label '" + label + "' for console." + name + "()");
      return false;
    }
    var elapsed = process.hrtime(start);
    var ms = elapsed[0] * 1000 + elapsed[1] / 1e6;
    var text = label + ": " + formatTime(ms);
    if (data.length > 0)
      ReflectApply(this.log, this, [text, ...data]);
    else
      this.log(text);
    return true;
  }

  table(tabularData, properties) {
    if (properties !== @undefined)
      validateArray(properties, "properties");
    if (tabularData === null || typeof tabularData !== "object")
      return this.log(tabularData);
    var inspectCell = (value) => {
      var depth = value !== null && typeof value === "object" && !Array.isArray(value) && Object.keys(value).length > 2 ? -1 : 0;
      return util.inspect(value, { depth, maxArrayLength: 3, breakLength: Infinity, ...this[kOptions] });
    };
    var indexArray = (length) => Array.from({ length }, (_, i) => inspectCell(i));
    var print = (head, columns) => this.log(renderTable(head, columns));
    // An iterator is shown by the entries it has left, without being advanced; a Map's entries
    // iterator as keys and values.
    var mapIterator = @isMapIterator(tabularData);
    var keyValue = false;
    if (mapIterator)
      [tabularData, keyValue] = previewEntries(tabularData, true);
    if (keyValue || tabularData instanceof Map) {
      var keys = [];
      var values = [];
      if (keyValue) {
        for (var i = 0; i + 1 < tabularData.length; i += 2) {
          keys.push(inspectCell(tabularData[i]));
          values.push(inspectCell(tabularData[i + 1]));
        }
      } else {
        for (var [key, value] of tabularData) {
          keys.push(inspectCell(key));
          values.push(inspectCell(value));
        }
      }
      return print(["(iteration index)", "Key", "Values"], [indexArray(keys.length), keys, values]);
    }
    var setIterator = @isSetIterator(tabularData);
    if (setIterator)
      tabularData = previewEntries(tabularData);
    if (setIterator || mapIterator || tabularData instanceof Set) {
      var items = [];
      for (var item of tabularData)
        items.push(inspectCell(item));
      return print(["(iteration index)", "Values"], [indexArray(items.length), items]);
    }
    var map = { __proto__: null };
    var hasPrimitives = false;
    var primitives = [];
    var indexKeys = Object.keys(tabularData);
    for (var i = 0; i < indexKeys.length; i++) {
      var row = tabularData[indexKeys[i]];
      var primitive = row === null || (typeof row !== "function" && typeof row !== "object");
      if (properties === @undefined && primitive) {
        hasPrimitives = true;
        primitives[i] = inspectCell(row);
      } else {
        for (var column of properties || Object.keys(row)) {
          map[column] ??= [];
          if ((primitive && properties) || !hasOwn.@call(row, column))
            map[column][i] = "";
          else
            map[column][i] = inspectCell(row[column]);
        }
      }
    }
    var head = Object.keys(map);
    var columns = Object.values(map);
    if (hasPrimitives) {
      head.push("Values");
      columns.push(primitives);
    }
    head.unshift("(index)");
    columns.unshift(indexKeys);
    return print(head, columns);
  }
}

// Node's Console may be called without `new`; functions of built-in code are not constructors, so the
// constructor is made as script code over the class.
var Console = @functionFromText("construct", "Base",
  "return function Console(options) { return construct(Base, arguments, new.target || Console); };")(
  Reflect.construct, ConsoleBase);
Console.prototype = ConsoleBase.prototype;
Object.defineProperty(ConsoleBase.prototype, "constructor", { __proto__: null, value: Console, writable: true, configurable: true });
// The global console is a Console too, as in node, though no constructor made it.
Object.defineProperty(Console, Symbol.hasInstance, {
  __proto__: null,
  value: function (instance) {
    return instance === globalConsole || (instance !== null && typeof instance === "object" && kIsConsole in instance);
  },
});

// The global console's `Console` property asks for the class here on its first read.
if (globalConsole)
  globalConsole.@consoleClass = Console;

export default globalConsole;
