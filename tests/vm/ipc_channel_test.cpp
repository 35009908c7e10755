/*
 * Runs an IPC channel over one end of a real socket pair while the test plays the peer on the
 * other end. Incoming bytes are either fed straight to the channel's parser or sent through the
 * socket and picked up by a loop turn; what the channel writes is read back from the peer end.
 * Owner callbacks store messages, handles and closes in a Recorder. Callbacks and close reports
 * arrive through queued tasks, so tests run the event loop before checking them. A last test
 * covers how the channel's number and mode are read from the environment.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <JavaScriptCore/JSONObject.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/vm_setup.h"
#include "sys/env_map.h"
#include "vm/event_loop.h"
#include "vm/ipc/clone_codec.h"
#include "vm/ipc/ipc_channel.h"
#include "vm/process/process_object.h"
#include "vm/runtime_init.h"
#include "io/loop/socket_loop.h"
#include "vm/virtual_machine.h"

#include "script_vm_test.h"

namespace kiv {
namespace {

// One VM serves all the tests here and is made on first use, after the globals and the namespace
// are registered. If the thread already has a VM, that one is taken instead of a second being
// made.
VirtualMachine* ipc_test_vm()
{
    static VirtualMachine* vm = [] {
        process::register_globals();
        Host::register_kiv_namespace();
        vm::initialize_runtime_once(false, process::fill_runtime_hooks);
        if (VirtualMachine* existing = VirtualMachine::get())
            return existing;
        return vm_test::new_main_thread_vm(process::fill_runtime_hooks);
    }();
    return vm;
}

// Messages are kept as JSON text, so the recorder holds no JS value that the garbage collector
// would have to know about.
struct Received {
    IpcMessageKind kind;
    std::string json;
};

struct Recorder {
    std::vector<Received> messages;
    std::vector<int> handles;
    int closes = 0;
};

// The owner callbacks capture nothing, so they reach the running test's record through this
// pointer. SetUp sets it and TearDown clears it.
Recorder* recorder = nullptr;

class IpcChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Writing to a socket whose peer is gone raises SIGPIPE, which would end the test process;
        // ignored, the write just fails with an error.
        std::signal(SIGPIPE, SIG_IGN);
        vm = ipc_test_vm();
        // Held for the whole test, since nearly every step touches JS values; TearDown releases it
        // last.
        lock = new JSC::JSLockHolder(*vm->engine_vm);
        global = vm->global;
        vm->event_loop->ensure_waker();
        recorder = &record;
    }
    void TearDown() override
    {
        if (channel)
            channel->destroy();
        // Tasks left by destroy may still call the owner, so they run while the recorder is set
        // and the lock is held.
        run_tasks();
        if (peer >= 0)
            ::close(peer);
        recorder = nullptr;
        delete lock;
    }

    // A channel on one end of a socket pair; `peer` is the other end.
    void open(IpcMode mode, int buffer_size = 0)
    {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        // Small buffers on both ends make a large message stop partway, which a test of queued
        // sends needs.
        if (buffer_size) {
            ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &buffer_size, sizeof buffer_size);
            ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof buffer_size);
        }
        peer = fds[1];
        IpcOwner owner;
        owner.global = global;
        owner.on_message = [](IpcChannel&, IpcMessageKind kind, EncodedJSValue value) {
            Host::GlobalObject* g = VirtualMachine::get()->global;
            recorder->messages.push_back({ kind, JSC::JSONStringify(g, bridge::decode(value), 0).utf8().data() });
        };
        // The received descriptor is only recorded, so a test that gets one has to close it.
        owner.on_handle = [](IpcChannel&, EncodedJSValue, int32_t fd) { recorder->handles.push_back(fd); };
        owner.on_close = [](IpcChannel&) { recorder->closes++; };
        channel = IpcChannel::create(*vm, mode, owner);
        // The tests close only the peer end; fds[0] is left to the channel from here on.
        ASSERT_TRUE(channel->attach(fds[0]));
    }

    // Skips the socket, so a test decides exactly where the input is split. Replies still go out
    // through the socket.
    void feed(std::string_view bytes) { channel->on_data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
    void feed(const std::vector<uint8_t>& bytes) { channel->on_data(bytes.data(), bytes.size()); }

    std::string read_peer()
    {
        std::string out;
        char chunk[65536];
        ssize_t n;
        // MSG_DONTWAIT ends the loop as soon as nothing is waiting, so an idle channel gives an
        // empty string instead of blocking.
        while ((n = ::recv(peer, chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
            out.append(chunk, static_cast<size_t>(n));
        return out;
    }

    // Sends from the test's side with a descriptor attached.
    void send_with_fd(std::string_view bytes, int fd)
    {
        msghdr message {};
        iovec part { const_cast<char*>(bytes.data()), bytes.size() };
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        // Aligned for cmsghdr because the macros below treat the buffer as one. CMSG_SPACE counts
        // the trailing padding, while CMSG_LEN further down leaves it out.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
        // The kernel passes on its own reference to the file, so the caller may close its
        // descriptor as soon as this returns.
        ASSERT_EQ(::sendmsg(peer, &message, 0), static_cast<ssize_t>(bytes.size()));
    }

    // Lets the socket loop deliver ready events once, then runs queued tasks and ticks.
    void turn()
    {
        vm->socket_loop()->run_once(0);
        run_tasks();
    }
    void run_tasks()
    {
        // no_wait keeps a turn without work from blocking the test. Microtasks are drained
        // afterwards so that promise work queued by the tasks is done too.
        vm->event_loop->run_turn(TurnMode::no_wait);
        JSGlobalObject__drainMicrotasks(global);
    }

    JSC::JSValue eval(std::string_view source) { return vm_test::run_script(global, source); }

    // Sends one message the way `process.send` does: encode, enqueue, append, flush.
    void send(std::string_view value_source, std::string_view callback_source = "undefined")
    {
        // The parentheses make a source such as {"n":1} parse as an object and not as a block.
        JSC::JSValue value = eval(std::string("(") + std::string(value_source) + ")");
        JSC::JSValue callback = eval(std::string("(") + std::string(callback_source) + ")");
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(IpcChannel::encode(channel->mode(), bytes, global, bridge::encode(value), IpcMessageKind::ordinary));
        IpcSendEntry* entry = channel->enqueue(global, bridge::encode(callback), false, js_value::empty, -1);
        ASSERT_NE(entry, nullptr);
        // Bytes are appended, not assigned, because enqueue may return an entry that already holds
        // earlier messages.
        entry->bytes.insert(entry->bytes.end(), bytes.begin(), bytes.end());
        channel->flush(false);
    }

    VirtualMachine* vm = nullptr;
    Host::GlobalObject* global = nullptr;
    JSC::JSLockHolder* lock = nullptr;
    IpcChannel* channel = nullptr;
    int peer = -1;
    Recorder record;
};

TEST_F(IpcChannelTest, JsonLinesAreDeliveredWholeAndInOrderWhateverTheReadSplits)
{
    open(IpcMode::json);
    // The line has no newline yet, so the half object is kept and nothing is delivered.
    feed("{\"a\":");
    EXPECT_TRUE(record.messages.empty());
    // The leading byte 2 marks an internal message and is not part of its JSON.
    feed("1}\n[1,2]\n\x02{\"act\":\"online\"}\n\"caf\xc3\xa9\"\n");
    ASSERT_EQ(record.messages.size(), 4u);
    EXPECT_EQ(record.messages[0].json, "{\"a\":1}");
    EXPECT_EQ(record.messages[0].kind, IpcMessageKind::ordinary);
    EXPECT_EQ(record.messages[1].json, "[1,2]");
    EXPECT_EQ(record.messages[2].kind, IpcMessageKind::internal);
    EXPECT_EQ(record.messages[2].json, "{\"act\":\"online\"}");
    EXPECT_EQ(record.messages[3].json, "\"caf\xc3\xa9\"");
    EXPECT_TRUE(channel->is_open());
}

TEST_F(IpcChannelTest, MalformedInputClosesTheChannelAndTellsTheOwnerOnce)
{
    struct Case {
        IpcMode mode;
        std::string bytes;
    };
    // Two bad JSON lines, one empty and one not JSON, then two bad binary records. The binary ones
    // give their length explicitly, since a plain literal would end at the first zero byte.
    const Case cases[] = {
        { IpcMode::json, "\n" },
        { IpcMode::json, "{nope}\n" },
        { IpcMode::advanced, std::string("\x04\0\0\0\0", 5) },
        { IpcMode::advanced, std::string("\x02\x01\0\0\0\x07", 6) },
    };
    for (const Case& c : cases) {
        record = {};
        open(c.mode);
        feed(c.bytes);
        EXPECT_FALSE(channel->is_open()) << c.bytes;
        run_tasks();
        // The second turn would bring out a repeated close report; the count must still be 1.
        run_tasks();
        EXPECT_EQ(record.closes, 1) << c.bytes;
        EXPECT_TRUE(record.messages.empty());
        channel->destroy();
        // Cleared so that TearDown does not destroy the same channel again if this was the last
        // case.
        channel = nullptr;
        ::close(peer);
        peer = -1;
    }
}

TEST_F(IpcChannelTest, HandleMessagesAreAnsweredWithTheExactReplies)
{
    open(IpcMode::json);
    // The message announces a handle but no descriptor came with it, so it is refused and never
    // reaches the owner.
    feed("{\"cmd\":\"NODE_HANDLE\",\"msg\":1}\n");
    std::string refusal = read_peer();
    EXPECT_EQ(refusal, "{\"cmd\":\"NODE_HANDLE_NACK\"}\n");
    EXPECT_EQ(refusal.size(), 27u);
    EXPECT_TRUE(record.messages.empty());

    int devnull = ::open("/dev/null", O_RDONLY);
    // A descriptor can only travel through the socket, so this message is sent from the peer and
    // needs the turn below to be read.
    send_with_fd("{\"cmd\":\"NODE_HANDLE\",\"msg\":2}\n", devnull);
    ::close(devnull);
    turn();
    std::string ack = read_peer();
    EXPECT_EQ(ack, "{\"cmd\":\"NODE_HANDLE_ACK\"}\n");
    EXPECT_EQ(ack.size(), 26u);
    ASSERT_EQ(record.handles.size(), 1u);
    EXPECT_GE(record.handles[0], 0);
    ::close(record.handles[0]);

    const std::vector<uint8_t> advanced_ack = {
        0x02, 0x24, 0, 0, 0, 0x0D, 0, 0, 0, 0x02, 0x03, 0, 0, 0x80, 'c', 'm', 'd', 0x10, 0x0F, 0, 0, 0x80,
        'N', 'O', 'D', 'E', '_', 'H', 'A', 'N', 'D', 'L', 'E', '_', 'A', 'C', 'K', 0xFF, 0xFF, 0xFF, 0xFF,
    };
    EXPECT_EQ(ipc_handle_reply(IpcMode::advanced, true), advanced_ack);
    // NACK is one letter longer than ACK, so the total grows from 41 to 42 bytes, the record
    // length from 0x24 to 0x25 and the text length from 0x0F to 0x10.
    std::vector<uint8_t> refusal_bytes = ipc_handle_reply(IpcMode::advanced, false);
    ASSERT_EQ(refusal_bytes.size(), 42u);
    EXPECT_EQ(refusal_bytes[1], 0x25);
    EXPECT_EQ(refusal_bytes[18], 0x10);
}

TEST_F(IpcChannelTest, MessagesBehindABackedUpSocketCoalesceAndTheirCallbacksRunInOrder)
{
    open(IpcMode::json, 4096);
    eval("globalThis.done = [];");
    // Fill the socket until the head entry is only partly written.
    std::string big = "\"" + std::string(1 << 20, 'x') + "\"";
    // About 1 MB against 4096-byte buffers: the first flush can write only part of it and the
    // entry stays queued.
    send(big, "(e) => done.push('big:' + e)");
    ASSERT_EQ(channel->queued_entries(), 1u);
    send("{\"n\":1}", "(e) => done.push('one:' + e)");
    send("{\"n\":2}");
    send("{\"n\":3}", "(e) => done.push('three:' + e)");
    // Appended to the partly written entry: one write carries them all.
    EXPECT_EQ(channel->queued_entries(), 1u);
    // Unsent data keeps the channel referenced; it turns unreferenced once the queue is empty, as
    // checked at the end.
    EXPECT_EQ(channel->ref_state(), IpcChannel::RefState::referenced);

    std::string got;
    // Reading makes room in the socket and the turn lets the channel fill it again. The bound
    // keeps a stalled channel from hanging the test.
    for (int i = 0; i < 10000 && channel->queued_entries() > 0; ++i) {
        got += read_peer();
        turn();
    }
    // The last turn may have written after the last read, so the rest is collected here.
    got += read_peer();
    run_tasks();
    EXPECT_EQ(got, big + "\n{\"n\":1}\n{\"n\":2}\n{\"n\":3}\n");
    // The second small message had no callback, so three run, in sending order, each with null for
    // success.
    EXPECT_EQ(eval("done.join(' ')").toWTFString(global).utf8(), "big:null one:null three:null");
    EXPECT_EQ(channel->ref_state(), IpcChannel::RefState::unreferenced);
}

TEST_F(IpcChannelTest, RefusedHandlesAreSentAgainTwiceThenCompletedWithAWarning)
{
    open(IpcMode::json);
    eval("globalThis.done = []; globalThis.warnings = []; process.on('warning', (w) => warnings.push(w.name + ': ' + w.message));");
    std::vector<uint8_t> bytes;
    JSC::JSValue value = eval("({cmd: 'NODE_HANDLE', type: 'net.Socket'})");
    ASSERT_TRUE(IpcChannel::encode(IpcMode::json, bytes, global, bridge::encode(value), IpcMessageKind::ordinary));
    // Stays open until the end of the test, as the entry holding it is sent more than once.
    int devnull = ::open("/dev/null", O_RDONLY);
    IpcSendEntry* entry = channel->enqueue(global, bridge::encode(eval("(e) => done.push('sent:' + e)")), true, js_value::empty, devnull);
    // This entry was just made for the handle, so its bytes can be set outright.
    entry->bytes = bytes;
    channel->flush(false);
    EXPECT_TRUE(channel->awaiting_ack());
    // Nothing else goes out while the peer has not answered.
    send("\"later\"");
    std::string line(bytes.begin(), bytes.end());
    EXPECT_EQ(read_peer(), line);

    // Refusals 1 and 2 each bring the same line again. The third ends the attempts, which frees
    // the queue for the message held behind it.
    for (int refusal = 1; refusal <= 3; ++refusal) {
        feed("{\"cmd\":\"NODE_HANDLE_NACK\"}\n");
        run_tasks();
        EXPECT_EQ(channel->nack_count(), uint32_t(refusal));
        if (refusal < 3)
            EXPECT_EQ(read_peer(), line) << refusal;
    }
    EXPECT_FALSE(channel->awaiting_ack());
    EXPECT_EQ(read_peer(), "\"later\"\n");
    run_tasks();
    // Giving up is not an error for the sender: the callback still gets null, and only the warning
    // tells of the loss.
    EXPECT_EQ(eval("done.join(' ')").toWTFString(global).utf8(), "sent:null");
    EXPECT_EQ(eval("warnings.join('|')").toWTFString(global).utf8(), "SentHandleNotReceivedWarning: Handle did not reach the receiving process correctly");
    // The VM is shared between tests, so a listener left here would go on recording warnings from
    // later ones.
    eval("process.removeAllListeners('warning');");
    ::close(devnull);
}

TEST_F(IpcChannelTest, AdvancedRecordsCarryValuesBothWays)
{
    open(IpcMode::advanced);
    channel->queue_version_message();
    // The version record is five bytes with no payload: its kind, then the version number 1 in
    // four bytes, lowest first.
    EXPECT_EQ(read_peer(), std::string("\x01\x01\0\0\0", 5));
    const char* values[] = {
        "null", "true", "false", "0", "1", "-7", "1.5", "\"\"", "\"text\"", "\"\\u00e9t\\u00e9 \\u2603\"",
        "[1,\"a\",[2,[3]],null]", "{\"a\":{\"b\":\"a\"},\"c\":[\"a\",\"a\"],\"d\":\"a\"}",
    };
    // Starts with the version record; encode then appends each value, which makes one unbroken
    // stream.
    std::vector<uint8_t> stream = { 1, 1, 0, 0, 0 };
    for (const char* value : values) {
        JSC::JSValue parsed = eval(std::string("(") + value + ")");
        ASSERT_TRUE(IpcChannel::encode(IpcMode::advanced, stream, global, bridge::encode(parsed), IpcMessageKind::ordinary)) << value;
    }
    // Fed one byte at a time: each record arrives whole, the version first.
    for (uint8_t byte : stream)
        channel->on_data(&byte, 1);
    ASSERT_EQ(record.messages.size(), std::size(values) + 1);
    EXPECT_EQ(record.messages[0].kind, IpcMessageKind::version);
    EXPECT_EQ(record.messages[0].json, "1");
    for (size_t i = 0; i < std::size(values); ++i) {
        std::string expected = JSC::JSONStringify(global, eval(std::string("(") + values[i] + ")"), 0).utf8().data();
        EXPECT_EQ(record.messages[i + 1].json, expected) << values[i];
    }
    // Shared and cyclic references come back shared; what has no form is refused.
    auto round_trip = [&](std::string_view source) {
        auto bytes = clone_codec::serialize(global, bridge::encode(eval(source)));
        if (!bytes)
            return std::string("refused");
        EncodedJSValue back = clone_codec::deserialize(global, bytes->data(), bytes->size());
        // Stored as a global so that the checks, written in JavaScript, can look at the copy.
        global->putDirect(global->vm(), JSC::Identifier::fromString(global->vm(), "back"_s), bridge::decode(back));
        return std::string(eval("typeof back === 'object' && back !== null && back.self === back ? 'cyclic' : back instanceof Date ? 'date:' + back.getTime() : String(back)").toWTFString(global).utf8().data());
    };
    EXPECT_EQ(round_trip("(() => { const o = {}; o.self = o; return o; })()"), "cyclic");
    EXPECT_EQ(round_trip("new Date(86400000)"), "date:86400000");
    EXPECT_EQ(round_trip("({f() {}})"), "refused");
    EXPECT_EQ(round_trip("Symbol('s')"), "refused");
    EXPECT_EQ(round_trip("new SharedArrayBuffer(4)"), "refused");
    // The other built-in kinds, each with the check its copy must pass.
    struct Kind {
        const char* source;
        const char* check;
    };
    // The second number needs 131 bits, more than two 64-bit words, and is negative. The buffer
    // case checks that two views and their buffer still share one buffer after the copy, and the
    // subarray case that the view keeps its offset of 1.
    const Kind kinds[] = {
        { "10n", "back === 10n" },
        { "-(2n ** 130n) - 5n", "back === -(2n ** 130n) - 5n" },
        { "0n", "back === 0n" },
        { "Object(7n)", "typeof back === 'object' && back.valueOf() === 7n" },
        { "/a+b/gi", "back instanceof RegExp && back.source === 'a+b' && back.flags === 'gi'" },
        { "new Uint8Array(8 << 20).fill(3)", "back instanceof Uint8Array && back.length === 8 << 20 && back[0] === 3 && back[(8 << 20) - 1] === 3" },
        { "(() => { const b = new ArrayBuffer(16); return [new Float64Array(b, 8, 1).fill(2.5), new DataView(b), b]; })()",
            "back[0] instanceof Float64Array && back[0][0] === 2.5 && back[0].byteOffset === 8 && back[1] instanceof DataView && back[0].buffer === back[1].buffer && back[2] === back[1].buffer" },
        { "new Int16Array([-2, 300])", "back instanceof Int16Array && back.join() === '-2,300'" },
        { "new Uint8Array([104, 105, 33]).subarray(1, 2)", "back instanceof Uint8Array && back.length === 1 && back[0] === 105 && back.byteOffset === 1" },
        { "new Map([[1, {a: 1}], ['k', new Set([2, 3])]])", "back instanceof Map && back.get(1).a === 1 && back.get('k') instanceof Set && [...back.get('k')].join() === '2,3'" },
        { "(() => { const m = new Map(); m.set('me', m); return m; })()", "back.get('me') === back" },
        { "(() => { const e = new RangeError('too far'); e.stack = 'kept stack'; return e; })()",
            "back instanceof RangeError && back.message === 'too far' && back.stack === 'kept stack'" },
        { "(() => { const d = new Date(5); return [d, d]; })()", "back[0] instanceof Date && back[1].getTime() === 5" },
    };
    for (const Kind& kind : kinds) {
        auto bytes = clone_codec::serialize(global, bridge::encode(eval(std::string("(") + kind.source + ")")));
        // Asserted rather than expected because the next line dereferences the result.
        ASSERT_TRUE(bytes) << kind.source;
        EncodedJSValue back = clone_codec::deserialize(global, bytes->data(), bytes->size());
        // Tests that there is a value at all, not whether JavaScript finds it true, so the copy of
        // 0n passes.
        ASSERT_TRUE(bridge::decode(back)) << kind.source;
        global->putDirect(global->vm(), JSC::Identifier::fromString(global->vm(), "back"_s), bridge::decode(back));
        EXPECT_TRUE(eval(kind.check).isTrue()) << kind.source;
    }
}

TEST_F(IpcChannelTest, PeerCloseEndsTheChannel)
{
    open(IpcMode::json);
    ::write(peer, "\"bye\"\n", 6);
    ::close(peer);
    // Marks the peer as closed, so TearDown does not close a number that may have been reused.
    peer = -1;
    // One turn has to read both the waiting message and the end of the stream, and the message
    // must be delivered, not lost to the close.
    turn();
    run_tasks();
    ASSERT_EQ(record.messages.size(), 1u);
    EXPECT_EQ(record.messages[0].json, "\"bye\"");
    EXPECT_FALSE(channel->is_open());
    EXPECT_EQ(record.closes, 1);
    EXPECT_EQ(channel->ref_state(), IpcChannel::RefState::closed);
}

TEST(IpcEnvironment, ChannelNumberAndModeComeFromTheEnvironmentMap)
{
    VirtualMachine* vm = ipc_test_vm();
    struct Case {
        const char* fd;
        const char* mode;
        bool configured;
        int32_t number;
        IpcMode expected_mode;
    };
    // An underscore counts only between digits, so 3_0 is 30 while _3 and 3_ are refused. A minus
    // sign is accepted for zero alone, 2147483648 is one past the 32-bit range, and the mode is
    // case-sensitive: ADVANCED falls back to JSON.
    const Case cases[] = {
        { "3", nullptr, true, 3, IpcMode::json },
        { "3_0", "advanced", true, 30, IpcMode::advanced },
        { "+4", "ADVANCED", true, 4, IpcMode::json },
        { "-0", "json", true, 0, IpcMode::json },
        { "_3", nullptr, false, -1, IpcMode::json },
        { "3_", nullptr, false, -1, IpcMode::json },
        { "-3", nullptr, false, -1, IpcMode::json },
        { "abc", nullptr, false, -1, IpcMode::json },
        { "2147483648", nullptr, false, -1, IpcMode::json },
    };
    EnvMap* saved = vm->env;
    for (const Case& c : cases) {
        EnvMap map;
        map.put("NODE_CHANNEL_FD", c.fd);
        if (c.mode)
            map.put("NODE_CHANNEL_SERIALIZATION_MODE", c.mode);
        vm->env = &map;
        // Reset for each case, or a refused number would still show the state left by the case
        // before.
        vm->ipc_state = VirtualMachine::IpcStartState::none;
        vm->ipc_fd = -1;
        vm->load_extra_env_and_ipc();
        EXPECT_EQ(vm->ipc_state == VirtualMachine::IpcStartState::configured, c.configured) << c.fd;
        if (c.configured) {
            EXPECT_EQ(vm->ipc_fd, c.number) << c.fd;
            EXPECT_EQ(vm->ipc_mode, c.expected_mode) << c.fd;
        }
        // Both variables are removed from the map, even when the number was refused.
        EXPECT_FALSE(map.contains("NODE_CHANNEL_FD"));
        EXPECT_FALSE(map.contains("NODE_CHANNEL_SERIALIZATION_MODE"));
    }
    // The VM outlives this test and its env still points at a map local to the loop, so the saved
    // one must be put back.
    vm->env = saved;
    vm->ipc_state = VirtualMachine::IpcStartState::none;
    vm->ipc_fd = -1;
}

}  // namespace
}  // namespace kiv
