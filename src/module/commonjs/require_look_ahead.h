#pragma once
// The require() look-ahead of a CommonJS module transpiled by this run: the specifiers of its
// `require("...")` calls with one literal argument, found by a light scan of the printed code, so the
// loader can resolve them and transpile those files on the worker pool while the module runs (see
// AsyncTranspileJob::start_look_ahead). A scan that finds too much or too little costs only time:
// a require takes a look-ahead record only when its own input and the file match. Engine-free.

#include <string_view>
#include <vector>

namespace kiv::commonjs {

// The literal specifiers, first appearance first, without duplicates; strings with escapes are left
// out. Text in comments, strings, templates and regular expressions is skipped.
std::vector<std::string_view> scan_literal_requires(std::string_view code);

}  // namespace kiv::commonjs
