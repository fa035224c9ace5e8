#pragma once

// what can be wrong with the folder a received file is written to, as a fact the fronts word

#include <stdexcept>
#include <string>
#include <utility>

namespace lora {

enum class SaveFolderFault {
    cannot_create,  // the folder does not exist and cannot be made
    not_writable,   // the folder is there, but a file cannot be written in it
};

// the save folder cannot be made or written: nothing is sent. It carries the fault, the folder
// (as given) and the system's own text where the system gave one; what() is the folder and that
// text, unworded, for a catch that knows no better
class SaveFolderError : public std::runtime_error {
public:
    SaveFolderError(SaveFolderFault fault, std::string folder, std::string system_text = {})
        : std::runtime_error(system_text.empty() ? folder : folder + ": " + system_text),
          fault_(fault),
          folder_(std::move(folder)),
          system_text_(std::move(system_text))
    {
    }
    SaveFolderFault fault() const { return fault_; }
    const std::string& folder() const { return folder_; }
    const std::string& system_text() const { return system_text_; }

private:
    SaveFolderFault fault_;
    std::string folder_;
    std::string system_text_;
};

}  // namespace lora
