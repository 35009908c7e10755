#pragma once
// The rules of node:net's BlockList, kept natively so that every copy of a list (a clone in a
// message, in this thread or another) reads and changes the same rules. A rule is its text and
// its bounds as 32 hexadecimal digits of the address's IPv6 form (IPv4 mapped), so that bounds
// compare as text. Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv {
namespace Host {
class GlobalObject;
}

namespace block_list {

// Gives the binding object to `registrar` (the built-in binding table's registration, passed in
// so this area need not depend on the module area) as row `id`; at start-up.
using BindingCreator = JSC::JSValue (*)(Host::GlobalObject*);
void register_block_list(void (*registrar)(unsigned id, BindingCreator creator), unsigned id);

}  // namespace block_list
}  // namespace kiv
