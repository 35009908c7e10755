// Kiv.markdown: html, ansi, render and react over the engine-free core. Input is a string (taken as
// UTF-8) or a buffer; option objects are read once, up front.

#include "markdown/script/markdown_binding.h"

#include "engine/config.h"

#include <JavaScriptCore/JSCInlines.h>

#include <cmath>
#include <string>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "engine/string_or_buffer.h"
#include "markdown/ansi_renderer.h"
#include "markdown/markdown.h"
#include "markdown/script/script_renderers.h"

namespace kiv::markdown_script {

namespace {

// The round trip through std::string supplies the terminating zero that fromLatin1 reads up to,
// since a string_view does not promise one. Names must be plain Latin-1.
JSC::Identifier name_of(JSC::VM& vm, std::string_view name)
{
    return JSC::Identifier::fromString(vm, WTF::String::fromLatin1(std::string(name).c_str()));
}

// A property read that yields undefined for a missing property; empty when it threw.
JSC::JSValue read(JSC::JSGlobalObject* global, JSC::JSObject* object, std::string_view name)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // get can run a script getter or proxy trap, so any property read may throw. Callers test for
    // the empty value before they use the result.
    JSC::JSValue value = object->get(global, name_of(vm, name));
    RETURN_IF_EXCEPTION(scope, JSC::JSValue());
    return value;
}

using Field = bool md::Options::*;
// One boolean option with the two spellings script may use and the member it sets. The member
// pointer lets options_from_js treat all plain flags in one loop.
struct FlagRow {
    std::string_view snake;
    std::string_view camel;
    Field field;
    bool structured;  // set through "autolinks" or "headings" instead
};
constexpr FlagRow flag_rows[] = {
    { "tables", "tables", &md::Options::tables, false },
    { "strikethrough", "strikethrough", &md::Options::strikethrough, false },
    { "tasklists", "tasklists", &md::Options::tasklists, false },
    { "permissive_autolinks", "permissiveAutolinks", &md::Options::permissive_autolinks, true },
    { "permissive_url_autolinks", "permissiveUrlAutolinks", &md::Options::permissive_url_autolinks, true },
    { "permissive_www_autolinks", "permissiveWwwAutolinks", &md::Options::permissive_www_autolinks, true },
    { "permissive_email_autolinks", "permissiveEmailAutolinks", &md::Options::permissive_email_autolinks, true },
    { "hard_soft_breaks", "hardSoftBreaks", &md::Options::hard_soft_breaks, false },
    { "wiki_links", "wikiLinks", &md::Options::wiki_links, false },
    { "underline", "underline", &md::Options::underline, false },
    { "latex_math", "latexMath", &md::Options::latex_math, false },
    { "collapse_whitespace", "collapseWhitespace", &md::Options::collapse_whitespace, false },
    { "permissive_atx_headers", "permissiveAtxHeaders", &md::Options::permissive_atx_headers, false },
    { "no_indented_code_blocks", "noIndentedCodeBlocks", &md::Options::no_indented_code_blocks, false },
    { "no_html_blocks", "noHtmlBlocks", &md::Options::no_html_blocks, false },
    { "no_html_spans", "noHtmlSpans", &md::Options::no_html_spans, false },
    { "tag_filter", "tagFilter", &md::Options::tag_filter, false },
    { "heading_ids", "headingIds", &md::Options::heading_ids, true },
    { "autolink_headings", "autolinkHeadings", &md::Options::autolink_headings, true },
};

// Reads the sub-flags of a structured option object: absent keeps, present sets by truthiness.
bool read_sub_flags(JSC::JSGlobalObject* global, JSC::JSObject* object, std::initializer_list<std::pair<std::string_view, Field>> names, md::Options& options)
{
    // A failed read stops at once with the earlier flags already written, so a caller must discard
    // options when this returns false.
    for (const auto& [name, field] : names) {
        JSC::JSValue value = read(global, object, name);
        if (!value)
            return false;
        if (!value.isUndefined())
            options.*field = value.toBoolean(global);
    }
    return true;
}

}  // namespace

// Resets options, turns on tables, strikethrough and tasklists, then applies autolinks, headings
// and finally the plain flags. A value that is not an object, such as undefined, keeps those
// defaults and counts as success.
bool options_from_js(JSC::JSGlobalObject* global, JSC::JSValue value, md::Options& options)
{
    options = md::Options {};
    options.tables = options.strikethrough = options.tasklists = true;
    if (!value.isObject())
        return true;
    JSC::JSObject* object = JSC::asObject(value);
    JSC::JSValue autolinks = read(global, object, "autolinks");
    if (!autolinks)
        return false;
    // Only the literal true or an object has an effect; false, 1 or a string leaves the defaults.
    // True sets the one general flag, while { url: true } sets permissive_url_autolinks and does
    // not touch the general flag.
    if (autolinks.isTrue()) {
        options.permissive_autolinks = true;
    } else if (autolinks.isObject()) {
        if (!read_sub_flags(global, JSC::asObject(autolinks), { { "url", &md::Options::permissive_url_autolinks }, { "www", &md::Options::permissive_www_autolinks }, { "email", &md::Options::permissive_email_autolinks } }, options))
            return false;
    }
    JSC::JSValue headings = read(global, object, "headings");
    if (!headings)
        return false;
    // The same rule as for autolinks, except that true sets two members. { ids: true } sets
    // heading_ids and leaves autolink_headings as it was.
    if (headings.isTrue()) {
        options.heading_ids = options.autolink_headings = true;
    } else if (headings.isObject()) {
        if (!read_sub_flags(global, JSC::asObject(headings), { { "ids", &md::Options::heading_ids }, { "autolink", &md::Options::autolink_headings } }, options))
            return false;
    }
    // Structured rows are skipped, so a top-level headingIds changes nothing here; that member is
    // reached through headings.
    for (const FlagRow& row : flag_rows) {
        if (row.structured)
            continue;
        JSC::JSValue flag = read(global, object, row.camel);
        if (!flag)
            return false;
        // The camel spelling wins: { hardSoftBreaks: false, hard_soft_breaks: true } gives false,
        // because the snake name is read only when the camel one is undefined. For one-word names
        // such as tables both spellings are equal, and the comparison avoids a pointless second
        // read.
        if (flag.isUndefined() && row.snake != row.camel) {
            flag = read(global, object, row.snake);
            if (!flag)
                return false;
        }
        // Null counts as present, so { tables: null } turns tables off while { tables: undefined }
        // keeps the default of true.
        if (!flag.isUndefined())
            options.*row.field = flag.toBoolean(global);
    }
    return true;
}

// On success bytes is a view obtained from converted, so converted has to stay unchanged for as
// long as bytes is used.
bool Input::read(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (value.isUndefinedOrNull()) {
        JSGlobalObject::throw_(global, "Expected a string or buffer to render");
        return false;
    }
    StringOrBuffer::Read result = StringOrBuffer::from_js(&converted, global, bridge::encode(value), false, true);
    // The conversion has already left its own exception pending, so none is thrown here.
    if (result == StringOrBuffer::Read::Thrown)
        return false;
    // Here the value simply had the wrong type and nothing is pending yet, so the error has to be
    // raised.
    if (result == StringOrBuffer::Read::Neither) {
        scope.release();
        JSGlobalObject::throw_(global, "Expected a string or buffer to render");
        return false;
    }
    // Script runs in the middle of a parse (the callback renderers) and could detach a buffer:
    // buffer input is copied once for those, read in place otherwise.
    bytes = converted.bytes();
    return true;
}

// Must come after read, which sets bytes, and before any script that could detach the buffer.
void Input::own_bytes()
{
    if (converted.tag == StringOrBuffer::Tag::Buffer) {
        owned.assign(bytes);
        // From here bytes points into owned. A short std::string keeps its characters inside the
        // object itself, so an Input must not be moved or copied after this.
        bytes = owned;
    }
}

JSC::JSValue string_from_output(JSC::JSGlobalObject* global, std::string_view bytes)
{
    JSC::VM& vm = global->vm();
    WTF::String text = bridge::string_from_utf8(bytes);
    // An empty output may come back as a null string without any error, so null means failure only
    // when there were bytes to convert.
    if (text.isNull() && !bytes.empty()) {
        JSGlobalObject__throwOutOfMemoryError(global);
        return JSC::JSValue();
    }
    return JSC::jsString(vm, text);
}

namespace {

// Reads the input, then the options, renders natively and converts the output. Each failing step
// returns an empty value with an exception pending, which is how a host function reports a throw.
JSC_DEFINE_HOST_FUNCTION(markdownHtml, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Input input;
    if (!input.read(global, frame->argument(0)))
        return {};
    md::Options options;
    bool read = options_from_js(global, frame->argument(1), options);
    RETURN_IF_EXCEPTION(scope, {});
    if (!read)
        return {};
    md::RenderResult result = md::render_html(input.bytes, md::parse_flags_of(options), md::html_switches_of(options));
    // Tested before ok(), because every failure found there is reported as out of memory, while
    // excessive nesting should reach script as a stack overflow.
    if (result.status == md::status_too_deep) {
        JSGlobalObject__throwStackOverflow(global);
        return {};
    }
    if (!result.ok()) {
        JSGlobalObject__throwOutOfMemoryError(global);
        return {};
    }
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(string_from_output(global, result.output)));
}

JSC_DEFINE_HOST_FUNCTION(markdownAnsi, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Input input;
    if (!input.read(global, frame->argument(0)))
        return {};
    md::AnsiOptions terminal;
    // The detected value is only a starting point; a light property given by script replaces it
    // below.
    terminal.light = md::terminal_is_light();
    JSC::JSValue given = frame->argument(1);
    if (given.isObject()) {
        JSC::JSObject* object = JSC::asObject(given);
        // An absent property keeps what terminal already holds, and a present one sets the member
        // by truthiness.
        for (auto [name, field] : { std::pair { std::string_view("colors"), &md::AnsiOptions::colors }, std::pair { std::string_view("hyperlinks"), &md::AnsiOptions::hyperlinks }, std::pair { std::string_view("kittyGraphics"), &md::AnsiOptions::kitty_graphics }, std::pair { std::string_view("light"), &md::AnsiOptions::light } }) {
            JSC::JSValue value = read(global, object, name);
            RETURN_IF_EXCEPTION(scope, {});
            if (!value.isUndefined())
                terminal.*field = value.toBoolean(global);
        }
        JSC::JSValue columns = read(global, object, "columns");
        RETURN_IF_EXCEPTION(scope, {});
        if (columns.isNumber()) {
            double number = columns.asNumber();
            // NaN becomes 0 first, because both range tests below are false for it and it would
            // reach the cast.
            double truncated = std::isnan(number) ? 0 : std::trunc(number);
            // The range is limited before the cast, since converting an out-of-range double to
            // uint16_t is undefined. 79.9 gives 79, 0.5 and -3 give 0, and 100000 or Infinity
            // gives 65535.
            terminal.columns = truncated < 1 ? 0 : truncated > 65535 ? 65535 : static_cast<uint16_t>(truncated);
        }
    }
    // The terminal form always shows the extensions; the second argument holds terminal options only.
    md::RenderResult result = md::render_ansi(input.bytes, md::terminal_parse_options(), terminal);
    if (result.status == md::status_too_deep) {
        JSGlobalObject__throwStackOverflow(global);
        return {};
    }
    if (!result.ok()) {
        JSGlobalObject__throwOutOfMemoryError(global);
        return {};
    }
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(string_from_output(global, result.output)));
}

JSC_DEFINE_HOST_FUNCTION(markdownRender, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return render_with_callbacks(global, frame);
}

JSC_DEFINE_HOST_FUNCTION(markdownReact, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return render_react(global, frame);
}

JSC::JSValue make_markdown(Host::GlobalObject* global, JSC::JSObject*)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), 4);
    struct Row {
        ASCIILiteral name;
        unsigned length;
        JSC::NativeFunction::Ptr function;
    };
    // The number is the length property script sees and is not enforced: html declares 1 yet also
    // reads an optional second argument, and a missing argument reads as undefined.
    const Row rows[] = { { "html"_s, 1, markdownHtml }, { "ansi"_s, 2, markdownAnsi }, { "render"_s, 3, markdownRender }, { "react"_s, 3, markdownReact } };
    for (const Row& row : rows) {
        JSC::Identifier name = JSC::Identifier::fromString(vm, row.name);
        object->putDirect(vm, name, JSC::JSFunction::create(vm, global, row.length, name.string(), row.function, JSC::ImplementationVisibility::Public));
    }
    return object;
}

}  // namespace

void register_kiv_markdown()
{
    Host::register_kiv_lazy("markdown", make_markdown);
}

}  // namespace kiv::markdown_script
