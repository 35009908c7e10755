// node:dns: lookups through the system resolver and record queries through c-ares, over the
// natives of Kiv.dns; callbacks here, promises in `promises` (node:dns/promises).
var { isIP } = require("internal:net/isIP");
var { validateFunction, validateString, validateNumber, validateInt32, validateOneOf, validateBoolean, validateArray, validatePort } = require("internal:validators");
var { nodeError } = require("internal:errors");
var { callOutside } = require("internal:shared");
// The async hooks' records of the requests (while a hook listens): each answer is its request's one
// callback.
var asyncResources = @lazy(async_resource_state);
class GetAddrInfoReqWrap {}
class GetNameInfoReqWrap {}
class QueryReqWrap {}

// A request is returned to the caller as node's is: its wrap with the call's facts, which is also
// the resource the async hooks see.
function newRequest(Resource, fields) {
  return Object.assign(new Resource(), fields);
}

function requestRecord(type, request) {
  return asyncResources.active ? asyncResources.init(type, request) : @undefined;
}

// What c-ares's binding calls each record query.
function bindingName(rrtype) {
  return `query${rrtype[0]}${rrtype.slice(1).toLowerCase()}`;
}

function answerRequest(record, callback, ...args) {
  if (record === @undefined)
    callOutside(callback, ...args);
  else
    callOutside(asyncResources.runCompletion, record, callback, @undefined, ...args);
}
var kiv = require("kiv");

var native = kiv.dns;
var nativeLookup = native.lookup;
var nativeLookupService = native.lookupService;
// Each Resolver's `_handle` is a native DNSResolver with c-ares channels of its own, so that
// cancel() ends its queries alone.
var newResolver = @lazy(dns_resolver_binding).newResolver;
var nextTick = process.nextTick;
var customPromisify = Symbol.for("nodejs.util.promisify.custom");

var ADDRCONFIG = native.ADDRCONFIG;
var ALL = native.ALL;
var V4MAPPED = native.V4MAPPED;

var codes = {
  NODATA: "ENODATA",
  FORMERR: "EFORMERR",
  SERVFAIL: "ESERVFAIL",
  NOTFOUND: "ENOTFOUND",
  NOTIMP: "ENOTIMP",
  REFUSED: "EREFUSED",
  BADQUERY: "EBADQUERY",
  BADNAME: "EBADNAME",
  BADFAMILY: "EBADFAMILY",
  BADRESP: "EBADRESP",
  CONNREFUSED: "ECONNREFUSED",
  TIMEOUT: "ETIMEOUT",
  EOF: "EOF",
  FILE: "EFILE",
  NOMEM: "ENOMEM",
  DESTRUCTION: "EDESTRUCTION",
  BADSTR: "EBADSTR",
  BADFLAGS: "EBADFLAGS",
  NONAME: "ENONAME",
  BADHINTS: "EBADHINTS",
  NOTINITIALIZED: "ENOTINITIALIZED",
  LOADIPHLPAPI: "ELOADIPHLPAPI",
  ADDRGETNETWORKPARAMS: "EADDRGETNETWORKPARAMS",
  CANCELLED: "ECANCELLED",
};

var validOrders = ["verbatim", "ipv4first", "ipv6first"];
// --dns-result-order from NODE_OPTIONS, then the command line (the later one wins, as in node).
function resultOrderOption() {
  var order = "verbatim";
  var words = (process.env.NODE_OPTIONS || "").split(" ").concat(process.execArgv || []);
  for (var i = 0; i < words.length; i++) {
    var word = words[i], value;
    if (word === "--dns-result-order")
      value = words[++i];
    else if (typeof word === "string" && word.startsWith("--dns-result-order="))
      value = word.slice(19);
    if (value === "0" || value === "4" || value === "6")
      value = validOrders["046".indexOf(value)];
    if (value !== undefined && validOrders.includes(value))
      order = value;
  }
  return order;
}
var defaultResultOrder = resultOrderOption();

function setDefaultResultOrder(order) {
  validateOneOf(order, "dnsOrder", validOrders);
  defaultResultOrder = order;
}

function getDefaultResultOrder() {
  return defaultResultOrder;
}

var warnedEmptyHost = false;
function warnEmptyHost(hostname) {
  if (warnedEmptyHost)
    return;
  warnedEmptyHost = true;
  process.emitWarning(`The provided hostname "${hostname}" is not a valid hostname, and is supported in the dns module solely for compatibility.`, "DeprecationWarning", "DEP0118");
}

// The options of lookup: { family, hints, all, order } with node's checks. Only the callback form
// takes a family named "IPv4" or "IPv6".
function lookupOptions(options, namedFamilies = true) {
  var family = 0;
  var hints = 0;
  var all = false;
  var order = defaultResultOrder;
  if (typeof options === "number") {
    validateOneOf(options, "family", [0, 4, 6]);
    family = options;
  } else if (options !== @undefined && options !== null) {
    if (typeof options !== "object")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options", ["integer", "object"], options);
    if (options.hints != null) {
      validateNumber(options.hints, "options.hints");
      hints = options.hints >>> 0;
      if ((hints & ~(ADDRCONFIG | ALL | V4MAPPED)) !== 0)
        throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "hints", hints, "is invalid");
    }
    if (options.family != null) {
      if (namedFamilies && options.family === "IPv4")
        family = 4;
      else if (namedFamilies && options.family === "IPv6")
        family = 6;
      else {
        validateOneOf(options.family, "options.family", [0, 4, 6]);
        family = options.family;
      }
    }
    if (options.all != null) {
      validateBoolean(options.all, "options.all");
      all = options.all;
    }
    if (options.verbatim != null) {
      validateBoolean(options.verbatim, "options.verbatim");
      order = options.verbatim ? "verbatim" : "ipv4first";
    }
    if (options.order != null) {
      validateOneOf(options.order, "options.order", validOrders);
      order = options.order;
    }
  }
  return { family, hints, all, order };
}

function orderAddresses(addresses, order) {
  if (order === "ipv4first")
    return addresses.sort((a, b) => a.family - b.family);
  if (order === "ipv6first")
    return addresses.sort((a, b) => b.family - a.family);
  return addresses;
}

// Performance entries of type "dns": one per answered request, made only while an observer wants them.
var kPerfContext = Symbol("kPerfHooksDnsContext");
var internalHttp;
function perfShared() {
  return (internalHttp ??= require("internal:http"));
}

function observed(promise, name, detail, answerDetail) {
  var shared = perfShared();
  if (!shared.hasObserver("dns"))
    return promise;
  var request = {};
  shared.startPerf(request, kPerfContext, { type: "dns", name, detail });
  return promise.then((value) => {
    if (shared.hasObserver("dns"))
      shared.stopPerf(request, kPerfContext, { detail: answerDetail(value) });
    return value;
  });
}

// The answer as a promise of the array of { address, family }.
function lookupAll(hostname, parsed) {
  var family = isIP(hostname);
  if (family)
    return Promise.resolve([{ address: hostname, family }]);
  var answer = observed(nativeLookup(hostname, { family: parsed.family, flags: parsed.hints }), "lookup",
    { hostname, family: parsed.family, hints: parsed.hints, verbatim: parsed.order === "verbatim" },
    (addresses) => ({ addresses: addresses.map((entry) => entry.address) }));
  return answer.then((addresses) => {
    if (addresses.length === 0) {
      var error = nodeError(Error, "ENODATA", "No records found", { errno: 1, syscall: "getaddrinfo", hostname });
      error.name = "DNSException";
      throw error;
    }
    return orderAddresses(addresses, parsed.order);
  });
}

function lookup(hostname, options, callback) {
  if (hostname && typeof hostname !== "string")
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "hostname", "string", hostname);
  if (typeof options === "function") {
    callback = options;
    options = @undefined;
  } else if (arguments.length === 2 && options !== @undefined && typeof options !== "object" && typeof options !== "number") {
    // lookup(host, notAnObject) takes the second argument for the callback it lacks.
    validateFunction(options, "callback");
  }
  validateFunction(callback, "callback");
  var parsed = lookupOptions(options);
  if (!hostname) {
    warnEmptyHost(hostname);
    if (parsed.all)
      nextTick(callback, null, []);
    else
      nextTick(callback, null, null, parsed.family === 6 ? 6 : 4);
    return {};
  }
  var family = isIP(hostname);
  if (family) {
    if (parsed.all)
      nextTick(callback, null, [{ address: hostname, family }]);
    else
      nextTick(callback, null, hostname, family);
    return {};
  }
  var request = newRequest(GetAddrInfoReqWrap, { callback, family: parsed.family, hostname, oncomplete: @undefined });
  var record = requestRecord("GETADDRINFOREQWRAP", request);
  request.oncomplete = (error, addresses) => {
    if (error)
      answerRequest(record, callback, error);
    else if (parsed.all)
      answerRequest(record, callback, null, addresses);
    else
      answerRequest(record, callback, null, addresses[0].address, addresses[0].family);
  };
  lookupAll(hostname, parsed).then((addresses) => request.oncomplete(null, addresses), (error) => request.oncomplete(error));
  return request;
}

ObjectDefinePromisified(lookup, function lookup(hostname, options) {
  return promises.lookup(hostname, options);
});

function ObjectDefinePromisified(fn, promised) {
  Object.defineProperty(fn, customPromisify, { __proto__: null, value: promised, enumerable: false, configurable: true, writable: true });
}

function lookupService(address, port, callback) {
  if (arguments.length < 3)
    throw @makeErrorWithCode(ERR_MISSING_ARGS, "address", "port", "callback");
  // Any value that is no address is invalid, a number as much as a name.
  if (typeof address !== "string" || !isIP(address))
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "address", address, "is invalid");
  port = validatePortNumber(port);
  validateFunction(callback, "callback");
  var request = newRequest(GetNameInfoReqWrap, { callback, hostname: address, port, oncomplete: @undefined });
  var record = requestRecord("GETNAMEINFOREQWRAP", request);
  request.oncomplete = (error, hostname, service) => answerRequest(record, callback, error, hostname, service);
  lookupServiceAnswer(address, port).then(
    (answer) => request.oncomplete(null, answer.hostname, answer.service),
    (error) => {
      error.message = `getnameinfo ${error.code} ${address}`;
      request.oncomplete(error);
    });
  return request;
}

ObjectDefinePromisified(lookupService, function lookupService(address, port) {
  return promises.lookupService(address, port);
});

function lookupServiceAnswer(address, port) {
  return observed(nativeLookupService(address, port), "lookupService", { host: address, port },
    (answer) => ({ hostname: answer.hostname, service: answer.service }));
}

function validatePortNumber(port) {
  return validatePort(port, "Port");
}

function serverText([address, port]) {
  if (!port || port === 53)
    return address;
  return isIP(address) === 6 ? `[${address}]:${port}` : `${address}:${port}`;
}

// Servers as texts: "1.2.3.4", "1.2.3.4:5353", "[::1]:5353".
function parseServers(servers) {
  validateArray(servers, "servers");
  var parsed = [];
  // forEach, as node's: holes are skipped and a getter that shortens the array is obeyed.
  Array.prototype.forEach.@call(servers, (server, i) => {
    validateString(server, `servers[${i}]`);
    if (isIP(server)) {
      parsed.push([server, 53]);
      return;
    }
    var match = /^\[([^\]]+)\](?::(\d+))?$/.exec(server);
    if (match && isIP(match[1]) === 6) {
      parsed.push([match[1], match[2] ? Number(match[2]) : 53]);
      return;
    }
    match = /^([^:]+):(\d+)$/.exec(server);
    if (match && isIP(match[1]) === 4) {
      parsed.push([match[1], Number(match[2])]);
      return;
    }
    throw @makeErrorWithCode(ERR_INVALID_IP_ADDRESS, server);
  });
  return parsed;
}

var kPending = Symbol("kPending");
var kOptions = Symbol("kOptions");
var kLocal = Symbol("kLocal");

function reverseName(ip) {
  var family = isIP(ip);
  if (family === 4)
    return ip.split(".").reverse().join(".") + ".in-addr.arpa";
  if (family === 6) {
    var halves = ip.split("%")[0].split("::");
    var head = halves[0] ? halves[0].split(":") : [];
    var tail = halves.length > 1 && halves[1] ? halves[1].split(":") : [];
    var groups = head.concat(new Array(8 - head.length - tail.length).fill("0"), tail);
    var hex = groups.map((g) => g.padStart(4, "0")).join("");
    return hex.split("").reverse().join(".") + ".ip6.arpa";
  }
  return null;
}

// The names the hosts file gives the address whose reverse name is `name`, as c-ares answers a
// reverse lookup before it asks a server: the aliases (every name after the first, over all the
// lines of that address), or null when no line has the address.
function hostsFileAliases(name) {
  var text;
  try {
    text = require("node:fs").readFileSync("/etc/hosts", "latin1");
  } catch {
    return null;
  }
  var names = null;
  for (var line of text.split("\n")) {
    var hash = line.indexOf("#");
    var fields = (hash === -1 ? line : line.slice(0, hash)).trim().split(/[ \t]+/);
    if (fields.length < 2 || reverseName(fields[0]) !== name)
      continue;
    names ??= [];
    for (var i = 1; i < fields.length; i++)
      names.push(fields[i]);
  }
  return names === null ? null : names.slice(1);
}

// Counts a query in its resolver's set until it settles. Out of the methods, so that its closure
// does not keep the resolver: one collected with queries out lets them finish, then ends its channels.
function countPending(pending, answer) {
  var entry = {};
  var done = () => pending.delete(entry);
  pending.add(entry);
  answer.then(done, done);
}

// A reverse lookup's failure names the address and its own system call.
function reverseErrors(answer, ip) {
  return answer.catch((error) => {
    error.syscall = "getHostByAddr";
    error.hostname = ip;
    error.message = `getHostByAddr ${error.code} ${ip}`;
    throw error;
  });
}

function answerDetail(result) {
  return { result };
}

// A set of servers and query settings; the module functions use one default resolver.
function notAnAddressError(ip) {
  return nodeError(Error, "EINVAL", `getHostByAddr EINVAL ${ip}`, { syscall: "getHostByAddr", hostname: ip, errno: -22 });
}

class ResolverBase {
  constructor(options = @undefined) {
    var timeout = -1;
    var tries = 4;
    if (options !== @undefined && options !== null) {
      if (options.timeout !== @undefined) {
        validateNumber(options.timeout, "options.timeout");
        if (!Number.isInteger(options.timeout))
          throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "options.timeout", "an integer", options.timeout);
        if (options.timeout !== -1 && (options.timeout < 0 || options.timeout >= 2 ** 31))
          throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "options.timeout", ">= -1 && <= 2147483647", options.timeout);
        timeout = options.timeout;
      }
      if (options.tries !== @undefined) {
        validateInt32(options.tries, "options.tries", 1);
        tries = options.tries;
      }
    }
    this[kOptions] = { timeout, tries };
    this[kPending] = new Set();
    this[kLocal] = @undefined;
    this._handle = newResolver(this[kOptions]);
  }

  cancel() {
    this._handle.cancel();
  }

  getServers() {
    var servers = this._handle.getServers() || [];
    return servers.map(serverText);
  }

  setServers(servers) {
    var parsed = parseServers(servers);
    if (this[kPending].size > 0)
      throw nodeError(Error, "ERR_DNS_SET_SERVERS_FAILED", `c-ares failed to set servers: "There are pending queries." [${servers}]`);
    this._handle.setServers(parsed.map(([address, port]) => [isIP(address), address, port]));
  }

  // The source addresses of this resolver's queries from now on: one of each family at most.
  setLocalAddress(ipv4, ipv6) {
    validateString(ipv4, "ipv4");
    if (ipv6 !== @undefined)
      validateString(ipv6, "ipv6");
    var local = [@undefined, @undefined];
    for (var address of ipv6 === @undefined ? [ipv4] : [ipv4, ipv6]) {
      var family = isIP(address);
      if (family === 0)
        throw nodeError(TypeError, "ERR_INVALID_ARG_VALUE", "Invalid IP address.");
      var slot = family === 4 ? 0 : 1;
      if (local[slot] !== @undefined)
        throw nodeError(TypeError, "ERR_INVALID_ARG_VALUE", `Cannot specify two IPv${family} addresses.`);
      local[slot] = address;
    }
    this._handle.setLocalAddress(ipv4, ipv6);
    this[kLocal] = local;
  }

  // The promise of one query; `cancel` rejects it with ECANCELLED.
  _query(hostname, rrtype, ttl, perfName) {
    var answer = this._handle.resolve(hostname, rrtype, { ttl });
    countPending(this[kPending], answer);
    return observed(answer, perfName ?? bindingName(rrtype), { host: hostname, ttl: !!ttl }, answerDetail);
  }

  _reverse(ip) {
    var name = reverseName(ip);
    if (!name)
      return Promise.reject(notAnAddressError(ip));
    var aliases = hostsFileAliases(name);
    if (aliases !== null)
      return Promise.resolve(aliases);
    return reverseErrors(this._query(name, "PTR", false, "getHostByAddr"), ip);
  }
}

var rrtypes = ["A", "AAAA", "ANY", "CAA", "CNAME", "MX", "NAPTR", "NS", "PTR", "SOA", "SRV", "TXT"];
var typeMethods = {
  resolve4: "A",
  resolve6: "AAAA",
  resolveAny: "ANY",
  resolveCaa: "CAA",
  resolveCname: "CNAME",
  resolveMx: "MX",
  resolveNaptr: "NAPTR",
  resolveNs: "NS",
  resolvePtr: "PTR",
  resolveSoa: "SOA",
  resolveSrv: "SRV",
  resolveTxt: "TXT",
};

function checkRrtype(rrtype) {
  validateString(rrtype, "rrtype");
  if (!rrtypes.includes(rrtype))
    throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "rrtype", rrtype, "is invalid");
}

function queryRequest(name, hostname, ttl, callback, answer) {
  var request = newRequest(QueryReqWrap, { bindingName: name, callback, hostname, oncomplete: @undefined, ttl });
  var record = requestRecord("QUERYWRAP", request);
  request.oncomplete = (error, value) => error ? answerRequest(record, callback, error) : answerRequest(record, callback, null, value);
  answer.then((value) => request.oncomplete(null, value), (error) => request.oncomplete(error));
  return request;
}

class Resolver extends ResolverBase {
  resolve(hostname, rrtype, callback) {
    // The callback form names its type or passes its callback second; nothing there is an error.
    if (typeof rrtype === "function") {
      callback = rrtype;
      rrtype = "A";
    }
    checkRrtype(rrtype);
    validateString(hostname, "name");
    validateFunction(callback, "callback");
    return queryRequest(bindingName(rrtype), hostname, false, callback, this._query(hostname, rrtype, false));
  }

  reverse(ip, callback) {
    validateString(ip, "name");
    validateFunction(callback, "callback");
    // The query cannot be made: the callback form throws, as node's does, where a promise rejects.
    if (!reverseName(ip))
      throw notAnAddressError(ip);
    return queryRequest("getHostByAddr", ip, false, callback, this._reverse(ip));
  }
}

for (let method in typeMethods) {
  let type = typeMethods[method];
  Resolver.prototype[method] = {
    [method](hostname, options, callback) {
      // Options come only with three arguments: with two, the second is the callback, whatever it is.
      if (arguments.length < 3) {
        callback = options;
        options = {};
      }
      validateString(hostname, "name");
      validateFunction(callback, "callback");
      var ttl = !!(options && options.ttl);
      return queryRequest(bindingName(type), hostname, ttl, callback, this._query(hostname, type, ttl));
    },
  }[method];
}

class PromiseResolver extends ResolverBase {
  resolve(hostname, rrtype = "A") {
    checkRrtype(rrtype);
    validateString(hostname, "name");
    return this._query(hostname, rrtype, false);
  }

  reverse(ip) {
    validateString(ip, "name");
    return this._reverse(ip);
  }
}

for (let promiseMethod in typeMethods) {
  let promiseType = typeMethods[promiseMethod];
  PromiseResolver.prototype[promiseMethod] = {
    [promiseMethod](hostname, options) {
      validateString(hostname, "name");
      return this._query(hostname, promiseType, !!(options && options.ttl));
    },
  }[promiseMethod];
}

// The module-level functions ask Kiv.dns's default resolver: its servers are the ones
// Kiv.dns.setServers and dns.setServers give, and it takes new ones with queries out (those finish
// on the old channel), as node makes a new default resolver.
var defaultHandle = {
  cancel() {},
  getServers: () => parseServers(native.getServers()),
  setServers: (triples) => native.setServers(triples),
  resolve: (hostname, rrtype, options) => native.resolve(hostname, rrtype, options),
};
var defaultResolver = new Resolver();
var defaultPromiseResolver = new PromiseResolver();
defaultResolver._handle = defaultPromiseResolver._handle = defaultHandle;

function bindDefault(resolver, name) {
  var fn = { [name](...args) { return resolver[name](...args); } }[name];
  return fn;
}

function setDefaultServers(servers) {
  defaultHandle.setServers(parseServers(servers).map(([address, port]) => [isIP(address), address, port]));
}

var promises = {
  ...codes,
  Resolver: PromiseResolver,
  getDefaultResultOrder,
  setDefaultResultOrder,
  getServers: bindDefault(defaultPromiseResolver, "getServers"),
  setServers(servers) {
    setDefaultServers(servers);
  },
  lookup(hostname, options) {
    if (hostname && typeof hostname !== "string")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "hostname", "string", hostname);
    var parsed = lookupOptions(options, false);
    if (!hostname) {
      warnEmptyHost(hostname);
      return Promise.resolve(parsed.all ? [] : { address: null, family: parsed.family === 6 ? 6 : 4 });
    }
    return lookupAll(hostname, parsed).then((addresses) => (parsed.all ? addresses : addresses[0]));
  },
  lookupService(address, port) {
    if (arguments.length !== 2)
      throw @makeErrorWithCode(ERR_MISSING_ARGS, "address", "port");
    validateString(address, "address");
    if (!isIP(address))
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "address", address, "is invalid");
    port = validatePortNumber(port);
    return lookupServiceAnswer(address, port);
  },
  resolve: bindDefault(defaultPromiseResolver, "resolve"),
  reverse: bindDefault(defaultPromiseResolver, "reverse"),
};
for (let name in typeMethods)
  promises[name] = bindDefault(defaultPromiseResolver, name);

var dns = {
  ADDRCONFIG,
  ALL,
  V4MAPPED,
  ...codes,
  lookup,
  lookupService,
  Resolver,
  getDefaultResultOrder,
  setDefaultResultOrder,
  getServers: bindDefault(defaultResolver, "getServers"),
  setServers(servers) {
    setDefaultServers(servers);
  },
  resolve: bindDefault(defaultResolver, "resolve"),
  reverse: bindDefault(defaultResolver, "reverse"),
  promises,
};
for (let callbackName in typeMethods)
  dns[callbackName] = bindDefault(defaultResolver, callbackName);

export default dns;
