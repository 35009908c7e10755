#pragma once
// The hold that keeps a script thread's event loop running while native work it started is in
// flight (a DNS query, an open datagram socket, a fetch): one poll counted and one reference on the
// thread's socket loop. Engine-facing.

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::net {

// Takes (`on`) or gives back one hold on `global`'s event loop; nothing when the VM has no loop.
// Callers pair the calls themselves.
void hold_event_loop(Host::GlobalObject* global, bool on);

// The event loop's brackets around a native client's socket or timer event, so the microtasks its
// callbacks queue run when it ends.
void enter_loop_event(Host::GlobalObject* global);
void exit_loop_event(Host::GlobalObject* global);

// A native client's end-of-turn write: `run(owner)` once from the VM's deferred-task queue after
// the turn's microtasks, however many requests the turn queued.
class TurnFlush {
public:
    TurnFlush(void* owner, void (*run)(void*))
        : owner_(owner)
        , run_(run)
    {
    }
    // Posts the flush (once until it runs), or withdraws it unless it is running.
    void want(Host::GlobalObject* global, bool on);
    // Withdraws a posted flush; before the owner goes.
    void cancel(Host::GlobalObject* global);

private:
    static bool fire(void* context);
    void* owner_;
    void (*run_)(void*);
    bool posted_ = false;
    bool running_ = false;
};

// Deletes `object` on a later turn of the loop (at once without one): a collector's finalizer is
// no place to close sockets.
void destroy_on_later_turn(Host::GlobalObject* global, void* object, bool (*destroy)(void*));
template<typename T>
void destroy_on_later_turn(Host::GlobalObject* global, T* object)
{
    destroy_on_later_turn(global, object, [](void* context) {
        delete static_cast<T*>(context);
        return false;
    });
}

}  // namespace kiv::net
