// The one open of the files the engine keeps in shared directories: a link
// or anything but a regular file under the name is refused, reported and
// left as it is; a pipe is never waited on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/regular_file.h"
#include "platform/regular_file_stream.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace {

using platform::Refusal;

struct Reported {
    std::string path;
    Refusal why;
};

std::vector<Reported>& ReportedNames() {
    static std::vector<Reported> names;
    return names;
}

void RecordRefusal(const std::string& path, Refusal why) { ReportedNames().push_back({path, why}); }

// The refusals are heard by the test for as long as it runs.
class RegularFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ReportedNames().clear();
        before_ = platform::SetRefusalReporter(&RecordRefusal);
        test::WriteFile("victim", "the user's own file\n");
        ASSERT_EQ(::chmod("victim", 0640), 0);
    }
    void TearDown() override { platform::SetRefusalReporter(before_); }
    static std::string Read(const std::string& path) {
        return platform::ReadWholeFile(path).value_or("<none>");
    }
    static mode_t Mode(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }

    test::TempDir dir;
    platform::RefusalReporter before_ = nullptr;
};

enum class Under { File, LinkToFile, LinkToNothing, Pipe, Socket };

TEST_F(RegularFile, ALinkOrAnythingButAFileIsRefusedInEveryOpenMode) {
    struct OpenMode {
        const char* what;
        int flags;
    } const modes[] = {
        {"read", O_RDONLY},
        {"write", O_WRONLY | O_CREAT | O_TRUNC},
        {"append", O_WRONLY | O_CREAT | O_APPEND},
        {"update", O_RDWR | O_CREAT},
        {"new", O_WRONLY | O_CREAT | O_EXCL},
    };
    struct Case {
        const char* what;
        Under under;
        Refusal refusal;  // None: opened
    } const cases[] = {
        {"a regular file", Under::File, Refusal::None},
        {"a link to a file", Under::LinkToFile, Refusal::SymbolicLink},
        {"a link to nothing", Under::LinkToNothing, Refusal::SymbolicLink},
        {"a pipe", Under::Pipe, Refusal::NotRegularFile},
        {"a socket", Under::Socket, Refusal::NotRegularFile},
    };
    for (const OpenMode& m : modes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(m.what) + " of " + c.what);
            ReportedNames().clear();
            ::unlink("name");
            int listener = -1;
            switch (c.under) {
                case Under::File:
                    test::WriteFile("name", "old\n");
                    break;
                case Under::LinkToFile:
                    ASSERT_EQ(::symlink("victim", "name"), 0);
                    break;
                case Under::LinkToNothing:
                    ASSERT_EQ(::symlink("missing", "name"), 0);
                    break;
                case Under::Pipe:
                    ASSERT_EQ(::mkfifo("name", 0666), 0);
                    break;
                case Under::Socket: {
                    listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
                    sockaddr_un a{};
                    a.sun_family = AF_UNIX;
                    std::snprintf(a.sun_path, sizeof a.sun_path, "name");
                    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
                    break;
                }
            }
            Refusal why = Refusal::None;
            const int fd = platform::OpenRegularFile("name", m.flags, &why);
            if (listener >= 0) ::close(listener);
            EXPECT_EQ(why, c.refusal);
            if (c.refusal == Refusal::None) {
                // Only "new" finds the file in its way.
                EXPECT_EQ(fd >= 0, (m.flags & O_EXCL) == 0);
                EXPECT_TRUE(ReportedNames().empty());
            } else {
                EXPECT_EQ(fd, -1);
                EXPECT_EQ(errno, c.refusal == Refusal::SymbolicLink ? ELOOP : EPERM);
                ASSERT_EQ(ReportedNames().size(), 1u);
                EXPECT_EQ(ReportedNames()[0].path, "name");
                EXPECT_EQ(ReportedNames()[0].why, c.refusal);
            }
            if (fd >= 0) ::close(fd);
            // What a link names is as it was, and a link to nothing made
            // nothing.
            EXPECT_EQ(Read("victim"), "the user's own file\n");
            EXPECT_EQ(Mode("victim"), 0640u);
            EXPECT_EQ(::access("missing", F_OK), -1);
        }
    }
}

TEST_F(RegularFile, AFileItMakesIsTheUsersAloneAndItsDescriptorBlocksAndIsNotInherited) {
    const mode_t mask = ::umask(0);
    const int fd = platform::OpenRegularFile("made", O_WRONLY | O_CREAT | O_APPEND);
    ::umask(mask);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Mode("made"), 0600u);
    const int status = ::fcntl(fd, F_GETFL);
    EXPECT_EQ(status & O_NONBLOCK, 0);
    EXPECT_NE(status & O_APPEND, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
    // A file that is there keeps its mode; a trace is made the user's alone.
    const int kept = platform::OpenRegularFile("victim", O_WRONLY | O_APPEND);
    ASSERT_GE(kept, 0);
    EXPECT_EQ(Mode("victim"), 0640u);
    platform::KeepOwnerOnly(kept);
    EXPECT_EQ(Mode("victim"), 0600u);
    ::close(kept);
}

TEST_F(RegularFile, ADirectoryFailsAsItAlwaysDid) {
    ASSERT_EQ(::mkdir("folder", 0700), 0);
    EXPECT_EQ(platform::OpenRegularFile("folder", O_WRONLY | O_APPEND | O_CREAT), -1);
    EXPECT_EQ(errno, EISDIR);
    const int fd = platform::OpenRegularFile("folder", O_RDONLY);
    ASSERT_GE(fd, 0);
    char c;
    EXPECT_EQ(::read(fd, &c, 1), -1);
    ::close(fd);
    EXPECT_TRUE(ReportedNames().empty());
}

// The readers and writers built on it: the whole-file reader, the streams,
// and the write beside a file that is renamed over it, whose file beside
// is never written through a link left under its name.
TEST_F(RegularFile, ReadersStreamsAndRewritesRefuseWhatTheOpenRefuses) {
    ASSERT_EQ(::symlink("victim", "link"), 0);
    ASSERT_EQ(::mkfifo("pipe", 0666), 0);
    EXPECT_FALSE(platform::ReadWholeFile("link"));
    EXPECT_FALSE(platform::ReadWholeFile("pipe"));
    platform::InFile in("link");
    EXPECT_FALSE(in);
    EXPECT_FALSE(in.is_open());
    platform::OutFile out("pipe", std::ios::app);
    EXPECT_FALSE(out.is_open());
    EXPECT_EQ(ReportedNames().size(), 4u);

    platform::OutFile written("plain.txt");
    ASSERT_TRUE(written.is_open());
    written << "one\n";
    written.close();
    written.open("plain.txt", std::ios::app);
    written << "two\n";
    written.close();
    platform::InFile back("plain.txt");
    std::string line, all;
    while (std::getline(back, line)) all += line + "|";
    EXPECT_EQ(all, "one|two|");

    ASSERT_EQ(::symlink("victim", "target.txt.nvxtmp"), 0);
    EXPECT_TRUE(platform::WriteFileAtomic("target.txt", "new content\n"));
    EXPECT_EQ(Read("target.txt"), "new content\n");
    EXPECT_EQ(Mode("target.txt"), 0600u);
    // A link under the target's own name is replaced, not followed.
    EXPECT_TRUE(platform::WriteFileAtomic("link", "replaced\n"));
    struct stat st {};
    ASSERT_EQ(::lstat("link", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(Mode("link"), 0600u);
    EXPECT_EQ(Read("victim"), "the user's own file\n");
    EXPECT_EQ(Mode("victim"), 0640u);
}

}  // namespace
