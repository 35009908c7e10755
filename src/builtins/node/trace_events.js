// node:trace_events: Tracing objects that add categories to the process's trace-event recorder
// (sys/trace_agent.h) while enabled, over @lazy(trace_events_binding). The recorder belongs to the
// process, so worker threads cannot load the module, as in node.
var { validateObject, validateString } = require("internal:validators");
var { nodeError } = require("internal:errors");

if (!@lazy(worker_start_data)[3])
  throw nodeError(Error, "ERR_TRACE_EVENTS_UNAVAILABLE", "Trace events are unavailable");

var binding = @lazy(trace_events_binding);
var ArrayPrototypeJoin = Array.prototype.join;
var ArrayIsArray = Array.isArray;

var kMaxTracingCount = 10;
var enabledTracingObjects = new Set();

// Resources are traced through an async hook of node:async_hooks, on while "node.async_hooks" is
// recorded.
var asyncHooksTraced = false;
function syncAsyncHookTracing() {
  var on = binding.isEnabled("node.async_hooks");
  if (on === asyncHooksTraced)
    return;
  require("node:async_hooks");
  asyncHooksTraced = on;
  @lazy(async_resource_state).setTraceHookEnabled(on);
}

// State lives under enumerable symbol keys, as node keeps it: inspection past the depth limit
// reads an object with keys, `[Tracing]`. The handle is the list handed to the recorder.
var kHandle = Symbol("handle"), kCategories = Symbol("categories"), kEnabled = Symbol("enabled");

class Tracing {
  constructor(categories) {
    this[kHandle] = ArrayPrototypeJoin.@call(categories, ",");
    this[kCategories] = categories;
    this[kEnabled] = false;
  }

  enable() {
    if (this[kEnabled])
      return;
    this[kEnabled] = true;
    binding.enableCategories(this[kHandle]);
    syncAsyncHookTracing();
    enabledTracingObjects.add(this);
    if (enabledTracingObjects.size > kMaxTracingCount) {
      process.emitWarning("Possible trace_events memory leak detected. There are more than " +
        kMaxTracingCount + " enabled Tracing objects.");
    }
  }

  disable() {
    if (!this[kEnabled])
      return;
    this[kEnabled] = false;
    binding.disableCategories(this[kHandle]);
    syncAsyncHookTracing();
    enabledTracingObjects.delete(this);
  }

  get enabled() {
    return this[kEnabled];
  }

  get categories() {
    return ArrayPrototypeJoin.@call(this[kCategories], ",");
  }

  [Symbol.for("nodejs.util.inspect.custom")](depth, options, inspect) {
    if (typeof depth === "number" && depth < 0)
      return this;
    return "Tracing " + inspect({ enabled: this.enabled, categories: this.categories }, options);
  }
}

function createTracing(options) {
  validateObject(options, "options");
  var categories = options.categories;
  if (!ArrayIsArray(categories))
    throw @makeErrorWithCode(ERR_INVALID_ARG_TYPE, "options.categories", "Array", categories);
  for (var i = 0; i < categories.length; i++)
    validateString(categories[i], "options.categories[" + i + "]");
  if (categories.length <= 0)
    throw nodeError(TypeError, "ERR_TRACE_EVENTS_CATEGORY_REQUIRED", "At least one category is required");
  return new Tracing(categories.slice());
}

function getEnabledCategories() {
  return binding.getEnabledCategories();
}

syncAsyncHookTracing();

export default {
  createTracing,
  getEnabledCategories,
};
