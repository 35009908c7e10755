#pragma once
// Two small callbacks that script-facing code hands to native walkers and tasks: the key-presence
// visitor of the expectation that an object has every expected key, and the settlement of the
// promise that an asynchronous file write returned. Script-thread only.

#include <cstdint>
#include <variant>

#include "engine/js_value.h"
#include "engine/strong.h"
#include "sys/system_error.h"

namespace kiv {

struct KeySearch {
    JSC::JSGlobalObject* global = nullptr;
    EncodedJSValue key = js_value::undefined; // the key looked for
    bool* found = nullptr;

    // Sets *found when `key` is the key looked for (the same value, or equal under ===). Returns the
    // comparison outcome; with an exception pending the flag is left alone.
    static bool visit(KeySearch* state, JSC::JSGlobalObject* global, EncodedJSValue key);
};

struct WritePromiseHolder {
    Strong promise;
    JSC::JSGlobalObject* global = nullptr;

    // The write's outcome: bytes written, or the failure.
    using Outcome = std::variant<uint64_t, SystemError>;
    // Settles and frees the holder (made with new). False when settling left an exception pending.
    static bool settle(WritePromiseHolder* holder, Outcome outcome);
};

}
