/*
 * Reduces a parsed package.json to one BinDeclaration by trying "bin" first and "directories.bin"
 * after it. An empty "bin" text, or a value that is neither text nor object, falls through to the
 * folder; an object settles the answer even when it declares nothing. The heap serves only to
 * extract the texts, which the result keeps as its own strings.
 */
#include "install/package_bin.h"

namespace kiv::install {

namespace {

// Gives the first member with this key and a present value, or null. The pointer leads into the
// tree and lasts no longer than it.
const ast::Expr* member_of(const ast::Expr& object, std::string_view key)
{
    if (!object.is(ast::ExprTag::e_object))
        return nullptr;
    for (const ast::Property& p : object.as<ast::EObject>()->properties) {
        if (p.key.is(ast::ExprTag::e_string) && !p.value.is_absent() && p.key.as<ast::EString>()->eql_bytes(key))
            return &p.value;
    }
    return nullptr;
}

} // namespace

BinDeclaration read_bin_declaration(const ast::Expr& package, mi_heap_t* heap)
{
    BinDeclaration bin;
    if (const ast::Expr* value = member_of(package, "bin")) {
        if (value->is(ast::ExprTag::e_string)) {
            bin.path = value->as<ast::EString>()->slice(heap);
            if (!bin.path.empty()) {
                bin.kind = BinDeclaration::Kind::file;
                return bin;
            }
        } else if (value->is(ast::ExprTag::e_object)) {
            const auto& properties = value->as<ast::EObject>()->properties;
            if (properties.len == 0)
                return bin;
            for (const ast::Property& p : properties) {
                if (!p.key.is(ast::ExprTag::e_string) || p.value.is_absent() || !p.value.is(ast::ExprTag::e_string)) {
                    // One bad pair voids the whole object: the pairs gathered so far are dropped
                    // and kind is still none.
                    bin.commands.clear();
                    return bin;
                }
                bin.commands.emplace_back(p.key.as<ast::EString>()->slice(heap), p.value.as<ast::EString>()->slice(heap));
            }
            bin.kind = bin.commands.size() == 1 ? BinDeclaration::Kind::named_file : BinDeclaration::Kind::map;
            return bin;
        }
    }
    bin.path.clear();
    const ast::Expr* directories = member_of(package, "directories");
    const ast::Expr* dir = directories == nullptr ? nullptr : member_of(*directories, "bin");
    if (dir != nullptr && dir->is(ast::ExprTag::e_string)) {
        bin.path = dir->as<ast::EString>()->slice(heap);
        if (!bin.path.empty())
            bin.kind = BinDeclaration::Kind::dir;
    }
    return bin;
}

} // namespace kiv::install
