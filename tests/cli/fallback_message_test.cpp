// The error page's record as tagged bytes: each case is a record and its exact encoding.

#include <gtest/gtest.h>

#include <functional>

#include "cli/fallback_message.h"

namespace kiv::cli {
namespace {

using Bytes = std::vector<uint8_t>;

// A present field is its tag byte followed by its value: numbers are little-endian, strings are a
// four-byte length and then their bytes. A zero byte ends the record, so an empty one is the
// single byte 0, while a context set to "" still shows up as tag 5 with length 0.
TEST(FallbackMessage, EncodesPresentFieldsInTagOrder)
{
    struct Case {
        const char* name;
        std::function<void(FallbackMessage&)> fill;
        Bytes bytes;
    };
    const Case cases[] = {
        { "empty", [](FallbackMessage&) {}, { 0 } },
        { "message", [](FallbackMessage& m) { m.message = "x"; }, { 1, 1, 0, 0, 0, 'x', 0 } },
        { "reason", [](FallbackMessage& m) { m.reason = 8; }, { 3, 8, 0 } },
        { "context", [](FallbackMessage& m) { m.context = ""; }, { 5, 0, 0, 0, 0, 0 } },
        { "routes",
          [](FallbackMessage& m) { m.routes = FallbackMessage::Routes { { { "a" }, {} }, 0x01020304, { {}, { "b", "" } } }; },
          { 2, 1, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 'b', 0, 0, 0, 0, 0 } },
        { "problems with a bare item and a full one",
          [](FallbackMessage& m) {
              // The bare item shrinks to its end byte 0. The full one writes tags 1 to 4, with
              // 0x0304 under tag 3 coming out as 4, 3, and closes with a 0 of its own.
              FallbackMessage::Problems p;
              p.error_code = 0x0102;
              p.error_name = "E";
              p.items.push_back({});
              p.items.push_back({ "t", "u", 0x0304, 7 });
              p.error_count = 1;
              p.warning_count = 2;
              m.problems = std::move(p);
          },
          { 4, 2, 1, 1, 0, 0, 0, 'E', 2, 0, 0, 0,
            0,
            1, 1, 0, 0, 0, 't', 2, 1, 0, 0, 0, 'u', 3, 4, 3, 4, 7, 0,
            1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
            0 } },
        { "the error page's fields",
          [](FallbackMessage& m) {
              m.message = "GET / failed";
              m.reason = 8;
              m.context = "c";
          },
          { 1, 12, 0, 0, 0, 'G', 'E', 'T', ' ', '/', ' ', 'f', 'a', 'i', 'l', 'e', 'd', 3, 8, 5, 1, 0, 0, 0, 'c', 0 } },
    };
    for (const Case& c : cases) {
        FallbackMessage record;
        c.fill(record);
        // The 0xee is already in the buffer when encode runs: the comparison starts one byte after
        // it, and the last check fails if encode cleared or overwrote it.
        Bytes out { 0xee };
        EXPECT_TRUE(record.encode(out)) << c.name;
        EXPECT_EQ(Bytes(out.begin() + 1, out.end()), c.bytes) << c.name;
        EXPECT_EQ(out.front(), 0xee) << c.name << ": appends";
    }
}

}
}
