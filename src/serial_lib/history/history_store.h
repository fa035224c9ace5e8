#pragma once

// The run history in a database: an SQLite file or a PostgreSQL server (history_location.h).
// The schema carries its version and is brought forward on open. A store belongs to the thread
// that opened it (the database connection does); the window writes through a HistoryWriter
// (history_writer.h), off its UI thread. A database that fails throws LinkLibraryError (place
// database, where the location's description, the database's own words as the system text).

#include "serial_lib/base/link_error.h"
#include "serial_lib/history/history_location.h"
#include "serial_lib/history/run_record.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lora::history {

// the version of the schema this program writes
inline constexpr int SCHEMA_VERSION = 1;

// what opening found that the user is to be told; the fronts word it
struct OpenNotice {
    enum class Kind {
        none,
        damaged,  // the file was no database, or a damaged one: set aside, a new one started
        locked,   // another program held the file locked past the wait: set aside, a new one started
    };
    Kind kind = Kind::none;
    std::string set_aside;  // the name the old file now has
    std::string detail;     // the database's own words
};

struct OpenOptions {
    // how long a write waits for another program that holds the SQLite file locked, ms
    int busy_timeout_ms = 5000;
};

class HistoryStore {
public:
    // Opens the history at `where` (creating the file, its folder and the schema, and migrating an
    // older one); throws LinkLibraryError when it cannot (cannot_create for the file's folder,
    // refused for the database). A damaged or locked SQLite file is renamed to
    // "<file>.damaged-<UTC time>" or "<file>.locked-<UTC time>" and a new one started, said in
    // `notice`. A database of a newer schema is refused (it is left as it is).
    static std::unique_ptr<HistoryStore> open(const HistoryLocation& where, OpenNotice* notice,
                                              OpenOptions options = {});
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const HistoryLocation& location() const { return where_; }
    int schema_version() const;

    // stores the run in one transaction (every packet with it) and returns its id; throws
    // LinkLibraryError when it could not (nothing of it is stored then)
    long long save(const RunRecord& run);
    // the runs the filter lets through, newest first; throws std::invalid_argument for a filter
    // that is wrong (a date that is none), LinkLibraryError for a database that failed
    std::vector<RunListing> list(const RunFilter& filter);
    // the whole run; nullopt when there is none of that id; throws LinkLibraryError
    std::optional<RunRecord> load(long long id);
    // false when there is no such run; throws LinkLibraryError
    bool set_label(long long id, const std::string& label);
    bool set_notes(long long id, const std::string& notes);
    bool remove(long long id);

private:
    HistoryStore(HistoryLocation where, std::string connection);
    bool set_text(long long id, const char* column, const std::string& value);
    // the database's failure, thrown
    [[noreturn]] void failed(const std::string& why) const;

    HistoryLocation where_;
    std::string connection_;  // the Qt SQL connection's name, this store's own
};

}  // namespace lora::history
