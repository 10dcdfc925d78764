// The rewrite of one stored transaction in its batch file, through the
// batch door: the record is named by the lines it had when the clerk picked
// it, only its lines change, every other byte stays as it stands now, and
// the change is refused, with the door's words, when the record is no
// longer as it was read, when a settlement holds the letter or when the
// batch's lock is held too long. A link is never followed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/line_fields.h"
#include "batchfile/batch_door.h"
#include "search/batch_rewrite.h"
#include "support/lock_holder.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

const QByteArray kDate = "\"06-15-2026\"\r\n";
QByteArray Req(const char* invoice, const char* amount = "1.00") {
    return QByteArray("\"C1\",\"") + invoice + "\",\"4111111111111111\",\"3012\",\"" + amount +
           "\"\r\n";
}
QByteArray Ans(char status, const char* reference = "000007") {
    return QByteArray("\"06-15-2026\",\"12:00:01\",\"OK\",\"") + status + "1000\",\"<RCB>1\",\"" +
           reference + "\"\r\n";
}
const QByteArray kItem = "\"P0\",\"WIDGET\"\r\n";

// A line the window writes, as the batch holds it: ended as the batch's
// records end.
QByteArray Written(const QString& line) {
    QByteArray b = line.toLatin1();
    while (b.endsWith('\n') || b.endsWith('\r')) b.chop(1);
    return b + "\r\n";
}

// A process of its own holding a lock file exclusively, as a settlement
// holds its letter (through the door's letter lock) or a stopped writer
// the batch's lock; let go when the object goes.
class LockHolder {
  public:
    LockHolder(const QString& path, bool letter) {
        int ready[2], done[2];
        if (::pipe(ready) != 0 || ::pipe(done) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(done[1]);
            const std::string name = QFile::encodeName(path).toStdString();
            bool held = false;
            nvx::batchfile::LetterLock lock, mark;
            int fd = -1;
            if (letter) {
                held = testsupport::TakeAsASettlement(lock, mark, name);
            } else {
                fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                held = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
            }
            const char said = held ? 'H' : 'F';
            (void)!::write(ready[1], &said, 1);
            char c = 0;
            (void)!::read(done[0], &c, 1);  // the test closes it: let go
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        done_ = done[1];
        char said = 0;
        held = pid_ > 0 && ::read(ready[0], &said, 1) == 1 && said == 'H';
        ::close(ready[0]);
    }
    ~LockHolder() {
        if (done_ >= 0) ::close(done_);
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
    }
    bool held = false;

  private:
    pid_t pid_ = -1;
    int done_ = -1;
};

}  // namespace

class BatchRewriteTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    QString Write(const QByteArray& content) {
        const QString path = dir_.filePath(QStringLiteral("nortraiv.000"));
        QFile::remove(path);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return path;
    }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The record as the clerk picked it: its lines as they were read.
    RewriteRequest Request(const QString& path, const QList<QByteArray>& lines, RewriteMode mode) {
        RewriteRequest r;
        r.file = path;
        r.mode = mode;
        for (QByteArray l : lines) {
            while (l.endsWith('\n') || l.endsWith('\r')) l.chop(1);
            r.recordLines.append(QString::fromLatin1(l));
        }
        r.knownCode = [](const QString& code) { return code == "C1" || code == "C3"; };
        return r;
    }
    // No file of the door's or of the old fixed name stays beside the batch.
    bool NothingLeftBeside() const {
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files))
            if (name.startsWith(QLatin1String("nortraiv.000.")) && !name.endsWith(".LCK"))
                return false;
        return true;
    }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Delete and restore touch one status letter; declines and referrals
    // keep theirs in every mode; every other byte stays.
    void statusOfOneTransaction() {
        const struct {
            char before;
            RewriteMode mode;
            char after;
        } cases[] = {
            {'A', RewriteMode::Delete, 'D'},  {'D', RewriteMode::Restore, 'C'},
            {'C', RewriteMode::Delete, 'D'},  {'C', RewriteMode::Restore, 'C'},
            {'A', RewriteMode::Restore, 'C'}, {'N', RewriteMode::Delete, 'N'},
            {'R', RewriteMode::Delete, 'R'},  {'V', RewriteMode::Restore, 'V'},
            {'N', RewriteMode::Replace, 'N'},
        };
        for (const auto& c : cases) {
            const QByteArray head = kDate + Req("1") + Ans('A') + kItem + Ans('A');
            const QByteArray tail = Req("3") + Ans('A');
            const QString path = Write(head + Req("2") + Ans(c.before) + tail);
            RewriteRequest r = Request(path, {Req("2"), Ans(c.before)}, c.mode);
            r.replacement = QString::fromLatin1(Req("2"));
            QString why;
            QVERIFY2(RewriteBatchRecord(r, &why), qPrintable(why));
            // A replaced card record is written with its account scrambled,
            // keyed by its answer line, as the engine stores it.
            const QByteArray second =
                c.mode == RewriteMode::Replace
                    ? Written(EncodeStoredAccounts(NormalizeRequestLine(r.replacement),
                                                   QString::fromLatin1(Ans(c.before))))
                    : Req("2");
            if (c.mode == RewriteMode::Replace) QVERIFY(!second.contains("4111111111111111"));
            QCOMPARE(Read(path), head + second + Ans(c.after) + tail);
            QVERIFY(NothingLeftBeside());
        }
    }

    // The rewritten batch holds card numbers: it is the owner's alone,
    // whether the old batch was readable by others or not.
    void rewrittenBatchIsOwnerOnly() {
        const QByteArray head = kDate + Req("1") + Ans('A');
        const QString path = Write(head + Req("2") + Ans('A'));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteGroup | QFileDevice::WriteOther;
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QVERIFY(RewriteBatchRecord(Request(path, {Req("2"), Ans('A')}, RewriteMode::Delete)));
        QCOMPARE(Read(path), head + Req("2") + Ans('D'));
        QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
    }

    // Two stored transactions with the same request: their answer lines
    // (the reference number) tell them apart.
    void sameRequestToldApartByItsAnswer() {
        const QByteArray first = kDate + Req("1") + Ans('A', "000007");
        const QString path = Write(first + Req("1") + Ans('A', "000008"));
        QVERIFY(
            RewriteBatchRecord(Request(path, {Req("1"), Ans('A', "000008")}, RewriteMode::Delete)));
        QCOMPARE(Read(path), first + Req("1") + Ans('D', "000008"));
    }

    // Another program appended to the batch and rewrote it since the clerk
    // picked the record (a record before it went, another came behind):
    // the record is found by its lines wherever it stands now, and every
    // other line stays as it stands now.
    void recordFoundByItsLinesWhereverItStandsNow() {
        const QString path = Write(kDate + Req("1") + Ans('A', "000001") + Req("2") +
                                   Ans('A', "000002") + Req("3") + Ans('A', "000003"));
        const RewriteRequest r = Request(path, {Req("3"), Ans('A', "000003")}, RewriteMode::Delete);
        const QByteArray now = kDate + Req("2", "100.00") + Ans('A', "000002") + Req("3") +
                               Ans('A', "000003") + Req("4") + Ans('A', "000004");
        Write(now);
        QString why;
        QVERIFY2(RewriteBatchRecord(r, &why), qPrintable(why));
        QByteArray expected = now;
        expected.replace(Ans('A', "000003"), Ans('D', "000003"));
        QCOMPARE(Read(path), expected);
    }

    // An answer text with a comma (and a doubled quote) inside its quotes:
    // the status letter is marked, the text kept.
    void commaInTheAnswerText() {
        const QByteArray head = kDate + Req("1") + Ans('A');
        const QByteArray tail = Req("3") + Ans('A');
        const QByteArray before =
            "\"06-15-2026\",\"12:00:01\",\"APPROVED, CODE 123456 \"\"X\"\"\",\"A1000\",\"\",\"7\"\r\n";
        QByteArray after = before;
        after.replace("\"A1000\"", "\"D1000\"");
        const QString path = Write(head + Req("2") + before + tail);
        QVERIFY(RewriteBatchRecord(Request(path, {Req("2"), before}, RewriteMode::Delete)));
        QCOMPARE(Read(path), head + Req("2") + after + tail);
        QByteArray restored = after;
        restored.replace("\"D1000\"", "\"C1000\"");
        QVERIFY(RewriteBatchRecord(Request(path, {Req("2"), after}, RewriteMode::Restore)));
        QCOMPARE(Read(path), head + Req("2") + restored + tail);
    }

    // Delete and restore of a record read with its line items: the items
    // belong to a replacement only; every other byte stays.
    void lineItemsOnlyWhenReplacing() {
        for (RewriteMode mode : {RewriteMode::Delete, RewriteMode::Restore}) {
            const QByteArray head = kDate + Req("1") + Ans('A');
            const QByteArray tail = kItem + Ans('A') + Req("3") + Ans('A');
            const QString path = Write(head + Req("2") + Ans('A') + tail);
            RewriteRequest r = Request(path, {Req("2"), Ans('A'), kItem, Ans('A')}, mode);
            r.newLineItems = {QStringLiteral("\"P0\",\"GADGET\"")};
            QVERIFY(RewriteBatchRecord(r));
            QCOMPARE(Read(path), head + Req("2") +
                                     Ans(mode == RewriteMode::Delete ? 'D' : 'C') + tail);
        }
    }

    // A second process appends under the batch's lock, as the engine does,
    // while this one rewrites a transaction again and again: every
    // appended line is there afterwards, whole and in order.
    void appendsDuringRewritesAreKept() {
        const QByteArray head = kDate + Req("1") + Ans('A');
        const QString path = Write(head);
        constexpr int kAppends = 500;
        constexpr int kRewrites = 50;
        const QByteArray lockName = QFile::encodeName(path + ".LCK");
        const QByteArray batchName = QFile::encodeName(path);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            for (int i = 0; i < kAppends; ++i) {
                const int lock = ::open(lockName.constData(), O_RDWR | O_CREAT, 0644);
                if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ::_exit(2);
                const int fd = ::open(batchName.constData(), O_WRONLY | O_APPEND);
                const QByteArray lines = Req(QByteArray::number(1000 + i).constData()) + Ans('A');
                if (fd < 0 || ::write(fd, lines.constData(), size_t(lines.size())) != lines.size())
                    ::_exit(3);
                ::close(fd);
                ::close(lock);
            }
            ::_exit(0);
        }
        // At least fifty rewrites, and on until the appending has ended;
        // each names the record by its lines as they stand after the last.
        int done = 0, tried = 0, status = 0;
        bool childEnded = false;
        char now = 'A';
        while (tried < kRewrites || !childEnded) {
            const RewriteMode mode = tried % 2 ? RewriteMode::Restore : RewriteMode::Delete;
            if (RewriteBatchRecord(Request(path, {Req("1"), Ans(now)}, mode))) {
                ++done;
                now = mode == RewriteMode::Delete ? 'D' : 'C';
            }
            ++tried;
            if (!childEnded) {
                const pid_t ended = ::waitpid(child, &status, WNOHANG);
                QVERIFY(ended >= 0);
                childEnded = ended == child;
            }
        }
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(done, tried);
        QByteArray expected = kDate + Req("1") + Ans(now);
        for (int i = 0; i < kAppends; ++i)
            expected += Req(QByteArray::number(1000 + i).constData()) + Ans('A');
        QCOMPARE(Read(path), expected);
    }

    // The record is no longer as it was read (another program changed its
    // status, changed or took it out, or cut the batch short in it), or
    // what was read is no record of the form set: the file stays byte for
    // byte, nothing is left beside it, and the clerk is told why.
    void recordNoLongerAsItWasRead() {
        const QByteArray content = kDate + Req("1") + Ans('A') + Req("2") + Ans('A');
        const struct {
            const char* what;
            QList<QByteArray> lines;
            QByteArray file;
        } cases[] = {
            {"status changed meanwhile", {Req("2"), Ans('D')}, content},
            {"request changed meanwhile", {Req("2", "2.00"), Ans('A')}, content},
            {"taken out", {Req("3"), Ans('A')}, content},
            {"settled: the batch begun anew", {Req("2"), Ans('A')}, kDate + Req("4") + Ans('A')},
            {"its answer cut short", {Req("2"), Ans('A')}, content.chopped(2)},
            {"not read at all", {}, content},
            {"no record of the form set", {kItem, Ans('A')}, content + kItem + Ans('A')},
        };
        for (const auto& c : cases) {
            const QString path = Write(c.file);
            QString why;
            QVERIFY2(!RewriteBatchRecord(Request(path, c.lines, RewriteMode::Delete), &why),
                     c.what);
            QCOMPARE(Read(path), c.file);
            QVERIFY2(why.startsWith(QLatin1String("record no longer as it was found")),
                     qPrintable(QLatin1String(c.what) + ": " + why));
            QVERIFY2(NothingLeftBeside(), c.what);
        }
        // No file named: nothing to do.
        QVERIFY(RewriteBatchRecord(Request(QStringLiteral("  "), {}, RewriteMode::Delete)));
        // A file that is not there, or whose directory is not.
        for (const QString& path :
             {dir_.filePath("none.000"), QStringLiteral("/nonexistent/dir/x.000")}) {
            QString why;
            QVERIFY(!RewriteBatchRecord(Request(path, {Req("1"), Ans('A')}, RewriteMode::Delete),
                                        &why));
            QVERIFY2(!why.isEmpty(), qPrintable(path));
            QVERIFY(!QFile::exists(path));
        }
    }

    // A settlement holds the letter, or waits for it, in another process;
    // or a writer stopped inside its change holds the batch's lock past the
    // wait. The change is refused with the door's words and the batch stays
    // byte for byte; once the lock goes, the same change is made.
    void refusedWhileTheLetterOrTheBatchIsHeld() {
        const QByteArray content = kDate + Req("1") + Ans('A');
        const struct {
            const char* lockFile;
            bool letter;
            const char* why;
        } cases[] = {
            {"nortraiv.SLK", true, "BATCH LOCKED: nortraiv.SLK a settlement holds the letter"},
            {"nortraiv.SLW", true, "BATCH LOCKED: nortraiv.SLW a settlement holds the letter"},
            {"nortraiv.000.LCK", false,
             "BATCH LOCKED: nortraiv.000.LCK held by another program for more than"},
        };
        nvx::batchfile::SetLockWaitMs(300);
        for (const auto& c : cases) {
            const QString path = Write(content);
            {
                LockHolder holder(dir_.filePath(QLatin1String(c.lockFile)), c.letter);
                QVERIFY2(holder.held, c.lockFile);
                for (RewriteMode mode :
                     {RewriteMode::Delete, RewriteMode::Restore, RewriteMode::Replace}) {
                    RewriteRequest r = Request(path, {Req("1"), Ans('A')}, mode);
                    r.replacement = QString::fromLatin1(Req("1", "5.00"));
                    QString why;
                    QVERIFY2(!RewriteBatchRecord(r, &why), c.lockFile);
                    QVERIFY2(why.startsWith(QLatin1String(c.why)), qPrintable(why));
                    QCOMPARE(Read(path), content);
                }
            }
            QVERIFY(RewriteBatchRecord(Request(path, {Req("1"), Ans('A')}, RewriteMode::Delete)));
            QCOMPARE(Read(path), kDate + Req("1") + Ans('D'));
        }
        nvx::batchfile::SetLockWaitMs(0);
    }

    // A link planted where an older window wrote its copy ("<batch>.tmp"),
    // or under the batch's own name: nothing is written through it, the
    // file it points at stays as it was, and the link stays a link. The
    // rewrite goes on beside the first; the second is refused.
    void linksAreNeverFollowed() {
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QByteArray kept = kDate + Req("9") + Ans('A');
        const QByteArray content = kDate + Req("1") + Ans('A');
        const QString victim = elsewhere.filePath(QStringLiteral("victim.000"));
        for (const char* linkName : {"nortraiv.tmp", "nortraiv.000"}) {
            const bool batchIsLink = QByteArray(linkName) == "nortraiv.000";
            QFile::remove(victim);
            {
                QFile v(victim);
                QVERIFY(v.open(QIODevice::WriteOnly));
                v.write(batchIsLink ? kept : QByteArray("kept\r\n"));
            }
            const QString path = Write(content);
            const QString link = dir_.filePath(QLatin1String(linkName));
            QFile::remove(link);
            QVERIFY(QFile::link(victim, link));
            QString why;
            const bool done = RewriteBatchRecord(
                Request(path, {batchIsLink ? Req("9") : Req("1"), Ans('A')}, RewriteMode::Delete),
                &why);
            QCOMPARE(done, !batchIsLink);
            QCOMPARE(Read(victim), batchIsLink ? kept : QByteArray("kept\r\n"));
            QVERIFY2(QFileInfo(link).isSymLink(), linkName);
            if (!batchIsLink)
                QCOMPARE(Read(path), kDate + Req("1") + Ans('D'));
            else
                QVERIFY2(!why.isEmpty(), linkName);
            QFile::remove(link);
        }
    }

    // An edited transaction replaces the old one as 22 quoted fields, its
    // old line items give way to the new ones, each with a short answer.
    void replaceWithLineItems() {
        const QByteArray head = kDate + Req("1") + Ans('A');
        const QString path = Write(head + Req("2") + Ans('A') + kItem + Ans('A') + kItem +
                                   Ans('A') + Req("3") + Ans('N'));
        RewriteRequest r = Request(path, {Req("2"), Ans('A'), kItem, Ans('A'), kItem, Ans('A')},
                                   RewriteMode::Replace);
        QString wide = QStringLiteral("\"C1\",\"2\"");
        for (int i = 0; i < 30; ++i) wide += QStringLiteral(",\"f%1\"").arg(i);
        r.replacement = wide;
        r.newLineItems = {QStringLiteral("\"P0\",\"GADGET\"")};
        QVERIFY(RewriteBatchRecord(r));
        const QString written = NormalizeRequestLine(wide);
        QCOMPARE(written.count(QStringLiteral("\",\"")), 21);
        QCOMPARE(GetQuotedField(written, 21, false), QStringLiteral("f19"));
        QCOMPARE(Read(path), head + Written(written) + Ans('C') +
                                 Written(NormalizeRequestLine("\"P0\",\"GADGET\"")) +
                                 "\"06-15-2026\",\"12:00:01\",\"\",\"\",\"\",\"000007\"\r\n" +
                                 Req("3") + Ans('N'));
    }

    // In the offline file a deleted transaction leaves with its line items.
    void offlineDeleteRemovesTheTransaction() {
        const QByteArray first = Req("1");
        const QString path = Write(first + Req("2") + kItem + kItem + Req("3"));
        RewriteRequest r = Request(path, {Req("2"), kItem, kItem}, RewriteMode::Delete);
        r.offline = true;
        QVERIFY(RewriteBatchRecord(r));
        QCOMPARE(Read(path), first + Req("3"));
    }

    // Long lines stay whole, and a last line that a crash cut short is
    // kept as it stands, as every other line the change does not name.
    void longLinesStayWhole() {
        const QByteArray longLine = "\"X9\",\"" + QByteArray(900, 'z') + "\"\n";
        const QByteArray head = kDate + longLine + Req("1") + Ans('A');
        const QString path = Write(head + Req("2") + Ans('A') + "\"06-15-2026\"");
        QVERIFY(RewriteBatchRecord(Request(path, {Req("2"), Ans('A')}, RewriteMode::Delete)));
        QCOMPARE(Read(path), head + Req("2") + Ans('D') + "\"06-15-2026\"");
    }

    void markAnswerLine() {
        const struct {
            const char* line;
            char mark;
            const char* after;
        } cases[] = {
            {R"("d","t","r","A1","x")", 'D', R"("d","t","r","D1","x")"},
            {R"("d","t","r","D1")", 'C', R"("d","t","r","C1")"},
            {R"("d","t","r","C1")", 'C', R"("d","t","r","C1")"},
            {R"("d","t","r","C1")", 'D', R"("d","t","r","D1")"},
            {R"("d","t","r","N1")", 'D', R"("d","t","r","N1")"},
            {R"("d","t","r")", 'D', R"("d","t","r")"},
            {R"("d","t","r",)", 'D', R"("d","t","r",)"},
            {R"("d","t","OK, 12","A1")", 'D', R"("d","t","OK, 12","D1")"},
            {R"("d","t","say ""A, B""","A1")", 'D', R"("d","t","say ""A, B""","D1")"},
            {R"("d","t","r,")", 'D', R"("d","t","r,")"},
            {R"("d","t","r","")", 'D', R"("d","t","r","")"},
            {"", 'D', ""},
        };
        for (const auto& c : cases) {
            QString line = QLatin1String(c.line);
            MarkAnswerLine(line, QChar(c.mark));
            QCOMPARE(line, QLatin1String(c.after));
        }
    }
};

NVX_QTEST(BatchRewriteTest);
#include "test_batch_rewrite.moc"
