#pragma once
// Opening a path only to watch it. Darwin has O_EVTONLY (the descriptor does not keep a volume busy);
// Linux has no such flag, and a plain read-only descriptor serves the vnode watches of kqueue.h. It is
// opened non-blocking, since the open of a FIFO would otherwise wait for a writer.

#include <fcntl.h>

namespace kiv::plat {

inline constexpr int O_EVTONLY = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

} // namespace kiv::plat
