// The engine and the PIN-pad library loaded into one process, both with
// their symbols global: each library's serial-port functions work on its
// own port table and its own device.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "peers/pty_pair.h"
#include "support/eventually.h"

namespace {

// The engine counts bytes as unsigned, the PIN-pad library as int.
template <typename Count>
struct PortFunctions {
    int (*open)(int*, int*, const char*, int*, const char*) = nullptr;
    int (*write)(const char*, int, Count*) = nullptr;
    int (*read)(char*, int, Count*) = nullptr;
    int (*close)() = nullptr;

    explicit PortFunctions(void* library) {
        open = reinterpret_cast<decltype(open)>(::dlsym(library, "ComOpen"));
        write = reinterpret_cast<decltype(write)>(::dlsym(library, "ComWriteFile"));
        read = reinterpret_cast<decltype(read)>(::dlsym(library, "ComReadFile"));
        close = reinterpret_cast<decltype(close)>(::dlsym(library, "ComClose"));
    }
    bool Complete() const { return open && write && read && close; }
    // The first character that arrives; none when it never comes.
    char ReadOne() {
        char c = 0;
        Count n = 0;
        test::Eventually([&] {
            read(&c, 1, &n);
            return n != 0;
        });
        return c;
    }
};

TEST(TwoLibraries, EachLibrarysPortFunctionsUseItsOwnPort) {
    peers::PtyPair engineLine, padLine;
    ::setenv("NVX_COM1", engineLine.slavePath().c_str(), 1);
    ::setenv("NVX_COM2", padLine.slavePath().c_str(), 1);
    // Loaded in both orders in turn, so that neither library's names can
    // win for the other.
    for (bool engineFirst : {true, false}) {
        void* first = ::dlopen(engineFirst ? NVXDLL32_PATH : NVXAPI_PATH, RTLD_NOW | RTLD_GLOBAL);
        void* second = ::dlopen(engineFirst ? NVXAPI_PATH : NVXDLL32_PATH, RTLD_NOW | RTLD_GLOBAL);
        ASSERT_TRUE(first && second) << ::dlerror();
        PortFunctions<unsigned> engine(engineFirst ? first : second);
        PortFunctions<int> pad(engineFirst ? second : first);
        ASSERT_TRUE(engine.Complete() && pad.Complete());
        ASSERT_NE(reinterpret_cast<void*>(engine.open), reinterpret_cast<void*>(pad.open));

        int base = 0, baud = 9600, result = 99;
        engine.open(&base, &baud, "N", &result, "COM1016");
        ASSERT_EQ(result, 0);
        result = 99;
        pad.open(&base, &baud, "N", &result, "COM760");
        ASSERT_EQ(result, 0);
        unsigned n = 0;
        int m = 0;
        ASSERT_EQ(engine.write("ENGINE", 6, &n), 1);
        ASSERT_EQ(pad.write("PINPAD", 6, &m), 1);
        EXPECT_EQ(peers::ReadUntil(engineLine.master(), "ENGINE", 2000), "ENGINE");
        EXPECT_EQ(peers::ReadUntil(padLine.master(), "PINPAD", 2000), "PINPAD");
        ASSERT_TRUE(peers::WriteAllFd(engineLine.master(), "e"));
        ASSERT_TRUE(peers::WriteAllFd(padLine.master(), "p"));
        EXPECT_EQ(engine.ReadOne(), 'e');
        EXPECT_EQ(pad.ReadOne(), 'p');
        engine.close();
        pad.close();
        ::dlclose(second);
        ::dlclose(first);
    }
}

}  // namespace
