#pragma once

// Where the history lives: an SQLite file (by default in the user's application-data folder), or
// a lab's PostgreSQL server, as LORA_HISTORY_DB or a setting names it.

#include "serial_lib/base/parsed.h"

#include <optional>
#include <string>

namespace lora::history {

struct HistoryLocation {
    enum class Kind { sqlite, postgresql };
    Kind kind = Kind::sqlite;
    std::string path;  // the SQLite file
    // the server; the password is never part of it: the PostgreSQL client takes it from
    // PGPASSWORD or the user's password file (~/.pgpass, %APPDATA%\postgresql\pgpass.conf)
    std::string user, host, database;
    int port = 5432;

    // "/home/…/history.db" or "postgresql://user@host:5432/db", without any password
    std::string describe() const;
};

// The location a text names: "postgresql://user@host[:port]/db" (or "postgres://…") or a file
// path. Refused, with why, for a server address that is not one, or that carries a password
// (a password belongs in PGPASSWORD or the password file, never beside the address).
Parsed<HistoryLocation> parse_history_location(const std::string& text);

// the SQLite file in the user's application-data folder, shared by the window and the command line
std::string default_history_path();

// LORA_HISTORY_DB when it is set and not empty, else the default file; refused, with why, when
// the variable names no location
Parsed<HistoryLocation> history_location_from_environment();

// whether this build's Qt has the driver for the kind (the static Windows build has no
// PostgreSQL driver)
bool driver_available(HistoryLocation::Kind kind);

// the computer this program runs on, as each run names it
std::string machine_name();

}  // namespace lora::history
