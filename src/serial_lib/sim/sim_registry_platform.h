#pragma once

// the platform's part of the simulator's port list folder: sim_registry_unix.cpp and
// sim_registry_win.cpp

#include <filesystem>
#include <optional>
#include <string>

namespace lora::sim_platform {

// the folder when XDG_RUNTIME_DIR is not set: in the temporary folder, per user where it is shared
std::filesystem::path fallback_dir();

// makes `dir` if needed and checks that it can be trusted: absent, with the reason, when not
std::optional<std::filesystem::path> usable_dir(const std::filesystem::path& dir, std::string* why);

// writes `text` into a new file only this user can read (never through a link, never into an
// existing file); false, with the reason, when it could not be
bool write_private(const std::filesystem::path& file, const std::string& text, std::string* why);

// reads a regular file of this user without blocking, at most `limit` bytes
std::optional<std::string> read_private(const std::filesystem::path& file, std::size_t limit);

bool process_alive(long pid);

}  // namespace lora::sim_platform
