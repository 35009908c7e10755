// Waiting at the prompt: descriptor 0 is registered with the session's event loop, and the loop
// turns (timers, intervals, immediates, I/O callbacks) until a key or a line arrives, as the loop
// of a running script would.

#include "cli/repl/repl.h"

#if KIV_HAVE_ENGINE

#include "engine/engine_pch.h"

#include "sys/output.h"
#include "vm/event_loop.h"
#include "vm/io/file_poll.h"
#include "io/loop/socket_loop.h"
#include "vm/virtual_machine.h"

namespace kiv::repl {

void Repl::wait_for_input()
{
    if (!vm || !vm->event_loop || !vm->event_loop_handle)
        return;
    EventLoop* loop = vm->event_loop;
    SocketLoop& sockets = *vm->event_loop_handle;
    // No owner takes the poll's events: the poll layer records them in its flags, which the loop
    // below reads.
    if (!input_poll)
        input_poll = FilePoll::init(vm, FilePoll::LoopKind::script, input.fd, 0, nullptr, PollOwnerTag::none);
    input_poll->flags &= ~(FilePoll::readable | FilePoll::hup);
    // A descriptor the loop cannot watch (closed) is read at once, which reports its end.
    if (!input_poll->register_with_fd(sockets, FilePoll::Kind::readable, FilePoll::Mode::dispatch, input.fd))
        return;
    // Counted as an active handle, so the loop's wait sleeps until the input or a due timer.
    input_poll->ref(sockets);
    auto readable = [&] { return input_poll->has(FilePoll::readable) || input_poll->has(FilePoll::hup); };
    while (!readable()) {
        loop->run_turn(TurnMode::no_wait);
        if (readable())
            break;
        loop->run_turn(TurnMode::wait_settling);
        if (Output::is_buffering_enabled())
            Output::flush();
    }
    input_poll->unref(sockets);
}

void Repl::stop_waiting_for_input()
{
    if (!input_poll || !vm)
        return;
    input_poll->deinit(vm, true);
    input_poll = nullptr;
}

}  // namespace kiv::repl

#endif
