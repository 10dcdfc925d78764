// The rewrite of one stored transaction in its batch file: only that
// transaction's lines change, every other byte stays, and the copy beside
// the file takes its place only when the transaction was found.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/line_fields.h"
#include "search/batch_rewrite.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

const QByteArray kDate = "\"06-15-2026\"\r\n";
QByteArray Req(const char* invoice, const char* amount = "1.00") {
    return QByteArray("\"C1\",\"") + invoice + "\",\"4111111111111111\",\"3012\",\"" + amount +
           "\"\r\n";
}
QByteArray Ans(char status) {
    return QByteArray("\"06-15-2026\",\"12:00:01\",\"OK\",\"") + status +
           "1000\",\"<RCB>1\",\"000007\"\r\n";
}
const QByteArray kItem = "\"P0\",\"WIDGET\"\r\n";

}  // namespace

class BatchRewriteTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    QString Write(const QByteArray& content) {
        const QString path = dir_.filePath(QStringLiteral("nortraiv.000"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return path;
    }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    RewriteRequest Request(const QString& path, qint64 offset, RewriteMode mode) {
        RewriteRequest r;
        r.file = path;
        r.offset = offset;
        r.mode = mode;
        r.knownCode = [](const QString& code) { return code == "C1" || code == "C3"; };
        return r;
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
            RewriteRequest r = Request(path, head.size(), c.mode);
            r.replacement = QString::fromLatin1(Req("2"));
            QVERIFY(RewriteBatchRecord(r));
            // A replaced card record is written with its account scrambled,
            // keyed by its answer line, as the engine stores it.
            const QByteArray second =
                c.mode == RewriteMode::Replace
                    ? EncodeStoredAccounts(NormalizeRequestLine(r.replacement), QString::fromLatin1(Ans(c.before)))
                          .toLatin1()
                    : Req("2");
            if (c.mode == RewriteMode::Replace) QVERIFY(!second.contains("4111111111111111"));
            QCOMPARE(Read(path), head + second + Ans(c.after) + tail);
            QVERIFY(!QFile::exists(dir_.filePath("nortraiv.tmp")));
        }
    }

    // The rewritten batch holds card numbers: it is the owner's alone,
    // whether the old batch or a copy a crash left were readable by others.
    void rewrittenBatchIsOwnerOnly() {
        const QByteArray head = kDate + Req("1") + Ans('A');
        const QString path = Write(head + Req("2") + Ans('A'));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteGroup | QFileDevice::WriteOther;
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QFile stale(dir_.filePath(QStringLiteral("nortraiv.tmp")));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        QVERIFY(QFile::setPermissions(stale.fileName(), QFile::permissions(stale.fileName()) | QFileDevice::ReadOther));
        QVERIFY(RewriteBatchRecord(Request(path, head.size(), RewriteMode::Delete)));
        QCOMPARE(Read(path), head + Req("2") + Ans('D'));
        QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
    }

    // Two stored transactions with the same text: the offset decides.
    void sameTextToldApartByOffset() {
        const QByteArray first = kDate + Req("1") + Ans('A');
        const QString path = Write(first + Req("1") + Ans('A'));
        QVERIFY(RewriteBatchRecord(Request(path, first.size(), RewriteMode::Delete)));
        QCOMPARE(Read(path), first + Req("1") + Ans('D'));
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
        QVERIFY(RewriteBatchRecord(Request(path, head.size(), RewriteMode::Delete)));
        QCOMPARE(Read(path), head + Req("2") + after + tail);
        QVERIFY(RewriteBatchRecord(Request(path, head.size(), RewriteMode::Restore)));
        after.replace("\"D1000\"", "\"C1000\"");
        QCOMPARE(Read(path), head + Req("2") + after + tail);
    }

    // Delete and restore with line items on the page: the items belong to
    // a replacement only; every other byte stays.
    void lineItemsOnlyWhenReplacing() {
        for (RewriteMode mode : {RewriteMode::Delete, RewriteMode::Restore}) {
            const QByteArray head = kDate + Req("1") + Ans('A');
            const QByteArray tail = kItem + Ans('A') + Req("3") + Ans('A');
            const QString path = Write(head + Req("2") + Ans('A') + tail);
            RewriteRequest r = Request(path, head.size(), mode);
            r.hasLineItems = true;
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
        // At least fifty rewrites, and on until the appending has ended.
        int done = 0, tried = 0, status = 0;
        bool childEnded = false;
        RewriteMode last = RewriteMode::Delete;
        while (tried < kRewrites || !childEnded) {
            last = tried % 2 ? RewriteMode::Restore : RewriteMode::Delete;
            if (RewriteBatchRecord(Request(path, kDate.size(), last))) ++done;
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
        QByteArray expected =
            kDate + Req("1") + Ans(last == RewriteMode::Delete ? 'D' : 'C');
        for (int i = 0; i < kAppends; ++i)
            expected += Req(QByteArray::number(1000 + i).constData()) + Ans('A');
        QCOMPARE(Read(path), expected);
    }

    // No transaction at the offset (the file changed since the search), or
    // another one than was picked: the file stays as it was, the copy is
    // gone, and the rewrite is not reported done.
    void nothingAtTheOffset() {
        const QByteArray content = kDate + Req("1") + Ans('A');
        for (qint64 offset : {qint64(0), qint64(5), qint64(content.size()), qint64(99999)}) {
            const QString path = Write(content);
            QVERIFY(!RewriteBatchRecord(Request(path, offset, RewriteMode::Delete)));
            QCOMPARE(Read(path), content);
            QVERIFY(!QFile::exists(dir_.filePath("nortraiv.tmp")));
        }
        {
            const QString path = Write(content);
            RewriteRequest r = Request(path, kDate.size(), RewriteMode::Delete);
            r.expectedRequest = QString::fromLatin1(Req("2")).trimmed();
            QVERIFY(!RewriteBatchRecord(r));
            QCOMPARE(Read(path), content);
            r.expectedRequest = QString::fromLatin1(Req("1")).trimmed();
            QVERIFY(RewriteBatchRecord(r));
            QCOMPARE(Read(path), kDate + Req("1") + Ans('D'));
        }
        // No file named: nothing to do.
        QVERIFY(RewriteBatchRecord(Request(QStringLiteral("  "), 0, RewriteMode::Delete)));
        // A file that cannot be opened, or a copy that cannot be made.
        QVERIFY(!RewriteBatchRecord(Request(dir_.filePath("none.000"), 0, RewriteMode::Delete)));
        QVERIFY(!RewriteBatchRecord(Request("/nonexistent/dir/x.000", 0, RewriteMode::Delete)));
    }

    // An edited transaction replaces the old one as 22 quoted fields, its
    // old line items give way to the new ones, each with a short answer.
    void replaceWithLineItems() {
        const QByteArray head = kDate + Req("1") + Ans('A');
        const QString path = Write(head + Req("2") + Ans('A') + kItem + Ans('A') + kItem +
                                   Ans('A') + Req("3") + Ans('N'));
        RewriteRequest r = Request(path, head.size(), RewriteMode::Replace);
        QString wide = QStringLiteral("\"C1\",\"2\"");
        for (int i = 0; i < 30; ++i) wide += QStringLiteral(",\"f%1\"").arg(i);
        r.replacement = wide;
        r.hasLineItems = true;
        r.newLineItems = {QStringLiteral("\"P0\",\"GADGET\"")};
        QVERIFY(RewriteBatchRecord(r));
        const QString written = NormalizeRequestLine(wide);
        QCOMPARE(written.count(QStringLiteral("\",\"")), 21);
        QCOMPARE(GetQuotedField(written, 21, false), QStringLiteral("f19"));
        QCOMPARE(Read(path), head + written.toLatin1() +
                                 Ans('C').replace("\"A1000\"", "\"C1000\"") +
                                 NormalizeRequestLine("\"P0\",\"GADGET\"").toLatin1() +
                                 "\"06-15-2026\",\"12:00:01\",\"\",\"\",\"\",\"000007\"\n" +
                                 Req("3") + Ans('N'));
    }

    // In the offline file a deleted transaction leaves with its line items.
    void offlineDeleteRemovesTheTransaction() {
        const QByteArray first = Req("1");
        const QString path = Write(first + Req("2") + kItem + kItem + Req("3"));
        RewriteRequest r = Request(path, first.size(), RewriteMode::Delete);
        r.offline = true;
        r.hasLineItems = true;
        QVERIFY(RewriteBatchRecord(r));
        QCOMPARE(Read(path), first + Req("3"));
    }

    // Lines are copied whole, however long, and a last line without a line
    // end gets one.
    void longLinesStayWhole() {
        const QByteArray longLine = "\"X9\",\"" + QByteArray(900, 'z') + "\"\n";
        const QByteArray head = kDate + longLine + Req("1") + Ans('A');
        const QString path = Write(head + Req("2") + Ans('A') + "\"06-15-2026\"");
        QVERIFY(RewriteBatchRecord(Request(path, head.size(), RewriteMode::Delete)));
        QCOMPARE(Read(path), head + Req("2") + Ans('D') + "\"06-15-2026\"\n");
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
