#pragma once
// React's built-in hooks, told apart from custom hooks by the Fast Refresh signatures.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::parser {

enum class ReactHook : uint8_t {
    use_state, use_reducer, use_effect, use_layout_effect, use_memo, use_callback, use_ref, use_context,
    use_imperative_handle, use_debug_value, use_id, use_deferred_value, use_transition, use_insertion_effect,
    use_sync_external_store, use_form_status, use_form_state, use_action_state, use_optimistic,
};

// The built-in hook named exactly `name`, or none.
std::optional<ReactHook> react_hook_from_name(std::string_view name);

} // namespace kiv::parser
