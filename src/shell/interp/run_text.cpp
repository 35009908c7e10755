// The mini-loop run of shell text for the command line.

#include "shell/interp/run_text.h"

#include <cstdio>
#include <unistd.h>

#include "base/arena.h"
#include "shell/interp/interpreter.h"
#include "shell/syntax/parse.h"
#include "sys/env_map.h"
#include "vm/loop/any_event_loop.h"
#include "vm/loop/mini_event_loop.h"

extern char** environ;

namespace kiv::shell {

namespace {

struct ExecHooks final : ScriptHooks {
    void finished(uint16_t, std::string&&, std::string&&) override {}
};

}  // namespace

int run_text(const TextRun& run)
{
    Arena arena;
    ScriptInput input;
    input.text = run.text;
    ParseResult parsed = parse_script({ arena.allocator() }, input);
    if (parsed.error != ParseError::none) {
        std::string line = "kiv: ";
        line += parsed.message.empty() ? parse_error_name(parsed.error) : parsed.message;
        line += '\n';
        fflush(stdout);
        ssize_t ignored = write(2, line.data(), line.size());
        (void)ignored;
        return 2;
    }
    ShellEnvMap env;
    if (run.env) {
        for (size_t i = 0; i < run.env->size(); i++)
            env.put_copy(run.env->key_at(i), run.env->value_at(i));
    } else {
        for (char** entry = environ; entry && *entry; entry++) {
            std::string_view text(*entry);
            size_t equals = text.find('=');
            if (equals != std::string_view::npos && equals > 0)
                env.put_copy(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    MiniEventLoop* loop = MiniEventLoop::init_global(nullptr, nullptr);
    ExecHooks hooks;
    Interpreter interp(ShellLoop::for_mini(loop), parsed.script, &hooks);
    interp.positional = run.positional;
    if (auto ready = interp.init(&env, run.cwd); !ready)
        ShellErr::from_sys(ready.error()).report_and_exit();
    if (auto ready = interp.setup_output(false, false); !ready)
        ShellErr::from_sys(ready.error()).report_and_exit();
    fflush(stdout);
    interp.run();
    AnyEventLoop(loop).tick_until(&interp, [](void* context) { return static_cast<Interpreter*>(context)->finished(); });
    return interp.exit_code().value_or(0);
}

}  // namespace kiv::shell
