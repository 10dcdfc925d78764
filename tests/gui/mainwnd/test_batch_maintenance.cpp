// The batch menu's maintenance dialogs on norvalex started with the real
// engine on a fresh demonstration copy: Reset Batch proposes the selected
// card type's number and sends "U1" with the letter and the number typed;
// Delete Batch asks first and sends "U3" for the credit batch and then the
// debit batch; Clear Batch sends "SF" with the value typed. Each refusal of
// a check keeps the dialog open with its message and sends nothing. Every
// request reaches the engine as its log shows, and the engine's answer
// stands in the response panel under the dialog's title. The clerk name
// dialog and the offline report dialogs run on the same program; an
// offline report of the empty offline file says so in the panel.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "dialogs/add_clerk.h"
#include "dialogs/offline_report.h"
#include "forms/response_window.h"
#include "mainwnd/batch_maintenance.h"
#include "mainwnd/doc_template.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/window_fixture.h"
#include "support/fs_host_proc47_setup.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

QStringList Requests(const QStringList& lines, const QStringList& codes) {
    QStringList found;
    for (const QString& l : lines)
        for (const QString& code : codes)
            if (l.startsWith('"' + code + '"')) found.append(l);
    return found;
}

NXDialog* Dialog(QWidget* modal) { return qobject_cast<NXDialog*>(modal); }

void Click(QWidget* modal, int id) {
    auto* button = qobject_cast<QAbstractButton*>(Dialog(modal)->GetDlgItem(id));
    QVERIFY(button);
    button->click();
}

void Type(QWidget* modal, int id, const QString& text) {
    auto* e = qobject_cast<QLineEdit*>(Dialog(modal)->GetDlgItem(id));
    QVERIFY(e);
    e->setText(text);
}

}  // namespace

class BatchMaintenanceTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;

    int LogSize() const {
        return static_cast<int>(testsupport::EngineRequests(program.Log()).size());
    }
    QStringList SentSince(int before, const QStringList& codes) const {
        return Requests(testsupport::EngineRequests(program.Log()).mid(before), codes);
    }
    QString StatusText() const { return program.view->m_pResponse->Text().trimmed(); }

    // One run of a dialog's command: the handler fills the dialog; OK is
    // pressed; the message boxes it showed are noted and, when the dialog
    // stayed open, Cancel closes it.
    struct Outcome {
        QStringList boxes;
        bool stayedOpen = false;
        bool seen = false;
    };
    template <class Dlg>
    Outcome RunCommand(int command, int okId, int cancelId, const std::function<void(Dlg*)>& fill,
                       int boxAnswer = BoxOk, const QString& picture = QString()) {
        Outcome out;
        testsupport::ModalCloser closer([&](QWidget* modal) {
            auto* dlg = qobject_cast<Dlg*>(modal);
            if (!dlg) {
                // The request display of the debug option.
                if (auto* d = qobject_cast<QDialog*>(modal)) d->accept();
                return;
            }
            out.seen = true;
            fill(dlg);
            if (!picture.isEmpty()) dlg->grab().save(testsupport::OutputFile(picture));
            {
                testsupport::RecordedBoxes boxes(boxAnswer);
                Click(modal, okId);
                out.boxes = boxes.Texts();
            }
            out.stayedOpen = modal->isVisible();
            if (out.stayedOpen) Click(modal, cancelId);
        });
        [&] { QVERIFY(program.frame->OnCommand(command, 0)); }();
        return out;
    }

  private slots:
    void initTestCase() {
        const bool started = program.Start();
        QVERIFY2(started, qPrintable(program.boxes.join(" | ")));
        program.view->m_nPaymentType = 0;
        program.frame->UpdateCommandUI();
    }

    // The reset list names the card types the engine keeps a batch for;
    // the first is selected and its number proposed. A number of two
    // digits or with a letter is refused with its message; three digits
    // and an empty number go with "U1" and the letter.
    void resetBatch() {
        struct Case {
            const char* typed;
            const char* message;  // empty: sent
        } cases[] = {
            {"15",
             "enter 3 digit numeric batch number, \n for example, enter 015 for 15\n or "
             "enter 005 for 5"},
            {"1A5", "This field must be numeric only!"},
            {"015", ""},
            {"", ""},
        };
        for (const Case& c : cases) {
            const int before = LogSize();
            QString letter, proposed, current;
            QStringList entries;
            const Outcome out = RunCommand<CResetBatchDlg>(
                31790, CResetBatchDlg::IDC_OK, CResetBatchDlg::IDC_CANCEL,
                [&](CResetBatchDlg* dlg) {
                    auto* list =
                        qobject_cast<QListWidget*>(dlg->GetDlgItem(CResetBatchDlg::IDC_TYPES));
                    for (int i = 0; list && i < list->count(); ++i)
                        entries.append(list->item(i)->text());
                    letter = list && list->currentItem() ? list->currentItem()->text().left(1)
                                                         : QString();
                    proposed = qobject_cast<QLineEdit*>(dlg->GetDlgItem(CResetBatchDlg::IDC_NUMBER))
                                   ->text();
                    current =
                        qobject_cast<QLabel*>(dlg->GetDlgItem(CResetBatchDlg::IDC_CURRENT))->text();
                    Type(dlg, CResetBatchDlg::IDC_NUMBER, QLatin1String(c.typed));
                },
                BoxOk, &c == &cases[2] ? QStringLiteral("reset_batch_dialog.png") : QString());
            QVERIFY(out.seen);
            QVERIFY2(!entries.isEmpty(), "no card type listed");
            // Every entry is a letter of the table with its name.
            for (const QString& e : entries)
                QCOMPARE(e, e.left(1) + " - " + CardTypeEntryName(e.at(0), true));
            QCOMPARE(proposed, current.left(3));
            if (*c.message) {
                QVERIFY(out.stayedOpen);
                QCOMPARE(out.boxes, QStringList{QLatin1String(c.message)});
                QCOMPARE(SentSince(before, {"U1"}), QStringList{});
                continue;
            }
            QVERIFY2(out.boxes.isEmpty(), qPrintable(out.boxes.join(" | ")));
            QVERIFY(!out.stayedOpen);
            QCOMPARE(SentSince(before, {"U1"}),
                     QStringList{"\"U1\",\"" + letter + "\",\"" + QLatin1String(c.typed) + "\""});
            QVERIFY2(StatusText().startsWith(ResString(11360) + ResString(11382)),
                     qPrintable(StatusText()));
        }
    }

    // Clear Batch: an empty value is refused with its message; a value
    // keeps its inner blanks and loses the outer ones.
    void clearBatch() {
        struct Case {
            const char* typed;
            const char* sent;  // empty: refused
        } cases[] = {
            {"   ", ""},
            {" C ", R"("SF","C")"},
        };
        for (const Case& c : cases) {
            const int before = LogSize();
            const Outcome out = RunCommand<CClearBatchDlg>(
                31791, CClearBatchDlg::IDC_OK, CClearBatchDlg::IDC_CANCEL,
                [&](CClearBatchDlg* dlg) {
                    Type(dlg, CClearBatchDlg::IDC_VALUE, QLatin1String(c.typed));
                });
            QVERIFY(out.seen);
            if (!*c.sent) {
                QVERIFY(out.stayedOpen);
                QCOMPARE(out.boxes, QStringList{ResString(14000)});
                QCOMPARE(SentSince(before, {"SF"}), QStringList{});
                continue;
            }
            QVERIFY(!out.stayedOpen);
            QCOMPARE(SentSince(before, {"SF"}), QStringList{QLatin1String(c.sent)});
            QVERIFY2(StatusText().startsWith(ResString(11361)), qPrintable(StatusText()));
        }
    }

    // Delete Batch: "No" to the question keeps the dialog open with its
    // selection and sends nothing; "Yes" sends "U3" with the selected
    // letter (and, for the credit batch the engine deleted, again for the
    // debit batch), and the engine's answer stands in the panel.
    void deleteBatch() {
        for (const int answer : {int(BoxNo), int(BoxYes)}) {
            const int before = LogSize();
            QStringList entries;
            QString letter;
            int rowBefore = -1, rowAfter = -1;
            const Outcome out = RunCommand<CDeleteBatchDlg>(
                31792, CDeleteBatchDlg::IDC_OK, CDeleteBatchDlg::IDC_CANCEL,
                [&](CDeleteBatchDlg* dlg) {
                    auto* list =
                        qobject_cast<QListWidget*>(dlg->GetDlgItem(CDeleteBatchDlg::IDC_TYPES));
                    for (int i = 0; list && i < list->count(); ++i)
                        entries.append(list->item(i)->text());
                    // The last card type is chosen.
                    if (list && list->count() > 0) list->setCurrentRow(list->count() - 1);
                    rowBefore = list ? list->currentRow() : -1;
                    letter = list && list->currentItem() ? list->currentItem()->text().left(1)
                                                         : QString();
                    QObject::connect(dlg, &QDialog::finished,
                                     [&rowAfter, list] { rowAfter = list->currentRow(); });
                },
                answer);
            QVERIFY(out.seen);
            QVERIFY2(!entries.isEmpty(), "no card type listed");
            QCOMPARE(out.boxes, QStringList{ResString(14653)});
            // The debit letter is never listed for deletion.
            for (const QString& e : entries) {
                QVERIFY2(!e.startsWith('D'), qPrintable(e));
                QCOMPARE(e, e.left(1) + " - " + CardTypeEntryName(e.at(0), false));
            }
            QCOMPARE(out.stayedOpen, answer == BoxNo);
            // The selection stays where it was while the dialog is open.
            QCOMPARE(rowAfter, rowBefore);
            QStringList sent;
            if (answer == BoxYes) {
                sent.append("\"U3\",\"" + letter + "\",\"Y\"");
                if (letter == QLatin1String("C")) sent.append(QStringLiteral(R"("U3","D","Y")"));
            }
            QCOMPARE(SentSince(before, {"U3"}), sent);
            if (answer == BoxYes)
                QCOMPARE(StatusText(), ResString(11363) + ResString(11382) + " : OK");
        }
    }

    // The clerk name: adding keeps the caption, editing takes its own; an
    // empty name (blanks only) is refused; the name is trimmed.
    void clerkName() {
        struct Case {
            int adding;
            const char* start;
            const char* typed;
            const char* name;  // empty: refused
        } cases[] = {
            {1, "", "  ", ""},
            {1, "", "  Ann Lee ", "Ann Lee"},
            {0, "Bob", "Bob Day", "Bob Day"},
        };
        for (const Case& c : cases) {
            QString caption, shown;
            QStringList texts;
            bool stayedOpen = false;
            testsupport::ModalCloser closer([&](QWidget* modal) {
                if (!qobject_cast<CAddClerkDlg*>(modal)) return;
                caption = modal->windowTitle();
                shown = qobject_cast<QLineEdit*>(Dialog(modal)->GetDlgItem(CAddClerkDlg::IDC_NAME))
                            ->text();
                Type(modal, CAddClerkDlg::IDC_NAME, QLatin1String(c.typed));
                {
                    testsupport::RecordedBoxes boxes;
                    Click(modal, CAddClerkDlg::IDC_OK);
                    texts = boxes.Texts();
                }
                stayedOpen = modal->isVisible();
                if (stayedOpen) Click(modal, CAddClerkDlg::IDC_CANCEL);
            });
            CAddClerkDlg dlg(program.frame, c.adding, QLatin1String(c.start));
            const int result = dlg.DoModal();
            QCOMPARE(shown, QLatin1String(c.start));
            QCOMPARE(caption, c.adding ? QStringLiteral("Add Clerk") : ResString(11894));
            if (!*c.name) {
                QVERIFY(stayedOpen);
                QCOMPARE(texts, QStringList{ResString(14003)});
                QCOMPARE(result, int(QDialog::Rejected));
                continue;
            }
            QCOMPARE(result, int(QDialog::Accepted));
            QCOMPARE(dlg.m_strName, QLatin1String(c.name));
        }
    }

    // The offline report and the offline group report: the report code and
    // the station's report file, and the other file only when it is chosen
    // and named; the group report shows its note.
    void offlineReports() {
        const QString reportFile =
            program.view->GetBatchFileContext()->dataDirectory + "NXRPT000.TXT";
        struct Case {
            int command;
            const char* code;
            bool other;
            const char* file;
            bool note;
        } cases[] = {
            {31814, "Br", false, "", false},
            {31815, "BR", true, "", true},
            {31815, "BR", true, "OTHER.DAT", true},
        };
        for (const Case& c : cases) {
            const int before = LogSize();
            QString note, title;
            const Outcome out = RunCommand<COfflineReportDlg>(
                c.command, COfflineReportDlg::IDC_OK, COfflineReportDlg::IDC_CANCELREPORT,
                [&](COfflineReportDlg* dlg) {
                    title = dlg->windowTitle();
                    note =
                        qobject_cast<QLabel*>(dlg->GetDlgItem(COfflineReportDlg::IDC_NOTE))->text();
                    QVERIFY(!dlg->GetDlgItem(COfflineReportDlg::IDC_FILE)->isEnabled());
                    if (c.other) {
                        Click(dlg, COfflineReportDlg::IDC_OTHERFILE);
                        QVERIFY(dlg->GetDlgItem(COfflineReportDlg::IDC_FILE)->isEnabled());
                        Type(dlg, COfflineReportDlg::IDC_FILE, QLatin1String(c.file));
                    }
                },
                BoxOk, &c == &cases[2] ? QStringLiteral("offline_report_dialog.png") : QString());
            QVERIFY(out.seen);
            QCOMPARE(title, ResString(c.command == 31814 ? 11379 : 11377));
            QCOMPARE(note, c.note ? ResString(14705) : QString());
            QString expected = "\"" + QLatin1String(c.code) + "\",\"" + reportFile + "\"";
            if (*c.file) expected += ",\"" + QLatin1String(c.file) + "\"";
            QTRY_COMPARE(SentSince(before, {"BR", "Br"}), QStringList{expected});
            // The demonstration's offline file is empty: no report, and the
            // panel says so under the report's title.
            QCOMPARE(StatusText(), title + " : " + ResString(11389));
            QVERIFY(!QFile::exists(reportFile));
        }
    }

    // Leaving the batch-number edit for another control checks it at once:
    // two digits, or three characters with a letter, are refused with their
    // messages and the focus goes back to the edit with its text selected;
    // three digits and an empty number pass. Leaving it for Cancel checks
    // nothing, and the dialog closes without a request.
    void batchNumberCheckedOnLeaving() {
        struct Case {
            const char* typed;
            int to;  // the control the clerk goes to
            const char* message;  // empty: none
        } cases[] = {
            {"15", CResetBatchDlg::IDC_TYPES,
             "enter 3 digit numeric batch number, \n for example, enter 015 for 15\n or "
             "enter 005 for 5"},
            {"1A5", CResetBatchDlg::IDC_OK, "This field must be numeric only!"},
            {"015", CResetBatchDlg::IDC_TYPES, ""},
            {"", CResetBatchDlg::IDC_TYPES, ""},
            {"1", CResetBatchDlg::IDC_CANCEL, ""},
        };
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        for (const Case& c : cases) {
            const int before = LogSize();
            QStringList texts;
            bool focusBack = false, closed = false, selected = false;
            testsupport::ModalCloser closer([&](QWidget* modal) {
                auto* d = qobject_cast<CResetBatchDlg*>(modal);
                if (!d) {
                    if (auto* other = qobject_cast<QDialog*>(modal)) other->accept();
                    return;
                }
                auto* number = qobject_cast<QLineEdit*>(d->GetDlgItem(CResetBatchDlg::IDC_NUMBER));
                QWidget* to = d->GetDlgItem(c.to);
                QVERIFY(number && to);
                number->clear();
                QTest::mouseClick(number, Qt::LeftButton);
                QTest::keyClicks(number, QLatin1String(c.typed));
                {
                    testsupport::RecordedBoxes boxes;
                    // Only the focus moves: OK is not pressed.
                    to->setFocus(Qt::TabFocusReason);
                    QTest::qWait(0);
                    texts = boxes.Texts();
                    if (c.to == CResetBatchDlg::IDC_CANCEL) Click(modal, CResetBatchDlg::IDC_CANCEL);
                }
                closed = !modal->isVisible();
                focusBack = number->hasFocus();
                selected = number->selectedText() == number->text() && !number->text().isEmpty();
                if (!closed) Click(modal, CResetBatchDlg::IDC_CANCEL);
            });
            QVERIFY(program.frame->OnCommand(31790, 0));
            const QStringList expected =
                *c.message ? QStringList{QLatin1String(c.message)} : QStringList{};
            QCOMPARE(texts, expected);
            QCOMPARE(focusBack, !expected.isEmpty());
            QCOMPARE(selected, !expected.isEmpty());
            QCOMPARE(closed, c.to == CResetBatchDlg::IDC_CANCEL);
            QCOMPARE(SentSince(before, {"U1"}), QStringList{});
        }
    }
};

NVX_ENGINE_QTEST(BatchMaintenanceTest);


// Delete Batch on a store with credit and debit cards: norvalex started
// in-process with the real engine on a demonstration copy whose installation
// has a debit processor (the Visa-format retail store of the fixtures, its
// entry 4 given to the other credit cards), so the delete list offers the
// credit batch "C", which takes the debit batch with it. "U3" for "C" goes first; only when the engine took it does "U3"
// for "D" follow. A credit batch the engine cannot replace (its file stands
// where a directory is) is refused, and the debit batch is then left as it
// is: no second request.
class DeleteBatchRefusalTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;

    QStringList DeletesSince(int before) const {
        QStringList found;
        for (const QString& l : testsupport::EngineRequests(program.Log()).mid(before))
            if (l.startsWith(QLatin1String("\"U3\""))) found.append(l);
        return found;
    }

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        // The retail store of the Visa-format fixtures: the first merchant
        // and the debit entry on "4", the installation's debit processor.
        const QString fixture = QStringLiteral(NVX_DATA_DIR) +
                                "/../tests/fixtures/hosts/visa/retail_debit/NORVALEX.SET";
        const QString setFile = program.demo.file("NORVALEX.SET");
        QFile::remove(setFile);
        QVERIFY(QFile::copy(fixture, setFile));
        QFile::setPermissions(setFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        using test::fsy::SetSettingsValue;
        QVERIFY(SetSettingsValue(setFile.toStdString(), 3, 15, "4"));
        QVERIFY(SetSettingsValue(setFile.toStdString(), 3, 16, "4"));
        // Entry 4, the batch letter "C", keeps the other credit cards.
        QVERIFY(SetSettingsValue(setFile.toStdString(), 7, 0, "OTHER CARDS"));
        QVERIFY(SetSettingsValue(setFile.toStdString(), 7, 15, "^"));
        QVERIFY(SetSettingsValue(setFile.toStdString(), 7, 16, "^"));
        QVERIFY(SetSettingsValue(setFile.toStdString(), 7, 17, "OTHER CARDS"));
        QVERIFY(SetSettingsValue(setFile.toStdString(), 7, 18, "HEADER    001000NA"));
        QString error;
        QVERIFY2(testsupport::WriteFormsWithFixture(program.demo.file("guidbase.db"),
                                                    "forms-debit4/debit-pin-pad.txt", &error),
                 qPrintable(error));
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        QCOMPARE(program.view->m_chDebitProcessor, '4');
        program.view->m_nPaymentType = 0;
    }

    void refusedCreditDeleteKeepsTheDebitBatch() {
        // The credit batch's files beside the Visa batches ("...V.000") of
        // the working copy.
        QStringList creditBatches;
        for (QString name :
             QDir(program.demo.path()).entryList({QStringLiteral("*V.000")}, QDir::Files)) {
            name[name.size() - 5] = 'C';
            creditBatches.append(program.demo.file(name));
        }
        QVERIFY(!creditBatches.isEmpty());
        const QString creditBatch = creditBatches.join(' ');
        struct Case {
            const char* name;
            bool blocked;  // a directory stands where the credit batch is written
        } cases[] = {{"refused", true}, {"taken", false}};
        for (const Case& c : cases) {
            for (const QString& batch : creditBatches) {
                if (c.blocked) {
                    QFile::remove(batch);
                    QVERIFY2(QDir().mkpath(batch + "/keep"), qPrintable(batch));
                } else {
                    QVERIFY(QDir(batch).removeRecursively());
                }
            }
            const int before =
                static_cast<int>(testsupport::EngineRequests(program.Log()).size());
            QStringList entries;
            bool seen = false;
            testsupport::ModalCloser closer([&](QWidget* modal) {
                auto* dlg = qobject_cast<CDeleteBatchDlg*>(modal);
                if (!dlg) {
                    if (auto* d = qobject_cast<QDialog*>(modal)) d->accept();
                    return;
                }
                seen = true;
                auto* list = qobject_cast<QListWidget*>(dlg->GetDlgItem(CDeleteBatchDlg::IDC_TYPES));
                for (int i = 0; list && i < list->count(); ++i) {
                    entries.append(list->item(i)->text());
                    if (list->item(i)->text().startsWith('C')) list->setCurrentRow(i);
                }
                testsupport::RecordedBoxes boxes(BoxYes);
                qobject_cast<QAbstractButton*>(dlg->GetDlgItem(CDeleteBatchDlg::IDC_OK))->click();
            });
            [&] { QVERIFY(program.frame->OnCommand(31792, 0)); }();
            QVERIFY2(seen, c.name);
            QVERIFY2(entries.contains("C - " + CardTypeEntryName('C', false)),
                     qPrintable(entries.join(" | ")));
            QStringList sent{QStringLiteral(R"("U3","C","Y")")};
            if (!c.blocked) sent.append(QStringLiteral(R"("U3","D","Y")"));
            QVERIFY2(DeletesSince(before) == sent,
                     qPrintable(DeletesSince(before).join(" | ") + " / " + creditBatch + " / " +
                                program.view->m_pResponse->Text()));
            const QString panel = program.view->m_pResponse->Text().trimmed();
            QVERIFY2(panel.startsWith(ResString(11363)), qPrintable(panel));
            if (!c.blocked) QCOMPARE(panel, ResString(11363) + ResString(11382) + " : OK");
            else QVERIFY2(!panel.endsWith(QLatin1String(" : OK")), qPrintable(panel));
        }
    }
};

NVX_ENGINE_QTEST(DeleteBatchRefusalTest);

#include "test_batch_maintenance.moc"
