// nvx_bench [SECTION...]: times the engine's fast paths and prints one table,
// each figure beside the figure of an outside tool doing the same work in the
// same run. Figures are medians of repeated rounds; nothing is asserted.
//
// A new section is a function that adds its rows to the table, listed below.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_table.h"

namespace bench {
void IsoSection(Table& table);
void BatchSearchSection(Table& table);
void BatchFilesSection(Table& table);
void EngineSection(Table& table);
void HostSection(Table& table);
void TransmitSection(Table& table);
void TransferSection(Table& table);
void PinPadSection(Table& table);
void ReportSection(Table& table);
void SettlementSection(Table& table);
void LargeSettlementSection(Table& table);
void TillsSection(Table& table);
void GuiSection(Table& table);
void JournalSection(Table& table);
}  // namespace bench

namespace {

struct Section {
    const char* name;
    void (*run)(bench::Table&);
};

const Section kSections[] = {
    {"iso8583", bench::IsoSection},
    {"batch", bench::BatchSearchSection},
    {"batchfiles", bench::BatchFilesSection},
    {"engine", bench::EngineSection},
    {"host", bench::HostSection},
    {"transmit", bench::TransmitSection},
    {"transfer", bench::TransferSection},
    {"pinpad", bench::PinPadSection},
    {"reports", bench::ReportSection},
    {"settlement", bench::SettlementSection},
    {"largesettlement", bench::LargeSettlementSection},
    {"tills", bench::TillsSection},
    {"gui", bench::GuiSection},
    {"journal", bench::JournalSection},
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> wanted(argv + 1, argv + argc);
    for (const std::string& w : wanted) {
        bool known = false;
        for (const Section& s : kSections) known = known || w == s.name;
        if (!known) {
            std::fprintf(stderr, "usage: nvx_bench [");
            for (const Section& s : kSections) std::fprintf(stderr, " %s", s.name);
            std::fprintf(stderr, " ]\n");
            return 2;
        }
    }
    bench::Table table;
    for (const Section& s : kSections) {
        bool run = wanted.empty();
        for (const std::string& w : wanted) run = run || w == s.name;
        if (!run) continue;
        std::fprintf(stderr, "nvx_bench: %s...\n", s.name);
        s.run(table);
    }
    table.Print();
    return 0;
}
