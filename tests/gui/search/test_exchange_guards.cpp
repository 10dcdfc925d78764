// What the export and the import keep safe, on the started program: a fresh
// demonstration copy in training, whose engine a real "I1" started; the
// clerk reaches both through the frame's commands (31912, 31911). An export
// of an empty batch says so and writes nothing; an export never writes over
// one of the program's files (the open batch, its twin, the settings, the
// offline file, the installment schedules, the customer files, the forms,
// the logs, the engine's journal, or a link to one of them), which stay
// byte for byte; the
// columns go into the file in the order the clerk puts them. The program's
// own export imports back as it is, its column-name row naming the columns;
// rows the batches or the offline file hold already go in again only when
// the clerk says so; a masked card and a short one are named in the log,
// its lengths filled in, a mistyped one masked. An import whose write is
// cut short leaves the offline file as it was; it waits for the engine's
// lock of the file, but not for ever. Any other file than the program's is
// replaced only when the clerk says so.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include "app/file_utils.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "batchfile/batch_door.h"
#include "dialogs/exchange_dialog.h"
#include "dialogs/offline_report.h"
#include "forms/response_window.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "support/exchange_round_trip.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// 2026-06-15 12:00:00 UTC: cards expiring 12/30 are good.
constexpr int64_t kGuardWallSeconds = 1781524800;

struct GuardSale {
    const char* account;
    const char* amount;
};
constexpr GuardSale kGuardSales[] = {{"4111111111111111", "10.00"}, {"5555555555554444", "25.00"}};
// Cards no batch holds.
constexpr GuardSale kGuardNew[] = {{"4012888888881881", "51.10"}, {"5105105105105100", "52.20"}};

bool GuardWrite(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
           f.write(bytes) == bytes.size();
}

// The request lines a file holds, without the date line.
QStringList GuardLines(const QByteArray& bytes) {
    QStringList lines;
    for (const QString& l :
         QString::fromLatin1(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        if (l.startsWith(QLatin1String("\"C"))) lines.append(l);
    return lines;
}

// A file of sales, with the column-name row an export writes or without.
QByteArray GuardSource(const QList<GuardSale>& sales, bool names = true) {
    QByteArray out;
    if (names)
        out = "\"" + ResString(16423).toLatin1() +
              "\",\"Account Number\",\"Expiration Date (mm/yy)\",\"Amount\"\r\n";
    for (const GuardSale& s : sales)
        out += QStringLiteral("\"Sale\",\"%1\",\"12/30\",\"%2\"\r\n")
                   .arg(QLatin1String(s.account), QLatin1String(s.amount))
                   .toLatin1();
    return out;
}

// The engine's lock of a file held as the engine holds it, and the engine's
// side of an import: once the import opens the lock file to wait for the
// lock, then runs on the engine's thread (an import that never waits finds
// the lock held until it is done); the lock is let go when the object goes.
class EngineSide {
  public:
    EngineSide(const QString& lockedFile, std::function<void()> then) {
        const QByteArray lockName = QFile::encodeName(lockedFile + QStringLiteral(".LCK"));
        fd_ = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        held = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
        // Every open of the lock file from now on is another's.
        watch_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        held =
            held && watch_ >= 0 && ::inotify_add_watch(watch_, lockName.constData(), IN_OPEN) >= 0;
        if (!held) return;
        thread_ = std::thread([this, then = std::move(then)] {
            alignas(inotify_event) char events[4096];
            while (::read(watch_, events, sizeof events) <= 0) {
                if (importDone) return;
                pollfd p{watch_, POLLIN, 0};
                ::poll(&p, 1, 10);
            }
            waited = true;
            then();
        });
    }
    // Tells the engine's side that the import is over and waits for it.
    void ImportDone() {
        importDone = true;
        if (thread_.joinable()) thread_.join();
    }
    void LetGo() {
        if (fd_ >= 0) ::flock(fd_, LOCK_UN);
    }
    ~EngineSide() {
        ImportDone();
        if (fd_ >= 0) ::close(fd_);
        if (watch_ >= 0) ::close(watch_);
    }
    bool held = false;
    std::atomic<bool> waited{false};

  private:
    std::atomic<bool> importDone{false};
    int fd_ = -1;
    int watch_ = -1;
    std::thread thread_;
};

}  // namespace

class ExchangeGuardTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kGuardWallSeconds};
    testsupport::StartedProgram program;

    QString Offline() const { return program.view->GetBatchFileContext()->fileName; }
    QStringList Exchange(int command, const std::function<void(ExchangeDialog*)>& prepare,
                         int answer = BoxOk, QList<MessageBoxRequest>* asked = nullptr) {
        return testsupport::RunExchange(program.frame, command, prepare, answer, asked);
    }
    // The import of a file without column names: its four columns chosen
    // by a saved column list, as a clerk loads one.
    void FourColumns(ExchangeDialog* d, const QString& source) {
        const QString list = program.demo.file(QStringLiteral("four.imp"));
        QVERIFY(GuardWrite(
            list,
            (ResString(16423) + "\nAccount Number\nExpiration Date (mm/yy)\nAmount\n").toUtf8()));
        QVERIFY(d->LoadColumnList(list));
        d->firstRow->setChecked(false);
        d->path->setText(source);
    }

    // The files of the working directory as the started program left it,
    // each named as the clerk types it there.
    QStringList startFiles;

  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        QVERIFY(program.Start());
        program.view->m_nReceiptCopies = 0;
        QCOMPARE(program.view->m_nPaymentType, int(CNVXgui32View::kCredit));
        // Every file there is the program's or the engine's, shipped or
        // made by the start; the demonstration's notes are no one's.
        const QDir dir(program.demo.path());
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (QFileInfo(file).fileName() != QLatin1String("README"))
                startFiles.append(dir.relativeFilePath(file));
        }
        QVERIFY(startFiles.size() > 40);
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    // The batch holds nothing yet: the clerk is told on OK, before
    // anything is written, and no file is made.
    void emptyBatchIsReported() {
        const QString out = program.demo.file(QStringLiteral("empty.csv"));
        const QStringList told = Exchange(31912, [&](ExchangeDialog* d) { d->path->setText(out); });
        const QString empty = ResString(13003) + QStringLiteral(": ") + ResString(11389);
        QCOMPARE(told, QStringList{empty});
        QVERIFY(!QFile::exists(out));
        // The sales of the tests that follow.
        for (const GuardSale& s : kGuardSales) {
            QString answer;
            QCOMPARE(program.app->ProcessRequest(
                         QStringLiteral("\"C1\",\"%1\",\"3012\",\"%2\",\"\",\"\"\n")
                             .arg(QLatin1String(s.account), QLatin1String(s.amount)),
                         answer, 255, true, false, false),
                     0);
            QVERIFY2(answer.startsWith('Y'), qPrintable(answer));
        }
    }

    // Each of the program's files typed as the export's file is refused
    // with the program's message, and stays byte for byte as it was.
    void programFilesAreNeverExportedOver() {
        const QString batch = BatchSearchFile(QStringLiteral("V"));
        QVERIFY2(QFile::exists(batch), qPrintable(batch));
        // A twin waiting to be merged, and the offline file with a stored
        // transaction in it.
        const QString twin = batch.left(batch.size() - 3) + QStringLiteral("999");
        QVERIFY(GuardWrite(twin, testsupport::ExchangeReadAll(batch)));
        if (testsupport::ExchangeReadAll(Offline()).isEmpty())
            QVERIFY(GuardWrite(Offline(), "\"C1\",\"4012888888881881\",\"3012\",\"1.00\"\r\n"));
        const QString link = program.demo.file(QStringLiteral("sales-link.csv"));
        QVERIFY(QFile::link(batch, link));
        // The files of the program's list, made where the program keeps
        // them (with a line) when they are empty or not there yet: the installment schedules of
        // both modes, alone and with several merchants, the customer
        // files, the forms, the logs and traces, the engine's journal and
        // its lock, the merchant table and listing, the inquiry and tips.
        const QString schedule = program.demo.file(QStringLiteral("nxtr8001.ins"));
        QStringList listed;
        for (const char* name :
             {"nxtraing.ins", "norvalex.ins", "nxtr8001.ins", "norv8001.ins", "customer.txt",
              "CountryC.txt", "guidbase.db", "purchase.db", "Gui.dbg", "import.log", "tcp.dbg",
              "NORVALEX.JNL", "NORVALEX.JNL.LCK", "mrctable.gui", "NVXCONFG.TXT", "inquiry.txt",
              "tips.txt"}) {
            const QString file = program.demo.file(QLatin1String(name));
            if (QFileInfo(file).size() == 0) QVERIFY(GuardWrite(file, "\"kept\"\r\n"));
            listed.append(file);
        }
        // A link to one of them is that file.
        const QString scheduleLink = program.demo.file(QStringLiteral("plans.csv"));
        QVERIFY(QFile::link(schedule, scheduleLink));
        QStringList files{batch,
                          twin,
                          program.demo.file(QStringLiteral("NORVALEX.SET")),
                          program.demo.file(QStringLiteral("NORV8001.SET")),
                          Offline(),
                          batch + QStringLiteral(".LCK"),
                          link,
                          scheduleLink};
        files += listed;
        for (const QString& file : files) {
            const QByteArray before = testsupport::ExchangeReadAll(file);
            QVERIFY2(!before.isEmpty() || file.endsWith(QLatin1String(".LCK")), qPrintable(file));
            const QStringList told = Exchange(31912, [&](ExchangeDialog* d) {
                d->clearAccount->setChecked(true);
                d->path->setText(file);
            });
            QCOMPARE(told, QStringList{ResFormat(15859, QFileInfo(file).fileName()) + '\n' +
                                       ResString(15861)});
            QVERIFY2(testsupport::ExchangeReadAll(file) == before, qPrintable(file));
            QVERIFY2(QFileInfo(file).isSymLink() == (file == link || file == scheduleLink),
                     qPrintable(file));
        }
        QFile::remove(twin);
        QFile::remove(link);
        QFile::remove(scheduleLink);
    }

    // Every file the program or the engine reads or writes, typed as the
    // export's file as a clerk types it in the working directory: each file
    // the start left there (the ISO 8583 definitions, the month and year
    // totals' stem, the receipt layouts, the tables, the card ranges, the
    // forms, the settings, the batches, their locks and counters), and the
    // files the engine makes later under names of its own (the month and
    // year totals, a settlement's split files and locks, a month's archive,
    // processor R's answers), is refused with the program's message, never
    // offered to be replaced, and stays byte for byte.
    void everyEngineFileIsRefusedForExport() {
        QStringList files = startFiles;
        QStringList made;
        for (const char* name : {"NORTRATV.REC", "NORTRATM.REC", "NORTRAIV.SW1", "NORTRAIV.SW2",
                                 "NORTRAIV.SW3", "NORTRAIV.SLW", "NORTRAIV.SLK", "NORTRAIV.606",
                                 "NORTRAI.OTB", "NORTRAIV.BAL", "SETTLEV.001", "PTECH.RRN"}) {
            const QString file = program.demo.file(QLatin1String(name));
            if (!QFileInfo::exists(file)) {
                QVERIFY(GuardWrite(file, "\"kept\"\r\n"));
                made.append(file);
            }
            files.append(QLatin1String(name));
        }
        // The engine finds none of them after the test.
        const auto cleanup = qScopeGuard([&made] {
            for (const QString& file : made) QFile::remove(file);
        });
        // The form sources beside the data files, as an installation keeps
        // them.
        QVERIFY(QDir().mkpath(program.demo.file(QStringLiteral("forms"))));
        for (const char* name : {"forms/fields.txt", "forms/credit-demo.txt"}) {
            const QString file = program.demo.file(QLatin1String(name));
            if (!QFileInfo::exists(file)) {
                QVERIFY(QFile::copy(
                    QStringLiteral(NVX_FORM_SOURCES) + '/' + QFileInfo(file).fileName(), file));
                made.append(file);
            }
            files.append(QLatin1String(name));
        }
        for (const QString& name : {QStringLiteral("ISO8583A.TXT"), QStringLiteral("NVXDATAB.TBL"),
                                    QStringLiteral("NVXUK.BIN"), QStringLiteral("norwest.rsp"),
                                    QStringLiteral("RECEIPT.01a"), QStringLiteral("NORVALEX.SET")})
            QVERIFY2(files.contains(name), qPrintable(name));
        for (const QString& name : files) {
            const QString file = program.demo.file(name);
            const QByteArray before = testsupport::ExchangeReadAll(file);
            QList<MessageBoxRequest> asked;
            const QStringList told = Exchange(
                31912,
                [&](ExchangeDialog* d) {
                    d->clearAccount->setChecked(true);
                    d->path->setText(name);
                },
                BoxYes, &asked);
            QVERIFY2(told == QStringList{ResFormat(15859, QFileInfo(name).fileName()) + '\n' +
                                         ResString(15861)},
                     qPrintable(name + ": " + told.join(" | ")));
            // The engine's log takes its own lines meanwhile: what it holds
            // stays, and no export went into it.
            const QByteArray after = testsupport::ExchangeReadAll(file);
            QVERIFY2(after == before ||
                         (name == QLatin1String("NORVALEX.DBG") && after.startsWith(before) &&
                          !after.mid(before.size()).contains(ResString(16423).toLatin1())),
                     qPrintable(name));
        }
    }

    // The file that receives the imported transactions, typed as the clerk
    // typed it: the open batch of each letter, its twin, the installment
    // schedules and the definitions are refused, and each stays byte for
    // byte; a file the program reads never holds a sale nobody sent. The
    // engine's offline file, typed the same way, takes the row.
    void importGoesIntoNoProgramFile() {
        const QString source = program.demo.file(QStringLiteral("one-new.csv"));
        QVERIFY(GuardWrite(source, GuardSource({{"4000056655665556", "61.10"}}, false)));
        QStringList targets;
        // The open batch of every letter the engine keeps one for.
        QStringList batches;
        for (const QString& name : QDir(program.demo.path()).entryList(QDir::Files))
            if (QRegularExpression(QStringLiteral("^NORTRAI.\\.000$"),
                                   QRegularExpression::CaseInsensitiveOption)
                    .match(name)
                    .hasMatch())
                batches.append(program.demo.file(name));
        QVERIFY2(batches.size() >= 2, qPrintable(batches.join(' ')));
        // The twins made here are gone after the test: the engine would take
        // a twin's sales into the batch.
        QStringList twins;
        const auto cleanup = qScopeGuard([&twins] {
            for (const QString& twin : twins) QFile::remove(twin);
        });
        for (const QString& batch : batches) {
            const QString twin = batch.left(batch.size() - 3) + QStringLiteral("999");
            if (!QFileInfo::exists(twin)) {
                QVERIFY(GuardWrite(twin, testsupport::ExchangeReadAll(batch)));
                twins.append(twin);
            }
            targets << QFileInfo(batch).fileName() << QFileInfo(twin).fileName();
        }
        for (const char* name : {"nxtraing.ins", "norvalex.ins", "nxtr8001.ins"}) {
            const QString file = program.demo.file(QLatin1String(name));
            if (QFileInfo(file).size() == 0) QVERIFY(GuardWrite(file, "\"kept\"\r\n"));
            targets << QLatin1String(name);
        }
        targets << QStringLiteral("ISO8583A.TXT") << QStringLiteral("nxsetup.cde")
                << QStringLiteral("NORVALEX.REC") << QStringLiteral("NORVALEX.SET");
        // Another file whose name differs from the offline file's only in
        // letter case, which the engine would find in its place.
        targets << QFileInfo(Offline()).fileName().toLower();
        for (const QString& name : targets) {
            const QByteArray before = testsupport::ExchangeReadAll(program.demo.file(name));
            const QStringList told = Exchange(31911, [&](ExchangeDialog* d) {
                FourColumns(d, source);
                d->target->setText(name);
            });
            QVERIFY2(
                told == QStringList{ResFormat(15877, name, Offline()) + '\n' + ResString(15861)},
                qPrintable(name + ": " + told.join(" | ")));
            QVERIFY2(testsupport::ExchangeReadAll(program.demo.file(name)) == before,
                     qPrintable(name));
        }
        const QByteArray before = testsupport::ExchangeReadAll(Offline());
        const QStringList told = Exchange(31911, [&](ExchangeDialog* d) {
            FourColumns(d, source);
            d->target->setText(QFileInfo(Offline()).fileName());
        });
        QCOMPARE(told, QStringList{QStringLiteral("1 transactions imported.")});
        QCOMPARE(GuardLines(testsupport::ExchangeReadAll(Offline()).mid(before.size())).size(), 1);
    }

    // The same names picked in the file dialogs: the import target's
    // browser refuses an open batch and keeps the offline file, and the
    // export over the definitions the browser gave is refused.
    void browsedNamesAreRefusedToo() {
        const QString batch = BatchSearchFile(QStringLiteral("V"));
        const QByteArray batchBefore = testsupport::ExchangeReadAll(batch);
        const QString definitions = program.demo.file(QStringLiteral("ISO8583A.TXT"));
        const QByteArray definitionsBefore = testsupport::ExchangeReadAll(definitions);
        // The file dialog answered as the clerk answers it: the file picked,
        // and its own question whether to replace it answered Yes; the
        // exchange dialog's browse button pressed, then what then.
        auto browseWith = [&](int command, const QString& file,
                              const std::function<void(ExchangeDialog*)>& browsed) {
            testsupport::RecordedBoxes boxes(BoxOk);
            bool seen = false;
            {
                testsupport::ModalCloser closer([&](QWidget* modal) {
                    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                        if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                            yes->click();
                        else
                            box->accept();
                        return;
                    }
                    if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                        // Typed into the dialog's name box, as the clerk
                        // picks it.
                        files->setDirectory(QFileInfo(file).absolutePath());
                        if (auto* name =
                                files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                            name->setText(QFileInfo(file).fileName());
                        else
                            files->selectFile(file);
                        QMetaObject::invokeMethod(files, "accept");
                        return;
                    }
                    auto* d = dynamic_cast<ExchangeDialog*>(modal);
                    if (!d) {
                        if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
                        return;
                    }
                    seen = true;
                    browsed(d);
                    if (d->isVisible()) d->reject();
                });
                program.frame->FindMenuItem(command)->trigger();
            }
            return seen ? boxes.Texts() : QStringList{QStringLiteral("no exchange dialog")};
        };
        QString targetAfter;
        QStringList told = browseWith(31911, batch, [&](ExchangeDialog* d) {
            d->targetBrowse->click();
            targetAfter = d->target->text();
        });
        QCOMPARE(targetAfter, Offline());
        QCOMPARE(told, QStringList{ResFormat(15877, QFileInfo(batch).fileName(), Offline()) + '\n' +
                                   ResString(15861)});
        told = browseWith(31912, definitions, [&](ExchangeDialog* d) {
            d->clearAccount->setChecked(true);
            for (QPushButton* b : d->findChildren<QPushButton*>())
                if (b->text() == QLatin1String("&Browse...")) b->click();
            QCOMPARE(d->path->text(), definitions);
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        QCOMPARE(told, QStringList{ResFormat(15859, QStringLiteral("ISO8583A.TXT")) + '\n' +
                                   ResString(15861)});
        QCOMPARE(testsupport::ExchangeReadAll(batch), batchBefore);
        QCOMPARE(testsupport::ExchangeReadAll(definitions), definitionsBefore);
    }

    // A folder typed as the export's file is said to be one; nobody is
    // offered to replace it.
    void aFolderIsNoExportFile() {
        const QString folder = program.demo.file(QStringLiteral("exports"));
        QVERIFY(QDir().mkpath(folder));
        QList<MessageBoxRequest> asked;
        const QStringList told = Exchange(
            31912,
            [&](ExchangeDialog* d) {
                d->clearAccount->setChecked(true);
                d->path->setText(folder);
            },
            BoxYes, &asked);
        QCOMPARE(told, QStringList{ResFormat(15878, folder) + '\n' + ResString(15861)});
        QVERIFY(QFileInfo(folder).isDir());
    }

    // The clerk moves a column up and another down: the file's columns,
    // names and values alike, follow the list.
    void columnsGoInTheClerksOrder() {
        const QString out = program.demo.file(QStringLiteral("ordered.csv"));
        QStringList order;
        const QStringList told = Exchange(31912, [&](ExchangeDialog* d) {
            QPushButton* up = nullptr;
            QPushButton* down = nullptr;
            for (QPushButton* b : d->findChildren<QPushButton*>()) {
                if (b->text() == QLatin1String("&Up")) up = b;
                if (b->text() == QLatin1String("Do&wn")) down = b;
            }
            QVERIFY(up && down);
            int amount = -1;
            for (int i = 0; i < d->columns->count(); ++i)
                if (d->columns->item(i)->text() == QLatin1String("Amount")) amount = i;
            QVERIFY(amount >= 3);
            d->columns->setCurrentRow(amount);
            QTest::mouseClick(up, Qt::LeftButton);
            QTest::mouseClick(up, Qt::LeftButton);
            QCOMPARE(d->columns->currentRow(), amount - 2);
            d->columns->setCurrentRow(0);
            QTest::mouseClick(down, Qt::LeftButton);
            QCOMPARE(d->columns->currentRow(), 1);
            for (const ExchangeColumn& c : d->ChosenColumns()) order.append(c.label);
            d->clearAccount->setChecked(true);
            d->path->setText(out);
        });
        QCOMPARE(told, QStringList{QStringLiteral("2 transactions exported.")});
        QCOMPARE(order.mid(0, 3), QStringList({"Amount", ResString(16423), "Account Number"}));
        const QStringList lines = QString::fromLatin1(testsupport::ExchangeReadAll(out))
                                      .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QStringList names;
        for (int i = 0; i < order.size(); ++i) names.append(GetQuotedField(lines[0], i, false));
        QCOMPARE(names, order);
        for (int r = 1; r < 3; ++r) {
            QVERIFY2(GetQuotedField(lines[r], 1, false) == QLatin1String("Sale"),
                     qPrintable(lines[r]));
            const QString amount = GetQuotedField(lines[r], 0, false);
            const QString account = GetQuotedField(lines[r], 2, false);
            QVERIFY2((account == QLatin1String(kGuardSales[0].account) &&
                      amount == QLatin1String(kGuardSales[0].amount)) ||
                         (account == QLatin1String(kGuardSales[1].account) &&
                          amount == QLatin1String(kGuardSales[1].amount)),
                     qPrintable(lines[r]));
        }
    }

    // Any other file that exists is replaced only when the clerk says so,
    // No being what Enter answers: No leaves it as it was, Yes exports.
    void anotherFileIsReplacedOnlyAsked() {
        const QString out = program.demo.file(QStringLiteral("ordered.csv"));
        const QByteArray before = testsupport::ExchangeReadAll(out);
        QVERIFY(!before.isEmpty());
        auto exportOver = [&](int answer, QList<MessageBoxRequest>* asked) {
            return Exchange(
                31912,
                [&](ExchangeDialog* d) {
                    d->clearAccount->setChecked(true);
                    d->path->setText(out);
                },
                answer, asked);
        };
        QList<MessageBoxRequest> asked;
        QCOMPARE(exportOver(BoxNo, &asked), QStringList{ResFormat(15872, out)});
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].buttons == BoxButtons::YesNo);
        QCOMPARE(asked[0].defaultAnswer, int(BoxNo));
        QCOMPARE(testsupport::ExchangeReadAll(out), before);
        QCOMPARE(exportOver(BoxYes, nullptr),
                 QStringList({ResFormat(15872, out), QStringLiteral("2 transactions exported.")}));
        // The columns in the dialog's own order now.
        QVERIFY(testsupport::ExchangeReadAll(out) != before);
    }

    // A link planted under the export's name or the import log's is
    // refused, never written through: the file it points at stays as it
    // was, whatever the format.
    void linksAreNeverWrittenThrough() {
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QByteArray kept = "\"the file a link points at\"\r\n";
        const struct {
            const char* name;
            int format;  // the format list's entry; -1: the import log
        } places[] = {{"linked.csv", 0}, {"linked.db", 2}, {"linked.dbf", 3}, {"import.log", -1}};
        for (const auto& p : places) {
            const QString victim = elsewhere.filePath(QLatin1String(p.name));
            QVERIFY(GuardWrite(victim, kept));
            const QString link = program.demo.file(QLatin1String(p.name));
            QFile::remove(link);
            QVERIFY(QFile::link(victim, link));
            QStringList told;
            if (p.format >= 0) {
                told = Exchange(31912, [&](ExchangeDialog* d) {
                    d->format->setCurrentIndex(p.format);
                    d->clearAccount->setChecked(true);
                    d->path->setText(link);
                });
                QCOMPARE(told, QStringList{ResFormat(15871, QLatin1String(p.name)) + '\n' +
                                           ResString(15861)});
            } else {
                // A row the import refuses, named in the log.
                const QString source = program.demo.file(QStringLiteral("refused.csv"));
                QVERIFY(GuardWrite(source, GuardSource({{"4111", "3.00"}}, false)));
                told = Exchange(31911, [&](ExchangeDialog* d) { FourColumns(d, source); });
                QCOMPARE(told.size(), 1);
                // The box does not send the clerk to a log that took
                // nothing: it says the problems are not in it.
                QVERIFY2(!told[0].contains(QLatin1String("The problems are in")) &&
                             told[0].endsWith(ResFormat(15879, link)),
                         qPrintable(told[0]));
            }
            QVERIFY2(testsupport::ExchangeReadAll(victim) == kept, p.name);
            QVERIFY2(QFileInfo(link).isSymLink(), p.name);
            QFile::remove(link);
        }
    }

    // The export as the clerk leaves it (card numbers in clear) imports
    // back as it is: its column-name row names the columns. Its sales are
    // in the batch: each is named, and nothing goes in until the clerk
    // says yes; a second time they are named in the offline file too.
    void theExportImportsBackAsked() {
        const QString out = program.demo.file(QStringLiteral("back.csv"));
        QCOMPARE(Exchange(31912,
                          [&](ExchangeDialog* d) {
                              d->clearAccount->setChecked(true);
                              d->path->setText(out);
                          }),
                 QStringList{QStringLiteral("2 transactions exported.")});
        const QByteArray before = testsupport::ExchangeReadAll(Offline());
        auto import = [&](int answer) {
            return Exchange(
                31911, [&](ExchangeDialog* d) { d->path->setText(out); }, answer);
        };
        // No: nothing goes, and the clerk is told which row is stored.
        QStringList told = import(BoxNo);
        QCOMPARE(told.size(), 2);
        for (int row : {2, 3})
            QVERIFY2(told[0].contains(QStringLiteral("row %1 (").arg(row)), qPrintable(told[0]));
        QVERIFY2(told[0].contains(QLatin1String("XXXX1111")) &&
                     told[0].contains(QLatin1String("XXXX4444")),
                 qPrintable(told[0]));
        QVERIFY2(!told[0].contains(QLatin1String(kGuardSales[0].account)), qPrintable(told[0]));
        QVERIFY2(told[1].startsWith(QLatin1String("Nothing was imported: row 2 (")),
                 qPrintable(told[1]));
        QCOMPARE(testsupport::ExchangeReadAll(Offline()), before);
        // Yes: every row, once.
        told = import(BoxYes);
        QCOMPARE(told.size(), 2);
        QCOMPARE(told[1], QStringLiteral("2 transactions imported."));
        const QStringList added =
            GuardLines(testsupport::ExchangeReadAll(Offline()).mid(before.size()));
        QCOMPARE(added.size(), 2);
        for (int i = 0; i < 2; ++i)
            QVERIFY2(
                GetQuotedField(added[i], 0, false) == QLatin1String("C1") &&
                    GetQuotedField(added[i], 1, false) == QLatin1String(kGuardSales[i].account) &&
                    GetQuotedField(added[i], 2, false) == QLatin1String("3012") &&
                    GetQuotedField(added[i], 3, false) == QLatin1String(kGuardSales[i].amount),
                qPrintable(added[i]));
        // Once more: now the offline file holds them too.
        told = import(BoxNo);
        QVERIFY2(told.value(0).contains(QFileInfo(Offline()).fileName()),
                 qPrintable(told.join(" | ")));
    }

    // What the import cannot take is named: a card the export masked, and a
    // card too short, its length filled into the log's text.
    void badCardsAreNamed() {
        const QString masked = program.demo.file(QStringLiteral("masked.csv"));
        QCOMPARE(Exchange(31912, [&](ExchangeDialog* d) { d->path->setText(masked); }),
                 QStringList{QStringLiteral("2 transactions exported.")});
        const QByteArray before = testsupport::ExchangeReadAll(Offline());
        QStringList told = Exchange(31911, [&](ExchangeDialog* d) { d->path->setText(masked); });
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(QLatin1String("row 2 column 2 value \"XXXX")) &&
                     told[0].contains(ResString(15869)),
                 qPrintable(told[0]));
        const QString shortCard = program.demo.file(QStringLiteral("short.csv"));
        QVERIFY(GuardWrite(shortCard, GuardSource({{"4111", "3.00"}}, false)));
        told = Exchange(31911, [&](ExchangeDialog* d) { FourColumns(d, shortCard); });
        QCOMPARE(told.size(), 1);
        const QByteArray log = testsupport::ExchangeReadAll(program.demo.file(ResString(15316)));
        QVERIFY2(log.contains("shorter than 13 characters"), log.constData());
        QVERIFY2(!log.contains("%d"), log.constData());
        // A card mistyped by one digit is somebody's card still: masked in
        // the box and in the log, though it fails the check digit.
        const QString mistyped = program.demo.file(QStringLiteral("mistyped.csv"));
        QVERIFY(GuardWrite(mistyped, GuardSource({{"4111111111111121", "4.00"}}, false)));
        told = Exchange(31911, [&](ExchangeDialog* d) { FourColumns(d, mistyped); });
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(QLatin1String("411111******1121")) &&
                     !told[0].contains(QLatin1String("4111111111111121")),
                 qPrintable(told[0]));
        const QByteArray mistypedLog =
            testsupport::ExchangeReadAll(program.demo.file(ResString(15316))).mid(log.size());
        QVERIFY2(
            mistypedLog.contains("411111******1121") && !mistypedLog.contains("4111111111111121"),
            mistypedLog.constData());
        QCOMPARE(testsupport::ExchangeReadAll(Offline()), before);
    }

    // Card numbers as people write them, in groups or run into their
    // expiry, fail the check: the box and import.log name each masked,
    // keeping no more than its first six and last four digits.
    void groupedCardNumbersAreMasked() {
        const struct {
            const char* written;
            const char* masked;
            const char* hidden;  // digits that must not show
        } cards[] = {{"5105 1051 0510 5100", "5105 10** **** 5100", "1051 0510"},
                     {"4111-1111-1111-1121", "4111-11**-****-1121", "1111-1111"},
                     {"41111111111111111230", "411111********111230", "1111111111111"}};
        const QString logPath = program.demo.file(ResString(15316));
        for (const auto& c : cards) {
            const QString source = program.demo.file(QStringLiteral("grouped.csv"));
            QVERIFY(GuardWrite(source, GuardSource({{c.written, "5.00"}}, false)));
            const qint64 logBefore = testsupport::ExchangeReadAll(logPath).size();
            const QByteArray before = testsupport::ExchangeReadAll(Offline());
            const QStringList told =
                Exchange(31911, [&](ExchangeDialog* d) { FourColumns(d, source); });
            QCOMPARE(told.size(), 1);
            const QString log =
                QString::fromLatin1(testsupport::ExchangeReadAll(logPath).mid(logBefore));
            for (const QString& shown : {told[0], log}) {
                QVERIFY2(shown.contains(QLatin1String(c.masked)), qPrintable(shown));
                QVERIFY2(!shown.contains(QLatin1String(c.written)) &&
                             !shown.contains(QLatin1String(c.hidden)),
                         qPrintable(shown));
            }
            QCOMPARE(testsupport::ExchangeReadAll(Offline()), before);
        }
    }

    // The outcome of a run opens over the dialog that ran it, whichever
    // window is active when OK is pressed (a display without a window
    // manager activates none): the export's count and the import's refusal
    // alike.
    void outcomesOpenOverTheirDialog() {
        const QString refused = program.demo.file(QStringLiteral("refused-once.csv"));
        QVERIFY(GuardWrite(refused, GuardSource({{"4111", "3.00"}}, false)));
        const struct {
            int command;
            QString file;
            QString told;
        } runs[] = {
            {31912, program.demo.file(QStringLiteral("over.csv")),
             QStringLiteral("transactions exported.")},
            {31911, refused, QStringLiteral("Nothing was imported")},
        };
        for (const auto& r : runs) {
            QFile::remove(program.demo.file(QStringLiteral("over.csv")));
            QPointer<QWidget> dialog;
            QStringList texts;
            QList<bool> over;
            {
                testsupport::ModalCloser closer([&](QWidget* modal) {
                    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                        texts.append(box->text());
                        over.append(
                            dialog && box->parentWidget() == dialog &&
                            dialog->frameGeometry().contains(box->frameGeometry().center()));
                        box->accept();
                        return;
                    }
                    auto* d = dynamic_cast<ExchangeDialog*>(modal);
                    if (!d) {
                        if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
                        return;
                    }
                    dialog = d;
                    if (r.command == 31911) {
                        FourColumns(d, r.file);
                    } else {
                        d->clearAccount->setChecked(true);
                        d->path->setText(r.file);
                    }
                    // No window active, as a display without a window
                    // manager leaves it.
                    QApplication::setActiveWindow(nullptr);
                    d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                    if (d->isVisible()) d->reject();
                });
                program.frame->FindMenuItem(r.command)->trigger();
            }
            QCOMPARE(texts.size(), 1);
            QVERIFY2(texts[0].contains(r.told), qPrintable(texts[0]));
            QVERIFY2(over[0], qPrintable(texts[0]));
        }
    }

    // The write into the offline file is cut short (the file may not grow
    // by more than a line): nothing stays of it, and the clerk is told;
    // the same import afterwards appends every row once.
    void aWriteCutShortLeavesNothing() {
        const QString source = program.demo.file(QStringLiteral("new.csv"));
        QVERIFY(GuardWrite(source, GuardSource({kGuardNew[0], kGuardNew[1]}, false)));
        const QByteArray before = testsupport::ExchangeReadAll(Offline());
        rlimit old{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        QStringList told;
        {
            rlimit limited = old;
            limited.rlim_cur = rlim_t(before.size() + 120);
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
            told = Exchange(31911, [&](ExchangeDialog* d) { FourColumns(d, source); });
            ::setrlimit(RLIMIT_FSIZE, &old);
        }
        std::signal(SIGXFSZ, oldSignal);
        QCOMPARE(told, QStringList{
                           QStringLiteral("Nothing was imported: the file %1 could not be written.")
                               .arg(Offline())});
        QCOMPARE(testsupport::ExchangeReadAll(Offline()), before);
        told = Exchange(31911, [&](ExchangeDialog* d) { FourColumns(d, source); });
        QCOMPARE(told, QStringList{QStringLiteral("2 transactions imported.")});
        const QStringList added =
            GuardLines(testsupport::ExchangeReadAll(Offline()).mid(before.size()));
        QCOMPARE(added.size(), 2);
        for (int i = 0; i < 2; ++i) QVERIFY(added[i].contains(QLatin1String(kGuardNew[i].account)));
    }

    // The engine holds the offline file's lock while it appends: the import
    // waits for it, and its rows come after the engine's line, whole.
    void theImportWaitsForTheEnginesLock() {
        const QString source = program.demo.file(QStringLiteral("locked.csv"));
        QVERIFY(GuardWrite(source, GuardSource({{"4000056655665556", "53.30"}}, false)));
        const QByteArray engineLine = "\"C1\",\"4242424242424242\",\"3012\",\"2.00\"\r\n";
        const QString offline = Offline();
        // The engine's side: once the import waits, its line goes in and
        // the lock is let go.
        EngineSide engine(offline, [&] {
            QFile f(offline);
            if (f.open(QIODevice::Append)) f.write(engineLine);
            f.close();
            engine.LetGo();
        });
        QVERIFY(engine.held);
        const QByteArray before = testsupport::ExchangeReadAll(Offline());
        const QStringList told =
            Exchange(31911, [&](ExchangeDialog* d) { FourColumns(d, source); });
        engine.ImportDone();
        QVERIFY(engine.waited);
        QCOMPARE(told, QStringList{QStringLiteral("1 transactions imported.")});
        const QByteArray added = testsupport::ExchangeReadAll(Offline()).mid(before.size());
        QVERIFY2(added.startsWith(engineLine), added.constData());
        QCOMPARE(GuardLines(added.mid(engineLine.size())).size(), 1);
    }

    // The engine holds the lock longer than the window waits (shortened
    // here): the import gives up with a word instead of holding the window,
    // and appends nothing.
    void theImportGivesUpOnAHeldLock() {
        const QString source = program.demo.file(QStringLiteral("held.csv"));
        QVERIFY(GuardWrite(source, GuardSource({{"4000056655665556", "54.40"}}, false)));
        batchfile::SetLockWaitMs(300);
        EngineSide engine(Offline(), [] {});
        QVERIFY(engine.held);
        const QByteArray before = testsupport::ExchangeReadAll(Offline());
        const QStringList told =
            Exchange(31911, [&](ExchangeDialog* d) { FourColumns(d, source); });
        engine.ImportDone();
        batchfile::SetLockWaitMs(0);
        QVERIFY(engine.waited);
        QCOMPARE(told, QStringList{ResFormat(15873, Offline())});
        QCOMPARE(testsupport::ExchangeReadAll(Offline()), before);
    }

    // Batch > Offline Report over the offline file the imports filled: the
    // report lists every transaction the file holds (the cards masked), and
    // the panel does not say the report holds none.
    void offlineReportListsTheOfflineFile() {
        // Two at least, as an offline sale leaves them, wherever the tests
        // before left the file.
        if (GuardLines(testsupport::ExchangeReadAll(Offline())).size() < 2) {
            QFile f(Offline());
            QVERIFY(f.open(QIODevice::Append));
            for (const GuardSale& s : kGuardNew)
                f.write(QStringLiteral("\"C1\",\"%1\",\"3012\",\"%2\"\r\n")
                            .arg(QLatin1String(s.account), QLatin1String(s.amount))
                            .toLatin1());
        }
        const QStringList stored = GuardLines(testsupport::ExchangeReadAll(Offline()));
        QVERIFY(stored.size() >= 2);
        const QString report =
            program.view->GetBatchFileContext()->dataDirectory + QStringLiteral("NXRPT000.TXT");
        QFile::remove(report);
        bool seen = false;
        {
            testsupport::ModalCloser closer([&](QWidget* modal) {
                if (auto* d = qobject_cast<COfflineReportDlg*>(modal)) {
                    seen = true;
                    if (auto* ok = qobject_cast<QAbstractButton*>(
                            d->GetDlgItem(COfflineReportDlg::IDC_OK)))
                        ok->click();
                    return;
                }
                if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
            });
            QVERIFY(program.frame->OnCommand(31814, 0));
        }
        QVERIFY(seen);
        const QString panel = program.view->m_pResponse->Text();
        QVERIFY2(!panel.contains(ResString(11389)), qPrintable(panel));
        const QString listing = QString::fromLatin1(testsupport::ExchangeReadAll(report));
        QVERIFY2(!listing.isEmpty(), qPrintable(panel));
        for (const QString& line : stored) {
            const QString account = GetQuotedField(line, 1, false);
            const QString amount = GetQuotedField(line, 3, false);
            QVERIFY2(listing.contains(QRegularExpression("X+" + account.right(4) + "\\s.*\\s" +
                                                         QRegularExpression::escape(amount))),
                     qPrintable(line + "\n" + listing));
            QVERIFY2(!listing.contains(account), qPrintable(listing));
        }
        // The report shown on the screen is closed again.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && qobject_cast<QDialog*>(w)) w->hide();
    }

  private:
    // The training batch file of a card letter, as the engine named it.
    QString BatchSearchFile(const QString& letter) const {
        for (const QString& name : QDir(program.demo.path()).entryList(QDir::Files))
            if (name.compare(QStringLiteral("NORTRAI%1.000").arg(letter), Qt::CaseInsensitive) == 0)
                return program.demo.file(name);
        return QString();
    }
};

NVX_ENGINE_QTEST(ExchangeGuardTest);
#include "test_exchange_guards.moc"
