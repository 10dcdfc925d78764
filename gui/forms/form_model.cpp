/*
 * Keeps the in-memory model of transactions and their fields, and derives the look-up maps from
 * it. Fields are first placed into their transaction's slots, which may leave null gaps;
 * BuildLookupMaps then walks all transactions, indexing the shown ones by name, code, label and
 * tag and giving hidden line-item transactions their grid columns. The maps hold plain pointers
 * into the transaction list, so they must be rebuilt when that list changes. A separate map keeps
 * the tab lists per key.
 */
#include "forms/form_model.h"

#include "app/debug_file.h"
#include "app/resources.h"

namespace nvx {

// Repeats the defaults of the class definition. Assignment and the destructor both come through
// here, so a new member belongs here as well as in CopyFrom.
void FieldInfo::Reset() {
    tag.clear();
    label.clear();
    fieldType = 1;
    required = 0;
    minLength = 0;
    maxLength = 0;
    restriction.clear();
    displayFlag = 0;
    fieldIndex = kAppendIndex;
    labelX = labelY = labelWidth = labelHeight = 0;
    controlX = controlY = controlWidth = controlHeight = 0;
    labelId = 0;
    labelWindow.clear();
    controlId = 0;
    controlWindow.clear();
    controlClass = kEdit;
    valueKind = 0;
    value.clear();
    controlMessages.clear();
}

// The copy constructor relies on this list alone, so a member missing from it would silently keep
// its default in every copy. The window pointers are copied as pointers: both fields then refer to
// the same widgets.
void FieldInfo::CopyFrom(const FieldInfo& o) {
    tag = o.tag;
    label = o.label;
    fieldType = o.fieldType;
    required = o.required;
    minLength = o.minLength;
    maxLength = o.maxLength;
    restriction = o.restriction;
    displayFlag = o.displayFlag;
    fieldIndex = o.fieldIndex;
    labelX = o.labelX;
    labelY = o.labelY;
    labelWidth = o.labelWidth;
    labelHeight = o.labelHeight;
    controlX = o.controlX;
    controlY = o.controlY;
    controlWidth = o.controlWidth;
    controlHeight = o.controlHeight;
    labelId = o.labelId;
    labelWindow = o.labelWindow;
    controlId = o.controlId;
    controlWindow = o.controlWindow;
    controlClass = o.controlClass;
    valueKind = o.valueKind;
    // Only the kinds that hold a value carry one across.
    value = (valueKind >= 1 && valueKind <= 7) ? o.value : QVariant();
    controlMessages = o.controlMessages;
}

FieldInfo* TransactionInfo::FieldAt(int position) const {
    if (position < 0 || position >= static_cast<int>(fields.size())) return nullptr;
    return fields[static_cast<size_t>(position)].get();
}

// Takes ownership in either case: a field that is refused is destroyed on return. The field must
// not be null, and fieldCount must be set before fields with index 99 are placed.
bool TransactionInfo::PlaceField(std::unique_ptr<FieldInfo> field) {
    size_t at;
    if (field->fieldIndex == FieldInfo::kAppendIndex) {
        // Positions below the field count stay reserved for numbered fields. With a count of 5 and
        // positions 5 and 6 taken, the field goes to 7.
        at = static_cast<size_t>(std::max(fieldCount, 0));
        while (at < fields.size() && fields[at]) ++at;
    } else {
        at = static_cast<size_t>(std::max(field->fieldIndex, 0));
        if (at < fields.size() && fields[at]) {
            LogProgramEvent(
                QStringLiteral("Form definitions: %1 has two fields at position %2; %3 is left out")
                    .arg(code)
                    .arg(field->fieldIndex)
                    .arg(field->tag));
            return false;
        }
    }
    // Growing fills the skipped positions with null: position 4 in an array of two makes it five
    // long with 2 and 3 empty. Loops over the fields must therefore test for null.
    if (at >= fields.size()) fields.resize(at + 1);
    fields[at] = std::move(field);
    return true;
}

// Tags are case-sensitive: "Dsc" has a fixed column, while "DSC" depends on the transaction code.
int LineItemColumn(const QString& code, const QString& tag, const QString& label) {
    static const struct {
        const char* tags;
        int column;
    } kColumns[] = {
        {"DEV DEM", 0},     {"PRD PRd", 1},     {"E19 QUa E25", 2}, {"E09 UOM", 3}, {"E16 AMP", 4},
        {"FBC Fbc F17", 5}, {"VT2 VA2 VT3", 6}, {"CT3 CT1", 7},     {"Dsc", 8},     {"E18 Vtt", 11},
        {"cm1", 12},        {"cm2", 13},        {"cm3", 14},        {"cm4", 15},
    };
    // Splitting the list compares whole tags, so a partial tag such as "VT" does not match "VT2".
    for (const auto& c : kColumns)
        if (QString::fromLatin1(c.tags).split(' ').contains(tag)) return c.column;
    if (tag == "DSC") {
        if (code == "P0") return 8;
        if (code == "P1") return 6;
        return -1;
    }
    // The digit in the label picks the column, 1 to 4 giving 12 to 15, the same as tags cm1 to
    // cm4. The lowest digit found wins; a label without one ends at -1.
    if (tag == "CMF") {
        for (int digit = 1; digit <= 4; ++digit)
            if (label.contains(QChar('0' + digit))) return 11 + digit;
    }
    return -1;
}

// Clears the maps first, so it can run again after the transactions change. Where a label or tag
// occurs more than once, the first transaction in list order decides its column kind or label.
void FormInfo::BuildLookupMaps() {
    transactionByName.clear();
    nameByCode.clear();
    codesByLabel.clear();
    labelByTag.clear();
    labels.clear();
    columnKindByLabel.clear();

    for (const auto& tp : transactions) {
        TransactionInfo* t = tp.get();
        if (t->displayFlag == 1) {
            transactionByName.insert(t->name, t);
            nameByCode.insert(t->code, t->name);
            for (const auto& fp : t->fields) {
                FieldInfo* f = fp.get();
                if (!f || !f->displayFlag || f->label.isEmpty()) continue;
                // Tags beginning with "00" stay out of the maps except 005, which the
                // cardholder-name check at the end looks for.
                if (f->tag.startsWith(QStringLiteral("00")) && f->tag != QStringLiteral("005"))
                    continue;
                // The index is brought to two characters (7 becomes "07", 120 becomes "99"). With
                // a two-character code and a three-character tag each entry is then 8 characters
                // long, for example "_P000599", and the check below depends on that length.
                QString index = QString::number(f->fieldIndex);
                if (index.size() == 1) index.prepend('0');
                if (index.isEmpty() || index.size() > 2) index = QStringLiteral("99");
                const QString entry = "_" + t->code + f->tag + index;
                auto it = codesByLabel.find(f->label);
                if (it != codesByLabel.end()) {
                    // A label gets one entry per transaction: a second field of the same
                    // transaction with the same label is not added.
                    if (!it->contains(entry) && !it->contains("_" + t->code)) it->append(entry);
                } else {
                    codesByLabel.insert(f->label, entry);
                    labels.append(f->label);
                    QString kind = QStringLiteral("0");
                    if (f->fieldType == 5)
                        kind = QStringLiteral("1");
                    else if (f->fieldType == 2)
                        kind = QStringLiteral("2");
                    else if (f->fieldType == 0 && (f->tag == "EXP" || f->tag == "exp"))
                        kind = QStringLiteral("3");
                    columnKindByLabel.insert(f->label, kind);
                }
                if (!labelByTag.contains(f->tag)) labelByTag.insert(f->tag, f->label);
            }
        } else if (t->code == "P0" || t->code == "P1" || t->code == "P3") {
            for (const auto& fp : t->fields) {
                FieldInfo* f = fp.get();
                if (!f) continue;
                int column = LineItemColumn(t->code, f->tag, f->label);
                if (column >= 0) f->labelId = column;
                // Starts from 0 on each run, so a field that matches no case below counts as text.
                // The numbers mean the same as in columnKindByLabel, but three quantity-like tags
                // and field type 9 also give 1.
                f->controlId = 0;
                if (f->fieldType == 0 && f->tag == "EXP")
                    f->controlId = 3;
                else if (f->fieldType == 0 &&
                         (f->tag == "QUa" || f->tag == "E25" || f->tag == "VT3"))
                    f->controlId = 1;
                else if (f->fieldType == 2)
                    f->controlId = 2;
                else if (f->fieldType == 5 || f->fieldType == 9)
                    f->controlId = 1;
            }
        }
    }

    // The cardholder-name label shown only through the customer list at the
    // end of every form marks the name to be sent with the first field.
    if (paymentLetter == 'C') {
        auto it = codesByLabel.constFind(ResString(16426));
        if (it != codesByLabel.cend() && !it->isEmpty()) {
            bool all = true;
            // Steps through the entries 8 characters at a time. "00599" is tag 005 with index 99;
            // a single entry with another index, such as "_P000503", keeps the flag from being
            // set.
            for (qsizetype p = 0; p < it->size(); p += 8)
                if (!it->mid(p, 8).contains(QStringLiteral("00599"))) all = false;
            if (all) appendedNameFlag = 1;
        }
    }
}

// The returned pointer stays valid while other keys are added, because the vector moves only the
// owning pointers and not the arrays. It ends with Remove for its key or with RemoveAllArrays.
XActionsArray* XActionsMap::GetOrCreate(const QString& key) {
    if (XActionsArray* a = Find(key)) return a;
    arrays_.emplace_back(key, std::make_unique<XActionsArray>());
    return arrays_.back().second.get();
}

XActionsArray* XActionsMap::Find(const QString& key) const {
    for (const auto& [k, a] : arrays_)
        if (k == key) return a.get();
    return nullptr;
}

// GetOrCreate adds a key only when Find misses it, so there is at most one match. Erasing
// invalidates the iterator, hence the immediate return; an unknown key changes nothing.
void XActionsMap::Remove(const QString& key) {
    for (auto it = arrays_.begin(); it != arrays_.end(); ++it)
        if (it->first == key) {
            arrays_.erase(it);
            return;
        }
}

// The keys come in the order in which they were first used, not sorted.
QStringList XActionsMap::Keys() const {
    QStringList keys;
    for (const auto& [k, a] : arrays_) keys.append(k);
    return keys;
}

}  // namespace nvx
