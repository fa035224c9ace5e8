// Unix side of pg_server.h: Debian's PostgreSQL server binaries, run as the "postgres" user when
// the tests run as root (the server refuses to run as root).

#include "pg_server.h"

#include "serial_lib/history/history_location.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace lora::test {

namespace {

// the newest server version's binaries folder, or empty
std::string server_bin()
{
    // Debian keeps each major version in its own subfolder, such as 15/bin and 16/bin.
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList entries = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Compares as numbers, since by name "9" would rank above "16". A folder name that is no whole
    // number counts as 0 and goes last.
    std::sort(entries.begin(), entries.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : entries) {
        const QString bin = versions.filePath(v + "/bin");
        // A version folder lacking either program is passed over for the next lower one.
        if (QFile::exists(bin + "/initdb") && QFile::exists(bin + "/pg_ctl"))
            return bin.toStdString();
    }
    return {};
}

// Binding to port 0 makes the kernel choose an unused loopback port, which getsockname then reads
// back. Returns 0 when a socket call fails. The port is free again once the socket closes, so it
// is a candidate and not a reservation.
int free_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// runs a server program (as "postgres" when this is root); false with its output in `why`
bool run_as_server_user(const std::string& program, const QStringList& args, std::string* why, int timeout_ms = 120000)
{
    QProcess p;
    // Error output joins standard output, so the readAll below puts both into `why`.
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (::geteuid() == 0)
        p.start(QStringLiteral("runuser"), QStringList{"-u", "postgres", "--", QString::fromStdString(program)} + args);
    else
        p.start(QString::fromStdString(program), args);
    if (!p.waitForStarted(10000)) {
        *why = program + " did not start";
        return false;
    }
    // A timeout, a crash and a non-zero exit code all count as failure.
    if (!p.waitForFinished(timeout_ms) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = program + " failed: " + p.readAll().toStdString();
        return false;
    }
    return true;
}

}  // namespace

// The checks run from driver to binaries to user, and the first one that fails gives the reason.
// The constructor relies on the last: as root, it looks up "postgres" again without testing for
// null.
std::string why_no_postgresql_server()
{
    if (!history::driver_available(history::HistoryLocation::Kind::postgresql))
        return "Qt's PostgreSQL driver (Debian package libqt6sql6-psql) is not installed";
    if (server_bin().empty())
        return "no PostgreSQL server binaries under /usr/lib/postgresql/*/bin (Debian package postgresql)";
    if (::geteuid() == 0 && !::getpwnam("postgres"))
        return "running as root, and there is no \"postgres\" user to run the server as";
    return {};
}

PgServer::PgServer()
{
    error_ = why_no_postgresql_server();
    if (!error_.empty())
        return;
    // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable buffer.
    QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/lora-pg-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error_ = "no temporary folder for the server";
        return;
    }
    // Set only once the folder exists; an empty folder_ tells the destructor that there is nothing
    // to remove.
    folder_ = pattern.toStdString();
    // mkdtemp gives access to the owner alone, so initdb running as "postgres" could not write
    // here without the change of owner.
    if (::geteuid() == 0) {
        const passwd* pg = ::getpwnam("postgres");
        if (::chown(folder_.c_str(), pg->pw_uid, pg->pw_gid) != 0) {
            error_ = "cannot hand the server's folder to the postgres user";
            return;
        }
    }
    const std::string bin = server_bin();
    const QString data = QString::fromStdString(folder_ + "/data");
    // Makes "lora" the superuser, the name url() and create_database() connect with, and trust
    // lets it in without a password. Syncing to disk is skipped because the data is thrown away.
    if (!run_as_server_user(bin + "/initdb", {"-D", data, "-U", "lora", "--auth=trust", "-E", "UTF8", "--no-sync"},
                            &error_))
        return;
    // another test's server may take the port between the look and the start: a few tries
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = free_port();
        // The Unix socket goes into the server's own folder through -k, away from the system-wide
        // socket directory. For port 54321 the options begin "-p 54321 -k /tmp/lora-pg-...".
        const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                                    .arg(port_)
                                    .arg(QString::fromStdString(folder_));
        std::string why;
        if (run_as_server_user(bin + "/pg_ctl", {"-D", data, "-o", options, "-l", QString::fromStdString(folder_ + "/server.log"), "-w", "-t", "120", "start"},
                               &why)) {
            // An earlier attempt may have left its message here, and running() is true only while
            // error_ is empty.
            error_.clear();
            return;
        }
        // After the fifth failure this last message stays as the reason.
        error_ = why;
    }
}

PgServer::~PgServer()
{
    if (folder_.empty())
        return;
    // The stop has to come before the folder is removed, as the server works in it. Immediate mode
    // skips the shutdown checkpoint, which would only save data about to be deleted.
    if (running()) {
        std::string why;
        run_as_server_user(server_bin() + "/pg_ctl",
                           {"-D", QString::fromStdString(folder_ + "/data"), "-m", "immediate", "-w", "stop"}, &why);
    }
    QDir(QString::fromStdString(folder_)).removeRecursively();
}

std::string PgServer::url(const std::string& database) const
{
    return "postgresql://lora@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

bool PgServer::create_database(const std::string& name)
{
    const std::string bin = server_bin();
    return run_as_server_user(bin + "/createdb",
                              {"-h", "127.0.0.1", "-p", QString::number(port_), "-U", "lora", QString::fromStdString(name)},
                              &error_);
}

}  // namespace lora::test
