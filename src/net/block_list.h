#pragma once
// The rules of node:net's BlockList, kept natively so that every copy of a list (a clone in a
// message, in this thread or another) reads and changes the same rules. A rule is its text and
// its bounds as 32 hexadecimal digits of the address's IPv6 form (IPv4 mapped), so that bounds
// compare as text. Engine-facing.

namespace kiv::block_list {

// Registers @lazy(block_list); at start-up, before the first global object.
void register_block_list();

}  // namespace kiv::block_list
