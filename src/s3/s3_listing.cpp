/*
 * Builds the query string of a bucket listing request and reads the XML answer with plain text
 * searches instead of an XML parser. Parsing walks the body from one "<" to the next, compares the
 * tag's text exactly with the known names and stores the content as a view, with no entity decoded
 * except "&quot;" in an ETag. The top-level loop hands each Contents element to the entry scanner
 * together with its read position. Both stop at the first known element whose closing tag is
 * missing and keep what they had already stored.
 */
#include "s3/s3_listing.h"

#include <charconv>

#include "base/text_helpers.h"
#include "s3/s3_signing.h"

namespace kiv {

namespace {

// Grows the string to the worst case first, since one byte becomes at most three characters (as in
// "%20"), lets the encoder write in place, then trims to the length it reports. When encoding
// fails the string shrinks back to `start`, so the parameter name stays with nothing after it.
void append_component(std::string& out, std::string_view value)
{
    size_t start = out.size();
    out.resize(start + 3 * value.size());
    auto encoded = S3Path__encodeComponent(value, out.data() + start, 3 * value.size());
    out.resize(start + (encoded ? encoded->size() : 0));
}

// The text from `from` up to `closing`, or none when the closing tag is missing.
std::optional<std::string_view> text_until(std::string_view body, size_t from, std::string_view closing, size_t& closing_at)
{
    // Also written on failure, as npos, so a caller may use it only after checking the returned
    // text.
    closing_at = body.find(closing, from);
    if (closing_at == std::string_view::npos)
        return std::nullopt;
    return body.substr(from, closing_at - from);
}

// The text between the first `open` and the first `close` of a region, when not empty.
std::optional<std::string_view> inner_text(std::string_view region, std::string_view open, std::string_view close)
{
    if (region.size() <= open.size())
        return std::nullopt;
    // Both searches begin at the start of the region, so a closing tag before the opening one, or
    // directly after it, gives none. With "<ID>" at 0 and "</ID>" at 6, the text is the 2
    // characters from 4.
    size_t start = region.find(open);
    size_t end = region.find(close);
    if (start == std::string_view::npos || end == std::string_view::npos || end <= start + open.size())
        return std::nullopt;
    return region.substr(start + open.size(), end - start - open.size());
}

// One Contents entry from `q`; false when the body ends inside it (the whole scan ends).
bool scan_entry(std::string_view body, size_t& q, S3ListObjectsResult& out)
{
    S3ListedObject entry;
    // An entry is stored once a Key was read, even when the body breaks off later inside it;
    // without a Key it is dropped.
    bool has_key = false;
    bool complete = false;
    while (true) {
        size_t open = body.find('<', q);
        if (open == std::string_view::npos || open + 1 >= body.size())
            break;
        size_t close = body.find('>', open);
        if (close == std::string_view::npos)
            break;
        // Everything between the brackets is compared, so a tag with attributes or a self-closing
        // one ("Size/") matches no name and is stepped over.
        std::string_view tag = body.substr(open + 1, close - open - 1);
        size_t from = close + 1;
        if (tag == "/Contents") {
            q = from;
            complete = true;
            break;
        }
        struct Text {
            std::string_view name;
            std::optional<std::string_view>* field;
        };
        // Declared inside the loop so that it is set only in the pass that read a Key; the other
        // table rows write straight into the entry.
        std::optional<std::string_view> key_text;
        const Text texts[] = { { "Key", &key_text }, { "LastModified", &entry.last_modified }, { "StorageClass", &entry.storage_class },
            { "ChecksumType", &entry.checksum_type }, { "ChecksumAlgorithm", &entry.checksum_algorithm } };
        bool matched = false;
        // Carries a missing closing tag out of the table search, whose own break would not leave
        // the outer loop.
        bool cut = false;
        for (const Text& text : texts) {
            if (tag != text.name)
                continue;
            matched = true;
            std::string closing = "</" + std::string(text.name) + ">";
            size_t at;
            auto value = text_until(body, from, closing, at);
            if (!value) {
                cut = true;
                break;
            }
            *text.field = value;
            q = at + closing.size();
            break;
        }
        if (key_text) {
            entry.key = *key_text;
            has_key = true;
        }
        if (cut)
            break;
        if (matched)
            continue;
        size_t at;
        if (tag == "ETag") {
            auto value = text_until(body, from, "</ETag>", at);
            if (!value)
                break;
            // An ETag sent as "&quot;abc&quot;" becomes abc in plain quotes, which is not a
            // stretch of the body and so needs its own string. Other entities are copied as they
            // stand.
            if (value->find("&quot;") != std::string_view::npos) {
                entry.etag_unescaped.clear();
                for (size_t i = 0; i < value->size();) {
                    // substr stops at the end of the text, so a tail shorter than six characters
                    // compares unequal and is copied one character at a time.
                    if (value->substr(i, 6) == "&quot;") {
                        entry.etag_unescaped.push_back('"');
                        i += 6;
                    } else {
                        entry.etag_unescaped.push_back((*value)[i++]);
                    }
                }
                entry.etag = std::string_view();  // pointed at the owned text once the entry is stored
            } else {
                entry.etag_unescaped.clear();
                entry.etag = value;
            }
            // 7 is the length of "</ETag>"; the 7, 8 and 16 further down are the lengths of their
            // closing tags in the same way.
            q = at + 7;
        } else if (tag == "Size") {
            auto value = text_until(body, from, "</Size>", at);
            if (!value)
                break;
            // Text that is no number, or does not fit, leaves the size unset and the scan goes on.
            entry.size = S3Integer__parse(*value);
            q = at + 7;
        } else if (tag == "Owner") {
            // Taken as one region first, so ID and DisplayName are looked for only inside it and a
            // missing one stays unset.
            auto region = text_until(body, from, "</Owner>", at);
            if (!region)
                break;
            entry.owner_id = inner_text(*region, "<ID>", "</ID>");
            entry.owner_display_name = inner_text(*region, "<DisplayName>", "</DisplayName>");
            q = at + 8;
        } else if (tag == "RestoreStatus") {
            // Skipped as a whole and not stored, which keeps its child elements from being read as
            // fields of the entry.
            if (!text_until(body, from, "</RestoreStatus>", at))
                break;
            q = at + 16;
        } else {
            // Only the tag itself is passed, so a known element nested in an unknown one is still
            // read.
            q = from;
        }
    }
    if (has_key) {
        out.contents.push_back(std::move(entry));
        S3ListedObject& stored = out.contents.back();
        if (stored.etag && !stored.etag_unescaped.empty())
            stored.etag = std::string_view(stored.etag_unescaped);
    }
    return complete;
}

}  // namespace

std::optional<int64_t> S3Integer__parse(std::string_view text)
{
    auto decimal = strings::parse_signed_decimal(text);
    if (!decimal)
        return std::nullopt;
    if (decimal->negative) {
        // The negative side reaches one further than the positive: 9223372036854775808 is accepted
        // with a minus and refused without.
        if (decimal->magnitude > static_cast<unsigned __int128>(INT64_MAX) + 1)
            return std::nullopt;
        // Subtracted as unsigned, because the largest negative magnitude has no positive int64_t.
        // For 5, 0 - 5 wraps to 2^64 - 5, which converts to -5.
        return int64_t(0 - uint64_t(decimal->magnitude));
    }
    if (decimal->magnitude > static_cast<unsigned __int128>(INT64_MAX))
        return std::nullopt;
    return int64_t(decimal->magnitude);
}

void S3ListObjects__query(const S3ListObjectsOptions& options, std::string& out)
{
    out.push_back('?');
    bool first = true;
    auto parameter = [&](std::string_view name) {
        if (!first)
            out.push_back('&');
        first = false;
        out.append(name);
    };
    // The blocks follow the byte order of the parameter names and nothing here sorts them
    // afterwards, so a new parameter has to go in at its own place.
    if (options.continuation_token) {
        parameter("continuation-token=");
        append_component(out, *options.continuation_token);
    }
    if (options.delimiter) {
        parameter("delimiter=");
        append_component(out, *options.delimiter);
    }
    if (options.encoding_type)
        parameter("encoding-type=url");
    // An explicit false is sent too; an unset option leaves the parameter out.
    if (options.fetch_owner)
        parameter(*options.fetch_owner ? "fetch-owner=true" : "fetch-owner=false");
    parameter("list-type=2");
    if (options.max_keys) {
        parameter("max-keys=");
        // An int32_t needs at most 11 characters ("-2147483648"), so to_chars cannot run out of
        // room.
        char digits[16];
        auto end = std::to_chars(digits, digits + sizeof digits, *options.max_keys).ptr;
        out.append(digits, end);
    }
    if (options.prefix) {
        parameter("prefix=");
        append_component(out, *options.prefix);
    }
    if (options.start_after) {
        parameter("start-after=");
        append_component(out, *options.start_after);
    }
}

void S3ListObjects__parse(std::string_view body, S3ListObjectsResult& out)
{
    // Drops what an earlier parse left, so the early returns below give an empty result.
    out = S3ListObjectsResult();
    // 17 is the length of "<ListBucketResult"; a shorter body cannot contain it.
    if (body.size() < 17)
        return;
    // Searched without the closing bracket so that a root element with attributes is found as
    // well. The loop then meets this tag first and steps over it as unknown.
    size_t p = body.find("<ListBucketResult");
    if (p == std::string_view::npos)
        return;
    struct Text {
        std::string_view name;
        std::string_view closing;
        std::optional<std::string_view> S3ListObjectsResult::*field;
    };
    // Elements stored exactly as they stand, even when empty; those that need a conversion or a
    // check are handled after the table.
    static constexpr Text texts[] = {
        { "Name", "</Name>", &S3ListObjectsResult::name },
        { "Delimiter", "</Delimiter>", &S3ListObjectsResult::delimiter },
        { "StartAfter", "</StartAfter>", &S3ListObjectsResult::start_after },
        { "EncodingType", "</EncodingType>", &S3ListObjectsResult::encoding_type },
        { "ContinuationToken", "</ContinuationToken>", &S3ListObjectsResult::continuation_token },
        { "NextContinuationToken", "</NextContinuationToken>", &S3ListObjectsResult::next_continuation_token },
    };
    while (true) {
        size_t open = body.find('<', p);
        if (open == std::string_view::npos || open + 1 >= body.size())
            return;
        size_t close = body.find('>', open);
        if (close == std::string_view::npos)
            return;
        std::string_view tag = body.substr(open + 1, close - open - 1);
        size_t from = close + 1;
        size_t at;
        bool matched = false;
        for (const Text& text : texts) {
            if (tag != text.name)
                continue;
            auto value = text_until(body, from, text.closing, at);
            if (!value)
                return;
            out.*text.field = value;
            matched = true;
            break;
        }
        if (matched) {
            // Points at the closing tag, not past it: the next pass reads "/Name", matches nothing
            // and moves on.
            p = at;
            continue;
        }
        if (tag == "Prefix" || tag == "IsTruncated" || tag == "KeyCount" || tag == "MaxKeys") {
            std::string closing = "</" + std::string(tag) + ">";
            auto value = text_until(body, from, closing, at);
            if (!value)
                return;
            if (tag == "Prefix") {
                // An empty Prefix is not stored, unlike the empty texts of the table above.
                if (!value->empty())
                    out.prefix = value;
            } else if (tag == "IsTruncated") {
                // Other text leaves the flag as it was, so an unset flag can be told from false.
                if (*value == "true")
                    out.is_truncated = true;
                else if (*value == "false")
                    out.is_truncated = false;
            } else if (tag == "KeyCount") {
                out.key_count = S3Integer__parse(*value);
            } else {
                out.max_keys = S3Integer__parse(*value);
            }
            p = at;
        } else if (tag == "CommonPrefixes") {
            // Taking the whole region first keeps the Prefix elements inside it apart from the
            // listing's own Prefix. A region may hold several, appended in order; the 8 below is
            // the length of "<Prefix>".
            auto region = text_until(body, from, "</CommonPrefixes>", at);
            if (!region)
                return;
            for (size_t r = 0;;) {
                size_t start = region->find("<Prefix>", r);
                if (start == std::string_view::npos)
                    break;
                size_t end = region->find("</Prefix>", start + 8);
                if (end == std::string_view::npos)
                    break;
                out.common_prefixes.push_back(region->substr(start + 8, end - start - 8));
                r = end;
            }
            p = at;
        } else if (tag == "Contents") {
            p = from;
            // On success `p` stands past the closing Contents tag. When the entry is cut short the
            // whole scan ends, with that entry already stored if it had a key.
            if (!scan_entry(body, p, out))
                return;
        } else {
            p = from;
        }
    }
}

}  // namespace kiv
