#pragma once
// The scripts a global object's engine compiled, told to watchers (node:inspector's sessions with
// the Debugger domain on): first those still alive when the watcher starts, then each one as the
// engine parses it. The engine tells only a debugger attached to the global object, so while
// someone watches and no debugger is attached a quiet one is (no breakpoints, never pauses); the
// inspector's own debugger takes the watchers over when it attaches. Engine-facing; one thread
// per global object, as the engine's.

namespace JSC {
class Debugger;
class JSGlobalObject;
class SourceProvider;
}

namespace kiv::script_watch {

class Watcher {
public:
    virtual ~Watcher() = default;
    // May run script; a script that this one compiles is told after it returns.
    virtual void script_parsed(JSC::SourceProvider& provider) = 0;
};

// Tells `watcher` the scripts alive in the heap, by ascending source id, then every new one until
// `remove_watcher`.
void add_watcher(JSC::JSGlobalObject& global, Watcher& watcher);
void remove_watcher(JSC::JSGlobalObject& global, Watcher& watcher);

// The inspector's debugger is about to attach to `global`: the watchers move to it, and the quiet
// debugger leaves.
void debugger_attaching(JSC::JSGlobalObject& global, JSC::Debugger& debugger);
// It has attached: the scripts it listed on attaching were old ones; what it reports now is new.
void debugger_attached(JSC::JSGlobalObject& global);
// Whether `debugger` is the quiet one that listens for the watchers of `global`.
bool is_quiet_debugger(JSC::JSGlobalObject& global, JSC::Debugger& debugger);
// `debugger` is being destroyed: the watchers forget it (it no longer reports).
void debugger_destroyed(JSC::Debugger& debugger);

}  // namespace kiv::script_watch
