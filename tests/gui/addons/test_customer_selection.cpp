// The customer file's lines and the choice among several matching
// customers, on a customer file written by the test: the dialog lists
// every customer whose card or name equals the search (the card shown
// decoded), Select answers the row in focus as a file line with the card
// scrambled again, Cancel answers nothing.
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTest>

#include "addons/customer_file.h"
#include "addons/customer_selection.h"
#include "app/control_ids.h"
#include "app/line_fields.h"
#include "app/list_ctrl_ex.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

QString Line(const QString& name, const QString& account, const QString& expiry,
             const QString& address, const QString& zip) {
    QStringList v(kCustomerValues);
    v[kCustomerName] = name;
    v[kCustomerAccount] = account;
    v[kCustomerExpiry] = expiry;
    v[kCustomerAddress] = address;
    v[kCustomerZip] = zip;
    v[kCustomerValues - 1] = "kept";
    return CustomerLineOf(v);
}

}  // namespace

class CustomerSelectionTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;
    QTemporaryDir dir;
    QString file;

  private slots:
    void initTestCase() {
        QVERIFY(bundle.ok);
        QVERIFY(dir.isValid());
        file = dir.filePath("customer.txt");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Mixed line ends; an address with a comma.
        f.write((Line("ANN LEE", "4111111111111111", "12/30", "1 MAIN ST, APT 2", "62701") +
                 "\r\n" + Line("BOB RAY", "4111111111111111", "11/29", "2 OAK AVE", "10001") +
                 "\n" + Line("CAT DOE", "5555555555554444", "10/28", "3 ELM RD", "30301") + "\r\n" +
                 Line("DAN FOX", "378282246310005", "09/27", "4 ASH LN", "40401") + "\r\n")
                    .toUtf8());
    }

    // A line's values come back as they went in, the card scrambled in the
    // file and never a quote inside a value.
    void lineValues() {
        const QString line =
            Line("ANN LEE", "4111111111111111", "12/30", "1 MAIN ST, APT 2", "6\"2");
        QVERIFY(!line.contains("4111111111111111"));
        QCOMPARE(line.count("\",\""), kCustomerValues - 1);
        const QStringList values = CustomerLineValues(line);
        QCOMPARE(values.size(), int(kCustomerValues));
        QCOMPARE(values[kCustomerAccount], QStringLiteral("4111111111111111"));
        QCOMPARE(values[kCustomerAddress], QStringLiteral("1 MAIN ST, APT 2"));
        QCOMPARE(values[kCustomerZip], QStringLiteral("62"));
        QCOMPARE(values[kCustomerValues - 1], QStringLiteral("kept"));
        // A stored card of five characters reads as no card.
        QStringList v(kCustomerValues);
        v[kCustomerAccount] = "12345";
        QCOMPARE(CustomerLineValues(CustomerLineOf(v))[kCustomerAccount], QString());
    }

    void matches_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("two share the card") << "4111111111111111"
                                            << "" << QStringList{"ANN LEE", "BOB RAY"};
        QTest::newRow("card or name") << " 4111111111111111 "
                                      << "CAT DOE " << QStringList{"ANN LEE", "BOB RAY", "CAT DOE"};
        QTest::newRow("names compare exactly") << ""
                                               << "cat doe" << QStringList{};
        QTest::newRow("nobody") << "4012888888881881"
                                << "EVE" << QStringList{};
    }
    void matches() {
        QFETCH(QString, account);
        QFETCH(QString, name);
        QFETCH(QStringList, names);
        QStringList rows;
        QString accountShown;
        testsupport::ModalCloser closer([&](QWidget* modal) {
            auto* list = qobject_cast<QTreeWidget*>(FindControl(modal, CCustomerSelection::kList));
            for (int i = 0; list && i < list->topLevelItemCount(); ++i)
                rows.append(list->topLevelItem(i)->text(kCustomerName));
            if (list && list->topLevelItemCount() > 0)
                accountShown = list->topLevelItem(0)->text(kCustomerAccount);
            QTest::mouseClick(FindControl(modal, CCustomerSelection::kCancelButton),
                              Qt::LeftButton);
        });
        CCustomerSelection dialog(nullptr, file, account, name);
        QCOMPARE(dialog.DoModal(), int(NXDialog::IDCANCEL));
        QCOMPARE(rows, names);
        QVERIFY(dialog.m_strResult.isEmpty());
        if (names.startsWith("ANN LEE")) QCOMPARE(accountShown, QStringLiteral("4111111111111111"));
    }

    // Select answers the focused row (the first one at the start) as a
    // file line; the card is scrambled again.
    void selectAnswersTheFocusedRow() {
        for (const int row : {0, 1}) {
            testsupport::ModalCloser closer([row](QWidget* modal) {
                auto* list =
                    qobject_cast<QTreeWidget*>(FindControl(modal, CCustomerSelection::kList));
                QVERIFY(list);
                QCOMPARE(list->currentItem(), list->topLevelItem(0));
                if (row)
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                      list->visualItemRect(list->topLevelItem(row)).center());
                QTest::mouseClick(FindControl(modal, CCustomerSelection::kSelectButton),
                                  Qt::LeftButton);
            });
            CCustomerSelection dialog(nullptr, file, "4111111111111111", "");
            QCOMPARE(dialog.DoModal(), int(NXDialog::IDOK));
            const QString chosen = dialog.m_strResult;
            QVERIFY(!chosen.contains("4111111111111111"));
            const QStringList values = CustomerLineValues(chosen);
            QCOMPARE(values[kCustomerName],
                     row ? QStringLiteral("BOB RAY") : QStringLiteral("ANN LEE"));
            QCOMPARE(values[kCustomerAccount], QStringLiteral("4111111111111111"));
            QCOMPARE(values[kCustomerExpiry],
                     row ? QStringLiteral("11/29") : QStringLiteral("12/30"));
            QCOMPARE(values[kCustomerValues - 1], QStringLiteral("kept"));
        }
    }
};

NVX_QTEST(CustomerSelectionTest);
#include "test_customer_selection.moc"
