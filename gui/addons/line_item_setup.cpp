/*
 * Runs the property sheet on which the inventory, units of measure, commodity codes and VAT rates
 * for line items are kept. The three table pages share a base class that fills lists from the
 * database, each entry carrying its record's rowid, and saves or deletes through that rowid. Their
 * changes go into the database at once, after which the page refills its list. Changed units or
 * commodity codes set a shared flag that makes the inventory page reload its drop-downs when it is
 * next shown. The VAT page works on its list widget alone and hands the rates back, to memory and
 * to the profile, in OnOK.
 */
#include "addons/line_item_setup.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>

#include "addons/purchase_db.h"
#include "app/control_ids.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/profile.h"
#include "app/resources.h"
#include "forms/entry_context.h"
#include "forms/field_exchange.h"

namespace nvx {

namespace {

constexpr int kInventory = CPurchaseDB::kInventoryTable;
constexpr int kUnits = CPurchaseDB::kUnitOfMeasure;
constexpr int kCommodities = CPurchaseDB::kCommodityCode;
// The code limit of the commodity list when the database cannot tell it.
constexpr int kDefaultCommodityCodeSize = 12;

// An empty text passes, so callers that need a value test for emptiness separately.
bool AllOf(const QString& text, bool (*rule)(QChar)) {
    for (QChar c : text)
        if (!rule(c)) return false;
    return true;
}
// Plain ASCII ranges, because QChar's own letter and digit tests would also accept accented
// letters and the digits of other scripts.
bool AsciiLetter(QChar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool AsciiDigit(QChar c) { return c >= '0' && c <= '9'; }
bool NameChar(QChar c) { return AsciiLetter(c) || c == ',' || c == ' '; }

void Tip(QWidget* w, const QString& text) {
    if (w) w->setToolTip(text);
}

void Notice(const QString& text, BoxIcon icon = BoxIcon::Exclamation) {
    ShowMessageBox(text, icon);
}

// Selecting the text lets the next keystroke replace the refused entry. In an editable drop-down
// the text belongs to its inner line edit, so that one is selected.
void FocusAndSelect(QWidget* w) {
    if (!w) return;
    w->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
    if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit()) c->lineEdit()->selectAll();
}

// The record texts of a table in key order with their rowids.
void ReadTable(CPurchaseDB* db, int table, QStringList& texts, QList<qint64>& rows) {
    texts.clear();
    rows.clear();
    if (!db) return;
    const int n = db->CountRecords(table);
    for (int i = 1; i <= n; ++i) {
        QString text;
        // A record that cannot be read is skipped in both lists, so texts and rows stay parallel
        // and each text keeps its own rowid.
        if (!db->GetRecordText(i, text, table)) continue;
        texts.append(text);
        rows.append(db->RowIdOf(i, table));
    }
}

// The up-down control of the rate: only its arrows, each step handed to
// the page.
class RateUpDown : public QAbstractSpinBox {
  public:
    RateUpDown(CVATRateTableDlg* page, QWidget* parent) : QAbstractSpinBox(parent), m_page(page) {}
    // Holds no value itself: the page reads the rate field, steps it and writes it back.
    void stepBy(int steps) override { m_page->OnDeltaPos(steps); }

  protected:
    // Both arrows stay enabled because the limits are applied in OnDeltaPos. The base class has no
    // value here and would leave them off.
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }

  private:
    CVATRateTableDlg* m_page;
};

}  // namespace

// ---- the common part of the table pages

CLineItemTablePage::CLineItemTablePage(int templateId, PageButtons buttons,
                                       const LineItemSetupContext& context, QWidget* parent)
    : NXPropertyPage(templateId, 0, true, parent), m_ctx(context), m_buttons(buttons) {}

// Gives an empty text for a missing control and for kinds other than a drop-down or line edit, so
// callers can treat these like an empty field.
QString CLineItemTablePage::Text(int id) const {
    QWidget* w = GetDlgItem(id);
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    return QString();
}

// A fixed list can show only what it holds, so a text it lacks leaves it without a selection.
// Signals are blocked for drop-downs, so setting a field does not look like a pick.
void CLineItemTablePage::SetText(int id, const QString& text) {
    QWidget* w = GetDlgItem(id);
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        const QSignalBlocker quiet(c);
        if (c->isEditable()) {
            // Dropping the selection also empties the edit text, so it must come before
            // setEditText.
            c->setCurrentIndex(-1);
            c->setEditText(text);
        } else {
            c->setCurrentIndex(c->findText(text));
        }
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(text);
    }
}

// A saved or deleted record is already in the database, so Cancel could no longer take it back.
// When the page has no sheet around it, window() is the page itself and nothing is done.
void CLineItemTablePage::DisableSheetCancel() {
    if (QWidget* sheet = window(); sheet && sheet != this)
        if (QWidget* cancel = FindControl(sheet, NXDialog::IDCANCEL)) cancel->setEnabled(false);
}

// Marks each field with its control id and filters its events, so eventFilter can tell which field
// lost the focus. In an editable drop-down the inner line edit has the focus and is the one
// watched. The ids in skipping are targets the user may go to without the field being checked.
void CLineItemTablePage::WatchFields(std::initializer_list<int> fields,
                                     std::initializer_list<int> skipping) {
    for (int id : fields) {
        QWidget* w = GetDlgItem(id);
        if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit()) {
            c->setInsertPolicy(QComboBox::NoInsert);
            c->lineEdit()->setProperty("nvxLeaveId", id);
            c->lineEdit()->installEventFilter(this);
        } else if (w) {
            w->setProperty("nvxLeaveId", id);
            w->installEventFilter(this);
        }
    }
    for (int id : skipping) m_setSkipFocus.insert(id);
}

// Turns a loss of focus into OnFieldLeft. That call may show a message and move the focus back,
// which causes further focus events; m_bChecking keeps those from starting another check. The
// event itself is passed on in every case.
bool CLineItemTablePage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && !m_bChecking) {
        const int id = watched->property("nvxLeaveId").toInt();
        QWidget* to = QApplication::focusWidget();
        // Only a move to another field of the page is checked: leaving the
        // page, or going for Clear or Delete, is not.
        const bool inPage = to && isAncestorOf(to) && !m_setSkipFocus.contains(ControlIdOf(to));
        if (id && inPage) {
            m_bChecking = true;
            OnFieldLeft(id);
            m_bChecking = false;
        }
    }
    return NXPropertyPage::eventFilter(watched, event);
}

// Entry fields are emptied both on arrival and on leaving, so a half-typed record does not survive
// a change of page.
bool CLineItemTablePage::OnSetActive() {
    ClearPage();
    return true;
}

bool CLineItemTablePage::OnKillActive() {
    ClearPage();
    return true;
}

// Each entry carries its rowid as item data, which RowOf reads back; texts and rows must therefore
// be in the same order. The list ends with nothing selected, and the note shows as a placeholder
// only when there are no entries.
void CLineItemTablePage::FillList(QComboBox* combo, const QStringList& texts,
                                  const QList<qint64>& rows, const QString& emptyNote) {
    if (!combo) return;
    // A key is taken as typed: the list does not complete it to another
    // entry's spelling, nor add it by itself.
    if (combo->isEditable()) combo->setCompleter(nullptr);
    combo->setInsertPolicy(QComboBox::NoInsert);
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (int i = 0; i < texts.size(); ++i) combo->addItem(texts.at(i), rows.value(i));
    combo->setCurrentIndex(-1);
    if (combo->lineEdit()) {
        combo->lineEdit()->clear();
        combo->lineEdit()->setPlaceholderText(texts.isEmpty() ? emptyNote : QString());
    }
}

// Returns the first match or -1. With exact false the letter case is ignored, so "EACH" finds
// "Each".
int CLineItemTablePage::FindInList(QComboBox* combo, const QString& text, bool exact) {
    if (!combo) return -1;
    for (int i = 0; i < combo->count(); ++i)
        if (exact ? combo->itemText(i) == text
                  : combo->itemText(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Gives 0 when there is no such entry.
qint64 CLineItemTablePage::RowOf(QComboBox* combo, int index) {
    return combo && index >= 0 ? combo->itemData(index).toLongLong() : 0;
}

// Field n of a record text, counted from 0; a missing field gives an empty text. The first field,
// the key, is cut to 32 characters as in the line-item grid.
QString CLineItemTablePage::GetTextLine(const QString& text, int n) {
    const QString line = text.section('\n', n, n);
    return n == 0 ? line.left(32) : line;
}

void CLineItemTablePage::ClearCombo(QComboBox* combo) {
    if (!combo) return;
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
}

// Reads the record by the rowid of the selected entry instead of by its text, so two entries with
// the same text still lead to their own records.
bool CLineItemTablePage::SelectedRecord(QComboBox* combo, int table, QString& record) const {
    if (!combo || combo->currentIndex() < 0 || !m_ctx.db) return false;
    return m_ctx.db->GetRecordTextById(RowOf(combo, combo->currentIndex()), record, table);
}

// Adds or changes a record under its key. The result is that of AddRecord or ModifyRecordById, or
// -1 when neither was called, for example without a database or when the list shows a key the
// table no longer holds. With atSelection the selected entry's record is changed, otherwise that
// of the entry matching the key.
int CLineItemTablePage::SaveKeyedRecord(QComboBox* list, const QString& key, const QString& record,
                                        int table, bool atSelection) {
    if (!m_ctx.db) return -1;
    const int p = FindInList(list, key, false);
    QString found;
    if (!m_ctx.db->FindRecord(key, found, table, 1)) found.clear();
    // A key the table does not hold is a new record; one the list holds is
    // changed where the list keeps it.
    if (found.size() < 4 && p < 0) return m_ctx.db->AddRecord(record, table);
    if (found.isEmpty() || p < 0) return -1;
    const int at = atSelection && list->currentIndex() >= 0 ? list->currentIndex() : p;
    return m_ctx.db->ModifyRecordById(RowOf(list, at), record, table);
}

// Deletes the record behind the first listed entry that matches the key. False means the key was
// not listed or the database did not delete it; callers then leave their lists alone.
bool CLineItemTablePage::DeleteListed(QComboBox* list, const QString& key, bool exact, int table,
                                      QWidget* hold) {
    const int p = FindInList(list, key, exact);
    if (p < 0) {
        Notice(QStringLiteral("Record Not Found !"));
        return false;
    }
    // The control stays off while the record goes, so a second click
    // cannot delete the next one.
    if (hold) hold->setEnabled(false);
    const bool deleted = m_ctx.db && m_ctx.db->DeleteRecordById(RowOf(list, p), table);
    if (hold) hold->setEnabled(true);
    return deleted;
}

// Called after a successful change. lookupTable is true for units and commodity codes, whose lists
// the inventory page shows too; its OnSetActive reads the flag and reloads them. Inventory changes
// need no flag, since that page refills its own item lists.
void CLineItemTablePage::TableChanged(bool lookupTable) {
    if (lookupTable && m_ctx.lookupTablesChanged) *m_ctx.lookupTablesChanged = 1;
    DisableSheetCancel();
    RefillPage();
}

// Maps the three button ids given to the constructor to the handlers, so the table pages need no
// command code of their own.
bool CLineItemTablePage::OnPageCommand(int id, int code) {
    if (code != NXDialog::kClicked) return false;
    if (id == m_buttons.save)
        OnSave();
    else if (id == m_buttons.del)
        OnDelete();
    else if (id == m_buttons.clear)
        ClearPage();
    else
        return false;
    return true;
}

// ---- units of measure

CUnitOfMeasure::CUnitOfMeasure(const LineItemSetupContext& context, QWidget* parent)
    : CLineItemTablePage(5040, {IDC_SAVE, IDC_DELETE, IDC_CLEAR}, context, parent) {}

bool CUnitOfMeasure::OnInitDialog() {
    if (QComboBox* names = Combo(IDC_NAME)) {
        // The limit of 12 stays below the 32 characters GetTextLine keeps of a key, so a name read
        // back is not cut.
        if (names->lineEdit()) names->lineEdit()->setMaxLength(12);
        names->clear();
        connect(names, &QComboBox::activated, this, [this] { OnSelchangeName(); });
    }
    // Clear and Delete may be pressed while a field holds something unusable. Save is not exempt,
    // so moving the focus to it also checks the field just left.
    WatchFields({IDC_NAME, IDC_ALPHA, IDC_NUMERIC}, {IDC_CLEAR, IDC_DELETE});
    Tip(this, QStringLiteral("Unit Of Measure Tab"));
    Tip(GetDlgItem(IDC_NAME), QStringLiteral("Name of Unit Of Measure"));
    Tip(GetDlgItem(IDC_ALPHA), QStringLiteral("Alpha Code"));
    Tip(GetDlgItem(IDC_NUMERIC), QStringLiteral("Numeric Code"));
    Tip(GetDlgItem(IDC_CLEAR), QStringLiteral("Clear"));
    Tip(GetDlgItem(IDC_SAVE), QStringLiteral("Save"));
    Tip(GetDlgItem(IDC_DELETE), QStringLiteral("Delete"));
    if (!m_bSkipInitialFill) FillNameList();
    return true;
}

void CUnitOfMeasure::ClearPage() {
    ClearCombo(Combo(IDC_NAME));
    SetText(IDC_ALPHA, QString());
    SetText(IDC_NUMERIC, QString());
}

void CUnitOfMeasure::FillNameList() {
    ClearPage();
    QStringList texts;
    QList<qint64> rows;
    ReadTable(m_ctx.db, kUnits, texts, rows);
    // Cutting each record down to its name in place keeps the positions, so the rowids still
    // belong to the right names.
    for (QString& t : texts) t = GetTextLine(t, 0);
    FillList(Combo(IDC_NAME), texts, rows, QStringLiteral("No units of measure yet"));
}

// A unit's record has three lines: name, alpha code, numeric code. If nothing is selected or the
// record cannot be read, the fields stay as they are.
void CUnitOfMeasure::OnSelchangeName() {
    QString record;
    if (!SelectedRecord(Combo(IDC_NAME), kUnits, record)) return;
    SetText(IDC_ALPHA, GetTextLine(record, 1));
    SetText(IDC_NUMERIC, GetTextLine(record, 2));
}

// Checks the fields in order and stops at the first bad one, with the focus on it. An empty field
// gets a different message from a wrong character, which needs its own test because AllOf accepts
// an empty text.
void CUnitOfMeasure::OnSave() {
    const QString name = Text(IDC_NAME).trimmed();
    if (name.isEmpty()) {
        Notice(ResString(13022));
        FocusAndSelect(GetDlgItem(IDC_NAME));
        return;
    }
    const QString alpha = Text(IDC_ALPHA).trimmed();
    if (alpha.isEmpty() || !AllOf(alpha, AsciiLetter)) {
        Notice(alpha.isEmpty() ? ResString(13022) : QStringLiteral("Please enter letters only."));
        FocusAndSelect(GetDlgItem(IDC_ALPHA));
        return;
    }
    const QString numeric = Text(IDC_NUMERIC).trimmed();
    if (numeric.isEmpty() || !AllOf(numeric, AsciiDigit)) {
        Notice(numeric.isEmpty() ? ResString(13022) : QStringLiteral("Please enter digits only."));
        FocusAndSelect(GetDlgItem(IDC_NUMERIC));
        return;
    }
    // A renamed unit is changed where the list has it picked.
    const int result =
        SaveKeyedRecord(Combo(IDC_NAME), name, name + '\n' + alpha + '\n' + numeric, kUnits, true);
    // A negative result means no record was added or changed, and the entry stays on the page.
    // Zero is reported as a code already in use; a positive result reloads the list.
    if (result < 0) return;
    if (!result) {
        Notice(QStringLiteral("Alpha or Numeric code already exists"), BoxIcon::None);
        return;
    }
    TableChanged(true);
}

void CUnitOfMeasure::OnDelete() {
    // The unit is looked up without regard to letter case, and the Delete button is held off while
    // the record goes.
    if (DeleteListed(Combo(IDC_NAME), Text(IDC_NAME), false, kUnits, GetDlgItem(IDC_DELETE)))
        TableChanged(true);
}

// Leaving a field empty is accepted here, because the user may still come back to it; OnSave is
// where a missing value is refused.
void CUnitOfMeasure::OnFieldLeft(int id) {
    const QString text = Text(id);
    if (id == IDC_NAME) {
        if (!text.isEmpty() && !AllOf(text, NameChar)) {
            Notice(ResString(14313));
            FocusAndSelect(GetDlgItem(id));
        }
    } else if (id == IDC_ALPHA && !AllOf(text, AsciiLetter)) {
        Notice(QStringLiteral("Please enter letters only."));
        FocusAndSelect(GetDlgItem(id));
    } else if (id == IDC_NUMERIC && !AllOf(text, AsciiDigit)) {
        Notice(QStringLiteral("Please enter digits only."));
        FocusAndSelect(GetDlgItem(id));
    }
}

// ---- commodity codes

CCommodityCode::CCommodityCode(const LineItemSetupContext& context, QWidget* parent)
    : CLineItemTablePage(5047, {IDC_SAVE, IDC_DELETE, IDC_CLEAR}, context, parent) {}

bool CCommodityCode::OnInitDialog() {
    Tip(this, QStringLiteral("Commodity Code Tab"));
    Tip(GetDlgItem(IDC_CODE), QStringLiteral("Commodity Code"));
    Tip(GetDlgItem(IDC_DESCRIPTION), QStringLiteral("Commodity Code Description"));
    Tip(GetDlgItem(IDC_CLEAR), QStringLiteral("Clear"));
    Tip(GetDlgItem(IDC_SAVE), QStringLiteral("Save"));
    Tip(GetDlgItem(IDC_DELETE), QStringLiteral("Delete"));
    // The database gives the longest code it takes. Without a database, or with a size of 0 or
    // less, the limit is 12.
    int size = m_ctx.db ? m_ctx.db->CommodityCodeSize() : 0;
    if (size <= 0) size = kDefaultCommodityCodeSize;
    if (QComboBox* codes = Combo(IDC_CODE)) {
        if (codes->lineEdit()) codes->lineEdit()->setMaxLength(size);
        connect(codes, &QComboBox::activated, this, [this] { OnSelchangeCode(); });
    }
    WatchFields({IDC_CODE, IDC_DESCRIPTION}, {IDC_CLEAR, IDC_DELETE});
    FillCodeList();
    return true;
}

void CCommodityCode::ClearPage() {
    SetText(IDC_DESCRIPTION, QString());
    ClearCombo(Combo(IDC_CODE));
}

void CCommodityCode::FillCodeList() {
    ClearPage();
    QStringList texts, shown;
    QList<qint64> rows, shownRows;
    ReadTable(m_ctx.db, kCommodities, texts, rows);
    // A record without a code is not listed; the rowids keep every listed
    // entry on its own record all the same.
    for (int i = 0; i < texts.size(); ++i) {
        const QString code = GetTextLine(texts.at(i), 0);
        if (code.isEmpty()) continue;
        shown.append(code);
        shownRows.append(rows.at(i));
    }
    FillList(Combo(IDC_CODE), shown, shownRows, QStringLiteral("No commodity codes yet"));
}

// A commodity record has two lines, the code and its description.
void CCommodityCode::OnSelchangeCode() {
    QString record;
    if (!SelectedRecord(Combo(IDC_CODE), kCommodities, record)) return;
    SetText(IDC_DESCRIPTION, GetTextLine(record, 1));
}

// Codes may contain digits only, so a blank in the code is refused as well. The description is
// trimmed before the test for emptiness, which makes one of blanks count as missing.
void CCommodityCode::OnSave() {
    const QString code = Text(IDC_CODE);
    if (code.isEmpty() || !AllOf(code, AsciiDigit)) {
        Notice(ResString(code.isEmpty() ? 13022 : 14314));
        FocusAndSelect(GetDlgItem(IDC_CODE));
        return;
    }
    QString description;
    if (!ReadPrintableTextCtrl(GetDlgItem(IDC_DESCRIPTION), description)) return;
    description = description.trimmed();
    if (description.isEmpty()) {
        Notice(ResString(13022));
        FocusAndSelect(GetDlgItem(IDC_DESCRIPTION));
        return;
    }
    // With atSelection false the record that carries the code is changed, even if another entry is
    // selected. A result of 0 or -1 leaves the fields as typed.
    if (SaveKeyedRecord(Combo(IDC_CODE), code, code + '\n' + description, kCommodities, false) > 0)
        TableChanged(true);
}

void CCommodityCode::OnDelete() {
    QComboBox* codes = Combo(IDC_CODE);
    // The drop-down itself is the control held off during the deletion, unlike on the units page,
    // where it is the button.
    if (DeleteListed(codes, Text(IDC_CODE), false, kCommodities, codes)) TableChanged(true);
}

void CCommodityCode::OnFieldLeft(int id) {
    if (id == IDC_CODE) {
        const QString code = Text(IDC_CODE);
        if (!code.isEmpty() && !AllOf(code, AsciiDigit)) {
            Notice(ResString(14314));
            FocusAndSelect(GetDlgItem(id));
        }
    } else if (id == IDC_DESCRIPTION) {
        // A readable description is written back trimmed, so the user sees the text as it will be
        // saved; otherwise the focus returns to the field.
        QString value;
        if (ReadPrintableTextCtrl(GetDlgItem(id), value))
            SetText(id, value.trimmed());
        else
            FocusAndSelect(GetDlgItem(id));
    }
}

// ---- the inventory

CVisaInventory::CVisaInventory(const LineItemSetupContext& context, QWidget* parent)
    : CLineItemTablePage(5039, {IDC_SAVE, IDC_DELETE, IDC_CLEAR}, context, parent) {}

bool CVisaInventory::OnInitDialog() {
    if (QComboBox* d = Combo(IDC_DESCRIPTION); d && d->lineEdit()) d->lineEdit()->setMaxLength(26);
    if (QComboBox* p = Combo(IDC_PRODUCT); p && p->lineEdit()) p->lineEdit()->setMaxLength(12);
    // Twelve characters are just enough for the largest cost CheckUnitCost names, 9999999.9999.
    if (auto* cost = qobject_cast<QLineEdit*>(GetDlgItem(IDC_UNITCOST))) cost->setMaxLength(12);
    if (QComboBox* types = Combo(IDC_ITEMTYPE)) {
        types->clear();
        // The order counts: ShowItem selects these entries by position, 0 for goods and 1 for
        // services.
        types->addItems({QStringLiteral("Goods"), QStringLiteral("Services")});
        types->setCurrentIndex(0);
    }
    for (int id : {IDC_UNIT, IDC_COMMODITY})
        if (QComboBox* c = Combo(id)) c->setInsertPolicy(QComboBox::NoInsert);
    if (QComboBox* p = Combo(IDC_PRODUCT))
        connect(p, &QComboBox::activated, this, [this] { OnProductCodeSelected(); });
    if (QComboBox* d = Combo(IDC_DESCRIPTION))
        connect(d, &QComboBox::activated, this, [this] { OnDescriptionSelected(); });
    // Only Clear is exempt here, so going to Delete also checks the field just left.
    WatchFields({IDC_UNITCOST, IDC_DESCRIPTION, IDC_PRODUCT}, {IDC_CLEAR});
    Tip(this, QStringLiteral("Inventory Tab"));
    Tip(GetDlgItem(IDC_DESCRIPTION), QStringLiteral("Description of Item"));
    Tip(GetDlgItem(IDC_PRODUCT), QStringLiteral("Product Code"));
    Tip(GetDlgItem(IDC_UNIT), QStringLiteral("Unit Of Measure"));
    Tip(GetDlgItem(IDC_UNITCOST), QStringLiteral("Unit Cost"));
    Tip(GetDlgItem(IDC_COMMODITY), QStringLiteral("Commodity Code"));
    Tip(GetDlgItem(IDC_CLEAR), QStringLiteral("Clear"));
    Tip(GetDlgItem(IDC_SAVE), QStringLiteral("Save"));
    Tip(GetDlgItem(IDC_DELETE), QStringLiteral("Delete"));
    if (!m_bSkipInitialFill) FillLists();
    return true;
}

// The item type returns to Goods instead of becoming empty, the same state OnInitDialog starts
// from.
void CVisaInventory::ClearPage() {
    for (int id : {IDC_UNIT, IDC_DESCRIPTION, IDC_COMMODITY, IDC_PRODUCT}) SetText(id, QString());
    SetText(IDC_ITEMTYPE, QStringLiteral("Goods"));
    SetText(IDC_UNITCOST, QString());
}

// Both drop-downs get the same rowids in the same order, so an item can be picked by code or by
// description and either entry leads to the same record.
void CVisaInventory::FillItemLists() {
    QStringList texts, codes, descriptions;
    QList<qint64> rows;
    ReadTable(m_ctx.db, kInventory, texts, rows);
    for (const QString& t : texts) {
        codes.append(GetTextLine(t, 0));
        descriptions.append(GetTextLine(t, 1));
    }
    FillList(Combo(IDC_PRODUCT), codes, rows, QStringLiteral("No items yet"));
    FillList(Combo(IDC_DESCRIPTION), descriptions, rows, QStringLiteral("No items yet"));
}

void CVisaInventory::FillUnitList() {
    QStringList texts;
    QList<qint64> rows;
    ReadTable(m_ctx.db, kUnits, texts, rows);
    m_nUnits = int(texts.size());
    for (QString& t : texts) t = GetTextLine(t, 0);
    FillList(Combo(IDC_UNIT), texts, rows, QStringLiteral("No units of measure yet"));
}

void CVisaInventory::FillCommodityList() {
    QStringList texts;
    QList<qint64> rows;
    ReadTable(m_ctx.db, kCommodities, texts, rows);
    // An entry shows code, blank and description. OnSave takes the part before the first blank as
    // the code, which works because the commodity page accepts only digits in a code.
    for (QString& t : texts) t = GetTextLine(t, 0) + ' ' + GetTextLine(t, 1);
    FillList(Combo(IDC_COMMODITY), texts, rows, QStringLiteral("No commodity codes yet"));
}

void CVisaInventory::FillLists() {
    ClearPage();
    FillItemLists();
    FillUnitList();
    FillCommodityList();
}

// The unit and commodity lists are reloaded only when another page has changed them. The flag is
// reset first, so the next visit skips the reload unless there was a new change. The base class
// then clears the entry fields.
bool CVisaInventory::OnSetActive() {
    if (m_ctx.lookupTablesChanged && *m_ctx.lookupTablesChanged) {
        *m_ctx.lookupTablesChanged = 0;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ClearPage();
        FillCommodityList();
        FillUnitList();
        QApplication::restoreOverrideCursor();
    }
    return CLineItemTablePage::OnSetActive();
}

// Fills the page from an inventory record. byCode says which of the two keys was picked; that one
// already shows its text, so only the other is set.
void CVisaInventory::ShowItem(const QString& record, bool byCode) {
    if (byCode)
        SetText(IDC_DESCRIPTION, GetTextLine(record, 1));
    else
        SetText(IDC_PRODUCT, GetTextLine(record, 0));
    if (QComboBox* units = Combo(IDC_UNIT)) {
        const QSignalBlocker quiet(units);
        // The match is exact, and a unit that has been deleted since gives -1, which leaves the
        // field without a selection.
        units->setCurrentIndex(FindInList(units, GetTextLine(record, 2), true));
    }
    SetText(IDC_UNITCOST, FormatAmount4(AmountTextToDouble(GetTextLine(record, 4))));
    if (QComboBox* commodities = Combo(IDC_COMMODITY)) {
        const QString code = GetTextLine(record, 6);
        int at = -1;
        for (int i = 0; i < commodities->count() && at < 0; ++i)
            if (commodities->itemText(i).startsWith(code)) at = i;
        const QSignalBlocker quiet(commodities);
        commodities->setCurrentIndex(at);
    }
    if (QComboBox* types = Combo(IDC_ITEMTYPE))
        types->setCurrentIndex(GetTextLine(record, 5).startsWith('G') ? 0 : 1);
}

void CVisaInventory::OnProductCodeSelected() {
    QString record;
    if (SelectedRecord(Combo(IDC_PRODUCT), kInventory, record)) ShowItem(record, true);
}

void CVisaInventory::OnDescriptionSelected() {
    QString record;
    if (SelectedRecord(Combo(IDC_DESCRIPTION), kInventory, record)) ShowItem(record, false);
}

// Reads and checks the cost and leaves it as text in m_strUnitCost for OnSave. The text is emptied
// first, so after a failed check no earlier cost remains there.
bool CVisaInventory::CheckUnitCost() {
    m_strUnitCost.clear();
    QWidget* edit = GetDlgItem(IDC_UNITCOST);
    double value = 0.0;
    if (!ReadAmount4Ctrl(edit, value)) {
        ShowMessageBox(
            QStringLiteral("Please enter correct Amount \nThe maximum Amount allowed is "
                           "9999999.9999 \nMaximum number of decimals allowed is four"));
        FocusAndSelect(edit);
        return false;
    }
    if (value == 0.0) {
        ShowMessageBox(QStringLiteral("The unit cost cannot be zero."));
        FocusAndSelect(edit);
        return false;
    }
    // Stored with a point whatever separator is shown, so the records do not depend on the display
    // setting.
    m_strUnitCost = FormatAmount4(value).replace(',', '.');
    return true;
}

void CVisaInventory::OnSave() {
    if (!CheckUnitCost()) return;
    // Returns nothing, which lets the checks below show the message and leave OnSave in a single
    // statement.
    auto missing = [this](int id) {
        ShowMessageBox(ResString(13022));
        FocusAndSelect(GetDlgItem(id));
    };
    if (m_strUnitCost.trimmed().isEmpty()) return missing(IDC_UNITCOST);
    QString commodity = Text(IDC_COMMODITY).trimmed();
    if (commodity.isEmpty()) return missing(IDC_COMMODITY);
    // The drop-down shows code and description together; "123 Paper" is cut to "123" for the
    // record.
    commodity = commodity.section(' ', 0, 0);
    QString description = Text(IDC_DESCRIPTION).trimmed();
    if (description.isEmpty()) return missing(IDC_DESCRIPTION);
    if (!ReadPrintableTextCtrl(Combo(IDC_DESCRIPTION), description)) return;
    description = description.trimmed();
    const QString unit = Text(IDC_UNIT).trimmed();
    if (unit.isEmpty()) return missing(IDC_UNIT);
    QString code = Text(IDC_PRODUCT).trimmed();
    if (code.isEmpty()) return missing(IDC_PRODUCT);
    if (!ReadPrintableTextCtrl(Combo(IDC_PRODUCT), code)) return;
    code = code.trimmed();
    if (!m_ctx.db) return;
    // Seven lines, in the order in which RecordField and ShowItem read them: unit cost is field 4,
    // item type 5 and commodity code 6. A new field must go at the end, or those positions shift.
    const QString record =
        QStringList{code,          description,         unit,     QStringLiteral("UOM"),
                    m_strUnitCost, QStringLiteral("G"), commodity}
            .join('\n');
    QComboBox* codes = Combo(IDC_PRODUCT);
    QComboBox* descriptions = Combo(IDC_DESCRIPTION);
    // Decides between changing and adding. A key counts as known only when both the list and the
    // table have it, because the rowid comes from the list entry. A known code wins: its record is
    // changed and may get a new description. Otherwise a known description keeps its record, which
    // may get a new code. When neither is known, a record is added.
    const int byCode = FindInList(codes, code, true);
    const int byDescription = FindInList(descriptions, description, true);
    QString found;
    const bool codeFound = byCode >= 0 && m_ctx.db->FindRecord(code, found, kInventory, 1);
    const bool descriptionFound =
        byDescription >= 0 && m_ctx.db->FindRecord(description, found, kInventory, 0);
    int result = 0;
    if (!codeFound && !descriptionFound)
        result = m_ctx.db->AddRecord(record, kInventory);
    else if (codeFound)
        result = m_ctx.db->ModifyRecordById(RowOf(codes, byCode), record, kInventory);
    else
        result = m_ctx.db->ModifyRecordById(RowOf(descriptions, byDescription), record, kInventory);
    if (result) TableChanged(false);
}

void CVisaInventory::OnDelete() {
    // Items are deleted by product code, and the letter case must match; the description plays no
    // part.
    if (DeleteListed(Combo(IDC_PRODUCT), Text(IDC_PRODUCT), true, kInventory, nullptr))
        TableChanged(false);
}

// Saving or deleting an item does not touch units or commodity codes, so those lists are kept.
void CVisaInventory::RefillPage() {
    ClearPage();
    FillItemLists();
}

void CVisaInventory::OnFieldLeft(int id) {
    if (id == IDC_UNITCOST) {
        // An empty cost is let through, so the user can move about an unfinished entry; OnSave
        // checks it again.
        if (!Text(IDC_UNITCOST).isEmpty()) CheckUnitCost();
    } else {
        QString value;
        ReadPrintableTextCtrl(Combo(id), value);
    }
}

// ---- the VAT rate table

CVATRateTableDlg::CVATRateTableDlg(const LineItemSetupContext& context, QWidget* parent)
    : NXPropertyPage(5044, 0, true, parent), m_ctx(context) {}

bool CVATRateTableDlg::OnInitDialog() {
    // The type test keeps a second call from replacing arrows that are already in place. It is a
    // dynamic_cast because RateUpDown has no Q_OBJECT macro for qobject_cast to work with.
    if (QWidget* place = GetDlgItem(IDC_UPDOWN); place && !dynamic_cast<RateUpDown*>(place)) {
        // The template keeps the place; the arrows take it.
        auto* arrows = new RateUpDown(this, this);
        arrows->setGeometry(place->geometry());
        arrows->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        SetControlId(arrows, IDC_UPDOWN);
        // Geometry and control id are taken over before the placeholder goes, so lookups by
        // IDC_UPDOWN find the arrows afterwards.
        delete place;
        arrows->show();
    }
    // Six characters hold the highest rate the arrows reach, written as 150.00.
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_RATE))) edit->setMaxLength(6);
    m_dRate = 0.0;
    Tip(this, QStringLiteral("TAX/VAT Rate Tab"));
    Tip(List(), QStringLiteral("Rate Table"));
    Tip(GetDlgItem(IDC_ADD), QStringLiteral("Add New rate"));
    Tip(GetDlgItem(IDC_DELETE), QStringLiteral("Delete Selected Rate"));
    Tip(GetDlgItem(IDC_RATE), QStringLiteral("Rate Edit Box"));
    // The zero rate is put into the shared list itself, not only into the widget, so it is there
    // even if the sheet is cancelled.
    if (m_ctx.vatRates && m_ctx.vatRates->isEmpty()) m_ctx.vatRates->append(QStringLiteral("0.00"));
    QListWidget* list = List();
    if (!list) return true;
    list->clear();
    const int mode = CurrentAmountMode();
    for (QString rate : m_ctx.vatRates ? *m_ctx.vatRates : QStringList()) {
        // Rates are shown with a decimal comma in amount modes 1 and 3 and with a point otherwise:
        // "7.50" appears as "7,50" in mode 1. OnOK turns the comma back into a point.
        const QChar from = (mode == 1 || mode == 3) ? '.' : ',';
        const QChar to = (mode == 1 || mode == 3) ? ',' : '.';
        if (const qsizetype at = rate.indexOf(from); at >= 0) rate[at] = to;
        list->addItem(rate);
    }
    // The unique connection keeps a repeated call from making OnSelchange run twice per change.
    connect(list, &QListWidget::currentRowChanged, this, &CVATRateTableDlg::OnSelchange,
            Qt::UniqueConnection);
    list->setCurrentRow(list->count() > 0 ? 0 : -1);
    if (QWidget* del = GetDlgItem(IDC_DELETE)) del->setEnabled(false);
    ShowRate();
    return true;
}

// m_dRate changes only when the field can be read; after the message it still holds the previous
// rate.
bool CVATRateTableDlg::ReadRate() {
    double value = 0.0;
    if (!ReadRateCtrl(GetDlgItem(IDC_RATE), value)) {
        ShowMessageBox(ResString(DecimalSeparator() == ',' ? 14317 : 14316), BoxIcon::Exclamation);
        FocusAndSelect(GetDlgItem(IDC_RATE));
        return false;
    }
    m_dRate = value;
    return true;
}

void CVATRateTableDlg::ShowRate() {
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_RATE)))
        edit->setText(FormatRate(m_dRate));
}

// Inserts the rate so that the list stays in ascending order, which the search below depends on.
// Adding 7.5 to 0.00, 5.00 and 20.00 stops at 20.00 and inserts at position 2; a rate above all
// others keeps the initial position at the end. A rate already listed is selected instead.
void CVATRateTableDlg::OnAdd() {
    if (!ReadRate()) return;
    QListWidget* list = List();
    if (!list) return;
    const QString text = FormatRate(m_dRate);
    int at = list->count();
    for (int i = 0; i < list->count(); ++i) {
        const double line = AmountTextToDouble(QString(list->item(i)->text()).replace(',', '.'));
        // qFuzzyCompare compares relative to the size of its values and does not work against 0,
        // so 1 is added on both sides to let a zero rate match.
        if (qFuzzyCompare(line + 1, m_dRate + 1)) {
            ShowMessageBox(ResString(14654), BoxIcon::Exclamation);
            list->setCurrentRow(i);
            return;
        }
        if (line > m_dRate) {
            at = i;
            break;
        }
    }
    list->insertItem(at, text);
    list->setCurrentRow(at);
    if (QWidget* del = GetDlgItem(IDC_DELETE)) del->setEnabled(true);
}

void CVATRateTableDlg::OnDelete() {
    QListWidget* list = List();
    if (!list) return;
    const int row = list->currentRow();
    // The first rate stays: a line item always has a rate to pick.
    if (row <= 0) return;
    // takeItem hands the item over to the caller, who must delete it.
    delete list->takeItem(row);
    // The selection moves to the rate that took the place, or to the new last one: deleting row 2
    // of three rows selects row 1.
    list->setCurrentRow(row < list->count() ? row : list->count() - 1);
}

void CVATRateTableDlg::OnSelchange() {
    QListWidget* list = List();
    QWidget* del = GetDlgItem(IDC_DELETE);
    if (!list || !del) return;
    // The same rule as in OnDelete: the first rate cannot be removed, so the button is off for it.
    del->setEnabled(list->count() > 1 && list->currentRow() > 0);
}

void CVATRateTableDlg::OnDeltaPos(int step) {
    if (!ReadRate()) return;
    // The fraction is dropped before stepping, so 7.5 goes up to 8 and down to 6. The result is
    // held between 0 and 150, where a further step changes nothing.
    const int value = std::clamp(int(m_dRate) + step, 0, 150);
    m_dRate = value;
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_RATE)))
        edit->setText(QString::number(value));
}

// Resets the entry field but not the list, so rates added so far are kept until OnOK stores them.
bool CVATRateTableDlg::OnKillActive() {
    m_dRate = 0.0;
    ShowRate();
    return true;
}

// Puts the list back into the shared rates with a point as separator, whatever the amount mode.
// The callback comes last, so it finds both the shared rates and the profile already written.
void CVATRateTableDlg::OnOK() {
    QListWidget* list = List();
    if (!list || !m_ctx.vatRates) return;
    QStringList table;
    for (int i = 0; i < list->count(); ++i) {
        QString rate = list->item(i)->text();
        if (const qsizetype at = rate.indexOf(','); at >= 0) rate[at] = '.';
        table.append(rate);
    }
    if (table.isEmpty()) table.append(QStringLiteral("0.00"));
    *m_ctx.vatRates = table;
    WriteProfileList(StringId(11653), StringId(11654), StringId(11655), table);
    if (m_ctx.vatRatesSaved) m_ctx.vatRatesSaved();
}

bool CVATRateTableDlg::OnPageCommand(int id, int code) {
    if (code != NXDialog::kClicked) return false;
    if (id == IDC_ADD)
        OnAdd();
    else if (id == IDC_DELETE)
        OnDelete();
    else
        return false;
    return true;
}

// Shows the sheet and returns the result of DoModal. With vatOnly the database is not needed and
// only the VAT page is made. A database that is not open is reported, but the sheet still opens,
// so the VAT rates can be edited. The objects the context points to must stay alive until the
// sheet closes.
int RunLineItemSetupSheet(QWidget* parent, const LineItemSetupContext& context, bool vatOnly) {
    if (!vatOnly && context.db && !context.db->IsOpen())
        ShowMessageBox(QStringLiteral("The line-item database %1 cannot be used: %2\nIt was left "
                                      "as it is; the inventory, units and commodity codes are not "
                                      "available.")
                           .arg(context.db->Path(), context.db->LastError()),
                       BoxIcon::Error);
    NXPropertySheet sheet(ResString(vatOnly ? 11929 : 11927), parent);
    QList<NXPropertyPage*> pages;
    if (!vatOnly) {
        pages.append(new CVisaInventory(context));
        pages.append(new CUnitOfMeasure(context));
        pages.append(new CCommodityCode(context));
    }
    pages.append(new CVATRateTableDlg(context));
    for (NXPropertyPage* page : pages) {
        // A page whose template is missing is not shown; the others are.
        if (!page->BuildControls()) {
            delete page;
            continue;
        }
        sheet.AddPage(page, page->Caption());
    }
    return sheet.DoModal();
}

}  // namespace nvx
