#pragma once
// While a file watcher runs (--watch, --hot), the printed text of a module that a reload prints
// again unchanged is handed to the engine as the same string as before, not as a fresh copy. One
// table per script thread (strings are not shared between threads); an entry lives as long as its
// string does.

#include <cstddef>
#include <string_view>

namespace WTF {
class String;
}

namespace kiv::module_loader {

// The engine string of `printed`: the one already made for equal text on this thread when it is
// still alive, else a new one that is entered in the table. Only ASCII text is shared; other text
// (and text too long for an engine string) gets a plain conversion from UTF-8.
WTF::String shared_module_text(std::string_view printed);

// Live entries of this thread's table (tests).
size_t shared_module_text_count();

} // namespace kiv::module_loader
