// Shared set-up of the ISO 8583 tests: a fresh engine whose program directory
// holds the definition files of the fixtures and the reference definition.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/comms_trace.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "setup/iso8583_message.h"
#include "support/temp_dir.h"

namespace test {

// The loop variable is unsigned so that bytes from 0x80 up give an index of 0 to 15 after the
// shift; byte 0xA5 becomes "A5".
inline std::string Hex(const std::string& bytes) {
    static const char d[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Reads two digits per byte and drops an odd last digit; a pair that does not start with a number
// makes std::stoi throw.
inline std::string Unhex(const std::string& hex) {
    std::string out;
    // Adding to i rather than subtracting from size() keeps an empty string from wrapping the
    // unsigned bound.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

class IsoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        nvx::ResetEngineForTests();
        namespace fs = std::filesystem;
        for (const auto& e :
             fs::directory_iterator(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures")) {
            // rfind from position 0 is a prefix test, so other fixtures stay out of the program
            // directory.
            if (e.path().filename().string().rfind("ISO8583", 0) == 0)
                fs::copy_file(e.path(), dir.file(e.path().filename()),
                              fs::copy_options::overwrite_existing);
        }
        // Copied last, so the reference definition replaces a fixture of the same name.
        fs::copy_file(std::string(NVX_DATA_DIR) + "/ISO8583R.TXT", dir.file("ISO8583R.TXT"),
                      fs::copy_options::overwrite_existing);
        nvx::ProcStore(dir.path(), nvx::ProgramDir);
        // The engine log goes to the trace file of the data path.
        nvx::ProcStore(dir.path() + "/NVX.", nvx::DataPath);
        nvx::ProcStoreNum(2, nvx::DebugMode);
    }

    // The engine log written so far.
    std::string LogText() {
        const std::string name = nvx::CommsTraceFileName();
        // No trace file name yet counts as an empty log, as does a file that cannot be opened.
        if (name.empty()) return std::string();
        std::ifstream in(name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void TearDown() override { nvx::ResetEngineForTests(); }

    // Registers a letter for an index.
    void Use(int index, const std::string& letter) {
        std::string msg, v = letter;
        nvx::IsoMessageField(index, nvx::kIsoRegister, msg, v);
    }
    // The negated field number asks for a write, where Get passes it positive to read; msg is
    // changed in place.
    void Put(std::string& msg, int field, const std::string& value, int index = 0) {
        std::string v = value;
        nvx::IsoMessageField(index, -field, msg, v);
    }
    std::string Get(const std::string& msg, int field, int index = 0) {
        // Starting from "stale" exposes a read that leaves the value untouched instead of setting
        // it.
        std::string m = msg, v = "stale";
        nvx::IsoMessageField(index, field, m, v);
        EXPECT_EQ(m, msg) << "a read changed the message";
        return v;
    }
    // Passes op through unchanged and returns only the value; changes to the message copy are
    // dropped unchecked.
    std::string Convert(const std::string& msg, int op, int index = 0) {
        std::string m = msg, v;
        nvx::IsoMessageField(index, op, m, v);
        return v;
    }

    // Destroyed with the fixture, after TearDown has reset the engine that was pointed at this
    // directory.
    TempDir dir;
};

}  // namespace test
