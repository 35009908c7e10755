#include "module/module_loader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/JSModuleLoader.h>
#include <JavaScriptCore/JSSourceCode.h>
#include <JavaScriptCore/SourceProvider.h>
#include <wtf/URL.h>

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "platform/limits.h"
#include "sys/file_helpers.h"
#include "sys/path.h"
#include "sys/sys_error.h"
#include "module/module_source.h"
#include "vm/errors/message_objects.h"
#include "vm/errors/saved_source_maps.h"

namespace kiv::module_loader {

namespace {

bool is_path_specifier(std::string_view specifier)
{
    return specifier.starts_with('/') || specifier.starts_with("./") || specifier.starts_with("../") || specifier == "." || specifier == "..";
}

std::string current_directory()
{
    char buffer[plat::path_max];
    if (!::getcwd(buffer, sizeof buffer))
        return "/";
    return buffer;
}

std::string_view directory_of(std::string_view path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

WTF::String to_wtf(std::string_view text)
{
    return WTF::String::fromUTF8(std::span(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string to_std(const WTF::String& text)
{
    CString utf8 = text.utf8();
    return std::string(utf8.data(), utf8.length());
}

// The key of the importing module, or empty for an import with no module behind it.
std::string referrer_key(JSC::JSGlobalObject* global, JSC::JSValue referrer)
{
    if (!referrer.isString() && !referrer.isSymbol())
        return {};
    if (referrer.isSymbol())
        return {};
    std::string key = to_std(referrer.toWTFString(global));
    return key.starts_with('/') ? key : std::string();
}

JSC::Identifier resolve_hook(Host::GlobalObject* global, JSC::JSModuleLoader*, JSC::JSValue specifier_value, JSC::JSValue referrer, JSC::JSValue)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String specifier_text = specifier_value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::string specifier = to_std(specifier_text);
    std::string key;
    std::string error;
    std::string from = referrer_key(global, referrer);
    if (!resolve_file_specifier(specifier, from, key, error)) {
        if (is_path_specifier(specifier) && error.ends_with("'")) {
            // A path that names no file: the resolve message scripts know (code ERR_MODULE_NOT_FOUND).
            errors::ResolveMessage message;
            message.text = error;
            message.import_kind = 2;
            size_t at = error.find('\'');
            message.specifier_offset = static_cast<uint16_t>(at + 1);
            message.specifier_length = static_cast<uint16_t>(specifier.size());
            message.referrer = from;
            EncodedJSValue thrown = errors::create_resolve_message(global, std::move(message));
            RETURN_IF_EXCEPTION(scope, {});
            JSC::throwException(global, scope, bridge::decode(thrown));
            return {};
        }
        JSC::throwException(global, scope, JSC::createError(global, to_wtf(error)));
        return {};
    }
    return JSC::Identifier::fromString(vm, to_wtf(key));
}

JSC::JSInternalPromise* rejected(Host::GlobalObject* global, const WTF::String& key, ASCIILiteral what, const WTF::String& detail = {})
{
    return Host::GlobalObject::rejectedInternalPromise(global, JSC::createError(global, makeString("Cannot load \""_s, key, "\": "_s, what, detail)));
}

JSC::JSInternalPromise* fetch_hook(Host::GlobalObject* global, JSC::JSModuleLoader*, JSC::JSValue key_value, JSC::JSValue, JSC::JSValue referrer_value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    WTF::String key_text = key_value.toWTFString(global);
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        return Host::GlobalObject::rejectedInternalPromise(global, exception->value());
    }
    std::string key = to_std(key_text);
    LoaderChoice choice = choose_loader(key, {});
    TranspileInput input;
    input.specifier = key;
    input.path = choice.file_path;
    input.module_type = choice.module_type;
    // A file without an extension (a script with a shebang line) is JavaScript.
    input.loader = choice.loader == ast::Loader::none && file_extension(choice.file_path).empty() ? ast::Loader::js : choice.loader;
    // Plain JavaScript runs as written: printing it again would only move the positions its
    // stack frames report, and its CommonJS forms wait for the CommonJS module object.
    input.no_transpile = input.loader == ast::Loader::js;
    switch (input.loader) {
    case ast::Loader::js:
    case ast::Loader::jsx:
    case ast::Loader::ts:
    case ast::Loader::tsx:
        break;
    default:
        return rejected(global, key_text, "only JavaScript, TypeScript and JSX files can be run as modules yet"_s);
    }

    logger::Log log;
    ResolvedSource source;
    AnyErrorCode error = transpile_file(input, log, &errors::SavedSourceMap::of(vm), source);
    if (error) {
        errors::ModuleLoadResult result;
        std::string referrer = referrer_key(global, referrer_value);
        KivString specifier_string = KivString::host(HostString::utf8(key));
        KivString referrer_string = KivString::host(HostString::utf8(referrer.empty() ? std::string_view("undefined") : std::string_view(referrer)));
        errors::process_fetch_log(global, specifier_string, referrer_string, log, result, error);
        if (JSC::Exception* exception = scope.exception()) {
            scope.clearException();
            return Host::GlobalObject::rejectedInternalPromise(global, exception->value());
        }
        return Host::GlobalObject::rejectedInternalPromise(global, bridge::decode(result.value));
    }
    if (source.is_commonjs_module)
        return rejected(global, key_text, "CommonJS modules (module.exports, require) cannot be loaded yet"_s);

    WTF::String source_text = to_wtf(source.source_code);
    if (source_text.isNull() && !source.source_code.empty())
        return rejected(global, key_text, "the file is not valid UTF-8"_s);
    WTF::URL url = WTF::URL::fileURLWithFileSystemPath(key_text);
    WTF::Ref<JSC::StringSourceProvider> provider = JSC::StringSourceProvider::create(source_text, JSC::SourceOrigin(url), to_wtf(source.source_url), JSC::SourceTaintedOrigin::Untainted, TextPosition(), JSC::SourceProviderSourceType::Module);
    JSC::JSSourceCode* code = JSC::JSSourceCode::create(vm, JSC::SourceCode(WTFMove(provider)));
    auto* promise = JSC::JSInternalPromise::create(vm, global->internalPromiseStructure());
    promise->resolve(global, code);
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        return Host::GlobalObject::rejectedInternalPromise(global, exception->value());
    }
    return promise;
}

// import(): the specifier resolves against the importing module's file (or the working directory
// when the caller has no file behind it), then loads and evaluates through the hooks above.
JSC::JSInternalPromise* import_hook(Host::GlobalObject* global, JSC::JSModuleLoader*, JSC::JSString* specifier, JSC::JSValue parameters, const JSC::SourceOrigin& origin)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    WTF::String specifier_text = specifier->value(global);
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        return Host::GlobalObject::rejectedInternalPromise(global, exception->value());
    }
    JSC::JSValue referrer = JSC::jsUndefined();
    const WTF::URL& url = origin.url();
    if (url.protocolIsFile())
        referrer = JSC::jsString(vm, url.fileSystemPath());
    JSC::JSInternalPromise* promise = JSC::importModule(global, JSC::Identifier::fromString(vm, specifier_text), referrer, parameters, JSC::jsUndefined());
    if (JSC::Exception* exception = scope.exception()) {
        scope.clearException();
        return Host::GlobalObject::rejectedInternalPromise(global, exception->value());
    }
    return promise;
}

}  // namespace

bool resolve_file_specifier(std::string_view specifier, std::string_view referrer, std::string& key, std::string& error)
{
    auto fail = [&](std::string_view why) {
        error = "Cannot find module '";
        error += specifier;
        error += "' from '";
        error += referrer.empty() ? current_directory() : std::string(referrer);
        error += "'";
        if (!why.empty()) {
            error += ": ";
            error += why;
        }
        return false;
    };
    if (specifier.starts_with("file://"))
        specifier.remove_prefix(7);
    if (!is_path_specifier(specifier))
        return fail("only relative and absolute file paths can be imported");
    std::string base = referrer.empty() ? current_directory() : std::string(directory_of(referrer));
    char buffer[plat::path_max];
    std::string_view parts[] = { specifier };
    Maybe<std::string_view> joined = path_join_into_buf(base, std::span(buffer, sizeof buffer), parts);
    if (!joined)
        return fail("the path is too long");
    std::string path(*joined);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return fail("");
    if (S_ISDIR(status.st_mode))
        return fail("it is a directory");
    key = std::move(path);
    return true;
}

void fill_runtime_hooks(Host::RuntimeHooks& hooks)
{
    hooks.module_resolve = &resolve_hook;
    hooks.module_fetch = &fetch_hook;
    hooks.module_import = &import_hook;
}

}  // namespace kiv::module_loader
