// The form model's placement of fields, its look-up maps and the tab lists.
#include <QTest>

#include "forms/form_model.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// The field is returned as a unique_ptr, so a test passes it straight to PlaceField and afterwards
// looks at it only through FieldAt. The defaults, type 1 and displayFlag 1, describe a plain field
// that is shown; a test spells out these arguments only where they matter to it.
std::unique_ptr<FieldInfo> Field(const QString& tag, const QString& label, int index, int type = 1,
                                 int shown = 1) {
    auto f = std::make_unique<FieldInfo>();
    f->tag = tag;
    f->label = label;
    f->fieldIndex = index;
    f->fieldType = type;
    f->displayFlag = shown;
    return f;
}

// The form owns the transaction and the returned pointer merely refers to it. It stays usable
// while more transactions are added, because the container moves the owning pointers and not the
// objects, but it must not outlive the form. fieldCount is set by hand and need not match the
// number of PlaceField calls; it decides where appended fields begin.
TransactionInfo* AddTransaction(FormInfo& form, const QString& code, int displayFlag,
                                int fieldCount) {
    form.transactions.push_back(std::make_unique<TransactionInfo>(&form));
    TransactionInfo* t = form.transactions.back().get();
    t->code = code;
    t->name = "Name " + code;
    t->displayFlag = displayFlag;
    t->fieldCount = fieldCount;
    return t;
}

}  // namespace

// Each test function builds its own FormInfo or map, so none depends on what another left behind.
// The usual path is AddTransaction, then PlaceField for each field, then BuildLookupMaps, whose
// results are read from the form's maps or from the fields themselves.
class FormModelTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;

  private slots:
    // QtTest runs no further test function when initTestCase fails, so a bundle that did not
    // register stops the run here.
    void initTestCase() { QVERIFY(bundle.ok); }

    void fieldsGoToTheirRequestPositions() {
        FormInfo form;
        TransactionInfo* t = AddTransaction(form, "C1", 1, 3);
        // With a fieldCount of 3, positions 0 to 2 belong to the request. The two fields with
        // index 99 therefore land at 3 and 4, in the order they were placed, even though positions
        // 0 and 1 are still free when the first of them arrives.
        QVERIFY(t->PlaceField(Field("AMT", "Amount", 2)));
        QVERIFY(t->PlaceField(Field("005", "Customer Name", 99)));
        QVERIFY(t->PlaceField(Field("ACT", "Account", 0)));
        QVERIFY(t->PlaceField(Field("000", "Group", 99)));
        // The expected warning has to be announced before the call that causes it. QtTest compares
        // the whole text and fails the function if the message never comes, so rewording the
        // warning means changing this line too.
        QTest::ignoreMessage(QtWarningMsg,
                             "Form definitions: C1 has two fields at position 2; ZIP is left out");
        QVERIFY(!t->PlaceField(Field("ZIP", "Zip", 2)));
        // A position far out grows the array; the gaps stay empty.
        QVERIFY(t->PlaceField(Field("CMz", "Items", 40)));
        // Slots are counted, not fields: five fields were placed, and the highest position, 40,
        // makes 41 slots. A gap and an index outside the array both read as nullptr.
        QCOMPARE(t->FieldSlots(), 41);
        QCOMPARE(t->FieldAt(0)->tag, QStringLiteral("ACT"));
        QCOMPARE(t->FieldAt(1), nullptr);
        QCOMPARE(t->FieldAt(2)->tag, QStringLiteral("AMT"));
        QCOMPARE(t->FieldAt(3)->tag, QStringLiteral("005"));
        QCOMPARE(t->FieldAt(4)->tag, QStringLiteral("000"));
        QCOMPARE(t->FieldAt(-1), nullptr);
        QCOMPARE(t->FieldAt(41), nullptr);
    }

    void lookupMaps() {
        FormInfo form;
        form.paymentLetter = 'C';
        TransactionInfo* c1 = AddTransaction(form, "C1", 1, 7);
        c1->PlaceField(Field("CMc", "Clerk", 0));
        c1->PlaceField(Field("ACT", "Account", 1));
        c1->PlaceField(
            Field("AM2", "Account", 2));  // a second field of C1 with that label adds nothing
        // This field is shown and has a request position, yet its label must stay out of
        // codesByLabel, unlike that of 005 on the next line. Only the tag sets it apart.
        c1->PlaceField(Field("002", "Pseudo", 3));
        c1->PlaceField(Field("005", ResString(16426), 99));
        c1->PlaceField(Field("EXP", "Expiry", 4, 0));
        c1->PlaceField(Field("AMT", "Amount", 5, 5));
        c1->PlaceField(Field("HID", "Hidden", 6, 1, 0));
        TransactionInfo* c4 = AddTransaction(form, "C4", 1, 2);
        c4->PlaceField(Field("ACT", "Account", 1));
        c4->PlaceField(Field("005", ResString(16426), 99));
        c4->PlaceField(Field("DAT", "Date", 0, 2));
        // A transaction with displayFlag 0 contributes nothing. Its ACT field must not replace
        // "Account" in labelByTag either, which is why it reuses that tag with another label.
        AddTransaction(form, "C9", 0, 0)->PlaceField(Field("ACT", "Other", 0));
        form.BuildLookupMaps();

        QCOMPARE(form.codesByLabel.value("Account"), QStringLiteral("_C1ACT01_C4ACT01"));
        QVERIFY(!form.codesByLabel.contains("Pseudo"));
        QVERIFY(!form.codesByLabel.contains("Hidden"));
        QVERIFY(!form.codesByLabel.contains("Other"));
        // An entry is an underscore, the code, the tag and the field's index in two digits. For
        // 005 that index is the given 99 and not the slot it was put in, which is 7 in C1 and 2 in
        // C4.
        QCOMPARE(form.codesByLabel.value(ResString(16426)), QStringLiteral("_C100599_C400599"));
        // Labels are listed once each, transaction by transaction and by slot within each, not in
        // the order of the PlaceField calls. So the name label, placed before Expiry, comes after
        // Amount, and C4 adds only Date.
        QCOMPARE(form.labels,
                 (QStringList{"Clerk", "Account", "Expiry", "Amount", ResString(16426), "Date"}));
        QCOMPARE(form.columnKindByLabel.value("Amount"), QStringLiteral("1"));
        QCOMPARE(form.columnKindByLabel.value("Date"), QStringLiteral("2"));
        QCOMPARE(form.columnKindByLabel.value("Expiry"), QStringLiteral("3"));
        QCOMPARE(form.columnKindByLabel.value("Clerk"), QStringLiteral("0"));
        QCOMPARE(form.labelByTag.value("ACT"), QStringLiteral("Account"));
        QCOMPARE(form.nameByCode.value("C4"), QStringLiteral("Name C4"));
        QVERIFY(!form.nameByCode.contains("C9"));
        QCOMPARE(form.transactionByName.value("Name C1"), c1);
        // Every entry of the name label is the customer list after the
        // request fields: the name goes with the first field.
        QCOMPARE(form.appendedNameFlag, 1);
    }

    void nameListAtARequestPositionSetsNoFlag() {
        FormInfo form;
        form.paymentLetter = 'C';
        AddTransaction(form, "C1", 1, 2)->PlaceField(Field("005", ResString(16426), 99));
        // One transaction with the name at an ordinary request position is enough to keep the flag
        // at 0, although C1 still has it appended.
        AddTransaction(form, "C3", 1, 2)->PlaceField(Field("CMN", ResString(16426), 1));
        form.BuildLookupMaps();
        QCOMPARE(form.appendedNameFlag, 0);
    }

    void lineItemColumns_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("kind");
        QTest::newRow("description") << "P0"
                                     << "DEV"
                                     << "Item" << 1 << 0 << 0;
        QTest::newRow("product") << "P1"
                                 << "PRd"
                                 << "Code" << 1 << 1 << 0;
        QTest::newRow("quantity") << "P0"
                                  << "QUa"
                                  << "Qty" << 0 << 2 << 1;
        QTest::newRow("unit") << "P3"
                              << "UOM"
                              << "Unit" << 1 << 3 << 0;
        QTest::newRow("unit cost four decimals") << "P0"
                                                 << "AMP"
                                                 << "Cost" << 9 << 4 << 1;
        QTest::newRow("VAT rate digits") << "P0"
                                         << "VT3"
                                         << "VAT" << 0 << 6 << 1;
        // The same tag gives three outcomes depending on the code: column 8 in P0, 6 in P1, and no
        // column in P3.
        QTest::newRow("discount in P0") << "P0"
                                        << "DSC"
                                        << "Disc" << 5 << 8 << 1;
        QTest::newRow("discount in P1") << "P1"
                                        << "DSC"
                                        << "Disc" << 5 << 6 << 1;
        QTest::newRow("discount in P3 unchanged") << "P3"
                                                  << "DSC"
                                                  << "Disc" << 5 << 77 << 1;
        QTest::newRow("VAT amount") << "P1"
                                    << "Vtt"
                                    << "Tax" << 5 << 11 << 1;
        // Here the number stands in the label and not in the tag; the next row has it the other
        // way round.
        QTest::newRow("charge by its label") << "P0"
                                             << "CMF"
                                             << "Charge 3" << 1 << 14 << 0;
        QTest::newRow("charge 4") << "P0"
                                  << "cm4"
                                  << "Charge" << 1 << 15 << 0;
        // A tag without a column keeps its preset labelId, but its kind is still worked out, here
        // from type 2.
        QTest::newRow("date column kind") << "P0"
                                          << "XYZ"
                                          << "When" << 2 << 77 << 2;
        QTest::newRow("expiry column kind") << "P0"
                                            << "EXP"
                                            << "Exp" << 0 << 77 << 3;
    }
    void lineItemColumns() {
        QFETCH(QString, code);
        QFETCH(QString, tag);
        QFETCH(QString, label);
        QFETCH(int, type);
        QFETCH(int, column);
        QFETCH(int, kind);
        FormInfo form;
        TransactionInfo* t = AddTransaction(form, code, 0, 1);
        auto f = Field(tag, label, 0, type);
        // Both presets are values the code under test would not produce for a recognised field, so
        // an expected 77 means that labelId was left alone.
        f->labelId = 77;
        f->controlId = 99;
        t->PlaceField(std::move(f));
        form.BuildLookupMaps();
        QCOMPARE(t->FieldAt(0)->labelId, column);
        QCOMPARE(t->FieldAt(0)->controlId, kind);
        // The transaction has displayFlag 0: its fields receive column and kind, but no entry in
        // the look-up maps.
        QVERIFY(form.codesByLabel.isEmpty());
    }

    void fieldCopyAndReset() {
        FieldInfo a;
        a.tag = "AMT";
        a.valueKind = 3;
        a.value = 12.5;
        a.controlMessages.append({0x300, 2});
        FieldInfo b = a;
        QCOMPARE(b.tag, QStringLiteral("AMT"));
        QCOMPARE(b.value.toDouble(), 12.5);
        QCOMPARE(b.controlMessages.size(), 1);
        // The source still holds 12.5, so the invalid value in c shows that the kind decides
        // whether a value is copied. The assignment below also exercises the operator, where b
        // used the copy constructor.
        a.valueKind = 9;  // a kind without a value copies none
        FieldInfo c;
        c = a;
        QVERIFY(!c.value.isValid());
        c.Reset();
        QCOMPARE(c.tag, QString());
        QCOMPARE(c.fieldType, 1);
        QCOMPARE(c.fieldIndex, int(FieldInfo::kAppendIndex));
        QCOMPARE(c.controlClass, int(FieldInfo::kEdit));
        QVERIFY(c.controlMessages.isEmpty());
    }

    void tabLists() {
        XActionsMap map;
        XActionsArray* a = map.GetOrCreate("0001");
        QCOMPARE(map.GetOrCreate("0001"), a);
        a->Add(0, "C1");
        a->Add(0, "C3");
        a->Add(2, "G1");
        QCOMPARE(a->GetCount(0), 2);
        QCOMPARE(a->GetAt(0, 1), QStringLiteral("C3"));
        // An index below zero, one equal to the count, and a list with no entries all give an
        // empty string.
        QCOMPARE(a->GetAt(0, -1), QString());
        QCOMPARE(a->GetAt(0, 2), QString());
        QCOMPARE(a->GetAt(3, 0), QString());
        QCOMPARE(a->Contains(0, "C1"), 1);
        QCOMPARE(a->Contains(0, "c1"), 0);
        // Removing the first entry moves C3 from index 1 to 0.
        a->RemoveAt(0, 0);
        QCOMPARE(a->GetAt(0, 0), QStringLiteral("C3"));
        a->RemoveAll(0);
        QCOMPARE(a->GetCount(0), 0);
        QCOMPARE(a->GetCount(2), 1);
        // The pointer a came from this map, so it is not used after this line.
        map.Remove("0001");
        QCOMPARE(map.Find("0001"), nullptr);
    }
};
NVX_QTEST(FormModelTest);

#include "test_form_model.moc"
