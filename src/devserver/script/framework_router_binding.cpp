// The natives behind `FrameworkFileSystemRouter` and `parseRoutePattern`: a router record cell
// that owns one scanned framework router with its file list, its match and its tree as script
// objects. The class itself is script (the testing module), over these.

#include "devserver/script/framework_router_binding.h"

#include "engine/config.h"

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSDestructibleObject.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/Completion.h>
#include <JavaScriptCore/ErrorInstance.h>
#include <JavaScriptCore/ParserError.h>
#include <JavaScriptCore/SourceProvider.h>

#include <unistd.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devserver/framework_router.h"
#include "engine/stack_traces.h"
#include "formats/sourcemap/source_map_loader.h"
#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "engine/lazy_values.h"
#include "sys/path.h"

namespace kiv::devserver {

namespace {

// CREATE_METHOD_TABLE names the engine's casting helpers without their namespace.
namespace JSCastingHelpers = JSC::JSCastingHelpers;

using JSC::JSValue;

// Router text, whether paths, names or parameter values, is held as UTF-8 bytes and becomes a
// script string only here, on its way out.
JSValue utf8_value(JSC::VM& vm, std::string_view bytes) { return JSC::jsString(vm, bridge::string_from_utf8(bytes)); }

// The length is passed along with the pointer, so text with a NUL inside keeps its full length
// instead of ending at the NUL.
std::string utf8_of(const WTF::String& text)
{
    WTF::CString bytes = text.utf8();
    return std::string(bytes.data(), bytes.length());
}

// Collects everything the scan reports, for one AggregateError.
class ScriptRouterOps final : public RouterInsertionOps {
public:
    // The root must come without a trailing slash, because relative() looks for the separator
    // right after it. createRouter trims it before building this object.
    explicit ScriptRouterOps(std::string_view root)
        : m_root(root)
    {
    }

    // A file's position here is its number in the routes, so entries may be appended but not
    // removed or reordered. createRouter moves the whole list into the record, where file_value
    // looks the numbers up again.
    std::vector<std::string> files;
    // One finished message for each reported problem, in the order of the reports. createRouter
    // looks at this list after the scan, and a single entry is enough for it to throw instead of
    // returning a router.
    std::vector<std::string> errors;

    // Gives a path its number. A path seen before gets its first number again, so the list holds
    // no duplicates: registering a, b, a yields 0, 1, 0. The search is linear over the files
    // registered so far.
    std::optional<uint32_t> register_route_file(std::string_view absolute_path, uint32_t, bool) override
    {
        for (size_t i = 0; i < files.size(); i++) {
            if (files[i] == absolute_path)
                return static_cast<uint32_t>(i);
        }
        files.emplace_back(absolute_path);
        return static_cast<uint32_t>(files.size() - 1);
    }
    // Records the problem instead of throwing, so that it ends up beside the others in the
    // aggregate error.
    bool on_syntax_error(std::string_view relative_path, const RouteErrorLog& log) override
    {
        std::string message = "Invalid route ";
        message.append(relative_path);
        message.append(": ");
        message.append(log.message_text());
        errors.push_back(std::move(message));
        return true;
    }
    // Names both sides of the clash: the file just found and the one already holding the pattern.
    // The second is known only by its number, so it must have been registered through
    // register_route_file; a number outside the list gives an empty name instead of reading past
    // the end.
    bool on_collision(std::string_view absolute_path, uint32_t existing_file, bool is_layout) override
    {
        std::string message = "Invalid route ";
        message.append(relative(absolute_path));
        message.append(is_layout ? ": Multiple layout matching the same route pattern is ambiguous (already matched by "
                                 : ": Multiple pages matching the same route pattern is ambiguous (already matched by ");
        message.append(existing_file < files.size() ? relative(files[existing_file]) : std::string_view());
        message.push_back(')');
        errors.push_back(std::move(message));
        return true;
    }

private:
    // Collisions name their files as syntax errors do, from the router's root.
    std::string_view relative(std::string_view path) const
    {
        // The size test comes first so that reading the character after the root stays in bounds.
        // That character must be a slash: with root "/app/pages", "/app/pages/about.tsx" becomes
        // "/about.tsx", while "/app/pages2/about.tsx" only shares the prefix and stays whole. The
        // leading slash is kept.
        if (path.size() > m_root.size() && path.starts_with(m_root) && path[m_root.size()] == '/')
            path.remove_prefix(m_root.size());
        return path;
    }

    std::string m_root;
};

// The script-visible handle on a scanned router. It keeps the router and the file list together
// because the routes refer to files by position in that list. The natives below only read both
// after create() has filled them, which keeps those numbers valid.
class FrameworkRouterRecord final : public JSC::JSDestructibleObject {
public:
    using Base = JSC::JSDestructibleObject;

    // The cell owns a unique_ptr and a vector, so it has to live in the space whose cells are
    // destroyed when collected; in a plain object space their memory would leak.
    template<typename, JSC::SubspaceAccess>
    static JSC::CompleteSubspace* subspaceFor(JSC::VM& vm) { return &vm.destructibleObjectSpace(); }
    // The collector calls this through the method table with a bare cell pointer. Cells have no
    // virtual destructor, so the type is named explicitly to run the right one.
    static void destroy(JSC::JSCell* cell) { static_cast<FrameworkRouterRecord*>(cell)->FrameworkRouterRecord::~FrameworkRouterRecord(); }

    DECLARE_INFO;

    static FrameworkRouterRecord* create(JSC::JSGlobalObject* global, std::unique_ptr<FrameworkRouter> router, std::vector<std::string> files);

    std::unique_ptr<FrameworkRouter> router;
    std::vector<std::string> files;

private:
    FrameworkRouterRecord(JSC::VM& vm, JSC::Structure* structure)
        : Base(vm, structure)
    {
    }
};

const JSC::ClassInfo FrameworkRouterRecord::s_info = { "FrameworkRouterRecord"_s, &Base::s_info, nullptr, nullptr, CREATE_METHOD_TABLE(FrameworkRouterRecord) };

// The structure belongs to a global object and is built on first use. The builder is registered
// once per process by the static initializer, which must run before lazyValue asks for the slot.
// The prototype is null, so a record has no script methods of its own; it is only passed back to
// the natives as an argument.
JSC::Structure* record_structure(JSC::JSGlobalObject* lexical)
{
    static const bool registered = [] {
        Host::register_lazy_value(lazy_value::framework_router_structure, [](Host::GlobalObject* owner, JSC::VM& vm) -> JSC::JSCell* {
            return JSC::Structure::create(vm, owner, JSC::jsNull(), JSC::TypeInfo(JSC::ObjectType, FrameworkRouterRecord::StructureFlags),
                FrameworkRouterRecord::info());
        });
        return true;
    }();
    (void)registered;
    return JSC::jsCast<JSC::Structure*>(Host::defaultGlobalObject(lexical)->lazyValue(lazy_value::framework_router_structure));
}

// Takes ownership of the router and its files. Both are moved in after finishCreation, once the
// cell is a complete object, and are released when the collector destroys it.
FrameworkRouterRecord* FrameworkRouterRecord::create(JSC::JSGlobalObject* global, std::unique_ptr<FrameworkRouter> router, std::vector<std::string> files)
{
    JSC::VM& vm = global->vm();
    auto* record = new (NotNull, JSC::allocateCell<FrameworkRouterRecord>(vm)) FrameworkRouterRecord(vm, record_structure(global));
    record->finishCreation(vm);
    record->router = std::move(router);
    record->files = std::move(files);
    return record;
}

// Fetches the record from the first argument, since these natives take it there and not as `this`.
// A missing argument or another kind of value leaves a TypeError pending and returns null, so a
// caller has to check for the exception before using the pointer.
FrameworkRouterRecord* record_argument(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    auto* record = JSC::jsDynamicCast<FrameworkRouterRecord*>(frame->argument(0));
    if (!record)
        JSGlobalObject::throw_type_error(global, "Expected a FrameworkRouter");
    return record;
}

// Turns a file number into its path. No number, as for a route without a page or layout, gives
// null, and so does a number past the end: with two files, 0 and 1 are paths and 2 is null.
JSValue file_value(JSC::VM& vm, const FrameworkRouterRecord* record, const std::optional<uint32_t>& file)
{
    if (!file || *file >= record->files.size())
        return JSC::jsNull();
    return utf8_value(vm, record->files[*file]);
}

// { part, page, layout } of one route; the caller adds `parent` or `children`.
JSC::JSObject* route_object(JSC::JSGlobalObject* global, const FrameworkRouterRecord* record, uint32_t index)
{
    // The index is used unchecked, so it must come from this record's router: a match, a parent,
    // child or sibling link, or 0 for the start of the tree.
    JSC::VM& vm = global->vm();
    const FrameworkRoute& route = record->router->routes()[index];
    std::string part;
    append_route_part(part, route.part);
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    object->putDirect(vm, JSC::Identifier::fromString(vm, "part"_s), utf8_value(vm, part));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "page"_s), file_value(vm, record, route.file_page));
    object->putDirect(vm, JSC::Identifier::fromString(vm, "layout"_s), file_value(vm, record, route.file_layout));
    return object;
}

// Describes a route and, by recursion, its ancestors up to the one without a parent, whose
// `parent` is null. For a route two levels below the top the result nests three objects. The
// recursion is as deep as the route is.
JSC::JSObject* route_with_parents(JSC::JSGlobalObject* global, const FrameworkRouterRecord* record, uint32_t index)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = route_object(global, record, index);
    const FrameworkRoute& route = record->router->routes()[index];
    JSValue parent = route.parent ? JSValue(route_with_parents(global, record, *route.parent)) : JSC::jsNull();
    object->putDirect(vm, JSC::Identifier::fromString(vm, "parent"_s), parent);
    return object;
}

// Describes a route and everything below it, depth first. Children form a linked list, from
// first_child along next_sibling, and the array keeps that order. A leaf gets an empty array, not
// null. Returns null with an exception pending when an array cannot be built or filled at any
// depth.
JSC::JSObject* route_with_children(JSC::JSGlobalObject* global, const FrameworkRouterRecord* record, uint32_t index)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = route_object(global, record, index);
    JSC::JSArray* children = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, nullptr);
    unsigned position = 0;
    const auto& routes = record->router->routes();
    for (std::optional<uint32_t> child = routes[index].first_child; child; child = routes[*child].next_sibling) {
        JSC::JSObject* value = route_with_children(global, record, *child);
        RETURN_IF_EXCEPTION(scope, nullptr);
        children->putDirectIndex(global, position++, value);
        RETURN_IF_EXCEPTION(scope, nullptr);
    }
    object->putDirect(vm, JSC::Identifier::fromString(vm, "children"_s), children);
    return object;
}

// An optional array of strings; anything else but undefined is an error.
bool read_string_list(JSC::JSGlobalObject* global, JSC::JSObject* object, ASCIILiteral name, std::vector<std::string>& out)
{
    // True means `out` is usable: either replaced, or left as it was because the key is undefined.
    // The caller can therefore put its defaults in `out` beforehand. False means an exception is
    // pending.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = object->get(global, JSC::Identifier::fromString(vm, name));
    RETURN_IF_EXCEPTION(scope, false);
    if (value.isUndefined())
        return true;
    auto* array = JSC::jsDynamicCast<JSC::JSArray*>(value);
    if (!array) {
        JSGlobalObject::throw_message(global, std::string("FrameworkRouter expects '") + name.characters() + "' to be an array of strings");
        return false;
    }
    std::vector<std::string> items;
    // The length is read again on each pass because getIndex can run script, and a getter may
    // shorten or lengthen the array meanwhile.
    for (unsigned i = 0; i < array->length(); i++) {
        JSValue item = array->getIndex(global, i);
        RETURN_IF_EXCEPTION(scope, false);
        if (!item.isString()) {
            JSGlobalObject::throw_message(global, std::string("FrameworkRouter expects '") + name.characters() + "' to be an array of strings");
            return false;
        }
        WTF::String text = item.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        items.push_back(utf8_of(text));
    }
    // The list is handed over only once every item has passed, so a bad item leaves `out`
    // untouched. It replaces the defaults and does not add to them: `extensions: [".mdx"]` leaves
    // that one extension, and an empty array leaves none.
    out = std::move(items);
    return true;
}

// Reads the options, scans the directory and returns a record. The scan happens here, so file and
// route errors are thrown from this call and a record exists only for a scan that reported no
// problem.
JSC_DEFINE_HOST_FUNCTION(createRouter, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue options = frame->argument(0);
    if (!options.isObject()) {
        JSGlobalObject::throw_message(global, "FrameworkRouter needs an object as it's first argument");
        return {};
    }
    JSC::JSObject* object = options.getObject();
    JSValue root_value = object->get(global, JSC::Identifier::fromString(vm, "root"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (root_value.isUndefinedOrNull()) {
        JSGlobalObject::throw_message(global, "Missing options.root");
        return {};
    }
    WTF::String root_text = root_value.toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    JSValue style_value = object->get(global, JSC::Identifier::fromString(vm, "style"_s));
    RETURN_IF_EXCEPTION(scope, {});
    RouterStyle style;
    // The helper has already thrown when it returns false, so returning is all that is left to do.
    if (!router_style_from_js(global, style_value, style))
        return {};
    // A callable passes the style check, since it is a valid style elsewhere, and has to be turned
    // away separately before the scan.
    if (style == RouterStyle::function) {
        JSGlobalObject::throw_message(global, "FrameworkRouter cannot scan with a function as 'style' yet; use \"nextjs-pages\", \"nextjs-app-ui\" or \"nextjs-app-routes\"");
        return {};
    }

    std::string root_bytes = utf8_of(root_text);
    std::string_view parts[] = { root_bytes };
    std::vector<char> buffer(root_bytes.size() + top_level_directory().size() + 4096);
    char cwd[4096];
    // A relative root is taken from the process's current directory; if that cannot be read, the
    // top level directory stands in. `base` may point into `cwd` and the joined path into
    // `buffer`, so the result is copied into a string of its own below.
    std::string_view base = ::getcwd(cwd, sizeof cwd) ? std::string_view(cwd) : std::string_view(top_level_directory());
    auto joined = path_join_into_buf(base, std::span<char>(buffer.data(), buffer.size()), parts);
    if (!joined) {
        JSGlobalObject::throw_message(global, "FrameworkRouter: the root path is too long");
        return {};
    }
    std::string root(*joined);
    // Trailing separators are dropped, so "/work/app/" becomes "/work/app", which the error
    // messages rely on when they shorten paths. The size test keeps a root of "/" from becoming
    // empty.
    while (root.size() > 1 && (root.back() == '/' || root.back() == '\\'))
        root.pop_back();

    // These are the defaults for a router made from script with only `root` and `style`. They have
    // to be set before the options are read, because an undefined option leaves its field alone.
    RouterType type;
    type.style = style;
    type.root = root;
    type.prefix = "/";
    type.ignore_dirs = { ".git", "node_modules" };
    type.extensions = { ".tsx", ".ts", ".jsx", ".js" };
    type.server_file = 0;
    type.ignore_underscores = false;
    type.allow_layouts = true;
    // A framework's router type gives its own file rules; each is optional.
    if (!read_string_list(global, object, "extensions"_s, type.extensions) || !read_string_list(global, object, "ignoreDirs"_s, type.ignore_dirs))
        return {};
    JSValue underscores = object->get(global, JSC::Identifier::fromString(vm, "ignoreUnderscores"_s));
    RETURN_IF_EXCEPTION(scope, {});
    // Any value but undefined counts and is converted by truthiness: null, 0 and "" turn the rule
    // off, while the string "false" turns it on. `layouts` below works the same way.
    if (!underscores.isUndefined())
        type.ignore_underscores = underscores.toBoolean(global);
    JSValue layouts = object->get(global, JSC::Identifier::fromString(vm, "layouts"_s));
    RETURN_IF_EXCEPTION(scope, {});
    if (!layouts.isUndefined())
        type.allow_layouts = layouts.toBoolean(global);
    std::vector<RouterType> types;
    types.push_back(std::move(type));
    auto router = std::make_unique<FrameworkRouter>(root, std::move(types));

    // `root` is still needed here, which is why it was passed to the router without being moved.
    ScriptRouterOps ops(root);
    auto scanned = router->scan_all(0, ops);
    // This is a failure of the scan itself, reported with its system error. Invalid or clashing
    // route files do not come through here; they are gathered in ops.errors and handled next.
    if (!scanned) {
        std::string message = "FrameworkRouter could not scan its routes: ";
        scanned.error().system.format(message);
        JSGlobalObject::throw_message(global, message);
        return {};
    }
    if (!ops.errors.empty()) {
        std::vector<EncodedJSValue> values;
        // `values` keeps its elements in ordinary heap memory, which the collector does not scan.
        // The argument buffer holds the same errors as roots, so those made earlier survive while
        // later ones and the aggregate are allocated.
        JSC::MarkedArgumentBuffer keep;
        for (const std::string& text : ops.errors) {
            values.push_back(JSGlobalObject::create_error_instance(global, text));
            RETURN_IF_EXCEPTION(scope, {});
            keep.append(JSValue::decode(values.back()));
        }
        HostString message = HostString::latin1(std::string_view("Errors scanning routes"));
        EncodedJSValue aggregate = JSGlobalObject__createAggregateError(global, values.data(), values.size(), &message);
        RETURN_IF_EXCEPTION(scope, {});
        scope.throwException(global, JSValue::decode(aggregate));
        return {};
    }
    // The router and the file list move into the record together, as the numbers in the one index
    // the other.
    return JSValue::encode(FrameworkRouterRecord::create(global, std::move(router), std::move(ops.files)));
}

// Matches a path against the record and returns { params, route }, or null when no route fits.
// `route` carries its chain of parents, which lets the caller collect the layouts around the page.
// Both the path and the record come as arguments; the path is converted to a string first, and
// that can throw.
JSC_DEFINE_HOST_FUNCTION(matchRoute, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    FrameworkRouterRecord* record = record_argument(global, frame);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String text = frame->argument(1).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    std::string path = utf8_of(text);
    auto found = std::make_unique<RouteMatch>();
    if (!record->router->match(path, *found))
        return JSValue::encode(JSC::jsNull());
    JSC::JSObject* params = JSC::constructEmptyObject(global);
    for (const RouteParam& param : found->params()) {
        // A parameter may be named like an index ("[0]"), and a repeated name keeps its last value.
        params->putDirectMayBeIndex(global, JSC::Identifier::fromString(vm, bridge::string_from_utf8(param.name)), utf8_value(vm, param.value));
        RETURN_IF_EXCEPTION(scope, {});
    }
    JSC::JSObject* result = JSC::constructEmptyObject(global);
    result->putDirect(vm, JSC::Identifier::fromString(vm, "params"_s), params);
    result->putDirect(vm, JSC::Identifier::fromString(vm, "route"_s), route_with_parents(global, record, found->route));
    return JSValue::encode(result);
}

// Returns the whole tree as nested plain objects, starting at route 0, the root from which the
// child links lead to the others.
JSC_DEFINE_HOST_FUNCTION(routeTree, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    FrameworkRouterRecord* record = record_argument(global, frame);
    RETURN_IF_EXCEPTION(scope, {});
    JSC::JSObject* tree = route_with_children(global, record, 0);
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(tree);
}

// Only kinds that are real routes should arrive here. parseRoutePattern deals with not_a_route and
// error beforehand, as the default branch would call them "page" too.
std::string_view kind_name(RouteFileKind kind)
{
    switch (kind) {
    case RouteFileKind::layout:
        return "layout";
    case RouteFileKind::extra:
        return "extra";
    default:
        return "page";
    }
}

// The routes a static build renders: [{ pattern, params (null without any), page, layouts }].
JSC_DEFINE_HOST_FUNCTION(staticRouteList, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    FrameworkRouterRecord* record = record_argument(global, frame);
    RETURN_IF_EXCEPTION(scope, {});
    // This step can refuse the routes as a whole; its message is then thrown as it stands and no
    // partial list is returned.
    auto routes = static_routes(*record->router);
    if (!routes) {
        JSGlobalObject::throw_message(global, routes.error());
        return {};
    }
    JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr);
    RETURN_IF_EXCEPTION(scope, {});
    unsigned position = 0;
    for (const StaticRoute& route : *routes) {
        JSC::JSObject* object = JSC::constructEmptyObject(global);
        object->putDirect(vm, JSC::Identifier::fromString(vm, "pattern"_s), utf8_value(vm, route.pattern));
        JSValue params = JSC::jsNull();
        // `params` is null for a pattern without parameters, so script can tell a fixed page from
        // one that needs values. `layouts`, in contrast, is an array even when empty.
        if (!route.params.empty()) {
            JSC::JSArray* names = JSC::constructEmptyArray(global, nullptr);
            RETURN_IF_EXCEPTION(scope, {});
            for (unsigned i = 0; i < route.params.size(); i++) {
                names->putDirectIndex(global, i, utf8_value(vm, route.params[i]));
                RETURN_IF_EXCEPTION(scope, {});
            }
            params = names;
        }
        object->putDirect(vm, JSC::Identifier::fromString(vm, "params"_s), params);
        object->putDirect(vm, JSC::Identifier::fromString(vm, "page"_s), file_value(vm, record, route.page));
        JSC::JSArray* layouts = JSC::constructEmptyArray(global, nullptr);
        RETURN_IF_EXCEPTION(scope, {});
        for (unsigned i = 0; i < route.layouts.size(); i++) {
            layouts->putDirectIndex(global, i, file_value(vm, record, route.layouts[i]));
            RETURN_IF_EXCEPTION(scope, {});
        }
        object->putDirect(vm, JSC::Identifier::fromString(vm, "layouts"_s), layouts);
        list->putDirectIndex(global, position++, object);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSValue::encode(list);
}

// Parses one route file path without touching the disk. The result is { kind, pattern } for a
// route, null for a file that is not one, and an exception for a malformed name.
JSC_DEFINE_HOST_FUNCTION(parseRoutePattern, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 2) {
        JSGlobalObject::throw_message(global, "parseRoutePattern takes two arguments");
        return {};
    }
    RouterStyle style;
    if (!router_style_from_js(global, frame->uncheckedArgument(0), style))
        return {};
    WTF::String text = frame->uncheckedArgument(1).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (style == RouterStyle::function) {
        JSGlobalObject::throw_message(global, "parseRoutePattern cannot parse with a function as 'style'");
        return {};
    }
    std::string pattern = utf8_of(text);
    std::string_view name = pattern;
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    // A dot counts as the start of the extension only when it lies in the last path segment.
    // "/blog/index.tsx" gives ".tsx"; in "/v1.2/index" the dot at 3 comes before the slash at 5,
    // so the extension is empty.
    std::string_view extension = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) ? name.substr(dot) : std::string_view();
    RouteErrorLog log;
    RouteParseResult parsed = parse_route_file(style, pattern, extension, true, log);
    if (parsed.kind == RouteFileKind::not_a_route)
        return JSValue::encode(JSC::jsNull());
    if (parsed.kind == RouteFileKind::error) {
        std::string message(log.message_text());
        message.append(" (");
        // The message ends in the faulty span as start and length, not start and end: a span of 3
        // bytes at offset 6 is shown as "(6:3)". An error without a span shows 0 as its start.
        message.append(log.span_start == RouteErrorLog::no_span ? std::string("0") : std::to_string(log.span_start));
        message.push_back(':');
        message.append(std::to_string(log.span_length));
        message.push_back(')');
        JSGlobalObject::throw_message(global, message);
        return {};
    }
    JSC::JSObject* result = JSC::constructEmptyObject(global);
    result->putDirect(vm, JSC::Identifier::fromString(vm, "kind"_s), utf8_value(vm, kind_name(parsed.kind)));
    result->putDirect(vm, JSC::Identifier::fromString(vm, "pattern"_s), utf8_value(vm, route_pattern_text(parsed.parts)));
    return JSValue::encode(result);
}

// Every patch of the framework's server code runs under this one URL, so its map is the provider's.
constexpr ASCIILiteral server_patch_url = "tandor://server.patch.js"_s;
// The wrapper's header takes the first line: the built code starts on the second.
constexpr ASCIILiteral server_patch_head = "(function (module, exports, require) {\n"_s;

// Source text of one patch that also answers position lookups for itself. It keeps the map's JSON
// until the first lookup needs it, then the parsed map, so a patch that never fails costs no
// parsing.
class ServerPatchProvider final : public JSC::StringSourceProvider, public ProviderSourceMap {
public:
    // adoptRef takes over the reference a new provider starts with; wrapping the pointer otherwise
    // would leave one count too many and the provider would never be freed.
    static Ref<ServerPatchProvider> create(const WTF::String& text, std::string map_json)
    {
        return adoptRef(*new ServerPatchProvider(text, std::move(map_json)));
    }

    ~ServerPatchProvider() override
    {
        // The registration goes first, so that no lookup can find this provider while its map is
        // being released. The provider holds one reference on the parsed map and gives it back
        // here.
        clearProviderSourceMap(this);
        if (m_map)
            m_map->deref();
    }

    bool mapPosition(int32_t& line, int32_t& column, std::string& source) override
    {
        if (line < 1)
            return false;
        sourcemap::ParsedSourceMap* map = parsed();
        if (!map)
            return false;
        sourcemap::MappingLookup found = map->find(line - 1, column);
        if (!found.found)
            return false;
        line = found.original_line;
        column = found.original_column;
        // A mapping may lack a source or name one outside the list; `source` then keeps what the
        // caller put in it, though the line and column have been replaced.
        if (found.source_index >= 0 && size_t(found.source_index) < map->sources.size())
            source = map->sources[size_t(found.source_index)];
        return true;
    }

private:
    ServerPatchProvider(const WTF::String& text, std::string map_json)
        : JSC::StringSourceProvider(text, JSC::SourceOrigin(WTF::URL({}, server_patch_url)), JSC::SourceTaintedOrigin::Untainted,
              WTF::String(server_patch_url), WTF::TextPosition(), JSC::SourceProviderSourceType::Program)
        , m_map_json(std::move(map_json))
    {
        // Without a map nothing is registered, and positions stay those of the wrapped text.
        if (!m_map_json.empty())
            setProviderSourceMap(this, this);
    }

    // Parsed on the first error that needs it; a map that cannot be decoded warns once and leaves
    // positions as the engine gives them.
    sourcemap::ParsedSourceMap* parsed()
    {
        // The lock makes concurrent lookups parse the map once. `m_tried` is set before loading,
        // so a failed load is remembered as well and later calls return null at once. After that
        // `m_map` no longer changes, which is why the pointer can be used outside the lock.
        std::lock_guard lock(m_lock);
        if (!m_tried) {
            m_tried = true;
            sourcemap::SourceForMaps source;
            source.kind = sourcemap::SourceProviderKind::server_patch;
            source.provider = this;
            source.own_map_json = std::string_view(m_map_json);
            auto loaded = sourcemap::load_source_map(source, server_patch_url.characters(), sourcemap::SourceMapLoadMode::skip_comment,
                sourcemap::SourceMapParseHint {});
            if (loaded && loaded->map)
                m_map = loaded->map;
            // Swapping with an empty string frees the JSON's memory. It has to wait until loading
            // is done, because `own_map_json` is only a view into it.
            std::string().swap(m_map_json);
        }
        return m_map;
    }

    std::mutex m_lock;
    bool m_tried = false;
    std::string m_map_json;
    sourcemap::ParsedSourceMap* m_map = nullptr;
};

// evaluateServerPatch(code, mapJSON): the function `(module, exports, require)` around the built
// server code, whose frames map through `mapJSON` (a version-3 map of `code`; "" for none).
JSC_DEFINE_HOST_FUNCTION(evaluateServerPatch, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String code = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::String map = frame->argument(1).isUndefinedOrNull() ? WTF::String() : frame->argument(1).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    // The newline before the closing brace matters: if the code ends in a line comment, the brace
    // would otherwise become part of it. The header ends in a newline as well, so the code's
    // columns are not shifted.
    WTF::String text = WTF::makeString(server_patch_head, code, "\n})"_s);
    Ref<ServerPatchProvider> provider = ServerPatchProvider::create(text, map.isEmpty() ? std::string() : utf8_of(map));
    JSC::SourceCode source(provider.copyRef());
    NakedPtr<JSC::Exception> exception;
    // A failure comes back through `exception` and is not left pending, so each path below has to
    // throw it again.
    JSValue result = JSC::evaluate(global, source, global->globalThis(), exception);
    if (!exception)
        return JSValue::encode(result);
    // Code the bundler accepted can still be no program (import.meta, say): the error names its
    // place, in the authored file where the map knows it, since it has no frame of its own.
    auto* instance = JSC::jsDynamicCast<JSC::ErrorInstance*>(exception->value());
    JSC::ParserError parse_error;
    // The thrown error carries no token position, so the source is parsed a second time to get
    // one. That second parse must fail too; a SyntaxError from text that parses is passed on
    // unchanged at the end.
    if (instance && instance->errorType() == JSC::ErrorType::SyntaxError && !JSC::checkSyntax(vm, source, parse_error)) {
        const JSC::JSTokenLocation& at = parse_error.token().m_location;
        int32_t line = at.line - 1;
        int32_t column = int32_t(at.startOffset - at.lineStartOffset);
        std::string file;
        std::string place = provider->mapPosition(line, column, file) && !file.empty() ? file : std::string(server_patch_url.characters());
        place += ":" + std::to_string(line + 1) + ":" + std::to_string(column + 1);
        WTF::String message = WTF::makeString(parse_error.message(), " ("_s, WTF::String::fromUTF8(std::span(place.data(), place.size())), ")"_s);
        JSC::throwException(global, scope, JSC::createSyntaxError(global, message));
        return {};
    }
    JSC::throwException(global, scope, exception.get());
    return {};
}

} // namespace

// On success `out` is set and true returned; on failure an exception is pending and `out` must not
// be read. A string has to be a known style name, and an unknown one falls through to the same
// error as a value of the wrong type. A callable yields RouterStyle::function without being called
// or kept, so a caller that needs the function must hold on to the value itself.
bool router_style_from_js(JSC::JSGlobalObject* global, JSValue value, RouterStyle& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (value.isString()) {
        WTF::String text = value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, false);
        if (router_style_from_name(utf8_of(text), out))
            return true;
    } else if (value.isCallable()) {
        out = RouterStyle::function;
        return true;
    }
    JSGlobalObject::throw_message(global, "'style' must be either \"nextjs-pages\", \"nextjs-app-ui\", \"nextjs-app-routes\", or a function.");
    return false;
}

// Builds the plain object through which the script class reaches these natives. `match`, `toJSON`
// and `staticRoutes` expect the record from `createRouter` as their first argument, so the class
// has to store it and pass it along.
JSValue create_framework_router_natives(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global);
    auto put = [&](ASCIILiteral name, unsigned length, JSC::NativeFunction function) {
        object->putDirect(vm, JSC::Identifier::fromString(vm, name),
            JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Public));
    };
    put("parseRoutePattern"_s, 1, parseRoutePattern);
    put("createRouter"_s, 1, createRouter);
    put("match"_s, 2, matchRoute);
    put("toJSON"_s, 1, routeTree);
    put("staticRoutes"_s, 1, staticRouteList);
    put("evaluateServerPatch"_s, 2, evaluateServerPatch);
    return object;
}

}
