#pragma once
// Kiv.password (hash, hashSync, verify, verifySync over bcrypt and Argon2).

namespace kiv::node_crypto {

// Registers the namespace's lazily made `password` member; once at start-up.
void register_kiv_password();

}  // namespace kiv::node_crypto
