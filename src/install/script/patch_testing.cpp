// patchInternals: parse (the patch's parts as JSON), apply (in a folder, the current one by
// default) and makeDiff (git's diff of two folders, as `kiv patch --commit` makes it).

#include "install/script/testing_bindings.h"

#include "engine/config.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>

#include "engine/argument_errors.h"
#include "engine/global_object.h"
#include "install/script/script_text.h"
#include "install/installer/file_install.h"
#include "install/json_document.h"
#include "install/patch_file.h"

namespace kiv::install_script {

namespace {

using JSC::JSValue;
using install::JsonValue;

// Numbers are held as decimal text, so a file mode loses its octal look: octal 644 is printed as
// 420.
JsonValue number(uint32_t value)
{
    JsonValue out;
    out.kind = JsonValue::Kind::number;
    out.text = std::to_string(value);
    return out;
}

JsonValue boolean(bool value)
{
    JsonValue out;
    out.kind = JsonValue::Kind::boolean;
    out.boolean = value;
    return out;
}

// Starts an empty value of the given kind; the caller then fills `items` for an array or `members`
// for an object.
JsonValue of_kind(JsonValue::Kind kind)
{
    JsonValue out;
    out.kind = kind;
    return out;
}

// The parts as plain data: kind, paths, mode and hunks with their lines.
JsonValue describe(const install::PatchFile& patch)
{
    // Indexed by the numeric value of PatchPartKind, so the names must stay in the enum's order
    // and a new kind needs its name here, or the lookup below reads past the end.
    static constexpr std::string_view kinds[] = {"change", "creation", "deletion", "rename", "mode_change"};
    JsonValue parts = of_kind(JsonValue::Kind::array);
    for (const install::PatchPart& part : patch.parts) {
        JsonValue entry = of_kind(JsonValue::Kind::object);
        entry.members.emplace_back("kind", install::json_string(std::string(kinds[static_cast<uint8_t>(part.kind)])));
        entry.members.emplace_back("path", install::json_string(part.path));
        if (part.kind == install::PatchPartKind::rename)
            entry.members.emplace_back("from", install::json_string(part.from_path));
        // A mode of 0 counts as none given, and the key is then left out rather than printed as 0.
        if (part.mode != 0)
            entry.members.emplace_back("mode", number(part.mode));
        JsonValue hunks = of_kind(JsonValue::Kind::array);
        for (const install::PatchHunk& hunk : part.hunks) {
            JsonValue described = of_kind(JsonValue::Kind::object);
            described.members.emplace_back("old_start", number(hunk.old_start));
            described.members.emplace_back("old_count", number(hunk.old_count));
            described.members.emplace_back("new_start", number(hunk.new_start));
            described.members.emplace_back("new_count", number(hunk.new_count));
            JsonValue lines = of_kind(JsonValue::Kind::array);
            for (const install::PatchLine& line : hunk.lines) {
                JsonValue item = of_kind(JsonValue::Kind::object);
                // The operation is a single character and becomes a string of length one.
                item.members.emplace_back("operation", install::json_string(std::string(1, line.operation)));
                item.members.emplace_back("text", install::json_string(line.text));
                // Written only when true, so readers must take a missing `no_newline` as false.
                if (line.no_newline)
                    item.members.emplace_back("no_newline", boolean(true));
                // The tree is built from the inside out: each finished line, hunk and part is
                // moved into its parent, and the local must not be read after that.
                lines.items.push_back(std::move(item));
            }
            described.members.emplace_back("lines", std::move(lines));
            hunks.items.push_back(std::move(described));
        }
        entry.members.emplace_back("hunks", std::move(hunks));
        parts.items.push_back(std::move(entry));
    }
    JsonValue out = of_kind(JsonValue::Kind::object);
    out.members.emplace_back("parts", std::move(parts));
    return out;
}

// Returns the description as JSON text, not as an object, so the calling script has to parse it.
// Any argument is accepted and turned into a string first; a text the parser rejects is thrown
// with the parser's own reason.
JSC_DEFINE_HOST_FUNCTION(parsePatch, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (frame->argumentCount() < 1) {
        JSGlobalObject::throw_message(global, "TestingAPIs.parse: expected at least 1 argument, got 0");
        return {};
    }
    std::optional<std::string> text = utf8_of(global, frame->uncheckedArgument(0));
    // `utf8_of` gives nothing when the conversion threw, so this check has to come before `*text`
    // is read.
    RETURN_IF_EXCEPTION(scope, {});
    install::PatchParse parsed = install::parse_patch(*text);
    if (!parsed.patch) {
        JSGlobalObject::throw_message(global, "failed to parse patch file: " + parsed.error);
        return {};
    }
    return JSValue::encode(utf8_string(global->vm(), install::print_json_value(describe(*parsed.patch), "")));
}

// Returns true or throws, never false. The second argument is converted and checked before the
// first, so with both of them bad it is the folder's error that the script sees.
JSC_DEFINE_HOST_FUNCTION(applyPatch, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (frame->argumentCount() < 1) {
        JSGlobalObject::throw_message(global, "apply: expected at least 1 argument, got 0");
        return {};
    }
    // The folder first: a missing one is reported before the patch is read.
    std::string folder = ".";
    // Presence is judged by the argument count alone: an explicit undefined is converted like any
    // other value and names a folder called "undefined".
    if (frame->argumentCount() >= 2) {
        std::optional<std::string> given = utf8_of(global, frame->uncheckedArgument(1));
        RETURN_IF_EXCEPTION(scope, {});
        folder = std::move(*given);
        // The descriptor is only a probe and is closed at once; the patch code gets the path.
        // O_DIRECTORY makes a regular file fail here too, so its message also comes from errno.
        const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0) {
            JSGlobalObject::throw_message(global, std::string(std::strerror(errno)) + ", open '" + folder + "'");
            return {};
        }
        ::close(descriptor);
    }
    std::optional<std::string> text = utf8_of(global, frame->uncheckedArgument(0));
    RETURN_IF_EXCEPTION(scope, {});
    install::PatchParse parsed = install::parse_patch(*text);
    if (!parsed.patch) {
        JSGlobalObject::throw_message(global, "failed to parse patchfile: " + parsed.error);
        return {};
    }
    // An empty string from `apply_patch` means success; anything else is the failure text, thrown
    // unchanged.
    if (std::string failure = install::apply_patch(*parsed.patch, folder); !failure.empty()) {
        JSGlobalObject::throw_message(global, failure);
        return {};
    }
    return JSValue::encode(JSC::jsBoolean(true));
}

// Takes two folder paths and returns the diff as a string. The work happens in a fresh scratch
// folder, so calls running side by side do not share files.
JSC_DEFINE_HOST_FUNCTION(makeDiff, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (frame->argumentCount() < 2) {
        // A lone argument is still converted, with the text dropped, so that an exception from its
        // own toString wins over the complaint about the count.
        if (frame->argumentCount() == 1) {
            utf8_of(global, frame->uncheckedArgument(0));
            RETURN_IF_EXCEPTION(scope, {});
        }
        JSGlobalObject::throw_message(global, "expected 2 strings");
        return {};
    }
    std::optional<std::string> original = utf8_of(global, frame->uncheckedArgument(0));
    RETURN_IF_EXCEPTION(scope, {});
    std::optional<std::string> edited = utf8_of(global, frame->uncheckedArgument(1));
    RETURN_IF_EXCEPTION(scope, {});
    // git works in a folder of its own, gone afterwards.
    const char* base = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp. With TMPDIR=/var/tmp the template is
    // "/var/tmp/kiv-make-diff-XXXXXX"; mkdtemp requires the six X at the very end.
    std::string scratch = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kiv-make-diff-XXXXXX";
    // mkdtemp overwrites the X in place, so from here on `scratch` holds the real folder name that
    // is passed on and later removed.
    if (::mkdtemp(scratch.data()) == nullptr) {
        JSGlobalObject::throw_message(global, std::string("failed to make diff: ") + std::strerror(errno));
        return {};
    }
    install::PatchDiff diff = install::make_patch(*original, *edited, scratch);
    // Removal comes before the error check so that the folder goes away after a failed diff as
    // well as after a good one.
    install::remove_tree(scratch);
    if (!diff.error.empty()) {
        JSGlobalObject::throw_message(global, "failed to make diff: " + diff.error);
        return {};
    }
    return JSValue::encode(utf8_string(global->vm(), diff.text));
}

}

JSValue create_patch_internals(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    // `length` only sets the function's visible `length` property. It enforces nothing, which is
    // why the functions count their arguments themselves.
    auto put = [&](ASCIILiteral name, unsigned length, JSC::NativeFunction function) {
        object->putDirect(vm, JSC::Identifier::fromString(vm, name),
            JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Public));
    };
    put("parse"_s, 1, parsePatch);
    put("apply"_s, 2, applyPatch);
    put("makeDiff"_s, 2, makeDiff);
    return object;
}

}
