// A sale at the counter, on norvalex started in-process on a fresh
// demonstration copy with the real engine (training mode: switch D), the
// way make run starts it. The program's clock is a manual one that the test
// sets, so expiry dates and the training pause do not depend on the day or
// on waiting.
#include <QComboBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

#include "app/control_ids.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/form_model.h"
#include "forms/card_check.h"
#include "forms/entry_context.h"
#include "forms/response_window.h"
#include "forms/sale_texts.h"
#include "mainwnd/customer_files.h"
#include "mainwnd/doc_template.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/window_fixture.h"
#include "mainwnd/receipt.h"
#include "mainwnd/search_hosting.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/transaction_dialog.h"
#include "platform/clock.h"
#include "search/find_transaction.h"
#include "app/info_box.h"
#include "app/list_ctrl_ex.h"
#include <QListWidget>
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// 2026-06-15 12:00:00 UTC: cards expiring 12/30 are good, 01/20 long gone.
constexpr int64_t kSaleEntryTestWallSeconds = 1781524800;

// A public test card number of a card type the demonstration accepts at the
// counter (its Mastercard entry), and its track 1 and track 2.
constexpr const char* kCard = "5555555555554444";
constexpr const char* kCardTrack1 = "%B5555555555554444^DOE/JOHN^3012101000000?";
constexpr const char* kCardTrack2 = ";5555555555554444=3012101?";
// The demonstration has no Amex entry: the program refuses the card.
constexpr const char* kAmex = "378282246310005";

// The request lines of the engine log, in order.
// The frame's hourly check ("M0", sent in the first minutes of a clock
// hour) is not the clerk's doing and is left out.
QStringList EngineRequests(const QString& logPath) {
    QStringList lines;
    QFile f(logPath);
    if (!f.open(QIODevice::ReadOnly)) return lines;
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));
    for (const QByteArray& raw : f.readAll().split('\n')) {
        QString line = QString::fromLatin1(raw).trimmed();
        if (stamp.match(line).hasMatch() && line.mid(9).startsWith('"') &&
            !line.mid(9).startsWith(QLatin1String("\"M0\"")))
            lines.append(line.mid(9));
    }
    return lines;
}

// The text of every file of the working copy whose name marks the training
// batch.
QString TrainingBatches(const QString& dir) {
    QString all;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!QFileInfo(path).fileName().toUpper().contains("TRAI")) continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) all += QString::fromLatin1(f.readAll());
    }
    return all;
}

// The text of a PDF file, by poppler's pdftotext.
QString PdfText(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000)) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of one page of a PDF file.
QString SaleEntryPdfPageText(const QString& path, int page) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page),
                                          QStringLiteral("-l"), QString::number(page), path,
                                          QStringLiteral("-")});
    if (!p.waitForFinished(60000)) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

int SaleEntryPdfPages(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    if (!p.waitForFinished(60000)) return -1;
    static const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    const auto m = pages.match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The colour the response panel shows its text on: a pixel of its text
// box's picture near the box's right edge, clear of the text.
QColor PanelColour(CMuResponse* panel) {
    NVXInfoBox* box = panel ? panel->TextBox() : nullptr;
    if (!box) return QColor();
    const QImage shot = box->viewport()->grab().toImage();
    return shot.isNull() ? QColor() : QColor(shot.pixel(shot.width() - 3, shot.height() - 3));
}

// The digit runs of a text of five digits or more that are part of the card
// number: a receipt may show the last four digits and nothing more of it.
QStringList CardDigitRuns(const QString& text, const QString& card) {
    QStringList runs;
    static const QRegularExpression digits(QStringLiteral("\\d{5,}"));
    auto it = digits.globalMatch(text);
    while (it.hasNext()) {
        const QString run = it.next().captured();
        for (qsizetype i = 0; i + 5 <= run.size(); ++i)
            if (card.contains(run.mid(i, 5))) {
                runs.append(run);
                break;
            }
    }
    return runs;
}

}  // namespace

class SaleEntryTest : public QObject {
    Q_OBJECT

    testsupport::FreshUserDirs dirs;
    testsupport::DemoCopy demo;
    platform::ManualClock clock{kSaleEntryTestWallSeconds};
    std::unique_ptr<CNVXgui32App> app;
    std::unique_ptr<NvxDocTemplate> doc;
    QStringList shown;  // message boxes, in order
    QStringList answerYes;  // questions the clerk answers with Yes
    MessageBoxHandler oldHandler;

    CNVXgui32View* View() const { return doc->View(); }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    QWidget* Control(const QString& tag) const {
        return testsupport::FieldControl(Page(), tag);
    }
    // The position of the field's value among the request's quoted values
    // (0 is the transaction code), from the transaction's field order.
    int RequestPosition(const QString& tag) const {
        int position = 0;
        for (auto& f : Page()->Transaction()->fields) {
            if (!f || f->tag.startsWith("00")) continue;
            ++position;
            if (f->tag == tag) return position;
        }
        return -1;
    }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(Control(tag), tag, text);
    }
    void FillSale(const QString& account, const QString& expiry, const QString& amount) {
        Type("ACT", account);
        Type("EXP", expiry);
        Type("AMT", amount);
    }
    void ClearPage() {
        View()->OnCommand(CNVXgui32View::IDC_CLEAR, 0);
        QTRY_VERIFY(View()->m_btnSend->isEnabled());
        shown.clear();
    }

  private slots:
    void initTestCase() {
        QVERIFY(dirs.ok);
        QVERIFY(demo.ok);
        // The page keys the address and ZIP code: the merchant checks addresses.
        QVERIFY(testsupport::SetAddressCheck(demo.file("NORVALEX.SET"), true));
        platform::SetClock(&clock);
        QDir::setCurrent(demo.path());
        app = std::make_unique<CNVXgui32App>();
        doc = std::make_unique<NvxDocTemplate>(app.get());
        app->SetStartupHost(doc.get());
        app->SetBundlePath(QStringLiteral(NVX_RESOURCE_BUNDLE));
        {
            testsupport::ModalCloser closer;
            QVERIFY(app->InitInstance("-D -X -E" + demo.path()));
        }
        oldHandler = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            shown.append(r.text);
            if (r.buttons != BoxButtons::YesNo) return int(BoxOk);
            return answerYes.contains(r.text) ? int(BoxYes) : int(BoxNo);
        });
        QVERIFY(doc->MainFrame()->m_bTrainingMode);
        doc->MainFrame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(doc->MainFrame()));
        QTRY_COMPARE(View()->m_tabCredit->GetCurSel(), 0);
        QVERIFY(Page());
        QTRY_VERIFY(Page()->isVisible());
        QCOMPARE(Page()->Transaction()->code, QStringLiteral("C1"));
    }

    void cleanupTestCase() {
        SetMessageBoxHandler(oldHandler);
        if (app) app->ExitInstance();
        doc.reset();
        app.reset();
        platform::SetClock(nullptr);
    }

    // The page is built from the form definitions: every shown field has a
    // control with a generated id inside the page's scroll area, each id
    // once, and every label sits left of or above its control with its
    // whole text in view. Combo boxes are one line high, every control lies
    // inside the page, and the page needs no scrolling.
    void pageFromFormDefinitions() {
        QSet<int> ids;
        const QWidget* panel = Page()->ScrollArea()->widget();
        QVERIFY2(panel->height() <= Page()->ScrollArea()->viewport()->height(),
                 qPrintable(QStringLiteral("%1 > %2").arg(panel->height()).arg(
                     Page()->ScrollArea()->viewport()->height())));
        for (auto& f : Page()->Transaction()->fields) {
            if (!f || !f->displayFlag) continue;
            QVERIFY2(f->controlWindow, qPrintable(f->tag));
            QVERIFY(Page()->ScrollArea()->widget()->isAncestorOf(f->controlWindow));
            QCOMPARE(ControlIdOf(f->controlWindow), f->controlId);
            QVERIFY(f->controlId > 3200);
            QVERIFY(!ids.contains(f->controlId));
            ids.insert(f->controlId);
            if (f->labelWindow) {
                QCOMPARE(GetControlText(f->labelWindow, 80), f->label);
                const QRect l = f->labelWindow->geometry();
                const QRect c = f->controlWindow->geometry();
                QVERIFY(l.right() <= c.left() || l.bottom() <= c.top());
                QVERIFY2(f->labelWindow->fontMetrics().horizontalAdvance(f->label) <= l.width(),
                         qPrintable(f->label));
            }
            const QRect c = f->controlWindow->geometry();
            QVERIFY2(c.right() < Page()->ScrollArea()->viewport()->width(), qPrintable(f->tag));
            if (auto* combo = qobject_cast<QComboBox*>(f->controlWindow.data()))
                QVERIFY2(c.height() <= combo->sizeHint().height(), qPrintable(f->tag));
        }
        QVERIFY(Control("ACT")->hasFocus() || Control("ACT")->isEnabled());
    }

    // The acceptance sale: keyed card, expiry and amount, Send; the request
    // line, the engine's training batch, the panel, the record, a picture.
    void keyedSaleIsApproved() {
        // While the sale runs the panel shows the engine's progress texts,
        // not the prompts of its character-mode screens.
        const struct {
            const char* text;
            bool shown;
        } statuses[] = {{"Answer, P: Print receipt", false}, {"APPROVED:014719", true},
                        {"Dialling 5551234", true},            {"Declined, D: Print", false},
                        {"   ", false}};
        for (const auto& c : statuses) QCOMPARE(IsClerkStatusText(c.text), c.shown);
        ClearPage();
        // The engine confirms the Visa entry of the demonstration.
        CardInfo visa;
        QVERIFY(CheckCardNumber("4111111111111111", &visa));
        // Receipts go to a PDF file.
        doc->MainFrame()->m_strReceiptDriver = "PDF";
        doc->MainFrame()->m_strReceiptDevice = "A4";
        doc->MainFrame()->m_strReceiptPort = demo.file("receipt.pdf");
        View()->m_nReceiptCopies = 1;
        const qint64 logBefore = QFileInfo(demo.file("NORVALEX.DBG")).size();
        const QString batchBefore = TrainingBatches(demo.path());
        FillSale("4111111111111111", "12/30", "10.00");
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));

        const QString request = View()->m_strRequest;
        QVERIFY(request.startsWith("\"C1\","));
        QVERIFY(request.endsWith('\n'));
        const bool appended = Page()->Transaction()->owner->appendedNameFlag;
        QCOMPARE(GetQuotedField(request, RequestPosition("ACT"), false),
                 QStringLiteral("4111111111111111") + (appended ? "<CMN>" : ""));
        QCOMPARE(GetQuotedField(request, RequestPosition("EXP"), false), QStringLiteral("3012"));
        QCOMPARE(GetQuotedField(request, RequestPosition("AMT"), false), QStringLiteral("10.00"));
        QCOMPARE(request.count('"') % 2, 0);

        // The engine worked the sale (a card sale is not written to its
        // request log, its card check is), and its training batch holds it
        // with the approval code.
        QFile log(demo.file("NORVALEX.DBG"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromLatin1(log.readAll().mid(logBefore));
        QVERIFY(logged.contains("Card type check"));
        const QString answer = View()->m_strLastAnswer;
        QVERIFY2(answer.startsWith('Y'), qPrintable(answer));
        const QString code = answer.mid(1, 6);
        const QString batch = TrainingBatches(demo.path());
        QVERIFY2(batch.size() > batchBefore.size(), qPrintable(batch.right(400)));
        const QString added = batch.mid(batchBefore.size());
        QVERIFY2(added.contains("\"10.00\"") && added.contains(code), qPrintable(added));

        // The panel: the approval line with the engine's code.
        QCOMPARE(code.size(), 6);
        const QString panel = View()->m_pResponse->Text();
        QVERIFY2(panel.startsWith(ResString(11258) + code), qPrintable(panel));
        QVERIFY(View()->m_pResponse->HasApprovalText());
        QCOMPARE(View()->m_lastTransaction.fieldTexts[14], code);
        QCOMPARE(View()->m_lastTransaction.fieldTexts[0], QStringLiteral("************1111"));
        QCOMPARE(View()->m_lastTransaction.fieldTexts[7], QStringLiteral("10.00"));
        // An approval is final until Clear.
        QVERIFY(!View()->m_btnSend->isEnabled());
        // Once approved, the page shows the account's last four digits only,
        // and the panel is the approval's colour, not the training mode's.
        QCOMPARE(GetControlText(Control("ACT"), 255), QStringLiteral("************1111"));
        QVERIFY(shown.isEmpty());
        QCOMPARE(View()->m_pResponse->AnswerLook(), CMuResponse::Look::Approved);
        const QColor approvedColour = PanelColour(View()->m_pResponse);
        QCOMPARE(approvedColour, CMuResponse::LookColour(CMuResponse::Look::Approved));
        QVERIFY(approvedColour != CMuResponse::LookColour(CMuResponse::Look::Declined));
        QVERIFY(approvedColour != QColor(255, 0, 0));

        // The receipt shows the last four digits and the code, never the
        // whole number.
        const QString receipt = PdfText(demo.file("receipt.pdf"));
        QVERIFY2(receipt.contains("************1111"), qPrintable(receipt));
        QVERIFY(receipt.contains(code));
        QVERIFY2(!receipt.contains("4111111111111111"), qPrintable(receipt));
        QVERIFY(!receipt.contains("411111"));
        QVERIFY2(CardDigitRuns(receipt, "4111111111111111").isEmpty(), qPrintable(receipt));
        QVERIFY2(!receipt.contains("12/30") && !receipt.contains("3012"), qPrintable(receipt));
        QVERIFY2(receipt.contains(ResString(11976)), qPrintable(receipt));

        // A forced reprint prints one copy whatever the copies setting.
        View()->m_nReceiptCopies = 3;
        doc->MainFrame()->m_strReceiptPort = demo.file("reprint.pdf");
        View()->PrintReceipt(nullptr, true);
        QCOMPARE(SaleEntryPdfPages(demo.file("reprint.pdf")), 1);
        QCOMPARE(PdfText(demo.file("reprint.pdf")).count(code), 1);
        View()->m_nReceiptCopies = 1;

        QVERIFY(doc->MainFrame()->grab().save(testsupport::OutputFile("sale-approved.png")));

        // The clerk finds the sale again and reprints it: the same rules
        // hold for the stored record.
        doc->MainFrame()->m_strReceiptPort = demo.file("found-reprint.pdf");
        QVERIFY(doc->MainFrame()->OnCommand(31890, 0));
        FindTransaction* find = FrameSearchDialog(*doc->MainFrame());
        QVERIFY(find);
        QTRY_VERIFY(find->isVisible());
        auto* first = qobject_cast<QLineEdit*>(find->GetDlgItem(FindTransaction::IDC_FIRSTFIELD));
        auto* amount = qobject_cast<QLineEdit*>(find->GetDlgItem(FindTransaction::IDC_AMOUNT));
        QVERIFY(first && amount);
        first->setText(QStringLiteral("4111*"));
        amount->setText(QStringLiteral("10.00"));
        QTest::mouseClick(find->GetDlgItem(FindTransaction::IDC_FIND), Qt::LeftButton);
        QCOMPARE(find->ResultList()->topLevelItemCount(), 1);
        // The status (with the stored date and time) and the transaction
        // name are read whole, and so is every card type offered.
        CListCtrlEx* results = find->ResultList();
        for (int c = 0; c < 2; ++c)
            QVERIFY2(results->columnWidth(c) >=
                         results->fontMetrics().horizontalAdvance(results->topLevelItem(0)->text(c)),
                     qPrintable(results->topLevelItem(0)->text(c)));
        auto* cards = qobject_cast<QListWidget*>(find->GetDlgItem(FindTransaction::IDC_CARDTYPES));
        QVERIFY(cards && cards->count() > 0);
        for (int i = 0; i < cards->count(); ++i) {
            const QRect r = cards->visualItemRect(cards->item(i));
            QVERIFY2(r.right() <= cards->viewport()->width() &&
                         cards->fontMetrics().horizontalAdvance(cards->item(i)->text()) <
                             cards->viewport()->width() - 16,
                     qPrintable(cards->item(i)->text()));
        }
        find->ResultList()->setCurrentItem(find->ResultList()->topLevelItem(0));
        QWidget* reprint = find->GetDlgItem(FindTransaction::IDC_REPRINT);
        QVERIFY(reprint && reprint->isEnabled());
        QTest::mouseClick(reprint, Qt::LeftButton);
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
        const QString again = PdfText(demo.file("found-reprint.pdf"));
        QVERIFY2(again.contains("************1111"), qPrintable(again));
        QVERIFY2(CardDigitRuns(again, "4111111111111111").isEmpty(), qPrintable(again));
        QVERIFY2(!again.contains("12/30") && !again.contains("3012"), qPrintable(again));
        QVERIFY2(again.contains(ResString(11964) + code), qPrintable(again));
        QVERIFY2(again.contains(ResString(11976)), qPrintable(again));
        // Every line with a label keeps a blank between label and value.
        QVERIFY2(!again.contains(QRegularExpression(QStringLiteral("[A-Z)]\\*{4}|[A-Z)]\\d"))),
                 qPrintable(again));
        find->ShowDialog(false, nullptr);
    }

    // A sale the engine refuses: the request line holds each value at the
    // position the form definitions give it, the engine saw it, and the
    // panel shows the decline with the engine's reason.
    void refusedSaleShowsTheReason() {
        ClearPage();
        const qint64 logBefore = QFileInfo(demo.file("NORVALEX.DBG")).size();
        // A sale of nothing: the clerk keeps the zero amount (No to the
        // question) and the engine refuses the request.
        FillSale(kCard, "12/30", "0.00");
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QCOMPARE(shown, QStringList{ResString(11780)});
        const QString request = View()->m_strRequest;
        QCOMPARE(GetQuotedField(request, 0, false), QStringLiteral("C1"));
        // The customer name field's choice rides behind the account when the
        // form set asks for it.
        const bool appended = Page()->Transaction()->owner->appendedNameFlag;
        QCOMPARE(GetQuotedField(request, RequestPosition("ACT"), false),
                 QString(kCard) + (appended ? "<CMN>" : ""));
        QCOMPARE(GetQuotedField(request, RequestPosition("EXP"), false), QStringLiteral("3012"));
        QCOMPARE(GetQuotedField(request, RequestPosition("AMT"), false), QStringLiteral("0.00"));
        QCOMPARE(GetQuotedField(request, RequestPosition("CVV"), false), QString());
        // The engine logs the card check of the sale it was given.
        QFile log(demo.file("NORVALEX.DBG"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromLatin1(log.readAll().mid(logBefore)).contains("Card type check"));
        const QString answer = View()->m_strLastAnswer;
        QVERIFY2(answer.startsWith('N'), qPrintable(answer));
        QCOMPARE(View()->m_pResponse->Text(), ResString(11259) + answer.mid(1));
        QVERIFY(!View()->m_pResponse->HasApprovalText());
        // The decline's colour, apart from an approval's.
        QCOMPARE(View()->m_pResponse->AnswerLook(), CMuResponse::Look::Declined);
        QCOMPARE(PanelColour(View()->m_pResponse),
                 CMuResponse::LookColour(CMuResponse::Look::Declined));
        // A decline leaves Send on for a corrected entry.
        QVERIFY(View()->m_btnSend->isEnabled());
    }

    // The entry pages of the credit payment type that have a customer
    // choice, with the names it offers.
    QList<QStringList> CustomerChoices() const {
        QList<QStringList> all;
        for (auto& t : View()->m_pForms[0]->transactions) {
            auto* page = t ? qobject_cast<TransactionDialog*>(t->entryDialog) : nullptr;
            QComboBox* combo = page ? page->CustomerCombo() : nullptr;
            if (!combo) continue;
            QStringList names;
            for (int i = 0; i < combo->count(); ++i) names.append(combo->itemText(i));
            all.append(names);
        }
        return all;
    }

    // A keyed sale for a customer the file does not know: Yes to the
    // question keeps the customer in customer.txt, readable by its owner
    // only, with the account stored scrambled, and every page offers the
    // name. The file's lines are read whether they end in LF or CR LF.
    void newCustomerIsKept() {
        ClearPage();
        doc->MainFrame()->m_strReceiptDriver = "PDF";
        doc->MainFrame()->m_strReceiptDevice = "A4";
        doc->MainFrame()->m_strReceiptPort = demo.file("customer-receipt.pdf");
        doc->MainFrame()->m_bUseCustomerFile = 1;
        answerYes = QStringList{ResString(11456)};
        FillSale(kCard, "12/30", "12.00");
        Type("ZIP", "62701");
        QComboBox* combo = Page()->CustomerCombo();
        QVERIFY(combo && combo->isEnabled());
        QTest::mouseClick(combo, Qt::LeftButton);
        combo->setEditText("ANN LEE");
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        answerYes.clear();
        // The question comes while the request is made, whatever the engine
        // answers after.
        QCOMPARE(shown, QStringList{ResString(11456)});

        const QString path = View()->m_strCustomerFile;
        QVERIFY(path.endsWith("/customer.txt"));
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                  QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        f.close();
        QVERIFY(content.endsWith("\r\n"));
        QVERIFY(!content.contains(kCard));
        const QString line = QString::fromUtf8(content).trimmed();
        QCOMPARE(line.count("\",\""), 13);
        QCOMPARE(GetQuotedField(line, 0, false), QStringLiteral("ANN LEE"));
        QCOMPARE(DecodeAccountNumber(GetQuotedField(line, 1, false)), QString(kCard));
        QCOMPARE(GetQuotedField(line, 2, false), QStringLiteral("12/30"));
        QCOMPARE(GetQuotedField(line, 8, false), QStringLiteral("62701"));
        const QList<QStringList> choices = CustomerChoices();
        QVERIFY(choices.size() > 1);
        for (const QStringList& names : choices) QCOMPARE(names, QStringList{"ANN LEE"});

        // The same customer again is found: no question.
        ClearPage();
        FillSale(kCard, "12/30", "14.00");
        Page()->CustomerCombo()->setEditText("ANN LEE");
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QVERIFY2(!shown.contains(ResString(11456)), qPrintable(shown.join(" | ")));

        // Lines ended by LF alone, one of them long, all load.
        const QString longName = QString(300, 'B');
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content.trimmed() + "\n\"" + longName.toLatin1() + "\",\"" +
                EncodeAccountNumber("4111111111111111").toLatin1() + "\"\n");
        f.close();
        View()->RefreshCustomerLists(0);
        for (const QStringList& names : CustomerChoices())
            QCOMPARE(names, (QStringList{"ANN LEE", longName}));
        QCOMPARE(View()->m_nCustomerState, 2);
    }

    // With the program's debug switch the request shows before it goes,
    // as a copy with the account, the track data and the verification value
    // covered; Cancel keeps it from the engine.
    void debugRequestCopyIsMasked() {
        for (const bool swiped : {false, true}) {
            // The box of the last round took the keyboard away.
            doc->MainFrame()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(doc->MainFrame()));
            ClearPage();
            if (swiped) {
                QTest::mouseClick(Control("ACT"), Qt::LeftButton);
                Swipe(kCardTrack2);
                clock.Advance(20);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                // The swipe lays a fresh card on the page: the rest after it.
                SetControlText(Control("AMT"), QStringLiteral("16.00"));
                SetControlText(Control("CVV"), QStringLiteral("123"));
            } else {
                FillSale(kCard, "12/30", "16.00");
                Type("CVV", "123");
            }
            const QString answerBefore = View()->m_strLastAnswer;
            QString seen;
            NvxApp()->m_bGuiDebug = 1;
            {
                testsupport::ModalCloser closer([&seen](QWidget* modal) {
                    seen = GetControlText(FindControl(modal, 10492), 1000);
                    if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
                });
                QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
            }
            NvxApp()->m_bGuiDebug = 0;
            QVERIFY2(seen.startsWith("\"C1\","), qPrintable(seen));
            const bool appended = Page()->Transaction()->owner->appendedNameFlag;
            QCOMPARE(GetQuotedField(seen, RequestPosition("ACT"), false),
                     QStringLiteral("************4444") + (appended && !swiped ? "<CMN>" : ""));
            const QString expiry = GetQuotedField(seen, RequestPosition("EXP"), false);
            QVERIFY2(expiry.startsWith("3012"), qPrintable(expiry));
            QCOMPARE(expiry.mid(4), QString(expiry.size() - 4, '*'));
            QCOMPARE(expiry.size() > 4, swiped);
            QCOMPARE(GetQuotedField(seen, RequestPosition("CVV"), false), QStringLiteral("***"));
            QCOMPARE(GetQuotedField(seen, RequestPosition("AMT"), false), QStringLiteral("16.00"));
            QVERIFY(!seen.contains(kCard));
            // Nothing went to the engine.
            QCOMPARE(View()->m_strLastAnswer, answerBefore);
            QVERIFY(View()->m_btnSend->isEnabled());
            QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
        }
    }

    // The demonstration swipe command lays the file's cards on the page one
    // after the other; without the file it lays the resource's test card.
    void demoSwipes() {
        const struct {
            bool withFile;
            const char* account;
        } steps[] = {
            {true, "4111111111111111"},
            {true, "4012888888881881"},
            {false, "4111111111111111"},
        };
        for (const auto& s : steps) {
            ClearPage();
            QTest::mouseClick(Control("ACT"), Qt::LeftButton);
            if (!s.withFile) QVERIFY(QFile::remove(demo.file("DEMOACT.DEM")));
            View()->OnCommand(31934, 0);
            // The field shows the last four digits; the page holds the number.
            const QString account = QString::fromLatin1(s.account);
            QCOMPARE(GetControlText(Control("ACT"), 40),
                     QString(account.size() - 4, '*') + account.right(4));
            QCOMPARE(Page()->AccountText(), account);
            QCOMPARE(GetControlText(Control("EXP"), 10), QStringLiteral("12/30"));
            QVERIFY(!Control("EXP")->isEnabled());
            QVERIFY(Page()->m_strSwipe1.contains(QString::fromLatin1(s.account) + "="));
            // Both tracks of the line, or of the resource's card, are read.
            QVERIFY2(Page()->m_strSwipe1.startsWith("%B" + QString::fromLatin1(s.account) + "^"),
                     qPrintable(Page()->m_strSwipe1));
        }
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
    }

    // Keys typed by a card reader, each a few milliseconds after the last.
    void Swipe(const QString& keys, int gapMs = 20, bool newSwipe = true) {
        // A new swipe comes well after anything typed before.
        if (newSwipe) clock.Advance(10000);
        for (QChar c : keys) {
            clock.Advance(gapMs);
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        }
    }

    // A track-2 swipe fills account and expiry, locks the expiry, and the
    // reader's Return does not reach the page.
    void swipeFillsTheCard() {
        ClearPage();
        Type("ZIP", "");
        const int before = EngineRequests(demo.file("NORVALEX.DBG")).size();
        Swipe(kCardTrack2);
        clock.Advance(20);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // From the swipe on the field shows the last four digits; the page
        // holds the number for the request.
        QCOMPARE(GetControlText(Control("ACT"), 40), QStringLiteral("************4444"));
        QCOMPARE(Page()->AccountText(), QString(kCard));
        QCOMPARE(GetControlText(Control("EXP"), 10), QStringLiteral("12/30"));
        QVERIFY(!Control("EXP")->isEnabled());
        QCOMPARE(Page()->m_strSwipe1, QString(kCardTrack2));
        // Nothing was typed into a field and nothing was sent.
        QCOMPARE(GetControlText(Control("AMT"), 20), QString());
        QCOMPARE(GetControlText(Control("ZIP"), 20), QString());
        QCOMPARE(EngineRequests(demo.file("NORVALEX.DBG")).size(), before);
    }

    // Keys too slow or too few for a track go back to the field that had
    // the focus, at its selection.
    void slowKeysGoBackToTheField() {
        const struct {
            const char* first;
            int gapMs;
            const char* then;
            const char* expected;
        } cases[] = {
            {";4111", 1200, "2", "A;41112B"},    // a pause above a second
            {";41", 20, "?", "A;41?B"},          // an end key after too few keys
            {"%B41111", 20, "\r", "A%B41111B"}, // Return ends too short a track
        };
        for (const auto& c : cases) {
            ClearPage();
            Type("ZIP", "AB");
            auto* zip = qobject_cast<QLineEdit*>(Control("ZIP"));
            QVERIFY(zip);
            zip->setCursorPosition(1);
            Swipe(c.first);
            clock.Advance(c.gapMs);
            if (c.then[0] == '\r')
                QTest::keyClick(zip, Qt::Key_Return);
            else
                QTest::keyClick(zip, c.then[0]);
            QCOMPARE(zip->text(), QString::fromLatin1(c.expected));
        }
    }

    // A card with tracks 1 and 2 is applied once, when track 2 is read.
    void twoTrackSwipeAppliedOnce() {
        ClearPage();
        QTest::mouseClick(Control("ACT"), Qt::LeftButton);
        const QString track1 = kCardTrack1;
        const QString track2 = kCardTrack2;
        Swipe(track1);
        QCOMPARE(GetControlText(Control("ACT"), 40), QString());
        Swipe(track2, 20, false);
        clock.Advance(20);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(GetControlText(Control("ACT"), 40), QStringLiteral("************4444"));
        QCOMPARE(Page()->AccountText(), QString(kCard));
        QCOMPARE(Page()->m_strSwipe1, track1 + track2);
        QCOMPARE(View()->m_pResponse->Text(), CardSubtypeName(Page()->Card().subtype));
    }

    // Leaving a field with a bad value: its notice, the focus back in the
    // field, and Send sends nothing.
    void leaveChecks_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("notice");
        QTest::newRow("short ZIP") << "ZIP" << "1234" << 14311;
        QTest::newRow("three decimals") << "AMT" << "12.345" << 14307;
        QTest::newRow("expired card") << "EXP" << "01/20" << 14301;
        QTest::newRow("check digit") << "ACT" << "378282246310006" << 14303;
        // A good number of a card type the merchant has no entry for.
        QTest::newRow("card type not set up") << "ACT" << kAmex << int(kStrCardNotAccepted);
        QTest::newRow("double quote") << "CVV" << "1\"3" << int(kStrNoQuoteInField);
    }
    void leaveChecks() {
        QFETCH(QString, tag);
        QFETCH(QString, text);
        QFETCH(int, notice);
        ClearPage();
        // The account is fixed once accepted: a bad one is typed first.
        if (tag == "ACT") {
            Type("EXP", "12/30");
            Type("AMT", "10.00");
        } else {
            FillSale(kCard, "12/30", "10.00");
        }
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
        Type(tag, text);
        // Leave it for another field of the page.
        QWidget* other = Control(tag == "AMT" ? "EXP" : "AMT");
        QTest::mouseClick(other, Qt::LeftButton);
        QTRY_VERIFY2(shown.contains(ResString(notice)), qPrintable(shown.join(" | ")));
        QTRY_VERIFY(Control(tag)->hasFocus());

        const int before = EngineRequests(demo.file("NORVALEX.DBG")).size();
        View()->m_strRequest.clear();
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QTest::qWait(0);
        QCOMPARE(EngineRequests(demo.file("NORVALEX.DBG")).size(), before);
        QVERIFY(View()->m_strRequest.isEmpty());
        QTRY_VERIFY(Control(tag)->hasFocus());
    }
};

// The pieces of a sale that need no engine.
class SalePiecesTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;

  private slots:
    void pageLayout() {
        struct Case {
            int needed;
            bool small;
            int height;
            bool scroll;
            int x;
        } cases[] = {
            {100, false, 130, false, -7}, {100, true, 135, false, 5},
            {131, false, 131, true, -7},  {131, true, 136, false, 5},
            {136, true, 141, true, 5},    {130, false, 130, false, -7},
        };
        for (const Case& c : cases) {
            const EntryPageLayout l = LayoutEntryPage(c.needed, c.small);
            QCOMPARE(l.height, c.height);
            QCOMPARE(l.scrollBar, c.scroll);
            QCOMPARE(l.x, c.x);
            QCOMPARE(l.width, 250);
        }
    }

    void accountMasking() {
        const struct {
            const char* account;
            bool xxxx;
            const char* shown;
        } cases[] = {
            {"4111111111111111", false, "************1111"},
            {"4111111111111111", true, "XXXX1111"},
            {"378282246310005", false, "***********0005"},
            {" 123 ", false, "123"},
        };
        for (const auto& c : cases)
            QCOMPARE(MaskAccountForRecord(c.account, c.xxxx), QString::fromLatin1(c.shown));
    }

    void receiptPages() {
        const struct {
            int lines;
            int copies;
        } perPage[] = {{31, 0}, {32, 1}, {63, 1}, {64, 2}, {70, 2}, {96, 3}};
        for (const auto& c : perPage) QCOMPARE(ReceiptCopiesPerPage(c.lines), c.copies);

        QVERIFY(bundle.ok);
        FoundTransaction r;
        r.value = 0;
        r.fieldTexts[0] = "4111111111111111";  // a record that kept it whole
        r.fieldTexts[14] = "123456";
        const QStringList lines = ReceiptLines(r, "SHOP", false);
        QCOMPARE(lines.size(), kReceiptLines);
        QCOMPARE(lines[10], ResString(11958) + "************1111");
        // A free field never prints a card number, and a long label keeps a
        // blank before its value; a training sale says so.
        r.fieldTexts[12] = "Account Number";
        r.fieldTexts[8] = "5555555555554444";
        r.fieldTexts[13] = "Expiration Date (mm/yy)";
        r.fieldTexts[9] = "INV 1234567";
        r.training = 1;
        const QStringList marked = ReceiptLines(r, "SHOP", false);
        QCOMPARE(marked[1], ResString(11976));
        QCOMPARE(marked[19], QStringLiteral("ACCOUNT NUMBER ************4444"));
        QCOMPARE(marked[20], QStringLiteral("EXPIRATION DATE (MM/YY) INV 1234567"));
        r.training = 0;
        r.value = 2;
        QVERIFY(ReceiptLines(r, "SHOP", false).isEmpty());

        QTemporaryDir dir;
        const struct {
            const char* driver;
            const char* device;
            int copies;
            ReceiptResult result;
            int pages;
        } jobs[] = {
            {"", "A4", 1, ReceiptResult::NoPrinter, 0},
            {"PDF", "80x40mm", 1, ReceiptResult::PageTooShort, 0},
            {"PDF", "A4", 0, ReceiptResult::Nothing, 0},
            {"PDF", "A4", 1, ReceiptResult::Printed, 1},
            {"PDF", "80x2000mm", 3, ReceiptResult::Printed, 1},
        };
        int n = 0;
        for (const auto& j : jobs) {
            const QString file = dir.filePath(QString("r%1.pdf").arg(n++));
            int pages = -1;
            QCOMPARE(PrintReceiptLines({j.driver, j.device, file}, lines, j.copies, &pages), j.result);
            QCOMPARE(pages, j.pages);
            QCOMPARE(QFile::exists(file), j.pages > 0);
            if (j.pages > 0) QCOMPARE(SaleEntryPdfPages(file), j.pages);
        }
        // More copies than a page holds go on to further pages.
        const QString several = dir.filePath("several.pdf");
        int pages = 0;
        QCOMPARE(PrintReceiptLines({"PDF", "A4", several}, lines, 10, &pages), ReceiptResult::Printed);
        QVERIFY(pages > 1);
        QCOMPARE(SaleEntryPdfPages(several), pages);
    }

    // Copies one below the other while they fit: three copies on a page of
    // exactly 70 lines are two on the first page and one on the second.
    void receiptCopiesOnA70LinePage() {
        QVERIFY(bundle.ok);
        FoundTransaction r;
        r.value = 0;
        r.fieldTexts[0] = "4111111111111111";
        r.fieldTexts[14] = "654321";
        const QStringList lines = ReceiptLines(r, "SHOP", false);
        QTemporaryDir dir;
        const QString file = dir.filePath("three.pdf");
        QString device;
        for (int mm = 100; mm <= 700 && device.isEmpty(); ++mm) {
            const QString d = QString("80x%1mm").arg(mm);
            if (ReceiptPageLines({"PDF", d, file}) == 70) device = d;
        }
        QVERIFY2(!device.isEmpty(), "no page height gives 70 receipt lines");
        int pages = 0;
        QCOMPARE(PrintReceiptLines({"PDF", device, file}, lines, 3, &pages), ReceiptResult::Printed);
        QCOMPARE(pages, 2);
        QCOMPARE(SaleEntryPdfPages(file), 2);
        QCOMPARE(SaleEntryPdfPageText(file, 1).count("654321"), 2);
        QCOMPARE(SaleEntryPdfPageText(file, 2).count("654321"), 1);
    }

    // Customer and country files are read as whole lines, LF or CR LF, of
    // any length; a file the program just made (20 bytes or less) is empty.
    void choiceFileLines() {
        const QString longName = QString(600, 'N');
        const struct {
            QByteArray content;
            QStringList lines;
        } cases[] = {
            {"\"Ann Lee\",\"abcdef\"\r\n\"Bob Ray\",\"ghijkl\"\r\n",
             {"\"Ann Lee\",\"abcdef\"", "\"Bob Ray\",\"ghijkl\""}},
            {"\"Ann Lee\",\"abcdef\"\n\"Bob Ray\",\"ghijkl\"\n",
             {"\"Ann Lee\",\"abcdef\"", "\"Bob Ray\",\"ghijkl\""}},
            {"\"Ann Lee\",\"abcdef\"\n\r\n\"Bob Ray\",\"ghijkl\"",
             {"\"Ann Lee\",\"abcdef\"", "\"Bob Ray\",\"ghijkl\""}},
            {"\"" + longName.toLatin1() + "\",\"XX\"\n\"Chad\",\"TD\"\n",
             {"\"" + longName + "\",\"XX\"", "\"Chad\",\"TD\""}},
            {"\"Twenty bytes\",\"AB\"", {}},
            {"", {}},
        };
        for (const auto& c : cases) QCOMPARE(ReadChoiceLines(c.content), c.lines);
        QCOMPARE(ChoiceEntryOf("\"Chad\",\"TD\""), QStringLiteral("Chad *TD"));
    }

    // Stored accounts: every 6- to 19-digit account comes back whole, the
    // stored form shows no digit run of the account and never a character
    // that would break the customer line.
    void accountEncoding() {
        for (int n = 6; n <= 19; ++n) {
            for (const QString& digits : {QString(n, '9'), QString(n, '0'),
                                          QStringLiteral("4111111111111111111").left(n)}) {
                const QString stored = EncodeAccountNumber(digits);
                QCOMPARE(stored.size(), digits.size());
                QCOMPARE(DecodeAccountNumber(stored), digits);
                for (QChar c : stored) {
                    QVERIFY(c.unicode() > 32 && c.unicode() < 127);
                    QVERIFY(c != '"' && c != ',');
                    QVERIFY(!c.isDigit());
                }
            }
        }
        const struct {
            const char* in;
            const char* encoded;
            const char* decoded;
        } edges[] = {
            {"12345", "12345", ""},                            // too short: kept
            {"", "", ""},                                      // empty stays empty
            {"4111 111111111111", "", ""},                     // a blank: refused
            {"41111111111111111111", "41111111111111111111", ""},  // 20: kept
        };
        for (const auto& e : edges) {
            QCOMPARE(EncodeAccountNumber(e.in), QString::fromLatin1(e.encoded));
            QCOMPARE(DecodeAccountNumber(e.in), QString::fromLatin1(e.decoded));
        }
    }

    void replyLines() {
        QVERIFY(bundle.ok);
        const QString visa = QStringLiteral("VISA VI");
        const QString mc = QStringLiteral("MC");
        const struct {
            const char* reply;
            const QString* card;
            bool address;
            QStringList lines;
            const char* cvv;
        } cases[] = {
            {"Y123456 Y APPROVED CVVM", &visa, true,
             {ResString(11258) + "123456", ResString(11858) + ResString(11877), "CVV2 Match",
              ResString(11262) + "APPROVED"},
             "CVV2 Match"},
            {"Y123456 Y APPROVED CVVM", &visa, false,
             {ResString(11258) + "123456", "CVV2 Match", ResString(11262) + "Y APPROVED"},
             "CVV2 Match"},
            {"Y654321 CVVN", nullptr, false,
             {ResString(11258) + "654321", "CVV2/CVC2 No Match"}, "CVV2/CVC2 No Match"},
            {"Y654321 CVVU", &mc, false,
             {ResString(11258) + "654321", "CVC2:Unknown/Issuer does not participate"},
             "CVC2:Unknown/Issuer does not participate"},
            {"Y000001 THIS TEXT IS TWENTY OR MORE", &visa, true,
             {ResString(11258) + "000001", "THIS TEXT IS TWENTY OR MORE"}, ""},
            {"Y000002", &visa, true, {ResString(11258) + "000002"}, ""},
        };
        for (const auto& c : cases) {
            const DecodedReply d = DecodeReply(c.reply, false, c.card, c.address, false);
            QCOMPARE(d.lines, c.lines);
            QCOMPARE(d.cvvText, QString::fromLatin1(c.cvv));
            QCOMPARE(d.approvalCode, QString::fromLatin1(c.reply).mid(1, 6));
        }
    }
};

NVX_ENGINE_QTEST(SaleEntryTest);
NVX_ENGINE_QTEST(SalePiecesTest);

#include "test_sale_entry.moc"
