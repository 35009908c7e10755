#pragma once
// The texts of a TLS context's options (keys, certificates, authorities, bundles, passphrase) as one record
// that owns them, points a us_ssl_context_options at them, and wipes the secrets when it goes.
// Shared by the script sockets and Kiv.serve. Engine-free.

#include <algorithm>
#include <string>
#include <vector>

#include "io/tls/tls.h"

namespace kiv::net {

struct TLSOptionTexts {
    std::vector<std::string> keys, certs, cas, crls;
    std::string passphrase;
    // PKCS#12 bundles, each with its own passphrase when `pfx_has_passphrase` says so.
    std::vector<std::string> pfxs, pfx_passphrases;
    std::vector<bool> pfx_has_passphrase;

    TLSOptionTexts() = default;
    TLSOptionTexts(const TLSOptionTexts&) = delete;
    TLSOptionTexts& operator=(const TLSOptionTexts&) = delete;
    ~TLSOptionTexts() { wipe(); }

    // Points the options' key, certificate, authority and passphrase fields at these texts, which
    // must outlive every use of `options`.
    void fill(us_ssl_context_options& options)
    {
        pointers(keys, key_list);
        pointers(certs, cert_list);
        pointers(cas, ca_list);
        pointers(crls, crl_list);
        options.key = key_list.empty() ? nullptr : key_list.data();
        options.key_count = uint32_t(key_list.size());
        options.cert = cert_list.empty() ? nullptr : cert_list.data();
        options.cert_count = uint32_t(cert_list.size());
        options.ca = ca_list.empty() ? nullptr : ca_list.data();
        options.ca_count = uint32_t(ca_list.size());
        options.crl = crl_list.empty() ? nullptr : crl_list.data();
        options.crl_count = uint32_t(crl_list.size());
        options.passphrase = passphrase.empty() ? nullptr : passphrase.c_str();
        pfx_list.clear();
        pfx_lengths.clear();
        pfx_passphrase_list.clear();
        for (size_t i = 0; i < pfxs.size(); ++i) {
            pfx_list.push_back(pfxs[i].data());
            pfx_lengths.push_back(pfxs[i].size());
            bool own = i < pfx_has_passphrase.size() && pfx_has_passphrase[i] && i < pfx_passphrases.size();
            pfx_passphrase_list.push_back(own ? pfx_passphrases[i].c_str() : nullptr);
        }
        options.pfx = pfx_list.empty() ? nullptr : pfx_list.data();
        options.pfx_length = pfx_lengths.empty() ? nullptr : pfx_lengths.data();
        options.pfx_passphrase = pfx_passphrase_list.empty() ? nullptr : pfx_passphrase_list.data();
        options.pfx_count = uint32_t(pfx_list.size());
    }

    // The passphrase and the keys are secrets: wiped before their memory is released.
    void wipe()
    {
        std::fill(passphrase.begin(), passphrase.end(), '\0');
        for (auto* list : { &keys, &pfxs, &pfx_passphrases })
            for (auto& text : *list)
                std::fill(text.begin(), text.end(), '\0');
    }

private:
    static void pointers(const std::vector<std::string>& texts, std::vector<const char*>& out)
    {
        out.clear();
        for (auto& text : texts)
            out.push_back(text.c_str());
    }

    std::vector<const char*> key_list, cert_list, ca_list, crl_list, pfx_list, pfx_passphrase_list;
    std::vector<size_t> pfx_lengths;
};

}  // namespace kiv::net
