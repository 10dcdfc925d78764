// The merchant table mrctable.gui: written as the layout says (compared
// with a table made by hand), read back, and read as absent when it is
// damaged or ends early, never past its end.
#include <QProcess>
#include <QTest>

#include "app/profile.h"
#include "app/resources.h"
#include "support/qtest_main.h"
#include "window_fixture.h"

using namespace nvx;

namespace {

QByteArray Golden() {
    QFile f(QStringLiteral(NVX_TEST_SOURCE_DIR) + "/fixtures/mrctable.gui");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList Codes(const XActionsArray* a, int list) {
    QStringList codes;
    for (int i = 0; a && i < a->GetCount(list); ++i) codes.append(a->GetAt(list, i));
    return codes;
}

QByteArray U16(int v) {
    return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char((v >> 8) & 0xFF));
}

QByteArray ShortText(const QByteArray& s) { return QByteArray(1, char(s.size())) + s; }

}  // namespace

class MerchantTableTest : public QObject {
    Q_OBJECT
    testsupport::ProgramWindow w;

    QString TablePath() const { return w.frame->MerchantTablePath(); }
    void PutTable(const QByteArray& bytes) {
        QFile f(TablePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    void ExpectAbsent(const QString& what) {
        QVERIFY2(w.frame->m_arrMerchants == QStringList{PlaceholderMerchant()}, qPrintable(what));
        QVERIFY2(w.frame->m_strMerchantNumber == PlaceholderMerchant(), qPrintable(what));
        QVERIFY2(w.frame->m_strMerchantName.isEmpty(), qPrintable(what));
        QVERIFY2(w.frame->m_mapMerchantActions.Keys().isEmpty(), qPrintable(what));
    }

  private slots:
    void initTestCase() {
        QVERIFY2(w.ok, qPrintable(w.error));
        QVERIFY(w.Open());
    }

    // The frame's table is byte for byte the one made by hand; the choices
    // of a merchant no longer in the list are left out.
    void writtenTableEqualsHandMade() {
        w.frame->m_arrMerchants = {"1111First Shop", "3333Third"};
        w.frame->m_mapMerchantActions.RemoveAllArrays();
        XActionsArray* first = w.frame->m_mapMerchantActions.GetOrCreate("1111");
        first->Add(0, "C1");
        first->Add(0, "C3");
        w.frame->m_mapMerchantActions.GetOrCreate("9999")->Add(0, "C1");
        XActionsArray* third = w.frame->m_mapMerchantActions.GetOrCreate("3333");
        third->Add(0, "C2");
        third->Add(1, "D1");
        w.frame->SaveMerchantTable();
        QProcess cmp;
        cmp.start("cmp",
                  {TablePath(), QStringLiteral(NVX_TEST_SOURCE_DIR) + "/fixtures/mrctable.gui"});
        QVERIFY(cmp.waitForFinished());
        QVERIFY2(cmp.exitCode() == 0, cmp.readAllStandardOutput().constData());
        // Nothing is left beside it.
        QCOMPARE(QDir(w.startDir()).entryList({"mrctable*"}, QDir::Files),
                 QStringList{"mrctable.gui"});
    }

    void handMadeTableLoads() {
        PutTable(Golden());
        w.frame->LoadMerchantTable();
        QCOMPARE(w.frame->m_arrMerchants, (QStringList{"1111First Shop", "3333Third"}));
        QCOMPARE(w.frame->m_strMerchantNumber, QStringLiteral("1111"));
        QCOMPARE(w.frame->m_strMerchantName, QStringLiteral("First Shop"));
        QCOMPARE(Codes(w.frame->m_mapMerchantActions.Find("1111"), 0), (QStringList{"C1", "C3"}));
        QCOMPARE(Codes(w.frame->m_mapMerchantActions.Find("3333"), 1), QStringList{"D1"});
    }

    // Every table that ends early, or runs on past its end, reads as none.
    void truncatedTableReadsAsAbsent() {
        const QByteArray golden = Golden();
        QVERIFY(!golden.isEmpty());
        for (qsizetype n = 0; n < golden.size(); ++n) {
            PutTable(golden.left(n));
            w.frame->LoadMerchantTable();
            ExpectAbsent(QStringLiteral("cut at %1").arg(n));
        }
        PutTable(golden + QByteArray(1, 'x'));
        w.frame->LoadMerchantTable();
        ExpectAbsent(QStringLiteral("one byte too many"));
    }

    void damagedTableReadsAsAbsent() {
        const QByteArray golden = Golden();
        const qsizetype className = golden.indexOf("XActionsArray");
        const qsizetype secondTag = golden.indexOf(QByteArray("\x01\x80", 2));
        const struct {
            const char* what;
            qsizetype at;
            QByteArray bytes;
        } cases[] = {
            {"another class name", className, "YActionsArray"},
            {"schema 2", className - 4, U16(2)},
            {"a class never seen", secondTag, U16(0x8002)},
            {"an object never seen", secondTag, U16(0x0007)},
            {"a list count beyond the end", className + 13, U16(0x7000)},
            {"a merchant text beyond the end", 2, QByteArray(1, char(0xF0))},
        };
        for (const auto& c : cases) {
            QByteArray bad = golden;
            bad.replace(c.at, c.bytes.size(), c.bytes);
            PutTable(bad);
            w.frame->LoadMerchantTable();
            ExpectAbsent(QString::fromLatin1(c.what));
        }
    }

    // The longer forms of a text and a reference to an object seen before
    // are read too.
    void longFormsAreRead() {
        const QByteArray name = "1234" + QByteArray(296, 'N');
        QByteArray table = U16(1) + QByteArray(1, char(0xFF)) + U16(name.size()) + name;
        table += U16(2);
        table += ShortText("1234") + U16(0xFFFF) + U16(1) + U16(13) + "XActionsArray";
        table += U16(1) + ShortText("C1") + U16(0) + U16(0);
        table += ShortText("5678") + U16(2);
        PutTable(table);
        w.frame->LoadMerchantTable();
        QCOMPARE(w.frame->m_arrMerchants, QStringList{QString::fromLatin1(name)});
        QCOMPARE(Codes(w.frame->m_mapMerchantActions.Find("5678"), 0), QStringList{"C1"});
    }

    // Without a table the list is the placeholder and the list of the
    // profile, cleaned: short entries and repeats of a number out.
    void profileListWithoutTable() {
        QFile::remove(TablePath());
        WriteProfileList(StringId(11630), StringId(11633), StringId(11632),
                         {" 1234Shop ", "1234Other", "12", "5678" + QString(60, 'x')});
        w.frame->LoadMerchantTable();
        QCOMPARE(w.frame->m_arrMerchants,
                 (QStringList{PlaceholderMerchant(), "1234Shop", "5678" + QString(40, 'x')}));
        QCOMPARE(w.frame->m_strMerchantNumber, PlaceholderMerchant());
        WriteProfileList(StringId(11630), StringId(11633), StringId(11632), {});
    }

    // A table that cannot be written is reported; the list stays.
    void failedWriteIsReported() {
        QFile::remove(TablePath());
        QVERIFY(QDir().mkpath(TablePath()));
        w.frame->m_arrMerchants = {"1111First Shop"};
        testsupport::RecordedBoxes boxes;
        w.frame->SaveMerchantTable();
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(boxes.boxes[0].text.startsWith(ResString(13452)));
        QVERIFY(boxes.boxes[0].text.size() > ResString(13452).size());
        QCOMPARE(w.frame->m_arrMerchants, QStringList{"1111First Shop"});
        QDir().rmdir(TablePath());
    }
};

NVX_ENGINE_QTEST(MerchantTableTest);

#include "test_merchant_table.moc"
