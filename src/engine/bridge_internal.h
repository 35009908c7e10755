#pragma once
// Engine-facing helpers shared by the bridge's own files: the conversion between our encoded word
// and the engine's value type. Only files of the engine-facing areas include this (it needs the
// engine headers, which engine_pch.h provides).

#include <span>
#include <string>
#include <string_view>

#include "engine/js_value.h"

namespace kiv::bridge {

inline JSC::JSValue decode(EncodedJSValue value) { return JSC::JSValue::decode(static_cast<JSC::EncodedJSValue>(value)); }
inline EncodedJSValue encode(JSC::JSValue value) { return static_cast<EncodedJSValue>(JSC::JSValue::encode(value)); }

// An error of the type with the message and an own `code` property (the Node-style coded errors).
JSC::JSObject* create_error_with_code(JSC::JSGlobalObject* global, JSC::ErrorType type, const WTF::String& code, const WTF::String& message);

// UTF-8 bytes (ASCII kept 8-bit) as an engine string; null when too long.
WTF::String string_from_utf8(std::string_view bytes);

// An engine string as UTF-8 bytes, lone surrogates as U+FFFD; empty for a null string and for one
// too long to convert.
inline std::string utf8_from_string(const WTF::String& text)
{
    // ASCII text (paths, specifiers, names) is its own UTF-8: one copy, where the engine's conversion
    // widens it into a scratch buffer character by character first.
    if (text.is8Bit()) {
        std::span<const LChar> characters = text.span8();
        if (WTF::charactersAreAllASCII(characters))
            return std::string(reinterpret_cast<const char*>(characters.data()), characters.size());
    }
    auto bytes = text.tryGetUTF8([](std::span<const char8_t> span) { return std::string(reinterpret_cast<const char*>(span.data()), span.size()); });
    return bytes ? std::move(bytes.value()) : std::string();
}

}  // namespace kiv::bridge
