#pragma once

// The one error family of the link library. An operation that fails because of its surroundings
// (a port, a file, a folder, the history database) throws a LinkLibraryError or one of its kinds;
// a parser of outside data never throws on bad data, it returns what it found or why not. The
// error carries facts, not sentences: what went wrong, where, and the system's own text. A front
// catches at its edge and words them; what() is only "where: system text", for a catch that knows
// no better.

#include <stdexcept>
#include <string>
#include <utility>

namespace lora {

// what went wrong
enum class LinkFault {
    other,
    port_not_found,  // the port does not exist (any more)
    cannot_create,   // a folder or file that is not there and cannot be made
    not_writable,    // it is there, but cannot be written
    not_readable,    // it is there, but cannot be read
    not_trusted,     // it is there, but is not what it must be (a link, another owner, open to others)
    refused,         // the store refused the operation (a database error, a record that is not there)
};

// what the `where` of an error names
enum class FaultPlace { none, port, file, folder, database };

class LinkLibraryError : public std::runtime_error {
public:
    LinkLibraryError(LinkFault kind, FaultPlace place, std::string where, std::string system_text = {})
        : LinkLibraryError(unworded(where, system_text), kind, place, where, system_text)
    {
    }

    LinkFault kind() const { return kind_; }
    FaultPlace place() const { return place_; }
    // the port, file, folder or database, as given
    const std::string& where() const { return where_; }
    // the system's own text, where it gave one
    const std::string& system_text() const { return system_text_; }

protected:
    // for a kind whose what() has always said more than the facts
    LinkLibraryError(const std::string& what, LinkFault kind, FaultPlace place, std::string where,
                     std::string system_text)
        : std::runtime_error(what),
          kind_(kind),
          place_(place),
          where_(std::move(where)),
          system_text_(std::move(system_text))
    {
    }

private:
    static std::string unworded(const std::string& where, const std::string& system_text)
    {
        if (where.empty())
            return system_text;
        return system_text.empty() ? where : where + ": " + system_text;
    }

    LinkFault kind_;
    FaultPlace place_;
    std::string where_;
    std::string system_text_;
};

}  // namespace lora
