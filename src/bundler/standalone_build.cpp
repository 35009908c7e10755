/*
 * Sets up the options of a build that ends as a standalone executable, derives a name for that
 * executable, and turns the finished outputs into it. prepare_compile_options has to come before
 * the build, because the last step takes the outputs from memory and the source maps as files of
 * their own. finish_standalone_build then checks the entry output and the folder, hands everything
 * to the installed writer, and cuts the result down to the executable and its maps. The writer is
 * one function pointer for the whole process, so it must be set before a build is finished.
 */
#include "bundler/standalone_build.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "standalone/payload_format.h"
#include "sys/any_error.h"
#include "sys/file_helpers.h"
#include "sys/mkdir.h"
#include "sys/output.h"

namespace kiv::bundler {

// The settings say "load" and the bits say "do not load", so each false sets a bit. The default
// settings give no_tsconfig | no_package_json.
uint32_t CompileSettings::startup_flags() const
{
    uint32_t flags = 0;
    if (!autoload_dotenv)
        flags |= standalone::no_dotenv;
    if (!autoload_kivfig)
        flags |= standalone::no_kivfig;
    if (!autoload_tsconfig)
        flags |= standalone::no_tsconfig;
    if (!autoload_package_json)
        flags |= standalone::no_package_json;
    return flags;
}

// Call it once per options record: a second call would append the virtual root and put the banner
// mark in front again.
void prepare_compile_options(BuildOptions& options, const CompileTarget& target)
{
    options.target = Target::kiv;
    options.public_path += target.os == CompileTarget::Os::windows ? standalone::windows_virtual_root : standalone::virtual_root;
    // The program sees the platform it was compiled for, whatever the user defined.
    const std::array<std::string, 3> defines = target.defines();
    // The keys pair with target.defines() by index, so both must keep the same order. The user's
    // entries for them are removed before the target's are added, leaving one value for each key.
    const std::array<std::string_view, 3> keys = {"process.platform", "process.arch", "process.versions.kiv"};
    std::erase_if(options.define, [&](const auto& entry) { return std::ranges::find(keys, entry.first) != keys.end(); });
    for (size_t i = 0; i < keys.size(); ++i)
        options.define.emplace_back(std::string(keys[i]), defines[i]);
    // The runtime's own bundler marks its output, so the runtime takes it as written.
    // (A bytecode build's chunks carry the mark with its own flags already.)
    if (!options.bytecode)
        options.banner = options.banner.empty() ? std::string("// @kiv") : "// @kiv\n" + options.banner;
    // Inline and linked become external as well; none stays none.
    if (options.source_map != SourceMapMode::none)
        options.source_map = SourceMapMode::external;
    // Nothing minifies a compiled program again: the annotations would only be weight.
    options.emit_dce_annotations = false;
    options.in_memory = true;
    if (options.outdir.empty())
        options.outdir = options.working_dir;
    // The executable's name travels in CompileSettings::outfile, not in the build's options.
    options.outfile.clear();
}

// "src/cli.ts" gives "cli". "/app/tool/index.ts" gives "/app/tool/tool" without an outdir and
// "tool" with one. A relative folder is dropped in both cases.
std::expected<std::string, std::string> derived_compile_outfile(std::string_view entry_point, bool has_outdir)
{
    auto last_component = [](std::string_view path) {
        while (path.size() > 1 && path.ends_with('/'))
            path.remove_suffix(1);
        size_t slash = path.rfind('/');
        return slash == std::string_view::npos ? path : path.substr(slash + 1);
    };
    size_t slash = entry_point.rfind('/');
    std::string_view folder = slash == std::string_view::npos ? std::string_view() : entry_point.substr(0, slash);
    std::string_view name = last_component(entry_point);
    // A leading dot is no extension: ".env" stays whole, while "a.test.ts" becomes "a.test".
    if (size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    std::string_view folder_name = folder.empty() ? std::string_view() : last_component(folder);
    if (folder_name == "." || folder_name == "..")
        folder_name = {}; // "./index.ts" has no folder name to take

    if (name == "index")
        name = folder_name.empty() ? std::string_view("index") : folder_name;
    // This follows the "index" step on purpose: "kiv/index.ts" has just become "kiv", is replaced
    // by its folder's name, again "kiv", and ends in the error below.
    if (name == "kiv")
        name = folder_name.empty() ? std::string_view("kiv") : folder_name;
    if (name == "kiv" || name == "kivx")
        return std::unexpected(std::string("cannot use compile with an output file named 'kiv' because kiv won't realize it's a "
                                           "standalone executable. Please choose a different name for compile.outfile"));
    if (!has_outdir && folder.starts_with('/'))
        return std::string(folder) + "/" + std::string(name);
    return std::string(name);
}

namespace {

std::atomic<ExecutableWriter> installed_writer { nullptr };

std::string_view last_component(std::string_view path)
{
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

void finish_standalone_build(const CompileSettings& settings, BuildResult& result)
{
    // Clearing the files invalidates `entry`, so every use of this returns straight away.
    auto fail = [&](std::string message) {
        result.files.clear();
        result.log.add_message(logger::Kind::error, nullptr, {}, std::move(message));
        result.error = AnyError::from_name("CompilationFailed");
    };
    auto entry = std::ranges::find(result.files, OutputKind::entry_point, &OutputFile::kind);
    if (entry == result.files.end())
        return fail("No entry point found for compilation");
    ExecutableWriter writer = executable_writer();
    if (!writer)
        return fail("This program cannot write standalone executables");
    std::string_view path = settings.outfile;
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    // "app" gives the folder ".", "out/app" gives "out", and "/app" gives "/" instead of an empty
    // text.
    const std::string folder = slash == std::string_view::npos ? std::string(".") : std::string(path.substr(0, slash == 0 ? 1 : slash));
    const std::string name(last_component(path));
    if (settings.make_folder)
        (void)sys::make_path_at(AT_FDCWD, folder, 0755); // a failure is reported just below
    struct stat info {};
    const bool found = ::stat(folder.c_str(), &info) == 0;
    if (!found || !S_ISDIR(info.st_mode)) {
        // When stat succeeds on something that is no folder, errno says nothing about it, so
        // ENOTDIR is used.
        int error = found ? ENOTDIR : errno;
        return fail("Failed to open output directory " + folder + ": " + std::string(AnyError::name(AnyError::from_errno(error))));
    }
    // The writer needs the outputs with their contents, so it runs before anything is moved out of
    // the result.
    if (std::string failure = writer(settings, result, folder, name); !failure.empty())
        return fail(std::move(failure));

    // The executable and the external maps written beside it; every other output lives only in
    // the payload now.
    std::vector<OutputFile> kept;
    OutputFile executable = std::move(*entry);
    executable.path = folder == "." ? name : folder + (folder.ends_with('/') ? "" : "/") + name;
    executable.contents.clear();
    kept.push_back(std::move(executable));
    for (OutputFile& file : result.files) {
        if (file.kind != OutputKind::sourcemap || file.contents.empty())
            continue;
        std::string map_name(last_component(file.path));
        if (map_name.empty())
            map_name = name + ".map";
        const std::string map_path = folder == "." ? map_name : folder + (folder.ends_with('/') ? "" : "/") + map_name;
        // A map that cannot be written is reported and left out of the result, but the build still
        // succeeds: the executable is already in place.
        if (Maybe<void> written = sys::write_file_at(AT_FDCWD, map_path, file.contents); !written) {
            Output::write_str(false, "error: " + std::string(written.error().name()) + ": failed to write sourcemap file '" + map_name + "'\n");
            Output::flush();
            continue;
        }
        file.path = map_path;
        kept.push_back(std::move(file));
    }
    // Replaced last, because `entry` and `file` refer into the old list.
    result.files = std::move(kept);
}

void set_executable_writer(ExecutableWriter writer) { installed_writer.store(writer); }

ExecutableWriter executable_writer() { return installed_writer.load(); }

} // namespace kiv::bundler
