// Qt's SQLite driver asks SQLite, for every column of a result, which table the column comes
// from (sqlite3_column_table_name16). SQLite has that function only when it is built with its
// column metadata (SQLITE_ENABLE_COLUMN_METADATA); the static Qt of the Windows build links an
// SQLite built without it. Linked into the programs only then (see the top CMakeLists.txt), this
// answers as SQLite itself does for a column that comes from no table, an expression: no table.
// The driver then leaves each field's table name empty; the history reads its columns by name
// and never asks a field's table, so nothing it stores or reads changes.

struct sqlite3_stmt;

extern "C" const void* sqlite3_column_table_name16(sqlite3_stmt*, int)
{
    return nullptr;
}
