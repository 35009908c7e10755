#include "cli/compile_command.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/options/command_context.h"
#include "engine/vm_setup.h"
#include "sys/global.h"
#include "sys/output.h"
#include "install/http_thread.h"
#include "module/bytecode_cache.h"
#include "install/tarball_extract.h"
#include "standalone/elf_placement.h"
#include "standalone/macho_placement.h"
#include "standalone/payload_writer.h"
#include "standalone/pe_section.h"
#include "sys/file_helpers.h"
#include "sys/mkdir.h"

namespace kiv::cli {

namespace {

uint8_t loader_of_output(std::string_view path, bundler::OutputKind kind)
{
    if (kind == bundler::OutputKind::chunk || kind == bundler::OutputKind::entry_point)
        return path.ends_with(".css") ? uint8_t(ast::Loader::css) : uint8_t(ast::Loader::js);
    return uint8_t(ast::Loader::file);
}

std::string_view relative_to(std::string_view path, std::string_view dir)
{
    if (path.starts_with(dir) && path.size() > dir.size() && path[dir.size()] == '/')
        return path.substr(dir.size() + 1);
    return path;
}

std::expected<std::string, std::string> base_executable(const bundler::CompileSettings& settings, const CompileTarget& target)
{
    if (settings.executable_path)
        return *settings.executable_path;
    bool needs_download = true;
    std::string path = target.executable_path(needs_download);
    if (!needs_download)
        return path;
    if (target.is_native())
        return std::unexpected(std::string("failed to get self executable path"));
    return fetch_target_executable(target);
}

// The executable goes to a temporary name beside the output first, so a failed write never
// leaves half a file under the output's name.
std::string write_atomically(const std::string& image, std::string_view outdir, std::string_view outfile)
{
    std::string_view name = outfile;
    while (name.ends_with('/'))
        name.remove_suffix(1);
    name = name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
    const std::string final_path = std::string(outdir) + "/" + std::string(name);
    struct stat info {};
    if (::stat(final_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return std::string(outfile) + " is a directory. Please choose a different --outfile or delete the directory";
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string temporary = std::string(outdir) + "/.kiv-build-" + std::to_string(now) + "-" + std::to_string(::getpid());
    if (Maybe<void> made = sys::make_path_at(AT_FDCWD, outdir, 0755); !made)
        return "failed to create " + std::string(outdir) + ": " + std::string(made.error().name());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
    if (fd < 0)
        return "failed to create a temporary file in " + std::string(outdir) + ": " + std::strerror(errno);
    size_t written = 0;
    while (written < image.size()) {
        ssize_t n = ::write(fd, image.data() + written, image.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += size_t(n);
    }
    std::string failure;
    if (written != image.size())
        failure = std::string("Error writing ELF file: ") + std::strerror(errno);
    else if (::fchmod(fd, 0755) != 0)
        failure = std::string("failed to make the executable runnable: ") + std::strerror(errno);
    ::close(fd);
    if (failure.empty() && ::rename(temporary.c_str(), final_path.c_str()) != 0)
        failure = "failed to rename " + temporary + " to " + std::string(outfile) + ": " + std::strerror(errno);
    if (!failure.empty())
        ::unlink(temporary.c_str());
    return failure;
}

} // namespace

bundler::CompileSettings compile_settings(const Command::Context& context)
{
    bundler::CompileSettings settings;
    settings.target = context.compile_target.value_or(CompileTarget::native());
    settings.exec_argv = context.compile_exec_argv.value_or("");
    settings.executable_path = context.compile_executable_path;
    settings.autoload_dotenv = context.compile_autoload_dotenv;
    settings.autoload_kivfig = context.compile_autoload_kivfig;
    settings.autoload_tsconfig = context.compile_autoload_tsconfig;
    settings.autoload_package_json = context.compile_autoload_package_json;
    return settings;
}

std::string write_compiled_executable(const bundler::CompileSettings& settings, const bundler::BuildResult& build,
                                      std::string_view outdir, std::string_view outfile)
{
    const CompileTarget& target = settings.target;
    const bool windows = target.os == CompileTarget::Os::windows, darwin = target.os == CompileTarget::Os::darwin;

    // 1. The payload.
    std::vector<standalone::PayloadOutput> outputs;
    outputs.reserve(build.files.size());
    const std::string_view root = build.graph.options.outdir;
    for (const bundler::OutputFile& file : build.files) {
        standalone::PayloadOutput output;
        output.path = relative_to(file.path, root);
        output.contents = file.contents;
        output.kind = uint8_t(file.kind);
        output.side = 2;
        output.loader = loader_of_output(file.path, file.kind);
        outputs.push_back(output);
    }
    // A chunk's map, compiled code and module summary are named after it.
    for (size_t i = 0; i < build.files.size(); ++i) {
        const bundler::OutputKind kind = build.files[i].kind;
        if (kind != bundler::OutputKind::sourcemap && kind != bundler::OutputKind::bytecode && kind != bundler::OutputKind::module_info)
            continue;
        const std::string_view suffix = kind == bundler::OutputKind::sourcemap ? ".map"
            : kind == bundler::OutputKind::bytecode                          ? ".jsc"
                                                                             : ".module-info";
        const std::string_view path = build.files[i].path;
        for (size_t j = 0; j < build.files.size(); ++j) {
            if (path.size() != build.files[j].path.size() + suffix.size() || !path.starts_with(build.files[j].path) || !path.ends_with(suffix))
                continue;
            (kind == bundler::OutputKind::sourcemap ? outputs[j].sourcemap
                 : kind == bundler::OutputKind::bytecode ? outputs[j].bytecode
                                                         : outputs[j].module_info) = uint32_t(i);
        }
    }
    const standalone::OutputFormat format = build.graph.options.format == bundler::OutputFormat::cjs ? standalone::OutputFormat::cjs
        : build.graph.options.format == bundler::OutputFormat::iife                                ? standalone::OutputFormat::iife
                                                                                                   : standalone::OutputFormat::esm;
    standalone::PayloadResult payload = standalone::to_bytes(outputs, windows ? standalone::windows_virtual_root : standalone::virtual_root, format,
                                                             settings.exec_argv, settings.startup_flags());
    if (std::holds_alternative<standalone::NothingToCompile>(payload))
        return "No output files to bundle";
    if (auto* error = std::get_if<std::string_view>(&payload))
        return "failed to generate module graph bytes: " + std::string(*error);

    // 2. The runtime executable.
    auto base = base_executable(settings, target);
    if (!base)
        return base.error();
    Maybe<std::string> image = sys::read_file_at(AT_FDCWD, *base);
    if (!image)
        return "error: failed to open kiv executable to copy from as read-only\n" + std::string(image.error().name());

    // 3. The payload placed into the image.
    if (windows) {
        auto pe = standalone::PEImage::init(*image);
        if (!pe)
            return "Error initializing PE file: " + std::string(standalone::pe_error_name(pe.error()));
        if (auto added = pe->append_payload_section(std::get<std::string>(payload)); !added)
            return "Error adding Kiv section to PE file: " + std::string(standalone::pe_error_name(added.error()));
        return write_atomically(pe->bytes(), outdir, outfile);
    }
    if (darwin) {
        standalone::MachOImage macho = standalone::MachOImage::init(*image, std::get<std::string>(payload).size());
        if (auto placed = macho.write_payload(std::get<std::string>(payload)); !placed)
            return "Error writing standalone module graph: " + std::string(standalone::macho_error_name(placed.error()));
        auto written = macho.signed_bytes(true);
        if (!written)
            return "Error writing standalone module graph: " + std::string(standalone::macho_error_name(written.error()));
        return write_atomically(*written, outdir, outfile);
    }
    if (standalone::ElfError error = standalone::check_elf_header(*image); error != standalone::ElfError::none)
        return "Error initializing ELF file: " + std::string(standalone::elf_error_name(error));
    standalone::normalize_elf_interpreter(*image);
    if (standalone::ElfError error = standalone::write_elf_payload(*image, std::get<std::string>(payload)); error != standalone::ElfError::none)
        return "Error writing .kiv section to ELF: " + std::string(standalone::elf_error_name(error));
    return write_atomically(*image, outdir, outfile);
}

std::expected<std::string, std::string> fetch_target_executable(const CompileTarget& target)
{
    const std::string name = target.fmt();
    auto url = target.tarball_url();
    if (!url)
        return std::unexpected("Target '" + name + "' is not supported");
    http_client::RequestSpec spec;
    if (!http_client::parse_target(*url, spec.target))
        return std::unexpected("Failed to download '" + name + "': InvalidURL");
    http_client::use_environment_proxy(spec);
    install::HttpResult response = install::HttpThread::get().fetch(std::move(spec));
    if (!response.error.empty() || (response.status != 200 && response.status != 404))
        return std::unexpected("Network error downloading executable for '" + name + "'. Check your internet connection and proxy settings.");
    if (response.status == 404)
        return std::unexpected("Target platform '" + name + "' is not available for download. Check if this version of Kiv supports this target.");
    if (response.body.empty())
        return std::unexpected("Downloaded file for '" + name + "' appears to be corrupted. Please try again.");

    bool unused = true;
    const std::string destination = target.executable_path(unused);
    const std::string cache = destination.substr(0, destination.rfind('/'));
    if (Maybe<void> made = sys::make_path_at(AT_FDCWD, cache, 0755); !made)
        return std::unexpected("Failed to extract executable for '" + name + "': " + std::string(made.error().name()));
    // The package is unpacked by the package manager's extractor, which refuses any entry or link
    // that would leave the package's folder.
    const std::string folder = ".extract-" + name + "-" + std::to_string(::getpid());
    install::ExtractRequest request;
    request.package_name = name;
    request.tarball = response.body;
    request.verify_integrity = false;
    request.cache_path = cache;
    request.folder_name = folder;
    request.temporary_path = cache;
    auto extracted = install::extract_tarball(request);
    if (!extracted)
        return std::unexpected("Failed to extract executable for '" + name + "'. " + extracted.error());
    std::error_code ignored;
    std::string found;
    for (std::string_view inside : {"/bin/kiv", "/kiv"}) {
        std::string candidate = extracted->folder_path + std::string(inside);
        struct stat info {};
        if (::lstat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            found = candidate;
            break;
        }
    }
    bool moved = !found.empty() && ::rename(found.c_str(), destination.c_str()) == 0 && ::chmod(destination.c_str(), 0755) == 0;
    std::filesystem::remove_all(extracted->folder_path, ignored);
    if (!moved)
        return std::unexpected("Failed to extract executable for '" + name + "'. The download may be incomplete.");
    return destination;
}

std::string generate_chunk_bytecode(bundler::OutputFormat format, std::string_view code, std::string_view source_url)
{
    if (format == bundler::OutputFormat::iife)
        return {};
    // A build has not started the engine; its compiler needs it (once, options from the environment).
    static std::once_flag engine_started;
    std::call_once(engine_started, [] {
        size_t count = 0;
        while (environ && environ[count])
            ++count;
        Engine__initialize(environ, count, [](const char* entry, size_t length) {
            Output::write_str(false, "error: invalid engine option " + std::string(entry, length) + "\n");
            Output::flush();
            Global::exit(1);
        }, false, false);
    });
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    void* handle = nullptr;
    const auto* text = reinterpret_cast<const uint8_t*>(code.data());
    const bool made = format == bundler::OutputFormat::esm
        ? module_loader::generate_module_bytecode(source_url, text, code.size(), &bytes, &length, &handle)
        : module_loader::generate_commonjs_bytecode(source_url, text, code.size(), &bytes, &length, &handle);
    if (!made)
        return {};
    std::string out(reinterpret_cast<const char*>(bytes), length);
    module_loader::release_bytecode_cache(handle);
    return out;
}

} // namespace kiv::cli
