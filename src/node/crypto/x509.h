#pragma once
// The certificate half of the keys binding: X.509 certificates parsed from PEM or DER into handles,
// their printed names, extensions, dates, serial number and fingerprints, their public key, and
// the host, e-mail, IP, issuer, private-key and signature checks of X509Certificate. Engine-facing.

namespace JSC {
class JSObject;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_crypto {

void add_certificate_functions(Host::GlobalObject* global, JSC::JSObject* binding);

}  // namespace kiv::node_crypto
