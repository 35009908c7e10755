#pragma once
// Shared helpers of the data-format tests: a compact text of a syntax tree and of a log.

#include <charconv>
#include <cmath>
#include <string>

#include "sys/stack_check.h"
#include "toolchain/ast.h"
#include "toolchain/ast_stores.h"
#include "toolchain/logger.h"

namespace kiv::formats::testing {

inline void append_quoted(std::string& out, std::string_view text)
{
    out += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

inline void append_number(std::string& out, double value)
{
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    if (value == 0 && std::signbit(value)) {
        out += "-0";
        return;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// JSON-like text: strings quoted, UTF-16 strings marked with a leading "u".
inline void render(std::string& out, const ast::Expr& e)
{
    using ast::ExprTag;
    switch (e.tag) {
    case ExprTag::e_object: {
        out += '{';
        const auto* object = e.as<ast::EObject>();
        bool first = true;
        for (const ast::Property& p : object->properties) {
            if (!first)
                out += ',';
            first = false;
            render(out, p.key);
            out += ':';
            render(out, p.value);
        }
        out += '}';
        return;
    }
    case ExprTag::e_array: {
        out += '[';
        bool first = true;
        for (const ast::Expr& item : e.as<ast::EArray>()->items) {
            if (!first)
                out += ',';
            first = false;
            render(out, item);
        }
        out += ']';
        return;
    }
    case ExprTag::e_string: {
        const auto* s = e.as<ast::EString>();
        if (s->utf16())
            out += 'u';
        append_quoted(out, s->slice(nullptr));
        return;
    }
    case ExprTag::e_number: append_number(out, e.number_value()); return;
    case ExprTag::e_boolean: out += e.boolean_value() ? "true" : "false"; return;
    case ExprTag::e_null: out += "null"; return;
    case ExprTag::e_undefined: out += "undefined"; return;
    default: out += "<" + std::string(ast::tag_name(e.tag)) + ">"; return;
    }
}

inline std::string render(const ast::Expr& e)
{
    std::string out;
    render(out, e);
    return out;
}

// "text@offset" per message, warnings as "warn:text@offset", joined with " | ".
inline std::string messages(const logger::Log& log)
{
    std::string out;
    for (const logger::Msg& m : log.messages) {
        if (!out.empty())
            out += " | ";
        if (m.kind == logger::Kind::warn)
            out += "warn:";
        out += m.data.text();
        if (m.data.location())
            out += "@" + std::to_string(m.data.location()->offset);
    }
    return out;
}

// One parse of a test text: the rendered tree, or the failure code, and the log's messages.
struct Parsed {
    bool ok = false;
    std::string tree;
    std::string log;
    AnyErrorCode code = 0;
};

// Runs `parse(source, log, heap)` (the parsers' shared shape) on `text` named `name`.
template<typename Parser>
Parsed parse_with(std::string_view name, std::string_view text)
{
    logger::Source source(name, "file", text);
    logger::Log log;
    Parsed parsed;
    auto result = Parser::parse(source, log, nullptr);
    parsed.ok = result.has_value();
    if (result)
        parsed.tree = render(*result);
    else
        parsed.code = result.error();
    parsed.log = messages(log);
    return parsed;
}

// A thread with its expression store, rewound for every test.
struct StoreScope {
    StoreScope()
    {
        StackCheck::configure_thread();
        ExprStore::create_or_reset();
    }
};

} // namespace kiv::formats::testing
