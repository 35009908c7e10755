// internal:module_hooks: node's module customization hooks (`module.register`, `--loader`). The
// hooks modules run on a thread of their own, as in node: their `resolve` and `load` may await
// anything, while the loader of this thread asks synchronously (its resolve step cannot wait). A
// request is a message on a port; this thread sleeps on a shared counter until the hooks thread
// has posted the answer, then takes it off the port.

var hooksThread = null;
var nextRequestId = 1;
// The format a resolve hook gave for a URL, handed to the load hooks as `context.format`.
var resolvedFormats = new Map();

function codedError(Base, code, message) {
  var error = new Base(message);
  error.code = code;
  return error;
}

// The hooks thread's script: the chains, node's validation of what each hook gives, and the
// default resolve and load at the end of the chains.
var hooksThreadSource = `'use strict';
const workerThreads = require('node:worker_threads');
const { workerData, receiveMessageOnPort } = workerThreads;
// The hooks modules see no port or data of this thread's own, as on node's hooks thread.
workerThreads.workerData = null;
workerThreads.parentPort = null;
const fs = require('node:fs');
const { fileURLToPath, pathToFileURL } = require('node:url');
const { inspect } = require('node:util');
const { builtinModules } = require('node:module');
const { port, lock, required, networkImports } = workerData;
const builtins = new Set(builtinModules);
// This thread's output is written at once: the loader's thread may be waiting on a hook and could
// not pass it on.
for (const [name, fd] of [['stdout', 1], ['stderr', 2]]) {
  const stream = process[name];
  stream.write = function write(chunk, encoding, callback) {
    if (typeof encoding === 'function') callback = encoding;
    fs.writeSync(fd, typeof chunk === 'string' ? chunk : Buffer.from(chunk));
    if (typeof callback === 'function') process.nextTick(callback);
    return true;
  };
}
// The command line's required modules run here too, as in node's hooks worker.
if (required.length) {
  const requireHere = require('node:module').createRequire(process.cwd() + '/');
  for (const entry of required) requireHere(entry.startsWith('file:') ? fileURLToPath(entry) : entry);
}
const defaultSources = new WeakSet();
let pendingExit = null;
let globalPreloadWarned = false;
let importAssertionsWarned = false;

// Hooks written for the older name of import attributes still work, with a warning (once).
function warnImportAssertions() {
  if (importAssertionsWarned) return;
  importAssertionsWarned = true;
  process.emitWarning('Use \`importAttributes\` instead of \`importAssertions\`', 'ExperimentalWarning');
}

function aliasImportAssertions(context) {
  Object.defineProperty(context, 'importAssertions', {
    configurable: true,
    enumerable: false,
    get() {
      warnImportAssertions();
      return this.importAttributes;
    },
    set(value) {
      warnImportAssertions();
      this.importAttributes = value;
    },
  });
  return context;
}

function codedError(Base, code, message) {
  const error = new Base(message);
  error.code = code;
  return error;
}

function received(value) {
  if (value == null) return ' Received ' + value;
  if (typeof value === 'function') return ' Received function ' + value.name;
  if (typeof value === 'object') {
    if (value.constructor && value.constructor.name) return ' Received an instance of ' + value.constructor.name;
    return ' Received ' + inspect(value, { depth: -1 });
  }
  let shown = inspect(value, { colors: false });
  if (shown.length > 28) shown = shown.slice(0, 25) + '...';
  return ' Received type ' + typeof value + ' (' + shown + ')';
}

function gotText(value) {
  if (value === null) return 'null';
  if (value && value.constructor && value.constructor.name) return 'instance of ' + value.constructor.name;
  return 'type ' + typeof value;
}

function invalidReturnValue(input, name, value) {
  return codedError(TypeError, 'ERR_INVALID_RETURN_VALUE',
    'Expected ' + input + ' to be returned from the "' + name + '" function but got ' + gotText(value) + '.');
}

function invalidReturnProperty(input, name, property, value) {
  return codedError(TypeError, 'ERR_INVALID_RETURN_PROPERTY_VALUE',
    'Expected ' + input + ' to be returned for the "' + property + '" from the "' + name + '" hook but got ' + gotText(value) + '.');
}

function chainIncomplete(name) {
  return codedError(Error, 'ERR_LOADER_CHAIN_INCOMPLETE',
    '"' + name + '" did not call the next hook in its chain and did not explicitly signal a short circuit. ' +
    'If this is intentional, include \\\`shortCircuit: true\\\` in the hook\\'s return.');
}

function argType(name, expected, value) {
  const kind = name.includes('.') ? 'property' : 'argument';
  return codedError(TypeError, 'ERR_INVALID_ARG_TYPE', 'The "' + name + '" ' + kind + ' must be ' + expected + '.' + received(value));
}

function isURL(text) {
  try { new URL(text); return true; } catch { return false; }
}

// The nearest package's "type": 'module', 'commonjs', or null when it names none (or there is no
// package): node's resolve leaves the format of such a file open, its load reads it from the syntax.
function packageType(path) {
  for (let dir = path.slice(0, path.lastIndexOf('/')); ; dir = dir.slice(0, dir.lastIndexOf('/'))) {
    let text;
    try { text = fs.readFileSync(dir + '/package.json', 'utf8'); } catch { text = null; }
    if (text !== null) {
      let type;
      try { type = JSON.parse(text).type; } catch { return 'commonjs'; }
      return type === 'module' || type === 'commonjs' ? type : null;
    }
    if (dir === '') return null;
  }
}

// A file of no declared type is an ES module when it does not compile as CommonJS but does as a
// module (import or export statements, import.meta, top-level await).
function formatBySyntax(source) {
  const text = typeof source === 'string' ? source : Buffer.from(source).toString('utf8');
  const vm = require('node:vm');
  try {
    vm.compileFunction(text, ['exports', 'require', 'module', '__filename', '__dirname']);
    return 'commonjs';
  } catch (error) {
    if (!(error instanceof SyntaxError)) return 'commonjs';
  }
  return /\\b(import|export)\\b|\\bawait\\b/.test(text) ? 'module' : 'commonjs';
}

function formatOf(url) {
  if (url.startsWith('node:')) return 'builtin';
  if (url.startsWith('data:')) {
    const mime = /^data:([^;,]*)/.exec(url);
    const type = mime ? mime[1] : '';
    if (type === 'text/javascript') return 'module';
    if (type === 'application/json') return 'json';
    if (type === 'application/wasm') return 'wasm';
    return undefined;
  }
  if (!url.startsWith('file:')) return undefined;
  const path = fileURLToPath(url);
  const slash = path.lastIndexOf('/');
  const dot = path.lastIndexOf('.');
  const extension = dot > slash ? path.slice(dot) : '';
  switch (extension) {
    case '.mjs': return 'module';
    case '.cjs': return 'commonjs';
    case '.json': return 'json';
    case '.js': return packageType(path);
    // Files without an extension follow their package's type.
    case '': return packageType(path);
    default: return undefined;
  }
}

function parentPath(parentURL) {
  if (typeof parentURL === 'string' && parentURL.startsWith('file:')) return fileURLToPath(parentURL);
  return process.cwd() + '/';
}

// --experimental-network-imports: modules over https from anywhere, over http only from this
// machine; a remote module reaches nothing local (no files, no built-in modules, no packages).
const remoteScheme = /^https?:/;
// The module that first asked for a remote URL, named when its load is refused.
const remoteImporters = new Map();

function networkImportDisallowed(specifier, parentURL, reason) {
  return codedError(Error, 'ERR_NETWORK_IMPORT_DISALLOWED', "import of '" + specifier + "' by " + parentURL + ' is not supported: ' + reason);
}

function isLoopbackHost(hostname) {
  return hostname === 'localhost' || hostname === '[::1]' || /^127(\\.\\d{1,3}){3}$/.test(hostname);
}

function resolveFromRemote(specifier, parentURL) {
  const pathLike = specifier.startsWith('/') || specifier.startsWith('./') || specifier.startsWith('../') || specifier === '.' || specifier === '..';
  if (pathLike) {
    const url = new URL(specifier, parentURL);
    if (!remoteScheme.test(url.protocol))
      throw networkImportDisallowed(specifier, parentURL, 'remote imports cannot import from a local location.');
    return url.href;
  }
  if (remoteScheme.test(specifier) || specifier.startsWith('data:')) return new URL(specifier).href;
  if (builtins.has(specifier))
    throw networkImportDisallowed(specifier, parentURL, 'remote imports cannot import from a local location.');
  throw networkImportDisallowed(specifier, parentURL, 'only relative and absolute specifiers are supported.');
}

function formatOfMediaType(contentType) {
  const essence = (contentType || '').split(';')[0].trim().toLowerCase();
  if (essence === 'text/javascript' || essence === 'application/javascript') return 'module';
  if (essence === 'application/json') return 'json';
  if (essence === 'application/wasm') return 'wasm';
  return undefined;
}

// The loader's thread's NODE_TLS_REJECT_UNAUTHORIZED as it was at its last load: node fetches
// network imports on that thread, so a change the program makes counts.
let mainTLSRejectSetting = process.env.NODE_TLS_REJECT_UNAUTHORIZED;

async function loadRemote(url, context) {
  const parsed = new URL(url);
  if (parsed.protocol === 'http:' && !isLoopbackHost(parsed.hostname))
    throw networkImportDisallowed(url, remoteImporters.get(url), 'http can only be used to load local resources (use https instead).');
  // Redirects are followed here, so that none leads out of the network.
  let response;
  let current = url;
  for (let hops = 0; ; hops++) {
    response = await fetch(current, { redirect: hops < 20 ? 'manual' : 'follow', tls: { rejectUnauthorized: mainTLSRejectSetting !== '0' && mainTLSRejectSetting !== 'false' } });
    const location = response.status >= 300 && response.status < 400 ? response.headers.get('location') : null;
    if (location === null || hops >= 20) break;
    const next = new URL(location, current).href;
    if (!remoteScheme.test(next))
      throw networkImportDisallowed(location, current, 'cannot redirect to non-network location');
    const target = new URL(next);
    if (target.protocol === 'http:' && !isLoopbackHost(target.hostname))
      throw networkImportDisallowed(next, current, 'http can only be used to load local resources (use https instead).');
    current = next;
  }
  if (!response.ok)
    throw codedError(Error, 'ERR_MODULE_NOT_FOUND', "Cannot find module '" + url + "', HTTP " + response.status);
  const format = context.format ?? formatOfMediaType(response.headers.get('content-type'));
  if (format === undefined)
    throw codedError(RangeError, 'ERR_UNKNOWN_MODULE_FORMAT', 'Unknown module format: null for URL ' + url);
  // After redirects the module is the one at the response's URL: its import.meta.url and the base
  // of its own imports, as in node.
  const responseURL = response.url || current;
  return { format, source: Buffer.from(await response.arrayBuffer()), responseURL };
}

function defaultResolve(specifier, context) {
  const parentURL = context.parentURL;
  if (context.conditions !== undefined && !Array.isArray(context.conditions))
    throw codedError(TypeError, 'ERR_INVALID_ARG_VALUE', "The argument 'conditions' expected an array. Received " + inspect(context.conditions));
  if (networkImports) {
    const fromRemote = typeof parentURL === 'string' && remoteScheme.test(parentURL);
    if (fromRemote || remoteScheme.test(specifier)) {
      const url = fromRemote ? resolveFromRemote(specifier, parentURL) : new URL(specifier).href;
      if (!remoteImporters.has(url)) remoteImporters.set(url, parentURL);
      return { url, format: undefined };
    }
  }
  if (specifier.startsWith('node:') || builtins.has(specifier)) {
    const name = specifier.startsWith('node:') ? specifier.slice(5) : specifier;
    if (!builtins.has(name) && !builtins.has(specifier))
      throw codedError(Error, 'ERR_UNKNOWN_BUILTIN_MODULE', 'No such built-in module: ' + specifier);
    return { url: specifier.startsWith('node:') ? specifier : 'node:' + specifier };
  }
  const scheme = /^([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(specifier);
  let target = specifier;
  let suffix = '';
  // Other schemes are the hooks' own: a URL stays as written, and a path is one against such a
  // parent; only loading them needs a hook.
  if (scheme && scheme[1].length > 1 && scheme[1] !== 'file') return { url: new URL(specifier).href, format: formatOf(specifier) };
  const relative = /^\\.{0,2}\\//.test(specifier) || specifier === '.' || specifier === '..';
  if (relative && typeof parentURL === 'string' && !parentURL.startsWith('file:') && /^[a-zA-Z][a-zA-Z0-9+.-]*:/.test(parentURL) && !parentURL.startsWith('data:')) {
    const url = new URL(specifier, parentURL).href;
    return { url, format: formatOf(url) };
  }
  if ((scheme && scheme[1] === 'file') || relative) {
    const base = typeof parentURL === 'string' && parentURL.startsWith('file:') ? parentURL : pathToFileURL(process.cwd() + '/').href;
    const url = new URL(specifier, base);
    suffix = url.search + url.hash;
    url.search = '';
    url.hash = '';
    target = fileURLToPath(url);
  }
  const resolved = Kiv.resolveSync(target, parentPath(parentURL));
  if (resolved.startsWith('node:')) return { url: resolved };
  const url = pathToFileURL(resolved).href + suffix;
  return { url, format: formatOf(url) };
}

function dataSource(url) {
  const comma = url.indexOf(',');
  const head = url.slice(5, comma);
  const body = url.slice(comma + 1);
  if (head.endsWith(';base64')) return Buffer.from(body, 'base64');
  return Buffer.from(decodeURIComponent(body));
}

function defaultLoad(url, context) {
  if (url.startsWith('node:')) return { format: context.format ?? 'builtin', source: null };
  if (networkImports && remoteScheme.test(url)) return loadRemote(url, context);
  let format = context.format ?? formatOf(url);
  if (format == null && url.startsWith('file:')) {
    const path = fileURLToPath(url);
    const slash = path.lastIndexOf('/');
    const dot = path.lastIndexOf('.');
    const extension = dot > slash ? path.slice(dot) : '';
    if (extension !== '.js' && extension !== '')
      throw codedError(TypeError, 'ERR_UNKNOWN_FILE_EXTENSION', 'Unknown file extension "' + extension + '" for ' + path);
    const source = fs.readFileSync(path);
    format = formatBySyntax(source);
    if (format === 'commonjs') return { format, source: null };
    defaultSources.add(source);
    return { format, source };
  }
  if (format === 'commonjs') return { format, source: null };
  let source;
  if (url.startsWith('file:')) {
    source = fs.readFileSync(fileURLToPath(url));
    defaultSources.add(source);
  } else if (url.startsWith('data:')) {
    source = dataSource(url);
  } else {
    throw codedError(Error, 'ERR_UNSUPPORTED_ESM_URL_SCHEME',
      'Only URLs with a scheme in: file, data, and node are supported by the default ESM loader. Received protocol \\'' + new URL(url).protocol + '\\'');
  }
  return { format, source };
}

const chains = {
  resolve: [{ fn: defaultResolve, url: 'node:internal/modules/esm/resolve' }],
  load: [{ fn: defaultLoad, url: 'node:internal/modules/esm/load' }],
};

// One link of a chain: calling it runs the hook at index, with the link below as its next.
function link(chain, index, meta, validateArgs, validateOutput) {
  const current = chain[index];
  const name = meta.hookName;
  const nextName = 'next' + name[0].toUpperCase() + name.slice(1);
  const below = index > 0 ? link(chain, index - 1, meta, validateArgs, validateOutput) : null;
  const next = async (value = undefined, context) => {
    meta.hookErrIdentifier = current.url + " '" + name + "'";
    validateArgs(meta.hookErrIdentifier + " hook's " + nextName + '()', value, context);
    if (index === 0) meta.chainFinished = true;
    if (context) Object.assign(meta.context, context);
    // A hook is called as a plain function, with no loader object as its receiver.
    const hook = current.fn;
    const output = await hook(value, meta.context, below);
    validateOutput(current.url + " '" + name + "' hook's " + nextName + '()', output);
    if (output && output.shortCircuit === true) meta.shortCircuited = true;
    return output;
  };
  Object.defineProperty(next, 'name', { value: nextName });
  return next;
}

function validateObjectOutput(name, output) {
  if (typeof output !== 'object' || output === null)
    throw invalidReturnValue('an object', name, output);
}

async function runChain(hookName, value, context, validateArgs) {
  const chain = chains[hookName];
  const meta = { chainFinished: false, context: aliasImportAssertions(context), hookErrIdentifier: '', hookName, shortCircuited: false };
  const top = link(chain, chain.length - 1, meta, validateArgs, validateObjectOutput);
  const output = await top(value, context);
  const name = meta.hookErrIdentifier;
  validateObjectOutput(name, output);
  if (output.shortCircuit === true) meta.shortCircuited = true;
  if (!meta.chainFinished && !meta.shortCircuited) throw chainIncomplete(name);
  return { output, name };
}

async function resolve({ specifier, parentURL, importAttributes, conditions }) {
  const context = { conditions, importAttributes, parentURL };
  const { output, name } = await runChain('resolve', specifier, context, (id, value, ctx) => {
    if (typeof value !== 'string') throw argType(id + ' specifier', 'of type string', value);
    if (ctx !== undefined && (typeof ctx !== 'object' || ctx === null || Array.isArray(ctx)))
      throw argType(id + ' context', 'of type object', ctx);
  });
  const { url, format } = output;
  if (output.importAttributes == null && output.importAssertions != null) warnImportAssertions();
  if (typeof url !== 'string' || !isURL(url)) throw invalidReturnProperty('a URL string', name, 'url', url);
  if (format != null && typeof format !== 'string') throw invalidReturnProperty('a string', name, 'format', format);
  // A format left open (null) reaches the load hooks as null, as in node. Attributes the chain
  // returns replace the import's: they pick the module (its key and its load) as in node.
  const attributes = output.importAttributes;
  if (attributes == null) return { url, format };
  return { url, format, importAttributes: { type: typeof attributes === 'object' ? attributes.type : undefined } };
}

async function load({ url, format, importAttributes, conditions, tlsRejectSetting }) {
  mainTLSRejectSetting = tlsRejectSetting;
  // node gives a load hook no conditions.
  const context = { format, importAttributes };
  const { output, name } = await runChain('load', url, context, (id, value, ctx) => {
    if (typeof value !== 'string') throw argType(id + ' url', 'an a URL string', value);
    if (!isURL(value))
      throw codedError(TypeError, 'ERR_INVALID_ARG_VALUE', "The " + (id.includes('.') ? 'property' : 'argument') + " '" + id + " url' should be a URL string. Received " + inspect(value));
    if (ctx !== undefined && (typeof ctx !== 'object' || ctx === null || Array.isArray(ctx)))
      throw argType(id + ' context', 'of type object', ctx);
  });
  const source = output.source;
  if (output.format != null && typeof output.format !== 'string')
    throw invalidReturnProperty('a string', name, 'format', output.format);
  if (source != null && typeof source !== 'string' && !(source instanceof ArrayBuffer) && !ArrayBuffer.isView(source) &&
      !(typeof SharedArrayBuffer === 'function' && source instanceof SharedArrayBuffer))
    throw invalidReturnProperty('a string, an ArrayBuffer, or a TypedArray', name, 'source', source);
  // A file's own bytes in its own format, as the default load read them: the loader reads the file
  // itself. Another format (a .ext file loaded as a module) needs the hooks' answer.
  if (source != null && typeof source === 'object' && defaultSources.has(source) && url.startsWith('file:') &&
      (output.format == null || output.format === formatOf(url)))
    return { format: output.format ?? undefined, source: null, unchanged: true };
  const responseURL = typeof output.responseURL === 'string' && output.responseURL !== url ? output.responseURL : undefined;
  return { format: output.format ?? undefined, source, responseURL };
}

// The URLs this script imports itself, already resolved: the runtime imports them as they are.
const resolvedImports = new Set();
function importResolved(url) {
  resolvedImports.add(url);
  return import(url);
}

// A hooks module's import(): through the resolve chain as it stands, as node's hooks worker does.
Object.defineProperty(globalThis, Symbol.for('kiv.moduleHooksImport'), {
  value: function moduleHooksImport(specifier, parentURL) {
    if (resolvedImports.delete(specifier) || parentURL === undefined || !parentURL.startsWith('file:')) return undefined;
    return resolve({ specifier, parentURL, importAttributes: {}, conditions: ['node', 'import', 'node-addons'] })
      .then(({ url }) => importResolved(url));
  },
});

async function register({ specifier, parentURL, data }) {
  const { url } = await resolve({ specifier, parentURL, importAttributes: {}, conditions: ['node', 'import', 'node-addons'] });
  const exports = await importResolved(url);
  const { initialize, globalPreload } = exports;
  if (typeof initialize === 'function') await initialize(data);
  if (typeof exports.resolve === 'function') chains.resolve.push({ fn: exports.resolve, url: specifier });
  if (typeof exports.load === 'function') chains.load.push({ fn: exports.load, url: specifier });
  // The older hook: code for the loader's thread, given a port to this one; initialize replaces it.
  if (typeof globalPreload !== 'function' || typeof initialize === 'function') return { preload: null };
  // Once for the process, as node warns of an experimental feature.
  if (!globalPreloadWarned) process.emitWarning('\`globalPreload\` is planned for removal in favor of \`initialize\`. \`globalPreload\` is an experimental feature and might change at any time', 'ExperimentalWarning');
  globalPreloadWarned = true;
  const { port1, port2 } = new MessageChannel();
  const code = await globalPreload({ port: port1 });
  port1.unref();
  if (code == null) return { preload: null };
  if (typeof code !== 'string') throw invalidReturnValue('a string', specifier + " 'globalPreload'", code);
  return { preload: { code, port: port2 }, transfer: [port2] };
}

function answer(message, transferList) {
  try {
    if (transferList) port.postMessage(message, transferList);
    else port.postMessage(message);
  } catch (error) {
    port.postMessage(failure(message.id, error));
  }
  Atomics.add(lock, 0, 1);
  Atomics.notify(lock, 0);
}

function failure(id, error) {
  // Errors of the runtime's resolver are not Error instances; they travel as errors too.
  if (error instanceof Error || (error !== null && typeof error === 'object' && typeof error.message === 'string')) {
    const code = typeof error.code === 'string' || typeof error.code === 'number' ? error.code : undefined;
    // A hooks module that does not parse fails as a SyntaxError at its place, as in node.
    if (error.name === 'BuildMessage') {
      const place = error.position ? '\\n    at ' + pathToFileURL(error.position.file).href + ':' + error.position.line + ':' + (error.position.column + 1) : '';
      return { id, error: { name: 'SyntaxError', message: error.message, code, stack: 'SyntaxError: ' + error.message + place } };
    }
    return { id, error: { name: String(error.name), message: error.message, code, stack: String(error.stack) } };
  }
  if (error !== null && (typeof error === 'object' || typeof error === 'function'))
    return { id, thrown: String(error) };
  return { id, thrown: error };
}

// A hook that ends the process ends it from the loader's thread, as in node.
process.exit = function exit(code) {
  pendingExit = code === undefined ? process.exitCode ?? 0 : code;
  answer({ exit: pendingExit });
  return new Promise(() => {});
};

// While a request is being answered the port does not hold this thread's loop: a loop that runs dry
// then means the hooks wait on something that can never come. The loader's thread is told which
// requests never settle (waiting on one of them, it ends as node does with an unsettled top-level
// await; an import() of them stays pending) and this thread waits for the next ones.
const inFlight = new Set();
// An error no hook caught ends the run on the loader's thread, as node's hooks worker does.
process.on('uncaughtException', (error) => answer({ fatal: failure(0, error) }));
process.on('beforeExit', () => {
  if (inFlight.size === 0) return;
  const ids = [...inFlight];
  inFlight.clear();
  answer({ unsettled: true, ids });
  port.ref();
});

const requests = { register, resolve, load };
port.on('message', async ({ id, type, payload }) => {
  if (inFlight.size === 0) port.unref();
  inFlight.add(id);
  try {
    const result = await requests[type](payload);
    const transfer = result && result.transfer;
    if (transfer) delete result.transfer;
    answer({ id, result }, transfer);
  } catch (error) {
    answer(failure(id, error));
  } finally {
    if (inFlight.delete(id) && inFlight.size === 0) port.ref();
  }
});
`;

// Set by --experimental-network-imports before the hooks' thread starts.
var networkImports = false;

function startHooksThread(required) {
  var workerThreads = require("node:worker_threads");
  var lock = new Int32Array(new SharedArrayBuffer(4));
  var channel = new workerThreads.MessageChannel();
  var worker = new workerThreads.Worker(hooksThreadSource, {
    eval: true,
    workerData: { port: channel.port2, lock, required: required || [], networkImports },
    transferList: [channel.port2],
    stdout: false,
    stderr: false,
  });
  worker.unref();
  // Between requests the hooks' thread speaks to end the run or to answer an import().
  channel.port1.on("message", function (message) {
    if (message)
      takeReply(message, -1);
  });
  channel.port1.unref();
  hooksThread = { port: channel.port1, lock, receive: workerThreads.receiveMessageOnPort };
  return hooksThread;
}

// The error a hook threw, rebuilt on this thread with its name, code and stack.
function rebuiltError(failure) {
  var Base = { TypeError, RangeError, SyntaxError, ReferenceError }[failure.name] || Error;
  // Made without frames of this thread, so that the hook's own frames are the ones printed.
  var limit = Error.stackTraceLimit;
  Error.stackTraceLimit = 0;
  var error = new Base(failure.message);
  Error.stackTraceLimit = limit;
  if (failure.name && error.name !== failure.name)
    Object.defineProperty(error, "name", { value: failure.name, writable: true, configurable: true });
  if (failure.code !== undefined)
    error.code = failure.code;
  if (failure.stack)
    error.stack = failure.stack;
  return error;
}

function throwFailure(failure) {
  if (failure.error)
    throw rebuiltError(failure.error);
  throw failure.thrown;
}

// The requests of import() in flight, by id: this thread runs on while the hooks answer them, as in
// node, and the port holds the run open until they are answered or known never to settle.
var asyncRequests = new Map();

function endAsyncRequest(id) {
  var entry = asyncRequests.get(id);
  if (entry === undefined)
    return undefined;
  asyncRequests.delete(id);
  if (asyncRequests.size === 0 && hooksThread)
    hooksThread.port.unref();
  return entry;
}

// A message of the hooks thread; true when it answers the request `waitingId` this thread waits on.
function takeReply(reply, waitingId) {
  if (reply.exit !== undefined)
    process.exit(reply.exit);
  if (reply.fatal)
    throwFailure(reply.fatal);
  if (reply.unsettled) {
    var ids = reply.ids || [];
    if (ids.indexOf(waitingId) >= 0)
      process.exit(13);
    for (var i = 0; i < ids.length; i++)
      endAsyncRequest(ids[i]);
    return false;
  }
  if (reply.id === waitingId)
    return true;
  var entry = endAsyncRequest(reply.id);
  if (entry === undefined)
    return false;
  if (reply.error)
    entry.reject(rebuiltError(reply.error));
  else if ("thrown" in reply)
    entry.reject(reply.thrown);
  else
    entry.resolve(reply.result);
  return false;
}

// One request to the hooks thread, answered before this returns.
function request(type, payload, transferList) {
  var thread = hooksThread || startHooksThread();
  var id = nextRequestId++;
  var seen = Atomics.load(thread.lock, 0);
  thread.port.postMessage({ id, type, payload }, transferList || []);
  for (;;) {
    var message = thread.receive(thread.port);
    if (message) {
      var reply = message.message;
      if (!takeReply(reply, id))
        continue;
      if (reply.error || "thrown" in reply)
        throwFailure(reply);
      return reply.result;
    }
    Atomics.wait(thread.lock, 0, seen);
    seen = Atomics.load(thread.lock, 0);
  }
}

// One request whose answer settles the promise returned, while this thread runs on.
function requestAsync(type, payload) {
  var thread = hooksThread || startHooksThread();
  var id = nextRequestId++;
  return new Promise(function (resolve, reject) {
    if (asyncRequests.size === 0)
      thread.port.ref();
    asyncRequests.set(id, { resolve, reject });
    thread.port.postMessage({ id, type, payload });
  });
}

function active() {
  return hooksThread !== null;
}

function conditions() {
  return ["node", "import", "node-addons"];
}

// `module.register(specifier[, parentURL][, options])`.
function register(specifier, parentURL, options) {
  if (parentURL != null && typeof parentURL === "object" && !(parentURL instanceof URL)) {
    options = parentURL;
    parentURL = options.parentURL;
  }
  if (typeof specifier !== "string" && !(specifier instanceof URL))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "specifier", "string or an instance of URL", specifier);
  if (parentURL === undefined)
    parentURL = "data:";
  else if (typeof parentURL !== "string" && !(parentURL instanceof URL))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "parentURL", "string or an instance of URL", parentURL);
  var data = options != null ? options.data : undefined;
  var transferList = options != null ? options.transferList : undefined;
  runGlobalPreload(request("register", { specifier: `${specifier}`, parentURL: `${parentURL}`, data }, transferList));
}

function getBuiltin(name) {
  var text = `${name}`;
  var Module = require("node:module");
  if (!Module.isBuiltin(text))
    throw codedError(Error, "ERR_UNKNOWN_BUILTIN_MODULE", `No such built-in module: ${text}`);
  return Module.createRequire(process.cwd() + "/")(text);
}

// The code a `globalPreload` hook gave, run here with globalThis as `this`.
function runGlobalPreload(registered) {
  var preload = registered && registered.preload;
  if (!preload)
    return;
  var run = new Function("getBuiltin", "port", "setImportMetaCallback", preload.code);
  run.@call(globalThis, getBuiltin, preload.port, function setImportMetaCallback() {});
}

// `--loader` and `--experimental-loader`: registered from the working directory in their order.
function registerCommandLineLoaders(loaders, required) {
  if (!hooksThread)
    startHooksThread(required);
  var calls = "";
  for (var i = 0; i < loaders.length; i++)
    calls += ` register(${JSON.stringify(loaders[i])}, pathToFileURL("./"));`;
  process.emitWarning(
    "`--experimental-loader` may be removed in the future; instead use `register()`:\n" +
      `--import 'data:text/javascript,import { register } from "node:module"; import { pathToFileURL } from "node:url";${calls}'`,
    "ExperimentalWarning",
  );
  var parentURL = require("node:url").pathToFileURL(process.cwd() + "/").href;
  for (var j = 0; j < loaders.length; j++)
    runGlobalPreload(request("register", { specifier: loaders[j], parentURL, data: undefined }));
}

// --experimental-network-imports: https: and local http: modules load through the hooks' thread,
// which then runs even when no hooks module was registered.
function enableNetworkImports(required) {
  process.emitWarning("Network Imports is an experimental feature and might change at any time", "ExperimentalWarning");
  networkImports = true;
  if (!hooksThread)
    startHooksThread(required);
}

// The URLs of modules that came from another URL than their key's (a redirect), by key.
var responseURLs = new Map();

// The module key's URL as the hooks see it: files as file URLs (a query stays a query).
function urlOfKey(key) {
  if (!key)
    return undefined;
  var moved = responseURLs.get(key);
  if (moved !== undefined)
    return moved;
  if (key.charCodeAt(0) !== 47)
    return key;
  var query = key.indexOf("?");
  var path = query < 0 ? key : key.slice(0, query);
  return require("node:url").pathToFileURL(path).href + (query < 0 ? "" : key.slice(query));
}

function attributesOf(type) {
  return type ? { __proto__: null, type } : { __proto__: null };
}

function resolveRequest(specifier, referrerKey, type) {
  var parentURL = urlOfKey(referrerKey);
  if (parentURL === undefined && specifier.charCodeAt(0) === 47)
    specifier = urlOfKey(specifier);
  return { specifier, parentURL, importAttributes: attributesOf(type), conditions: conditions() };
}

// [URL, the type the module is loaded with]: the one of the attributes the chain returned, else
// the import's own.
function resolvedPair(result, type) {
  if (result.format !== undefined)
    resolvedFormats.set(result.url, result.format);
  var attributes = result.importAttributes;
  var resolvedType = attributes === undefined ? type : attributes.type;
  return [result.url, typeof resolvedType === "string" ? resolvedType : undefined];
}

// The resolve chain's URL for `specifier` imported from the module `referrerKey` (none: the entry);
// with `withType`, the pair of resolvedPair.
function resolveSync(specifier, referrerKey, type, withType) {
  var result = request("resolve", resolveRequest(specifier, referrerKey, type));
  return withType ? resolvedPair(result, type) : result.url;
}

// resolveSync's pair for an import(), as a promise: this thread runs on meanwhile.
function resolveAsync(specifier, referrerKey, type) {
  return requestAsync("resolve", resolveRequest(specifier, referrerKey, type)).then(function (result) {
    return resolvedPair(result, type);
  });
}

var knownFormats = ["builtin", "commonjs", "json", "module", "wasm"];

// The load chain's answer for the module `key`: { format, source } with the source as text (bytes
// for wasm), or { unchanged: true } when the loader is to read the file itself.
function loadSync(key, type) {
  var url = urlOfKey(key);
  return loadAnswer(key, request("load", loadRequest(url, type)));
}

// loadSync's answer as a promise, for the modules an import() loads: this thread runs on meanwhile.
function loadAsync(key, type) {
  var url = urlOfKey(key);
  return requestAsync("load", loadRequest(url, type))
    .then(function (result) {
      return loadAnswer(key, result);
    });
}

function loadRequest(url, type) {
  return { url, format: resolvedFormats.get(url), importAttributes: attributesOf(type), conditions: conditions(),
    tlsRejectSetting: networkImports ? process.env.NODE_TLS_REJECT_UNAUTHORIZED : undefined };
}

function loadAnswer(key, result) {
  var url = urlOfKey(key);
  if (typeof result.responseURL === "string") {
    responseURLs.set(key, result.responseURL);
    url = result.responseURL;
  }
  var format = result.format;
  if (format !== undefined && knownFormats.indexOf(format) < 0)
    throw codedError(RangeError, "ERR_UNKNOWN_MODULE_FORMAT", `Unknown module format: ${format} for URL ${url}`);
  // "builtin" names a built-in module by its URL; a load hook cannot give another URL that format.
  if (format === "builtin" && !(url.startsWith("node:") && require("node:module").isBuiltin(url)))
    throw codedError(Error, "ERR_UNKNOWN_BUILTIN_MODULE", `No such built-in module: ${url}`);
  if (result.unchanged || format === "builtin")
    return { format, source: null, unchanged: true };
  var source = result.source;
  if (source == null) {
    if (format === "commonjs")
      return { format, source: null, unchanged: true };
    throw codedError(TypeError, "ERR_INVALID_RETURN_PROPERTY_VALUE",
      `Expected a string, an ArrayBuffer, or a TypedArray to be returned for the "source" from the "load" hook but got ${source === null ? "null" : "type undefined"}.`);
  }
  if (format === "wasm")
    return { format, source: typeof source === "string" ? Buffer.from(source) : source, unchanged: false };
  if (typeof source !== "string")
    source = new TextDecoder().decode(source);
  return { format: format === undefined ? "module" : format, source, unchanged: false, responseURL: result.responseURL };
}

export default {
  active,
  register,
  registerCommandLineLoaders,
  enableNetworkImports,
  resolveSync,
  resolveAsync,
  loadSync,
  loadAsync,
};
