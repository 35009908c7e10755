// npmTag and npa: arguments read as UTF-8, the specifier parsed by the install core, the result
// described as an object.

#include "install/script/testing_bindings.h"

#include "engine/config.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/fmt.h"
#include "engine/argument_errors.h"
#include "engine/global_object.h"
#include "install/script/script_text.h"
#include "install/dependency.h"
#include "toolchain/logger.h"

namespace kiv::install_script {

namespace {

using JSC::JSValue;
using install::DependencyVersion;
using install::DependencyVersionTag;

// The diagnostics of a failed parse, joined into one error after `message`.
void throw_log(JSC::JSGlobalObject* global, const logger::Log& log, std::string_view message)
{
    std::string text(message);
    // The sizes are equal only until the first entry is added, so that one follows ": " and later
    // ones "; ", as in "Failed to parse dependency: a; b". An empty log leaves the message alone.
    for (const logger::Msg& entry : log.messages)
        text += (text.size() == message.size() ? ": " : "; ") + std::string(entry.data.text());
    JSGlobalObject::throw_message(global, text);
}

// The version as an object: its kind, then the kind's own fields.
JSValue version_to_js(JSC::JSGlobalObject* global, const DependencyVersion& version, std::string_view buffer)
{
    // Returns an empty value with an exception pending for a kind the switch does not handle, so
    // callers must check before using the result.
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    auto put = [&](ASCIILiteral key, JSValue value) { object->putDirect(vm, JSC::Identifier::fromString(vm, key), value); };
    // Text fields are resolved against `buffer`, which must therefore be the same text the version
    // was parsed from; another buffer would yield wrong slices.
    auto put_text = [&](ASCIILiteral key, const semver::String& text) { put(key, utf8_string(vm, text.slice(buffer))); };
    put("type"_s, utf8_string(vm, install::dependency_version_tag_name(version.tag)));
    switch (version.tag) {
    case DependencyVersionTag::npm: {
        put_text("name"_s, version.npm().name);
        // The range is held in parsed form, not as a slice, so it is printed into a sink to get
        // text back.
        fmt::StringSink range;
        version.npm().version.display(buffer, range);
        put("version"_s, utf8_string(vm, range.text));
        put("alias"_s, JSC::jsBoolean(version.npm().is_alias));
        break;
    }
    case DependencyVersionTag::dist_tag:
        put_text("name"_s, version.dist_tag().name);
        put_text("tag"_s, version.dist_tag().tag);
        break;
    case DependencyVersionTag::tarball: {
        const install::TarballInfo& tarball = version.tarball();
        put_text("name"_s, tarball.package_name);
        // The key tells the two sorts of tarball apart: a remote one has "url", any other has
        // "path", and never both.
        put_text(tarball.uri.kind == install::TarballUri::Kind::remote ? "url"_s : "path"_s, tarball.uri.text);
        break;
    }
    case DependencyVersionTag::folder: put_text("folder"_s, version.text_value()); break;
    case DependencyVersionTag::symlink: put_text("path"_s, version.text_value()); break;
    case DependencyVersionTag::workspace: put_text("name"_s, version.text_value()); break;
    // Both kinds keep their data in the same `git()` fields, so the objects differ only in "type".
    case DependencyVersionTag::git:
    case DependencyVersionTag::github:
        put_text("owner"_s, version.git().owner);
        put_text("repo"_s, version.git().repo);
        put_text("ref"_s, version.git().committish);
        break;
    default:
        JSGlobalObject::throw_todo(global, "Unsupported dependency type");
        return {};
    }
    return object;
}

// Strips spaces, tabs and line ends from the front by moving the view, without copying. The result
// still points into the caller's buffer, which the parser needs to place its slices.
std::string_view trimmed_front(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    return text;
}

// Values that are no strings are turned away before any conversion, so their toString is not
// called.
JSC_DEFINE_HOST_FUNCTION(inferFromJS, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (frame->argumentCount() < 1 || !is_string(frame->uncheckedArgument(0)))
        return JSValue::encode(JSC::jsUndefined());
    std::optional<std::string> text = utf8_of(global, frame->uncheckedArgument(0));
    // A String object can carry its own toString and throw; the empty result passes that pending
    // exception on.
    if (!text)
        return {};
    return JSValue::encode(utf8_string(global->vm(), install::dependency_version_tag_name(install::infer_dependency_version_tag(*text))));
}

// One package argument as install commands read it: "name@spec", "@scope/name@spec", or a
// specifier that names no package (a URL, a path, a git or GitHub address).
JSValue describe_request(JSC::JSGlobalObject* global, const std::string& request)
{
    JSC::VM& vm = global->vm();
    std::string_view name;
    std::string_view spec = request;
    // A package name in front ("a@", "@s/a@"): no ':' and one '/' at most, that of a scope.
    const size_t at = request.find('@', request.starts_with('@') ? 1 : 0);
    // The search skips a leading '@', so "@s/a@1" splits at index 4 and the front is "@s/a".
    // Without a separator `at` is npos and the front is the whole request.
    const std::string_view front = std::string_view(request).substr(0, at);
    const size_t slashes = static_cast<size_t>(std::count(front.begin(), front.end(), '/'));
    const bool named = !front.empty() && front.find(':') == std::string_view::npos && !front.starts_with('.')
        && slashes == (front.starts_with('@') ? 1u : 0u);
    // The kind of the whole request matters only when no '@' splits it. A bare word such as
    // "lodash" then becomes that name with the spec "latest"; other specifiers keep the empty name
    // and are parsed in full.
    const DependencyVersionTag whole = install::infer_dependency_version_tag(request);
    if (named && at != std::string::npos) {
        name = front;
        // "a@" leaves an empty spec, which goes to the parser as it is and is not replaced by
        // "latest".
        spec = std::string_view(request).substr(at + 1);
    } else if (named && (whole == DependencyVersionTag::npm || whole == DependencyVersionTag::dist_tag)) {
        name = front;
        spec = "latest";
    }
    logger::Log log;
    const install::SlicedString sliced {request, spec};
    std::optional<DependencyVersion> version = DependencyVersion::parse_inferred(
        semver::String::init(request, name), std::nullopt, sliced, &log);
    // Any message in the log counts as failure, even when a version came back.
    if (!version || !log.messages.empty()) {
        throw_log(global, log, "Failed to parse dependencies");
        return {};
    }
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue described = version_to_js(global, *version, request);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "name"_s), utf8_string(vm, name));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "version"_s), described);
    return object;
}

// The argument count picks the form. A single argument is a package request or an array of them;
// with two or more, the first is a specifier, the second its name, and the rest are ignored.
// Undefined means there was nothing to parse, while malformed input throws.
JSC_DEFINE_HOST_FUNCTION(fromJS, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const size_t count = frame->argumentCount();
    if (count == 0)
        return JSValue::encode(JSC::jsUndefined());
    JSValue first = frame->uncheckedArgument(0);
    if (count == 1) {
        std::vector<std::string> requests;
        if (is_string(first)) {
            std::optional<std::string> text = utf8_of(global, first);
            RETURN_IF_EXCEPTION(scope, {});
            if (text && !text->empty())
                requests.push_back(std::move(*text));
        } else if (JSC::isArray(global, first)) {
            JSC::JSObject* array = first.getObject();
            const uint64_t length = array->get(global, vm.propertyNames->length).toLength(global);
            RETURN_IF_EXCEPTION(scope, {});
            // Each element is converted although one is described in the end, so an element whose
            // conversion throws fails the call even behind a good first one.
            for (uint64_t i = 0; i < length; i++) {
                JSValue element = array->get(global, static_cast<unsigned>(i));
                RETURN_IF_EXCEPTION(scope, {});
                std::optional<std::string> text = utf8_of(global, element);
                RETURN_IF_EXCEPTION(scope, {});
                if (text && !text->empty())
                    requests.push_back(std::move(*text));
            }
        } else {
            return JSValue::encode(JSC::jsUndefined());
        }
        // Reached by an empty string, an empty array, or an array holding nothing but empty
        // strings.
        if (requests.empty())
            return JSValue::encode(JSC::jsUndefined());
        // Only the first one is described.
        RELEASE_AND_RETURN(scope, JSValue::encode(describe_request(global, requests.front())));
    }
    // npa(specifier, name): one specifier parsed for a dependency of that name.
    if (!is_string(first))
        return JSValue::encode(JSC::jsUndefined());
    std::optional<std::string> specifier = utf8_of(global, first);
    RETURN_IF_EXCEPTION(scope, {});
    if (!specifier || specifier->empty())
        return JSValue::encode(JSC::jsUndefined());
    // Converted even when it is not a string, so an exception from the conversion still reaches
    // the script; the text itself is used only for a true string.
    std::optional<std::string> name = utf8_of(global, frame->uncheckedArgument(1));
    RETURN_IF_EXCEPTION(scope, {});
    // One buffer holds the name and then the specifier, as the lockfile keeps them. A name that is
    // no string leaves the specifier's own text as the name.
    const bool named = frame->uncheckedArgument(1).isString();
    std::string buffer = named ? *name : std::string();
    // Remembered before the append because it marks where the specifier begins. The views are
    // taken only after the append, which may move the buffer. Name "a" with specifier " ^1.0"
    // gives the buffer "a ^1.0", length 1, name "a" and, once trimmed, text "^1.0" from index 2.
    const size_t name_length = buffer.size();
    buffer += *specifier;
    const std::string_view name_text = named ? std::string_view(buffer).substr(0, name_length) : std::string_view(buffer);
    const std::string_view text = trimmed_front(std::string_view(buffer).substr(name_length));
    logger::Log log;
    std::optional<DependencyVersion> version = DependencyVersion::parse(semver::String::init(buffer, name_text), std::nullopt,
        text, install::infer_dependency_version_tag(text), {buffer, text}, &log);
    // Unlike the one-argument form, a failure that logged nothing gives undefined here; only
    // logged messages are thrown.
    if (!version || !log.messages.empty()) {
        if (log.messages.empty())
            return JSValue::encode(JSC::jsUndefined());
        throw_log(global, log, "Failed to parse dependency");
        return {};
    }
    // `buffer` must outlive this call, since the version's texts are still slices of it until they
    // have become script strings.
    RELEASE_AND_RETURN(scope, JSValue::encode(version_to_js(global, *version, buffer)));
}

}

// The export is the function itself, not an object holding it.
JSValue create_npm_tag(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 1, "inferFromJS"_s, inferFromJS, JSC::ImplementationVisibility::Public);
}

// The visible `length` is 1 although a second argument changes how the first is read.
JSValue create_npa(Host::GlobalObject* global)
{
    return JSC::JSFunction::create(global->vm(), global, 1, "fromJS"_s, fromJS, JSC::ImplementationVisibility::Public);
}

}
