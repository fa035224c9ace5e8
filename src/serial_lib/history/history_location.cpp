/*
 * Works out which database holds the history. A text that starts with a PostgreSQL scheme is taken
 * apart as a URL, and any other non-empty text is kept whole as an SQLite path. The environment
 * variable goes through the same parser, and the default path stands in when it is unset or empty.
 * A refusal comes back as a value with its reason, and no database is opened here.
 */
#include "serial_lib/history/history_location.h"

#include <QDir>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>

#include <cstdlib>

namespace lora::history {

std::string HistoryLocation::describe() const
{
    if (kind == Kind::sqlite)
        return path;
    std::string text = "postgresql://";
    if (!user.empty())
        text += user + "@";
    return text + host + ":" + std::to_string(port) + "/" + database;
}

Parsed<HistoryLocation> parse_history_location(const std::string& text)
{
    HistoryLocation where;
    const bool server = text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
    if (!server) {
        if (text.empty())
            return Refusal{"no history location given"};
        where.path = text;
        return where;
    }
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return Refusal{"'" + text + "' is not a server address such as postgresql://user@host:5432/database"};
    if (!url.password().isEmpty())
        return Refusal{"the history's server address carries a password: give it in PGPASSWORD or the password file "
                       "(~/.pgpass) instead"};
    QString database = url.path();
    if (database.startsWith('/'))
        database.remove(0, 1);
    // With the leading slash gone, "/lab" gives "lab"; "/" leaves nothing and "/a/b" still holds a
    // slash, so both are refused.
    if (database.isEmpty() || database.contains('/'))
        return Refusal{"'" + text + "' names no database: postgresql://user@host:5432/database"};
    where.kind = HistoryLocation::Kind::postgresql;
    where.user = url.userName().toStdString();
    where.host = url.host().toStdString();
    where.database = database.toStdString();
    where.port = url.port(5432);
    return where;
}

std::string default_history_path()
{
    // the generic folder, not the per-program one: the window and the command line share the file
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("lora-uart-tester/history.db")).toStdString();
}

Parsed<HistoryLocation> history_location_from_environment()
{
    const char* env = std::getenv("LORA_HISTORY_DB");
    if (!env || !*env) {
        HistoryLocation where;
        where.path = default_history_path();
        return where;
    }
    auto where = parse_history_location(env);
    // The prefix tells the user which setting to correct, since the parser's own reason names only
    // the text.
    if (!where)
        return Refusal{"LORA_HISTORY_DB: " + where.why()};
    return where;
}

bool driver_available(HistoryLocation::Kind kind)
{
    return QSqlDatabase::isDriverAvailable(kind == HistoryLocation::Kind::sqlite ? QStringLiteral("QSQLITE")
                                                                                 : QStringLiteral("QPSQL"));
}

std::string machine_name()
{
    return QSysInfo::machineHostName().toStdString();
}

}  // namespace lora::history
