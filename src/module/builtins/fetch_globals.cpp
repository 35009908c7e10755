#include "module/builtins/fetch_globals.h"

#include <array>
#include <mutex>
#include <utility>

#include "engine/global_object.h"
#include "module/builtins/internal_module_registry.h"
#include "sys/panic.h"

namespace kiv::builtins {

namespace {

constexpr unsigned first_slot = 68;
constexpr const char* class_names[] = {"Headers", "Request", "Response", "FormData"};

// The module's exports never fail to build; a failure here is a fault of the build itself.
template<size_t row>
JSC::JSCell* make_class(Host::GlobalObject* global, JSC::VM& vm)
{
    auto scope = DECLARE_CATCH_SCOPE(vm);
    int id = registry_id_of("undici");
    JSC::JSValue exports = id < 0 ? JSC::JSValue() : require_id(global, static_cast<unsigned>(id));
    JSC::JSValue value;
    if (exports && exports.isObject())
        value = exports.getObject()->get(global, JSC::Identifier::fromString(vm, WTF::String::fromLatin1(class_names[row])));
    if (scope.exception() || !value || !value.isCell())
        panic_fmt("undici does not give the class %s", class_names[row]);
    return value.asCell();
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
