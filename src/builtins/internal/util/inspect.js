// internal:util/inspect: util.inspect over the console's value formatter (Kiv.inspect; its layout
// is the runtime's own, see the README), and util.format/formatWithOptions with node's directives.
var kivInspect = Kiv.inspect;
var customInspectSymbol = Symbol.for("nodejs.util.inspect.custom");

var inspectDefaultOptions = {
  showHidden: false,
  depth: 2,
  colors: false,
  customInspect: true,
  showProxy: false,
  maxArrayLength: 100,
  maxStringLength: 10000,
  breakLength: 128,
  compact: 3,
  sorted: false,
  getters: false,
  numericSeparator: false,
};

// The formatter reads depth, colors, sorted and compact; node's other options are accepted.
function inspect(value, opts) {
  var options = opts;
  if (typeof opts !== "object" || opts === null) {
    // The legacy form: inspect(value, showHidden, depth, colors).
    options = {};
    if (arguments.length >= 3 && arguments[2] !== @undefined)
      options.depth = arguments[2];
    if (arguments.length >= 4 && arguments[3] !== @undefined)
      options.colors = arguments[3];
  }
  var depth = options.depth === @undefined ? inspectDefaultOptions.depth : options.depth;
  return kivInspect(value, {
    depth: depth === null || depth === Infinity ? Infinity : depth,
    colors: options.colors === @undefined ? inspectDefaultOptions.colors : options.colors,
    sorted: options.sorted === @undefined ? inspectDefaultOptions.sorted : options.sorted,
    compact: options.compact === @undefined ? false : options.compact === true,
  });
}

inspect.custom = customInspectSymbol;
Object.defineProperty(inspect, "defaultOptions", {
  __proto__: null,
  get() {
    return inspectDefaultOptions;
  },
  set(options) {
    if (typeof options !== "object" || options === null)
      throw @makeErrorWithCode(119, "options", "object", options);
    Object.assign(inspectDefaultOptions, options);
  },
});

function defineColorAlias(target, alias) {
  Object.defineProperty(inspect.colors, alias, {
    __proto__: null,
    get() {
      return this[target];
    },
    set(value) {
      this[target] = value;
    },
    configurable: true,
    enumerable: false,
  });
}

inspect.colors = Object.assign({ __proto__: null }, {
  reset: [0, 0], bold: [1, 22], dim: [2, 22], italic: [3, 23], underline: [4, 24], blink: [5, 25], inverse: [7, 27],
  hidden: [8, 28], strikethrough: [9, 29], doubleunderline: [21, 24], black: [30, 39], red: [31, 39], green: [32, 39],
  yellow: [33, 39], blue: [34, 39], magenta: [35, 39], cyan: [36, 39], white: [37, 39], bgBlack: [40, 49], bgRed: [41, 49],
  bgGreen: [42, 49], bgYellow: [43, 49], bgBlue: [44, 49], bgMagenta: [45, 49], bgCyan: [46, 49], bgWhite: [47, 49],
  framed: [51, 54], overlined: [53, 55], gray: [90, 39], redBright: [91, 39], greenBright: [92, 39], yellowBright: [93, 39],
  blueBright: [94, 39], magentaBright: [95, 39], cyanBright: [96, 39], whiteBright: [97, 39], bgGray: [100, 49],
  bgRedBright: [101, 49], bgGreenBright: [102, 49], bgYellowBright: [103, 49], bgBlueBright: [104, 49],
  bgMagentaBright: [105, 49], bgCyanBright: [106, 49], bgWhiteBright: [107, 49],
});
defineColorAlias("gray", "grey");
defineColorAlias("gray", "blackBright");
defineColorAlias("bgGray", "bgGrey");
defineColorAlias("bgGray", "bgBlackBright");
defineColorAlias("dim", "faint");
defineColorAlias("strikethrough", "crossedout");
defineColorAlias("strikethrough", "strikeThrough");
defineColorAlias("strikethrough", "crossedOut");
defineColorAlias("hidden", "conceal");
defineColorAlias("inverse", "swapColors");
defineColorAlias("inverse", "swapcolors");
defineColorAlias("doubleunderline", "doubleUnderline");

inspect.styles = Object.assign({ __proto__: null }, {
  special: "cyan", number: "yellow", bigint: "yellow", boolean: "yellow", undefined: "grey", null: "bold",
  string: "green", symbol: "green", date: "magenta", regexp: "red", module: "underline",
});

// "1_000_000" from "1000000", after a sign.
function addNumericSeparator(integerString) {
  var result = "";
  var i = integerString.length;
  var start = integerString.startsWith("-") ? 1 : 0;
  for (; i >= start + 4; i -= 3)
    result = `_${integerString.slice(i - 3, i)}${result}`;
  return i === integerString.length ? integerString : `${integerString.slice(0, i)}${result}`;
}

// "123_456_7" from the fraction digits "1234567".
function addNumericSeparatorEnd(integerString) {
  var result = "";
  var i = 0;
  for (; i < integerString.length - 3; i += 3)
    result += `${integerString.slice(i, i + 3)}_`;
  return i === 0 ? integerString : `${result}${integerString.slice(i)}`;
}

function formatNumber(number, numericSeparator) {
  if (!numericSeparator)
    return Object.is(number, -0) ? "-0" : `${number}`;
  var integer = Math.trunc(number);
  var string = String(integer);
  if (integer === number) {
    if (!Number.isFinite(number) || string.includes("e"))
      return string;
    return addNumericSeparator(string);
  }
  if (Number.isNaN(number))
    return string;
  return `${addNumericSeparator(string)}.${addNumericSeparatorEnd(String(number).slice(string.length + 1))}`;
}

function formatBigInt(bigint, numericSeparator) {
  var string = String(bigint);
  return numericSeparator ? `${addNumericSeparator(string)}n` : `${string}n`;
}

var builtInObjects;
// The constructors of the global object's own classes (Object, Error, Date...): an object whose
// toString comes from one of them prints with inspect under %s.
function isBuiltInConstructorName(name) {
  if (builtInObjects === @undefined) {
    builtInObjects = new Set();
    for (var key of Object.getOwnPropertyNames(globalThis)) {
      if (/^[A-Z][a-zA-Z0-9]+$/.test(key))
        builtInObjects.add(key);
    }
  }
  return builtInObjects.has(name);
}

function hasBuiltInToString(value) {
  if (typeof value.toString !== "function")
    return true;
  if (Object.prototype.hasOwnProperty.@call(value, "toString"))
    return false;
  var pointer = value;
  do {
    pointer = Object.getPrototypeOf(pointer);
  } while (pointer !== null && !Object.prototype.hasOwnProperty.@call(pointer, "toString"));
  if (pointer === null)
    return true;
  var descriptor = Object.getOwnPropertyDescriptor(pointer, "constructor");
  return descriptor !== @undefined && typeof descriptor.value === "function" && isBuiltInConstructorName(descriptor.value.name);
}

function tryStringify(value) {
  try {
    return JSON.stringify(value);
  } catch (error) {
    if (error instanceof TypeError && /cyclic|circular/i.test(error.message))
      return "[Circular]";
    throw error;
  }
}

function formatWithOptionsInternal(inspectOptions, args) {
  var numericSeparator = inspectOptions && inspectOptions.numericSeparator !== @undefined ? inspectOptions.numericSeparator : inspectDefaultOptions.numericSeparator;
  var first = args[0];
  var a = 0;
  var str = "";
  var join = "";
  if (typeof first === "string") {
    if (args.length === 1)
      return first;
    var tempStr;
    var lastPos = 0;
    for (var i = 0; i < first.length - 1; i++) {
      if (first.charCodeAt(i) !== 37)
        continue;
      var nextChar = first.charCodeAt(++i);
      if (a + 1 !== args.length) {
        switch (nextChar) {
        case 115: { // s
          var tempArg = args[++a];
          if (typeof tempArg === "number")
            tempStr = formatNumber(tempArg, numericSeparator);
          else if (typeof tempArg === "bigint")
            tempStr = formatBigInt(tempArg, numericSeparator);
          else if (typeof tempArg !== "object" || tempArg === null || !hasBuiltInToString(tempArg))
            tempStr = String(tempArg);
          else
            tempStr = inspect(tempArg, { ...inspectOptions, depth: 0, colors: false, compact: 3 });
          break;
        }
        case 106: // j
          tempStr = tryStringify(args[++a]);
          break;
        case 100: { // d
          var tempNum = args[++a];
          if (typeof tempNum === "bigint")
            tempStr = formatBigInt(tempNum, numericSeparator);
          else if (typeof tempNum === "symbol")
            tempStr = "NaN";
          else
            tempStr = formatNumber(Number(tempNum), numericSeparator);
          break;
        }
        case 79: // O
          tempStr = inspect(args[++a], inspectOptions);
          break;
        case 111: // o
          tempStr = inspect(args[++a], { ...inspectOptions, showHidden: true, showProxy: true, depth: 4 });
          break;
        case 105: { // i
          var tempInteger = args[++a];
          if (typeof tempInteger === "bigint")
            tempStr = formatBigInt(tempInteger, numericSeparator);
          else if (typeof tempInteger === "symbol")
            tempStr = "NaN";
          else
            tempStr = formatNumber(Number.parseInt(tempInteger), numericSeparator);
          break;
        }
        case 102: { // f
          var tempFloat = args[++a];
          tempStr = typeof tempFloat === "symbol" ? "NaN" : formatNumber(Number.parseFloat(tempFloat), numericSeparator);
          break;
        }
        case 99: // c
          a += 1;
          tempStr = "";
          break;
        case 37: // %
          str += first.slice(lastPos, i);
          lastPos = i + 1;
          continue;
        default:
          continue;
        }
        if (lastPos !== i - 1)
          str += first.slice(lastPos, i - 1);
        str += tempStr;
        lastPos = i + 1;
      } else if (nextChar === 37) {
        str += first.slice(lastPos, i);
        lastPos = i + 1;
      }
    }
    if (lastPos !== 0) {
      a++;
      join = " ";
      if (lastPos < first.length)
        str += first.slice(lastPos);
    }
  }
  while (a < args.length) {
    var value = args[a];
    str += join;
    str += typeof value !== "string" ? inspect(value, inspectOptions) : value;
    join = " ";
    a++;
  }
  return str;
}

function format(...args) {
  return formatWithOptionsInternal(@undefined, args);
}

function formatWithOptions(inspectOptions, ...args) {
  if (typeof inspectOptions !== "object" || inspectOptions === null)
    throw @makeErrorWithCode(119, "inspectOptions", "object", inspectOptions);
  return formatWithOptionsInternal(inspectOptions, args);
}

// The ANSI escape sequences of terminals (CSI and OSC forms), as node's pattern matches them.
var ansiPattern = new RegExp("[\\u001B\\u009B][[\\]()#;?]*" +
  "(?:(?:(?:(?:;[-a-zA-Z\\d\\/\\#&.:=?%@~_]+)*" +
  "|[a-zA-Z\\d]+(?:;[-a-zA-Z\\d\\/\\#&.:=?%@~_]*)*)?" +
  "(?:\\u0007|\\u001B\\u005C|\\u009C))" +
  "|(?:(?:\\d{1,4}(?:;\\d{0,4})*)?[\\dA-PR-TZcf-ntqry=><~]))", "g");

function stripVTControlCharacters(str) {
  if (typeof str !== "string")
    throw @makeErrorWithCode(119, "str", "string", str);
  return str.replace(ansiPattern, "");
}

export default {
  inspect,
  inspectDefaultOptions,
  format,
  formatWithOptions,
  stripVTControlCharacters,
  customInspectSymbol,
};
