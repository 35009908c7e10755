/*
 * Checks the strings and props objects that the Markdown bridge functions hand to JavaScript. The
 * test creates a global object, calls the bridge functions directly, and decodes what they return.
 * Props objects are then stored as properties of the global, so that evaluated scripts can report
 * their keys and values as text.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/vm_setup.h"
#include "../../engine/host_global_test.h"
#include "markdown/script/markdown_values.h"

namespace kiv {
namespace {

using test::eval_text;

TEST(MarkdownValues, TagStringsAndPropsShapes)
{
    // The global is created, used and destroyed on this one thread, and the join keeps the test
    // from returning before that is done.
    std::thread thread([] {
        Host::GlobalObject* global = GlobalObject__create(nullptr, 12, true, false, nullptr);
        {
            // This inner scope releases the VM lock before the global is destroyed.
            JSC::VM& vm = global->vm();
            JSC::JSLockHolder lock(vm);
            EXPECT_EQ(bridge::decode(GlobalObject__markdownTagString(global, 7)).toWTFString(global), "blockquote"_s);
            // Encoded values of strings compare by cell address, so this demands the same string
            // object from both calls, not just equal text.
            EXPECT_EQ(GlobalObject__markdownTagString(global, 22), GlobalObject__markdownTagString(global, 22));
            EXPECT_EQ(bridge::decode(GlobalObject__markdownTagString(global, 6)), JSC::jsSingleCharacterString(vm, static_cast<LChar>('p')));
            EXPECT_EQ(bridge::decode(GlobalObject__markdownTagString(global, 29)).toWTFString(global), "br"_s);
            EXPECT_TRUE(bridge::decode(GlobalObject__markdownTagString(global, 30)).isUndefined());

            EncodedJSValue undefined = bridge::encode(JSC::jsUndefined());
            // The depth 0x80000000 is one above the largest int32, so a signed conversion would
            // show up as -2147483648.
            JSC::JSValue item = bridge::decode(JSGlobalObject__createMarkdownListItemProps(global, 3, 0x80000000u, true, bridge::encode(JSC::jsNumber(1)), undefined));
            global->putDirect(vm, JSC::Identifier::fromString(vm, "item"_s), item);
            // JSON.stringify leaves out undefined values while Object.keys counts them: four keys
            // are printed, and the 5 proves that the last argument still has its own key.
            EXPECT_EQ(eval_text(global, "JSON.stringify(item) + Object.keys(item).length"), "{\"index\":3,\"depth\":2147483648,\"ordered\":true,\"start\":1}5");
            JSC::JSValue other = bridge::decode(JSGlobalObject__createMarkdownListItemProps(global, 1, 1, false, undefined, undefined));
            // Both items must share one structure even though their start is a number in one and
            // undefined in the other.
            EXPECT_EQ(JSC::asObject(item)->structure(), JSC::asObject(other)->structure());

            JSC::JSValue link = bridge::decode(JSGlobalObject__createMarkdownLinkProps(global, bridge::encode(JSC::jsString(vm, WTF::String("/x"_s))), undefined));
            global->putDirect(vm, JSC::Identifier::fromString(vm, "link"_s), link);
            EXPECT_EQ(eval_text(global, "Object.keys(link).join() + '|' + link.href + '|' + link.title"), "href,title|/x|undefined");
            global->putDirect(vm, JSC::Identifier::fromString(vm, "list"_s), bridge::decode(JSGlobalObject__createMarkdownListProps(global, false, undefined, 2)));
            EXPECT_EQ(eval_text(global, "Object.keys(list).join() + '|' + list.depth"), "ordered,start,depth|2");
            global->putDirect(vm, JSC::Identifier::fromString(vm, "cell"_s), bridge::decode(JSGlobalObject__createMarkdownAlignProps(global, bridge::encode(JSC::jsString(vm, WTF::String("center"_s))))));
            EXPECT_EQ(eval_text(global, "JSON.stringify(cell)"), "{\"align\":\"center\"}");
        }
        GlobalObject__destroy(global);
    });
    thread.join();
}

}
}  // namespace kiv
