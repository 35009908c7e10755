#pragma once
// Scheduled jobs of the operating system on Linux: the user's crontab holds one line per job title,
// written and read through the `crontab` command found on PATH (started with an argument list,
// never through a shell). The line starts `kiv run --cron-title=... --cron-period=... <script>`,
// and that run calls the script's `scheduled` export (`scheduled_run_source`).
//
// Everything that reaches the crontab line is checked first: the title is letters, digits, "-" and
// "_"; the schedule is a normalized five-field text (digits, ",", "*"); the two paths hold no "%",
// no single quote and no line break, and are single-quoted in the line.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::cli::CronJobs {

// Non-empty, and every byte an ASCII letter, an ASCII digit, "-" or "_".
bool valid_title(std::string_view title);

// A normalized schedule: five fields joined by single spaces, each "*" or ascending decimal values
// within the field's bounds (minute 0-59, hour 0-23, day 1-31, month 1-12, weekday 0-6) joined by ",".
bool valid_normalized_schedule(std::string_view schedule);

// The first problem of the script path for a crontab line, as the message a script sees; none
// when it can be embedded.
std::optional<std::string> script_path_problem(std::string_view path);
// The same for the runtime's own executable path.
std::optional<std::string> executable_path_problem(std::string_view path);

// The marker that ends a job's line: " # kiv.cron.<title>".
std::string marker(std::string_view title);

// The crontab line of a job (no line feed). The inputs must have passed the checks above.
std::string entry_line(std::string_view executable, std::string_view title, std::string_view schedule,
    std::string_view script);

// Whether the table has a line of `title`.
bool has_entry(std::string_view table, std::string_view title);
// The table without the lines of `title`, and with `line` appended when it is not empty. Other
// lines are kept byte for byte; the result ends with a line feed unless it is empty.
std::string replace_entry(std::string_view table, std::string_view title, std::string_view line);

// The source of the module a scheduled run evaluates: it imports the script and awaits its
// `scheduled(controller)` (default export or named), the period in `controller.cron`.
std::string scheduled_run_source(std::string_view script_path, std::string_view period);

struct Job {
    std::string executable; // the runtime's own path
    std::string script;     // absolute
    std::string schedule;   // normalized
    std::string title;
};

// Adds the job to the user's crontab, replacing an earlier one of the same title. The crontab
// command is looked up on the PATH of `environment` (a null-terminated "NAME=value" list, the
// script's environment) and runs with it. The error is the message the script's promise is
// rejected with.
std::expected<void, std::string> register_job(const Job& job, char* const* environment);
// Removes the job of `title`; a title that is not there is no error.
std::expected<void, std::string> remove_job(std::string_view title, char* const* environment);

// The spawning step: runs the tool with the arguments (the first is the program name) and the
// environment, the text on its standard input (or the open file `input_file`, read from where it
// stands; `input` is then empty), and collects both outputs. Errors: "Failed to spawn process: {description}",
// "Process killed by signal {n}", "Process error: {name}"; a non-zero exit is a result. Expects
// SIGPIPE to be ignored, as the program does, in case the tool exits before reading its input.
struct ToolResult {
    int exit_code = 0;
    std::string out;
    std::string err;
};
std::expected<ToolResult, std::string> run_tool(const std::string& path, const std::vector<std::string>& arguments,
    std::string_view input, char* const* environment, int input_file = -1);

} // namespace kiv::cli::CronJobs
