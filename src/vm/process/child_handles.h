#pragma once
// The native half of the asynchronous child processes (Kiv.spawn and node:child_process): a binding
// object whose functions start a child and act on it by a numeric id. Its exit is watched through a
// process poll (a pidfd in the loop), its piped outputs are read by buffered readers and its piped
// input is written by a pipe writer, all on the VM's loop. Everything that happens is reported to
// the one callback given at the start, as `(kind, a, b, c)`:
//   0 data (descriptor, Buffer), 1 end of output (descriptor), 2 exit (code or null, signal name or
//   null, resource usage numbers), 3 input drained (descriptor), 4 stream error (descriptor, error
//   code, errno).
// Engine-facing.

#include <JavaScriptCore/JSCJSValue.h>

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::process_detail {

// The binding object of `@lazy(child_process_binding)`:
//   spawn(options, callback) -> [id, pid]   (throws Node's "spawn <file> ENOENT" error)
//   kill(id, signal) -> 0 or -errno          ref(id, all) / unref(id, all)
//   write(id, bytes, fd = 0) -> bytes still pending, or -errno      end(id, fd = 0)
//   (fd 0 is standard input)
//   readStart(id, fd) / readStop(id, fd) / close(id, fd)
//   readFd(fd, callback) -> id   (a reader over a descriptor of ours: data, end and error events;
//   its output is 0, whatever the descriptor); readFd(fd or path, callback, true) reads a copy of
//   the descriptor or the path opened, and closes it at the end (throws the system error)
//   injectReadError(id, fd) -> whether a piped output got a read failure (EBADF), for tests
//   send(id, message, fd, callback, internal) / disconnect(id) / channelRef(id, enabled): the
//   message channel ("ipc"), whose events are 5 message (descriptor, value, internal), 6 passed
//   handle (descriptor, message, received descriptor) and 1 (descriptor) when it closed
JSC::JSValue create_child_handles_binding(Host::GlobalObject* global);

// Installs the exit poll's handler and the output readers' parent kind (once, at start-up).
void register_child_handles();

}  // namespace kiv::process_detail
