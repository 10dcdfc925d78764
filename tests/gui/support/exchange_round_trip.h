// Export and import through the frame's commands on a started program: the
// exchange dialog set as a clerk sets it, OK pressed, what the clerk was
// told; and one batch kind exported and imported back, row for row.
#pragma once
#include <QDialogButtonBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>

#include "app/line_fields.h"
#include "dialogs/exchange_dialog.h"
#include "mainwnd/main_frame.h"
#include "support/gui_test_support.h"

namespace testsupport {

// Runs the frame's export (31912) or import (31911) with the exchange
// dialog set by prepare; the texts of the boxes shown, each answered with
// answer (a question whether rows stored already go in again: Yes), and
// the boxes as asked when requests is given.
inline QStringList RunExchange(nvx::CMainFrame* frame, int command,
                               const std::function<void(nvx::ExchangeDialog*)>& prepare,
                               int answer = nvx::BoxOk,
                               QList<nvx::MessageBoxRequest>* requests = nullptr) {
    RecordedBoxes boxes(answer);
    bool seen = false;
    {
        ModalCloser closer([&](QWidget* modal) {
            auto* d = dynamic_cast<nvx::ExchangeDialog*>(modal);
            if (!d) {
                if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
                return;
            }
            seen = true;
            prepare(d);
            // OK runs it; a run that moved something closes the dialog.
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            if (d->isVisible()) d->reject();
        });
        frame->FindMenuItem(command)->trigger();
    }
    if (requests) *requests = boxes.boxes;
    return seen ? boxes.Texts() : QStringList{QStringLiteral("no exchange dialog")};
}

// A batch of one kind (0 credit, 1 debit, 2 check): its request code, a
// field only that kind's form offers, and the request values after the code
// of its transactions. With records the batch file is written as the engine
// keeps it (the open date, each request line with its card scrambled and
// its answer line); without, the batch the engine wrote is taken as it is.
struct ExchangeBatch {
    int kind;
    const char* code;
    const char* field;
    QList<QStringList> records;
};

inline QByteArray ExchangeReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The request lines of the files (the lines whose first value is a
// two-character code) with their cards in clear, each decoded by the answer
// line that follows it.
inline QStringList ExchangeRequestLines(const QStringList& files) {
    QStringList requests;
    auto isRequest = [](const QString& line) {
        const QString code = nvx::GetQuotedField(line, 0, false);
        return code.size() == 2 && code.at(0).isLetter();
    };
    for (const QString& file : files) {
        const QStringList lines = QString::fromLatin1(ExchangeReadAll(file)).split(QStringLiteral("\r\n"));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!isRequest(lines[i])) continue;
            const QString answer = i + 1 < lines.size() && !isRequest(lines[i + 1]) ? lines[i + 1] : QString();
            requests.append(nvx::DecodeStoredAccounts(lines[i], answer));
        }
    }
    return requests;
}

// Exports the batch of the kind chosen by its radio into dir, card numbers
// in clear, then imports the file back into the import's target (the
// offline file): every transaction of the batch comes back as one appended
// line of its own code with the batch's values.
inline void ExchangeBatchRoundTrip(nvx::CMainFrame* frame, const QString& dir, const QString& target,
                                   const ExchangeBatch& c, const QString& picture = QString(),
                                   QStringList* addedLines = nullptr) {
    const QString exported = dir + QStringLiteral("/batch-%1.csv").arg(c.kind);
    const QString columns = dir + QStringLiteral("/batch-%1.exp").arg(c.kind);
    bool listed = false;
    QStringList expected;
    const QStringList told = RunExchange(frame, 31912, [&](nvx::ExchangeDialog* d) {
        QVERIFY(d->kinds[c.kind]->isEnabled());
        const QStringList files = d->BatchFiles(c.kind);
        QVERIFY(!files.isEmpty());
        if (!c.records.isEmpty()) {
            QCOMPARE(files.size(), 1);
            QFile batch(files.first());
            QVERIFY(batch.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            batch.write("\"06-15-2026\"\r\n");
            int seq = 40;
            for (const QStringList& r : c.records) {
                QStringList values{QLatin1String(c.code)};
                values << r;
                while (values.size() < 22) values << QString();
                const QString answer =
                    QStringLiteral("\"06-15-2026\",\"11:00:00\",\"APPROVED %1\",\"A\",\"\",\"0000%1\"").arg(++seq);
                const QString request = '"' + values.join(QStringLiteral("\",\"")) + '"';
                batch.write((nvx::EncodeStoredAccounts(request, answer) + "\r\n" + answer + "\r\n").toLatin1());
            }
        }
        // The values the import must bring back: the batch's request lines
        // with their cards in clear.
        expected = ExchangeRequestLines(files);
        d->kinds[c.kind]->click();
        // The columns as the dialog offers them: every field of the kind's
        // form (the stored reply, which no import takes, left out).
        for (const nvx::ExchangeColumn& col : d->ChosenColumns()) listed = listed || col.tag == QLatin1String(c.field);
        d->clearAccount->setChecked(true);
        d->path->setText(exported);
        QVERIFY(d->SaveColumnList(columns));
        if (!picture.isEmpty()) {
            d->resize(640, 560);
            QVERIFY(d->grab().save(picture));
        }
    });
    QVERIFY2(listed, c.code);
    QVERIFY2(!expected.isEmpty(), c.code);
    QCOMPARE(told, QStringList({QStringLiteral("%1 transactions exported.").arg(expected.size())}));
    const QByteArray before = ExchangeReadAll(target);
    // The rows are the batch's own: where they carry a card the clerk is
    // asked, each row named, before they go into the offline file again
    // (a check carries none).
    const QStringList imported = RunExchange(
        frame, 31911,
        [&](nvx::ExchangeDialog* d) {
            QCOMPARE(d->target->text(), target);
            QVERIFY(d->LoadColumnList(columns));
            d->path->setText(exported);
        },
        nvx::BoxYes);
    const bool cards = c.kind != 2;
    QVERIFY2(imported.size() == (cards ? 2 : 1), qPrintable(imported.join(" | ")));
    for (int row = 2; cards && row < expected.size() + 2; ++row)
        QVERIFY2(imported.first().contains(QStringLiteral("row %1 (").arg(row)),
                 qPrintable(imported.first()));
    QCOMPARE(imported.last(), QStringLiteral("%1 transactions imported.").arg(expected.size()));
    const QStringList added =
        QString::fromLatin1(ExchangeReadAll(target).mid(before.size())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (addedLines) *addedLines = added;
    QCOMPARE(added.size(), expected.size());
    for (int i = 0; i < added.size(); ++i) {
        QVERIFY2(added[i].startsWith('"' + QLatin1String(c.code) + '"'), qPrintable(added[i]));
        // Every value the form carries comes back at its place.
        const QStringList sent = c.records.isEmpty() ? QStringList() : c.records[i];
        for (int v = 0; v < sent.size(); ++v)
            QVERIFY2(nvx::GetQuotedField(added[i], v + 1, false) == sent[v], qPrintable(added[i] + " / " + sent[v]));
        // A batch the engine wrote: the account, the expiry and the amount.
        if (sent.isEmpty())
            for (int v = 1; v <= 3; ++v)
                QVERIFY2(nvx::GetQuotedField(added[i], v, false) == nvx::GetQuotedField(expected[i], v, false),
                         qPrintable(added[i] + " / " + expected[i]));
    }
}

}  // namespace testsupport
