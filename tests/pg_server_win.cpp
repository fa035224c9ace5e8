// Windows side of pg_server.h: the tests run under Wine, with no PostgreSQL server of their own.

#include "pg_server.h"

namespace lora::test {

std::string why_no_postgresql_server()
{
    return "no PostgreSQL server to start under Wine (and the static Windows build has no PostgreSQL driver)";
}

PgServer::PgServer() : error_(why_no_postgresql_server()) {}
PgServer::~PgServer() = default;
std::string PgServer::url(const std::string&) const { return {}; }
bool PgServer::create_database(const std::string&) { return false; }

}  // namespace lora::test
