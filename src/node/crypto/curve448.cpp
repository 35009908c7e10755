#include "node/crypto/curve448.h"

#include <cstring>

#include "node/crypto/own_digests.h"

namespace kiv::curve448 {
namespace {

using u128 = unsigned __int128;
constexpr uint64_t mask56 = (uint64_t(1) << 56) - 1;

// A field element as eight 56-bit limbs, little end first. Limbs may run a few bits over 56
// between operations; every operation but addition leaves them below 2^57.
struct Fe {
    uint64_t v[8];
};

// Wipes a secret on every path out of a scope.
template<typename T>
struct Wipe {
    T& value;
    ~Wipe() { volatile_zero(&value, sizeof(T)); }
    static void volatile_zero(void* data, size_t size)
    {
        volatile uint8_t* bytes = static_cast<volatile uint8_t*>(data);
        for (size_t i = 0; i < size; i++)
            bytes[i] = 0;
    }
};

constexpr Fe fe_zero = { { 0, 0, 0, 0, 0, 0, 0, 0 } };
constexpr Fe fe_one = { { 1, 0, 0, 0, 0, 0, 0, 0 } };

// 2^448 = 2^224 + 1 (mod p): a carry out of the top limb goes back into limbs 0 and 4.
void fe_carry(Fe& a)
{
    for (int i = 0; i < 7; i++) {
        a.v[i + 1] += a.v[i] >> 56;
        a.v[i] &= mask56;
    }
    uint64_t top = a.v[7] >> 56;
    a.v[7] &= mask56;
    a.v[0] += top;
    a.v[4] += top;
    a.v[1] += a.v[0] >> 56;
    a.v[0] &= mask56;
    a.v[5] += a.v[4] >> 56;
    a.v[4] &= mask56;
}

// Uncarried: limbs below 2^58, which a product, a square or a subtraction takes, but not another
// sum.
Fe fe_add(const Fe& a, const Fe& b)
{
    Fe r;
    for (int i = 0; i < 8; i++)
        r.v[i] = a.v[i] + b.v[i];
    return r;
}

// a - b as a + 8p - b, so that no limb goes below zero for b below 2^58.
Fe fe_sub(const Fe& a, const Fe& b)
{
    constexpr uint64_t eight_p = (uint64_t(1) << 59) - 8;
    constexpr uint64_t eight_p_middle = (uint64_t(1) << 59) - 16;
    Fe r;
    for (int i = 0; i < 8; i++)
        r.v[i] = a.v[i] + (i == 4 ? eight_p_middle : eight_p) - b.v[i];
    fe_carry(r);
    return r;
}

Fe fe_negate(const Fe& a) { return fe_sub(fe_zero, a); }

// a - b uncarried, for a product or a square only: for a and b below 2^58, limbs below 2^60, which
// those take (their columns stay below 2^125).
Fe fe_sub_for_product(const Fe& a, const Fe& b)
{
    constexpr uint64_t eight_p = (uint64_t(1) << 59) - 8;
    constexpr uint64_t eight_p_middle = (uint64_t(1) << 59) - 16;
    Fe r;
    for (int i = 0; i < 8; i++)
        r.v[i] = a.v[i] + (i == 4 ? eight_p_middle : eight_p) - b.v[i];
    return r;
}

// Column k (0 to 6) of the product of two four-limb numbers: the sum of x[i] y[j] over i + j = k.
[[gnu::always_inline]] inline u128 product_column(const uint64_t* x, const uint64_t* y, int k)
{
    u128 column = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++) {
        if (k - i >= 0 && k - i < 4)
            column += static_cast<u128>(x[i]) * y[k - i];
    }
    return column;
}

// The same for x times itself, each cross term once and doubled.
[[gnu::always_inline]] inline u128 square_column(const uint64_t* x, int k)
{
    u128 column = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++) {
        if (k - i > i && k - i < 4)
            column += static_cast<u128>(2 * x[i]) * x[k - i];
    }
    if (!(k & 1) && k < 8)
        column += static_cast<u128>(x[k / 2]) * x[k / 2];
    return column;
}

// With t = 2^224, a = a0 + a1 t, b = b0 + b1 t and t^2 = t + 1 (mod p), three products of four
// limbs (Karatsuba) instead of one of eight: l = a0 b0, h = a1 b1, s = (a0 + a1)(b0 + b1), each of
// seven columns, of which columns 4 to 6 carry a factor t (written _hi below):
//   a b = (l + h) + (s - l) t = (l_lo + h_lo + s_hi - l_hi) + (h_hi + s_lo - l_lo + s_hi) t.
// column(0, k) is l's column k, column(1, k) h's and column(2, k) s's. Each column is summed and
// carried in turn, with no table of partial products. No column goes below zero: each term of l
// is at most the term of s in the same place.
template<typename Column>
[[gnu::always_inline]] inline Fe fe_fold(const Column& column)
{
    Fe r;
    u128 low = 0, high = 0;
    // Unrolled, so that every column's terms are known when compiled.
#pragma GCC unroll 4
    for (int k = 0; k < 4; k++) {
        const u128 l_lo = column(0, k), h_lo = column(1, k), s_lo = column(2, k);
        const u128 l_hi = column(0, k + 4), h_hi = column(1, k + 4), s_hi = column(2, k + 4);
        low += l_lo + h_lo + (s_hi - l_hi);
        high += h_hi + (s_lo - l_lo) + s_hi;
        r.v[k] = static_cast<uint64_t>(low) & mask56;
        r.v[k + 4] = static_cast<uint64_t>(high) & mask56;
        low >>= 56;
        high >>= 56;
    }
    // The carry out of the low half is a multiple of t; out of the high half, of t^2 = t + 1.
    const u128 middle = r.v[4] + low + high;
    const u128 bottom = r.v[0] + high;
    r.v[4] = static_cast<uint64_t>(middle) & mask56;
    r.v[5] += static_cast<uint64_t>(middle >> 56);
    r.v[0] = static_cast<uint64_t>(bottom) & mask56;
    r.v[1] += static_cast<uint64_t>(bottom >> 56);
    return r;
}

Fe fe_mul(const Fe& a, const Fe& b)
{
    uint64_t a_sum[4], b_sum[4];
    for (int i = 0; i < 4; i++) {
        a_sum[i] = a.v[i] + a.v[i + 4];
        b_sum[i] = b.v[i] + b.v[i + 4];
    }
    const uint64_t* x[3] = { a.v, a.v + 4, a_sum };
    const uint64_t* y[3] = { b.v, b.v + 4, b_sum };
    return fe_fold([&](int part, int k) { return product_column(x[part], y[part], k); });
}

Fe fe_square(const Fe& a)
{
    uint64_t a_sum[4];
    for (int i = 0; i < 4; i++)
        a_sum[i] = a.v[i] + a.v[i + 4];
    const uint64_t* x[3] = { a.v, a.v + 4, a_sum };
    return fe_fold([&](int part, int k) { return square_column(x[part], k); });
}

Fe fe_mul_small(const Fe& a, uint32_t small)
{
    u128 c[8];
    for (int i = 0; i < 8; i++)
        c[i] = static_cast<u128>(a.v[i]) * small;
    for (int i = 0; i < 7; i++) {
        c[i + 1] += c[i] >> 56;
        c[i] &= mask56;
    }
    u128 top = c[7] >> 56;
    c[7] &= mask56;
    c[0] += top;
    c[4] += top;
    Fe r;
    for (int i = 0; i < 8; i++)
        r.v[i] = static_cast<uint64_t>(c[i]);
    fe_carry(r);
    return r;
}

Fe fe_square_times(Fe a, int times)
{
    for (int i = 0; i < times; i++)
        a = fe_square(a);
    return a;
}

// a^((p - 3) / 4) = a^(2^446 - 2^222 - 1), through a^(2^k - 1) for growing k.
Fe fe_pow_p34(const Fe& a)
{
    Fe t1 = a;
    Fe t2 = fe_mul(fe_square(t1), t1);
    Fe t3 = fe_mul(fe_square(t2), t1);
    Fe t6 = fe_mul(fe_square_times(t3, 3), t3);
    Fe t12 = fe_mul(fe_square_times(t6, 6), t6);
    Fe t24 = fe_mul(fe_square_times(t12, 12), t12);
    Fe t30 = fe_mul(fe_square_times(t24, 6), t6);
    Fe t48 = fe_mul(fe_square_times(t24, 24), t24);
    Fe t96 = fe_mul(fe_square_times(t48, 48), t48);
    Fe t192 = fe_mul(fe_square_times(t96, 96), t96);
    Fe t222 = fe_mul(fe_square_times(t192, 30), t30);
    Fe t223 = fe_mul(fe_square(t222), t1);
    return fe_mul(fe_square_times(t223, 223), t222);
}

// a^(p - 2) = (a^((p - 3) / 4))^4 * a.
Fe fe_invert(const Fe& a) { return fe_mul(fe_square_times(fe_pow_p34(a), 2), a); }

Fe fe_from_bytes(const uint8_t bytes[56])
{
    Fe r;
    for (int i = 0; i < 8; i++) {
        uint64_t limb = 0;
        for (int j = 6; j >= 0; j--)
            limb = (limb << 8) | bytes[7 * i + j];
        r.v[i] = limb;
    }
    return r;
}

// The canonical value, below p.
void fe_to_bytes(uint8_t out[56], Fe a)
{
    fe_carry(a);
    fe_carry(a);
    for (int i = 0; i < 7; i++) {
        a.v[i + 1] += a.v[i] >> 56;
        a.v[i] &= mask56;
    }
    // Now below 2^448 < 2p: subtract p once when that leaves no borrow.
    static constexpr uint64_t p[8] = { mask56, mask56, mask56, mask56, mask56 - 1, mask56, mask56, mask56 };
    uint64_t reduced[8];
    int64_t borrow = 0;
    for (int i = 0; i < 8; i++) {
        int64_t limb = static_cast<int64_t>(a.v[i]) - static_cast<int64_t>(p[i]) + borrow;
        borrow = limb >> 56;
        reduced[i] = static_cast<uint64_t>(limb) & mask56;
    }
    const uint64_t keep = static_cast<uint64_t>(borrow);  // all ones when a < p
    for (int i = 0; i < 8; i++)
        a.v[i] = (a.v[i] & keep) | (reduced[i] & ~keep);
    for (int i = 0; i < 8; i++) {
        for (int j = 0; j < 7; j++)
            out[7 * i + j] = static_cast<uint8_t>(a.v[i] >> (8 * j));
    }
}

bool fe_is_zero(const Fe& a)
{
    uint8_t bytes[56];
    fe_to_bytes(bytes, a);
    uint8_t any = 0;
    for (uint8_t byte : bytes)
        any |= byte;
    return any == 0;
}

bool fe_equal(const Fe& a, const Fe& b) { return fe_is_zero(fe_sub(a, b)); }

uint8_t fe_low_bit(const Fe& a)
{
    uint8_t bytes[56];
    fe_to_bytes(bytes, a);
    return bytes[0] & 1;
}

// Swaps a and b when `bit` is 1, without a branch on it.
void fe_conditional_swap(Fe& a, Fe& b, uint64_t bit)
{
    const uint64_t mask = 0 - bit;
    for (int i = 0; i < 8; i++) {
        uint64_t t = mask & (a.v[i] ^ b.v[i]);
        a.v[i] ^= t;
        b.v[i] ^= t;
    }
}

void fe_conditional_move(Fe& a, const Fe& b, uint64_t bit)
{
    const uint64_t mask = 0 - bit;
    for (int i = 0; i < 8; i++)
        a.v[i] ^= mask & (a.v[i] ^ b.v[i]);
}

// ---- Edwards points: x^2 + y^2 = 1 + d x^2 y^2 with d = -39081, projective (X : Y : Z) ----

constexpr uint32_t minus_d = 39081;

struct Point {
    Fe x, y, z;
};

constexpr Point identity = { fe_zero, fe_one, fe_one };

// RFC 8032's formulas, complete on this curve (d is not a square), so secret points take the
// same path whatever they are.
Point point_add(const Point& p, const Point& q)
{
    Fe a = fe_mul(p.z, q.z);
    Fe b = fe_square(a);
    Fe c = fe_mul(p.x, q.x);
    Fe d = fe_mul(p.y, q.y);
    Fe e = fe_negate(fe_mul_small(fe_mul(c, d), minus_d));
    Fe f = fe_sub(b, e);
    Fe g = fe_add(b, e);
    Fe h = fe_mul(fe_add(p.x, p.y), fe_add(q.x, q.y));
    Point r;
    r.x = fe_mul(fe_mul(a, f), fe_sub(fe_sub(h, c), d));
    r.y = fe_mul(fe_mul(a, g), fe_sub(d, c));
    r.z = fe_mul(f, g);
    return r;
}

Point point_double(const Point& p)
{
    Fe b = fe_square(fe_add(p.x, p.y));
    Fe c = fe_square(p.x);
    Fe d = fe_square(p.y);
    Fe e = fe_add(c, d);
    Fe h = fe_square(p.z);
    Fe j = fe_sub(e, fe_add(h, h));
    Point r;
    r.x = fe_mul(fe_sub(b, e), j);
    r.y = fe_mul(e, fe_sub(c, d));
    r.z = fe_mul(e, j);
    return r;
}

void point_encode(uint8_t out[57], const Point& p)
{
    Fe inverse = fe_invert(p.z);
    Fe x = fe_mul(p.x, inverse);
    Fe y = fe_mul(p.y, inverse);
    fe_to_bytes(out, y);
    out[56] = static_cast<uint8_t>(fe_low_bit(x) << 7);
}

// RFC 8032 5.2.3: refuses a y at or above p and an x that is no square root.
bool point_decode(Point& out, const uint8_t bytes[57])
{
    if (bytes[56] & 0x7f)
        return false;
    Fe y = fe_from_bytes(bytes);
    uint8_t canonical[56];
    fe_to_bytes(canonical, y);
    if (std::memcmp(canonical, bytes, 56) != 0)
        return false;
    const uint8_t sign = bytes[56] >> 7;
    Fe y2 = fe_square(y);
    Fe u = fe_sub(y2, fe_one);
    Fe v = fe_sub(fe_negate(fe_mul_small(y2, minus_d)), fe_one);
    // x = u^3 v (u^5 v^3)^((p - 3) / 4)
    Fe u2 = fe_square(u);
    Fe u3v = fe_mul(fe_mul(u2, u), v);
    Fe u5v3 = fe_mul(fe_mul(u3v, u2), fe_square(v));
    Fe x = fe_mul(u3v, fe_pow_p34(u5v3));
    if (!fe_equal(fe_mul(v, fe_square(x)), u))
        return false;
    const bool x_zero = fe_is_zero(x);
    if (x_zero && sign)
        return false;
    if (fe_low_bit(x) != sign)
        x = fe_negate(x);
    out = { x, y, fe_one };
    return true;
}

constexpr Point base_point = {
    { { 0x26a82bc70cc05eULL, 0x80e18b00938e26ULL, 0xf72ab66511433bULL, 0xa3d3a46412ae1aULL, 0x0f1767ea6de324ULL,
        0x36da9e14657047ULL, 0xed221d15a622bfULL, 0x4f1970c66bed0dULL } },
    { { 0x08795bf230fa14ULL, 0x132c4ed7c8ad98ULL, 0x1ce67c39c4fdbdULL, 0x05a0c2d73ad3ffULL, 0xa3984087789c1eULL,
        0xc7624bea73736cULL, 0x248876203756c9ULL, 0x693f46716eb6bcULL } },
    fe_one,
};

struct PointTable {
    Point multiples[16];
};

// The table's entry `digit`, reading every entry so that the access pattern does not show it.
Point constant_time_entry(const PointTable& table, uint32_t digit)
{
    Point chosen = identity;
    for (uint32_t i = 0; i < 16; i++) {
        const uint64_t hit = static_cast<uint64_t>(((i ^ digit) - 1) >> 31);  // 1 when i == digit
        fe_conditional_move(chosen.x, table.multiples[i].x, hit);
        fe_conditional_move(chosen.y, table.multiples[i].y, hit);
        fe_conditional_move(chosen.z, table.multiples[i].z, hit);
    }
    return chosen;
}

// The base point's comb: entry m is the sum of 2^(112 t) B over the bits t of m, so that a scalar
// is four 112-bit rows read a column at a time: 112 doublings instead of 448.
const PointTable& base_comb()
{
    static const PointTable table = [] {
        Point teeth[4];
        teeth[0] = base_point;
        for (int t = 1; t < 4; t++) {
            teeth[t] = teeth[t - 1];
            for (int i = 0; i < 112; i++)
                teeth[t] = point_double(teeth[t]);
        }
        PointTable comb;
        comb.multiples[0] = identity;
        for (int m = 1; m < 16; m++) {
            const int lowest = __builtin_ctz(m);
            comb.multiples[m] = (m & (m - 1)) ? point_add(comb.multiples[m & (m - 1)], teeth[lowest]) : teeth[lowest];
        }
        return comb;
    }();
    return table;
}

// [scalar] B for a 57-byte little-endian scalar below 2^448.
Point base_multiply(const uint8_t scalar[57])
{
    const PointTable& comb = base_comb();
    Point result = identity;
    for (int column = 111; column >= 0; column--) {
        result = point_double(result);
        uint32_t digit = 0;
        for (int t = 0; t < 4; t++) {
            const int bit = column + 112 * t;
            digit |= static_cast<uint32_t>((scalar[bit / 8] >> (bit % 8)) & 1) << t;
        }
        result = point_add(result, constant_time_entry(comb, digit));
    }
    return result;
}

// ---- verification: public scalars only, so variable time is fine ----

constexpr int sliding_bits = 450;

// A scalar as signed odd digits of at most 15 in size, mostly zeros (a sliding window), so that
// a multiplication needs few additions.
void sliding_digits(int8_t digits[sliding_bits], const uint8_t scalar[57])
{
    for (int i = 0; i < sliding_bits; i++)
        digits[i] = i < 456 ? static_cast<int8_t>((scalar[i / 8] >> (i % 8)) & 1) : 0;
    for (int i = 0; i < sliding_bits; i++) {
        if (!digits[i])
            continue;
        for (int b = 1; b <= 6 && i + b < sliding_bits; b++) {
            if (!digits[i + b])
                continue;
            const int shifted = digits[i + b] << b;
            if (digits[i] + shifted <= 15) {
                digits[i] = static_cast<int8_t>(digits[i] + shifted);
                digits[i + b] = 0;
            } else if (digits[i] - shifted >= -15) {
                digits[i] = static_cast<int8_t>(digits[i] - shifted);
                for (int k = i + b; k < sliding_bits; k++) {
                    if (!digits[k]) {
                        digits[k] = 1;
                        break;
                    }
                    digits[k] = 0;
                }
            } else {
                break;
            }
        }
    }
}

struct OddMultiples {
    Point points[8];  // P, 3P, ..., 15P
};

OddMultiples odd_multiples_of(const Point& p)
{
    OddMultiples table;
    const Point twice = point_double(p);
    table.points[0] = p;
    for (int i = 1; i < 8; i++)
        table.points[i] = point_add(table.points[i - 1], twice);
    return table;
}

void add_digit(Point& result, const OddMultiples& table, int digit)
{
    if (digit > 0) {
        result = point_add(result, table.points[digit / 2]);
    } else if (digit < 0) {
        const Point& entry = table.points[-digit / 2];
        result = point_add(result, { fe_negate(entry.x), entry.y, entry.z });
    }
}

// [a] B + [b] P with the doublings shared.
Point double_multiply(const uint8_t a[57], const Point& p, const uint8_t b[57])
{
    static const OddMultiples base_odd = odd_multiples_of(base_point);
    const OddMultiples point_odd = odd_multiples_of(p);
    int8_t a_digits[sliding_bits], b_digits[sliding_bits];
    sliding_digits(a_digits, a);
    sliding_digits(b_digits, b);
    int top = sliding_bits - 1;
    while (top >= 0 && !a_digits[top] && !b_digits[top])
        top--;
    Point result = identity;
    for (int i = top; i >= 0; i--) {
        result = point_double(result);
        add_digit(result, base_odd, a_digits[i]);
        add_digit(result, point_odd, b_digits[i]);
    }
    return result;
}

// ---- scalars modulo L = 2^446 - c, in 32-bit limbs ----

// c = 2^446 - L, so 2^446 = c (mod L).
constexpr uint32_t order_c[7] = { 0x54a7bb0d, 0xdc873d6d, 0x723a70aa, 0xde933d8d, 0x5129c96f, 0x3bb124b6, 0x8335dc16 };
constexpr uint32_t order[14] = { 0xab5844f3, 0x2378c292, 0x8dc58f55, 0x216cc272, 0xaed63690, 0xc44edb49, 0x7cca23e9,
    0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0x3fffffff };
constexpr int wide_limbs = 30;

// x mod L for x of up to 960 bits, by folding the part above bit 446 back in as (x >> 446) * c;
// a fixed number of rounds and one masked subtraction, whatever x is.
void scalar_reduce(uint32_t out[14], uint32_t x[wide_limbs])
{
    for (int round = 0; round < 5; round++) {
        uint32_t high[17];
        for (int i = 0; i < 17; i++)
            high[i] = (x[13 + i] >> 30) | (i + 14 < wide_limbs ? x[14 + i] << 2 : 0);
        x[13] &= 0x3fffffff;
        for (int i = 14; i < wide_limbs; i++)
            x[i] = 0;
        for (int i = 0; i < 17; i++) {
            uint64_t carry = 0;
            for (int j = 0; j < 7; j++) {
                uint64_t sum = static_cast<uint64_t>(high[i]) * order_c[j] + x[i + j] + carry;
                x[i + j] = static_cast<uint32_t>(sum);
                carry = sum >> 32;
            }
            for (int k = i + 7; k < wide_limbs; k++) {
                uint64_t sum = static_cast<uint64_t>(x[k]) + carry;
                x[k] = static_cast<uint32_t>(sum);
                carry = sum >> 32;
            }
        }
        Wipe<uint32_t[17]> wipe_high { high };
    }
    // Now x < 2^446 + c < 2L.
    uint32_t reduced[14];
    int64_t borrow = 0;
    for (int i = 0; i < 14; i++) {
        int64_t limb = static_cast<int64_t>(x[i]) - order[i] + borrow;
        reduced[i] = static_cast<uint32_t>(limb);
        borrow = limb >> 32;
    }
    const uint32_t keep = static_cast<uint32_t>(borrow);  // all ones when x < L
    for (int i = 0; i < 14; i++)
        out[i] = (x[i] & keep) | (reduced[i] & ~keep);
    Wipe<uint32_t[14]> wipe_reduced { reduced };
}

void scalar_load(uint32_t* limbs, int count, const uint8_t* bytes, size_t length)
{
    for (int i = 0; i < count; i++)
        limbs[i] = 0;
    for (size_t i = 0; i < length; i++)
        limbs[i / 4] |= static_cast<uint32_t>(bytes[i]) << (8 * (i % 4));
}

void scalar_store(uint8_t out[57], const uint32_t limbs[14])
{
    for (int i = 0; i < 56; i++)
        out[i] = static_cast<uint8_t>(limbs[i / 4] >> (8 * (i % 4)));
    out[56] = 0;
}

// The 114-byte hash output as a scalar below L.
void scalar_from_hash(uint8_t out[57], const uint8_t hash[114])
{
    uint32_t wide[wide_limbs];
    scalar_load(wide, wide_limbs, hash, 114);
    uint32_t reduced[14];
    scalar_reduce(reduced, wide);
    scalar_store(out, reduced);
    Wipe<uint32_t[wide_limbs]> wipe_wide { wide };
    Wipe<uint32_t[14]> wipe_reduced { reduced };
}

// (a * b + c) mod L for 57-byte scalars.
void scalar_multiply_add(uint8_t out[57], const uint8_t a[57], const uint8_t b[57], const uint8_t c[57])
{
    uint32_t x[15], y[15];
    uint32_t wide[wide_limbs];
    scalar_load(x, 15, a, 57);
    scalar_load(y, 15, b, 57);
    scalar_load(wide, wide_limbs, c, 57);
    for (int i = 0; i < 15; i++) {
        uint64_t carry = 0;
        for (int j = 0; j < 15; j++) {
            uint64_t sum = static_cast<uint64_t>(x[i]) * y[j] + wide[i + j] + carry;
            wide[i + j] = static_cast<uint32_t>(sum);
            carry = sum >> 32;
        }
        for (int k = i + 15; k < wide_limbs; k++) {
            uint64_t sum = static_cast<uint64_t>(wide[k]) + carry;
            wide[k] = static_cast<uint32_t>(sum);
            carry = sum >> 32;
        }
    }
    uint32_t reduced[14];
    scalar_reduce(reduced, wide);
    scalar_store(out, reduced);
    Wipe<uint32_t[15]> wipe_x { x };
    Wipe<uint32_t[15]> wipe_y { y };
    Wipe<uint32_t[wide_limbs]> wipe_wide { wide };
    Wipe<uint32_t[14]> wipe_reduced { reduced };
}

// Whether a 57-byte scalar is below L (public data: a signature's S).
bool scalar_is_canonical(const uint8_t bytes[57])
{
    if (bytes[56] != 0)
        return false;
    uint32_t limbs[14];
    scalar_load(limbs, 14, bytes, 56);
    for (int i = 13; i >= 0; i--) {
        if (limbs[i] != order[i])
            return limbs[i] < order[i];
    }
    return false;
}

// ---- Ed448 ----

void expand_private_key(uint8_t scalar[57], uint8_t prefix[57], const uint8_t private_key[57])
{
    uint8_t hash[114];
    own_digest::Hasher hasher(own_digest::Kind::shake256);
    hasher.update(private_key, 57);
    hasher.final(hash, sizeof hash);
    std::memcpy(scalar, hash, 57);
    std::memcpy(prefix, hash + 57, 57);
    scalar[0] &= 0xfc;
    scalar[55] |= 0x80;
    scalar[56] = 0;
    Wipe<uint8_t[114]> wipe_hash { hash };
}

// SHAKE256(dom4(F, context) || parts...) reduced mod L.
struct DomainHasher {
    own_digest::Hasher hasher { own_digest::Kind::shake256 };

    DomainHasher(bool prehashed, const uint8_t* context, size_t context_length)
    {
        static constexpr uint8_t label[] = { 'S', 'i', 'g', 'E', 'd', '4', '4', '8' };
        const uint8_t flags[2] = { static_cast<uint8_t>(prehashed ? 1 : 0), static_cast<uint8_t>(context_length) };
        hasher.update(label, sizeof label);
        hasher.update(flags, 2);
        if (context_length)
            hasher.update(context, context_length);
    }
    void update(const uint8_t* bytes, size_t length) { hasher.update(bytes, length); }
    void final_scalar(uint8_t out[57])
    {
        uint8_t hash[114];
        hasher.final(hash, sizeof hash);
        scalar_from_hash(out, hash);
        Wipe<uint8_t[114]> wipe_hash { hash };
    }
};

// The message Ed448 signs: itself, or its 64-byte SHAKE256 for Ed448ph.
struct SignedMessage {
    uint8_t digest[64];
    const uint8_t* bytes;
    size_t length;

    SignedMessage(const uint8_t* message, size_t message_length, bool prehashed)
        : bytes(message)
        , length(message_length)
    {
        if (prehashed) {
            own_digest::Hasher hasher(own_digest::Kind::shake256);
            hasher.update(message, message_length);
            hasher.final(digest, sizeof digest);
            bytes = digest;
            length = sizeof digest;
        }
    }
};

}  // namespace

bool x448(uint8_t out[x448_key_size], const uint8_t scalar_bytes[x448_key_size], const uint8_t u_bytes[x448_key_size])
{
    uint8_t scalar[56];
    std::memcpy(scalar, scalar_bytes, 56);
    scalar[0] &= 0xfc;
    scalar[55] |= 0x80;
    const Fe x1 = fe_from_bytes(u_bytes);
    Fe x2 = fe_one, z2 = fe_zero, x3 = x1, z3 = fe_one;
    uint64_t swap = 0;
    for (int t = 447; t >= 0; t--) {
        const uint64_t bit = (scalar[t / 8] >> (t % 8)) & 1;
        swap ^= bit;
        fe_conditional_swap(x2, x3, swap);
        fe_conditional_swap(z2, z3, swap);
        swap = bit;
        Fe a = fe_add(x2, z2);
        Fe aa = fe_square(a);
        Fe b = fe_sub_for_product(x2, z2);
        Fe bb = fe_square(b);
        Fe e = fe_sub(aa, bb);
        Fe c = fe_add(x3, z3);
        Fe d = fe_sub_for_product(x3, z3);
        Fe da = fe_mul(d, a);
        Fe cb = fe_mul(c, b);
        x3 = fe_square(fe_add(da, cb));
        z3 = fe_mul(x1, fe_square(fe_sub_for_product(da, cb)));
        x2 = fe_mul(aa, bb);
        z2 = fe_mul(e, fe_add(aa, fe_mul_small(e, 39081)));
    }
    fe_conditional_swap(x2, x3, swap);
    fe_conditional_swap(z2, z3, swap);
    fe_to_bytes(out, fe_mul(x2, fe_invert(z2)));
    Wipe<uint8_t[56]> wipe_scalar { scalar };
    Wipe<Fe> wipe_x2 { x2 };
    Wipe<Fe> wipe_x3 { x3 };
    Wipe<Fe> wipe_z2 { z2 };
    Wipe<Fe> wipe_z3 { z3 };
    uint8_t any = 0;
    for (size_t i = 0; i < 56; i++)
        any |= out[i];
    return any != 0;
}

// The 4-isogeny u = y^2 / x^2 takes the Edwards base point to u = 5 and [s]B to [s]5, so the base
// point's comb gives the public key in a quarter of the ladder's doublings.
void x448_public_key(uint8_t out[x448_key_size], const uint8_t private_key[x448_key_size])
{
    uint8_t scalar[57];
    std::memcpy(scalar, private_key, 56);
    scalar[0] &= 0xfc;
    scalar[55] |= 0x80;
    scalar[56] = 0;
    Point a = base_multiply(scalar);
    Fe ratio = fe_mul(a.y, fe_invert(a.x));
    fe_to_bytes(out, fe_square(ratio));
    Wipe<uint8_t[57]> wipe_scalar { scalar };
    Wipe<Point> wipe_a { a };
    Wipe<Fe> wipe_ratio { ratio };
}

void ed448_public_key(uint8_t out[ed448_key_size], const uint8_t private_key[ed448_key_size])
{
    uint8_t scalar[57], prefix[57];
    expand_private_key(scalar, prefix, private_key);
    Point a = base_multiply(scalar);
    point_encode(out, a);
    Wipe<uint8_t[57]> wipe_scalar { scalar };
    Wipe<uint8_t[57]> wipe_prefix { prefix };
    Wipe<Point> wipe_a { a };
}

void ed448_sign(uint8_t signature[ed448_signature_size], const uint8_t private_key[ed448_key_size],
    const uint8_t public_key[ed448_key_size], const uint8_t* message, size_t message_length, const uint8_t* context,
    size_t context_length, bool prehashed)
{
    SignedMessage signed_message(message, message_length, prehashed);
    uint8_t scalar[57], prefix[57], nonce[57], challenge[57];
    expand_private_key(scalar, prefix, private_key);
    DomainHasher nonce_hasher(prehashed, context, context_length);
    nonce_hasher.update(prefix, 57);
    nonce_hasher.update(signed_message.bytes, signed_message.length);
    nonce_hasher.final_scalar(nonce);
    Point r = base_multiply(nonce);
    point_encode(signature, r);
    DomainHasher challenge_hasher(prehashed, context, context_length);
    challenge_hasher.update(signature, 57);
    challenge_hasher.update(public_key, 57);
    challenge_hasher.update(signed_message.bytes, signed_message.length);
    challenge_hasher.final_scalar(challenge);
    scalar_multiply_add(signature + 57, challenge, scalar, nonce);
    Wipe<uint8_t[57]> wipe_scalar { scalar };
    Wipe<uint8_t[57]> wipe_prefix { prefix };
    Wipe<uint8_t[57]> wipe_nonce { nonce };
    Wipe<Point> wipe_r { r };
}

bool ed448_verify(const uint8_t* signature, size_t signature_length, const uint8_t public_key[ed448_key_size],
    const uint8_t* message, size_t message_length, const uint8_t* context, size_t context_length, bool prehashed)
{
    if (signature_length != ed448_signature_size || context_length > ed448_max_context)
        return false;
    // R is not decoded: the check below compares its bytes with an encoding, and only a point's
    // canonical encoding can match, so an R that does not decode fails there all the same.
    Point a;
    if (!point_decode(a, public_key) || !scalar_is_canonical(signature + 57))
        return false;
    SignedMessage signed_message(message, message_length, prehashed);
    uint8_t challenge[57];
    DomainHasher challenge_hasher(prehashed, context, context_length);
    challenge_hasher.update(signature, 57);
    challenge_hasher.update(public_key, 57);
    challenge_hasher.update(signed_message.bytes, signed_message.length);
    challenge_hasher.final_scalar(challenge);
    // [S]B - [k]A must encode as R.
    Point minus_a = { fe_negate(a.x), a.y, a.z };
    Point check = double_multiply(signature + 57, minus_a, challenge);
    uint8_t encoded[57];
    point_encode(encoded, check);
    return std::memcmp(encoded, signature, 57) == 0;
}

bool ed448_valid_public_key(const uint8_t public_key[ed448_key_size])
{
    Point point;
    return point_decode(point, public_key);
}

}  // namespace kiv::curve448
