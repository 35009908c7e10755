// The terminal methods of Image and the entry points other classes reach through web's hooks:
// Blob.prototype.image and Image bodies of Request and Response.
#include <JavaScriptCore/JSCInlines.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "image/script/image.generated.h"
#include "image/script/image_binding_internal.h"
#include "image/script/image_object.h"
#include "image/script/image_tasks.h"
#include "web/blob.h"

namespace kiv::image_script {

using JSC::JSValue;

namespace {

// Mode and options both come from the record as it stands at the call, and the job gets its own
// copy, so later changes to the object don't reach a queued job. With no format chosen the pair is
// `encode_defaults` and default-built options. The destination is 0 because only the `write` kind
// reads it.
HostCallResult encode_into(JSC::JSGlobalObject* global, ImageObject& image, EncodedJSValue self, OutputKind kind)
{
    return schedule_job(global, image, self, kind, mode_of(image.record), image.record.encode.value_or(image::EncodeOptions {}), 0);
}

// The format a destination's extension names ("out.JPG" is JPEG); none for other names.
std::optional<image::ImageFormat> format_of_extension(std::string_view path)
{
    // The search covers the whole path, but a dot in a directory name can't choose a format:
    // "a.b/png" gives "b/png", whose slash matches no row. A trailing dot gives an empty
    // extension, which the length check turns away.
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    std::string extension(path.substr(dot + 1));
    if (extension.size() != 3 && extension.size() != 4)
        return std::nullopt;
    // Folds ASCII letters only, whatever the locale: 'J' (74) becomes 74 - 65 + 97 = 106, 'j'.
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    struct Row {
        std::string_view extension;
        image::ImageFormat format;
    };
    constexpr Row rows[] = {
        {"jpg", image::ImageFormat::jpeg}, {"jpeg", image::ImageFormat::jpeg}, {"png", image::ImageFormat::png}, {"webp", image::ImageFormat::webp},
        {"heic", image::ImageFormat::heic}, {"heif", image::ImageFormat::heic}, {"avif", image::ImageFormat::avif},
    };
    for (const Row& row : rows) {
        if (row.extension == extension)
            return row.format;
    }
    return std::nullopt;
}

}  // namespace

HostCallResult ImageObject::bytes(JSC::JSGlobalObject* global, JSC::CallFrame*, EncodedJSValue self) { return encode_into(global, *this, self, OutputKind::bytes); }
HostCallResult ImageObject::buffer(JSC::JSGlobalObject* global, JSC::CallFrame*, EncodedJSValue self) { return encode_into(global, *this, self, OutputKind::buffer); }
HostCallResult ImageObject::blob(JSC::JSGlobalObject* global, JSC::CallFrame*, EncodedJSValue self) { return encode_into(global, *this, self, OutputKind::blob); }
HostCallResult ImageObject::to_base64(JSC::JSGlobalObject* global, JSC::CallFrame*, EncodedJSValue self) { return encode_into(global, *this, self, OutputKind::base64); }
HostCallResult ImageObject::dataurl(JSC::JSGlobalObject* global, JSC::CallFrame*, EncodedJSValue self) { return encode_into(global, *this, self, OutputKind::data_url); }
HostCallResult ImageObject::metadata(JSC::JSGlobalObject* global, JSC::CallFrame*, EncodedJSValue self) { return metadata_of(global, *this, self); }

// Only a missing destination or a failed text conversion throws here. Later failures reject the
// returned promise, since the completion resolves it with what `kiv_write` returns for the encoded
// Buffer.
HostCallResult ImageObject::write(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self)
{
    JSValue destination = frame->argument(0);
    if (destination.isUndefinedOrNull()) {
        JSGlobalObject::throw_message(global, "Image.write(dest): expected a path, Kiv.file, Kiv.s3 or fd");
        return HostCallResult::thrown();
    }
    // Local copies, so that a format taken from the extension leaves the record without one for
    // the next call.
    image::EncodeOptions encode = record.encode.value_or(image::EncodeOptions {});
    image::ImageJobMode mode = mode_of(record);
    // With no format chosen, the file's extension chooses one for this job only.
    if (!record.encode && is_text(destination)) {
        std::string path;
        if (!text_of(global, destination, path))
            return HostCallResult::thrown();
        // "out.webp" gives webp and mode `encode`; "out.gif" matches no row and keeps
        // `encode_defaults`. The mode has to change together with the format, because `mode_of`
        // answered for a record that had none.
        if (std::optional<image::ImageFormat> format = format_of_extension(path)) {
            encode = image::EncodeOptions {};
            encode.format = *format;
            mode = image::ImageJobMode::encode;
        }
    }
    return schedule_job(global, *this, self, OutputKind::write, mode, encode, bridge::encode(destination));
}

// The record's format is passed over in favour of default options, but `fill_job` still copies its
// resize, rotation, modulation and pixel limit into the job.
HostCallResult ImageObject::placeholder(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue self)
{
    JSValue kind = frame->argument(0);
    if (!kind.isUndefinedOrNull()) {
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        // The conversion can run script and throw, for instance on a Symbol, so the exception is
        // checked before the text is compared. An object whose `toString` returns "dataurl" is
        // accepted.
        WTF::String text = kind.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, HostCallResult::thrown());
        if (text != "dataurl"_s) {
            JSGlobalObject::throw_message(global, "Image.placeholder(): only \"dataurl\" is supported");
            return HostCallResult::thrown();
        }
    }
    return schedule_job(global, *this, self, OutputKind::data_url, image::ImageJobMode::placeholder, image::EncodeOptions {}, 0);
}

namespace {

// Blob.prototype.image(options): the options are read before the Blob, as the constructor would
// have them if it read its second argument first.
EncodedJSValue image_of_blob(JSC::JSGlobalObject* global, EncodedJSValue blob, EncodedJSValue options)
{
    // Owned by this function until the wrapper exists, so a failure before then must delete it.
    auto* image = new ImageObject;
    JSValue source = bridge::decode(blob);
    bool remote = ImageObject::is_remote_source(source);
    // Bad options end the call before the source is touched. A remote source is put off, as it
    // needs the wrapper that is passed as the third argument below.
    if (!image->parse_options(global, bridge::decode(options)) || (!remote && !image->source_from_js(global, source, JSValue()))) {
        delete image;
        return 0;
    }
    EncodedJSValue wrapper = Image__create(global, image);
    if (JSValue value = bridge::decode(wrapper); value.isObject()) {
        // From here the wrapper owns the object, which is why the failure below returns without a
        // delete.
        image->adopt_wrapper(global->vm(), JSC::asObject(value));
        // An object to download is held by the wrapper, which exists only now.
        if (remote && !image->source_from_js(global, source, value))
            return 0;
    }
    return wrapper;
}

EncodedJSValue body_of_image(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    ImageObject* image = Image__fromJS(value);
    // Undefined tells the caller the value is no Image, while 0 from `encode_for_body` means an
    // exception was thrown; the two must stay distinct.
    if (!image)
        return bridge::encode(JSC::jsUndefined());
    return encode_for_body(global, *image, value);
}

}  // namespace

// Both functions have internal linkage, so other files reach them only through the pointers
// registered here.
void install_image_hooks()
{
    web::ImageHooks hooks;
    hooks.image_of_blob = image_of_blob;
    hooks.body_of_image = body_of_image;
    web::set_image_hooks(hooks);
}

}  // namespace kiv::image_script
