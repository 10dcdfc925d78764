// The field help dialog on field definitions of every shape.
#include <QLabel>
#include <QTest>

#include "app/control_ids.h"
#include "app/resources.h"
#include "dialogs/field_help.h"
#include "forms/form_model.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// A missing control, or one that is not a label, gives a marker instead of an empty string, so
// rows that expect empty text cannot pass by accident.
QString Shown(QWidget* dialog, int id) {
    auto* l = qobject_cast<QLabel*>(FindControl(dialog, id));
    return l ? l->text() : QStringLiteral("<none>");
}

}  // namespace

class FieldHelpTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;

  private slots:
    void initTestCase() { QVERIFY(bundle.ok); }

    // The dialog is never shown: SetField and then OnInitDialog fill the labels, which are read
    // back by control id.
    void textsFromTheField() {
        struct Case {
            const char* tag;
            int type;
            int required;
            int minLength, maxLength;
            const char* restriction;
            QString typeText;
            QString requiredText;
            QString restrictions;
        };
        const QString yes = ResString(11221);
        // Types 0, 1 and 5 expect text 16200 plus the type, so 5 gives 16205, while type 12
        // expects none. Amt expects yes with required at 0, so that flag alone does not decide.
        // Restriction letters are case sensitive: the six characters of VMvma+ give six different
        // lines, each ended by a line break. The 005 row expects a single text with no break after
        // it.
        const Case cases[] = {
            {"AMT", 5, 1, 1, 9, "0", ResString(16205), yes, ResString(16265) + "\n"},
            {"Amt", 5, 0, 0, 9, "", ResString(16205), yes, ""},
            {"NAM", 12, 0, 0, 40, "A9x", "", "No",
             ResString(16252) + "\n" + ResString(16267) + "\n\n"},
            {"005", 1, 0, 0, 26, "005", ResString(16201), "No", ResString(16265)},
            {"CMp", 1, 1, 0, 10, "Jd", ResString(16201), yes,
             ResString(16266) + "\n" + ResString(16260) + "\n"},
            {"prp", 0, 0, 0, 1, "P", ResString(16200), "No", ResString(16267) + "\n"},
            {"EXP", 0, 1, 4, 4, "VMvma+", ResString(16200), yes,
             QStringList{ResString(16268), ResString(16250), ResString(16261), ResString(16262),
                         ResString(16264), ResString(16303)}
                     .join('\n') +
                 "\n"},
        };
        for (const Case& c : cases) {
            FieldInfo f;
            f.tag = c.tag;
            f.label = QStringLiteral("Label of %1").arg(c.tag);
            f.fieldType = c.type;
            f.required = c.required;
            f.minLength = static_cast<int16_t>(c.minLength);
            f.maxLength = static_cast<int16_t>(c.maxLength);
            f.restriction = c.restriction;
            // Declared after the field it points to, so it is destroyed first, and new for each
            // row, so no text carries over from the last one.
            CNorvalexFieldHelp dlg;
            dlg.SetField(&f);
            dlg.OnInitDialog();
            QCOMPARE(dlg.windowTitle(), f.label);
            QCOMPARE(Shown(&dlg, CNorvalexFieldHelp::kMinLength), QString::number(c.minLength));
            QCOMPARE(Shown(&dlg, CNorvalexFieldHelp::kMaxLength), QString::number(c.maxLength));
            QCOMPARE(Shown(&dlg, CNorvalexFieldHelp::kType), c.typeText);
            QCOMPARE(Shown(&dlg, CNorvalexFieldHelp::kRequired), c.requiredText);
            QCOMPARE(Shown(&dlg, CNorvalexFieldHelp::kRestrictions), c.restrictions);
        }
        // An empty resource text would match an empty label, so the comparisons above mean
        // something only if these ids have text.
        for (int id : {16200, 16205, 16252, 16265, 16267, 16303, 11221})
            QVERIFY(!ResString(id).isEmpty());
    }

    // With no SetField call the dialog must still initialise: the title and type stay empty, and
    // required reads No.
    void withoutAFieldTheDialogIsEmpty() {
        CNorvalexFieldHelp dlg;
        dlg.OnInitDialog();
        QCOMPARE(dlg.windowTitle(), "");
        QCOMPARE(Shown(&dlg, CNorvalexFieldHelp::kRequired), "No");
        QCOMPARE(Shown(&dlg, CNorvalexFieldHelp::kType), "");
    }

    // The text depends on tag and character together: + gives 16302 under CMI, while the EXP row
    // above expects 16303 for it. An id of 0 means an empty answer, as for an unlisted pair, the
    // lower-case tag cms or the two-character XX.
    void extraRestrictionPairs() {
        struct Row {
            const char* tag;
            const char* c;
            int id;
        } rows[] = {{"CMS", "X", 16302}, {"CMP", "H", 16301}, {"APV", "Z", 16300},
                    {"PRP", "P", 16267}, {"CMP", "J", 16266}, {"CMI", "*", 16303},
                    {"CMI", "+", 16302}, {"EXP", "X", 0},     {"cms", "X", 0},
                    {"CMS", "XX", 0}};
        for (const Row& r : rows)
            QCOMPARE(GetRestrictionExtraText(r.tag, r.c), r.id ? ResString(r.id) : QString());
    }
};
NVX_QTEST(FieldHelpTest);

#include "test_field_help.moc"
