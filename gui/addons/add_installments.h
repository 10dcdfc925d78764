// CAddInstallments: the first page of the installment tab, on which the
// clerk sets up and edits installment plans. It edits one row of the
// view's schedule list at a time: Add appends the entry as a new row, a
// row picked in the list is shown in the fields, Save replaces it (moving
// it to the end of the list), Delete removes it, Clear empties the fields.
// The panel never talks to the engine and never writes the schedule file:
// the view stores the list, the transmission page charges the rows.
//
// A swiped card fills account, expiry and name and locks them; its track
// text is held only while the entry is open and never reaches the list or
// the file (card tracks are not kept once a card has been read).
#pragma once
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

#include "app/dialog_base.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QTreeWidget;

namespace nvx {

class CardSwipeData;
class IdSwipeData;

class CAddInstallments : public NXDialog {
    Q_OBJECT
  public:
    enum {
        IDC_CLERK = 6626,
        IDC_ACCOUNT = 6636,
        IDC_EXPIRY = 6637,
        IDC_NAME = 6635,
        IDC_ADDRESS = 6638,
        IDC_ZIP = 6639,
        IDC_STARTDATE = 6640,
        IDC_AMOUNT = 6641,
        IDC_TAX = 6651,
        IDC_REFERENCE = 6643,
        IDC_CUSTOMERNO = 6653,
        IDC_PAYMENTS = 6642,
        IDC_DAYS = 6634,
        IDC_COUNTED = 6627,
        IDC_INDEFINITE = 6628,
        IDC_ANNUALLY = 6615,
        IDC_SEMIANNUALLY = 6616,
        IDC_QUARTERLY = 6617,
        IDC_MONTHLY = 6618,
        IDC_SEMIMONTHLY = 6619,
        IDC_WEEKLY = 6620,
        IDC_EVERYNDAYS = 6621,
        IDC_ADD = 6624,
        IDC_SAVE = 6630,
        IDC_DELETE = 6625,
        IDC_CLEARENTRY = 6631,
        IDC_PREVIOUS = 6632,
        IDC_NEXT = 6633,
        IDC_ADDENDUM = 6654,
        IDC_LOGOVISA = 6644,
        IDC_LOGOMC = 6645,
        IDC_LOGODINERS = 6646,
        IDC_LOGOCB = 6647,
        IDC_LOGOAMEX = 6655,
        IDC_LOGOOTHER = 6648,
        IDC_LABELCUSTNO = 6649,
        IDC_LABELREFAMEX = 6650,
        IDC_LABELREF = 6601,
    };
    static constexpr int kTemplate = 5020;

    // What the panel needs of the view it belongs to.
    struct Owner {
        QTreeWidget* list = nullptr;
        // The main window's clerk names.
        std::function<QStringList()> clerks;
        // The credit processor code of the view's forms.
        std::function<char()> creditProcessor;
    };

    CAddInstallments(QWidget* parentView, Owner owner);
    ~CAddInstallments() override;

    // Empties the entry for a new plan (the clerk box keeps its text).
    void ResetEntry();
    // A swipe arrived while the panel is in front: kind 1 a bank card, 3 a
    // driver licence or ID card.
    void FillFromSwipe(int kind, const CardSwipeData* card, const IdSwipeData* id);
    void OnRowClicked();
    void ShowSelectedRow();
    void FillClerkCombo();
    void SetDateFormat(int format);

    void OnAdd();
    void OnSave();
    void OnDelete();
    void OnClear() { ResetEntry(); }
    void OnPrevious();
    void OnNext();
    void OnAmexAddendum();

    bool CheckRequiredFields();
    bool ValidateEntry();
    bool CanAdd() const;
    void UpdateButtons(int reason);
    QString GetCardTypeLetter() const;

    // The panel's state as the fields show it.
    int m_nMode = 0;
    QString m_strFrequency = QStringLiteral("M");
    bool m_bCountMode = true;
    QString m_strSwipeText;
    QString m_strPaymentsMade, m_strLastBilled;
    QString m_strAddendum[4];
    QString m_strAddendumCode;
    QString m_strCustomerNumber;
    // The account of a stored plan shown in the entry: the field shows its
    // last four digits and is locked; the plan keeps the whole number.
    QString m_strHeldAccount;
    int m_nDateFormat = 0;

  protected:
    bool OnInitDialog() override;
    bool OnDialogCommand(int id, int code) override;
    QWidget* CreateControl(const DlgItem& item, QWidget* parent) override;
    // Enter and Esc never close the panel.
    void OnOK() override {}
    void OnCancel() override {}

  private:
    QLineEdit* Edit(int id) const;
    QString Text(int id) const;
    void SetText(int id, const QString& text);
    void Enable(int id, bool on);
    void ShowControl(int id, bool on);
    bool Fail(int messageId, int focusId, bool selectAll = false);
    void SetFrequency(const QString& letter);
    void SetCounted(bool counted);
    void ShowCardLogo();
    void ArrangeForCardType();
    void SetReferenceLimit();
    void BuildRow();
    void DeleteFocusedRow();
    void LoadRowIntoEntry(const QStringList& row);
    void SetStartDateFromText(const QString& text);
    // The checks of a field the focus leaves: a refused value gets the
    // focus back with its text selected, then its message; a valid
    // account is locked until Clear or a loaded row.
    void OnFocusChanged(QWidget* old, QWidget* now);
    void CheckLeftField(int id, int to, bool inside);
    int CurrentRow() const;
    void SelectRow(int row);

    Owner m_owner;
    QPointer<QComboBox> m_comboClerk;
    QPointer<QDateEdit> m_dateStart;
    QRect m_rectReference;
    bool m_bFilling = false;
    // A check is running: the focus it moves back is no leaving.
    bool m_bChecking = false;
};

}  // namespace nvx
