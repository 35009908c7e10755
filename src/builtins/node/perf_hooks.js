// node:perf_hooks and the global `performance`: the user-timing timeline (marks and measures,
// grouped by name), observers that receive new entries on a later turn, timerify, histograms and
// the event-loop delay monitor. The clock is the process's monotonic one, in milliseconds since the
// program started; timeOrigin is that start on the wall clock.
var { validateFunction, validateObject, validateInteger, validateString } = require("internal:validators");
var { nodeError } = require("internal:errors");

var ReflectApply = Reflect.apply;
var ReflectConstruct = Reflect.construct;
var ObjectDefineProperty = Object.defineProperty;
var ObjectDefineProperties = Object.defineProperties;
var cloneValue = globalThis.structuredClone;
var setImmediateFunction = globalThis.setImmediate;
var setIntervalFunction = globalThis.setInterval;
var clearIntervalFunction = globalThis.clearInterval;
var hrtimeBigint = process.hrtime.bigint;

var performanceBinding = @lazy(performance_binding);

// The test runner's fake timers move this clock too (the binding's setFakeNow).
var now = performanceBinding.now;
// The process's start: one value for the main thread and every worker.
var timeOrigin = performanceBinding.timeOrigin;

var kIllegal = Symbol("kIllegal");
function illegalConstructor() {
  return nodeError(TypeError, "ERR_ILLEGAL_CONSTRUCTOR", "Illegal constructor");
}

function missingArgs(name) {
  return nodeError(TypeError, "ERR_MISSING_ARGS", "The \"" + name + "\" argument must be specified");
}

function invalidTimestamp(value) {
  return nodeError(TypeError, "ERR_PERFORMANCE_INVALID_TIMESTAMP", value + " is not a valid timestamp");
}

// util.inspect's view of an object past the depth, as node's shows these: `[Name]`.
function pastDepth(options, name) {
  return typeof options.stylize === "function" ? options.stylize(`[${name}]`, "special") : `[${name}]`;
}

// ---------------------------------------------------------------------------------------------
// Entries.

class PerformanceEntry {
  #name;
  #type;
  #start;
  #duration;
  #detail;

  constructor(key, name, type, start, duration, detail) {
    if (key !== kIllegal)
      throw illegalConstructor();
    this.#name = name;
    this.#type = type;
    this.#start = start;
    this.#duration = duration;
    this.#detail = detail;
  }

  get name() {
    return this.#name;
  }

  get entryType() {
    return this.#type;
  }

  get startTime() {
    return this.#start;
  }

  get duration() {
    return this.#duration;
  }

  get detail() {
    return this.#detail;
  }

  toJSON() {
    var json = { name: this.#name, entryType: this.#type, startTime: this.#start, duration: this.#duration };
    if (this.#type === "mark" || this.#type === "measure")
      json.detail = this.#detail;
    return json;
  }

  // As node's: the class's name and toJSON()'s members; past the depth, the name alone.
  [Symbol.for("nodejs.util.inspect.custom")](depth, options, inspect) {
    if (depth < 0)
      return pastDepth(options, this.constructor.name);
    return this.constructor.name + " " + inspect(this.toJSON(), { ...options, depth: options.depth == null ? null : options.depth - 1 });
  }

  get [Symbol.toStringTag]() {
    return "PerformanceEntry";
  }
}

class PerformanceMark extends PerformanceEntry {
  constructor(name, options = @undefined) {
    if (arguments.length === 0)
      throw missingArgs("name");
    name = `${name}`;
    // null stands for no options, as undefined does.
    if (options === null)
      options = @undefined;
    if (options !== @undefined)
      validateObject(options, "options");
    var startTime = options?.startTime ?? now();
    if (typeof startTime !== "number")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "startTime", "number", startTime);
    if (startTime < 0)
      throw invalidTimestamp(startTime);
    var detail = options?.detail;
    detail = detail != null ? cloneValue(detail) : null;
    super(kIllegal, name, "mark", startTime, 0, detail);
  }

  get [Symbol.toStringTag]() {
    return "PerformanceMark";
  }
}

class PerformanceMeasure extends PerformanceEntry {
  constructor(key, name, start, duration, detail) {
    if (key !== kIllegal)
      throw illegalConstructor();
    super(kIllegal, name, "measure", start, duration, detail);
  }

  get [Symbol.toStringTag]() {
    return "PerformanceMeasure";
  }
}

// A fetch's timing, as fetch implementations report it through performance.markResourceTiming:
// the getters read the timing info they were given.
var kTimingInfo = Symbol("kTimingInfo");
var kInitiatorType = Symbol("kInitiatorType");
var kCacheMode = Symbol("kCacheMode");
var kServerTiming = Symbol("kServerTiming");

class PerformanceResourceTiming extends PerformanceEntry {
  constructor(key, requestedUrl, timingInfo, initiatorType, cacheMode) {
    if (key !== kIllegal)
      throw illegalConstructor();
    super(kIllegal, requestedUrl, "resource", timingInfo.startTime, timingInfo.endTime - timingInfo.startTime, @undefined);
    this[kTimingInfo] = timingInfo;
    this[kInitiatorType] = initiatorType;
    this[kCacheMode] = cacheMode;
  }

  get initiatorType() { return this[kInitiatorType]; }
  get workerStart() { return this[kTimingInfo].finalServiceWorkerStartTime; }
  get redirectStart() { return this[kTimingInfo].redirectStartTime; }
  get redirectEnd() { return this[kTimingInfo].redirectEndTime; }
  get fetchStart() { return this[kTimingInfo].postRedirectStartTime; }
  get domainLookupStart() { return this[kTimingInfo].finalConnectionTimingInfo?.domainLookupStartTime; }
  get domainLookupEnd() { return this[kTimingInfo].finalConnectionTimingInfo?.domainLookupEndTime; }
  get connectStart() { return this[kTimingInfo].finalConnectionTimingInfo?.connectionStartTime; }
  get connectEnd() { return this[kTimingInfo].finalConnectionTimingInfo?.connectionEndTime; }
  get secureConnectionStart() { return this[kTimingInfo].finalConnectionTimingInfo?.secureConnectionStartTime; }
  get nextHopProtocol() { return this[kTimingInfo].finalConnectionTimingInfo?.ALPNNegotiatedProtocol; }
  get requestStart() { return this[kTimingInfo].finalNetworkRequestStartTime; }
  get responseStart() { return this[kTimingInfo].finalNetworkResponseStartTime; }
  get responseEnd() { return this[kTimingInfo].endTime; }
  get encodedBodySize() { return this[kTimingInfo].encodedBodySize; }
  get decodedBodySize() { return this[kTimingInfo].decodedBodySize; }

  // A local cache hit moves nothing; otherwise 300 bytes of headers are counted, as node does.
  get transferSize() {
    if (this[kCacheMode] === "local")
      return 0;
    if (this[kCacheMode] === "validated")
      return 300;
    return this[kTimingInfo].encodedBodySize + 300;
  }

  // Every read is a new frozen array of the same metric objects.
  get serverTiming() {
    var metrics = this[kServerTiming];
    if (metrics === @undefined) {
      metrics = [];
      var reported = this[kTimingInfo].serverTiming;
      if (Array.isArray(reported)) {
        for (var metric of reported)
          metrics.push(new PerformanceServerTiming(kIllegal, metric?.name, metric?.duration, metric?.description));
      }
      this[kServerTiming] = metrics;
    }
    return Object.freeze(metrics.slice());
  }

  toJSON() {
    return {
      name: this.name, entryType: this.entryType, startTime: this.startTime, duration: this.duration,
      initiatorType: this.initiatorType, nextHopProtocol: this.nextHopProtocol, workerStart: this.workerStart,
      redirectStart: this.redirectStart, redirectEnd: this.redirectEnd, fetchStart: this.fetchStart,
      domainLookupStart: this.domainLookupStart, domainLookupEnd: this.domainLookupEnd, connectStart: this.connectStart,
      connectEnd: this.connectEnd, secureConnectionStart: this.secureConnectionStart, requestStart: this.requestStart,
      responseStart: this.responseStart, responseEnd: this.responseEnd, transferSize: this.transferSize,
      encodedBodySize: this.encodedBodySize, decodedBodySize: this.decodedBodySize,
    };
  }

  [Symbol.for("nodejs.util.inspect.custom")](depth, options, inspect) {
    if (depth < 0)
      return pastDepth(options, "PerformanceResourceTiming");
    return "PerformanceResourceTiming " + inspect(this.toJSON(), { ...options, depth: options.depth == null ? null : options.depth - 1 });
  }
}
// One server-timing metric of a response, as the server reported it.
class PerformanceServerTiming {
  #name;
  #duration;
  #description;

  // Scripts cannot make one: the arguments are internal, so length is 0.
  constructor() {
    if (arguments[0] !== kIllegal)
      throw illegalConstructor();
    var [, name, duration, description] = arguments;
    this.#name = name == null ? "" : `${name}`;
    this.#duration = +duration || 0;
    this.#description = description == null ? "" : `${description}`;
  }

  get name() {
    if (!isServerTiming(this))
      throw receiverError("PerformanceServerTiming", "name");
    return this.#name;
  }

  get duration() {
    if (!isServerTiming(this))
      throw receiverError("PerformanceServerTiming", "duration");
    return this.#duration;
  }

  get description() {
    if (!isServerTiming(this))
      throw receiverError("PerformanceServerTiming", "description");
    return this.#description;
  }

  toJSON() {
    if (!isServerTiming(this))
      throw operationReceiverError("PerformanceServerTiming", "toJSON");
    return { name: this.#name, duration: this.#duration, description: this.#description };
  }

  static {
    isServerTiming = (value) => value !== null && typeof value === "object" && #name in value;
  }
}
var isServerTiming;
for (var serverTimingMember of ["name", "duration", "description", "toJSON"])
  ObjectDefineProperty(PerformanceServerTiming.prototype, serverTimingMember, { enumerable: true });
ObjectDefineProperty(PerformanceServerTiming.prototype, Symbol.toStringTag, { value: "PerformanceServerTiming", configurable: true });

function receiverError(className, attribute) {
  return new TypeError("The " + className + "." + attribute + " getter can only be used on instances of " + className);
}

function operationReceiverError(className, operation) {
  return nodeError(TypeError, "ERR_INVALID_THIS", "Can only call " + className + "." + operation + " on instances of " + className);
}

// The legacy navigation timing: there is no page navigation, so every time is 0.
var navigationTimingNames = ["navigationStart", "unloadEventStart", "unloadEventEnd", "redirectStart", "redirectEnd",
  "fetchStart", "domainLookupStart", "domainLookupEnd", "connectStart", "connectEnd", "secureConnectionStart",
  "requestStart", "responseStart", "responseEnd", "domLoading", "domInteractive", "domContentLoadedEventStart",
  "domContentLoadedEventEnd", "domComplete", "loadEventStart", "loadEventEnd"];

class PerformanceTiming {
  #brand = true;

  constructor() {
    if (arguments[0] !== kIllegal)
      throw illegalConstructor();
  }

  toJSON() {
    if (!isPerformanceTiming(this))
      throw operationReceiverError("PerformanceTiming", "toJSON");
    var json = {};
    for (var name of navigationTimingNames)
      json[name] = 0;
    return json;
  }

  static {
    isPerformanceTiming = (value) => value !== null && typeof value === "object" && #brand in value;
  }
}
var isPerformanceTiming;
for (var navigationTimingName of navigationTimingNames) {
  var navigationTimingGetter = ((name) => ({
    get [name]() {
      if (!isPerformanceTiming(this))
        throw receiverError("PerformanceTiming", name);
      return 0;
    },
  }))(navigationTimingName);
  ObjectDefineProperty(PerformanceTiming.prototype, navigationTimingName, {
    get: Object.getOwnPropertyDescriptor(navigationTimingGetter, navigationTimingName).get, enumerable: true, configurable: true,
  });
}
ObjectDefineProperty(PerformanceTiming.prototype, "toJSON", { enumerable: true });
ObjectDefineProperty(PerformanceTiming.prototype, Symbol.toStringTag, { value: "PerformanceTiming", configurable: true });

for (var resourceGetter of ["initiatorType", "workerStart", "redirectStart", "redirectEnd", "fetchStart", "domainLookupStart",
  "domainLookupEnd", "connectStart", "connectEnd", "secureConnectionStart", "nextHopProtocol", "requestStart", "responseStart",
  "responseEnd", "encodedBodySize", "decodedBodySize", "transferSize", "serverTiming", "toJSON"])
  ObjectDefineProperty(PerformanceResourceTiming.prototype, resourceGetter, { enumerable: true });
ObjectDefineProperty(PerformanceResourceTiming.prototype, Symbol.toStringTag, { value: "PerformanceResourceTiming", configurable: true });

// The resource timeline: entries beyond the buffer's limit wait in a second buffer while
// "resourcetimingbufferfull" is dispatched (its listeners may clear or grow the buffer), and what
// still does not fit is dropped.
var resourceTimingBuffer = [];
var resourceTimingSecondaryBuffer = [];
var resourceTimingBufferSize = 250;
var dispatchingBufferFull = false;

function bufferResourceTiming(entry) {
  if (resourceTimingBuffer.length < resourceTimingBufferSize && !dispatchingBufferFull) {
    resourceTimingBuffer.push(entry);
    return;
  }
  if (!dispatchingBufferFull) {
    dispatchingBufferFull = true;
    setImmediateFunction(processResourceTimingBufferFull);
  }
  resourceTimingSecondaryBuffer.push(entry);
}

// Each round lets the listeners make room, then moves in what fits. A round in which the listeners
// neither took waiting entries nor made room ends it: the entries still waiting are dropped.
function processResourceTimingBufferFull() {
  var waiting = resourceTimingSecondaryBuffer;
  while (waiting.length > 0) {
    var waitingBefore = waiting.length;
    performance.dispatchEvent(new Event("resourcetimingbufferfull"));
    var room = resourceTimingBufferSize - resourceTimingBuffer.length;
    if (room <= 0 && waiting.length >= waitingBefore) {
      waiting.length = 0;
      break;
    }
    var moved = waiting.splice(0, Math.max(0, Math.min(room, waiting.length)));
    resourceTimingBuffer.push(...moved);
  }
  dispatchingBufferFull = false;
}

function markResourceTiming(timingInfo, requestedUrl, initiatorType, global, cacheMode) {
  var entry = new PerformanceResourceTiming(kIllegal, requestedUrl, timingInfo, initiatorType, cacheMode);
  offerEntry(entry);
  bufferResourceTiming(entry);
  return entry;
}

// The timerified call's arguments are the entry's indexed properties too, as in node.
class PerformanceFunctionEntry extends PerformanceEntry {
  constructor(name, start, duration, args) {
    super(kIllegal, name, "function", start, duration, args);
    for (var i = 0; i < args.length; i++)
      this[i] = args[i];
  }
}

// Entries of the runtime's own work (http, http2): their detail is part of their JSON.
class PerformanceNodeEntry extends PerformanceEntry {
  toJSON() {
    return { name: this.name, entryType: this.entryType, startTime: this.startTime, duration: this.duration, detail: this.detail };
  }
}

// ---------------------------------------------------------------------------------------------
// The user-timing store: name -> entries in recording order.

var marks = new Map();
var measures = new Map();

function allOf(map) {
  var out = [];
  for (var list of map.values())
    for (var entry of list)
      out.push(entry);
  return out;
}

function byStartTime(entries) {
  return entries.sort((a, b) => a.startTime - b.startTime);
}

function recordIn(map, entry) {
  var list = map.get(entry.name);
  if (list)
    list.push(entry);
  else
    map.set(entry.name, [entry]);
}

function markTimestamp(value) {
  if (value === @undefined)
    return @undefined;
  if (typeof value === "number") {
    if (value < 0)
      throw invalidTimestamp(value);
    return value;
  }
  var list = marks.get(`${value}`);
  if (!list) {
    var error = new DOMException("The \"" + value + "\" performance mark has not been set", "SyntaxError");
    throw error;
  }
  return list[list.length - 1].startTime;
}

function mark(name, options) {
  if (arguments.length === 0)
    throw missingArgs("name");
  var entry = new PerformanceMark(name, options);
  recordIn(marks, entry);
  offerEntry(entry);
  return entry;
}

function calculateStartDuration(startOrOptions, endMark) {
  if (startOrOptions === null)
    startOrOptions = @undefined;
  var start;
  var end;
  var duration;
  var optionsValid = false;
  if (typeof startOrOptions === "object") {
    ({ start, end, duration } = startOrOptions);
    optionsValid = start !== @undefined || end !== @undefined;
  }
  if (optionsValid) {
    if (endMark !== @undefined)
      throw nodeError(TypeError, "ERR_PERFORMANCE_MEASURE_INVALID_OPTIONS", "endMark must not be specified");
    if (start === @undefined && end === @undefined)
      throw nodeError(TypeError, "ERR_PERFORMANCE_MEASURE_INVALID_OPTIONS", "One of options.start or options.end is required");
    if (start !== @undefined && end !== @undefined && duration !== @undefined)
      throw nodeError(TypeError, "ERR_PERFORMANCE_MEASURE_INVALID_OPTIONS", "Must not have options.start, options.end, and options.duration specified");
  }
  if (endMark !== @undefined) {
    end = markTimestamp(endMark);
  } else if (optionsValid && end !== @undefined) {
    end = markTimestamp(end);
  } else if (optionsValid && start !== @undefined && duration !== @undefined) {
    end = markTimestamp(start) + markTimestamp(duration);
  } else {
    end = now();
  }
  if (typeof startOrOptions === "string") {
    start = markTimestamp(startOrOptions);
  } else if (optionsValid && start !== @undefined) {
    start = markTimestamp(start);
  } else if (optionsValid && duration !== @undefined && end !== @undefined) {
    start = end - markTimestamp(duration);
  } else {
    start = 0;
  }
  return { start, duration: end - start };
}

function measure(name, startOrOptions, endMark) {
  if (arguments.length === 0)
    throw missingArgs("name");
  validateString(name, "name");
  var { start, duration } = calculateStartDuration(startOrOptions, endMark);
  var detail = startOrOptions?.detail;
  detail = detail != null ? cloneValue(detail) : null;
  var entry = new PerformanceMeasure(kIllegal, name, start, duration, detail);
  recordIn(measures, entry);
  offerEntry(entry);
  return entry;
}

function clearMarks(name) {
  if (name === @undefined)
    marks.clear();
  else
    marks.delete(`${name}`);
}

function clearMeasures(name) {
  if (name === @undefined)
    measures.clear();
  else
    measures.delete(`${name}`);
}

function getEntries() {
  return byStartTime([...allOf(marks), ...allOf(measures), ...resourceTimingBuffer]);
}

function getEntriesByType(type) {
  if (arguments.length === 0)
    throw missingArgs("type");
  type = `${type}`;
  if (type === "mark")
    return byStartTime(allOf(marks));
  if (type === "measure")
    return byStartTime(allOf(measures));
  if (type === "resource")
    return byStartTime([...resourceTimingBuffer]);
  return [];
}

function getEntriesByName(name, type = @undefined) {
  if (arguments.length === 0)
    throw missingArgs("name");
  name = `${name}`;
  var out = [];
  if (type === @undefined || type === "mark")
    out.push(...(marks.get(name) || []));
  if (type === @undefined || type === "measure")
    out.push(...(measures.get(name) || []));
  if (type === @undefined || type === "resource")
    out.push(...resourceTimingBuffer.filter((entry) => entry.name === name));
  return byStartTime(out);
}

// ---------------------------------------------------------------------------------------------
// Observers.

var supportedEntryTypes = Object.freeze(["dns", "function", "gc", "http", "http2", "mark", "measure", "net", "resource"]);
var observers = new Set();
var deliveryQueued = false;

function offerEntry(entry) {
  var taken = false;
  for (var observer of observers) {
    if (observer._wants(entry.entryType)) {
      observer._pending.push(entry);
      taken = true;
    }
  }
  if (!taken || deliveryQueued)
    return;
  deliveryQueued = true;
  setImmediateFunction(deliverObservations);
}

function deliverObservations() {
  deliveryQueued = false;
  for (var observer of [...observers])
    observer._deliver();
}

var performanceSink = require("internal:shared").performanceSink;
performanceSink.observes = (type) => {
  // Asked per request by node:http; a Set iterator costs more than the answer.
  if (observers.size === 0)
    return false;
  for (var observer of observers)
    if (observer._wants(type))
      return true;
  return false;
};
// Entries made natively in node (http2's) also carry their detail as deprecated fields of their own.
var kDetailFieldsMessage = "Custom PerformanceEntry accessors are deprecated. Please use the detail property.";
performanceSink.enqueue = (name, type, startTime, duration, detail, withFields) => {
  var entry = new PerformanceNodeEntry(kIllegal, name, type, startTime, duration, detail);
  if (withFields) {
    var fields = new Map(Object.entries(detail));
    var { deprecate } = require("internal:shared");
    for (var key of fields.keys()) {
      let name = key;
      ObjectDefineProperty(entry, name, {
        __proto__: null,
        configurable: true,
        enumerable: true,
        get: deprecate(() => fields.get(name), kDetailFieldsMessage, "DEP0152"),
        set: deprecate((value) => fields.set(name, value), kDetailFieldsMessage, "DEP0152"),
      });
    }
  }
  offerEntry(entry);
};
performanceSink.now = now;

class PerformanceObserverEntryList {
  #entries;

  constructor(key, entries) {
    if (key !== kIllegal)
      throw illegalConstructor();
    this.#entries = byStartTime(entries);
  }

  getEntries() {
    return this.#entries.slice();
  }

  getEntriesByType(type) {
    if (arguments.length === 0)
      throw missingArgs("type");
    type = `${type}`;
    return this.#entries.filter((entry) => entry.entryType === type);
  }

  getEntriesByName(name, type) {
    if (arguments.length === 0)
      throw missingArgs("name");
    name = `${name}`;
    return this.#entries.filter((entry) => entry.name === name && (type === @undefined || entry.entryType === `${type}`));
  }
}

class PerformanceObserver {
  #callback;
  #types = new Set();
  #kind = @undefined;

  constructor(callback) {
    validateFunction(callback, "callback");
    this.#callback = callback;
    this._pending = [];
  }

  static get supportedEntryTypes() {
    return supportedEntryTypes;
  }

  _wants(type) {
    return this.#types.has(type);
  }

  _deliver() {
    if (this._pending.length === 0)
      return;
    var list = new PerformanceObserverEntryList(kIllegal, this._pending);
    this._pending = [];
    try {
      ReflectApply(this.#callback, this, [list, this]);
    } catch (error) {
      process.nextTick(() => {
        throw error;
      });
    }
  }

  observe(options = {}) {
    validateObject(options, "options");
    var { entryTypes, type, buffered } = options;
    if (entryTypes === @undefined && type === @undefined)
      throw nodeError(TypeError, "ERR_MISSING_ARGS", "The \"options.entryTypes\" and \"options.type\" arguments must be specified");
    if (entryTypes != null && type != null)
      throw @makeErrorWithCode(ERR_INVALID_ARG_VALUE, "options.entryTypes", entryTypes, "options.entryTypes can not set with options.type together");
    var kind = entryTypes !== @undefined ? "entryTypes" : "type";
    if (observers.has(this) && this.#kind !== kind)
      throw new DOMException("observer type can't be changed once registered", "InvalidModificationError");
    this.#kind = kind;
    if (kind === "entryTypes") {
      if (!Array.isArray(entryTypes))
        throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.entryTypes", "string[]", entryTypes);
      this.#types.clear();
      for (var name of entryTypes)
        if (supportedEntryTypes.includes(name))
          this.#types.add(name);
    } else {
      if (!supportedEntryTypes.includes(type))
        return;
      this.#types.add(type);
      if (buffered) {
        var old = getEntriesByType(type);
        if (old.length > 0) {
          this._pending.push(...old);
          if (!deliveryQueued) {
            deliveryQueued = true;
            setImmediateFunction(deliverObservations);
          }
        }
      }
    }
    if (this.#types.size > 0)
      observers.add(this);
    else
      observers.delete(this);
  }

  disconnect() {
    observers.delete(this);
    this._pending = [];
    this.#types.clear();
    this.#kind = @undefined;
  }

  takeRecords() {
    var records = this._pending;
    this._pending = [];
    return records;
  }

  get [Symbol.toStringTag]() {
    return "PerformanceObserver";
  }
}

// ---------------------------------------------------------------------------------------------
// Histograms: exact counts per recorded value.

var kEmptyMin = 9223372036854776000;

// The length in bits of a positive integer below 2 ** 53.
function bitLength(value) {
  return value < 4294967296 ? 32 - Math.clz32(value) : 64 - Math.clz32(Math.floor(value / 4294967296));
}

// Values are kept as node's HdrHistogram keeps them: exact below 2 * 10 ** figures units, beyond
// that in ranges that keep `figures` significant digits, the unit being the largest power of two
// not above `lowest`. min and max read as the ends of their ranges, the mean from their middles.
class Histogram {
  #counts = new Map();
  #count = 0;
  #min = kEmptyMin;
  #max = 0;
  #exceeds = 0;
  #highest;
  #unitMagnitude;
  #subBucketHalfCountMagnitude;
  #subBucketCount;
  #subBucketMaskLength;

  constructor(key, lowest = 1, highest = Number.MAX_SAFE_INTEGER, figures = 3) {
    if (key !== kIllegal)
      throw illegalConstructor();
    this.#highest = highest;
    this.#unitMagnitude = bitLength(lowest) - 1;
    var subBucketCountMagnitude = Math.ceil(Math.log2(2 * 10 ** figures));
    this.#subBucketHalfCountMagnitude = Math.max(subBucketCountMagnitude, 1) - 1;
    this.#subBucketCount = 2 ** (this.#subBucketHalfCountMagnitude + 1);
    this.#subBucketMaskLength = this.#subBucketHalfCountMagnitude + 1 + this.#unitMagnitude;
  }

  // The first value of `value`'s range and the range's size.
  #range(value) {
    var bucket = Math.max(bitLength(value), this.#subBucketMaskLength) - this.#unitMagnitude - (this.#subBucketHalfCountMagnitude + 1);
    var shift = 2 ** (bucket + this.#unitMagnitude);
    var subBucket = Math.floor(value / shift);
    var size = subBucket >= this.#subBucketCount ? shift * 2 : shift;
    return [subBucket * shift, size];
  }

  #highestEquivalent(value) {
    var [first, size] = this.#range(value);
    return first + size - 1;
  }

  #middle(value) {
    var [first, size] = this.#range(value);
    return first + Math.floor(size / 2);
  }

  _record(value) {
    if (value > this.#highest) {
      this.#exceeds++;
      return;
    }
    var first = this.#range(value)[0];
    this.#counts.set(first, (this.#counts.get(first) || 0) + 1);
    this.#count++;
    if (value < this.#min)
      this.#min = value;
    if (value > this.#max)
      this.#max = value;
  }

  _add(other) {
    for (var [value, times] of other._entries()) {
      for (var i = 0; i < times; i++)
        this._record(value);
    }
  }

  _entries() {
    return this.#counts;
  }

  get count() {
    return this.#count;
  }

  get countBigInt() {
    return BigInt(this.#count);
  }

  get min() {
    return this.#count ? this.#range(this.#min)[0] : kEmptyMin;
  }

  get minBigInt() {
    return BigInt(this.min);
  }

  get max() {
    return this.#count ? this.#highestEquivalent(this.#max) : 0;
  }

  get maxBigInt() {
    return BigInt(this.max);
  }

  get mean() {
    if (!this.#count)
      return NaN;
    var sum = 0;
    for (var [value, times] of this.#counts)
      sum += this.#middle(value) * times;
    return sum / this.#count;
  }

  get stddev() {
    if (!this.#count)
      return NaN;
    var mean = this.mean;
    var squares = 0;
    for (var [value, times] of this.#counts) {
      var away = this.#middle(value) - mean;
      squares += away * away * times;
    }
    return Math.sqrt(squares / this.#count);
  }

  get exceeds() {
    return this.#exceeds;
  }

  get exceedsBigInt() {
    return BigInt(this.#exceeds);
  }

  percentile(percentile) {
    if (typeof percentile !== "number")
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "percentile", "number", percentile);
    if (!(percentile > 0 && percentile <= 100))
      throw @makeErrorWithCode(ERR_OUT_OF_RANGE, "percentile", "> 0 && <= 100", percentile);
    if (!this.#count)
      return 0;
    var wanted = Math.max(1, Math.floor((percentile / 100) * this.#count + 0.5));
    var seen = 0;
    for (var value of [...this.#counts.keys()].sort((a, b) => a - b)) {
      seen += this.#counts.get(value);
      if (seen >= wanted)
        return this.#highestEquivalent(value);
    }
    return this.max;
  }

  percentileBigInt(percentile) {
    return BigInt(this.percentile(percentile));
  }

  get percentiles() {
    var out = new Map();
    if (!this.#count) {
      out.set(100, 0);
      return out;
    }
    // As HdrHistogram's percentile walk reports them, one step a half distance to 100: each
    // percentile goes with the first value of the range that reaches it, 100 with the last.
    var values = [...this.#counts.keys()].sort((a, b) => a - b);
    var total = this.#count;
    var at = 0;
    var cumulative = this.#counts.get(values[0]);
    var target = 0;
    for (;;) {
      var current = (100 * cumulative) / total;
      if (target <= current) {
        out.set(target, values[at]);
        var halvings = Math.trunc(Math.log(100 / (100 - target)) / Math.log(2)) + 1;
        target += 100 / 2 ** halvings;
        if (cumulative >= total) {
          out.set(100, values[at]);
          break;
        }
        continue;
      }
      if (at + 1 >= values.length)
        break;
      cumulative += this.#counts.get(values[++at]);
    }
    return out;
  }

  get percentilesBigInt() {
    var out = new Map();
    for (var [key, value] of this.percentiles)
      out.set(key, BigInt(value));
    return out;
  }

  reset() {
    this.#counts.clear();
    this.#count = 0;
    this.#min = kEmptyMin;
    this.#max = 0;
    this.#exceeds = 0;
  }

  toJSON() {
    return { count: this.count, min: this.min, max: this.max, mean: this.mean, exceeds: this.exceeds, stddev: this.stddev, percentiles: Object.fromEntries(this.percentiles) };
  }
}

class RecordableHistogram extends Histogram {
  #previous = @undefined;

  record(value) {
    if (typeof value === "bigint")
      value = Number(value);
    validateInteger(value, "val", 1);
    this._record(value);
  }

  recordDelta() {
    var current = hrtimeBigint();
    if (this.#previous !== @undefined) {
      var delta = Number(current - this.#previous);
      if (delta > 0)
        this._record(delta);
    }
    this.#previous = current;
  }

  add(other) {
    if (!(other instanceof RecordableHistogram))
      throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "other", ["RecordableHistogram"], other);
    this._add(other);
  }
}

function createHistogram(options = {}) {
  validateObject(options, "options");
  var { lowest = 1, highest = Number.MAX_SAFE_INTEGER, figures = 3 } = options;
  if (typeof lowest === "bigint")
    lowest = Number(lowest);
  validateInteger(lowest, "options.lowest", 1, Number.MAX_SAFE_INTEGER);
  if (typeof highest === "bigint")
    highest = Number(highest);
  validateInteger(highest, "options.highest", 2 * lowest, Number.MAX_SAFE_INTEGER);
  validateInteger(figures, "options.figures", 1, 5);
  return new RecordableHistogram(kIllegal, lowest, highest, figures);
}

class ELDHistogram extends Histogram {
  #resolution;
  #timer = @undefined;
  #last = 0n;

  constructor(key, resolution) {
    super(key, 1, 3600000000000, 3);
    this.#resolution = resolution;
  }

  enable() {
    if (this.#timer !== @undefined)
      return false;
    this.#last = hrtimeBigint();
    this.#timer = setIntervalFunction(() => {
      var current = hrtimeBigint();
      var late = Number(current - this.#last) - this.#resolution * 1e6;
      this.#last = current;
      this._record(Math.max(1, Math.round(late)));
    }, this.#resolution);
    this.#timer.unref();
    return true;
  }

  disable() {
    if (this.#timer === @undefined)
      return false;
    clearIntervalFunction(this.#timer);
    this.#timer = @undefined;
    return true;
  }
}

function monitorEventLoopDelay(options = {}) {
  validateObject(options, "options");
  var { resolution = 10 } = options;
  validateInteger(resolution, "options.resolution", 1);
  return new ELDHistogram(kIllegal, resolution);
}

// ---------------------------------------------------------------------------------------------
// timerify and the performance object.

function timerify(fn, options = {}) {
  validateFunction(fn, "fn");
  validateObject(options, "options");
  var { histogram } = options;
  if (histogram !== @undefined && !(histogram instanceof RecordableHistogram))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.histogram", ["RecordableHistogram"], histogram);
  function timerified(...args) {
    var start = now();
    var result = new.target ? ReflectConstruct(fn, args, fn) : ReflectApply(fn, this, args);
    var finish = () => {
      var duration = now() - start;
      if (histogram !== @undefined)
        histogram.record(Math.max(1, Math.ceil(duration * 1e6)));
      offerEntry(new PerformanceFunctionEntry(fn.name, start, duration, args));
    };
    if (!new.target && result && typeof result.finally === "function")
      return result.finally(finish);
    finish();
    return result;
  }
  ObjectDefineProperty(timerified, "length", { __proto__: null, configurable: false, enumerable: true, value: fn.length });
  ObjectDefineProperty(timerified, "name", { __proto__: null, configurable: false, enumerable: true, value: "timerified " + fn.name });
  return timerified;
}

// ---------------------------------------------------------------------------------------------
// performance.nodeTiming and eventLoopUtilization, from the thread's milestones and its loop's
// idle time. The shapes and the utilization arithmetic follow Node's lib/internal/perf
// (nodetiming.js and event_loop_utilization.js; MIT, Copyright Node.js contributors).

var kNodeStart = 0, kV8Start = 1, kEnvironment = 2, kBootstrapComplete = 3, kLoopStart = 4, kLoopExit = 5;
var milestone = performanceBinding.milestone;
var loopIdleTime = performanceBinding.loopIdleTime;
var loopMetrics = performanceBinding.loopMetrics;

function milestoneProperty(index) {
  return { __proto__: null, enumerable: true, configurable: true, get: () => milestone(index) };
}

function PerformanceNodeTiming() {
  ObjectDefineProperties(this, {
    name: { __proto__: null, enumerable: true, configurable: true, value: "node" },
    entryType: { __proto__: null, enumerable: true, configurable: true, value: "node" },
    startTime: { __proto__: null, enumerable: true, configurable: true, value: 0 },
    duration: { __proto__: null, enumerable: true, configurable: true, get: now },
    nodeStart: milestoneProperty(kNodeStart),
    v8Start: milestoneProperty(kV8Start),
    environment: milestoneProperty(kEnvironment),
    loopStart: milestoneProperty(kLoopStart),
    loopExit: milestoneProperty(kLoopExit),
    bootstrapComplete: milestoneProperty(kBootstrapComplete),
    idleTime: { __proto__: null, enumerable: true, configurable: true, get: loopIdleTime },
    uvMetricsInfo: {
      __proto__: null, enumerable: true, configurable: true,
      get() {
        var metrics = loopMetrics();
        return { loopCount: metrics[0], events: metrics[1], eventsWaiting: metrics[2] };
      },
    },
  });
}
PerformanceNodeTiming.prototype = {
  __proto__: PerformanceEntry.prototype,
  constructor: PerformanceNodeTiming,
  toJSON() {
    return {
      name: "node",
      entryType: "node",
      startTime: this.startTime,
      duration: this.duration,
      nodeStart: this.nodeStart,
      v8Start: this.v8Start,
      bootstrapComplete: this.bootstrapComplete,
      environment: this.environment,
      loopStart: this.loopStart,
      loopExit: this.loopExit,
      idleTime: this.idleTime,
    };
  },
  [Symbol.for("nodejs.util.inspect.custom")](depth, options, inspect) {
    if (depth < 0)
      return pastDepth(options, "PerformanceNodeTiming");
    var opts = { ...options, depth: options.depth == null ? null : options.depth - 1 };
    return "PerformanceNodeTiming " + inspect(this.toJSON(), opts);
  },
};
ObjectDefineProperty(PerformanceNodeTiming.prototype, "constructor", { __proto__: null, enumerable: false });
ObjectDefineProperty(PerformanceNodeTiming.prototype, "toJSON", { __proto__: null, enumerable: false });
var nodeTiming = new PerformanceNodeTiming();

// The utilization arithmetic is native: a worker's parent computes its worker's the same way.
var nativeUtilization = performanceBinding.eventLoopUtilization;
function eventLoopUtilization(util1, util2) {
  return nativeUtilization(@undefined, util1, util2);
}

class Performance extends EventTarget {
  constructor(key) {
    if (key !== kIllegal)
      throw illegalConstructor();
    super();
  }

  now() {
    return now();
  }

  get timeOrigin() {
    return timeOrigin;
  }

  mark(name, options) {
    return ReflectApply(mark, @undefined, arguments);
  }

  measure(name, startOrOptions, endMark) {
    return ReflectApply(measure, @undefined, arguments);
  }

  clearMarks(name) {
    clearMarks(name);
  }

  clearMeasures(name) {
    clearMeasures(name);
  }

  clearResourceTimings() {
    resourceTimingBuffer = [];
  }

  // Sizes convert as WebIDL unsigned longs (null, NaN and other non-numbers give 0).
  setResourceTimingBufferSize(maxSize) {
    if (arguments.length === 0)
      throw missingArgs("maxSize");
    resourceTimingBufferSize = maxSize >>> 0;
  }

  markResourceTiming(timingInfo, requestedUrl, initiatorType, global, cacheMode, bodyInfo, responseStatus) {
    return markResourceTiming(timingInfo, requestedUrl, initiatorType, global, cacheMode);
  }

  get timing() {
    return (navigationTiming ??= new PerformanceTiming(kIllegal));
  }

  // As node's event handler attributes: any value is kept, a function is called.
  get onresourcetimingbufferfull() {
    return bufferFullHandler ?? null;
  }

  set onresourcetimingbufferfull(handler) {
    if (!bufferFullListening) {
      bufferFullListening = true;
      this.addEventListener("resourcetimingbufferfull", function (event) {
        if (typeof bufferFullHandler === "function")
          return ReflectApply(bufferFullHandler, this, [event]);
      });
    }
    bufferFullHandler = handler;
  }

  get nodeTiming() {
    return nodeTiming;
  }

  [Symbol.for("nodejs.util.inspect.custom")](depth, options, inspect) {
    if (depth < 0)
      return pastDepth(options, "Performance");
    var opts = { ...options, depth: options.depth == null ? null : options.depth - 1 };
    return "Performance " + inspect({ nodeTiming, timeOrigin }, opts);
  }

  eventLoopUtilization(util1, util2) {
    return eventLoopUtilization(util1, util2);
  }

  getEntries() {
    return getEntries();
  }

  getEntriesByName(name, type) {
    return ReflectApply(getEntriesByName, @undefined, arguments);
  }

  getEntriesByType(type) {
    return ReflectApply(getEntriesByType, @undefined, arguments);
  }

  timerify(fn, options) {
    return timerify(fn, options);
  }

  toJSON() {
    return { nodeTiming, timeOrigin, eventLoopUtilization: eventLoopUtilization() };
  }

  get [Symbol.toStringTag]() {
    return "Performance";
  }
}

var navigationTiming;
var bufferFullHandler;
var bufferFullListening = false;
for (var handlerName of ["timing", "onresourcetimingbufferfull"])
  ObjectDefineProperty(Performance.prototype, handlerName, { enumerable: true });
var performance = new Performance(kIllegal);
// The classes scripts cannot construct take no arguments, as node's do: their constructors'
// parameters are the module's own key and fields.
for (var unconstructible of [PerformanceEntry, PerformanceMeasure, PerformanceResourceTiming, PerformanceObserverEntryList, Performance])
  ObjectDefineProperty(unconstructible, "length", { __proto__: null, value: 0 });

var constants = Object.freeze({
  NODE_PERFORMANCE_GC_MAJOR: 4,
  NODE_PERFORMANCE_GC_MINOR: 1,
  NODE_PERFORMANCE_GC_INCREMENTAL: 8,
  NODE_PERFORMANCE_GC_WEAKCB: 16,
  NODE_PERFORMANCE_GC_FLAGS_NO: 0,
  NODE_PERFORMANCE_GC_FLAGS_CONSTRUCT_RETAINED: 2,
  NODE_PERFORMANCE_GC_FLAGS_FORCED: 4,
  NODE_PERFORMANCE_GC_FLAGS_SYNCHRONOUS_PHANTOM_PROCESSING: 8,
  NODE_PERFORMANCE_GC_FLAGS_ALL_AVAILABLE_GARBAGE: 16,
  NODE_PERFORMANCE_GC_FLAGS_ALL_EXTERNAL_MEMORY: 32,
  NODE_PERFORMANCE_GC_FLAGS_SCHEDULE_IDLE: 64,
});

var perfHooks = {
  Performance,
  PerformanceEntry,
  PerformanceMark,
  PerformanceMeasure,
  PerformanceObserver,
  PerformanceObserverEntryList,
  PerformanceResourceTiming,
  monitorEventLoopDelay,
  createHistogram,
  performance,
  constants,
};
// Globals only: node:perf_hooks does not export these.
perfHooks.@performanceTimingClass = PerformanceTiming;
perfHooks.@performanceServerTimingClass = PerformanceServerTiming;
export default perfHooks;
