#pragma once
// The certificate authorities the system trusts, for the TLS layer's default trust store: on Linux
// the distribution's CA bundle (the ca-certificates package), or the file named by SSL_CERT_FILE,
// plus the PEM files of the directories named by SSL_CERT_DIR (colon-separated). The bundle holds
// only the authorities the administrator's trust settings accept, so no further trust filtering is
// done here; parsing and the CA checks of each certificate belong to the TLS library.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::root_certificates {

// The DER encoding of every "CERTIFICATE" block of a PEM text, in order. Blocks whose base64 does
// not decode are skipped.
std::vector<std::string> der_certificates_from_pem(std::string_view pem);

// Where the certificates come from: the bundle file (empty when none was found) and the directories.
struct Sources {
    std::string file;
    std::vector<std::string> directories;
};
// From the environment (SSL_CERT_FILE, SSL_CERT_DIR) and the usual bundle paths of Linux
// distributions; `getenv` is injected for tests.
Sources find_sources(const char* (*getenv)(const char*));

// The certificates of the sources, in file order then directory order (entries sorted by name);
// a certificate met twice is kept once.
std::vector<std::string> load(const Sources& sources);

// The PEM text of one DER certificate ("CERTIFICATE" label, 64-character lines).
std::string pem_of_der(std::string_view der);

// The certificates of the PEM file named by NODE_EXTRA_CA_CERTS, loaded once per process; a file
// that cannot be read warns on standard error once and gives none.
const std::vector<std::string>& extra_roots();

// The process's list: computed once (from the real environment) on first use and shared for the
// life of the process; never rebuilt.
const std::vector<std::string>& system_roots();

}  // namespace kiv::root_certificates
