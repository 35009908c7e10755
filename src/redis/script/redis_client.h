#pragma once
// RedisClient: the script face of a Redis connection (redis/redis_connection.h). It turns script
// arguments into command bytes, keeps the promise of every pending command in send order, turns
// replies into script values, and holds the listener maps of subscriber mode. Kiv.RedisClient is
// its constructor and Kiv.redis a default client made from the environment.

#include <deque>
#include <memory>

#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/Weak.h>

#include "engine/generated/generated_class.h"
#include "net/loop_hold.h"
#include "redis/redis_connection.h"

namespace JSC {
class CallFrame;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::redis_script {

enum class CommandRow : uint16_t {
#define KIV_REDIS_COMMAND(name, member, length, command, form, flags, label0, label1, label2, failure) member,
#include "redis/script/redis_commands.def"
#undef KIV_REDIS_COMMAND
};

class RedisClient final : public redis::Listener {
public:
    RedisClient(Host::GlobalObject* global, redis::Settings settings);
    ~RedisClient() override;

    static HostCallResult constructor(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);

    EncodedJSValue get_buffered_amount(JSC::JSGlobalObject* global);
    EncodedJSValue get_connected(JSC::JSGlobalObject* global);
    HostCallResult connect(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    HostCallResult close(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    HostCallResult duplicate(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

#define KIV_REDIS_COMMAND(name, member, length, command, form, flags, label0, label1, label2, failure) \
    HostCallResult member(JSC::JSGlobalObject* global, JSC::CallFrame* frame) { return run(CommandRow::member, global, frame); }
#include "redis/script/redis_commands.def"
#undef KIV_REDIS_COMMAND

    void finalize();
    size_t estimated_size() const;

    // Records the wrapper and gives it empty listener maps (constructor, duplicate, Kiv.redis).
    void adopt_wrapper(JSC::JSObject* wrapper);

    // redis::Listener
    void settle(const redis::Reply& reply, uint8_t flags) override;
    void confirm(bool removal, int64_t count) override;
    void reject(size_t count, redis::ErrorKind kind, std::string_view message) override;
    void message(const redis::Reply& reply, uint32_t channel, uint32_t payload, uint32_t pattern) override;
    void connected(const redis::Reply& hello) override;
    void closed() override;
    void reconnect_failed(std::string_view error_name) override;
    void hold_loop(bool on) override;
    void want_turn_flush(bool on) override;
    void enter_event() override;
    void exit_event() override;

    redis::Connection& connection() { return *m_connection; }

private:
    HostCallResult run(CommandRow row, JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    JSC::JSValue start_connect(JSC::JSGlobalObject* global);
    JSC::JSObject* wrapper() const;
    void resubscribe(JSC::JSGlobalObject* global, JSC::JSObject* self);
    void update_strength();

    Host::GlobalObject* m_global;
    std::unique_ptr<redis::Connection> m_connection;
    net::TurnFlush m_turn_flush;
    std::deque<JSC::Strong<JSC::JSPromise>> m_promises;
    JSC::Weak<JSC::JSObject> m_wrapper;
    JSC::Strong<JSC::JSObject> m_strong_wrapper;
    bool m_finalized = false;
    bool m_holding = false;
    bool m_connect_resolves_with_client = false;
    bool m_connected_before = false;

};

// Registers Kiv.RedisClient and Kiv.redis; once at start-up.
void register_kiv_redis();

}  // namespace kiv::redis_script
