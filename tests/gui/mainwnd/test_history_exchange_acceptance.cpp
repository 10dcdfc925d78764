// Settled months, history search and reprint, and import then transmit, on
// norvalex started in-process on a fresh demonstration copy with the real
// engine in live operation, its host link pointed at the ISO 8583 card host
// of tests/peers on loopback TCP: sales approved by the host, the batch
// settled through Settlement ("ST"), which leaves the month's archive; the
// history search over today lists both sales with the card masked to its
// last four digits (the archive keeps them scrambled); a reprint of one goes
// to the receipt printer (a PDF file) with only the last four digits. An
// import of a file with one bad row appends nothing and its log names the
// row and the column; a good file appends request lines to the offline file
// that Batch Transmission ("BT") then sends to the host.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "dialogs/batch_dialogs.h"
#include "dialogs/exchange_dialog.h"
#include "forms/card_records.h"
#include "forms/entry_context.h"
#include "forms/response_window.h"
#include "mainwnd/doc_template.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/window_fixture.h"
#include "search/history_dialog.h"
#include "support/exchange_round_trip.h"
#include "support/gui_test_support.h"
#include "support/live_host_window.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

struct SaleCase {
    const char* account;
    const char* amount;  // above the floor limit, so the host is asked
    const char* isoAmount;
};
// A Visa and a MasterCard sale: each card type keeps a batch of its own,
// and a settlement settles every batch that holds a sale.
constexpr SaleCase kSales[] = {{"4111111111111111", "75.00", "000000007500"},
                               {"5555555555554444", "60.25", "000000006025"}};
constexpr SaleCase kImported[] = {{"4012888888881881", "51.10", "000000005110"},
                                  {"4000056655665556", "52.20", "000000005220"}};

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

void ClickId(QWidget* dialog, int id) {
    auto* d = qobject_cast<NXDialog*>(dialog);
    QVERIFY(d);
    auto* b = qobject_cast<QAbstractButton*>(d->GetDlgItem(id));
    QVERIFY(b);
    b->click();
}

}  // namespace

class HistoryExchangeAcceptanceTest : public QObject {
    Q_OBJECT

    testsupport::LiveHostWindow live;
    testsupport::DemoCopy& demo = live.demo;
    QStringList& shown = live.shown;
    QTemporaryDir out;

    CMainFrame* Frame() const { return live.Frame(); }
    CNVXgui32View* View() const { return live.View(); }
    // The host's authorization requests (and advices) with their account
    // and amount.
    QStringList HostAuthorizations() const {
        QStringList seen;
        for (const peers::IsoHostRequest& r : live.isoHost->Requests()) {
            if (r.mti.size() != 4 || (r.mti[1] != '1' && r.mti[1] != '2')) continue;
            const auto account = r.fields.find(2);
            const auto amount = r.fields.find(4);
            seen.append(QString::fromStdString(r.mti) + " " +
                        QString::fromStdString(account == r.fields.end() ? "" : account->second) +
                        " " +
                        QString::fromStdString(amount == r.fields.end() ? "" : amount->second) +
                        " " + QString::fromStdString(r.check));
        }
        return seen;
    }
    // Runs an import of the file through the import command with the
    // columns transaction, account, expiry and amount; the message told.
    QString Import(const QString& source) {
        QString told;
        testsupport::ModalCloser closer([&](QWidget* modal) {
            auto* d = dynamic_cast<ExchangeDialog*>(modal);
            if (!d) {
                if (auto* dlg = qobject_cast<QDialog*>(modal)) dlg->reject();
                return;
            }
            // Only the four columns the file holds, in its order.
            const QStringList wanted{"^^^", "ACT", "EXP", "AMT"};
            QStringList labels(wanted.size());
            for (int i = 0; i < d->columns->count(); ++i) {
                for (int j = 0; j < d->columns->count(); ++j)
                    d->columns->item(j)->setCheckState(i == j ? Qt::Checked : Qt::Unchecked);
                const QList<ExchangeColumn> one = d->ChosenColumns();
                const qsizetype at = one.isEmpty() ? -1 : wanted.indexOf(one.first().tag);
                if (at >= 0) labels[at] = d->columns->item(i)->text();
            }
            const QString list = out.filePath(QStringLiteral("columns.imp"));
            QFile f(list);
            if (f.open(QIODevice::WriteOnly)) f.write(labels.join('\n').toUtf8() + '\n');
            f.close();
            d->LoadColumnList(list);
            d->format->setCurrentIndex(0);
            // The files have no column-name row.
            d->firstRow->setChecked(false);
            d->path->setText(source);
            testsupport::RecordedBoxes boxes;
            QString message;
            d->Run(message);
            told = message;
            d->reject();
        });
        [&] { QVERIFY(Frame()->OnCommand(31911, 0)); }();
        return told;
    }

  private slots:
    void initTestCase() {
        QVERIFY(out.isValid());
        QString why;
        QVERIFY2(live.StartIsoHost(&why), qPrintable(why));
        QVERIFY2(live.Start(&why), qPrintable(why));
        QVERIFY(!Frame()->m_bTrainingMode);
        View()->m_nPaymentType = 0;
        Frame()->m_strReceiptDriver = QStringLiteral("PDF");
        Frame()->m_strReceiptDevice = QStringLiteral("A4");
    }

    void cleanupTestCase() { live.Stop(); }

    void settledMonthInHistorySearch() {
        for (const SaleCase& s : kSales) {
            QString answer;
            QCOMPARE(live.program.app->ProcessRequest(
                         QStringLiteral("\"C1\",\"%1\",\"3012\",\"%2\",\"\",\"\"")
                             .arg(QLatin1String(s.account), QLatin1String(s.amount)),
                         answer, 255, true, false, false),
                     0);
            QVERIFY2(answer.startsWith('Y'), qPrintable(answer));
        }
        // Settlement > Settle, twice: a settlement the clerk starts stops
        // after the first batch the host settled and shows its status; the
        // next one finds that batch empty and settles the next card type's.
        // One settlement request each; each batch leaves the month's
        // archive: stem, letter, ".", the year's last digit and the month,
        // the accounts in it scrambled.
        const QDate today = QDate::currentDate();
        auto archiveOf = [&](char letter) {
            return demo.file(QStringLiteral("NORVALE%1.%2%3")
                                 .arg(QLatin1Char(letter))
                                 .arg(today.year() % 10)
                                 .arg(today.month(), 2, 10, QLatin1Char('0')));
        };
        const char letters[] = {'V', 'M'};
        for (size_t k = 0; k < std::size(letters); ++k) {
            bool settleShown = false;
            {
                testsupport::ModalCloser closer([&](QWidget* modal) {
                    if (qobject_cast<CSettlementDlg*>(modal)) {
                        settleShown = true;
                        ClickId(modal, 10016);
                        return;
                    }
                    if (auto* d = qobject_cast<QDialog*>(modal)) d->accept();
                });
                QVERIFY(Frame()->OnCommand(31860, 0));
            }
            QVERIFY(settleShown);
            QStringList settlements;
            for (const peers::IsoHostRequest& r : live.isoHost->Requests())
                if (r.mti.size() == 4 && r.mti[1] == '5')
                    settlements.append(QString::fromStdString(r.mti + " " + r.check));
            QVERIFY2(settlements.size() == int(k + 1),
                     qPrintable(settlements.join(" | ") + " / " + HostAuthorizations().join(" | ")));
            QCOMPARE(settlements.last(), QStringLiteral("0500 ok"));
            const QString panel = View()->m_pResponse->Text();
            QVERIFY2(panel.contains(ResString(11367)), qPrintable(panel));
            // The batch of the card type the settlement left is named until
            // a settlement settles it too.
            const bool left = k + 1 < std::size(letters);
            QVERIFY2(panel.contains(ResFormat(11268, QStringLiteral("M"))) == left, qPrintable(panel));
            QVERIFY2(panel.contains(ResFormat(11268, QStringLiteral("V"))) == false, qPrintable(panel));
            if (left)
                Frame()->grab().save(
                    testsupport::OutputFile(QStringLiteral("settlement_batch_left.png")));
            for (size_t j = 0; j < std::size(letters); ++j) {
                const QByteArray archived = ReadAll(archiveOf(letters[j]));
                if (j > k) {
                    QVERIFY2(archived.isEmpty(), qPrintable(archiveOf(letters[j])));
                    continue;
                }
                QVERIFY2(!archived.isEmpty(), qPrintable(archiveOf(letters[j])));
                QVERIFY(archived.contains("\"eE"));
                for (const SaleCase& s : kSales) QVERIFY(!archived.contains(s.account));
            }
        }

        // Ledger > History Search over today.
        QVERIFY(Frame()->OnCommand(31802, 0));
        HistoryFindDialog* history = Frame()->findChild<HistoryFindDialog*>();
        QVERIFY(history);
        QTRY_VERIFY(history->isVisible());
        history->fromDate->setDate(today);
        history->toDate->setDate(today);
        history->OnSearch();
        QVERIFY2(history->lastMessage.isEmpty(), qPrintable(history->lastMessage));
        QCOMPARE(history->results->topLevelItemCount(), int(std::size(kSales)));
        QStringList listed;
        for (int i = 0; i < history->results->topLevelItemCount(); ++i) {
            QStringList texts;
            for (int c = 0; c < history->results->columnCount(); ++c)
                texts << history->results->topLevelItem(i)->text(c);
            listed << texts.join('|');
        }
        for (const SaleCase& s : kSales) {
            const QString last4 = "XXXX" + QString::fromLatin1(s.account).right(4);
            QVERIFY2(listed.join('\n').contains(last4), qPrintable(listed.join('\n')));
            QVERIFY(!listed.join('\n').contains(QLatin1String(s.account)));
        }
        history->resize(900, 500);
        history->grab().save(
            testsupport::OutputFile(QStringLiteral("history_search_settled_month.png")));

        // Reprint of the first found sale on the receipt printer.
        const QString pdf = out.filePath(QStringLiteral("reprint.pdf"));
        Frame()->m_strReceiptPort = pdf;
        history->results->setCurrentItem(history->results->topLevelItem(0));
        QVERIFY(history->reprintButton->isEnabled());
        history->OnReprint();
        QTRY_VERIFY(QFile::exists(pdf));
        const QString receipt =
            Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY2(!receipt.isEmpty(), "no receipt text");
        bool oneShown = false;
        for (const SaleCase& s : kSales) {
            QVERIFY2(!receipt.contains(QLatin1String(s.account)), qPrintable(receipt));
            // As the first receipt prints it: asterisks and the last four.
            oneShown = oneShown || receipt.contains("************" + QString::fromLatin1(s.account).right(4));
        }
        QVERIFY2(oneShown, qPrintable(receipt));
        // No expiry, in either form; the approval code of the stored reply.
        QVERIFY2(!receipt.contains(QLatin1String("3012")) && !receipt.contains(QLatin1String("12/30")),
                 qPrintable(receipt));
        const qsizetype approval = receipt.indexOf(ResString(11964).trimmed());
        QVERIFY2(approval >= 0 &&
                     !receipt.mid(approval + ResString(11964).trimmed().size()).section('\n', 0, 0).trimmed().isEmpty(),
                 qPrintable(receipt));
        history->close();
    }

    // The field criteria of History Search on the settled month: each edit
    // is checked as the clerk tabs out of it (a refused value keeps the
    // focus with its text selected, leaving for Done says nothing), an
    // amount is rewritten in the standard form and narrows the search to
    // its sale, and the pickers show the program's date format.
    void historyFieldCriteria() {
        QVERIFY(Frame()->OnCommand(31802, 0));
        HistoryFindDialog* history = Frame()->findChild<HistoryFindDialog*>();
        QVERIFY(history);
        QTRY_VERIFY(history->isVisible());
        history->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(history));
        const int amountMessage = CurrentAmountMode() == 1 ? 14306 : CurrentAmountMode() >= 2 ? 14308 : 14307;
        const struct {
            QLineEdit* edit;
            const char* typed;
            int message;        // 0: taken
            const char* after;  // the edit's text once left
        } cases[] = {
            {history->cardNumber, "41x1", 15160, "41x1"},
            {history->cardNumber, "4111111111111112", 14303, "4111111111111112"},
            {history->cardNumber, "4111*", 0, "4111*"},
            {history->expiry, "13/30", 14301, "13/30"},
            {history->expiry, "12/30", 0, "12/30"},
            {history->amount, "7x", amountMessage, "7x"},
            {history->amount, "7.5", 0, "7.50"},
            {history->name, "J0hn", 14312, "J0hn"},
            {history->name, "JOHN/SMITH", 0, "JOHN/SMITH"},
        };
        for (const auto& c : cases) {
            if (!c.edit->isEnabled()) continue;
            c.edit->clear();
            c.edit->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY(c.edit->hasFocus());
            shown.clear();
            QTest::keyClicks(c.edit, QLatin1String(c.typed));
            QTest::keyClick(c.edit, Qt::Key_Tab);
            QCoreApplication::processEvents();
            const QString what = QLatin1String(c.typed);
            QCOMPARE(shown, c.message ? QStringList{ResString(c.message)} : QStringList{});
            QVERIFY2(c.edit->text() == QLatin1String(c.after), qPrintable(what + " -> " + c.edit->text()));
            QVERIFY2(c.edit->hasFocus() == (c.message != 0), qPrintable(what));
            if (c.message) {
                QCOMPARE(c.edit->selectedText(), c.edit->text());
                c.edit->clear();
            }
        }
        QVERIFY(history->name->isEnabled());
        // Enter in an edit neither searches nor closes.
        QTest::mouseClick(history->newSearchButton, Qt::LeftButton);
        QCOMPARE(history->results->topLevelItemCount(), 0);
        history->amount->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(history->amount, Qt::Key_Return);
        QVERIFY(history->isVisible());
        QCOMPARE(history->results->topLevelItemCount(), 0);

        // The amount narrows the settled month to its sale; another amount
        // finds nothing.
        const QDate today = QDate::currentDate();
        history->fromDate->setDate(today);
        history->toDate->setDate(today);
        for (QLineEdit* e : {history->cardNumber, history->expiry, history->name}) e->clear();
        const struct {
            const char* amount;
            const char* account;  // the sale found, or none
        } searches[] = {{"75.00", "4111111111111111"}, {"60.25", "5555555555554444"}, {"1.00", nullptr}};
        for (const auto& q : searches) {
            history->OnNewSearch();
            history->amount->setText(QLatin1String(q.amount));
            history->OnSearch();
            QVERIFY2(history->lastMessage.isEmpty(), qPrintable(history->lastMessage));
            QCOMPARE(history->results->topLevelItemCount(), q.account ? 1 : 0);
            if (!q.account) continue;
            QStringList cells;
            for (int c = 0; c < history->results->columnCount(); ++c)
                cells << history->results->topLevelItem(0)->text(c);
            const QString row = cells.join('|');
            QVERIFY2(row.contains("XXXX" + QString::fromLatin1(q.account).right(4)), qPrintable(row));
            QVERIFY2(!row.contains(QLatin1String(q.account)), qPrintable(row));
        }
        history->resize(900, 500);
        history->grab().save(
            testsupport::OutputFile(QStringLiteral("history_search_criteria.png")));

        // The pickers follow the program's date format when shown again.
        history->close();
        const int format = live.program.app->m_nDateFormat;
        live.program.app->m_nDateFormat = 2;
        QVERIFY(Frame()->OnCommand(31802, 0));
        QTRY_VERIFY(history->isVisible());
        QCOMPARE(history->fromDate->displayFormat(), QStringLiteral("yyyy-MM-dd"));
        QCOMPARE(history->toDate->text(), history->toDate->date().toString(QStringLiteral("yyyy-MM-dd")));
        history->grab().save(
            testsupport::OutputFile(QStringLiteral("history_search_date_format.png")));
        live.program.app->m_nDateFormat = format;
        history->close();
    }

    void importThenTransmit() {
        const QString offline = View()->GetBatchFileContext()->fileName;
        QVERIFY(!offline.isEmpty());
        const QByteArray before = ReadAll(offline);
        // One bad amount: nothing is appended; the log names row 2, column 4.
        const QString bad = out.filePath(QStringLiteral("bad.csv"));
        {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral(
                        "\"C1\",\"%1\",\"12/30\",\"%2\"\r\n\"C1\",\"%3\",\"12/30\",\"5x.20\"\r\n")
                        .arg(QLatin1String(kImported[0].account),
                             QLatin1String(kImported[0].amount),
                             QLatin1String(kImported[1].account))
                        .toLatin1());
        }
        const QString refused = Import(bad);
        QVERIFY2(refused.contains(QLatin1String("Nothing was imported")), qPrintable(refused));
        QCOMPARE(ReadAll(offline), before);
        const QByteArray log = ReadAll(out.filePath(QStringLiteral("import.log")));
        QVERIFY2(log.contains("row 2 column 4"), log.constData());

        const QString good = out.filePath(QStringLiteral("good.csv"));
        {
            QFile f(good);
            QVERIFY(f.open(QIODevice::WriteOnly));
            for (const SaleCase& s : kImported)
                f.write(QStringLiteral("\"C1\",\"%1\",\"12/30\",\"%2\"\r\n")
                            .arg(QLatin1String(s.account), QLatin1String(s.amount))
                            .toLatin1());
        }
        const QString imported = Import(good);
        QVERIFY2(imported.startsWith(QStringLiteral("2 ")), qPrintable(imported));
        const QByteArray added = ReadAll(offline).mid(before.size());
        int lines = 0;
        for (const QByteArray& line : added.split('\n')) {
            if (line.trimmed().isEmpty()) continue;
            ++lines;
            QCOMPARE(QString::fromLatin1(line).count(QStringLiteral("\",\"")) + 1, 22);
        }
        QCOMPARE(lines, 2);

        // Batch > Batch Transmission of the open batch.
        const int seenBefore = int(HostAuthorizations().size());
        {
            testsupport::ModalCloser closer([&](QWidget* modal) {
                if (qobject_cast<CTransmitDlg*>(modal)) {
                    ClickId(modal, 10012);
                    return;
                }
                if (auto* d = qobject_cast<QDialog*>(modal)) d->accept();
            });
            QVERIFY(Frame()->OnCommand(31798, 0));
        }
        const QStringList sent = HostAuthorizations().mid(seenBefore);
        QVERIFY2(sent.size() == int(std::size(kImported)),
                 qPrintable(sent.join(" | ") + " / " + View()->m_pResponse->Text() + " / " +
                            shown.join(" | ") + " / " + QString::fromLatin1(ReadAll(offline))));
        for (int i = 0; i < sent.size(); ++i) {
            QVERIFY2(sent[i].contains(QLatin1String(kImported[i].account)),
                     qPrintable(sent.join(" | ")));
            QVERIFY2(sent[i].contains(QLatin1String(kImported[i].isoAmount)),
                     qPrintable(sent.join(" | ")));
            QVERIFY2(sent[i].endsWith(QLatin1String(" ok")), qPrintable(sent.join(" | ")));
        }
        // No log of the working copy holds a card number in full.
        const QMap<QString, QString> logs = testsupport::WorkingCopyLogs(demo.path());
        for (auto it = logs.cbegin(); it != logs.cend(); ++it)
            for (const SaleCase& s : kImported)
                QVERIFY2(!it.value().contains(QLatin1String(s.account)), qPrintable(it.key()));
    }

    // Export and import in live operation: a sale the host approved stands
    // in the live credit batch (the live stem, not the training one); it,
    // a debit and a check batch are each exported through their radio and
    // imported back into the offline file, every row whole.
    void liveBatchesRoundTrip() {
        QVERIFY(!Frame()->m_bTrainingMode);
        QString answer;
        QCOMPARE(live.program.app->ProcessRequest(
                     QStringLiteral("\"C1\",\"4242424242424242\",\"3012\",\"66.60\",\"\",\"\""),
                     answer, 255, true, false, false),
                 0);
        QVERIFY2(answer.startsWith('Y'), qPrintable(answer));
        QCOMPARE(View()->BuildTransactionForms(View()->m_chIndustry, View()->m_chCreditProcessor, 'Q', 'T'), 1);
        View()->m_nPaymentType = 0;
        const testsupport::ExchangeBatch batches[] = {
            {0, "C1", "ZIP", {}},
            {1, "D1", "ACT", {{"C-9", "4000056655665556", "3012", "21.00"}}},
            {2, "G1", "CHM", {{"", "021000021", "1003", "33.00", "D7654321", "WI"}}},
        };
        const QString offline = View()->GetBatchFileContext()->fileName;
        for (const testsupport::ExchangeBatch& b : batches) {
            QStringList added;
            testsupport::ExchangeBatchRoundTrip(Frame(), out.path(), offline, b, QString(), &added);
            if (b.kind != 0) continue;
            // The live batch holds the sale just approved.
            bool sale = false;
            for (const QString& line : added)
                sale = sale || (GetQuotedField(line, 1, false) == QLatin1String("4242424242424242") &&
                                GetQuotedField(line, 3, false) == QLatin1String("66.60"));
            QVERIFY2(sale, qPrintable(added.join('\n')));
        }
    }
};

NVX_ENGINE_QTEST(HistoryExchangeAcceptanceTest);

#include "test_history_exchange_acceptance.moc"
