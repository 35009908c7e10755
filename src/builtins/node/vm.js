// node:vm: contexts (a caller's object joined to a global object of its own, node/vm_contexts.h),
// scripts run in this context or another one, with a CPU time limit and Ctrl+C interruption, cached
// compiled code, and compiled functions. Bad options fail with node's error codes and messages.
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

// validateObject refuses arrays; these places take them (but not functions), as node's do.
function validateObjectLike(value, name, nullable) {
  if (typeof value === "object" && (value !== null || nullable))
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

// The engine refuses only to instantiate in a context without Wasm code generation; node refuses
// to compile there too. Run inside the context, so its own WebAssembly and CompileError are used.
var refuseWasmCompilation = `(() => {
  var W = globalThis.WebAssembly;
  if (!W) return;
  var refused = (name) => new W.CompileError("WebAssembly." + name + "(): Wasm code generation disallowed by embedder");
  var Module = W.Module, instantiate = W.instantiate;
  W.Module = new Proxy(Module, { construct() { throw refused("Module"); }, apply() { throw refused("Module"); } });
  Module.prototype.constructor = W.Module;
  W.compile = { compile(bytes) { return Promise.reject(refused("compile")); } }.compile;
  // A module of any context: its exports can be listed.
  var isModule = (value) => { try { Module.exports(value); return true; } catch { return false; } };
  W.instantiate = { instantiate(source) { return isModule(source) ? instantiate(source, arguments[1]) : Promise.reject(refused("instantiate")); } }.instantiate;
  if (W.compileStreaming) W.compileStreaming = { compileStreaming(source) { return Promise.reject(refused("compileStreaming")); } }.compileStreaming;
  if (W.instantiateStreaming) W.instantiateStreaming = { instantiateStreaming(source, imports) { return Promise.reject(refused("instantiateStreaming")); } }.instantiateStreaming;
})()`;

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
  if (!wasm)
    binding.run(refuseWasmCompilation, "", 0, 0, global, -1, false, @undefined, @undefined, @undefined, false);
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

  constructor(code, options) {
    code = `${code}`;
    options = scriptOptions(options);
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
    // The one-shot runs parse in the context they run in, so its syntax errors are of its classes.
    var compiled = binding.compileScript(code, filename, lineOffset, columnOffset, cachedData, produceCachedData, options[kParsingContext]);
    this.#code = code;
    this.#filename = filename;
    this.#lineOffset = lineOffset;
    this.#columnOffset = columnOffset;
    this.#importChoice = choice;
    this.sourceMapURL = compiled[0];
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

var kParsingContext = Symbol("parsingContext");

// A script's options: a string names the file.
function scriptOptions(options) {
  if (typeof options === "string")
    return { filename: options };
  if (options === @undefined)
    return {};
  validateObject(options, "options");
  return options;
}

// The options of a one-shot run with the context whose global parses the code.
function parsedIn(options, global) {
  return { __proto__: scriptOptions(options), [kParsingContext]: global };
}

function createScript(code, options) {
  return new Script(code, options);
}

function runInContext(code, contextifiedObject, options) {
  // node checks the context before it compiles
  var global = contextOf(contextifiedObject);
  return new Script(code, parsedIn(options, global)).runInContext(contextifiedObject, typeof options === "string" ? @undefined : options);
}

function runInNewContext(code, contextObject, options) {
  if (typeof options === "string")
    options = { filename: options };
  var context = createContext(contextObject, contextOptionsOf(options));
  return new Script(code, parsedIn(options, contextOf(context))).runInContext(context, options);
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
    importChoice(options.importModuleDynamically), options.cachedData, produceCachedData);
}

// ---------------------------------------------------------------------------------------------
// Modules (with --experimental-vm-modules). Each module object owns one record in `moduleRecords`:
// the native `Module` (node/vm_modules.h, which keeps the engine's record), the context, and what
// linking has left; the classes read everything through it, so a stranger `this` fails its lookup.

var NativeModule = binding.Module;
var statusNames = [];
statusNames[binding.kUnlinked] = "unlinked";
statusNames[binding.kLinking] = "linking";
statusNames[binding.kLinked] = "linked";
statusNames[binding.kEvaluating] = "evaluating";
statusNames[binding.kEvaluated] = "evaluated";
statusNames[binding.kErrored] = "errored";
var kLinked = binding.kLinked;
var kErrored = binding.kErrored;
var customInspectSymbol = Symbol.for("nodejs.util.inspect.custom");
var moduleRecords = new WeakMap();
// Identifiers count modules per context ("vm:module(0)", ...); modules of the main context share one
// count.
var identifierCounts = new WeakMap();
var mainContextCount = 0;
var warnedModules = false;

function isModule(object) {
  return typeof object === "object" && object !== null && WeakMapHas.@call(moduleRecords, object);
}

// The record behind `this`, or node's error for a receiver of another class.
function recordOf(object, className) {
  var record = typeof object === "object" && object !== null ? WeakMapGet.@call(moduleRecords, object) : @undefined;
  if (record === @undefined || (className === "SourceTextModule" && !record.sourceText) ||
      (className === "SyntheticModule" && record.sourceText))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "this", className, object);
  return record;
}

function statusOf(record) {
  if (record.linkError !== @undefined)
    return "errored";
  if (record.linking)
    return "linking";
  return statusNames[record.native.getStatusCode()];
}

function nextIdentifier(context) {
  if (context === @undefined)
    return `vm:module(${mainContextCount++})`;
  var count = WeakMapGet.@call(identifierCounts, context) || 0;
  WeakMapSet.@call(identifierCounts, context, count + 1);
  return `vm:module(${count})`;
}

// What an `importModuleDynamically` of a module answers becomes the namespace the import gets.
function moduleImportChoice(importModuleDynamically) {
  if (importModuleDynamically === @undefined)
    return @undefined;
  var isNamespace = require("node:util").types.isModuleNamespaceObject;
  return async function (specifier, referrer, attributes) {
    var answer = await importModuleDynamically(specifier, referrer, attributes);
    if (isNamespace(answer))
      return answer;
    if (!isModule(answer))
      throw @makeErrorWithCode(ERR_VM_MODULE_NOT_MODULE);
    if (answer.status === "errored")
      throw answer.error;
    return answer.namespace;
  };
}

// The nearest constructor with a name along the prototype chain, for inspection.
function namedConstructorOf(object) {
  for (var proto = object; proto !== null && proto !== @undefined; proto = Object.getPrototypeOf(proto)) {
    var own = Object.getOwnPropertyDescriptor(proto, "constructor");
    if (own !== @undefined && typeof own.value === "function" && own.value.name !== "")
      return own.value;
  }
  return null;
}

// Links one source-text module: every request answered by the linker (a module of the same
// context, not errored, itself linked first), then the answers handed to the native record. A
// failure leaves the module errored with it.
async function linkSourceText(module, record, linker) {
  record.linking = true;
  try {
    var requests = record.native.createModuleRecord();
    var specifiers = [];
    var answers = [];
    for (var i = 0; i < requests.length; i++) {
      var request = requests[i];
      var answer = linker(request.specifier, module, { attributes: request.attributes, assert: request.attributes });
      @putByValDirect(specifiers, i, request.specifier);
      @putByValDirect(answers, i, linkedAnswer(module, request.specifier, answer, linker));
    }
    var natives = await Promise.all(answers);
    record.native.link(specifiers, natives);
  } catch (error) {
    record.linkError = error;
    throw error;
  } finally {
    record.linking = false;
  }
}

async function linkedAnswer(referrer, specifier, pending, linker) {
  var answer = await pending;
  if (!isModule(answer))
    throw @makeErrorWithCode(ERR_VM_MODULE_NOT_MODULE);
  if (answer.context !== referrer.context)
    throw @makeErrorWithCode(ERR_VM_MODULE_DIFFERENT_CONTEXT);
  var status = answer.status;
  if (status === "errored")
    throw @makeErrorWithCode(ERR_VM_MODULE_LINK_FAILURE, `request for '${specifier}' resolved to an errored module`, answer.error);
  var dependency = WeakMapGet.@call(moduleRecords, answer);
  if (status === "unlinked" && dependency.sourceText)
    await linkSourceText(answer, dependency, linker);
  return dependency.native;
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
      global = WeakMapGet.@call(contexts, context);
      if (global === @undefined)
        throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.context", "vm.Context", context);
    }
    var identifier = options.identifier;
    if (identifier === @undefined)
      identifier = nextIdentifier(context);
    else
      validateString(identifier, "options.identifier");
    var native;
    if (options.sourceText !== @undefined) {
      native = new NativeModule(identifier, global, options.sourceText, options.lineOffset, options.columnOffset,
        options.cachedData, options.initializeImportMeta, this, moduleImportChoice(options.importModuleDynamically));
      // Parsed now: a syntax error is the constructor's.
      native.createModuleRecord();
    } else {
      native = new NativeModule(identifier, global, options.exportNames, options.evaluationSteps, this);
    }
    WeakMapSet.@call(moduleRecords, this, {
      native,
      context,
      sourceText: options.sourceText !== @undefined,
      linking: false,
      linkError: @undefined,
      specifiers: @undefined,
    });
  }

  get identifier() {
    return recordOf(this, "Module").native.identifier;
  }

  get context() {
    return recordOf(this, "Module").context;
  }

  get namespace() {
    var native = recordOf(this, "Module").native;
    if (native.getStatusCode() < kLinked)
      throw @makeErrorWithCode(ERR_VM_MODULE_STATUS, "must not be unlinked or linking");
    return native.getNamespace();
  }

  get status() {
    return statusOf(recordOf(this, "Module"));
  }

  get error() {
    var record = recordOf(this, "Module");
    if (record.linkError !== @undefined)
      return record.linkError;
    if (record.native.getStatusCode() !== kErrored)
      throw @makeErrorWithCode(ERR_VM_MODULE_STATUS, "must be errored");
    return record.native.getError();
  }

  async link(linker) {
    var record = recordOf(this, "Module");
    validateFunction(linker, "linker");
    var status = statusOf(record);
    if (status === "linked")
      throw @makeErrorWithCode(ERR_VM_MODULE_ALREADY_LINKED);
    if (status !== "unlinked")
      throw @makeErrorWithCode(ERR_VM_MODULE_STATUS, "must be unlinked");
    if (record.sourceText)
      await linkSourceText(this, record, linker);
    record.native.instantiate();
  }

  async evaluate(options) {
    var record = recordOf(this, "Module");
    var limits = readRunOptions(options);
    // The record's own state: a failed link leaves it unlinked, which cannot run.
    var status = statusNames[record.native.getStatusCode()];
    if (status !== "linked" && status !== "evaluated" && status !== "errored")
      throw @makeErrorWithCode(ERR_VM_MODULE_STATUS, "must be one of linked, evaluated, or errored");
    await record.native.evaluate(limits.timeout, limits.breakOnSigint);
  }

  [customInspectSymbol](depth, options) {
    recordOf(this, "Module");
    var constructor = namedConstructorOf(this) || Module;
    // Past the depth a module shows as an object with fields would: its class in brackets.
    if (typeof depth === "number" && depth < 0) {
      var text = "[" + constructor.name + "]";
      return options && typeof options.stylize === "function" ? options.stylize(text, "special") : text;
    }
    // Plain data on an object of the module's own class, so inspection names the class without
    // calling back here.
    var view = { status: this.status, identifier: this.identifier, context: this.context };
    Object.setPrototypeOf(view, Object.getPrototypeOf(this));
    Object.defineProperty(view, Symbol.toStringTag, { __proto__: null, value: constructor.name, configurable: true });
    return require("node:util").inspect(view, { ...options, customInspect: false });
  }
};

var SourceTextModule = class SourceTextModule extends Module {
  constructor(sourceText, options) {
    validateString(sourceText, "sourceText");
    if (options === @undefined)
      options = {};
    validateObject(options, "options");
    var lineOffset = options.lineOffset === @undefined ? 0 : options.lineOffset;
    var columnOffset = options.columnOffset === @undefined ? 0 : options.columnOffset;
    validateInt32(lineOffset, "options.lineOffset");
    validateInt32(columnOffset, "options.columnOffset");
    var { initializeImportMeta, importModuleDynamically, cachedData } = options;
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
  }

  get dependencySpecifiers() {
    var record = recordOf(this, "SourceTextModule");
    if (record.specifiers === @undefined) {
      var requests = record.native.getModuleRequests();
      var specifiers = [];
      for (var i = 0; i < requests.length; i++)
        @putByValDirect(specifiers, i, requests[i][0]);
      record.specifiers = specifiers;
    }
    return record.specifiers;
  }

  get status() {
    return statusOf(recordOf(this, "SourceTextModule"));
  }

  get error() {
    recordOf(this, "SourceTextModule");
    return super.error;
  }

  createCachedData() {
    var record = recordOf(this, "SourceTextModule");
    var status = statusOf(record);
    if (status === "evaluating" || status === "evaluated" || status === "errored")
      throw @makeErrorWithCode(ERR_VM_MODULE_CANNOT_CREATE_CACHED_DATA);
    return Buffer.from(record.native.createCachedData());
  }
};

var SyntheticModule = class SyntheticModule extends Module {
  constructor(exportNames, evaluateCallback, options) {
    var named = Array.isArray(exportNames);
    for (var i = 0; named && i < exportNames.length; i++)
      named = typeof exportNames[i] === "string";
    if (!named) {
      var error = @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "exportNames", "Array", exportNames);
      error.message = error.message.replace(/must be (?:of type|an instance of) Array/, "must be an Array of unique strings");
      throw error;
    }
    var seen = new Set();
    for (var j = 0; j < exportNames.length; j++) {
      var name = exportNames[j];
      if (seen.has(name))
        throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, `exportNames.${name}`, name, "is duplicated");
      seen.add(name);
    }
    validateFunction(evaluateCallback, "evaluateCallback");
    if (options === @undefined)
      options = {};
    validateObject(options, "options");
    super({
      exportNames,
      evaluationSteps: evaluateCallback,
      context: options.context,
      identifier: options.identifier,
    });
  }

  setExport(name, value) {
    var native = recordOf(this, "SyntheticModule").native;
    validateString(name, "name");
    if (native.getStatusCode() < kLinked)
      throw @makeErrorWithCode(ERR_VM_MODULE_STATUS, "must be linked");
    native.setExport(name, value);
  }
};

var vmModulesEnabled = process.execArgv.includes("--experimental-vm-modules");

function measuredAs(bytes) {
  return { jsMemoryEstimate: bytes, jsMemoryRange: [bytes, bytes] };
}

// The engine's heap as a whole; with `detailed`, the part each live context holds itself.
var warnedMeasureMemory = false;
function measureMemory(options) {
  // Once a process, as each of node's experimental features warns.
  if (!warnedMeasureMemory) {
    warnedMeasureMemory = true;
    process.emitWarning("vm.measureMemory is an experimental feature and might change at any time", "ExperimentalWarning");
  }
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
