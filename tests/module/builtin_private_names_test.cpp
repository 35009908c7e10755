// Every `@name` in the program's built-in script text (the registry's functions and the embedded
// modules) is a private name the VM knows. The engine's lexer does not reject an unknown one: it
// dereferences null while compiling, so a misspelt or missing name would crash the first caller.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <JavaScriptCore/BuiltinNames.h>
#include <JavaScriptCore/JSCInlines.h>

#include "engine/builtin_functions.h"
#include "module/builtins/embedded_modules.h"
#include "module/builtins/internal_module_registry.h"
#include "vm/virtual_machine.h"

#include "loader_test_vm.h"

namespace kiv {
namespace {

bool ident_part(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The `@name` and `@@name` tokens of a text, outside string literals, template texts and comments.
// Regular expression literals are not told apart from division; the built-in texts put no "@" in
// one.
std::vector<std::string> private_names_of(std::string_view text)
{
    std::vector<std::string> names;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"' || c == '\'' || c == '`') {
            for (i++; i < text.size() && text[i] != c; i++) {
                if (text[i] == '\\')
                    i++;
            }
            i++;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n')
                i++;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
            continue;
        }
        if (c == '@') {
            size_t start = i;
            i++;
            if (i < text.size() && text[i] == '@')
                i++;
            size_t name_start = i;
            while (i < text.size() && ident_part(text[i]))
                i++;
            if (i > name_start)
                names.emplace_back(text.substr(start, i - start));
            continue;
        }
        i++;
    }
    return names;
}

TEST(BuiltinPrivateNames, TheScannerSkipsStringsAndComments)
{
    EXPECT_EQ(private_names_of("@a(\"@b\", '@c', `@d`) // @e\n/* @f */ x.@call(@@iterator)"),
        (std::vector<std::string> { "@a", "@call", "@@iterator" }));
}

TEST(BuiltinPrivateNames, EveryNameInTheBuiltInTextIsKnown)
{
    static VirtualMachine* vm = module_test::new_loader_vm();
    ASSERT_NE(vm, nullptr);
    JSC::JSLockHolder lock(*vm->engine_vm);
    const JSC::BuiltinNames& names = vm->engine_vm->propertyNames->builtinNames();
    auto latin1 = [](std::string_view text) { return std::span<const LChar>(reinterpret_cast<const LChar*>(text.data()), text.size()); };
    // The lookup tells names apart: a name other engines' dialects have is none of this one's.
    EXPECT_NE(names.lookUpPrivateName(latin1("putByValDirect")), nullptr);
    EXPECT_EQ(names.lookUpPrivateName(latin1("getInternalField")), nullptr);

    struct Text {
        std::string label;
        std::string_view text;
    };
    std::vector<Text> texts;
    for (unsigned id = 0; id < builtins::builtin_function_count; id++) {
        const builtins::BuiltinFunctionRecord& record = builtins::builtin_function_records[id];
        texts.push_back({ std::string("function ") + record.name,
            std::string_view(builtins::builtin_source_text + record.start, record.end - record.start) });
    }
    for (unsigned id = 0; id < builtins::first_native_id; id++) {
        if (const builtins::EmbeddedModule* module = builtins::embedded_module(id))
            texts.push_back({ std::string("module ") + std::string(module->name), module->text });
    }
    ASSERT_GT(texts.size(), 3u);

    unsigned checked = 0;
    for (const Text& entry : texts) {
        for (const std::string& token : private_names_of(entry.text)) {
            bool well_known = token.starts_with("@@");
            std::string_view name = std::string_view(token).substr(well_known ? 2 : 1);
            bool known = well_known ? names.lookUpWellKnownSymbol(latin1(name)) != nullptr : names.lookUpPrivateName(latin1(name)) != nullptr;
            EXPECT_TRUE(known) << entry.label << " uses " << token << ", which is no private name of the VM";
            checked++;
        }
    }
    EXPECT_GT(checked, 10u);
}

}  // namespace
}  // namespace kiv
