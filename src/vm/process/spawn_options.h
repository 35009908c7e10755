#pragma once
// The options of Kiv.spawn and Kiv.spawnSync as spawn_sync::Options, and what both hand back to
// script. Engine-facing; every reader returns false with the exception pending.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <JavaScriptCore/JSCJSValue.h>

#include "sys/spawn_sync.h"

namespace JSC {
class JSGlobalObject;
class JSObject;
}

namespace kiv::process_detail {

void throw_type_error(JSC::JSGlobalObject* global, std::string_view message);
bool utf8_of(JSC::JSGlobalObject* global, JSC::JSValue value, std::string& out);
JSC::JSValue get(JSC::JSGlobalObject* global, JSC::JSObject* object, ASCIILiteral name);

// `cmd`: a non-empty array of strings without NUL bytes.
bool read_command(JSC::JSGlobalObject* global, JSC::JSValue value, spawn_sync::Options& options);
// cwd, env, stdio (and stdin/stdout/stderr), timeout, maxBuffer, killSignal, argv0, detached.
bool read_options(JSC::JSGlobalObject* global, JSC::JSObject* object, spawn_sync::Options& options);
// Without an env given, the environment the script sees (process.env with its changes, a worker's
// own): the map's entries, or nothing (our own block) while the map is unchanged.
void default_environment(JSC::JSGlobalObject* global, spawn_sync::Options& options);
// A signal name ("SIGTERM") or number.
bool read_signal(JSC::JSGlobalObject* global, JSC::JSValue value, int& signal);

// A Buffer of the bytes (a Uint8Array before the Buffer class exists).
JSC::JSValue bytes_value(JSC::JSGlobalObject* global, std::span<const uint8_t> bytes);

// Node's error for a program that did not start: "<syscall> nope ENOENT", with errno, code,
// syscall, path and spawnargs.
void throw_start_error(JSC::JSGlobalObject* global, const SysError& failure, const spawn_sync::Options& options, std::string_view syscall);

}  // namespace kiv::process_detail
