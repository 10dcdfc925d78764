/*
 * Writes a table by describing it as JSON and running a Node script on it through the shell. The
 * JSON goes in through a temporary file beside the table and the script's report comes back
 * through another; both are removed afterwards.
 */
#include "peers/dbase_table.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "peers/node_package.h"

namespace peers {

namespace {

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        // Closes the quotes, adds an escaped quote and opens them again, so it's becomes
        // 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

std::string JsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string TableWriterDirectory() { return std::string(NVX_PEERS_SOURCE_DIR) + "/dbase"; }

std::string TableWriterMissing() { return MissingNodePackage(TableWriterDirectory(), "dbffile"); }

bool WriteTable(const std::string& path, const TableSpec& spec, std::string& report) {
    std::string json = "{\"fields\":[";
    for (size_t i = 0; i < spec.columns.size(); ++i) {
        if (i) json += ",";
        json += "{\"name\":" + JsonText(spec.columns[i].name) + ",\"type\":\"C\",\"size\":" +
                std::to_string(spec.columns[i].size) + "}";
    }
    json += "],\"records\":[";
    for (size_t r = 0; r < spec.records.size(); ++r) {
        if (r) json += ",";
        json += "{";
        // A record shorter than the columns leaves its last fields out of the object, and values
        // beyond the last column are ignored.
        for (size_t i = 0; i < spec.columns.size() && i < spec.records[r].size(); ++i) {
            if (i) json += ",";
            json += JsonText(spec.columns[i].name) + ":" + JsonText(spec.records[r][i]);
        }
        json += "}";
    }
    json += "],\"deleted\":[";
    for (size_t i = 0; i < spec.deleted.size(); ++i) json += (i ? "," : "") + std::to_string(spec.deleted[i]);
    json += "]}";
    const std::string specPath = path + ".json";
    const std::string reportPath = path + ".report";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the script reads it.
    std::ofstream(specPath, std::ios::binary) << json;
    const std::string cmd = "node " + Quote(TableWriterDirectory() + "/write_table.js") + " " + Quote(path) +
                            " <" + Quote(specPath) + " >" + Quote(reportPath);
    const int rc = std::system(cmd.c_str());
    std::ifstream in(reportPath);
    std::getline(in, report);
    std::remove(specPath.c_str());
    std::remove(reportPath.c_str());
    // A script ended by a signal and a shell that cannot find node (status 127) both count as
    // failure.
    return WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

}  // namespace peers
