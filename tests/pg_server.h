#pragma once

// A PostgreSQL server of the test's own: a new cluster in a temporary folder, on a free port of
// the loopback, stopped and removed again at the end. Where the platform has no server binaries
// (or no Qt PostgreSQL driver), LORA_SKIP_WITHOUT(Needs::postgresql_server) skips first.

#include <string>

namespace lora::test {

class PgServer {
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    bool running() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // "postgresql://lora@127.0.0.1:<port>/<database>"; the cluster trusts the loopback
    std::string url(const std::string& database = "postgres") const;
    // makes a database on the server; false with why in error()
    bool create_database(const std::string& name);

private:
    std::string folder_, error_;
    int port_ = 0;
};

// why this machine cannot start a server for the tests; empty when it can
std::string why_no_postgresql_server();

}  // namespace lora::test
