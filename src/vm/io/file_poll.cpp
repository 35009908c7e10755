/*
 * Turns interest in a descriptor, process or port into kqueue registrations and brings each event
 * back to its owner. A poll is taken from the loop's store, registered with its own address in the
 * event's user data, and found again from that address when the event arrives; its flags then
 * record what fired before the owner's handler runs. The same flags remember which loop counts the
 * poll holds, so that each is taken and given back once. Tearing a poll down unregisters it first,
 * then frees it at once or, if it was ever registered, queues it for the loop's after-turn
 * callback.
 */
#include "vm/io/file_poll.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include "base/panic.h"
#include "vm/loop/mini_event_loop.h"
#include "io/loop/socket_loop.h"
#include "vm/virtual_machine.h"

namespace kiv {

namespace {

// Indexed by owner tag. Entry 0 stays null because register_owner refuses tag 0.
FilePoll::OwnerHandler owner_handlers[poll_owner_tag_count] = {};

// The socket loop hands the events of registrations with the polls' tag to the polls; registered
// during static initialisation, before any poll exists.
[[maybe_unused]] const bool tagged_handler_registered
    = (SocketLoop::register_tagged_handler(FilePoll::udata_tag, FilePoll::udata_tag_shift, FilePoll::on_kqueue_event), true);

// Packs the poll's address into the low 49 bits and the tag above them, so on_kqueue_event can
// split them again. This relies on polls being 8-byte aligned and their addresses fitting in 49
// bits; other address bits are masked away.
uint64_t tagged_udata(const FilePoll* poll)
{
    uint64_t address = reinterpret_cast<uint64_t>(poll) & ~uint64_t(7) & ((uint64_t(1) << FilePoll::udata_tag_shift) - 1);
    return address | (FilePoll::udata_tag << FilePoll::udata_tag_shift);
}

int16_t filter_of(FilePoll::Kind kind)
{
    switch (kind) {
    case FilePoll::Kind::readable: return plat::EVFILT_READ;
    case FilePoll::Kind::writable: return plat::EVFILT_WRITE;
    case FilePoll::Kind::process: return plat::EVFILT_PROC;
    case FilePoll::Kind::machport: return plat::EVFILT_MACHPORT;
    }
    panic_fmt("FilePoll: unknown interest kind %u", static_cast<unsigned>(kind));
}

// The bit that records the interest in flags. register_with_fd calls filter_of first, which panics
// on an unknown kind, so the 0 is not reached from there.
uint32_t interest_bit(FilePoll::Kind kind)
{
    switch (kind) {
    case FilePoll::Kind::readable: return FilePoll::poll_readable;
    case FilePoll::Kind::writable: return FilePoll::poll_writable;
    case FilePoll::Kind::process: return FilePoll::poll_process;
    case FilePoll::Kind::machport: return FilePoll::poll_machport;
    }
    return 0;
}

}  // namespace

// Tags 1 to 14 are accepted and others panic. A second registration for a tag replaces the first.
void FilePoll::register_owner(PollOwnerTag tag, OwnerHandler handler)
{
    auto index = static_cast<unsigned>(tag);
    if (index == 0 || index >= poll_owner_tag_count)
        panic_fmt("FilePoll: owner tag %u out of range", index);
    owner_handlers[index] = handler;
}

// loop_owner is untyped, so kind must match its real type: a wrong kind would read one class as
// the other.
SocketLoop& FilePoll::socket_loop_of(void* loop_owner, LoopKind kind)
{
    SocketLoop* loop = kind == LoopKind::mini ? static_cast<MiniEventLoop*>(loop_owner)->socket_loop() : static_cast<VirtualMachine*>(loop_owner)->event_loop_handle;
    if (!loop)
        panic_with_message("FilePoll: the loop has no socket loop");
    return *loop;
}

FilePollStore& FilePollStore::of(void* loop_owner, FilePoll::LoopKind kind)
{
    // The slot points into the loop owner itself, so a store made here is found by the next call.
    FilePollStore** slot = kind == FilePoll::LoopKind::mini ? &static_cast<MiniEventLoop*>(loop_owner)->file_poll_store() : &static_cast<VirtualMachine*>(loop_owner)->rare().file_polls;
    if (!*slot) {
        *slot = new (std::nothrow) FilePollStore();
        if (!*slot)
            panic_with_message("Out of memory");
    }
    return **slot;
}

void FilePollStore::release_now(FilePoll* poll)
{
    if (owns(poll)) {
        auto index = static_cast<unsigned>(poll - slots);
        // Slot 70, for example, is word 1, bit 6. Polls outside the array came from the allocator
        // and are deleted instead.
        used[index / 64] &= ~(uint64_t(1) << (index % 64));
    } else {
        delete poll;
    }
}

void FilePollStore::release_pending(void* context)
{
    auto* store = static_cast<FilePollStore*>(context);
    FilePoll* poll = store->pending_release_head;
    while (poll) {
        // Read before the release, which may delete the poll.
        FilePoll* following = poll->next;
        poll->next = nullptr;
        store->release_now(poll);
        poll = following;
    }
    store->pending_release_head = store->pending_release_tail = nullptr;
}

FilePoll* FilePoll::init(void* loop_owner, LoopKind kind, int32_t fd, uint32_t flags, void* owner, PollOwnerTag tag)
{
    FilePollStore& store = FilePollStore::of(loop_owner, kind);
    FilePoll* poll = nullptr;
    for (unsigned word = 0; word < 2 && !poll; ++word) {
        // A full word is skipped because counting the trailing zeros of 0 is undefined.
        if (store.used[word] == ~uint64_t(0))
            continue;
        // The lowest clear bit is the first free slot: with word 0 full and word 1 holding binary
        // 0111, bit 3 is taken, giving slot 67.
        unsigned bit = static_cast<unsigned>(__builtin_ctzll(~store.used[word]));
        store.used[word] |= uint64_t(1) << bit;
        poll = &store.slots[word * 64 + bit];
    }
    if (!poll) {
        poll = new (std::nothrow) FilePoll();
        if (!poll)
            panic_with_message("Out of memory");
    }
    // Every field is set again, since a reused slot still holds values from its previous use.
    poll->owner = owner;
    poll->owner_tag = tag;
    poll->next = nullptr;
    poll->fd = fd;
    poll->flags = flags;
    poll->generation = 0;
    poll->loop_kind = kind;
    return poll;
}

// Gives back only the counts the flags say are held, then clears those flags, so a second call
// changes nothing.
void FilePoll::release_counters(SocketLoop& loop)
{
    if (has(counted_poll) && loop.num_polls)
        --loop.num_polls;
    if (has(counted_active))
        loop.unref();
    flags &= ~(counted_poll | counted_active | keeps_alive);
}

Maybe<void> FilePoll::register_with_fd(SocketLoop& loop, Kind kind, Mode mode, int32_t descriptor)
{
    if (descriptor < 0)
        panic_fmt("FilePoll: negative descriptor %d", descriptor);
    uint16_t kernel_flags = 0;
    switch (mode) {
    case Mode::keep:
        kernel_flags = has(one_shot) ? (plat::EV_ADD | plat::EV_ONESHOT) : plat::EV_ADD;
        break;
    case Mode::dispatch:
        // Dispatch also sets one_shot, which is what makes on_kqueue_event mark the poll
        // needs_rearm after an event.
        flags |= one_shot;
        kernel_flags = plat::EV_ADD | plat::EV_ENABLE | plat::EV_DISPATCH;
        break;
    case Mode::one_shot:
        flags |= one_shot;
        kernel_flags = plat::EV_ADD | plat::EV_ONESHOT;
        break;
    }
    plat::kevent64_s change {};
    change.ident = static_cast<uint64_t>(descriptor);
    change.filter = filter_of(kind);
    change.flags = kernel_flags;
    change.fflags = kind == Kind::process ? plat::NOTE_EXIT : 0;
    change.udata = tagged_udata(this);
    change.ext[0] = generation;
    int result;
    do {
        result = plat::kevent64(loop.kqueue_fd(), &change, 1, nullptr, 0, plat::KEVENT_FLAG_ERROR_EVENTS, nullptr);
    } while (result < 0 && errno == EINTR);
    flags |= ever_registered;
    if (result < 0 && errno != 0) {
        int error = errno;
        // A failed registration also gives up counts held from an earlier successful one, and the
        // wish to keep the loop alive.
        release_counters(loop);
        return fail(SysError::from_errno(error, SyscallTag::kqueue));
    }
    // Registering again, to re-arm or to add a second interest, must not count the poll twice.
    if (!has(counted_poll)) {
        ++loop.num_polls;
        flags |= counted_poll;
    }
    if (has(keeps_alive)) {
        if (!has(counted_active))
            loop.ref();
        flags |= counted_poll | counted_active;
    }
    flags |= interest_bit(kind);
    flags &= ~needs_rearm;
    return {};
}

Maybe<void> FilePoll::unregister_with_fd(SocketLoop& loop, int32_t descriptor, bool force)
{
    if (!is_registered())
        return {};
    if (has(needs_rearm) && !force) {
        // The kernel dropped the fired registration itself.
        flags &= ~interest_bits;
        release_counters(loop);
        return {};
    }
    plat::kevent64_s changes[2] {};
    int count = 1;
    // With both read and write interest this picks read, and the second change below removes
    // write.
    int16_t filter = has(poll_readable) ? plat::EVFILT_READ : has(poll_writable) ? plat::EVFILT_WRITE : has(poll_process) ? plat::EVFILT_PROC : plat::EVFILT_MACHPORT;
    changes[0].ident = static_cast<uint64_t>(descriptor);
    changes[0].filter = filter;
    changes[0].flags = plat::EV_DELETE;
    changes[0].udata = tagged_udata(this);
    if (has(poll_readable) && has(poll_writable)) {
        changes[1] = changes[0];
        changes[1].filter = plat::EVFILT_WRITE;
        count = 2;
    }
    plat::kevent64_s errors[2] {};
    // With KEVENT_FLAG_ERROR_EVENTS only failed changes are returned, so result is the number of
    // entries in errors and 0 means full success.
    int result = plat::kevent64(loop.kqueue_fd(), changes, count, errors, count, plat::KEVENT_FLAG_ERROR_EVENTS, nullptr);
    Maybe<void> outcome;
    if (result < 0) {
        outcome = fail(SysError::from_errno(errno, SyscallTag::kevent));
    } else {
        for (int i = 0; i < result; ++i) {
            if (!(errors[i].flags & plat::EV_ERROR) || errors[i].data == 0)
                continue;
            // The code is accepted with either sign. ENOENT and EBADF mean the registration is
            // already gone, which counts as success; values outside 1 to 106 are reported as
            // EINVAL.
            int64_t code = errors[i].data < 0 ? -errors[i].data : errors[i].data;
            if (code == ENOENT || code == EBADF)
                continue;
            if (code < 1 || code > 106)
                code = EINVAL;
            outcome = fail(SysError::from_errno(static_cast<int>(code), SyscallTag::kevent));
            break;
        }
    }
    // After a real failure the interest bits stay, so is_registered still returns true, while the
    // counts are given back either way.
    if (outcome)
        flags &= ~(interest_bits | one_shot | needs_rearm);
    release_counters(loop);
    return outcome;
}

void FilePoll::deinit(void* loop_owner, bool force)
{
    SocketLoop& loop = socket_loop_of(loop_owner, loop_kind);
    (void)unregister_with_fd(loop, fd, force);
    // Read before flags is cleared below. Unregistering has to come earlier still, as it needs fd
    // and the interest bits.
    bool was_registered = has(ever_registered);
    LoopKind kind = loop_kind;
    owner = nullptr;
    owner_tag = PollOwnerTag::none;
    fd = no_fd;
    flags = 0;
    FilePollStore& store = FilePollStore::of(loop_owner, kind);
    if (!was_registered) {
        store.release_now(this);
        return;
    }
    // The kernel may still report this poll in the current turn's events.
    flags |= ignore_updates;
    // Appended at the tail, so polls are released in the order they were torn down. Setting the
    // callback again for each poll is harmless, because it always names the same function and
    // store.
    next = nullptr;
    if (store.pending_release_tail)
        store.pending_release_tail->next = this;
    else
        store.pending_release_head = this;
    store.pending_release_tail = this;
    if (kind == LoopKind::mini) {
        static_cast<MiniEventLoop*>(loop_owner)->set_after_tick(&FilePollStore::release_pending, &store);
    } else {
        auto* vm = static_cast<VirtualMachine*>(loop_owner);
        vm->after_event_loop_callback = &FilePollStore::release_pending;
        vm->after_event_loop_context = &store;
        vm->has_after_event_loop_context = 1;
    }
}

void FilePoll::ref(SocketLoop& loop)
{
    // counted_active keeps repeated calls, or a call before registration, from taking a second
    // reference on the loop.
    if (!has(counted_active))
        loop.ref();
    flags |= keeps_alive | counted_active;
}

void FilePoll::unref(SocketLoop& loop)
{
    if (has(counted_active))
        loop.unref();
    // Clearing keeps_alive as well stops a later registration from taking the reference again.
    flags &= ~(keeps_alive | counted_active);
}

void FilePoll::on_kqueue_event(SocketLoop*, const plat::kevent64_s& event)
{
    if ((event.udata >> udata_tag_shift) != udata_tag)
        return;
    auto* poll = reinterpret_cast<FilePoll*>(event.udata & ((uint64_t(1) << udata_tag_shift) - 1));
    if (poll->has(ignore_updates))
        return;
    uint32_t fired = 0;
    switch (event.filter) {
    case plat::EVFILT_READ:
        fired = readable | ((event.flags & plat::EV_EOF) ? hup : 0);
        break;
    case plat::EVFILT_WRITE:
        fired = writable | ((event.flags & plat::EV_EOF) ? hup : 0);
        break;
    case plat::EVFILT_PROC:
        fired = process;
        break;
    case plat::EVFILT_MACHPORT:
        fired = machport;
        break;
    default:
        break;
    }
    uint32_t old = poll->flags;
    // Event bits are replaced, not accumulated, so the owner sees only this event. A one-shot read
    // poll with flags 0x85001 that reads end of file gets 0x110 added, then needs_rearm, making
    // 0x87111.
    uint32_t updated = fired | (old & ~(event_bits | ignore_updates));
    if ((old & one_shot) && !(old & needs_rearm))
        updated |= needs_rearm;
    poll->flags = updated;
    // Comes last, with the flags already stored: the handler may register again or tear down the
    // poll, and nothing here touches it afterwards.
    poll->on_update(event.data);
}

void FilePoll::on_update(int64_t data)
{
    auto index = static_cast<unsigned>(owner_tag);
    if (index >= poll_owner_tag_count)
        panic_fmt("FilePoll: owner tag %u out of range", index);
    // A poll with no owner drops its events quietly, whereas a valid tag without a handler panics.
    if (index == 0)
        return;
    OwnerHandler handler = owner_handlers[index];
    if (!handler)
        panic_fmt("FilePoll: an event for owner tag %u, whose owner is not built into this runtime", index);
    handler(this, data);
}

}  // namespace kiv
