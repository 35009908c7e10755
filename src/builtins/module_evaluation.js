// The module loader's evaluation steps, installed over the engine's own on every global object's
// loader (module/module_evaluation_steps.h). The engine awaits a module's dependencies one after
// the other, so a sibling that does not wait for anything still waited for an earlier sibling's
// top-level await, and an import() of a module still in its top-level await settled at once. These
// follow the language's algorithm instead: dependencies are walked depth first, strongly connected
// components finish together, a module runs as soon as its own asynchronous dependencies are done,
// and a failed evaluation is remembered and thrown again. Each function is a method of the loader
// (`this`); the fields live on the registry entries.
//
// Entry fields: evalStatus (1 evaluating, 2 evaluating-async, 3 evaluated; absent: not started),
// dfsIndex, dfsAncestorIndex, cycleRoot, hasTLA (set by link), asyncEvaluation (waiting for or in
// its top-level await), asyncOrder, pendingAsyncDependencies, asyncParentModules, hasEvaluationError,
// evaluationError, topLevelCapability. `evaluated` stays as the engine sets it: true from the start
// of the evaluation on.

// The engine's link step, keeping whether the module itself has top-level await.
// @private
function link(entry, fetcher) {
  "use strict";
  if (entry.state < @ModuleLink)
    @throwTypeError("Requested module is not instantiated yet.");
  if (!entry.linkSucceeded)
    throw entry.linkError;
  if (entry.state === @ModuleReady)
    return;
  @setStateToMax(entry, @ModuleReady);
  try {
    var hasAsyncDependency = false;
    var dependencies = entry.dependencies;
    for (var i = 0, length = dependencies.length; i < length; ++i) {
      var dependency = dependencies[i];
      this.link(dependency, fetcher);
      hasAsyncDependency ||= dependency.isAsync;
    }
    entry.hasTLA = !!this.moduleDeclarationInstantiation(entry.module, fetcher);
    entry.isAsync = entry.hasTLA || hasAsyncDependency;
  } catch (error) {
    entry.linkSucceeded = false;
    entry.linkError = error;
    throw error;
  }
}

// Evaluates the entry and what it imports. Returns nothing when everything ran synchronously, a
// promise when some module waits (settled when the entry's component is done), and throws the
// evaluation error of a module that failed synchronously or earlier.
// @private
function moduleEvaluation(entry, fetcher) {
  "use strict";
  var module = entry;
  if (module.evalStatus >= 2 && module.cycleRoot)
    module = module.cycleRoot;
  if (module.hasEvaluationError)
    throw module.evaluationError;
  if (module.topLevelCapability)
    return module.topLevelCapability.promise;
  var status = module.evalStatus;
  if (status === 3 || status === 1 || (status === @undefined && module.evaluated))
    return;
  if (status === @undefined) {
    var stack = [];
    try {
      this.innerModuleEvaluation(module, stack, 0, fetcher);
    } catch (error) {
      for (var i = 0, length = stack.length; i < length; ++i) {
        var failed = stack[i];
        // Its own root: a module it waits for may still finish later and look up the failure
        // through the root (gatherAvailableAncestors).
        failed.cycleRoot = failed;
        failed.evalStatus = 3;
        failed.hasEvaluationError = true;
        failed.evaluationError = error;
      }
      throw error;
    }
    if (!module.asyncEvaluation)
      return;
    if (module.hasEvaluationError)
      throw module.evaluationError;
  }
  var capability = @newPromiseCapability(@InternalPromise);
  module.topLevelCapability = capability;
  return capability.promise;
}

// One module of the depth-first walk; returns the next index.
// @private
function innerModuleEvaluation(module, stack, index, fetcher) {
  "use strict";
  var status = module.evalStatus;
  if (status === @undefined && module.evaluated) {
    // Evaluated by the engine's own steps before these were installed.
    module.evalStatus = status = 3;
    module.cycleRoot = module;
  }
  if (status >= 2) {
    if (module.hasEvaluationError)
      throw module.evaluationError;
    return index;
  }
  if (status === 1)
    return index;
  module.evalStatus = 1;
  module.evaluated = true;
  module.dfsIndex = index;
  module.dfsAncestorIndex = index;
  module.pendingAsyncDependencies = 0;
  ++index;
  @putByValDirect(stack, stack.length, module);

  var dependencies = module.dependencies;
  for (var i = 0, length = dependencies.length; i < length; ++i) {
    var required = dependencies[i];
    index = this.innerModuleEvaluation(required, stack, index, fetcher);
    if (required.evalStatus === 1) {
      // Still on the stack: a member of this module's component.
      if (required.dfsAncestorIndex < module.dfsAncestorIndex)
        module.dfsAncestorIndex = required.dfsAncestorIndex;
    } else {
      required = required.cycleRoot;
      if (required.hasEvaluationError)
        throw required.evaluationError;
    }
    if (required.asyncEvaluation) {
      module.pendingAsyncDependencies++;
      if (!required.asyncParentModules)
        required.asyncParentModules = [];
      @putByValDirect(required.asyncParentModules, required.asyncParentModules.length, module);
    }
  }

  if (module.pendingAsyncDependencies > 0 || module.hasTLA) {
    module.asyncEvaluation = true;
    this.asyncEvaluationCount = (this.asyncEvaluationCount | 0) + 1;
    module.asyncOrder = this.asyncEvaluationCount;
    if (module.pendingAsyncDependencies === 0)
      this.executeAsyncModule(module, fetcher);
  } else
    this.evaluate(module.key, module.module, fetcher);

  if (module.dfsAncestorIndex === module.dfsIndex) {
    while (true) {
      var member = stack[stack.length - 1];
      stack.length = stack.length - 1;
      member.evalStatus = member.asyncEvaluation ? 2 : 3;
      member.cycleRoot = module;
      if (member === module)
        break;
    }
  }
  return index;
}

// Runs a module with top-level await; its body starts now and goes on after each await. Its end is
// handled a turn later, as a reaction to its completion would be: never inside the walk that
// started it. Each await of the body resumes it straight from the await's reaction job, with the
// module's record as the reaction's context (what an async stack trace looks for): one call into
// the body per await, as an async function's await is, rather than a resumed async function of
// the loader that awaits for the body on top of it. Jobs and their order are those of such an
// async function.
// @private
// @recursive
function executeAsyncModule(module, fetcher) {
  "use strict";
  var loader = this;
  var record = module.module;
  var failure;
  var ended = () => {
    // Thrown from here, an error would reach the event loop; the loader's own steps do not throw.
    try {
      loader.asyncModuleExecutionFulfilled(module, fetcher);
    } catch {}
  };
  var failed = () => {
    try {
      loader.asyncModuleExecutionRejected(module, failure);
    } catch {}
  };
  var onFulfilled;
  var onRejected;
  var started = false;
  var resume = (value, resumeMode) => {
    var awaitedValue;
    // Only the body's first entry goes through the loader's evaluate hook. A resume is a call into
    // the body's code (the two last arguments are the body's own, filled in on the way), which
    // keeps its code until endModuleBody.
    if (started) {
      try {
        awaitedValue = loader.resumeModule(record, value, resumeMode, @undefined, @undefined);
      } catch (error) {
        failure = loader.endModuleBody(record, error);
        @resolveWithoutPromiseForAsyncAwait(@undefined, failed, failed, @undefined);
        return;
      }
    } else {
      started = true;
      try {
        awaitedValue = loader.evaluate(module.key, record, fetcher, value, resumeMode);
      } catch (error) {
        failure = error;
        @resolveWithoutPromiseForAsyncAwait(@undefined, failed, failed, @undefined);
        return;
      }
    }
    if (@getAbstractModuleRecordInternalField(record, @abstractModuleRecordFieldState) == @GeneratorStateExecuting) {
      loader.endModuleBody(record);
      @resolveWithoutPromiseForAsyncAwait(@undefined, ended, ended, @undefined);
      return;
    }
    @resolveWithoutPromiseForAsyncAwait(awaitedValue, onFulfilled, onRejected, record);
  };
  onFulfilled = (value) => resume(value, @GeneratorResumeModeNormal);
  onRejected = (error) => resume(error, @GeneratorResumeModeThrow);
  resume(@undefined, @GeneratorResumeModeNormal);
}

// A module's asynchronous evaluation ended: the modules that waited only for it run now, in the
// order their evaluation began.
// @private
function asyncModuleExecutionFulfilled(module, fetcher) {
  "use strict";
  if (module.evalStatus === 3)
    return;
  module.asyncEvaluation = false;
  module.evalStatus = 3;
  if (module.topLevelCapability)
    module.topLevelCapability.resolve.@call(@undefined, @undefined);
  var ready = [];
  this.gatherAvailableAncestors(module, ready);
  for (var i = 1, length = ready.length; i < length; ++i) {
    var moving = ready[i];
    var j = i;
    for (; j > 0 && ready[j - 1].asyncOrder > moving.asyncOrder; --j)
      ready[j] = ready[j - 1];
    ready[j] = moving;
  }
  for (var i = 0, length = ready.length; i < length; ++i) {
    var next = ready[i];
    if (next.evalStatus === 3)
      continue;
    if (next.hasTLA) {
      this.executeAsyncModule(next, fetcher);
      continue;
    }
    try {
      this.evaluate(next.key, next.module, fetcher);
    } catch (error) {
      this.asyncModuleExecutionRejected(next, error);
      continue;
    }
    next.asyncEvaluation = false;
    next.evalStatus = 3;
    if (next.topLevelCapability)
      next.topLevelCapability.resolve.@call(@undefined, @undefined);
  }
}

// Adds to `ready` the waiting modules whose last pending dependency was `module`, and through the
// ones without top-level await of their own, theirs.
// @private
function gatherAvailableAncestors(module, ready) {
  "use strict";
  var parents = module.asyncParentModules;
  if (!parents)
    return;
  for (var i = 0, length = parents.length; i < length; ++i) {
    var parent = parents[i];
    var listed = false;
    for (var j = 0, count = ready.length; j < count; ++j) {
      if (ready[j] === parent) {
        listed = true;
        break;
      }
    }
    if (listed || parent.cycleRoot.hasEvaluationError)
      continue;
    if (--parent.pendingAsyncDependencies === 0) {
      @putByValDirect(ready, ready.length, parent);
      if (!parent.hasTLA)
        this.gatherAvailableAncestors(parent, ready);
    }
  }
}

// A module's asynchronous evaluation failed: it and every module waiting for it keep the error.
// @private
function asyncModuleExecutionRejected(module, error) {
  "use strict";
  if (module.evalStatus === 3)
    return;
  module.hasEvaluationError = true;
  module.evaluationError = error;
  module.evalStatus = 3;
  var parents = module.asyncParentModules;
  if (parents) {
    for (var i = 0, length = parents.length; i < length; ++i)
      this.asyncModuleExecutionRejected(parents[i], error);
  }
  if (module.topLevelCapability)
    module.topLevelCapability.reject.@call(@undefined, error);
}
