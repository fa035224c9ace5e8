/*
 * Keeps finished runs in an SQLite file or a PostgreSQL database and reads them back. Opening a
 * store registers a named Qt connection, checks an SQLite file, and brings the schema up to date
 * before any store object exists; the later methods look that connection up again by its name. A
 * run is one row in runs plus rows in four child tables tied to it by run_id, and a position
 * column keeps each list's order. Saving and removing are each one transaction. Database errors
 * are gathered in a Failure and leave as LinkLibraryError.
 */
#include "serial_lib/history/history_store.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>
#include <stdexcept>

namespace lora::history {

namespace {

// the statements that bring a schema of the version before to this one; {ID} is the key column,
// as each database writes it
struct Migration {
    // The schema version reached once the statements have run; migrate() skips a step whose
    // version is not above the stored one.
    int version;
    std::vector<const char*> statements;
};

// Steps run in list order, so their versions must ascend. A database that already has a step never
// runs it again: a schema change needs a new entry, as an edit to an old one would reach new
// databases only. migrate() stamps SCHEMA_VERSION after the last step, so the two have to agree.
const std::vector<Migration>& migrations()
{
    static const std::vector<Migration> steps = {
        {1,
         {"CREATE TABLE runs (id {ID}, kind TEXT NOT NULL, started_at TEXT NOT NULL, "
          "duration_s DOUBLE PRECISION NOT NULL, program_version TEXT NOT NULL, machine TEXT NOT NULL, "
          "origin TEXT NOT NULL, label TEXT NOT NULL, notes TEXT NOT NULL, outcome TEXT NOT NULL, "
          "fault TEXT NOT NULL, summary TEXT NOT NULL, baud INTEGER NOT NULL, tx_port TEXT NOT NULL, "
          "rx_port TEXT NOT NULL, radio TEXT NOT NULL, packet_count BIGINT NOT NULL)",
          "CREATE INDEX runs_by_start ON runs (started_at)",
          "CREATE TABLE run_ports (run_id BIGINT NOT NULL, position INTEGER NOT NULL, role TEXT NOT NULL, "
          "name TEXT NOT NULL, description TEXT NOT NULL, vid_pid TEXT NOT NULL, serial TEXT NOT NULL, "
          "latency_timer_ms INTEGER)",
          "CREATE INDEX run_ports_by_run ON run_ports (run_id)",
          // section: radio, settings (text_value) or figures, timing (number_value)
          "CREATE TABLE run_values (run_id BIGINT NOT NULL, section TEXT NOT NULL, position INTEGER NOT NULL, "
          "name TEXT NOT NULL, text_value TEXT, number_value DOUBLE PRECISION)",
          "CREATE INDEX run_values_by_run ON run_values (run_id)",
          "CREATE TABLE run_intervals (run_id BIGINT NOT NULL, report INTEGER NOT NULL, position INTEGER NOT NULL, "
          "name TEXT NOT NULL, value DOUBLE PRECISION NOT NULL)",
          "CREATE INDEX run_intervals_by_run ON run_intervals (run_id)",
          "CREATE TABLE run_packets (run_id BIGINT NOT NULL, position BIGINT NOT NULL, number BIGINT NOT NULL, "
          "slice BIGINT, fate TEXT NOT NULL, delay_ms DOUBLE PRECISION, rssi_dbm DOUBLE PRECISION)",
          "CREATE INDEX run_packets_by_run ON run_packets (run_id, position)"}},
    };
    return steps;
}

// the rows of a packet insert at once: few statements for a million packets, within every
// database's limit on bound values
constexpr int PACKET_ROWS_PER_INSERT = 200;
// any number, the same in every program: the PostgreSQL lock that lets one bench at a time
// create or migrate the shared schema
constexpr long long SCHEMA_LOCK_KEY = 7411820300521;

// Qt finds connections by name across the whole process, so each store needs a name of its own.
// The counter is raised before use: the first store gets "lora-history-1".
std::atomic<long long> next_connection{0};

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QVariant& v) { return v.toString().toStdString(); }

// An absent value becomes a typed NULL, not 0, so load() can tell "not measured" from a measured
// zero with isNull().
QVariant maybe(const std::optional<double>& v)
{
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double));
}
QVariant maybe(const std::optional<long long>& v)
{
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::LongLong));
}
QVariant maybe(const std::optional<int>& v)
{
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Int));
}

// Gives a text in every case, so a message to the user does not end in nothing when the driver has
// no words for its error.
std::string error_text(const QSqlError& e)
{
    std::string text = e.text().toStdString();
    return text.empty() ? "unknown database error" : text;
}

// SQLite's result codes for a file held by another program, and for one that is no database
bool sqlite_busy(const QSqlError& e)
{
    // Qt hands the native code over as text, hence the string comparison. The look at the message
    // catches a lock that is reported under another code.
    const QString code = e.nativeErrorCode();
    return code == "5" || code == "6" || e.databaseText().contains("locked", Qt::CaseInsensitive);
}
bool sqlite_damaged(const QSqlError& e)
{
    // Either the code or the wording is enough. open() sets a file aside on this answer, so a
    // wider match here would move more files out of the way.
    const QString code = e.nativeErrorCode();
    return code == "11" || code == "26" || e.databaseText().contains("not a database", Qt::CaseInsensitive) ||
           e.databaseText().contains("malformed", Qt::CaseInsensitive);
}

// What went wrong in a database step: the driver's error, from which open() tells damage from a
// lock, and the words for the user. Where the code itself refuses, as for a schema that is too
// new, only `why` is filled.
struct Failure {
    QSqlError error;
    std::string why;
};

// Runs a prepared query whose values are already bound. On false the failure holds the reason; on
// true it is left untouched.
bool run(QSqlQuery& query, Failure* failure)
{
    if (query.exec())
        return true;
    failure->error = query.lastError();
    failure->why = error_text(failure->error);
    return false;
}

// a statement without values (a transaction's, the schema's): run as it is, not prepared
bool run(QSqlDatabase& db, const QString& sql, Failure* failure)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    failure->error = query.lastError();
    failure->why = error_text(failure->error);
    return false;
}

bool is_sqlite(const QSqlDatabase& db) { return db.driverName() == "QSQLITE"; }

// a write transaction: SQLite takes the file's write lock at once (waiting out another writer),
// so two programs never both read and then fail to write
bool begin(QSqlDatabase& db, Failure* failure)
{
    return run(db, is_sqlite(db) ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"), failure);
}
// The result is not looked at: this runs when a step has already failed, and the reason to report
// is the one already in the Failure.
void rollback(QSqlDatabase& db)
{
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
}

// the schema's version (0: none yet), or nullopt when the database could not say
std::optional<int> read_version(QSqlDatabase& db, Failure* failure)
{
    // Needs the table to exist, since a missing table is an error here and not version 0;
    // migrate() therefore creates it first.
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version"))) {
        failure->error = query.lastError();
        failure->why = error_text(failure->error);
        return std::nullopt;
    }
    // An empty table leaves 0, which marks a new database. Should there be several rows, the
    // highest counts.
    int version = 0;
    while (query.next())
        version = std::max(version, query.value(0).toInt());
    return version;
}

// creates the schema or brings it forward, in one transaction; false with why
bool migrate(QSqlDatabase& db, Failure* failure, bool* too_new)
{
    // When the transaction could not start there is nothing to roll back, so this returns directly
    // instead of through fail().
    if (!begin(db, failure))
        return false;
    // Each later error leaves through here, so a half-made schema is undone. The caller fills
    // `failure` beforehand.
    const auto fail = [&db] {
        rollback(db);
        return false;
    };
    if (!is_sqlite(db)) {
        // benches that open a new shared history at once wait for each other here
        QSqlQuery lock(db);
        // The lock belongs to the transaction and ends with its COMMIT or ROLLBACK, so there is no
        // unlock. It must come before the version is read: a bench that waited then sees the
        // version the first one wrote and skips those steps.
        lock.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
        lock.addBindValue(SCHEMA_LOCK_KEY);
        if (!run(lock, failure))
            return fail();
    }
    // Runs at every open and does nothing when the table is there; read_version() below depends on
    // it.
    if (!run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"), failure))
        return fail();
    const auto version = read_version(db, failure);
    if (!version)
        return fail();
    // An older program must not write to a schema it does not know. The flag also stops open()
    // from taking this for a file to set aside.
    if (*version > SCHEMA_VERSION) {
        *too_new = true;
        failure->why = "the history was written by a newer version of this program (schema " +
                       std::to_string(*version) + ", this one knows up to " + std::to_string(SCHEMA_VERSION) +
                       "): it is left as it is";
        return fail();
    }
    // SQLite numbers the rows of an INTEGER PRIMARY KEY by itself, while PostgreSQL needs a
    // BIGSERIAL; both then fill the id that save() asks back.
    const QString id = is_sqlite(db) ? QStringLiteral("INTEGER PRIMARY KEY") : QStringLiteral("BIGSERIAL PRIMARY KEY");
    for (const Migration& step : migrations()) {
        // A new database at version 0 runs step 1; one already at version 1 skips it, and the
        // transaction commits without a change.
        if (step.version <= *version)
            continue;
        for (const char* statement : step.statements)
            if (!run(db, QString::fromUtf8(statement).replace(QStringLiteral("{ID}"), id), failure))
                return fail();
    }
    // Deleting before inserting keeps the table at a single row. Both happen in the transaction of
    // the steps themselves, so the number and the tables cannot disagree after a failure.
    if (*version < SCHEMA_VERSION) {
        if (!run(db, QStringLiteral("DELETE FROM schema_version"), failure))
            return fail();
        QSqlQuery set(db);
        set.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
        set.addBindValue(SCHEMA_VERSION);
        if (!run(set, failure))
            return fail();
    }
    if (!run(db, QStringLiteral("COMMIT"), failure))
        return fail();
    return true;
}

// Only registers the connection under `name` and sets it up; open_connection() opens it. The busy
// timeout is how long SQLite waits for another program's lock before it reports the file as busy.
QSqlDatabase connect(const HistoryLocation& where, const QString& name, const OpenOptions& options)
{
    if (where.kind == HistoryLocation::Kind::sqlite) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(q(where.path));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options.busy_timeout_ms));
        return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(q(where.host));
    db.setPort(where.port);
    db.setDatabaseName(q(where.database));
    db.setUserName(q(where.user));
    db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    return db;
}

void disconnect(const QString& name)
{
    {
        // The handle lives in its own block because removeDatabase() wants no QSqlDatabase for
        // that name still in use. The `false` fetches the connection without opening it.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

std::string utc_stamp_for_file()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
}

// renames the file (and its journal) aside; the new name, or empty when it could not be moved
std::string set_aside(const std::string& path, const char* why)
{
    // A "history.db" found damaged becomes, say, "history.db.damaged-20261219-083000". The stamp
    // counts whole seconds, so a second file in the same second gets "-2", the next "-3".
    std::string target = path + "." + why + "-" + utc_stamp_for_file();
    for (int n = 2; QFileInfo::exists(q(target)); ++n)
        target = path + "." + why + "-" + utc_stamp_for_file() + "-" + std::to_string(n);
    if (!QFile::rename(q(path), q(target)))
        return {};
    // SQLite finds these files by the database's name. Moved along, they stay with the data they
    // belong to and are not taken for the journal of the new file at the old path.
    for (const char* side : {"-journal", "-wal", "-shm"})
        if (QFileInfo::exists(q(path + side)))
            QFile::rename(q(path + side), q(target + side));
    return target;
}

// opens and migrates; on failure the connection is gone again
bool open_connection(const HistoryLocation& where, const QString& name, const OpenOptions& options,
                     Failure* failure, bool* too_new)
{
    // The steps build on each other: open, check the file, quieten the server, migrate. `ok`
    // carries the outcome, and a later step runs only while it is true, so `failure` keeps the
    // first error.
    QSqlDatabase db = connect(where, name, options);
    bool ok = db.open();
    if (!ok) {
        failure->error = db.lastError();
        failure->why = error_text(failure->error);
    } else if (where.kind == HistoryLocation::Kind::sqlite) {
        // a file that is no database, or a damaged one, says so here rather than in a later write
        QSqlQuery check(db);
        // SQLite reads the file only when a statement needs it, so open() succeeds even on a file
        // that is no database. The check either fails to run or returns rows, of which the first
        // is "ok" for a sound file.
        if (!check.exec(QStringLiteral("PRAGMA quick_check"))) {
            failure->error = check.lastError();
            failure->why = error_text(failure->error);
            ok = false;
        } else if (check.next() && check.value(0).toString() != QStringLiteral("ok")) {
            // The query itself succeeded, so the driver has no error to give. One is built with
            // code "11", which sqlite_damaged() recognises, and open() then treats this like
            // damage the driver reported.
            failure->error = QSqlError(check.value(0).toString(), check.value(0).toString(),
                                       QSqlError::StatementError, QStringLiteral("11"));
            failure->why = "the database is damaged: " + s(check.value(0));
            ok = false;
        }
    }
    if (ok && where.kind == HistoryLocation::Kind::postgresql)
        ok = run(db, QStringLiteral("SET client_min_messages = warning"), failure);  // no notices on stderr
    if (ok)
        ok = migrate(db, failure, too_new);
    if (!ok) {
        // The local handle is emptied first, for the same reason disconnect() has its inner block.
        // Afterwards the name is free, and open() uses it again for its second try.
        db = QSqlDatabase();
        disconnect(name);
    }
    return ok;
}

QString like_pattern(const std::string& part)
{
    QString escaped = q(part);
    // The backslash has to be escaped first; done later, it would double the ones just put before
    // % and _. "50%_A" ends as "%50\%\_a%", which finds that text anywhere in a column compared in
    // lower case.
    escaped.replace('\\', QStringLiteral("\\\\")).replace('%', QStringLiteral("\\%")).replace('_', QStringLiteral("\\_"));
    return '%' + escaped.toLower() + '%';
}

// "2026-12-19" or a full UTC time, as the stored times compare; `end_of_day`: a bare date means
// the moment its day is over
std::optional<QString> time_bound(const std::string& text, bool end_of_day)
{
    // As an end, "2026-12-19" becomes "2026-12-20T00:00:00.000Z", and list() compares with "<", so
    // the whole 19th is included. The length test keeps a full time out of this branch, where its
    // hours would be lost.
    const QDate date = QDate::fromString(q(text), Qt::ISODate);
    if (date.isValid() && text.size() == 10)
        return (end_of_day ? date.addDays(1) : date).toString(Qt::ISODate) + QStringLiteral("T00:00:00.000Z");
    QDateTime moment = QDateTime::fromString(q(text), Qt::ISODateWithMs);
    if (!moment.isValid())
        return std::nullopt;
    // A fixed width in UTC makes the order of the texts the order of the times, which the
    // comparison in SQL relies on. "2026-12-19T08:30:00+08:00" becomes "2026-12-19T00:30:00.000Z".
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// Never returns, which lets open() end on a call to it without a return value.
[[noreturn]] void refused(const HistoryLocation& where, const std::string& why)
{
    throw LinkLibraryError(LinkFault::refused, FaultPlace::database, where.describe(), why);
}

}  // namespace

bool known_kind(const std::string& kind)
{
    return kind == KIND_PACKET_TEST || kind == KIND_FILE_TRANSFER || kind == KIND_SWEEP || kind == KIND_CALIBRATION;
}

// Joins the pairs into one line: {"SF", "7"} and {"BW", "125"} give "SF 7, BW 125". save() stores
// it in the runs row, so list() can show the radio without reading run_values.
std::string radio_brief(const Texts& radio)
{
    std::string line;
    for (const auto& [name, value] : radio) {
        if (!line.empty())
            line += ", ";
        line += name + " " + value;
    }
    return line;
}

// Takes over a connection that open() has already opened and migrated under this name; from here
// on the object owns it.
HistoryStore::HistoryStore(HistoryLocation where, std::string connection)
    : where_(std::move(where)), connection_(std::move(connection))
{
}

// The methods hold their database handles as locals, so none is left when the connection is
// removed here.
HistoryStore::~HistoryStore()
{
    disconnect(q(connection_));
}

void HistoryStore::failed(const std::string& why) const
{
    refused(where_, why);
}

// Opens the history or throws; a returned store is ready for use. An existing SQLite file that is
// damaged or stays locked is renamed aside and a new, empty one started in its place, which
// `notice` reports. `notice` must not be null, as it is reset first.
std::unique_ptr<HistoryStore> HistoryStore::open(const HistoryLocation& where, OpenNotice* notice, OpenOptions options)
{
    *notice = {};
    if (!driver_available(where.kind))
        throw LinkLibraryError(LinkFault::other, FaultPlace::database, where.describe(),
                               where.kind == HistoryLocation::Kind::postgresql
                                   ? "this build has no PostgreSQL driver (Qt's QPSQL): the history can only be a file here"
                                   : "this build has no SQLite driver (Qt's QSQLITE)");
    const std::string name = "lora-history-" + std::to_string(++next_connection);
    if (where.kind == HistoryLocation::Kind::sqlite) {
        // SQLite creates a missing file but not its folder, so the folder has to be there before
        // the connection opens.
        const QFileInfo file(q(where.path));
        if (!QDir().mkpath(file.absolutePath()))
            throw LinkLibraryError(LinkFault::cannot_create, FaultPlace::folder, file.absolutePath().toStdString(),
                                   "cannot make the folder " + file.absolutePath().toStdString());
    }
    Failure failure;
    bool too_new = false;
    if (open_connection(where, q(name), options, &failure, &too_new))
        return std::unique_ptr<HistoryStore>(new HistoryStore(where, name));
    // The error is sorted here, while `failure` still holds the first try. Where both answers are
    // true, damage gives the name and the notice.
    const bool damaged = sqlite_damaged(failure.error);
    const bool busy = sqlite_busy(failure.error);
    // Only an existing SQLite file with one of these two errors is replaced. A server, a schema
    // that is too new, or another error such as missing rights is reported as it is, and the file
    // stays where it was.
    if (where.kind != HistoryLocation::Kind::sqlite || too_new || !(damaged || busy) ||
        !QFileInfo::exists(q(where.path)))
        refused(where, failure.why);
    const std::string aside = set_aside(where.path, damaged ? "damaged" : "locked");
    if (aside.empty())
        refused(where, failure.why + "; the file could not be set aside (renamed) to start a new one");
    // Filled before the second try, so the notice names the renamed file even if that try throws.
    notice->kind = damaged ? OpenNotice::Kind::damaged : OpenNotice::Kind::locked;
    notice->set_aside = aside;
    notice->detail = failure.why;
    Failure again;
    // The path is free now, so SQLite makes a new file and migrate() runs every step on it. There
    // is no third try: a failure here goes to the caller.
    if (open_connection(where, q(name), options, &again, &too_new))
        return std::unique_ptr<HistoryStore>(new HistoryStore(where, name));
    refused(where, again.why);
}

int HistoryStore::schema_version() const
{
    QSqlDatabase db = QSqlDatabase::database(q(connection_), false);
    Failure failure;
    // A database that cannot answer gives 0 here, the same as one without a version; this method
    // does not throw for it.
    return read_version(db, &failure).value_or(0);
}

// Stores the run with all its lists and returns the id the database gave it; the record's own id
// is not used. An error on the way rolls everything back and throws, so no run is left with part
// of its packets.
long long HistoryStore::save(const RunRecord& run_record)
{
    QSqlDatabase db = QSqlDatabase::database(q(connection_), false);
    Failure failure;
    if (!begin(db, &failure))
        failed(failure.why);
    // failed() throws, so nothing is returned; the declared type only lets the calls below read
    // "return fail();".
    const auto fail = [&]() -> long long {
        rollback(db);
        failed(failure.why);
    };
    // The first port with the role gives its name, and a run without one gets an empty text. The
    // names are copied into the runs row so that list() can filter on them without run_ports.
    const auto port_of = [&run_record](const char* role) {
        for (const RunPort& p : run_record.ports)
            if (p.role == role)
                return p.name;
        return std::string();
    };
    QSqlQuery head(db);
    head.prepare(QStringLiteral(
        "INSERT INTO runs (kind, started_at, duration_s, program_version, machine, origin, label, notes, outcome, "
        "fault, summary, baud, tx_port, rx_port, radio, packet_count) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
    // The order must be that of the column list above, because the values are bound by place. A
    // record that names no machine gets this computer's name.
    for (const QVariant& v :
         {QVariant(q(run_record.kind)), QVariant(q(run_record.started_at)), QVariant(run_record.duration_s),
          QVariant(q(run_record.program_version)), QVariant(q(run_record.machine.empty() ? machine_name() : run_record.machine)),
          QVariant(q(run_record.origin)), QVariant(q(run_record.label)), QVariant(q(run_record.notes)),
          QVariant(q(run_record.outcome)), QVariant(q(run_record.fault)), QVariant(q(run_record.summary)),
          QVariant(run_record.baud), QVariant(q(port_of("tx"))), QVariant(q(port_of("rx"))),
          QVariant(q(radio_brief(run_record.radio))), QVariant(static_cast<qlonglong>(run_record.packets.size()))})
        head.addBindValue(v);
    if (!run(head, &failure))
        return fail();
    // An insert can succeed and still return no row; without the id the child rows could not be
    // tied to the run.
    if (!head.next()) {
        failure.why = "the database gave no id for the new run";
        return fail();
    }
    const long long id = head.value(0).toLongLong();
    head.finish();  // SQLite commits no transaction with a statement still open

    QSqlQuery port(db);
    port.prepare(QStringLiteral("INSERT INTO run_ports (run_id, position, role, name, description, vid_pid, serial, "
                                "latency_timer_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    // One prepared statement serves all the ports: after each run, binding starts again at the
    // first placeholder. The index goes into `position`, by which load() restores the order.
    for (std::size_t i = 0; i < run_record.ports.size(); ++i) {
        const RunPort& p = run_record.ports[i];
        port.addBindValue(id);
        port.addBindValue(static_cast<int>(i));
        for (const std::string* text : {&p.role, &p.name, &p.description, &p.vid_pid, &p.serial})
            port.addBindValue(q(*text));
        port.addBindValue(maybe(p.latency_timer_ms));
        if (!run(port, &failure))
            return fail();
    }

    QSqlQuery value(db);
    value.prepare(QStringLiteral("INSERT INTO run_values (run_id, section, position, name, text_value, number_value) "
                                 "VALUES (?, ?, ?, ?, ?, ?)"));
    // Binds the six values in column order and runs the insert. On false the reason is in
    // `failure`, so the callers only have to return fail().
    const auto put_value = [&](const char* section, std::size_t position, const std::string& name, const QVariant& text,
                               const QVariant& number) {
        value.addBindValue(id);
        value.addBindValue(QString::fromLatin1(section));
        value.addBindValue(static_cast<int>(position));
        value.addBindValue(q(name));
        value.addBindValue(text);
        value.addBindValue(number);
        return run(value, &failure);
    };
    // Each row of run_values fills one of the two value columns and leaves the other NULL: radio
    // and settings carry text, figures and timing a number.
    const QVariant no_text{QMetaType(QMetaType::QString)};
    const QVariant no_number{QMetaType(QMetaType::Double)};
    for (const auto& [section, texts] : {std::pair{"radio", &run_record.radio}, std::pair{"settings", &run_record.settings}})
        for (std::size_t i = 0; i < texts->size(); ++i)
            if (!put_value(section, i, (*texts)[i].first, q((*texts)[i].second), no_number))
                return fail();
    for (const auto& [section, figures] : {std::pair{"figures", &run_record.figures}, std::pair{"timing", &run_record.timing}})
        for (std::size_t i = 0; i < figures->size(); ++i)
            if (!put_value(section, i, (*figures)[i].first, no_text, (*figures)[i].second))
                return fail();

    QSqlQuery interval(db);
    interval.prepare(QStringLiteral("INSERT INTO run_intervals (run_id, report, position, name, value) VALUES (?, ?, ?, ?, ?)"));
    // `r` numbers the report and `i` the figure within it; load() builds the nested lists again
    // from this pair.
    for (std::size_t r = 0; r < run_record.intervals.size(); ++r) {
        for (std::size_t i = 0; i < run_record.intervals[r].size(); ++i) {
            interval.addBindValue(id);
            interval.addBindValue(static_cast<int>(r));
            interval.addBindValue(static_cast<int>(i));
            interval.addBindValue(q(run_record.intervals[r][i].first));
            interval.addBindValue(run_record.intervals[r][i].second);
            if (!run(interval, &failure))
                return fail();
        }
    }

    // the packets many rows to a statement: a million of them in a few thousand statements
    const auto packet_insert = [&db](int rows) {
        // The SQL depends on the row count, so a prepared query fits only batches of that size. A
        // full batch of 200 rows with 7 values each binds 1400.
        QString sql = QStringLiteral("INSERT INTO run_packets (run_id, position, number, slice, fate, delay_ms, rssi_dbm) VALUES ");
        for (int r = 0; r < rows; ++r)
            sql += r ? QStringLiteral(", (?, ?, ?, ?, ?, ?, ?)") : QStringLiteral("(?, ?, ?, ?, ?, ?, ?)");
        auto query = std::make_unique<QSqlQuery>(db);
        query->prepare(sql);
        return query;
    };
    std::unique_ptr<QSqlQuery> full;
    const std::size_t total = run_record.packets.size();
    // 450 packets go out as 200, 200 and 50: `start` is 0, 200 and 400. The first two share the
    // query in `full`, prepared once, and the rest gets its own.
    for (std::size_t start = 0; start < total; start += PACKET_ROWS_PER_INSERT) {
        const int rows = static_cast<int>(std::min<std::size_t>(PACKET_ROWS_PER_INSERT, total - start));
        // `last` owns the short query for this round only, while `query` just points at whichever
        // of the two is in use.
        std::unique_ptr<QSqlQuery> last;
        QSqlQuery* query = nullptr;
        if (rows == PACKET_ROWS_PER_INSERT) {
            if (!full)
                full = packet_insert(rows);
            query = full.get();
        } else {
            last = packet_insert(rows);
            query = last.get();
        }
        // Places are counted on across the rows, 0 to 1399 in a full batch, so each run overwrites
        // the values of the one before. The seven binds must keep the column order.
        int at = 0;
        for (int r = 0; r < rows; ++r) {
            const PacketRecord& p = run_record.packets[start + static_cast<std::size_t>(r)];
            query->bindValue(at++, id);
            // The place in the whole run, not in the batch: the first row of the third batch gets
            // 400.
            query->bindValue(at++, static_cast<qlonglong>(start + static_cast<std::size_t>(r)));
            query->bindValue(at++, static_cast<qlonglong>(p.number));
            query->bindValue(at++, maybe(p.slice));
            query->bindValue(at++, q(p.fate));
            query->bindValue(at++, maybe(p.delay_ms));
            query->bindValue(at++, maybe(p.rssi_dbm));
        }
        if (!run(*query, &failure))
            return fail();
    }
    if (!run(db, QStringLiteral("COMMIT"), &failure))
        return fail();
    return id;
}

// Reads the runs row alone, so listing stays quick however many packets the runs have. Each filter
// adds a condition and its values together; the values must be appended in the order of the
// question marks. The user's text is only bound, never put into the SQL.
std::vector<RunListing> HistoryStore::list(const RunFilter& filter)
{
    QString sql = QStringLiteral("SELECT id, kind, started_at, duration_s, machine, origin, label, notes, outcome, "
                                 "summary, tx_port, rx_port, radio, packet_count FROM runs");
    QStringList conditions;
    QVariantList values;
    if (!filter.kind.empty()) {
        conditions << QStringLiteral("kind = ?");
        values << q(filter.kind);
    }
    if (!filter.port.empty()) {
        conditions << QStringLiteral("(LOWER(tx_port) LIKE ? ESCAPE '\\' OR LOWER(rx_port) LIKE ? ESCAPE '\\')");
        values << like_pattern(filter.port) << like_pattern(filter.port);
    }
    if (!filter.label.empty()) {
        conditions << QStringLiteral("LOWER(label) LIKE ? ESCAPE '\\'");
        values << like_pattern(filter.label);
    }
    if (!filter.text.empty()) {
        conditions << QStringLiteral("(LOWER(label) LIKE ? ESCAPE '\\' OR LOWER(notes) LIKE ? ESCAPE '\\' "
                                     "OR LOWER(summary) LIKE ? ESCAPE '\\')");
        values << like_pattern(filter.text) << like_pattern(filter.text) << like_pattern(filter.text);
    }
    // `since` includes its moment and `until` stops before its bound, which time_bound() moves to
    // the next midnight for a bare date. A text that is no date throws std::invalid_argument
    // before the database is asked.
    for (const auto& [text, end_of_day] : {std::pair{&filter.since, false}, std::pair{&filter.until, true}}) {
        if (text->empty())
            continue;
        const auto bound = time_bound(*text, end_of_day);
        if (!bound)
            throw std::invalid_argument("'" + *text + "' is no date: give 2026-12-19 or 2026-12-19T08:30:00Z");
        conditions << (end_of_day ? QStringLiteral("started_at < ?") : QStringLiteral("started_at >= ?"));
        values << *bound;
    }
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    // Newest first; the id settles the order of runs that started at the same moment.
    sql += QStringLiteral(" ORDER BY started_at DESC, id DESC");
    // Zero or a negative limit means all matching runs.
    if (filter.limit > 0) {
        sql += QStringLiteral(" LIMIT ?");
        values << static_cast<qlonglong>(filter.limit);
    }
    QSqlDatabase db = QSqlDatabase::database(q(connection_), false);
    QSqlQuery query(db);
    // The rows are read once from front to back, so Qt need not keep those already passed.
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant& v : values)
        query.addBindValue(v);
    Failure failure;
    if (!run(query, &failure))
        failed(failure.why);
    std::vector<RunListing> runs;
    while (query.next()) {
        RunListing r;
        r.id = query.value(0).toLongLong();
        r.kind = s(query.value(1));
        r.started_at = s(query.value(2));
        r.duration_s = query.value(3).toDouble();
        r.machine = s(query.value(4));
        r.origin = s(query.value(5));
        r.label = s(query.value(6));
        r.notes = s(query.value(7));
        r.outcome = s(query.value(8));
        r.summary = s(query.value(9));
        r.tx_port = s(query.value(10));
        r.rx_port = s(query.value(11));
        r.radio = s(query.value(12));
        r.packet_count = query.value(13).toLongLong();
        runs.push_back(std::move(r));
    }
    return runs;
}

// Rebuilds the whole record from the five tables. An unknown id gives nullopt, while a database
// error throws, so a caller can tell the two apart.
std::optional<RunRecord> HistoryStore::load(long long id)
{
    QSqlDatabase db = QSqlDatabase::database(q(connection_), false);
    Failure failure;
    // Runs one SELECT for this id. A null pointer means it failed, with the reason in `failure`; a
    // query without rows is not a failure.
    const auto select = [&](const char* sql) {
        auto query = std::make_unique<QSqlQuery>(db);
        query->setForwardOnly(true);
        query->prepare(QString::fromLatin1(sql));
        query->addBindValue(id);
        if (!run(*query, &failure))
            query.reset();
        return query;
    };
    const auto fail = [&]() -> std::optional<RunRecord> { failed(failure.why); };
    auto head = select("SELECT kind, started_at, duration_s, program_version, machine, origin, label, notes, outcome, "
                       "fault, summary, baud FROM runs WHERE id = ?");
    if (!head)
        return fail();
    if (!head->next())
        return std::nullopt;
    RunRecord r;
    r.id = id;
    r.kind = s(head->value(0));
    r.started_at = s(head->value(1));
    r.duration_s = head->value(2).toDouble();
    r.program_version = s(head->value(3));
    r.machine = s(head->value(4));
    r.origin = s(head->value(5));
    r.label = s(head->value(6));
    r.notes = s(head->value(7));
    r.outcome = s(head->value(8));
    r.fault = s(head->value(9));
    r.summary = s(head->value(10));
    r.baud = head->value(11).toInt();

    auto ports = select("SELECT role, name, description, vid_pid, serial, latency_timer_ms FROM run_ports "
                        "WHERE run_id = ? ORDER BY position");
    if (!ports)
        return fail();
    while (ports->next()) {
        RunPort p{s(ports->value(0)), s(ports->value(1)), s(ports->value(2)), s(ports->value(3)), s(ports->value(4)), {}};
        // toInt() would turn NULL into 0, so the value is set only when there is one.
        if (!ports->value(5).isNull())
            p.latency_timer_ms = ports->value(5).toInt();
        r.ports.push_back(std::move(p));
    }
    auto values = select("SELECT section, name, text_value, number_value FROM run_values WHERE run_id = ? "
                         "ORDER BY section, position");
    if (!values)
        return fail();
    // The rows come sorted by section, then position, so each list fills in its saved order. A row
    // with some other section name is passed over.
    while (values->next()) {
        const QString section = values->value(0).toString();
        if (section == QStringLiteral("radio"))
            r.radio.emplace_back(s(values->value(1)), s(values->value(2)));
        else if (section == QStringLiteral("settings"))
            r.settings.emplace_back(s(values->value(1)), s(values->value(2)));
        else if (section == QStringLiteral("figures"))
            r.figures.emplace_back(s(values->value(1)), values->value(3).toDouble());
        else if (section == QStringLiteral("timing"))
            r.timing.emplace_back(s(values->value(1)), values->value(3).toDouble());
    }
    auto intervals = select("SELECT report, name, value FROM run_intervals WHERE run_id = ? ORDER BY report, position");
    if (!intervals)
        return fail();
    // Reports are stored from 0, so -1 matches none and the first row opens the first list. Rows
    // with reports 0, 0, 1 give two lists, of two figures and one.
    long long report = -1;
    while (intervals->next()) {
        if (intervals->value(0).toLongLong() != report) {
            report = intervals->value(0).toLongLong();
            r.intervals.emplace_back();
        }
        r.intervals.back().emplace_back(s(intervals->value(1)), intervals->value(2).toDouble());
    }
    // Sorted by position, the order the packets had when saved, and not by their number. The index
    // on (run_id, position) serves just this.
    auto packets = select("SELECT number, slice, fate, delay_ms, rssi_dbm FROM run_packets WHERE run_id = ? ORDER BY position");
    if (!packets)
        return fail();
    while (packets->next()) {
        PacketRecord p;
        p.number = packets->value(0).toLongLong();
        if (!packets->value(1).isNull())
            p.slice = packets->value(1).toLongLong();
        p.fate = s(packets->value(2));
        if (!packets->value(3).isNull())
            p.delay_ms = packets->value(3).toDouble();
        if (!packets->value(4).isNull())
            p.rssi_dbm = packets->value(4).toDouble();
        r.packets.push_back(std::move(p));
    }
    return r;
}

// A column name cannot be bound, so it goes into the SQL as it is: callers must pass a fixed name,
// as the two methods below do, and never a user's text. False means that no run has this id.
bool HistoryStore::set_text(long long id, const char* column, const std::string& value)
{
    QSqlDatabase db = QSqlDatabase::database(q(connection_), false);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE runs SET %1 = ? WHERE id = ?").arg(QString::fromLatin1(column)));
    query.addBindValue(q(value));
    query.addBindValue(id);
    Failure failure;
    if (!run(query, &failure))
        failed(failure.why);
    return query.numRowsAffected() > 0;
}

bool HistoryStore::set_label(long long id, const std::string& label)
{
    return set_text(id, "label", label);
}

bool HistoryStore::set_notes(long long id, const std::string& notes)
{
    return set_text(id, "notes", notes);
}

// The tables declare no foreign keys, so the database removes no child rows by itself; each table
// is cleared here, in one transaction.
bool HistoryStore::remove(long long id)
{
    QSqlDatabase db = QSqlDatabase::database(q(connection_), false);
    Failure failure;
    if (!begin(db, &failure))
        failed(failure.why);
    int removed = 0;
    for (const char* sql : {"DELETE FROM run_packets WHERE run_id = ?", "DELETE FROM run_intervals WHERE run_id = ?",
                            "DELETE FROM run_values WHERE run_id = ?", "DELETE FROM run_ports WHERE run_id = ?",
                            "DELETE FROM runs WHERE id = ?"}) {
        QSqlQuery query(db);
        query.prepare(QString::fromLatin1(sql));
        query.addBindValue(id);
        if (!run(query, &failure)) {
            rollback(db);
            failed(failure.why);
        }
        // Overwritten in each round, so after the loop it holds the count for runs, which is why
        // that statement must stay last. A run with 450 packets ends with 1, an unknown id with 0,
        // and so false.
        removed = query.numRowsAffected();
    }
    // Until the commit succeeds nothing is gone; if it fails, the rollback ends the transaction so
    // that the connection can begin another.
    if (!run(db, QStringLiteral("COMMIT"), &failure)) {
        rollback(db);
        failed(failure.why);
    }
    return removed > 0;
}

}  // namespace lora::history
