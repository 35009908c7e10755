#include "engine/patterns.h"

#include <JavaScriptCore/BigIntObject.h>
#include <JavaScriptCore/BooleanObject.h>
#include <JavaScriptCore/NumberObject.h>
#include <JavaScriptCore/RegularExpression.h>
#include <JavaScriptCore/StringObject.h>

#include "engine/bridge_internal.h"

namespace kiv {

RegularExpressionHandle* RegularExpression__create(const KivString* pattern, uint16_t flags)
{
    WTF::String text = pattern->toWTFString();
    return new JSC::Yarr::RegularExpression(text, OptionSet<JSC::Yarr::Flags>::fromRaw(flags));
}

bool RegularExpression__isValid(const RegularExpressionHandle* handle)
{
    return handle->isValid();
}

int32_t RegularExpression__match(const RegularExpressionHandle* handle, const KivString* subject)
{
    WTF::String text = subject->toWTFString();
    return handle->match(text);
}

void RegularExpression__destroy(RegularExpressionHandle* handle)
{
    delete handle;
}

EncodedJSValue JSValue__primitiveOfWrapper(JSC::JSGlobalObject* global, EncodedJSValue encoded)
{
    JSC::JSValue value = bridge::decode(encoded);
    if (!value.isObject())
        return encoded;
    JSC::JSObject* object = JSC::asObject(value);
    if (auto* number = JSC::jsDynamicCast<JSC::NumberObject*>(object))
        return bridge::encode(JSC::jsNumber(number->internalValue().asNumber()));
    if (auto* string = JSC::jsDynamicCast<JSC::StringObject*>(object))
        return bridge::encode(string->internalValue());
    if (auto* boolean = JSC::jsDynamicCast<JSC::BooleanObject*>(object))
        return bridge::encode(boolean->internalValue());
    if (object->classInfo() == JSC::BigIntObject::info())
        return bridge::encode(JSC::jsCast<JSC::BigIntObject*>(object)->internalValue());
    return encoded;
}

}  // namespace kiv
