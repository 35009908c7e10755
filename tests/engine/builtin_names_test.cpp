#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "engine/bridge_internal.h"
#include "engine/vm_client_data.h"
#include "engine/vm_setup.h"
#include "host_global_test.h"

#include <JavaScriptCore/PrivateName.h>

namespace kiv {
namespace {

using test::eval_text;
// Each test thread makes its VM the way the runtime does, so it carries the bindings' client data.
using test::with_host_global;

TEST(BuiltinNames, PublicAtomsAndHiddenPrivateSymbols)
{
    with_host_global([&](Host::GlobalObject* global) {
        JSC::VM& vm = global->vm();
        WebCore::JSVMClientData* data = WebCore::JSVMClientData::from(vm);
        ASSERT_NE(data, nullptr);
        const BuiltinNamesTable& names = data->builtinNames();

        // Every row: the public identifier is its text, the private one a private symbol of it.
        unsigned rows = 0;
#define KIV_BUILTIN_NAME(stem, text) \
        EXPECT_EQ(names.stem##PublicName().string(), WTF::String::fromLatin1(text)) << #stem; \
        EXPECT_TRUE(names.stem##PrivateName().isPrivateName()) << #stem; \
        ++rows;
#include "engine/builtin_names.def"
#undef KIV_BUILTIN_NAME
        EXPECT_EQ(rows, BuiltinNamesTable::count);

        EXPECT_EQ(names.headersPublicName(), JSC::Identifier::fromString(vm, "headers"_s));
        EXPECT_EQ(names.dollarDollarTypeofPublicName().string(), "$$typeof"_s);
        EXPECT_EQ(names._eventsPublicName().string(), "_events"_s);
        EXPECT_NE(names.headersPublicName(), names.headersPrivateName());
        EXPECT_NE(names.headersPrivateName(), names.methodPrivateName());
        EXPECT_TRUE(names.headersPrivateName().isPrivateName());

        // A script's property `headers` is what the public identifier reads.
        eval_text(global, "globalThis.request = { headers: 'from script' }");
        JSC::JSObject* request = JSC::asObject(global->get(global, JSC::Identifier::fromString(vm, "request"_s)));
        EXPECT_EQ(request->get(global, names.headersPublicName()).toWTFString(global), "from script"_s);

        // A property under the private symbol is invisible to every reflection.
        request->putDirect(vm, names.readerPrivateName(), JSC::jsNumber(1));
        EXPECT_EQ(eval_text(global, "Reflect.ownKeys(request).map(String).join() + '|' + Object.getOwnPropertySymbols(request).length + '|' + JSON.stringify(request)"),
            "headers|0|{\"headers\":\"from script\"}");
        // A fresh private symbol with the same description is another symbol.
        JSC::Identifier twin = JSC::Identifier::fromUid(JSC::PrivateName(JSC::PrivateName::PrivateSymbol, "reader"_s));
        EXPECT_NE(twin, names.readerPrivateName());
    });
}

}
}  // namespace kiv
