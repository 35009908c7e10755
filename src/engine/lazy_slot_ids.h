#pragma once
// Lazy value slots of the global object used by the bridge's own records (see global_object.h:
// slots are numbered 0-255, one number per record across the runtime).

namespace kiv::lazy_slot_ids {

inline constexpr unsigned async_context_data = 238;
inline constexpr unsigned async_context_frame_structure = 239;
inline constexpr unsigned microtask_job_runner = 240;
inline constexpr unsigned native_promise_context_structure = 241;
inline constexpr unsigned secure_context_cache = 242;
inline constexpr unsigned dirent_prototype = 243;
inline constexpr unsigned dirent_structure = 237;
inline constexpr unsigned s3_error_structure = 247;
inline constexpr unsigned s3_error_name = 248;
inline constexpr unsigned stylize_with_color = 251;
inline constexpr unsigned stylize_no_color = 252;

}  // namespace kiv::lazy_slot_ids
