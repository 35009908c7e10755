/*
 * Hashes bytes in 32-byte blocks as they arrive. WyhashStream::update folds full blocks into the
 * seed and keeps the remainder, under 32 bytes, in m_block. final mixes that tail and the total
 * length without changing the state, so more bytes may follow it.
 */
#include "install/name_hash.h"

namespace kiv::install {

namespace {

// One 32-byte block: the one-shot rounds over exactly one block leave no tail to mix.
uint64_t absorb(uint64_t seed, const char* block) { return Wyhash::early_state({block, 32}, seed); }

} // namespace

void WyhashStream::update(std::string_view bytes)
{
    const char* p = bytes.data();
    size_t left = bytes.size();
    // With 20 bytes held and 50 arriving, 12 complete the block, 32 are absorbed straight from the
    // input and 6 are kept.
    if (m_buf_len != 0 && m_buf_len + left >= 32) {
        const size_t take = 32 - m_buf_len;
        std::memcpy(m_block + m_buf_len, p, take);
        m_seed = absorb(m_seed, reinterpret_cast<const char*>(m_block));
        m_msg_len += 32;
        m_buf_len = 0;
        p += take;
        left -= take;
    }
    if (m_buf_len == 0) {
        while (left >= 32) {
            m_seed = absorb(m_seed, p);
            m_msg_len += 32;
            p += 32;
            left -= 32;
        }
    }
    std::memcpy(m_block + m_buf_len, p, left);
    m_buf_len += left;
}

uint64_t WyhashStream::final() const
{
    const std::string_view tail(reinterpret_cast<const char*>(m_block), m_buf_len);
    const uint64_t s = Wyhash::early_state(tail, m_seed);
    return wyhash_detail::mix(s ^ (m_msg_len + m_buf_len), wyhash_detail::prime4);
}

} // namespace kiv::install
