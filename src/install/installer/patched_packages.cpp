/*
 * Redirects packages that have a configured patch from their fetched cache folder to a patched
 * sibling folder, building that sibling when its marker file is absent. It works on the results of
 * the fetch step: an index list ties packages to fetch items, and a patched package ends up
 * pointing at a new item appended to the same list. Patch files are read and hashed on first use,
 * and the hash names the folder and becomes the marker. A package whose patch fails keeps its
 * unpatched item and an empty marker, while the reason goes into the result's errors.
 */
#include "install/installer/patched_packages.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "install/installer/file_install.h"
#include "install/patch_file.h"
#include "sys/file_helpers.h"

namespace kiv::install {

namespace {

// Pads to 16 digits so that hashes have one width: 255 gives "00000000000000ff". The buffer holds
// those 16 characters and the terminator.
std::string hex_of(uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The patched folder beside the unpatched one: copied, patched, marked, then renamed into place so
// that a failed or interrupted patch leaves nothing under the final name.
std::string make_patched_copy(const std::string& source, const std::string& destination, const PatchFile& patch,
    const std::string& marker)
{
    // The process id keeps two installs that patch the same package at once out of each other's
    // scratch folder. It sits beside the destination, so the rename stays within one parent
    // folder.
    const std::string scratch = destination + ".partial-" + std::to_string(::getpid());
    remove_tree(scratch);
    if (std::string error = install_folder(source, scratch, InstallMethod::copy); !error.empty())
        return error;
    std::string error = apply_patch(patch, scratch);
    // The marker goes in after the patch has applied, so a folder that carries it has been fully
    // patched.
    if (error.empty() && !sys::write_file_at(AT_FDCWD, scratch + "/" + std::string(patch_marker_name), marker + "\n"))
        error = "the patch marker could not be written";
    // Renaming onto a folder that already has content fails. If the marker is found there, the
    // other copy serves equally well and the failure is not an error.
    if (error.empty() && ::rename(scratch.c_str(), destination.c_str()) != 0) {
        struct stat info {};
        // Another install made the same folder first.
        if (::stat((destination + "/" + std::string(patch_marker_name)).c_str(), &info) != 0)
            error = "the patched folder could not be put in place";
    }
    // After a successful rename nothing is left under this name; otherwise this clears the failed
    // or surplus copy.
    remove_tree(scratch);
    return error;
}

} // namespace

// Strips the line end that make_patched_copy writes, so the text equals the hash in marker_of:
// "00ff\n" gives "00ff". A missing or unreadable marker file gives an empty string, the same as no
// patch.
std::string read_patch_marker(const std::string& folder)
{
    Maybe<std::string> text = sys::read_file_at(AT_FDCWD, folder + "/" + std::string(patch_marker_name));
    if (!text)
        return {};
    std::string marker = std::move(*text);
    while (!marker.empty() && (marker.back() == '\n' || marker.back() == '\r'))
        marker.pop_back();
    return marker;
}

// Must run after the fetch, as it reads each item's folder and error. item_of needs an entry for
// every package, with SIZE_MAX for one that has no item. Both items and item_of are changed in
// place.
PatchedCopies patch_cached_packages(const std::string& root, const std::vector<std::pair<std::string, std::string>>& patched,
    const std::vector<PlannedPackage>& packages, std::vector<FetchItem>& items, std::vector<size_t>& item_of)
{
    PatchedCopies result;
    result.marker_of.resize(packages.size());
    if (patched.empty())
        return result;
    struct LoadedPatch {
        std::string path;
        std::optional<PatchFile> patch;
        std::string marker;
        std::string error;
        bool reported = false;
    };
    std::unordered_map<std::string, LoadedPatch> loaded;
    // Reads and parses a patch file on its first use and keeps the outcome, failures included. An
    // entry ends with either an error or a patch and marker, so callers test error before using
    // patch. The returned reference survives later insertions, as unordered_map does not move its
    // elements.
    auto load = [&](const std::string& path) -> LoadedPatch& {
        auto [slot, inserted] = loaded.try_emplace(path);
        LoadedPatch& entry = slot->second;
        if (!inserted)
            return entry;
        entry.path = path;
        Maybe<std::string> text = sys::read_file_at(AT_FDCWD, root + "/" + path);
        if (!text) {
            entry.error = "Couldn't read patch file \"" + path + "\"";
            return entry;
        }
        PatchParse parse = parse_patch(*text);
        if (!parse.patch) {
            entry.error = "Failed to parse patch file \"" + path + "\": " + parse.error;
            return entry;
        }
        entry.patch = std::move(parse.patch);
        // Hashes the file's text and not its path, so editing the patch leads to a different
        // folder name.
        entry.marker = hex_of(patch_hash(*text));
        return entry;
    };
    // One patched item per (cache folder, patch), shared by every copy of the package.
    std::unordered_map<std::string, size_t> patched_item;
    for (size_t i = 0; i < packages.size(); i++) {
        if (item_of[i] == SIZE_MAX || !items[item_of[i]].error.empty())
            continue;
        const PlannedPackage& package = packages[i];
        const std::string versioned = package.package_name + "@" + package.version;
        const std::string* path = nullptr;
        for (const auto& [key, file] : patched) {
            if (key == versioned)
                path = &file;
        }
        for (const auto& [key, file] : patched) {
            if (path == nullptr && key == package.package_name)
                path = &file;
        }
        if (path == nullptr)
            continue;
        LoadedPatch& patch = load(*path);
        if (!patch.error.empty()) {
            // Said once per patch file.
            if (!patch.reported)
                result.errors.push_back(patch.error);
            patch.reported = true;
            continue;
        }
        const FetchItem& source = items[item_of[i]];
        const std::string folder = source.folder + "_patch_hash=" + patch.marker;
        // items.size() is the index the push_back below will fill, so the slot is right before the
        // item exists.
        auto [slot, inserted] = patched_item.try_emplace(folder, items.size());
        if (inserted) {
            struct stat info {};
            if (::stat((folder + "/" + std::string(patch_marker_name)).c_str(), &info) != 0) {
                if (std::string error = make_patched_copy(source.folder, folder, *patch.patch, patch.marker); !error.empty()) {
                    result.errors.push_back("Failed to apply patch \"" + *path + "\" to " + versioned + ": " + error);
                    // Marks the folder as failed, so further copies of the package skip it without
                    // trying or reporting again.
                    slot->second = SIZE_MAX;
                    continue;
                }
            }
            // Copies the item before push_back, which may reallocate items and leave source
            // dangling. The download results carry over with the copy.
            FetchItem copy = source;
            copy.folder = folder;
            copy.folder_name = source.folder_name + "_patch_hash=" + patch.marker;
            items.push_back(std::move(copy));
        }
        if (slot->second == SIZE_MAX)
            continue;
        item_of[i] = slot->second;
        result.marker_of[i] = patch.marker;
    }
    return result;
}

} // namespace kiv::install
