// The form model: what the program knows about the transactions a clerk
// can enter. For each payment type a FormInfo holds its TransactionInfo
// records, each with its FieldInfo records placed at their request
// positions, plus look-up maps over them. The form view builds it at start
// from the form definitions; the entry dialogs, the request-field checker,
// the transaction lists and the search dialogs read it.
#pragma once
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <vector>

class QTabBar;

namespace nvx {

class FormInfo;
class TransactionInfo;

// A notification of a field's control and the entry dialog's action for it.
struct ControlMessage {
    int notification = 0;
    int action = 0;
};

// One field of a transaction.
class FieldInfo {
  public:
    // Control classes.
    enum { kButton = 128, kEdit = 129, kStatic = 130, kComboBox = 133 };
    // The request position of a field that comes after the counted ones.
    static constexpr int kAppendIndex = 99;

    FieldInfo() = default;
    FieldInfo(const FieldInfo& other) { CopyFrom(other); }
    FieldInfo& operator=(const FieldInfo& other) {
        if (this != &other) {
            Reset();
            CopyFrom(other);
        }
        return *this;
    }
    ~FieldInfo() { Reset(); }

    // Every member back to its default; the windows are let go (they
    // belong to their dialog).
    void Reset();
    void CopyFrom(const FieldInfo& other);

    QString tag;
    QString label;
    int fieldType = 1;
    int required = 0;
    int16_t minLength = 0;
    int16_t maxLength = 0;
    QString restriction;
    int displayFlag = 0;
    int fieldIndex = kAppendIndex;
    int labelX = 0, labelY = 0, labelWidth = 0, labelHeight = 0;
    int controlX = 0, controlY = 0, controlWidth = 0, controlHeight = 0;
    // Control id of the label in an entry dialog; for line-item
    // transactions the grid column.
    int labelId = 0;
    QPointer<QWidget> labelWindow;
    // Control id of the input control; for line-item transactions the
    // column kind.
    int controlId = 0;
    QPointer<QWidget> controlWindow;
    int controlClass = kEdit;
    // Storage for data exchange: kind 1 a text, 2 and 4 a 32-bit value, 3
    // and 5 to 7 a 64-bit value (amounts as double).
    int valueKind = 0;
    QVariant value;
    QList<ControlMessage> controlMessages;
};

// One transaction of a payment type.
class TransactionInfo {
  public:
    explicit TransactionInfo(FormInfo* owner = nullptr) : owner(owner) {}
    TransactionInfo(const TransactionInfo&) = delete;
    TransactionInfo& operator=(const TransactionInfo&) = delete;

    // The field at a request position, or null for a gap.
    FieldInfo* FieldAt(int position) const;
    int FieldSlots() const { return static_cast<int>(fields.size()); }
    // Stores the field at its request position (the array grows as
    // needed); a field at position 99 goes to the next free position from
    // the field count on. A second field for an occupied position is logged
    // and left out; false then.
    bool PlaceField(std::unique_ptr<FieldInfo> field);

    FormInfo* owner = nullptr;
    QString name;
    QString code;
    int fieldCount = 0;
    QString fieldString;
    int displayFlag = 0;
    int tabIndex = -1;
    QPointer<QWidget> entryDialog;
    // The transaction acts on a stored one: selecting its tab opens the
    // batch search first.
    int storedTransaction = 0;
    std::vector<std::unique_ptr<FieldInfo>> fields;
};

// The transactions of one payment type.
class FormInfo {
  public:
    FormInfo() = default;
    FormInfo(const FormInfo&) = delete;
    FormInfo& operator=(const FormInfo&) = delete;

    // Rebuilds the maps and the label list from the transactions.
    void BuildLookupMaps();

    char paymentLetter = '-';
    char processorLetter = '-';
    QPointer<QTabBar> tabControl;
    int appendedNameFlag = 0;
    std::vector<std::unique_ptr<TransactionInfo>> transactions;
    QHash<QString, TransactionInfo*> transactionByName;
    QHash<QString, QString> nameByCode;
    // Label to "_" + code + tag + two-digit index, for every transaction
    // that shows the label.
    QHash<QString, QString> codesByLabel;
    QHash<QString, QString> labelByTag;
    QStringList labels;
    // Label to "0" text, "1" amount, "2" date, "3" expiry.
    QHash<QString, QString> columnKindByLabel;
    // Transaction code to its tab text (with its access letter).
    QHash<QString, QString> tabTextByCode;
};

// The transaction codes of the tabs, one list per payment type (0 credit,
// 1 debit, 2 check), in tab order.
class XActionsArray {
  public:
    int GetCount(int list) const { return Valid(list) ? static_cast<int>(lists_[list].size()) : 0; }
    void RemoveAll(int list) {
        if (Valid(list)) lists_[list].clear();
    }
    void Add(int list, const QString& code) {
        if (Valid(list)) lists_[list].append(code);
    }
    void RemoveAt(int list, int index) {
        if (Valid(list) && index >= 0 && index < lists_[list].size()) lists_[list].removeAt(index);
    }
    // A copy; the empty text for an index outside the list.
    QString GetAt(int list, int index) const {
        return Valid(list) && index >= 0 && index < lists_[list].size() ? lists_[list].at(index)
                                                                        : QString();
    }
    int Contains(int list, const QString& code) const {
        return Valid(list) && lists_[list].contains(code) ? 1 : 0;
    }

  private:
    static bool Valid(int list) { return list >= 0 && list < 3; }
    QStringList lists_[3];
};

// Merchant key to its tab lists; the arrays are made on first use.
class XActionsMap {
  public:
    XActionsArray* GetOrCreate(const QString& key);
    XActionsArray* Find(const QString& key) const;
    void Remove(const QString& key);
    void RemoveAllArrays() { arrays_.clear(); }
    QStringList Keys() const;

  private:
    std::vector<std::pair<QString, std::unique_ptr<XActionsArray>>> arrays_;
};

// The grid column of a line-item field by its tag (and its transaction's
// code and label); -1 leaves the column as it was.
int LineItemColumn(const QString& code, const QString& tag, const QString& label);

}  // namespace nvx
