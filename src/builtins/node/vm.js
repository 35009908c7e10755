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
var validateFunction = validators.validateFunction;
var validateInternalField = validators.validateInternalField;
var WeakMapGet = WeakMap.prototype.get;
var WeakMapSet = WeakMap.prototype.set;
var WeakMapHas = WeakMap.prototype.has;
var WeakRefDeref = WeakRef.prototype.deref;
var PromiseResolve = Promise.resolve.bind(Promise);

// validateObject refuses arrays and functions; these places take them, as node's do.
function validateObjectLike(value, name, nullable) {
  if (typeof value === "function" || (typeof value === "object" && (value !== null || nullable)))
    return;
  throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "object", value);
}

function validateBytes(value, name) {
  if (!ArrayBuffer.isView(value))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, name, "an instance of Buffer, TypedArray, or DataView", value);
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
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "contextifiedObject", "an vm.Context", contextifiedObject);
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
  if (importModuleDynamically === @undefined)
    return @undefined;
  validateFunction(importModuleDynamically, "options.importModuleDynamically");
  return async function (specifier, referrer, attributes) {
    var result = await importModuleDynamically(specifier, referrer, attributes);
    if (result === @undefined || result === null)
      throw @makeErrorWithCode(ERR_VM_MODULE_NOT_MODULE, "Provided module is not an instance of Module");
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
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "contextObject", "object", contextObject);
  var global = binding.createContext(contextObject, strings, wasm, importChoice(options.importModuleDynamically),
    options.microtaskMode === "afterEvaluate");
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
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.timeout", "number", timeout);
    if (timeout !== Math.trunc(timeout))
      throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "options.timeout", "an integer", timeout);
    if (timeout < 1 || timeout > 4294967295)
      throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "options.timeout", ">= 1 && <= 4294967295", timeout);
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
    var choice = importChoice(options.importModuleDynamically);
    var compiled = binding.compileScript(code, filename, lineOffset, columnOffset, cachedData, produceCachedData);
    this.#code = code;
    this.#filename = filename;
    this.#lineOffset = lineOffset;
    this.#columnOffset = columnOffset;
    this.#importChoice = choice;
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
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.parsingContext", "an instance of Context", parsingContext);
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

// ---------------------------------------------------------------------------------------------
// Modules (with --experimental-vm-modules). The classes follow Node 20's lib/internal/vm/module.js
// (its licence: LICENSE.streams); the native `Module` (node/vm_modules.h) keeps the engine's record.

var NativeModule = binding.Module;
var kUnlinked = binding.kUnlinked;
var kLinking = binding.kLinking;
var kLinked = binding.kLinked;
var kEvaluating = binding.kEvaluating;
var kEvaluated = binding.kEvaluated;
var kErrored = binding.kErrored;
var STATUS_MAP = ["unlinked", "linking", "linked", "evaluating", "evaluated", "errored"];
var kWrap = Symbol("kWrap");
var kContext = Symbol("kContext");
var kPerContextModuleId = Symbol("kPerContextModuleId");
var kLink = Symbol("kLink");
var kDependencySpecifiers = Symbol("kDependencySpecifiers");
var kNoError = Symbol("kNoError");
var customInspectSymbol = Symbol.for("nodejs.util.inspect.custom");
var globalModuleId = 0;
var warnedModules = false;

function isModule(object) {
  return typeof object === "object" && object !== null && Object.prototype.hasOwnProperty.@call(object, kWrap);
}

function isModuleNamespaceObject(value) {
  return require("node:util").types.isModuleNamespaceObject(value);
}

// What an `importModuleDynamically` of a module answers becomes the namespace the import gets.
function moduleImportChoice(importModuleDynamically) {
  if (importModuleDynamically === @undefined)
    return @undefined;
  return async function (specifier, referrer, attributes) {
    var result = await importModuleDynamically(specifier, referrer, attributes);
    if (isModuleNamespaceObject(result))
      return result;
    if (!isModule(result))
      throw @makeErrorWithCode(ERR_VM_MODULE_NOT_MODULE);
    if (result.status === "errored")
      throw result.error;
    return result.namespace;
  };
}

function constructorOf(object) {
  while (object !== null && object !== @undefined) {
    var descriptor = Object.getOwnPropertyDescriptor(object, "constructor");
    if (descriptor !== @undefined && typeof descriptor.value === "function" && descriptor.value.name !== "")
      return descriptor.value;
    object = Object.getPrototypeOf(object);
  }
  return null;
}

var Module = class Module {
  constructor(options) {
    if (!warnedModules) {
      warnedModules = true;
      process.emitWarning("VM Modules is an experimental feature and might change at any time", "ExperimentalWarning");
    }
    if (new.target === Module)
      throw new TypeError("Module is not a constructor");
    var context = options.context;
    var global = @undefined;
    if (context !== @undefined) {
      validateObject(context, "context");
      if (!isContext(context))
        throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.context", "vm.Context", context);
      global = WeakMapGet.@call(contexts, context);
    }
    var identifier = options.identifier;
    if (identifier !== @undefined) {
      validateString(identifier, "options.identifier");
    } else if (context === @undefined) {
      identifier = `vm:module(${globalModuleId++})`;
    } else if (context[kPerContextModuleId] !== @undefined) {
      identifier = `vm:module(${context[kPerContextModuleId]})`;
      context[kPerContextModuleId] += 1;
    } else {
      identifier = "vm:module(0)";
      Object.defineProperty(context, kPerContextModuleId, { __proto__: null, value: 1, writable: true, enumerable: false, configurable: true });
    }
    if (options.sourceText !== @undefined) {
      this[kWrap] = new NativeModule(identifier, global, options.sourceText, options.lineOffset, options.columnOffset,
        options.cachedData, options.initializeImportMeta, this, moduleImportChoice(options.importModuleDynamically));
      // Parsed now, so that a syntax error is the constructor's, as in node.
      this[kWrap].createModuleRecord();
    } else {
      this[kWrap] = new NativeModule(identifier, global, options.syntheticExportNames, options.syntheticEvaluationSteps, this);
    }
    this[kContext] = context;
  }

  get identifier() {
    validateInternalField(this, kWrap, "Module");
    return this[kWrap].identifier;
  }

  get context() {
    validateInternalField(this, kWrap, "Module");
    return this[kContext];
  }

  get namespace() {
    validateInternalField(this, kWrap, "Module");
    if (this[kWrap].getStatusCode() < kLinked)
      throw @makeErrorWithCode(ERR_VM_MODULE_STATUS, "must not be unlinked or linking");
    return this[kWrap].getNamespace();
  }

  get status() {
    validateInternalField(this, kWrap, "Module");
    return STATUS_MAP[this[kWrap].getStatusCode()];
  }

  get error() {
    validateInternalField(this, kWrap, "Module");
    if (this[kWrap].getStatusCode() !== kErrored)
      throw @makeErrorWithCode(ERR_VM_MODULE_STATUS, "must be errored");
    return this[kWrap].getError();
  }

  async link(linker) {
    validateInternalField(this, kWrap, "Module");
    validateFunction(linker, "linker");
    if (this.status === "linked")
      throw @makeErrorWithCode(ERR_VM_MODULE_ALREADY_LINKED);
    if (this.status !== "unlinked")
      throw @makeErrorWithCode(ERR_VM_MODULE_STATUS, "must be unlinked");
    await this[kLink](linker);
    this[kWrap].instantiate();
  }

  async evaluate(options) {
    validateInternalField(this, kWrap, "Module");
    var read = readRunOptions(options);
    var status = this[kWrap].getStatusCode();
    if (status !== kLinked && status !== kEvaluated && status !== kErrored)
      throw @makeErrorWithCode(ERR_VM_MODULE_STATUS, "must be one of linked, evaluated, or errored");
    await this[kWrap].evaluate(read.timeout, read.breakOnSigint);
  }

  [customInspectSymbol](depth, options) {
    validateInternalField(this, kWrap, "Module");
    if (typeof depth === "number" && depth < 0)
      return this;
    var constructor = constructorOf(this) || Module;
    var shown = { __proto__: { constructor } };
    shown.status = this.status;
    shown.identifier = this.identifier;
    shown.context = this.context;
    Object.setPrototypeOf(shown, Object.getPrototypeOf(this));
    Object.defineProperty(shown, Symbol.toStringTag, { __proto__: null, value: constructor.name, configurable: true });
    return require("node:util").inspect(shown, { ...options, customInspect: false });
  }
};

var SourceTextModule = class SourceTextModule extends Module {
  #error = kNoError;
  #statusOverride;

  constructor(sourceText, options) {
    validateString(sourceText, "sourceText");
    if (options === @undefined)
      options = {};
    validateObject(options, "options");
    var { lineOffset = 0, columnOffset = 0, initializeImportMeta, importModuleDynamically, cachedData } = options;
    validateInt32(lineOffset, "options.lineOffset");
    validateInt32(columnOffset, "options.columnOffset");
    if (initializeImportMeta !== @undefined)
      validateFunction(initializeImportMeta, "options.initializeImportMeta");
    if (importModuleDynamically !== @undefined)
      validateFunction(importModuleDynamically, "options.importModuleDynamically");
    if (cachedData !== @undefined)
      validateBytes(cachedData, "options.cachedData");
    super({
      sourceText,
      context: options.context,
      identifier: options.identifier,
      lineOffset,
      columnOffset,
      cachedData,
      initializeImportMeta,
      importModuleDynamically,
    });
    this[kDependencySpecifiers] = @undefined;
  }

  async [kLink](linker) {
    this.#statusOverride = "linking";
    var moduleRequests = this[kWrap].createModuleRecord();
    var specifiers = new Array(moduleRequests.length);
    var modulePromises = new Array(moduleRequests.length);
    for (var idx = 0; idx < moduleRequests.length; idx++) {
      let { specifier, attributes } = moduleRequests[idx];
      var linkerResult = linker(specifier, this, { attributes, assert: attributes });
      modulePromises[idx] = PromiseResolve(linkerResult).then(async (module) => {
        if (!isModule(module))
          throw @makeErrorWithCode(ERR_VM_MODULE_NOT_MODULE);
        if (module.context !== this.context)
          throw @makeErrorWithCode(ERR_VM_MODULE_DIFFERENT_CONTEXT);
        if (module.status === "errored")
          throw @makeErrorWithCode(ERR_VM_MODULE_LINK_FAILURE, `request for '${specifier}' resolved to an errored module`, module.error);
        if (module.status === "unlinked")
          await module[kLink](linker);
        return module[kWrap];
      });
      specifiers[idx] = specifier;
    }
    try {
      var modules = await Promise.all(modulePromises);
      this[kWrap].link(specifiers, modules);
    } catch (e) {
      this.#error = e;
      throw e;
    } finally {
      this.#statusOverride = @undefined;
    }
  }

  get dependencySpecifiers() {
    validateInternalField(this, kDependencySpecifiers, "SourceTextModule");
    if (this[kDependencySpecifiers] === @undefined)
      this[kDependencySpecifiers] = this[kWrap].getModuleRequests().map((request) => request[0]);
    return this[kDependencySpecifiers];
  }

  get status() {
    validateInternalField(this, kDependencySpecifiers, "SourceTextModule");
    if (this.#error !== kNoError)
      return "errored";
    if (this.#statusOverride)
      return this.#statusOverride;
    return super.status;
  }

  get error() {
    validateInternalField(this, kDependencySpecifiers, "SourceTextModule");
    if (this.#error !== kNoError)
      return this.#error;
    return super.error;
  }

  createCachedData() {
    var status = this.status;
    if (status === "evaluating" || status === "evaluated" || status === "errored")
      throw @makeErrorWithCode(ERR_VM_MODULE_CANNOT_CREATE_CACHED_DATA);
    return Buffer.from(this[kWrap].createCachedData());
  }
};

var SyntheticModule = class SyntheticModule extends Module {
  constructor(exportNames, evaluateCallback, options) {
    if (!Array.isArray(exportNames) || exportNames.some((name) => typeof name !== "string"))
    {
      var error = @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "exportNames", "Array", exportNames);
      error.message = error.message.replace(/must be (?:of type|an instance of) Array/, "must be an Array of unique strings");
      throw error;
    }
    exportNames.forEach((name, i) => {
      if (exportNames.indexOf(name, i + 1) !== -1)
        throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, `exportNames.${name}`, name, "is duplicated");
    });
    validateFunction(evaluateCallback, "evaluateCallback");
    if (options === @undefined)
      options = {};
    validateObject(options, "options");
    super({
      syntheticExportNames: exportNames,
      syntheticEvaluationSteps: evaluateCallback,
      context: options.context,
      identifier: options.identifier,
    });
  }

  [kLink]() {}

  setExport(name, value) {
    validateInternalField(this, kWrap, "SyntheticModule");
    validateString(name, "name");
    if (this[kWrap].getStatusCode() < kLinked)
      throw @makeErrorWithCode(ERR_VM_MODULE_STATUS, "must be linked");
    this[kWrap].setExport(name, value);
  }
};

var vmModulesEnabled = process.execArgv.includes("--experimental-vm-modules");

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

var vm = {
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
if (vmModulesEnabled) {
  vm.Module = Module;
  vm.SourceTextModule = SourceTextModule;
  vm.SyntheticModule = SyntheticModule;
}

export default vm;
