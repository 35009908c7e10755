#pragma once
// A reference to either kind of event loop, so that shared code (file polls, pipe readers, spawn
// helpers) runs on a VM's script loop or on an engine-free mini loop alike. Engine-free.

#include <cstdint>

namespace kiv {

class EnvMap;
class EventLoop;
class MiniEventLoop;

class AnyEventLoop {
public:
    enum class Kind : uint8_t { Script, Mini };
    using IsDone = bool (*)(void* context);

    AnyEventLoop(EventLoop* loop) : m_kind(Kind::Script), m_script(loop) {}
    AnyEventLoop(MiniEventLoop* loop) : m_kind(Kind::Mini), m_mini(loop) {}

    Kind kind() const { return m_kind; }
    bool is_script() const { return m_kind == Kind::Script; }
    EventLoop* script() const { return m_kind == Kind::Script ? m_script : nullptr; }
    MiniEventLoop* mini() const { return m_kind == Kind::Mini ? m_mini : nullptr; }

    // One turn without blocking: a mini loop's tick; a script loop's tick and then the active
    // blocking step of the thread's VM.
    void tick(void* context);
    // Turns until `is_done(context)`; returns at once when it already is. A mini loop sleeps only
    // when nothing is queued.
    void tick_until(void* context, IsDone is_done);
    // The environment map of the VM or of the mini loop (fatal when a mini loop has none).
    EnvMap& env() const;

    friend bool operator==(const AnyEventLoop& a, const AnyEventLoop& b)
    {
        return a.m_kind == b.m_kind && (a.m_kind == Kind::Script ? a.m_script == b.m_script : a.m_mini == b.m_mini);
    }

private:
    Kind m_kind;
    union {
        EventLoop* m_script;
        MiniEventLoop* m_mini;
    };
};

} // namespace kiv
