// node:vm: contexts (a caller's object joined to a global object of its own, node/vm_contexts.h),
// scripts run in this context or another one, with a CPU time limit and Ctrl+C interruption, cached
// compiled code, and compiled functions. The option checks follow Node 20's lib/vm.js (its licence:
// LICENSE.streams), so bad options fail as they do there.
var binding = @lazy(script_context_binding);
var validators = require("internal:validators");
var validateObject = validators.validateObject;
var validateString = validators.validateString;
var validateBoolean = validators.validateBoolean;
var validateInt32 = validators.validateInt32;
var validateArray = validators.validateArray;
var validateOneOf = validators.validateOneOf;
var WeakMapGet = WeakMap.prototype.get;
var WeakMapSet = WeakMap.prototype.set;
var WeakMapHas = WeakMap.prototype.has;
var WeakRefDeref = WeakRef.prototype.deref;
var PromiseResolve = Promise.resolve.bind(Promise);

// validateObject refuses arrays and functions; these places take them, as node's do.
function validateObjectLike(value, name, nullable) {
  if (typeof value === "function" || (typeof value === "object" && (value !== null || nullable)))
    return;
  throw @makeErrorWithCode(119, name, "object", value);
}

function validateBytes(value, name) {
  if (!ArrayBuffer.isView(value))
    throw @makeErrorWithCode(119, name, "an instance of Buffer, TypedArray, or DataView", value);
}

var constants = {
  __proto__: null,
  USE_MAIN_CONTEXT_DEFAULT_LOADER: Symbol("vm_use_main_context_default_loader"),
  DONT_CONTEXTIFY: Symbol("vm_dont_contextify"),
};
Object.freeze(constants);

// A contextified object to its context global; the globals never reach script code.
var contexts = new WeakMap();
// The contexts made so far, for measureMemory.
var contextRefs = [];

function contextOf(contextifiedObject) {
  validateObjectLike(contextifiedObject, "object", false);
  var global = WeakMapGet.@call(contexts, contextifiedObject);
  if (global === @undefined)
    throw @makeErrorWithCode(119, "contextifiedObject", "an vm.Context", contextifiedObject);
  return global;
}

function isContext(object) {
  validateObjectLike(object, "object", false);
  return WeakMapHas.@call(contexts, object);
}

// What the native side keeps of `importModuleDynamically`: the wrapped callback, true for the
// runtime's own loader, undefined for neither.
function importChoice(importModuleDynamically) {
  if (importModuleDynamically === constants.USE_MAIN_CONTEXT_DEFAULT_LOADER)
    return true;
  if (typeof importModuleDynamically !== "function")
    return @undefined;
  return async function (specifier, referrer, attributes) {
    var result = await importModuleDynamically(specifier, referrer, attributes);
    if (result === @undefined || result === null)
      throw @makeErrorWithCode(297, "Provided module is not an instance of Module");
    if (typeof result === "object") {
      var namespace = result.namespace;
      if (namespace !== @undefined && namespace !== null)
        return namespace;
    }
    return result;
  };
}

var defaultContextNameIndex = 1;

function createContext(contextObject, options) {
  if (contextObject === @undefined)
    contextObject = {};
  if (contextObject !== constants.DONT_CONTEXTIFY && isContext(contextObject))
    return contextObject;
  if (options === @undefined)
    options = {};
  validateObject(options, "options");
  var name = options.name;
  if (name === @undefined)
    name = `VM Context ${defaultContextNameIndex++}`;
  validateString(name, "options.name");
  if (options.origin !== @undefined)
    validateString(options.origin, "options.origin");
  var codeGeneration = options.codeGeneration;
  if (codeGeneration !== @undefined)
    validateObject(codeGeneration, "options.codeGeneration");
  var strings = true;
  var wasm = true;
  if (codeGeneration !== @undefined) {
    strings = codeGeneration.strings;
    wasm = codeGeneration.wasm;
    if (strings === @undefined)
      strings = true;
    if (wasm === @undefined)
      wasm = true;
    validateBoolean(strings, "options.codeGeneration.strings");
    validateBoolean(wasm, "options.codeGeneration.wasm");
  }
  validateOneOf(options.microtaskMode, "options.microtaskMode", ["afterEvaluate", @undefined]);
  if (contextObject === constants.DONT_CONTEXTIFY)
    contextObject = {};
  if (!@isObject(contextObject) && typeof contextObject !== "function")
    throw @makeErrorWithCode(119, "contextObject", "object", contextObject);
  var global = binding.createContext(contextObject, strings, wasm, importChoice(options.importModuleDynamically));
  WeakMapSet.@call(contexts, contextObject, global);
  @putByValDirect(contextRefs, contextRefs.length, new WeakRef(contextObject));
  return contextObject;
}

function readRunOptions(options) {
  if (options === @undefined)
    options = {};
  validateObject(options, "options");
  var timeout = options.timeout;
  if (timeout === @undefined) {
    timeout = -1;
  } else {
    if (typeof timeout !== "number")
      throw @makeErrorWithCode(119, "options.timeout", "number", timeout);
    if (timeout !== Math.trunc(timeout))
      throw @makeErrorWithCode(157, "options.timeout", "an integer", timeout);
    if (timeout < 1 || timeout > 4294967295)
      throw @makeErrorWithCode(157, "options.timeout", ">= 1 && <= 4294967295", timeout);
  }
  var displayErrors = options.displayErrors;
  if (displayErrors === @undefined)
    displayErrors = true;
  var breakOnSigint = options.breakOnSigint;
  if (breakOnSigint === @undefined)
    breakOnSigint = false;
  validateBoolean(displayErrors, "options.displayErrors");
  validateBoolean(breakOnSigint, "options.breakOnSigint");
  return { timeout: timeout, breakOnSigint: breakOnSigint, displayErrors: displayErrors };
}

var Script = class Script {
  #code;
  #filename;
  #lineOffset;
  #columnOffset;
  #importChoice;
  #cachedData;
  #sourceMapURL;

  constructor(code, options) {
    code = `${code}`;
    if (typeof options === "string")
      options = { filename: options };
    else if (options === @undefined)
      options = {};
    else
      validateObject(options, "options");
    var filename = options.filename;
    if (filename === @undefined)
      filename = "evalmachine.<anonymous>";
    var lineOffset = options.lineOffset;
    if (lineOffset === @undefined)
      lineOffset = 0;
    var columnOffset = options.columnOffset;
    if (columnOffset === @undefined)
      columnOffset = 0;
    var cachedData = options.cachedData;
    var produceCachedData = options.produceCachedData;
    if (produceCachedData === @undefined)
      produceCachedData = false;
    validateString(filename, "options.filename");
    validateInt32(lineOffset, "options.lineOffset");
    validateInt32(columnOffset, "options.columnOffset");
    if (cachedData !== @undefined)
      validateBytes(cachedData, "options.cachedData");
    validateBoolean(produceCachedData, "options.produceCachedData");
    var compiled = binding.compileScript(code, filename, lineOffset, columnOffset, cachedData, produceCachedData);
    this.#code = code;
    this.#filename = filename;
    this.#lineOffset = lineOffset;
    this.#columnOffset = columnOffset;
    this.#importChoice = importChoice(options.importModuleDynamically);
    this.#sourceMapURL = compiled[0];
    if (cachedData !== @undefined) {
      this.cachedDataRejected = compiled[1];
      if (!compiled[1])
        this.#cachedData = cachedData;
    } else if (produceCachedData) {
      this.cachedDataProduced = compiled[2] !== @undefined;
      if (compiled[2] !== @undefined)
        this.cachedData = Buffer.from(compiled[2]);
    }
  }

  #run(global, options) {
    var read = readRunOptions(options);
    // With breakOnSigint the run takes SIGINT over from the process's own handling until it ends,
    // so the program's SIGINT listeners do not hear a Ctrl+C that stops it.
    return binding.run(this.#code, this.#filename, this.#lineOffset, this.#columnOffset, global, read.timeout,
      read.breakOnSigint, this.#importChoice, this, this.#cachedData, read.displayErrors);
  }

  runInThisContext(options) {
    return this.#run(@undefined, options);
  }

  runInContext(contextifiedObject, options) {
    return this.#run(contextOf(contextifiedObject), options);
  }

  runInNewContext(contextObject, options) {
    var context = createContext(contextObject, contextOptionsOf(options));
    return this.runInContext(context, options);
  }

  createCachedData() {
    var bytes = binding.createCachedData(this.#code, this.#filename, this.#lineOffset, this.#columnOffset);
    return bytes === @undefined ? Buffer.alloc(0) : Buffer.from(bytes);
  }

  get sourceMapURL() {
    return this.#sourceMapURL;
  }
};

function contextOptionsOf(options) {
  if (!options)
    return {};
  var contextOptions = {
    name: options.contextName,
    origin: options.contextOrigin,
    codeGeneration: @undefined,
    microtaskMode: options.microtaskMode,
  };
  if (contextOptions.name !== @undefined)
    validateString(contextOptions.name, "options.contextName");
  if (contextOptions.origin !== @undefined)
    validateString(contextOptions.origin, "options.contextOrigin");
  if (options.contextCodeGeneration !== @undefined) {
    validateObject(options.contextCodeGeneration, "options.contextCodeGeneration");
    var strings = options.contextCodeGeneration.strings;
    var wasm = options.contextCodeGeneration.wasm;
    if (strings !== @undefined)
      validateBoolean(strings, "options.contextCodeGeneration.strings");
    if (wasm !== @undefined)
      validateBoolean(wasm, "options.contextCodeGeneration.wasm");
    contextOptions.codeGeneration = { strings: strings, wasm: wasm };
  }
  if (options.microtaskMode !== @undefined)
    validateString(options.microtaskMode, "options.microtaskMode");
  return contextOptions;
}

function createScript(code, options) {
  return new Script(code, options);
}

function runInContext(code, contextifiedObject, options) {
  // node checks the context before it compiles
  contextOf(contextifiedObject);
  return new Script(code, options).runInContext(contextifiedObject, typeof options === "string" ? @undefined : options);
}

function runInNewContext(code, contextObject, options) {
  if (typeof options === "string")
    options = { filename: options };
  var context = createContext(contextObject, contextOptionsOf(options));
  return new Script(code, options).runInContext(context, options);
}

function runInThisContext(code, options) {
  if (typeof options === "string")
    options = { filename: options };
  return new Script(code, options).runInThisContext(options);
}

function compileFunction(code, params, options) {
  validateString(code, "code");
  if (options === @undefined)
    options = {};
  validateObject(options, "options");
  if (params === @undefined) {
    params = [];
  } else {
    validateArray(params, "params");
    for (var i = 0; i < params.length; i++)
      validateString(params[i], `params[${i}]`);
  }
  var filename = options.filename;
  if (filename === @undefined)
    filename = "";
  var columnOffset = options.columnOffset;
  if (columnOffset === @undefined)
    columnOffset = 0;
  var lineOffset = options.lineOffset;
  if (lineOffset === @undefined)
    lineOffset = 0;
  var produceCachedData = options.produceCachedData;
  if (produceCachedData === @undefined)
    produceCachedData = false;
  validateString(filename, "options.filename");
  validateInt32(columnOffset, "options.columnOffset");
  validateInt32(lineOffset, "options.lineOffset");
  if (options.cachedData !== @undefined)
    validateBytes(options.cachedData, "options.cachedData");
  validateBoolean(produceCachedData, "options.produceCachedData");
  var global = @undefined;
  var parsingContext = options.parsingContext;
  if (parsingContext !== @undefined) {
    global = @isObject(parsingContext) || typeof parsingContext === "function" ? WeakMapGet.@call(contexts, parsingContext) : @undefined;
    if (global === @undefined)
      throw @makeErrorWithCode(119, "options.parsingContext", "an instance of Context", parsingContext);
  }
  var extensions = options.contextExtensions;
  if (extensions === @undefined)
    extensions = [];
  validateArray(extensions, "options.contextExtensions");
  for (var j = 0; j < extensions.length; j++)
    validateObjectLike(extensions[j], `options.contextExtensions[${j}]`, true);
  return binding.compileFunction(code, params, filename, lineOffset, columnOffset, global, extensions,
    importChoice(options.importModuleDynamically));
}

function measuredAs(bytes) {
  return { jsMemoryEstimate: bytes, jsMemoryRange: [bytes, bytes] };
}

// The engine's heap as a whole; with `detailed`, the part each live context holds itself.
function measureMemory(options) {
  process.emitWarning("vm.measureMemory is an experimental feature and might change at any time", "ExperimentalWarning");
  if (options === @undefined)
    options = {};
  validateObject(options, "options");
  var mode = options.mode;
  if (mode === @undefined)
    mode = "summary";
  var execution = options.execution;
  if (execution === @undefined)
    execution = "default";
  validateOneOf(mode, "options.mode", ["summary", "detailed"]);
  validateOneOf(execution, "options.execution", ["default", "eager"]);
  var total = binding.heapSize(execution === "eager");
  var result = { total: { jsMemoryEstimate: total, jsMemoryRange: [0, total] } };
  if (mode === "detailed") {
    var other = [];
    var live = [];
    var contextBytes = 0;
    for (var i = 0; i < contextRefs.length; i++) {
      var object = WeakRefDeref.@call(contextRefs[i]);
      if (object === @undefined)
        continue;
      @putByValDirect(live, live.length, contextRefs[i]);
      var bytes = binding.estimateSize(WeakMapGet.@call(contexts, object));
      contextBytes += bytes;
      @putByValDirect(other, other.length, measuredAs(bytes));
    }
    contextRefs = live;
    var current = total > contextBytes ? total - contextBytes : 0;
    result.current = { jsMemoryEstimate: current, jsMemoryRange: [binding.estimateSize(@undefined), current] };
    result.other = other;
  }
  return PromiseResolve(result);
}

export default {
  Script,
  createContext,
  createScript,
  runInContext,
  runInNewContext,
  runInThisContext,
  isContext,
  compileFunction,
  measureMemory,
  constants,
};
