// The chainable methods of Image: each checks its arguments at once, writes one field of the
// record only after every read succeeded (a throwing getter leaves the record as it was), and
// returns the same object. Nothing is decoded here.
#include "image/script/image_object.h"

#include <JavaScriptCore/JSCInlines.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "image/script/image_binding_internal.h"

namespace kiv::image_script {

using JSC::JSValue;

namespace {

HostCallResult thrown_message(JSC::JSGlobalObject* global, std::string_view message)
{
    JSGlobalObject::throw_message(global, message);
    return HostCallResult::thrown();
}

// The lookup can run a script getter, so the caller must check for an exception before using the
// value.
JSValue property(JSC::JSGlobalObject* global, JSC::JSObject* object, ASCIILiteral name)
{
    return object->get(global, JSC::Identifier::fromString(global->vm(), name));
}

// Option properties in the order given, into `out`; false with an exception pending.
bool read_properties(JSC::JSGlobalObject* global, JSC::JSObject* object, std::initializer_list<ASCIILiteral> names, JSValue* out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // `out` needs room for one value per name. A throw stops the loop and leaves the later slots
    // as they were.
    for (ASCIILiteral name : names) {
        *out++ = property(global, object, name);
        RETURN_IF_EXCEPTION(scope, false);
    }
    return true;
}

// Only the error text uses this list; resize_filter_from_name decides what is accepted, so the two
// must be kept in step.
constexpr std::string_view filter_choices = "'box', 'bilinear', 'linear', 'lanczos3', 'mitchell', 'nearest', 'cubic', 'lanczos2', 'mks2013' or 'mks2021'";

// A string-valued option as UTF-8: false with an exception pending when the value is of another
// type; `present` is false for absent, undefined and null.
bool read_text(JSC::JSGlobalObject* global, JSValue value, std::string_view option, std::string& out, bool& present)
{
    present = !value.isUndefinedOrNull();
    // An absent option leaves `out` untouched, so callers must test `present` before looking at
    // the text.
    if (!present)
        return true;
    if (!is_text(value)) {
        JSGlobalObject::throw_message(global, format_message("{} must be a string", {option}));
        return false;
    }
    return text_of(global, value, out);
}

HostCallResult not_one_of(JSC::JSGlobalObject* global, std::string_view option, std::string_view listed)
{
    return thrown_message(global, format_message("{} must be one of {}", {option, listed}));
}

// A boolean option: ToBoolean of any value, the starting value when absent or undefined.
void read_flag(JSC::JSGlobalObject* global, JSValue value, bool& out)
{
    // By ToBoolean, null turns the flag off and any non-empty string, even "false", turns it on.
    if (!value.isUndefined())
        out = value.toBoolean(global);
}

// A number option: values that are not numbers keep the starting value.
template<typename T> void read_number(JSValue value, double low, double high, T& out)
{
    // NaN becomes the lower bound. For a range of 1 to 100, 250 gives 100 and 0 gives 1, while the
    // string "80" changes nothing.
    if (value.isNumber())
        out = T(clamp_number(value.asNumber(), low, high, low));
}

}  // namespace

HostCallResult ImageObject::resize(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self)
{
    size_t argc = frame->argumentCount();
    if (argc == 0 || !frame->uncheckedArgument(0).isNumber())
        return thrown_message(global, "resize(width, height?, options?)");
    // Starts from the defaults, not from the record, so a second resize() replaces the first one
    // whole, options included.
    image::ResizeOptions resize;
    // Width is at least 1: 0, -5 and NaN all become 1, and 300.9 becomes 300. Height may be 0.
    resize.width = uint32_t(clamp_number(frame->uncheckedArgument(0).asNumber(), 1, max_resize_dimension, 1));
    if (argc >= 2 && frame->uncheckedArgument(1).isNumber())
        resize.height = uint32_t(clamp_number(frame->uncheckedArgument(1).asNumber(), 0, max_resize_dimension, 0));
    if (argc >= 3 && frame->uncheckedArgument(2).isObject()) {
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        JSC::JSObject* options = JSC::asObject(frame->uncheckedArgument(2));
        // Each option is checked before the next is read, so a bad filter throws before a getter
        // for `fit` runs.
        JSValue filter_value = property(global, options, "filter"_s);
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        std::string text;
        bool present = false;
        image::ResizeFilter filter = resize.filter;
        if (!read_text(global, filter_value, "filter", text, present))
            return HostCallResult::thrown();
        if (present && !image::resize_filter_from_name(text, filter))
            return not_one_of(global, "filter", filter_choices);
        JSValue fit_value = property(global, options, "fit"_s);
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        if (!read_text(global, fit_value, "fit", text, present))
            return HostCallResult::thrown();
        if (present && text != "fill" && text != "inside")
            return not_one_of(global, "fit", "'fill' or 'inside'");
        JSValue enlargement = property(global, options, "withoutEnlargement"_s);
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        resize.filter = filter;
        // `present` now speaks of `fit`, since the second read_text overwrote it. It must be
        // tested with the text, which may still hold the filter's name when `fit` is absent.
        resize.fit = present && text == "inside" ? image::ResizeFit::inside : image::ResizeFit::fill;
        read_flag(global, enlargement, resize.without_enlargement);
    }
    record.resize = resize;
    return HostCallResult::ok(self);
}

HostCallResult ImageObject::rotate(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self)
{
    constexpr std::string_view multiples = "rotate: only multiples of 90 are supported";
    if (frame->argumentCount() == 0 || !frame->uncheckedArgument(0).isNumber())
        return thrown_message(global, "rotate(degrees) expects 90, 180 or 270");
    double degrees = frame->uncheckedArgument(0).asNumber();
    // NaN is refused first because the clamp below would turn it into 0 and accept it.
    if (std::isnan(degrees))
        return thrown_message(global, multiples);
    // The clamp also truncates, so 90.7 counts as 90. fmod keeps the sign, which the next step
    // corrects: 450 gives 90, and -90 stays -90 and becomes 270. Infinity is clamped to 1e15,
    // which leaves 280 and is refused.
    double turned = std::fmod(clamp_number(degrees, -1e15, 1e15, 0), 360);
    if (turned < 0)
        turned += 360;
    if (turned != 0 && turned != 90 && turned != 180 && turned != 270)
        return thrown_message(global, multiples);
    // The angle replaces an earlier one and is not added to it: rotate(90) twice records 90.
    record.rotate = uint16_t(turned);
    return HostCallResult::ok(self);
}

HostCallResult ImageObject::flip(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self)
{
    // Sets the flag and does not toggle it, so a second flip() does not undo the first; flop()
    // works the same way.
    record.flip = true;
    return HostCallResult::ok(self);
}

HostCallResult ImageObject::flop(JSC::JSGlobalObject*, JSC::CallFrame*, EncodedJSValue self)
{
    record.flop = true;
    return HostCallResult::ok(self);
}

HostCallResult ImageObject::modulate(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self)
{
    // Starts from the earlier call's factors: brightness set in one call survives a later call
    // that gives only saturation. A call without options still records a modulate step.
    image::ModulateOptions modulate = record.modulate.value_or(image::ModulateOptions {});
    if (JSValue options = frame->argument(0); options.isObject()) {
        JSValue values[2];
        if (!read_properties(global, JSC::asObject(options), {"brightness"_s, "saturation"_s}, values))
            return HostCallResult::thrown();
        auto [brightness, saturation] = values;
        // Not truncated: a factor of 1.5 is meant. Infinities and NaN mean "unchanged".
        auto factor = [](JSValue value, float& out) {
            // A value that is not a number keeps the factor recorded so far, whereas NaN or an
            // infinity resets it to 1. Finite values are held to 0 through 10000, so -2 gives 0.
            if (!value.isNumber())
                return;
            double number = value.asNumber();
            out = std::isfinite(number) ? float(number < 0 ? 0 : number > 10000 ? 10000 : number) : 1;
        };
        factor(brightness, modulate.brightness);
        factor(saturation, modulate.saturation);
    }
    record.modulate = modulate;
    return HostCallResult::ok(self);
}

namespace {

// jpeg(), png(), webp(), heic() and avif(): options carry over from an earlier format call.
HostCallResult set_format(ImageRecord& record, JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self, image::ImageFormat format)
{
    // After webp({quality: 80}), a plain png() keeps quality 80 and changes only the format, so
    // the last format call decides the output.
    image::EncodeOptions encode = record.encode.value_or(image::EncodeOptions {});
    if (JSValue options = frame->argument(0); options.isObject()) {
        JSC::JSObject* object = JSC::asObject(options);
        // Read in this order, all before any is applied.
        JSValue values[7];
        if (!read_properties(global, object, {"quality"_s, "lossless"_s, "compressionLevel"_s, "palette"_s, "colors"_s, "dither"_s, "progressive"_s}, values))
            return HostCallResult::thrown();
        // The names bind by position, so this list, the property list above and the array size
        // must change together.
        auto [quality, lossless, compression, palette, colors, dither, progressive] = values;
        read_number(quality, 1, 100, encode.quality);
        read_flag(global, lossless, encode.lossless);
        read_number(compression, 0, 9, encode.compression_level);
        read_flag(global, palette, encode.palette);
        // Values outside the range are moved to its nearest end: 1 gives 2 and 1000 gives 256.
        read_number(colors, 2, 256, encode.colors);
        read_flag(global, dither, encode.dither);
        read_flag(global, progressive, encode.progressive);
    }
    // Set outside the options block so that a call without arguments still selects the format.
    encode.format = format;
    record.encode = encode;
    return HostCallResult::ok(self);
}

}  // namespace

// The five format methods differ only in the format passed on. They pass this object's own record,
// which set_format updates in place, and do not check whether the format can be encoded.
HostCallResult ImageObject::jpeg(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self) { return set_format(record, global, frame, self, image::ImageFormat::jpeg); }
HostCallResult ImageObject::png(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self) { return set_format(record, global, frame, self, image::ImageFormat::png); }
HostCallResult ImageObject::webp(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self) { return set_format(record, global, frame, self, image::ImageFormat::webp); }
HostCallResult ImageObject::heic(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self) { return set_format(record, global, frame, self, image::ImageFormat::heic); }
HostCallResult ImageObject::avif(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self) { return set_format(record, global, frame, self, image::ImageFormat::avif); }

}  // namespace kiv::image_script
