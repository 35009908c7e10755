// The compact source-map binding as scripts see it: fromVLQ, find and toVLQ, and their argument checks.

#include "../engine/engine_fixture.h"
#include "vm/source_map_bindings.h"

namespace kiv {
namespace {

// Puts the binding into the script global as ism once the base fixture has set up the engine. run
// returns the text of a script's value, and thrown the message of what it throws.
class SourceMapBindingTest : public test::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        global->putDirect(vm(), JSC::Identifier::fromString(vm(), "ism"_s), create_internal_source_map_binding(global));
    }
    std::string run(std::string_view script) { return text_of(eval_ok(script)); }
    std::string thrown(std::string_view script)
    {
        // The try block's last value, 'no throw', is the result when the script throws nothing.
        return text_of(eval_ok("try { " + std::string(script) + "; 'no throw' } catch (e) { e.message }"));
    }
};

TEST_F(SourceMapBindingTest, BlobsFromAndToText)
{
    // Even an empty map makes a blob of 33 bytes.
    EXPECT_EQ(run("const b = ism.fromVLQ(''); [b.length, b[0], b[16], b[28]].join()"), "33,33,1,32");
    EXPECT_EQ(run("const m = ism.fromVLQ('AAAA;AACA'); JSON.stringify([ism.find(m, 1, 0), ism.find(m, 0, 5), ism.find(m, 2, 0)])"),
              "[{\"generatedLine\":1,\"generatedColumn\":0,\"originalLine\":1,\"originalColumn\":0,\"sourceIndex\":0},"
              "{\"generatedLine\":0,\"generatedColumn\":0,\"originalLine\":0,\"originalColumn\":0,\"sourceIndex\":0},null]");
    EXPECT_EQ(run("ism.toVLQ(ism.fromVLQ('AAAA,EACA;;GAAE'))"), "AAAA,EACA;;GAAE");
    EXPECT_EQ(run("String(ism.find(ism.fromVLQ('AAAA'), -1, 0))"), "null");
    // A NaN column is looked up as column 0.
    EXPECT_EQ(run("ism.find(ism.fromVLQ('AAAA'), 0, NaN).originalLine"), "0");
}

TEST_F(SourceMapBindingTest, ArgumentChecks)
{
    EXPECT_EQ(thrown("ism.find([1, 2], 0, 0)"), "InternalSourceMap.find: expected Uint8Array");
    // Forty elements take 80 bytes, so the array is refused for its type, not its size.
    EXPECT_EQ(thrown("ism.find(new Uint16Array(40), 0, 0)"), "InternalSourceMap.find: expected Uint8Array");
    // One changed bit in the first byte is enough for the blob to be refused.
    EXPECT_EQ(thrown("const b = ism.fromVLQ('AAAA'); b[0] ^= 1; ism.find(b, 0, 0)"), "InternalSourceMap.find: invalid blob");
    EXPECT_EQ(thrown("ism.find(new Uint8Array(8), 0, 0)"), "InternalSourceMap.find: invalid blob");
    EXPECT_EQ(thrown("ism.toVLQ('AAAA')"), "InternalSourceMap.toVLQ: expected Uint8Array");
    EXPECT_EQ(thrown("ism.toVLQ(new Uint8Array(32))"), "InternalSourceMap.toVLQ: invalid blob");
    // CA has two fields, but a segment has one, four or five.
    EXPECT_EQ(thrown("ism.fromVLQ('AAAA,CA')"), "InternalSourceMap.fromVLQ: invalid VLQ input");
    EXPECT_EQ(thrown("ism.fromVLQ({ toString() { throw new Error('from toString'); } })"), "from toString");
}

} // namespace
} // namespace kiv
