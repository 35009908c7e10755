/*
 * Plays the part of the socket layer for a socket whose kind is the IPC one, with no real
 * connection. A Socket is filled in by hand with a channel as its owner, and the callbacks looked
 * up for that kind are called directly. Bytes pass through the channel to the owner's on_message
 * hook, which stores the message as JSON text. Descriptors take the same path, and fcntl tells
 * from outside which of them are still open.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSONObject.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "vm/ipc/ipc_channel.h"
#include "../io/fake_socket_layer.h"
#include "vm/process/process_object.h"
#include "vm/virtual_machine.h"

#include "main_thread_vm.h"

namespace kiv::sockets {

namespace {

std::vector<std::string> channel_messages;

TEST(SocketKinds, TheChannelKindFeedsTheChannelAndKeepsOnlyTheLastDescriptor)
{
    // When a VM exists already it is reused; otherwise the globals are registered before the new
    // one is made.
    VirtualMachine* vm = VirtualMachine::get();
    if (!vm) {
        process::register_globals();
        Host::register_kiv_namespace();
        vm = vm_test::new_main_thread_vm(process::fill_runtime_hooks);
    }
    JSC::JSLockHolder lock(*vm->engine_vm);
    vm->event_loop->ensure_waker();
    install_fake_socket_access();
    register_ipc_channel_operations();  // done by the runtime's start-up already: the same kind
    ASSERT_NE(ipc_socket_kind(), invalid_kind);
    IpcOwner owner;
    owner.global = vm->global;
    // The hook captures nothing, so its results go to a vector at namespace level.
    owner.on_message = [](IpcChannel&, IpcMessageKind, EncodedJSValue value) {
        channel_messages.push_back(JSC::JSONStringify(VirtualMachine::get()->global, bridge::decode(value), 0).utf8().data());
    };
    IpcChannel* channel = IpcChannel::create(*vm, IpcMode::json, owner);
    Socket socket;
    socket.kind = ipc_socket_kind();
    socket.owner = channel;
    const SocketKindCallbacks& table = callbacks_of(ipc_socket_kind(), nullptr, nullptr);
    // The newline ends the message: 8 bytes go in and the 7 characters before it come back.
    const std::string line = "{\"a\":1}\n";
    channel_messages.clear();
    table.on_data(&socket, reinterpret_cast<const uint8_t*>(line.data()), static_cast<int32_t>(line.size()));
    ASSERT_EQ(channel_messages.size(), 1u);
    EXPECT_EQ(channel_messages[0], "{\"a\":1}");

    int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    table.on_fd(&socket, first);
    table.on_fd(&socket, second);
    EXPECT_EQ(::fcntl(first, F_GETFD), -1);  // closed: not taken before the next one came
    EXPECT_NE(::fcntl(second, F_GETFD), -1);
    socket.owner = nullptr;  // let go: no more events reach the channel
    table.on_data(&socket, reinterpret_cast<const uint8_t*>(line.data()), static_cast<int32_t>(line.size()));
    EXPECT_EQ(channel_messages.size(), 1u);
    channel->close();  // the channel owns the descriptor it kept
    EXPECT_EQ(::fcntl(second, F_GETFD), -1);
    channel->destroy();
}

}  // namespace
}  // namespace kiv::sockets
