#pragma once
// A reader of DER elements over a byte range, for the few fixed structures parsed by hand (keys
// and encryption parameters the library has no types for). Engine-free.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kiv::node_crypto {

struct DerReader {
    const uint8_t* data;
    size_t size;

    bool empty() const { return size == 0; }
    bool peek(uint8_t tag) const { return size > 0 && data[0] == tag; }

    // Takes one element of `tag`, giving its contents; false (and nothing taken) otherwise.
    bool read(uint8_t tag, DerReader& contents)
    {
        if (size < 2 || data[0] != tag)
            return false;
        size_t length = data[1];
        size_t header = 2;
        if (length & 0x80) {
            const size_t count = length & 0x7f;
            // Minimal lengths only, as DER requires.
            if (count == 0 || count > 3 || size < 2 + count || data[2] == 0)
                return false;
            length = 0;
            for (size_t i = 0; i < count; i++)
                length = (length << 8) | data[2 + i];
            if (length < 0x80)
                return false;
            header += count;
        }
        if (length > size - header)
            return false;
        contents = { data + header, length };
        data += header + length;
        size -= header + length;
        return true;
    }

    // Takes one element of `tag`, giving the whole element (header included).
    bool read_element(uint8_t tag, DerReader& element)
    {
        const uint8_t* start = data;
        DerReader contents;
        if (!read(tag, contents))
            return false;
        element = { start, static_cast<size_t>(data - start) };
        return true;
    }

    bool read_oid(const uint8_t* oid, size_t oid_size)
    {
        DerReader copy = *this, contents;
        if (!copy.read(0x06, contents) || contents.size != oid_size || std::memcmp(contents.data, oid, oid_size) != 0)
            return false;
        *this = copy;
        return true;
    }

    // A non-negative INTEGER of at most 32 bits.
    bool read_small_integer(uint32_t& value)
    {
        DerReader contents;
        if (!read(0x02, contents) || contents.empty() || contents.size > 5 || (contents.data[0] & 0x80))
            return false;
        if (contents.size == 5 && contents.data[0] != 0)
            return false;
        uint64_t number = 0;
        for (size_t i = 0; i < contents.size; i++)
            number = (number << 8) | contents.data[i];
        value = static_cast<uint32_t>(number);
        return true;
    }
};

// The parts of an X.509 certificate's DER that a check of a key the library has no type for needs.
struct CertificateParts {
    DerReader to_be_signed;        // the whole TBSCertificate element
    DerReader public_key_info;     // the whole SubjectPublicKeyInfo element
    DerReader signature_algorithm; // the whole AlgorithmIdentifier element
    DerReader signature;           // the BIT STRING's contents (unused-bits byte first)
};

inline bool split_certificate(const uint8_t* data, size_t size, CertificateParts& parts)
{
    DerReader reader { data, size }, certificate, tbs, skipped;
    if (!reader.read(0x30, certificate) || !certificate.read_element(0x30, parts.to_be_signed)
        || !certificate.read_element(0x30, parts.signature_algorithm) || !certificate.read(0x03, parts.signature) || !certificate.empty())
        return false;
    DerReader element = parts.to_be_signed;
    if (!element.read(0x30, tbs))
        return false;
    // [0] version (optional), serial, signature algorithm, issuer, validity, subject, then the key.
    if (tbs.peek(0xa0) && !tbs.read(0xa0, skipped))
        return false;
    return tbs.read(0x02, skipped) && tbs.read(0x30, skipped) && tbs.read(0x30, skipped) && tbs.read(0x30, skipped)
        && tbs.read(0x30, skipped) && tbs.read_element(0x30, parts.public_key_info);
}

}  // namespace kiv::node_crypto
