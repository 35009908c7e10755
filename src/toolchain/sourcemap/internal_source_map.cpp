#include "toolchain/sourcemap/internal_source_map.h"

#include <cstdlib>
#include <cstring>

#include "toolchain/sourcemap/vlq.h"

namespace kiv::sourcemap {

namespace {

template<typename T>
T read_le(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template<typename T>
void append_le(ByteList& out, T value)
{
    out.append(std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
}

void append_varint(ByteList& out, int32_t value)
{
    uint32_t u = (uint32_t(value) << 1) ^ uint32_t(value >> 31);
    while (u >= 0x80) {
        out.append_byte(char(uint8_t(u) | 0x80));
        u >>= 7;
    }
    out.append_byte(char(uint8_t(u)));
}

void set_bit(uint8_t* set, size_t k) { set[k >> 3] |= uint8_t(1u << (k & 7)); }

bool position_before_or_at(int32_t line, int32_t column, int32_t target_line, int32_t target_column)
{
    return line < target_line || (line == target_line && column <= target_column);
}

} // namespace

void InternalSourceMapWriter::add(int32_t generated_column, int32_t source_index, int32_t original_line,
                                  int32_t original_column)
{
    current_line_ += pending_line_breaks_;
    pending_line_breaks_ = 0;
    size_t k = batch_.count++;
    batch_.generated_line[k] = current_line_;
    batch_.generated_column[k] = generated_column;
    batch_.source_index[k] = source_index;
    batch_.original_line[k] = original_line;
    batch_.original_column[k] = original_column;
    ++mapping_count_;
    if (batch_.count == group_size)
        flush_group();
}

void InternalSourceMapWriter::flush_group()
{
    const size_t n = batch_.count;
    if (n == 0)
        return;
    append_le<int32_t>(index_, batch_.generated_line[0]);
    append_le<int32_t>(index_, batch_.generated_column[0]);
    append_le<uint32_t>(index_, uint32_t(data_.size()));
    append_le<int32_t>(index_, batch_.original_line[0]);
    append_le<int32_t>(index_, batch_.original_column[0]);
    append_le<int32_t>(index_, batch_.source_index[0]);

    uint8_t bits_a[8] = {}, bits_b[8] = {}, bits_c[8] = {}, bits_d[8] = {};
    ByteList stream1, stream2, stream3, jumps, stream_d;
    uint8_t flags = 0;
    for (size_t k = 0; k + 1 < n; ++k) {
        int32_t d = batch_.generated_line[k + 1] - batch_.generated_line[k];
        int32_t h = d == 0 ? batch_.generated_column[k + 1] - batch_.generated_column[k] : batch_.generated_column[k + 1];
        int32_t line_delta = batch_.original_line[k + 1] - batch_.original_line[k];
        int32_t column_delta = batch_.original_column[k + 1] - batch_.original_column[k];
        int32_t source_delta = batch_.source_index[k + 1] - batch_.source_index[k];
        if (d > 0)
            set_bit(bits_a, k);
        append_varint(stream1, h);
        if (line_delta == d)
            set_bit(bits_b, k);
        else
            append_varint(stream2, line_delta);
        if (column_delta == h)
            set_bit(bits_c, k);
        else
            append_varint(stream3, column_delta);
        if (d != 0 && d != 1) {
            jumps.append_byte(char(uint8_t(k)));
            append_varint(jumps, d);
            flags |= 4;
        }
        if (source_delta == 0) {
            set_bit(bits_d, k);
        } else {
            append_varint(stream_d, source_delta);
            flags |= 8;
        }
    }
    if (flags & 4)
        jumps.append_byte(char(255));
    // Stream lengths are 16-bit; 63 values of at most 5 bytes always fit.
    data_.append_byte(char(uint8_t(n)));
    data_.append_byte(char(flags));
    append_le<uint16_t>(data_, uint16_t(stream1.size()));
    append_le<uint16_t>(data_, uint16_t(stream2.size()));
    append_le<uint16_t>(data_, uint16_t(stream3.size()));
    data_.append(std::string_view(reinterpret_cast<const char*>(bits_a), 8));
    data_.append(std::string_view(reinterpret_cast<const char*>(bits_b), 8));
    data_.append(std::string_view(reinterpret_cast<const char*>(bits_c), 8));
    data_.append(stream1.view());
    data_.append(stream2.view());
    data_.append(stream3.view());
    if (flags & 4)
        data_.append(jumps.view());
    if (flags & 8) {
        data_.append(std::string_view(reinterpret_cast<const char*>(bits_d), 8));
        data_.append(stream_d.view());
    }
    batch_.count = 0;
}

ByteList InternalSourceMapWriter::finish()
{
    flush_group();
    uint64_t groups = index_.size() / InternalSourceMap::index_entry_size;
    if (groups > 178956969u)
        abort(); // the data offset would not fit 32 bits
    uint32_t data_offset = uint32_t(InternalSourceMap::header_size + index_.size());
    ByteList blob;
    blob.ensure_total_capacity(data_offset + data_.size() + 1);
    blob.append_n('\0', 24);
    append_le<uint32_t>(blob, uint32_t(groups));
    append_le<uint32_t>(blob, data_offset);
    blob.append(index_.view());
    blob.append(data_.view());
    blob.append_byte('\0');
    return blob;
}

bool InternalSourceMap::valid(std::span<const uint8_t> blob)
{
    if (blob.size() < header_size)
        return false;
    const uint8_t* p = blob.data();
    uint64_t total = read_le<uint64_t>(p);
    uint64_t groups = read_le<uint32_t>(p + 24);
    uint64_t data_offset = read_le<uint32_t>(p + 28);
    return total == blob.size() && data_offset >= index_entry_size * groups + header_size && data_offset < blob.size();
}

uint64_t InternalSourceMap::total_length() const { return read_le<uint64_t>(blob_.data()); }
uint64_t InternalSourceMap::mapping_count() const { return read_le<uint64_t>(blob_.data() + 8); }
uint64_t InternalSourceMap::line_count() const { return read_le<uint64_t>(blob_.data() + 16); }
uint32_t InternalSourceMap::group_count() const { return read_le<uint32_t>(blob_.data() + 24); }
uint32_t InternalSourceMap::data_offset() const { return read_le<uint32_t>(blob_.data() + 28); }

InternalSourceMap::Mapping InternalSourceMap::index_entry(uint32_t group) const
{
    const uint8_t* p = blob_.data() + header_size + size_t(group) * index_entry_size;
    Mapping m;
    m.generated_line = read_le<int32_t>(p);
    m.generated_column = read_le<int32_t>(p + 4);
    m.original_line = read_le<int32_t>(p + 12);
    m.original_column = read_le<int32_t>(p + 16);
    m.source_index = read_le<int32_t>(p + 20);
    return m;
}

uint32_t InternalSourceMap::groups_at_or_before(int32_t line, int32_t column) const
{
    uint32_t low = 0, high = group_count();
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        const uint8_t* p = blob_.data() + header_size + size_t(mid) * index_entry_size;
        if (position_before_or_at(read_le<int32_t>(p), read_le<int32_t>(p + 4), line, column))
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

InternalSourceMap::GroupReader::GroupReader(const InternalSourceMap& map, uint32_t group)
{
    current_ = map.index_entry(group);
    const uint8_t* entry = map.blob_.data() + header_size + size_t(group) * index_entry_size;
    group_ = map.blob_.data() + map.data_offset() + read_le<uint32_t>(entry + 8);
    count_ = group_[0] < 64 ? group_[0] : 64;
    if (count_ == 0)
        count_ = 1;
    flags_ = group_[1];
    size_t length1 = read_le<uint16_t>(group_ + 2);
    size_t length2 = read_le<uint16_t>(group_ + 4);
    size_t length3 = read_le<uint16_t>(group_ + 6);
    stream1_ = 32;
    stream2_ = stream1_ + length1;
    stream3_ = stream2_ + length2;
    size_t after = stream3_ + length3;
    jumps_ = after;
    if (flags_ & 4) {
        size_t position = after;
        while (group_[position] != 255) {
            ++position;
            read_value(position);
        }
        after = position + 1;
    }
    if (flags_ & 8) {
        bits_d_ = group_ + after;
        stream_d_ = after + 8;
    }
}

int32_t InternalSourceMap::GroupReader::read_value(size_t& position)
{
    uint32_t u = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        uint8_t byte = group_[position++];
        u |= uint32_t(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            break;
    }
    return int32_t(u >> 1) ^ -int32_t(u & 1);
}

bool InternalSourceMap::GroupReader::next()
{
    if (k_ + 1 >= count_)
        return false;
    const uint32_t k = k_++;
    int32_t v = read_value(stream1_);
    int32_t line_delta = bit(group_ + 8, k) ? 1 : 0;
    if ((flags_ & 4) && group_[jumps_] == k) {
        size_t position = jumps_ + 1;
        line_delta = read_value(position);
        jumps_ = position;
    }
    int32_t original_line_delta = bit(group_ + 16, k) ? line_delta : read_value(stream2_);
    int32_t original_column_delta = bit(group_ + 24, k) ? v : read_value(stream3_);
    if ((flags_ & 8) && !bit(bits_d_, k))
        current_.source_index += read_value(stream_d_);
    if (line_delta != 0) {
        current_.generated_line += line_delta;
        current_.generated_column = v;
    } else {
        current_.generated_column += v;
    }
    current_.original_line += original_line_delta;
    current_.original_column += original_column_delta;
    return true;
}

namespace {

MappingLookup lookup_of(const InternalSourceMap::Mapping& m)
{
    MappingLookup result;
    result.found = true;
    result.generated_line = m.generated_line;
    result.generated_column = m.generated_column;
    result.original_line = m.original_line;
    result.original_column = m.original_column;
    result.source_index = m.source_index;
    result.name_index = -1;
    return result;
}

} // namespace

MappingLookup InternalSourceMap::find(int32_t line, int32_t column) const
{
    uint32_t count = groups_at_or_before(line, column);
    if (count == 0)
        return {};
    GroupReader reader(*this, count - 1);
    Mapping reached = reader.current();
    while (reader.next()) {
        const Mapping& m = reader.current();
        if (!position_before_or_at(m.generated_line, m.generated_column, line, column))
            break;
        reached = m;
    }
    if (reached.generated_line != line)
        return {};
    return lookup_of(reached);
}

MappingLookup InternalSourceMapCursor::find(int32_t line, int32_t column)
{
    if (!valid_ || !position_before_or_at(current_.generated_line, current_.generated_column, line, column)) {
        uint32_t count = map_.groups_at_or_before(line, column);
        if (count == 0) {
            valid_ = false;
            return {};
        }
        group_ = count - 1;
        reader_.emplace(map_, group_);
        current_ = reader_->current();
        peek_.reset();
        valid_ = true;
    }
    while (true) {
        if (!peek_) {
            if (reader_->next()) {
                peek_ = reader_->current();
            } else if (group_ + 1 < map_.group_count()) {
                reader_.emplace(map_, ++group_);
                peek_ = reader_->current();
            } else {
                break;
            }
        }
        if (!position_before_or_at(peek_->generated_line, peek_->generated_column, line, column))
            break;
        current_ = *peek_;
        peek_.reset();
    }
    if (current_.generated_line != line)
        return {};
    return lookup_of(current_);
}

void InternalSourceMap::to_vlq(ByteList& out) const
{
    MappingState previous;
    int32_t line = 0;
    for (uint32_t group = 0; group < group_count(); ++group) {
        GroupReader reader(*this, group);
        do {
            const Mapping& m = reader.current();
            if (m.generated_line > line) {
                out.append_n(';', size_t(m.generated_line - line));
                line = m.generated_line;
                previous.generated_column = 0;
            }
            MappingState state {m.generated_line, m.generated_column, m.source_index, m.original_line, m.original_column};
            char last = out.empty() ? '\0' : out[out.size() - 1];
            append_mapping_text(out, last, previous, state);
            previous = state;
        } while (reader.next());
    }
}

std::optional<ByteList> InternalSourceMap::from_vlq(std::string_view mappings, uint64_t line_count)
{
    InternalSourceMapWriter writer;
    int64_t column = 0, source = 0, original_line = 0, original_column = 0;
    int64_t largest_line = 0;
    size_t i = 0;
    auto in_range = [](int64_t v) { return v >= 0 && v <= 2147483647; };
    while (i < mappings.size()) {
        char c = mappings[i];
        if (c == ';') {
            writer.add_line_break();
            column = 0;
            ++i;
            continue;
        }
        if (c == ',') {
            ++i;
            continue;
        }
        VlqRead read = decode_vlq(mappings, i);
        if (!read.complete)
            return std::nullopt;
        column += read.value;
        if (!in_range(column))
            return std::nullopt;
        i = read.next;
        if (i >= mappings.size() || mappings[i] == ',' || mappings[i] == ';')
            continue;
        int64_t* fields[3] = {&source, &original_line, &original_column};
        for (int64_t* field : fields) {
            if (i >= mappings.size() || mappings[i] == ',' || mappings[i] == ';')
                return std::nullopt;
            read = decode_vlq(mappings, i);
            if (!read.complete)
                return std::nullopt;
            *field += read.value;
            if (!in_range(*field))
                return std::nullopt;
            i = read.next;
        }
        if (i < mappings.size() && mappings[i] != ',' && mappings[i] != ';') {
            read = decode_vlq(mappings, i); // the name index is not kept
            if (!read.complete)
                return std::nullopt;
            i = read.next;
        }
        writer.add(int32_t(column), int32_t(source), int32_t(original_line), int32_t(original_column));
        if (original_line > largest_line)
            largest_line = original_line;
    }
    uint64_t count = writer.mapping_count();
    ByteList blob = writer.finish();
    uint64_t lines = uint64_t(largest_line + 1) > line_count ? uint64_t(largest_line + 1) : line_count;
    uint64_t header[3] = {uint64_t(blob.size()), count, lines};
    std::memcpy(blob.data(), header, sizeof header);
    return blob;
}

} // namespace kiv::sourcemap
