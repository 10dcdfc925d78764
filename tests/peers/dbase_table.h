// Table-format batches written by tests/peers/dbase/write_table.js, which
// uses a dBase writer from the npm registry: the tests describe the columns
// and records, the registry's writer lays out the file.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace peers {

struct TableColumn {
    std::string name;
    int size = 0;
};

struct TableSpec {
    std::vector<TableColumn> columns;  // character columns; the first is the code
    std::vector<std::vector<std::string>> records;
    std::vector<int> deleted;  // record indexes marked deleted
};

// Empty when the writer's npm package is installed (by the install step);
// otherwise what is missing.
std::string TableWriterMissing();

// Writes the table to path; false when the writer failed. report receives
// what the writer read back (its JSON line).
bool WriteTable(const std::string& path, const TableSpec& spec, std::string& report);

// The directory of write_table.js.
std::string TableWriterDirectory();

}  // namespace peers
