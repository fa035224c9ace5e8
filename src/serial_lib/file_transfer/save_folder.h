#pragma once

// what can be wrong with the folder a received file is written to, as a fact the fronts word

#include "serial_lib/base/link_error.h"

#include <string>

namespace lora {

enum class SaveFolderFault {
    cannot_create,  // the folder does not exist and cannot be made
    not_writable,   // the folder is there, but a file cannot be written in it
};

// the save folder cannot be made or written: nothing is sent. It carries the fault, the folder
// (as given) and the system's own text where the system gave one; what() is the folder and that
// text, unworded, for a catch that knows no better
class SaveFolderError : public LinkLibraryError {
public:
    SaveFolderError(SaveFolderFault fault, std::string folder, std::string system_text = {})
        : LinkLibraryError(fault == SaveFolderFault::cannot_create ? LinkFault::cannot_create : LinkFault::not_writable,
                           FaultPlace::folder, std::move(folder), std::move(system_text)),
          fault_(fault)
    {
    }
    SaveFolderFault fault() const { return fault_; }
    const std::string& folder() const { return where(); }

private:
    SaveFolderFault fault_;
};

}  // namespace lora
