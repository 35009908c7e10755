#pragma once
// The engine-facing cells of TextDecoder and TextEncoder. Engine-facing (needs engine_pch.h).

#include <JavaScriptCore/JSDestructibleObject.h>
#include <memory>

#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "web/text_codec.h"
#include "web/text_codec_bridge.h"

namespace kiv::web {

namespace JSCastingHelpers = JSC::JSCastingHelpers;

// Lazy value slots of the global object (engine/lazy_values.def).
namespace text_codec_slots {
inline constexpr unsigned decoder_structure = lazy_value::text_decoder_structure;
inline constexpr unsigned decoder_constructor = lazy_value::text_decoder_constructor;
inline constexpr unsigned encoder_structure = lazy_value::text_encoder_structure;
inline constexpr unsigned encoder_constructor = lazy_value::text_encoder_constructor;
}  // namespace text_codec_slots

// One decoder with the state a streamed decode leaves for the next call; a call without `stream`
// consumes it and the next call starts afresh.
class JSTextDecoder final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;
    static constexpr JSC::DestructionMode needsDestruction = JSC::NeedsDestruction;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }

    static JSTextDecoder* create(JSC::VM& vm, JSC::Structure* structure, text_codec::Encoding encoding, bool fatal, bool ignore_bom);
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype);
    static void destroy(JSC::JSCell* cell);
    DECLARE_INFO;

    // Back to the state of a new decoder.
    void reset();

    text_codec::Encoding encoding = text_codec::Encoding::utf8;
    bool fatal = false;
    bool ignore_bom = false;
    bool bom_seen = false; // the stream is past the place of a byte-order mark
    uint8_t utf8_pending[3] = {};
    uint8_t utf8_pending_count = 0;
    bool has_pending_byte = false; // UTF-16: an odd byte waits for its pair
    uint8_t pending_byte = 0;
    bool has_lead_surrogate = false;
    char16_t lead_surrogate = 0;
    struct CodecRelease {
        void operator()(text_codec::TextCodec* codec) const { TextCodec__destroy(codec); }
    };
    std::unique_ptr<text_codec::TextCodec, CodecRelease> legacy; // made on the first legacy decode

private:
    JSTextDecoder(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}
};

class JSTextEncoder final : public JSC::JSNonFinalObject {
public:
    using Base = JSC::JSNonFinalObject;
    static constexpr unsigned StructureFlags = Base::StructureFlags;

    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.cellSpace(); }

    static JSTextEncoder* create(JSC::VM& vm, JSC::Structure* structure);
    static JSC::Structure* createStructure(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSValue prototype);
    DECLARE_INFO;
    DECLARE_VISIT_CHILDREN;

    // The shape of encodeInto's { read, written }, found on the first call.
    JSC::WriteBarrier<JSC::Structure> into_result;

private:
    JSTextEncoder(JSC::VM& vm, JSC::Structure* structure) : Base(vm, structure) {}
};

void install_text_codec_classes();

}  // namespace kiv::web
