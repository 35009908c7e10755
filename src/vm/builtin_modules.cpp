/*
 * Maps a built-in module's specifier to its numeric tag, or to 0 when the text is not in the
 * table. The names are sorted by length, and two index tables are computed from them at compile
 * time: the run of entries for each length, and the first eight bytes of each name as one word. A
 * lookup picks the run by length, compares words, and compares the remaining bytes only when the
 * words agree. The index tables follow the entries by themselves, but the sort order, the entry
 * count and the longest length are kept by hand.
 */
#include "vm/builtin_modules.h"

#include <array>
#include <cstring>

namespace kiv::HardcodedModule {

namespace {

// One accepted spelling and the number returned for it. The name is matched byte for byte, prefix
// included, so "node:fs" is found and a bare "fs" is not. A tag must not be 0, which the lookup
// returns for no match.
struct Entry {
    std::string_view name;
    uint32_t tag;
};

// Sorted by length; "@vercel/fetch" is the one alias (of "vercel_fetch").
constexpr Entry entries[] = {
    {"ws", 651},
    {"kiv", 674},
    {"undici", 649},
    {"kiv:app", 665},
    {"kiv:ffi", 512},
    {"kiv:jsc", 664},
    {"kiv:sql", 513},
    {"node:fs", 613},
    {"node:os", 620},
    {"node:v8", 642},
    {"node:vm", 643},
    {"kiv:test", 663},
    {"node:dns", 609},
    {"node:net", 619},
    {"node:tls", 637},
    {"node:tty", 639},
    {"node:url", 640},
    {"node:http", 614},
    {"node:path", 622},
    {"node:repl", 629},
    {"node:test", 634},
    {"node:util", 641},
    {"node:wasi", 644},
    {"node:zlib", 646},
    {"kiv:sqlite", 514},
    {"node-fetch", 648},
    {"node:dgram", 606},
    {"node:http2", 615},
    {"node:https", 616},
    {"node:assert", 600},
    {"node:buffer", 666},
    {"node:crypto", 605},
    {"node:domain", 610},
    {"node:events", 611},
    {"node:module", 672},
    {"node:stream", 632},
    {"node:timers", 636},
    {"internal:tls", 576},
    {"internal:tty", 577},
    {"internal:url", 578},
    {"node:cluster", 603},
    {"node:console", 604},
    {"node:process", 673},
    {"vercel_fetch", 650},
    {"@vercel/fetch", 650},
    {"internal:fifo", 529},
    {"internal:html", 539},
    {"internal:http", 540},
    {"node:punycode", 625},
    {"node:readline", 628},
    {"internal:fs/cp", 534},
    {"node:constants", 667},
    {"node:inspector", 618},
    {"utf-8-validate", 670},
    {"internal:buffer", 520},
    {"internal:errors", 528},
    {"internal:shared", 547},
    {"internal:stream", 555},
    {"internal:timers", 575},
    {"node:path/posix", 621},
    {"node:path/win32", 623},
    {"node:perf_hooks", 624},
    {"node:stream/web", 633},
    {"node:util/types", 669},
    {"abort-controller", 671},
    {"internal:fs/glob", 535},
    {"isomorphic-fetch", 647},
    {"node:_http_agent", 586},
    {"node:_tls_common", 598},
    {"node:async_hooks", 601},
    {"node:fs/promises", 612},
    {"node:querystring", 626},
    {"internal:debugger", 527},
    {"internal:freelist", 531},
    {"internal:fs/watch", 537},
    {"internal:net/isIP", 543},
    {"node:_http_client", 587},
    {"node:_http_common", 588},
    {"node:_http_server", 591},
    {"node:_stream_wrap", 596},
    {"node:dns/promises", 608},
    {"node:trace_events", 638},
    {"internal:promisify", 546},
    {"internal:sql/mysql", 549},
    {"internal:sql/query", 551},
    {"internal:util/mime", 582},
    {"internal:test/mock", 653},
    {"node:assert/strict", 599},
    {"node:child_process", 602},
    {"internal:fs/binding", 532},
    {"internal:fs/cp-sync", 533},
    {"internal:fs/streams", 536},
    {"internal:linkedlist", 542},
    {"internal:sql/errors", 548},
    {"internal:sql/shared", 552},
    {"internal:sql/sqlite", 553},
    {"internal:validators", 583},
    {"node:_http2_upgrade", 585},
    {"node:_http_incoming", 589},
    {"node:_http_outgoing", 590},
    {"node:_stream_duplex", 592},
    {"node:string_decoder", 668},
    {"node:worker_threads", 645},
    {"internal:crypto/x509", 526},
    {"internal:fixed_queue", 530},
    {"internal:primordials", 545},
    {"internal:util/colors", 579},
    {"internal:test/expect", 652},
    {"internal:test/runner", 654},
    {"node:stream/promises", 631},
    {"node:timers/promises", 635},
    {"internal:assert/utils", 519},
    {"internal:fs/watchfile", 538},
    {"internal:sql/postgres", 550},
    {"internal:streams/from", 563},
    {"internal:util/inspect", 581},
    {"node:_stream_readable", 594},
    {"node:_stream_writable", 597},
    {"node:stream/consumers", 630},
    {"internal:cluster/child", 523},
    {"internal:streams/state", 571},
    {"internal:streams/utils", 573},
    {"node:_stream_transform", 595},
    {"node:readline/promises", 627},
    {"internal:abort_listener", 515},
    {"internal:cluster/Worker", 522},
    {"internal:streams/duplex", 559},
    {"internal:streams/legacy", 565},
    {"internal:util/deprecate", 580},
    {"node:inspector/promises", 617},
    {"internal:cluster/primary", 525},
    {"internal:http/FakeSocket", 541},
    {"internal:stream/promises", 554},
    {"internal:streams/compose", 557},
    {"internal:streams/destroy", 558},
    {"kiv:internal-for-testing", 662},
    {"node:_stream_passthrough", 593},
    {"node:diagnostics_channel", 607},
    {"internal:streams/pipeline", 569},
    {"internal:streams/readable", 570},
    {"internal:streams/writable", 574},
    {"internal:assert/myers_diff", 518},
    {"internal:cluster/isPrimary", 524},
    {"internal:streams/duplexify", 560},
    {"internal:streams/operators", 567},
    {"internal:streams/transform", 572},
    {"internal:assert/calltracker", 517},
    {"internal:streams/duplexpair", 561},
    {"internal:streams/passthrough", 568},
    {"internal:webstreams_adapters", 584},
    {"internal:streams/end-of-stream", 562},
    {"internal:assert/assertion_error", 516},
    {"internal:streams/lazy_transform", 564},
    {"internal:streams/native-readable", 566},
    {"internal:cluster/RoundRobinHandle", 521},
    {"internal:streams/add-abort-signal", 556},
    {"internal:perf_hooks/monitorEventLoopDelay", 544},
};
// Adding or removing a name means changing this count, which catches an entry lost or doubled by
// accident. The indexes are stored in 16 bits, far more than this count needs.
static_assert(std::size(entries) == 157);

// The length of the last entry's name. A longer name would index past the end of the ranges array
// during constant evaluation and stop the build, so this grows with it.
constexpr size_t longest = 41;

// [start, end) of each length's candidates in `entries`.
constexpr auto length_ranges = [] {
    // One element more than `longest`, so that a length is its own index. Lengths that no name has
    // keep the empty range [0, 0).
    std::array<std::array<uint16_t, 2>, longest + 1> ranges {};
    for (size_t i = 0; i < std::size(entries); i++) {
        auto& range = ranges[entries[i].name.size()];
        // An end of 0 means this length was not seen yet, since a stored end is at least 1.
        if (range[1] == 0)
            range[0] = static_cast<uint16_t>(i);
        // The end moves with each name of this length, so length 7 gets [3, 11), from "kiv:app" to
        // "node:vm". A name out of order would stretch the range over entries of other lengths,
        // and the lookup relies on each candidate being as long as the specifier.
        range[1] = static_cast<uint16_t>(i + 1);
    }
    return ranges;
}();

// The first 8 bytes (or all of a shorter text) as a little-endian word, zero-filled.
inline uint64_t first_word(const char* bytes, size_t length)
{
    // Starting from zero and copying at most `length` bytes fills the rest of a short text with
    // zeros and avoids reading past its end. The copy takes the machine's byte order, which agrees
    // with first_words on a little-endian machine.
    uint64_t word = 0;
    std::memcpy(&word, bytes, length < 8 ? length : 8);
    return word;
}

// The first words of the candidates, in `entries` order.
constexpr auto first_words = [] {
    std::array<uint64_t, std::size(entries)> words {};
    for (size_t i = 0; i < std::size(entries); i++) {
        std::string_view name = entries[i].name;
        // Byte b goes to bits 8 * b and up, so "ws" becomes 0x7377. The cast to uint8_t keeps a
        // byte above 0x7f from spreading its sign over the higher bits.
        for (size_t b = 0; b < name.size() && b < 8; b++)
            words[i] |= uint64_t(uint8_t(name[b])) << (8 * b);
    }
    return words;
}();

} // namespace

uint32_t map_specifier(std::string_view specifier)
{
    const size_t length = specifier.size();
    // The shortest name has 2 bytes. The upper bound also keeps the index into length_ranges
    // inside the array.
    if (length < 2 || length > longest)
        return 0;
    const auto [start, end] = length_ranges[length];
    const uint64_t head = first_word(specifier.data(), length);
    for (size_t i = start; i < end; i++) {
        // One integer comparison rejects most candidates, but names starting with "internal" all
        // share the same word and are told apart by the tail.
        if (first_words[i] != head)
            continue;
        // Up to 8 bytes the word already covered the whole text, and equal lengths mean the zero
        // fill cannot hide a difference. For "node:util" the word covers "node:uti" and memcmp
        // checks the final "l". The length test must come first, as `length - 8` would wrap for
        // shorter names.
        if (length <= 8 || std::memcmp(entries[i].name.data() + 8, specifier.data() + 8, length - 8) == 0)
            return entries[i].tag;
    }
    return 0;
}

} // namespace kiv::HardcodedModule
