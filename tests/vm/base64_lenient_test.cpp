#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm/services/base64_lenient.h"

namespace kiv {
namespace {

TEST(LenientBase64, SkipsLineBreaksAndPaddingAndFailsOnOtherBytes)
{
    struct Case {
        std::string text;
        size_t capacity;
        std::string bytes;
        bool failed;
    };
    const Case cases[] = {
        { "", 8, "", false },
        { "aGk=", 8, "hi", false },
        { "aG\nk=", 8, "hi", false },
        { "aG\r\nk", 8, "hi", false },          // no padding: still the whole pair
        { "=a=G=k=", 8, "hi", false },          // "=" anywhere
        { "aG k=", 8, "h", true },              // a space ends it, keeping what was written
        { "aG\tk=", 8, "h", true },
        { "aG-k", 8, "h", true },               // only the standard alphabet
        { "aGk=", 1, "h", true },               // the buffer is full before the second byte
        { "aGVsbG8+Pz8/", 16, "hello>???", false },
        { "aGVsbA", 16, "hell", false },        // the leftover bits of the last group are dropped
        { "Y", 16, "", false },
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> output(c.capacity);
        LenientBase64Result result = base64_decode_lenient(output, c.text);
        EXPECT_EQ(std::string(output.begin(), output.begin() + result.written), c.bytes) << c.text;
        EXPECT_EQ(result.failed, c.failed) << c.text;
    }
}

}  // namespace
}  // namespace kiv
