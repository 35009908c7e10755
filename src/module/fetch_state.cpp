#include "module/fetch_state.h"

#include <unordered_map>

#include "module/resolved_source.h"
#include "resolver/data_url.h"
#include "sys/path_name.h"

namespace kiv::module_loader {

std::atomic<bool> test_run_active { false };

LoaderState& loader_state()
{
    thread_local LoaderState state;
    return state;
}

bool default_type_is_module(const std::vector<std::string>& exec_argv)
{
    constexpr std::string_view flag = "--experimental-default-type";
    bool module = false;
    for (size_t i = 0; i < exec_argv.size(); i++) {
        std::string_view word = exec_argv[i];
        if (word.size() > flag.size() && word.starts_with(flag) && word[flag.size()] == '=')
            module = word.substr(flag.size() + 1) == "module";
        else if (word == flag && i + 1 < exec_argv.size())
            module = exec_argv[i + 1] == "module";
    }
    return module;
}

bool has_input_type_option(const std::vector<std::string>& exec_argv)
{
    constexpr std::string_view flag = "--input-type";
    for (const std::string& word : exec_argv) {
        if (word == flag || (word.starts_with(flag) && word.size() > flag.size() && word[flag.size()] == '='))
            return true;
    }
    return false;
}

namespace {
thread_local std::unordered_map<std::string, std::string> response_urls;
}

void note_response_url(std::string_view key, std::string_view url)
{
    response_urls.insert_or_assign(std::string(key), std::string(url));
}

const std::string* response_url_of(std::string_view key)
{
    if (response_urls.empty())
        return nullptr;
    auto found = response_urls.find(std::string(key));
    return found == response_urls.end() ? nullptr : &found->second;
}

void forget_response_urls()
{
    response_urls.clear();
}

std::string_view key_without_query(std::string_view key)
{
    size_t mark = key.find('?');
    return mark == std::string_view::npos ? key : key.substr(0, mark);
}

std::string key_with_import_type(std::string_view key, std::string_view type)
{
    std::string marked;
    marked.reserve(key.size() + import_type_mark.size() + type.size());
    marked.append(key);
    marked.append(import_type_mark);
    marked.append(type);
    return marked;
}

std::string_view key_without_import_type(std::string_view key, std::string_view* type)
{
    size_t mark = key.rfind(import_type_mark);
    if (mark == std::string_view::npos)
        return key;
    if (type)
        *type = key.substr(mark + import_type_mark.size());
    return key.substr(0, mark);
}

bool is_evaluated_text_key(std::string_view path)
{
    auto preceded_by_separator = [&](size_t suffix) {
        char before = path[path.size() - suffix - 1];
        return before == '/' || before == '\\';
    };
    if (path.size() >= 7 && path.ends_with("[eval]") && preceded_by_separator(6))
        return true;
    if (path.size() >= 14 && path.ends_with("[worker eval]") && preceded_by_separator(13))
        return true;
    return path.size() > 7 && path.ends_with("[stdin]") && preceded_by_separator(7);
}

namespace {

// A data: module runs as what its MIME type says; its text is not a file name with an extension.
ast::Loader loader_of_data_url(std::string_view key)
{
    std::optional<resolver::DataURL> url = resolver::DataURL::parse(key);
    if (!url)
        return ast::Loader::none;
    std::string_view type = url->mime_type.substr(0, url->mime_type.find(';'));
    if (type == "text/javascript" || type == "application/javascript" || type == "application/x-javascript")
        return ast::Loader::js;
    if (type == "text/jsx")
        return ast::Loader::jsx;
    if (type == "text/typescript" || type == "application/typescript")
        return ast::Loader::ts;
    if (type == "application/json" || type == "text/json")
        return ast::Loader::json;
    if (type == "text/css")
        return ast::Loader::css;
    if (resolver::DataURL::is_module_type(type))
        return ast::Loader::text;
    return ast::Loader::none;
}

}  // namespace

ast::Loader loader_from_code(uint8_t code)
{
    if (code == 0 || code > ast::loader_count)
        return ast::Loader::none;
    return static_cast<ast::Loader>(code - 1);
}

LoadPlan plan_module_load(std::string_view key, std::optional<std::string_view> type_attribute, const LoaderState& state)
{
    LoadPlan plan;
    std::string_view path = key;
    if (!state.path_prefix.empty() && path.starts_with(state.path_prefix))
        path.remove_prefix(state.path_prefix.size());
    if (state.second_path_prefix.size() >= 2 && path.starts_with(state.second_path_prefix))
        path.remove_prefix(state.second_path_prefix.size());

    // The extension's loader, JSON with comments by name, and "?raw".
    LoaderChoice choice = choose_loader(path, {});
    plan.path = choice.file_path;
    if (size_t mark = path.find('?'); mark != std::string_view::npos)
        plan.query = std::string(path.substr(mark));
    plan.loader = choice.loader;
    std::string_view extension = path::extension(plan.path);
    for (const auto& [registered, loader] : state.extension_loaders) {
        if (registered == extension) {
            plan.loader = loader;
            size_t slash = plan.path.rfind('/');
            if (loader == ast::Loader::json && is_jsonc_file_name(std::string_view(plan.path).substr(slash == std::string::npos ? 0 : slash + 1)))
                plan.loader = ast::Loader::jsonc;
            break;
        }
    }

    if (path.size() > 4 && path.starts_with("data:")) {
        plan.path = std::string(path);
        plan.query.clear();
        if (ast::Loader by_type = loader_of_data_url(path); by_type != ast::Loader::none)
            plan.loader = by_type;
    }

    if (state.evaluated_source && is_evaluated_text_key(plan.path)) {
        plan.loader = ast::Loader::tsx;
        plan.evaluated_text = true;
    }
    if (plan.path.size() >= 41 && plan.path.starts_with("blob:"))
        plan.is_blob = true;
    if (plan.query == "?raw")
        plan.loader = ast::Loader::text;
    if (type_attribute) {
        ast::Loader by_attribute = ast::loader_from_name(*type_attribute);
        if (by_attribute != ast::Loader::none)
            plan.loader = by_attribute;
    }
    return plan;
}

ast::Loader undecided_loader(std::string_view path, bool loading_entry_without_preloads, bool from_require)
{
    if (from_require)
        return ast::Loader::ts;
    if (loading_entry_without_preloads)
        return ast::Loader::tsx;
    return path::extension(path).empty() ? ast::Loader::tsx : ast::Loader::file;
}

}  // namespace kiv::module_loader
