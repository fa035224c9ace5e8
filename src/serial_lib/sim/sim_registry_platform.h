#pragma once

// the platform's part of the simulator's port list folder: sim_registry_unix.cpp and
// sim_registry_win.cpp

#include <filesystem>
#include <optional>
#include <string>

namespace lora::sim_platform {

// the folder when XDG_RUNTIME_DIR is not set: in the temporary folder, per user where it is shared
std::filesystem::path fallback_dir();

// makes `dir` if needed and checks that it can be trusted; throws LinkLibraryError when not
std::filesystem::path usable_dir(const std::filesystem::path& dir);

// writes `text` into a new file only this user can read (never through a link, never into an
// existing file); throws LinkLibraryError when it could not be
void write_private(const std::filesystem::path& file, const std::string& text);

// reads a regular file of this user without blocking, at most `limit` bytes
std::optional<std::string> read_private(const std::filesystem::path& file, std::size_t limit);

bool process_alive(long pid);

}  // namespace lora::sim_platform
