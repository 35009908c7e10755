#pragma once
// Opening a path only to watch it. Darwin has O_EVTONLY (the descriptor does not keep a volume busy);
// Linux has no such flag, and a plain read-only descriptor serves the vnode watches of kqueue.h.

#include <fcntl.h>

namespace kiv::plat {

inline constexpr int O_EVTONLY = O_RDONLY | O_CLOEXEC;

} // namespace kiv::plat
