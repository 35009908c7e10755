#include "net/loop_hold.h"

#include "engine/global_object.h"
#include "io/loop/socket_loop.h"
#include "vm/virtual_machine.h"

namespace kiv::net {

void hold_event_loop(Host::GlobalObject* global, bool on)
{
    VirtualMachine* machine = global->virtualMachine();
    SocketLoop* loop = machine ? machine->event_loop_handle : nullptr;
    if (loop)
        loop->hold(on);
}

}  // namespace kiv::net
