#pragma once
// fs.watch's native half: watches of paths on the process-wide directory watch loop (inotify),
// whose events reach the script thread as event-loop tasks and are handed to the watch's
// function as (kind, path) or ("error", error). A watch is known to script by a number; `watch`,
// `unwatch` and `refWatch` are functions of the file-system binding. Engine-facing.

namespace JSC {
class JSGlobalObject;
class JSObject;
}

namespace kiv::node_fs {

// Puts watch(path, recursive, persistent, listener) -> id, unwatch(id) and refWatch(id, keep) on
// the binding object.
void install_watch_functions(JSC::JSGlobalObject* global, JSC::JSObject* binding);

}  // namespace kiv::node_fs
