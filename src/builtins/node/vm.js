// node:vm: contexts (a caller's object joined to a global object of its own, node/vm_contexts.h),
// scripts run in this context or another one, with a CPU time limit, and compiled functions.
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
var isArray = Array.isArray;

// A contextified object to its context global; the globals never reach script code.
var contexts = new WeakMap();

function contextOf(contextifiedObject) {
  validateObject(contextifiedObject, "object", { __proto__: null, allowArray: true, allowFunction: true });
  var global = WeakMapGet.@call(contexts, contextifiedObject);
  if (global === @undefined)
    throw @makeErrorWithCode(119, "contextifiedObject", "an vm.Context", contextifiedObject);
  return global;
}

function isContext(object) {
  validateObject(object, "object", { __proto__: null, allowArray: true, allowFunction: true });
  return WeakMapHas.@call(contexts, object);
}

function readCodeGeneration(options) {
  var codeGeneration = options.codeGeneration;
  var strings = true;
  var wasm = true;
  if (codeGeneration !== @undefined) {
    validateObject(codeGeneration, "options.codeGeneration");
    if (codeGeneration.strings !== @undefined) {
      validateBoolean(codeGeneration.strings, "options.codeGeneration.strings");
      strings = codeGeneration.strings;
    }
    if (codeGeneration.wasm !== @undefined) {
      validateBoolean(codeGeneration.wasm, "options.codeGeneration.wasm");
      wasm = codeGeneration.wasm;
    }
  }
  return [strings, wasm];
}

function createContext(contextObject, options) {
  if (contextObject === @undefined)
    contextObject = {};
  if (isContext(contextObject))
    return contextObject;
  if (options === @undefined)
    options = {};
  validateObject(options, "options");
  if (options.name !== @undefined)
    validateString(options.name, "options.name");
  if (options.origin !== @undefined)
    validateString(options.origin, "options.origin");
  if (options.microtaskMode !== @undefined)
    validateOneOf(options.microtaskMode, "options.microtaskMode", ["afterEvaluate", @undefined]);
  var flags = readCodeGeneration(options);
  var global = binding.createContext(contextObject, flags[0], flags[1]);
  WeakMapSet.@call(contexts, contextObject, global);
  return contextObject;
}

function readRunOptions(options) {
  if (options === @undefined || options === null)
    return -1;
  validateObject(options, "options");
  if (options.displayErrors !== @undefined)
    validateBoolean(options.displayErrors, "options.displayErrors");
  if (options.breakOnSigint !== @undefined)
    validateBoolean(options.breakOnSigint, "options.breakOnSigint");
  var timeout = options.timeout;
  if (timeout === @undefined)
    return -1;
  if (typeof timeout !== "number")
    throw @makeErrorWithCode(119, "options.timeout", "number", timeout);
  if (timeout !== Math.trunc(timeout))
    throw @makeErrorWithCode(157, "options.timeout", "an integer", timeout);
  if (timeout < 1 || timeout > 4294967295)
    throw @makeErrorWithCode(157, "options.timeout", ">= 1 && <= 4294967295", timeout);
  return timeout;
}

function readScriptOptions(options) {
  if (typeof options === "string")
    return { filename: options, lineOffset: 0, columnOffset: 0 };
  if (options === @undefined || options === null)
    options = {};
  validateObject(options, "options");
  var filename = options.filename;
  if (filename === @undefined)
    filename = "evalmachine.<anonymous>";
  else
    validateString(filename, "options.filename");
  var lineOffset = options.lineOffset;
  if (lineOffset === @undefined)
    lineOffset = 0;
  else
    validateInt32(lineOffset, "options.lineOffset");
  var columnOffset = options.columnOffset;
  if (columnOffset === @undefined)
    columnOffset = 0;
  else
    validateInt32(columnOffset, "options.columnOffset");
  if (options.produceCachedData !== @undefined)
    validateBoolean(options.produceCachedData, "options.produceCachedData");
  var importModuleDynamically = options.importModuleDynamically;
  if (importModuleDynamically !== @undefined && typeof importModuleDynamically !== "function" && typeof importModuleDynamically !== "symbol")
    throw @makeErrorWithCode(119, "options.importModuleDynamically", "function", importModuleDynamically);
  return { filename: filename, lineOffset: lineOffset, columnOffset: columnOffset };
}

var Script = class Script {
  #code;
  #filename;
  #lineOffset;
  #columnOffset;

  constructor(code, options) {
    code = `${code}`;
    var read = readScriptOptions(options);
    binding.checkSyntax(code, read.filename, read.lineOffset, read.columnOffset);
    this.#code = code;
    this.#filename = read.filename;
    this.#lineOffset = read.lineOffset;
    this.#columnOffset = read.columnOffset;
  }

  #run(global, options) {
    var timeout = readRunOptions(options);
    return binding.run(this.#code, this.#filename, this.#lineOffset, this.#columnOffset, global, timeout);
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

  get cachedDataRejected() {
    return @undefined;
  }
};

function contextOptionsOf(options) {
  if (options === @undefined || options === null || typeof options !== "object")
    return @undefined;
  return {
    name: options.contextName,
    origin: options.contextOrigin,
    codeGeneration: options.contextCodeGeneration,
    microtaskMode: options.microtaskMode,
  };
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
  var context = createContext(contextObject, typeof options === "string" ? @undefined : contextOptionsOf(options));
  return runInContext(code, context, options);
}

function runInThisContext(code, options) {
  return new Script(code, options).runInThisContext(typeof options === "string" ? @undefined : options);
}

function compileFunction(code, params, options) {
  validateString(code, "code");
  if (params === @undefined)
    params = [];
  else
    validateArray(params, "params");
  for (var i = 0; i < params.length; i++)
    validateString(params[i], `params[${i}]`);
  if (options === @undefined)
    options = {};
  validateObject(options, "options");
  var read = readScriptOptions(options);
  var global = @undefined;
  if (options.parsingContext !== @undefined) {
    var parsingContext = options.parsingContext;
    global = @isObject(parsingContext) ? WeakMapGet.@call(contexts, parsingContext) : @undefined;
    if (global === @undefined)
      throw @makeErrorWithCode(119, "options.parsingContext", "an instance of Context", parsingContext);
  }
  var extensions = options.contextExtensions;
  if (extensions === @undefined)
    extensions = [];
  else
    validateArray(extensions, "options.contextExtensions");
  for (var j = 0; j < extensions.length; j++)
    validateObject(extensions[j], `options.contextExtensions[${j}]`);
  return binding.compileFunction(code, params, read.filename, read.lineOffset, read.columnOffset, global, extensions);
}

var constants = {
  __proto__: null,
  USE_MAIN_CONTEXT_DEFAULT_LOADER: Symbol("vm_use_main_context_default_loader"),
  DONT_CONTEXTIFY: Symbol("vm_dont_contextify"),
};
Object.freeze(constants);

export default {
  Script,
  createContext,
  createScript,
  runInContext,
  runInNewContext,
  runInThisContext,
  isContext,
  compileFunction,
  constants,
};
