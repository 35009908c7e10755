#include "module/builtins/fetch_globals.h"

#include <array>
#include <mutex>
#include <utility>

#include "engine/global_object.h"
#include "module/builtins/internal_module_registry.h"

namespace kiv::builtins {

namespace {

constexpr unsigned first_slot = 68;
constexpr const char* class_names[] = {"Headers", "Request", "Response", "FormData"};

template<size_t row>
JSC::JSCell* make_class(Host::GlobalObject* global, JSC::VM&)
{
    return required_export_cell(global, "undici", class_names[row]);
}

template<size_t... rows>
void register_rows(std::index_sequence<rows...>)
{
    (Host::register_lazy_value(first_slot + rows, &make_class<rows>), ...);
    (Host::register_lazy_global(class_names[rows], Host::LazyGlobalKind::Value, first_slot + rows), ...);
}

}  // namespace

void register_fetch_globals()
{
    static std::once_flag once;
    std::call_once(once, [] { register_rows(std::make_index_sequence<std::size(class_names)>()); });
}

}  // namespace kiv::builtins
