// install_test_helpers.parseLockfile(dir): the lockfile of a folder (kiv.lock, kiv.lockb or a
// migrated one) in its text form, as plain objects. npm_manifest_test_helpers.parseManifest(file,
// registry): a registry document on disk (as the registry sent it, or a file of the cache's document
// folder) read as resolution reads one, its name and versions.

#include "install/script/testing_bindings.h"

#include "engine/config.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "engine/argument_errors.h"
#include "engine/global_object.h"
#include "install/json_document.h"
#include "install/lockfile.h"
#include "install/manifest_loader.h"
#include "install/lockfile/project_lockfile.h"
#include "install/lockfile/text_lockfile.h"
#include "install/package_manifest.h"
#include "install/script/script_text.h"
#include "sys/file_helpers.h"

namespace kiv::install_script {

namespace {

using JSC::JSValue;

// Reads package manager files from disk and hands them to scripts as plain values. parseLockfile
// loads a folder's lockfile into memory, writes it out in the text form, parses that text and
// passes it on as JSON, so the result has one shape whichever format was on disk. parseManifest
// reads a single document, looks up the package name in it and returns that name with the list of
// versions. A step that fails throws and ends the call, so later steps can rely on the earlier
// ones.
JSC_DEFINE_HOST_FUNCTION(parseLockfile, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    std::optional<std::string> dir = utf8_of(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    struct stat info;
    // The folder is checked before the loader runs, so that a wrong path is not reported as a
    // missing lockfile. stat follows symbolic links, so a link to a folder is accepted.
    if (::stat(dir->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        JSGlobalObject::throw_message(global, "failed to open: " + std::string(AnyError::name(AnyError::from_errno(errno ? errno : ENOTDIR)))
            + ", '" + *dir + "'");
        return {};
    }
    install::Lockfile lockfile;
    const install::ProjectLockfileLoad load = install::load_project_lockfile(*dir, lockfile);
    // A folder without a lockfile gets its own message, apart from a lockfile that is there but
    // cannot be loaded; only the latter has the loader's error text to pass on.
    if (load.state == install::ProjectLockfileLoad::State::not_found) {
        JSGlobalObject::throw_message(global, "lockfile not found: '" + *dir + "'");
        return {};
    }
    if (load.state == install::ProjectLockfileLoad::State::failed) {
        JSGlobalObject::throw_message(global, "failed to load lockfile: " + load.error + ", '" + *dir + "'");
        return {};
    }
    std::string text;
    // The text is made from the loaded lockfile, not read from the file, because a lockfile in
    // another format has no such text on disk.
    if (install::TextLockfileResult written = install::write_text_lockfile(lockfile, text); !written.ok) {
        JSGlobalObject::throw_message(global, "failed to load lockfile: " + written.message + ", '" + *dir + "'");
        return {};
    }
    // kiv.lock is JSON with trailing commas; scripts get it as JSON.parse would give it.
    install::JsonParse parsed = install::parse_jsonc_value(text);
    if (!parsed.value) {
        JSGlobalObject::throw_message(global, "failed to load lockfile: " + parsed.error + ", '" + *dir + "'");
        return {};
    }
    // Printing the parsed value again leaves the trailing commas behind, so json_value gets plain
    // JSON. The scope is released because this call may throw and its result is returned directly.
    RELEASE_AND_RETURN(scope, JSValue::encode(json_value(global, install::print_json_value(*parsed.value, ""))));
}

JSC_DEFINE_HOST_FUNCTION(parseManifest, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The count is tested first, since the unchecked reads after it are valid only for arguments
    // that exist. Arguments past the second are ignored.
    if (frame->argumentCount() < 2 || !is_string(frame->uncheckedArgument(0)) || !is_string(frame->uncheckedArgument(1))) {
        JSGlobalObject::throw_message(global, "expected manifest filename and registry string arguments");
        return {};
    }
    std::optional<std::string> path = utf8_of(global, frame->uncheckedArgument(0));
    RETURN_IF_EXCEPTION(scope, {});
    std::optional<std::string> registry = utf8_of(global, frame->uncheckedArgument(1));
    RETURN_IF_EXCEPTION(scope, {});
    // AT_FDCWD makes a relative path start at the process's working directory. The file is read
    // before the registry is checked, so when both are wrong the file's error is the one thrown.
    Maybe<std::string> body = sys::read_file_at(AT_FDCWD, *path);
    if (!body) {
        JSGlobalObject::throw_message(global, "failed to open manifest file \"" + *path + "\": "
            + std::string(AnyError::name(AnyError::from_errno(body.error().errnum))));
        return {};
    }
    if (!registry->starts_with("http://") && !registry->starts_with("https://")) {
        JSGlobalObject::throw_message(global, "failed to load manifest file: the registry is no http or https URL: " + *registry);
        return {};
    }
    // Starts as a view of the whole file and is narrowed when the file turns out to be one from
    // the cache; otherwise the text is taken as the registry sent it. The view owns nothing, so
    // body has to live until parsing is done.
    std::string_view document_text = *body;
    if (std::optional<std::string_view> cached = install::cached_manifest_body(document_text))
        document_text = *cached;
    // The document names its package; resolution checks it against the name it asked for.
    std::string name;
    // The name is copied out because the parsed document ends with this if statement. Text that
    // does not parse, or has no string as its name, leaves it empty, and the file path then stands
    // in: {"name": 5} read from "a.json" is parsed under the name "a.json".
    if (install::JsonParse document = install::parse_json_value(document_text); document.value) {
        if (const install::JsonValue* field = document.value->member("name"); field && field->kind == install::JsonValue::Kind::string)
            name = field->text;
    }
    auto manifest = install::parse_package_manifest(document_text, name.empty() ? std::string_view(*path) : std::string_view(name));
    if (!manifest) {
        JSGlobalObject::throw_message(global, "failed to load manifest file: " + manifest.error());
        return {};
    }
    JSC::JSObject* result = JSC::constructEmptyObject(global);
    result->putDirect(vm, JSC::Identifier::fromString(vm, "name"_s), utf8_string(vm, manifest->name));
    JSC::JSArray* versions = JSC::constructEmptyArray(global, nullptr, 0);
    RETURN_IF_EXCEPTION(scope, {});
    // Versions keep the manifest's order, index for index. Storing an element can throw, so each
    // round checks before the next.
    for (unsigned i = 0; i < manifest->versions.size(); i++) {
        versions->putDirectIndex(global, i, utf8_string(vm, manifest->versions[i].text));
        RETURN_IF_EXCEPTION(scope, {});
    }
    result->putDirect(vm, JSC::Identifier::fromString(vm, "versions"_s), versions);
    return JSValue::encode(result);
}

// Builds the one-function objects returned below. The name serves both as the property key and as
// the function's own name; the length is what scripts can read, not a check on the arguments.
JSValue object_with(Host::GlobalObject* global, ASCIILiteral name, unsigned length, JSC::NativeFunction function)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    object->putDirect(vm, JSC::Identifier::fromString(vm, name),
        JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Public));
    return object;
}

}

JSValue create_install_test_helpers(Host::GlobalObject* global)
{
    return object_with(global, "parseLockfile"_s, 1, parseLockfile);
}

JSValue create_npm_manifest_test_helpers(Host::GlobalObject* global)
{
    return object_with(global, "parseManifest"_s, 2, parseManifest);
}

}
