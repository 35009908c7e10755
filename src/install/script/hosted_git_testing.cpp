// hostedGitInfo.fromUrl: the one string argument checked, the address recognised, the parts
// returned as an object (null for an address no hosting service claims). hostedGitInfo.parseUrl:
// the address as a URL object's parts, after the corrections the recogniser makes first.

#include "install/script/testing_bindings.h"

#include "engine/config.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include <optional>
#include <string>

#include "engine/argument_errors.h"
#include "engine/global_object.h"
#include "install/script/script_text.h"
#include "install/hosted_git.h"

namespace kiv::install_script {

namespace {

using JSC::JSValue;

// Exposes the package manager's git address recogniser to scripts as two host functions on one
// object. Both follow the same path: exactly one argument, which must already be a string, is
// turned into UTF-8 and handed to the recogniser or the URL parser, and the parts that come back
// are put into a fresh object. They differ on an address they cannot use: fromUrl answers null,
// parseUrl throws. No state is kept between calls.
JSC_DEFINE_HOST_FUNCTION(jsFromUrl, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Extra arguments are refused as well as missing ones, and the check is what makes the
    // unchecked read of argument 0 below valid.
    if (frame->argumentCount() != 1) {
        JSGlobalObject::throw_message(global, "hostedGitInfo.prototype.fromUrl takes exactly 1 argument");
        return {};
    }
    JSValue argument = frame->uncheckedArgument(0);
    if (!is_string(argument)) {
        JSGlobalObject::throw_message(global, "hostedGitInfo.prototype.fromUrl takes a string as its first argument");
        return {};
    }
    std::optional<std::string> text = utf8_of(global, argument);
    // The text is dereferenced next, so a failed conversion has to leave here first.
    RETURN_IF_EXCEPTION(scope, {});
    std::optional<install::HostedGitInfo> info = install::HostedGitInfo::from_url(*text);
    if (!info)
        return JSValue::encode(JSC::jsNull());
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    auto put = [&](ASCIILiteral key, JSValue value) { object->putDirect(vm, JSC::Identifier::fromString(vm, key), value); };
    // A missing user or committish becomes null, which scripts can tell from an empty string.
    auto optional_text = [&](const std::optional<std::string>& part) { return part ? utf8_string(vm, *part) : JSC::jsNull(); };
    put("type"_s, utf8_string(vm, install::hosted_git_type_name(info->kind)));
    // The domain is looked up from the recognised service, not cut from the address, so a shortcut
    // that spells out no domain still gets one.
    put("domain"_s, utf8_string(vm, install::hosted_git_host(info->kind).domain));
    put("project"_s, utf8_string(vm, info->parts.project));
    put("user"_s, optional_text(info->parts.user));
    put("committish"_s, optional_text(info->parts.committish));
    put("default"_s, utf8_string(vm, install::hosted_git_representation_name(info->default_representation)));
    return JSValue::encode(object);
}

JSC_DEFINE_HOST_FUNCTION(jsParseUrl, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() != 1) {
        JSGlobalObject::throw_message(global, "hostedGitInfo.prototype.parseUrl takes exactly 1 argument");
        return {};
    }
    JSValue argument = frame->uncheckedArgument(0);
    if (!is_string(argument)) {
        JSGlobalObject::throw_message(global, "hostedGitInfo.prototype.parseUrl takes a string as its first argument");
        return {};
    }
    std::optional<std::string> text = utf8_of(global, argument);
    RETURN_IF_EXCEPTION(scope, {});
    std::optional<install::ParsedGitUrl> url = install::parse_git_url(*text);
    // Text that does not parse is an error here, with the caller's own text repeated in the
    // message.
    if (!url) {
        JSGlobalObject::throw_message(global, "Invalid Git URL: " + *text);
        return {};
    }
    // The parts as a URL object names them.
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    auto put = [&](ASCIILiteral key, std::string_view value) {
        object->putDirect(vm, JSC::Identifier::fromString(vm, key), utf8_string(vm, value));
    };
    put("href"_s, url->href);
    put("protocol"_s, url->scheme + ":");
    put("username"_s, url->username);
    put("password"_s, url->password);
    put("hostname"_s, url->hostname);
    put("port"_s, url->port);
    // The port is joined on only when there is one: "example.com" and "8080" give
    // "example.com:8080", while an empty port gives "example.com" without a trailing colon.
    put("host"_s, url->port.empty() ? url->hostname : url->hostname + ":" + url->port);
    put("pathname"_s, url->path);
    // The sign in front is added only to a part that has text: a query "a=1" gives "?a=1", and an
    // empty one stays empty instead of becoming a lone "?". The fragment below is treated the same
    // way with "#".
    put("search"_s, url->query.empty() ? std::string() : "?" + url->query);
    put("hash"_s, url->fragment.empty() ? std::string() : "#" + url->fragment);
    return JSValue::encode(object);
}

}

JSValue create_hosted_git_info(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    // Scripts reach the function by the key fromUrl, while its own name is jsFromUrl. The 1 is
    // only the length that scripts can read; the count is enforced inside the function.
    object->putDirect(vm, JSC::Identifier::fromString(vm, "fromUrl"_s),
        JSC::JSFunction::create(vm, global, 1, "jsFromUrl"_s, jsFromUrl, JSC::ImplementationVisibility::Public));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "parseUrl"_s),
        JSC::JSFunction::create(vm, global, 1, "jsParseUrl"_s, jsParseUrl, JSC::ImplementationVisibility::Public));
    return object;
}

}
