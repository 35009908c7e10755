#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "engine/bridge_internal.h"
#include "engine/vm_client_data.h"
#include "engine/vm_setup.h"

#include <JavaScriptCore/PrivateName.h>

namespace kiv {
namespace {

// Each test thread makes its VM the way the runtime does, so it carries the bindings' client data.
template<typename Body>
void with_runtime_vm(Body body)
{
    std::thread thread([&] {
        Host::GlobalObject* global = GlobalObject__create(nullptr, 11, true, false, nullptr);
        {
            JSC::JSLockHolder lock(global->vm());
            body(global);
        }
        GlobalObject__destroy(global);
    });
    thread.join();
}

std::string eval_text(Host::GlobalObject* global, const char* source)
{
    NakedPtr<JSC::Exception> exception;
    JSC::JSValue value = JSC::evaluate(global, JSC::makeSource(WTF::String::fromLatin1(source), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted), JSC::JSValue(), exception);
    if (exception)
        return "threw";
    auto utf8 = value.toWTFString(global).utf8();
    return std::string(utf8.data(), utf8.length());
}

TEST(BuiltinNames, PublicAtomsAndHiddenPrivateSymbols)
{
    EXPECT_EQ(BuiltinNamesTable::count, 401u);
    with_runtime_vm([&](Host::GlobalObject* global) {
        JSC::VM& vm = global->vm();
        WebCore::JSVMClientData* data = WebCore::JSVMClientData::from(vm);
        ASSERT_NE(data, nullptr);
        const BuiltinNamesTable& names = data->builtinNames();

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
