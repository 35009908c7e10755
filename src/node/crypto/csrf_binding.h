#pragma once
// Kiv.CSRF (generate and verify of stateless anti-forgery tokens).

namespace kiv::node_crypto {

// Registers the namespace's lazily made `CSRF` member; once at start-up.
void register_kiv_csrf();

}  // namespace kiv::node_crypto
