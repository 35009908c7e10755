// The shell's use of either event loop: polls, keep-alive references and cross-thread completions.

#include "shell/interp/shell_loop.h"

#include <cstddef>

#include "io/loop/socket_loop.h"
#include "vm/task.h"

namespace kiv::shell {

SocketLoop& ShellLoop::socket_loop() const
{
    return FilePoll::socket_loop_of(poll_owner(), poll_kind());
}

FilePoll* ShellLoop::make_poll(int32_t fd, PollTarget* target) const
{
    return FilePoll::init(poll_owner(), poll_kind(), fd, 0, target, PollOwnerTag::shell_io_writer);
}

void ShellLoop::ref() const
{
    socket_loop().ref();
}

void ShellLoop::unref() const
{
    socket_loop().unref();
}

void ShellLoop::post(LoopCompletion* completion) const
{
    if (m_mini) {
        completion->mini_node.context = completion;
        completion->mini_node.callback = [](void* context, void*) {
            auto* done = static_cast<LoopCompletion*>(context);
            done->run(done);
        };
        m_mini->enqueue_task_concurrent(&completion->mini_node);
        return;
    }
    completion->script_node.owner = completion;
    completion->script_node.kind = task_kind::shell_task;
    completion->script_node.auto_delete = false;
    m_script->enqueue_task_concurrent(&completion->script_node);
}

static void on_poll_event(FilePoll* poll, int64_t data)
{
    auto* target = static_cast<PollTarget*>(poll->owner);
    target->on_event(target, poll, data);
}

void ShellLoop::register_handlers()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    FilePoll::register_owner(PollOwnerTag::shell_io_writer, on_poll_event);
    register_task_handler(task_kind::shell_task, [](void* owner, uint8_t, EventLoop&, VirtualMachine&, Host::GlobalObject*) {
        auto* done = static_cast<LoopCompletion*>(owner);
        done->run(done);
        return TaskRunResult::proceed;
    });
    // A queued completion at exit belongs to a task whose interpreter is going away with the
    // process: dropping the entry is the release.
    register_task_exit_release(task_kind::shell_task, [](void*, uint8_t) { return true; });
}

}  // namespace kiv::shell
