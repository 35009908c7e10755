#pragma once
// The require() look-ahead of a CommonJS module transpiled by this run: the specifiers of its
// `require("...")` calls with one literal argument, found by a light scan of the printed code, so the
// loader can resolve them and transpile those files on the worker pool while the module runs (see
// AsyncTranspileJob::start_look_ahead). A scan that finds too much or too little costs only time:
// a require takes a look-ahead record only when its own input and the file match. The scan is
// engine-free.

#include <string>
#include <string_view>
#include <vector>

namespace kiv {
namespace Host {
class GlobalObject;
}
}  // namespace kiv

namespace kiv::commonjs {

// The literal specifiers, first appearance first, without duplicates; strings with escapes are left
// out. Text in comments, strings, templates and regular expressions is skipped.
std::vector<std::string_view> scan_literal_requires(std::string_view code);

// Queues the look-ahead of the CommonJS module at `filename` that this load transpiled (its printed
// `code`): its literal requires, and those of look-ahead records finished since. Silent; nothing when
// no look-ahead can start (reload modes, runtime plugins, the pool switched off). Script thread.
// `parsed_requires` are the requires the transpile's parse found, when it has them: the text is then
// not scanned again.
void look_ahead_requires(Host::GlobalObject* global, std::string_view filename, std::string_view code,
    const std::vector<std::string>* parsed_requires);

}  // namespace kiv::commonjs
