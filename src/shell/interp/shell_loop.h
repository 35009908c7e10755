#pragma once
// The event loop an interpreter runs on: a script's event loop, or the mini loop of a `kiv exec`
// run. Shell code reaches the loop only through this record: keep-alive references, completions
// handed back from worker threads, and the owner of its descriptor polls. Engine-free.

#include <atomic>
#include <cstdint>

#include "vm/event_loop.h"
#include "vm/io/file_poll.h"
#include "vm/loop/mini_event_loop.h"

namespace kiv {
class SocketLoop;
class VirtualMachine;
}

namespace kiv::shell {

// A completion posted from any thread; runs on the loop's thread. Embedded in its owner's record.
struct LoopCompletion {
    void (*run)(LoopCompletion* completion) = nullptr;
    ConcurrentTask script_node;
    MiniTask mini_node;
};

// An owner of a descriptor poll (writer, reader, process exit); all shell polls share one owner tag
// and this record says where the event goes.
struct PollTarget {
    void (*on_event)(PollTarget* target, FilePoll* poll, int64_t data) = nullptr;
};

class ShellLoop {
public:
    static ShellLoop for_script(VirtualMachine* vm, EventLoop* loop) { return ShellLoop(vm, loop, nullptr); }
    static ShellLoop for_mini(MiniEventLoop* loop) { return ShellLoop(nullptr, nullptr, loop); }

    bool is_mini() const { return m_mini != nullptr; }
    MiniEventLoop* mini() const { return m_mini; }
    EventLoop* script() const { return m_script; }
    SocketLoop& socket_loop() const;

    // The owner a FilePoll of this loop is made with.
    void* poll_owner() const { return m_mini ? static_cast<void*>(m_mini) : static_cast<void*>(m_vm); }
    FilePoll::LoopKind poll_kind() const { return m_mini ? FilePoll::LoopKind::mini : FilePoll::LoopKind::script; }
    FilePoll* make_poll(int32_t fd, PollTarget* target) const;

    // Loop thread: a reference that keeps the loop (and so the process) turning.
    void ref() const;
    void unref() const;
    // Any thread.
    void post(LoopCompletion* completion) const;

    // Installs the task handler and poll owner once per process.
    static void register_handlers();

private:
    ShellLoop(VirtualMachine* vm, EventLoop* script, MiniEventLoop* mini)
        : m_vm(vm), m_script(script), m_mini(mini)
    {
    }
    VirtualMachine* m_vm = nullptr;
    EventLoop* m_script = nullptr;
    MiniEventLoop* m_mini = nullptr;
};

}  // namespace kiv::shell
