#pragma once
// The child's internal channel messages (the cluster modules' traffic, never seen by the script's
// 'message' listeners): one record per process. Messages that arrive before a handler exists wait
// in arrival order; a message whose `ack` names a registered sequence number goes to that send's
// callback instead of the handler. Main script thread only.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/js_value.h"

namespace kiv {
namespace Host {
class GlobalObject;
}

class IpcInternalMessages {
public:
    static IpcInternalMessages& get();

    // An internal message from the channel: dispatched now when a handler is set, queued otherwise.
    // `handle`: a handle passed with it (empty: none; the handler gets null).
    void on_message(Host::GlobalObject* global, EncodedJSValue message, EncodedJSValue handle = js_value::empty);
    // Records the target (`this` of the calls) and the handler, then dispatches the queued
    // messages in order; a dispatch that throws drops the rest.
    void set_handler(Host::GlobalObject* global, EncodedJSValue target, EncodedJSValue handler);
    // The sequence number of the next internal send, with its callback (empty: none).
    uint32_t next_sequence(EncodedJSValue callback);
    // At disconnect: everything queued, registered or held goes.
    void drop();

    size_t queued() const { return queued_.size(); }

private:
    // False when the call threw (reported as uncaught).
    bool dispatch(Host::GlobalObject* global, EncodedJSValue message, EncodedJSValue handle);

    struct Queued {
        EncodedJSValue message;
        EncodedJSValue handle;
    };
    std::vector<Queued> queued_;  // protected
    EncodedJSValue target_ = js_value::empty;
    EncodedJSValue handler_ = js_value::empty;
    std::unordered_map<uint32_t, EncodedJSValue> acknowledgements_;  // protected, or empty
    uint32_t sequence_ = 0;
};

}  // namespace kiv
