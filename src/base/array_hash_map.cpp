/*
 * Maintains the hash index that leads from a stored hash to an entry's position in the map's
 * arrays. An insert probes for a free bucket and, when room has run out, first rebuilds the table:
 * in place if deleted buckets took the space, otherwise into a larger one. Both rebuilds read the
 * map's hash list, so it must hold the hash of each indexed entry at its position. `items`,
 * `growth_left` and the control bytes have to change together, and functions that may replace the
 * table take its pointer by reference.
 */
#include "base/array_hash_map.h"

#include <algorithm>
#include <mimalloc.h>

#include "base/panic.h"

namespace kiv {

namespace {

// Two groups of empty bytes let lookups on the shared table end at once. With `growth_left` at 0,
// the first insert allocates a real table before it writes, so these statics stay unchanged.
alignas(8) uint8_t shared_empty_ctrl[IndexTable::group_width * 2] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
uint32_t shared_empty_slot = 0;
IndexTable shared_empty_table {0, 0, 0, shared_empty_ctrl, &shared_empty_slot};

[[noreturn]] void capacity_overflow() { panic_with_message("Hash table capacity overflow"); }

size_t ctrl_bytes_rounded(size_t buckets) { return (buckets + IndexTable::group_width + 3) & ~size_t(3); }

// Places `position` in a table without deleted buckets and with room left.
void place(IndexTable* table, uint32_t hash, uint32_t position)
{
    const uint64_t th = IndexTable::table_hash(hash);
    size_t bucket = table->find_insert_bucket(th);
    table->set_ctrl(bucket, IndexTable::tag_of(th));
    table->slots[bucket] = position;
}

// Replaces the table by one for `capacity` items holding the same positions. The table always holds
// positions 0 to items - 1 (entries are recorded as they are appended and stay dense on removal), so
// they are placed in order, reading the hash list front to back.
void resize(IndexTable*& table, const uint32_t* hashes, size_t capacity)
{
    IndexTable* fresh = IndexTable::with_capacity(capacity);
    // Stops at `items`, so an entry just appended to the hash list but not yet indexed is left for
    // the caller to place.
    for (size_t position = 0; position < table->items; position++)
        place(fresh, hashes[position], static_cast<uint32_t>(position));
    fresh->items = table->items;
    fresh->growth_left = fresh->capacity() - fresh->items;
    IndexTable::destroy(table);
    table = fresh;
}

// Reclaims deleted buckets without allocating: every entry is placed again by its table hash.
void rehash_in_place(IndexTable* table, const uint32_t* hashes)
{
    const size_t buckets = table->buckets();
    const size_t mask = table->bucket_mask;
    constexpr size_t width = IndexTable::group_width;
    // Full becomes deleted (to be placed), empty and deleted become empty.
    for (size_t i = 0; i < buckets; i += width) {
        uint64_t group = IndexTable::load_group(table->ctrl + i);
        uint64_t full = ~group & 0x8080808080808080ULL;
        // Per byte, full gives 0x7F + 1 = 0x80 (deleted) and the rest 0xFF + 0 = 0xFF (empty), so
        // no carry crosses into a neighbour.
        group = ~full + (full >> 7);
        std::memcpy(table->ctrl + i, &group, width);
    }
    // The mirror must match before probing starts, since group reads near the end run into it. A
    // 4-bucket table keeps it at offset 8, after padding bytes that stay empty.
    if (buckets < width)
        std::memmove(table->ctrl + width, table->ctrl, buckets);
    else
        std::memcpy(table->ctrl + buckets, table->ctrl, width);

    for (size_t i = 0; i < buckets; i++) {
        if (table->ctrl[i] != IndexTable::ctrl_deleted)
            continue;
        for (;;) {
            const uint32_t position = table->slots[i];
            const uint64_t th = IndexTable::table_hash(hashes[position]);
            const uint8_t tag = IndexTable::tag_of(th);
            const size_t fresh = table->find_insert_bucket(th);
            // With 16 buckets, start 14 and i 1 give (1 - 14) & 15 = 3, group 0 of the sequence; a
            // free bucket 15 is in group 0 too, so moving gains nothing.
            const size_t start = th & mask;
            // Already in the right group of its probe sequence: stays.
            if ((((i - start) & mask) / width) == (((fresh - start) & mask) / width)) {
                table->set_ctrl(i, tag);
                break;
            }
            const uint8_t previous = table->ctrl[fresh];
            table->set_ctrl(fresh, tag);
            if (previous == IndexTable::ctrl_empty) {
                table->set_ctrl(i, IndexTable::ctrl_empty);
                table->slots[fresh] = position;
                break;
            }
            // The other bucket held an entry still to be placed: swap and place that one next.
            std::swap(table->slots[i], table->slots[fresh]);
        }
    }
    table->growth_left = table->capacity() - table->items;
}

// Grows the table by one more item.
void reserve_one(IndexTable*& table, const uint32_t* hashes)
{
    if (table->items == SIZE_MAX)
        capacity_overflow();
    const size_t new_items = table->items + 1;
    const size_t full_capacity = table->capacity();
    // Take 16 buckets, capacity 14, no room left: 6 items make 7 <= 7, so deleted buckets are
    // reclaimed; 7 items make 8 > 7, so the table is resized for 15 and gets 32 buckets.
    if (!table->is_shared_empty() && new_items <= full_capacity / 2)
        rehash_in_place(table, hashes);
    else
        resize(table, hashes, std::max(new_items, full_capacity + 1));
}

} // namespace

size_t IndexTable::capacity_to_buckets(size_t capacity)
{
    if (capacity < 4)
        return 4;
    if (capacity < 8)
        return 8;
    if (capacity > (SIZE_MAX >> 4))
        capacity_overflow();
    // A load of at most 7/8 leaves a free bucket for probes to end on: 14 items give 16 buckets,
    // 15 give 17, rounded up to 32. The check above keeps the multiplication from overflowing.
    return std::bit_ceil(capacity * 8 / 7);
}

IndexTable* IndexTable::shared_empty() { return &shared_empty_table; }

IndexTable* IndexTable::with_capacity(size_t capacity)
{
    if (capacity == 0)
        return shared_empty();
    const size_t buckets = capacity_to_buckets(capacity);
    if (buckets > (size_t(1) << 32))
        capacity_overflow();
    const size_t ctrl_size = ctrl_bytes_rounded(buckets);
    auto* block = static_cast<uint8_t*>(mi_malloc(sizeof(IndexTable) + ctrl_size + buckets * sizeof(uint32_t)));
    if (!block)
        out_of_memory();
    auto* table = reinterpret_cast<IndexTable*>(block);
    table->bucket_mask = buckets - 1;
    table->items = 0;
    table->growth_left = bucket_mask_to_capacity(table->bucket_mask);
    table->ctrl = block + sizeof(IndexTable);
    table->slots = reinterpret_cast<uint32_t*>(table->ctrl + ctrl_size);
    // Covers the mirror too. Slots stay uninitialised, so a slot means something only where its
    // control byte is full.
    std::memset(table->ctrl, ctrl_empty, buckets + group_width);
    return table;
}

void IndexTable::destroy(IndexTable* table)
{
    if (table && !table->is_shared_empty())
        mi_free(table);
}

IndexTable* IndexTable::clone() const
{
    if (is_shared_empty())
        return shared_empty();
    const size_t n = buckets();
    const size_t ctrl_size = ctrl_bytes_rounded(n);
    auto* block = static_cast<uint8_t*>(mi_malloc(sizeof(IndexTable) + ctrl_size + n * sizeof(uint32_t)));
    if (!block)
        out_of_memory();
    auto* copy = reinterpret_cast<IndexTable*>(block);
    *copy = *this;
    // The copied header still points at the source's arrays, so both pointers are redirected
    // before anything is written.
    copy->ctrl = block + sizeof(IndexTable);
    copy->slots = reinterpret_cast<uint32_t*>(copy->ctrl + ctrl_size);
    std::memcpy(copy->ctrl, ctrl, n + group_width);
    for (size_t i = 0; i < n; i++) {
        if ((ctrl[i] & 0x80) == 0)
            copy->slots[i] = slots[i];
    }
    return copy;
}

size_t IndexTable::find_insert_bucket(uint64_t th) const
{
    size_t pos = th & bucket_mask;
    size_t stride = 0;
    for (;;) {
        uint64_t m = match_empty_or_deleted(load_group(ctrl + pos));
        if (m) {
            // With 4 buckets and start 3, a full bucket 3 makes padding byte 4 the first match,
            // which wraps to bucket 0; if that is full, the scan restarts at 0.
            size_t bucket = (pos + lowest_byte(m)) & bucket_mask;
            // In tables smaller than a group the read can reach the mirrored bytes of full buckets.
            if ((ctrl[bucket] & 0x80) == 0)
                bucket = lowest_byte(match_empty_or_deleted(load_group(ctrl)));
            return bucket;
        }
        // Strides of 8, 16 and 24 put the probes at offsets 0, 8, 24 and 48, a sequence that
        // reaches every group of a power-of-two table.
        stride += group_width;
        pos = (pos + stride) & bucket_mask;
    }
}

size_t IndexTable::bucket_of_position(uint32_t hash, uint32_t position) const
{
    const uint64_t th = table_hash(hash);
    const uint8_t tag = tag_of(th);
    size_t pos = th & bucket_mask;
    size_t stride = 0;
    for (;;) {
        uint64_t group = load_group(ctrl + pos);
        for (uint64_t m = match_tag(group, tag); m; m &= m - 1) {
            size_t bucket = (pos + lowest_byte(m)) & bucket_mask;
            if (ctrl[bucket] == tag && slots[bucket] == position)
                return bucket;
        }
        // An empty byte ends the probe sequence, and the stride limit ends the search when no
        // group has one.
        if (match_empty(group) || stride > bucket_mask)
            panic_with_message("ArrayHashMap index lost an entry");
        stride += group_width;
        pos = (pos + stride) & bucket_mask;
    }
}

void IndexTable::erase_bucket(size_t bucket)
{
    const size_t before = (bucket - group_width) & bucket_mask;
    const uint64_t empty_before = match_empty(load_group(ctrl + before));
    const uint64_t empty_after = match_empty(load_group(ctrl + bucket));
    // Counts the non-empty bytes around the bucket: 5 before it plus 3 from it onward give 8, so a
    // whole group without an empty byte could have covered it.
    const size_t run = static_cast<size_t>(std::countl_zero(empty_before)) / 8
        + static_cast<size_t>(std::countr_zero(empty_after)) / 8;
    uint8_t value;
    if (run >= group_width) {
        // A probe sequence may have passed a full group here: keep it passable.
        value = ctrl_deleted;
    } else {
        value = ctrl_empty;
        // Only an emptied bucket gives room back; a deleted one stays charged until a rebuild.
        growth_left++;
    }
    set_ctrl(bucket, value);
    items--;
}

void ArrayHashMapBase::insert_index(IndexTable*& index, const uint32_t* hashes, size_t count, uint32_t position,
    uint32_t hash)
{
    (void)count;
    const uint64_t th = IndexTable::table_hash(hash);
    size_t bucket = index->find_insert_bucket(th);
    uint8_t previous = index->ctrl[bucket];
    // Reusing a deleted bucket needs no room, as it was charged when first filled.
    if (previous == IndexTable::ctrl_empty && index->growth_left == 0) {
        reserve_one(index, hashes);
        bucket = index->find_insert_bucket(th);
        previous = index->ctrl[bucket];
    }
    if (previous == IndexTable::ctrl_empty)
        index->growth_left--;
    index->set_ctrl(bucket, IndexTable::tag_of(th));
    index->items++;
    index->slots[bucket] = position;
}

void ArrayHashMapBase::ensure_unused_capacity(IndexTable*& index, const uint32_t* hashes, size_t count, size_t wanted)
{
    if (wanted <= count)
        return;
    if (index->growth_left >= wanted - count)
        return;
    resize(index, hashes, std::max(wanted, index->capacity() + 1));
}

IndexTable* ArrayHashMapBase::build_table(const uint32_t* hashes, size_t count, size_t capacity)
{
    IndexTable* table = IndexTable::with_capacity(std::max(count, capacity));
    for (size_t i = 0; i < count; i++)
        place(table, hashes[i], static_cast<uint32_t>(i));
    // With both arguments 0 the table is the shared one, which must not be written.
    if (count) {
        table->items = count;
        table->growth_left -= count;
    }
    return table;
}

namespace array_hash_detail {

char* copy_bytes(std::string_view bytes)
{
    // No terminator is added; the caller owns the block and returns it through `free_bytes`.
    auto* copy = static_cast<char*>(mi_malloc(bytes.size()));
    if (!copy)
        out_of_memory();
    std::memcpy(copy, bytes.data(), bytes.size());
    return copy;
}

void free_bytes(const char* bytes) { mi_free(const_cast<char*>(bytes)); }

} // namespace array_hash_detail

} // namespace kiv
