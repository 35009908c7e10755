#pragma once
// The two crossings of a macro call: argument expressions become script values, and the value the
// macro returns becomes an expression placed at the call. Script thread only, under the engine lock.

#include <cstdint>
#include <expected>
#include <string_view>
#include <unordered_map>

#include <JavaScriptCore/ArgList.h>
#include <JavaScriptCore/JSCJSValue.h>

#include "toolchain/ast.h"
#include "toolchain/logger.h"
#include "toolchain/macro/macro_context.h"

namespace JSC {
class JSGlobalObject;
}

namespace kiv::macro {

struct Failure {
    FailureKind kind = FailureKind::macro_failed;
    uint8_t index = 0;
};

// An argument as a script value, or the index of its failure in `failure_names` (0 a kind with no
// script form, 1 an identifier, 3 out of memory, 4 a script exception).
std::expected<JSC::JSValue, uint8_t> expr_to_js(ast::Expr expr, JSC::JSGlobalObject* global);
// Script strings of string expressions (ropes joined) and of UTF-8 text.
std::expected<JSC::JSValue, uint8_t> estring_to_js(const ast::EString& string, JSC::JSGlobalObject* global);
std::expected<JSC::JSValue, uint8_t> js_string_from_utf8(std::string_view text, JSC::JSGlobalObject* global);

// One conversion of a macro's result. Every expression is placed at the caller's location; texts go
// to `heap`, which must outlive the tree. A value met twice gives one shared node. Lives on the stack
// (it keeps the values it met alive while getters and promise waits run script code).
class MacroRun {
public:
    MacroRun(ast::Expr caller, logger::Log& log, const logger::Source& source, JSC::JSGlobalObject* global, mi_heap_t* heap)
        : caller_(caller), log_(log), source_(source), global_(global), heap_(heap)
    {
    }

    std::expected<ast::Expr, Failure> run(JSC::JSValue value);

private:
    std::expected<ast::Expr, Failure> coerce_array(JSC::JSValue value);
    std::expected<ast::Expr, Failure> coerce_object(JSC::JSValue value);
    std::expected<ast::Expr, Failure> coerce_promise(JSC::JSValue value);
    ast::Expr string_expr(JSC::JSValue value);
    Failure refuse(JSC::JSValue value, bool with_class);

    ast::Expr caller_;
    logger::Log& log_;
    const logger::Source& source_;
    JSC::JSGlobalObject* global_;
    mi_heap_t* heap_;
    void visit(JSC::JSValue value, ast::Expr node);

    std::unordered_map<uint64_t, ast::Expr> visited_;
    // The values keyed in `visited_`: a getter may drop the last reference to one, and a cell made
    // at its address afterwards must not be taken for it.
    JSC::MarkedArgumentBuffer visited_values_;
};

} // namespace kiv::macro
