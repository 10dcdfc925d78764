// TransactionDialog: the entry page of one transaction. It has no template
// in the bundle: its controls come from the transaction's fields (label and
// control rectangles in dialog units, control ids drawn from the view's
// counter), laid on a panel inside a scroll area that lies in the view's
// page area. It checks a field when the clerk leaves it, resets the form
// for a new entry, takes a swiped card into its fields and writes the
// request line that Send hands to the engine.
#pragma once
#include <QList>
#include <QPointer>
#include <QString>

#include "app/dialog_base.h"
#include "forms/card_records.h"

class QComboBox;
class QPushButton;
class QScrollArea;

class QTreeWidgetItem;

namespace nvx {

class CNVXgui32View;
class FieldInfo;
class TransactionInfo;
struct TransactionSend;
struct FoundTransactionLoad;

// The size and style of an entry page's template, from the height its
// fields need (dialog units) and the main window's small-dialog-units flag.
struct EntryPageLayout {
    int x = 5;
    int y = 32;
    int width = 250;
    int height = 130;
    bool scrollBar = false;
};
EntryPageLayout LayoutEntryPage(int neededHeight, bool smallUnits);

// The brand whose line items a card of these letters takes ('v', 'm', or
// 'a' for American Express with processor I), or 0; and the layout of the
// line-item list for it.
char LineItemLetter(const QString& letters, char processor);
char LineItemLayout(char letter, char processor);

class TransactionDialog : public NXDialog {
    Q_OBJECT
  public:
    TransactionDialog(TransactionInfo* transaction, CNVXgui32View* view);
    ~TransactionDialog() override;

    // Builds the page's controls; false when the transaction has no
    // displayed field to show.
    bool Build();
    // Adds the items of the fields to the template and returns the height
    // they need plus 2.
    int AddFieldControls(DialogTemplate& tpl);

    // Resets the form for a new entry; flag 1 leaves the focus on the first
    // enabled control instead of the account.
    void EnableFields(int flag);
    void ShowPage(int flag);
    // The field a new entry starts in: the enabled account (flag 0), else
    // the first enabled field.
    QWidget* EntryFocusField(int flag) const;
    // After the host's answer the account shows only its last four digits;
    // the page keeps the number for a resend until the next reset.
    void MaskShownAccount();
    // The account field shows the number's last four digits; the page keeps
    // the number whole for the request.
    void ShowAccountMasked(FieldInfo* act, const QString& number);
    static QString MaskedAccount(const QString& number);
    // The account the page holds (the whole number behind a masked one).
    QString AccountText() const;
    // The field's control (flag 0) or label (flag 1) when enabled.
    QWidget* FindFieldWindow(const QString& tag, int flag) const;
    // The clerk's name of the page: flag 1 puts the text into the clerk
    // field, 0 takes it out (trimmed); pages without one change nothing.
    void ExchangeClerkText(QString& text, int flag);
    static bool IsTagInList(const QString& list, const QString& tag);
    // The processor's exceptions: at the reset, once the card is known
    // (with its letters), and the commercial card's fields.
    void ApplyResetRules();
    // The address and ZIP of a credit form, with their labels, stay closed
    // while the merchant checks no addresses, and for processor r's C3
    // and C5; the reset keeps them as this leaves them.
    void ApplyAddressSetup();
    void ApplyCardRules(const QString& letters);
    void ApplyCommercialSets();
    // Deferred billing and debt payment exclude each other.
    void OnPaymentOptionClicked(FieldInfo* field);
    void ConnectPaymentOptions();

    // Checks the field the clerk has just left; false when it failed (the
    // notice is on its way and the focus goes back to the field).
    bool CheckFieldOnLeave(FieldInfo* field);
    // The account has been entered or swiped: classify it, name the card
    // and decide which fields apply.
    void ApplyCardType(int flag);
    // A swiped card (kind 1 payment card) for the page of that payment type.
    void ApplySwipe(int kind, int page);
    void ApplyCheckPageSwipe(int kind);

    // Writes the request line; 1 when the view may send it, 0 when not (the
    // clerk's field has the focus).
    int SendTransaction(QString& request);
    // false when the page is a check-out of a found pre-authorization for
    // more than it authorized and the clerk does not confirm it (the amount
    // then has the focus).
    bool CheckOutWithinAuthorization(const QString& request);
    // The debit PIN road: the main frame's PIN-pad session (0: none), the
    // engine's working key for a pad that needs one, and the PIN block.
    int PinPadSession() const;
    bool FetchWorkingKey();
    bool TakePinBlock(const QString& amount, int padKeyMode, QString& pinBlock);
    static int FieldAppliesToCard(const QString& letters, const QString& restriction);
    // A check number typed with the bank account behind its "A": 1 when
    // it was split into the number and the account fields.
    int SplitCheckNumber();

    // Takes over a transaction found in a batch for a follow-up: mode 1
    // void, return, force and the like; 2 a re-send (only a verification
    // value may be added); 3 the check-out of a pre-authorization.
    void LoadFoundTransaction(int mode, BatchRecord* record);
    // A stored "Y" on one of the two payment-option boxes locks the other.
    void ApplyStoredPaymentOption(FieldInfo* field, const QString& value);

    // A notice shown once the current event is done (the focus change that
    // caused it must finish first).
    void PostNotice(int stringId, QWidget* focus = nullptr);

    // The request line as a technician may see it: account, track data,
    // card verification value and PIN block covered.
    QString MaskedRequestCopy(const QString& request) const;

    // The customer choice: refilled from the view's customer list (names
    // shown, decoded accounts kept beside them), or one customer added.
    void FillCustomerCombo();
    void AddCustomerEntry(const QString& name, const QString& account);
    // The other choice lists: the clerks of the main window, the VAT rates
    // of the view, the countries of the country file.
    void FillClerkCombo();
    void FillVatRateCombo();
    void FillCountryCombo(FieldInfo* field);
    void FillChoiceLists();
    // A choice made in the clerk, VAT rate or country list.
    void OnComboSelect(FieldInfo* field);
    // A VAT rate typed into its list is read at once.
    void OnComboEditChange(FieldInfo* field);
    // The clerk's name goes into a record whose values this host separates
    // with commas.
    void CheckClerkChoice(FieldInfo* field);
    void ConnectChoiceLists();
    // The first name or customer list field of the page, or null.
    QComboBox* CustomerCombo() const;
    // The accounts of the customer choice's entries, by item data.
    QStringList m_arrCustomerAccounts;
    // A customer of the file found for the page (a whole customer line), and
    // its values laid on the page: flag 1 when the account was typed first
    // (the choice only shows the name), 0 when the customer was chosen by
    // name (the account comes from the line too).
    QString m_strFoundCustomer;
    void OnCustomerFound(int flag);
    // The clerk picked an entry of the customer choice.
    void OnCustomerChosen(int index);
    // The clerk left the customer choice with a typed name.
    void OnCustomerComboLeave();

    // ---- line items of a purchase-card sale
    // The line-item button below the fields, for a credit form of a
    // purchase-card industry; returns the form's height with it.
    int AddLineItemButton(DialogTemplate& tpl, int height);
    void AttachLineItemButton();
    // The card decides whether the button is enabled and how the view's
    // line-item list is laid out.
    void ApplyLineItemCard();
    // The grid or addendum of the card.
    void EnterLineItems();
    // The line-item button: the card's grid, and after the approval of a
    // commercial card its rows sent with the sale's count updated.
    void OnLineItemButton();
    // An approval at a commercial level makes a plain Visa or MasterCard
    // commercial; returns the brand's line-item letter ('v', 'm') or 0.
    char TakeCommercialLetter();
    // The line-item count the sale carries: the view's rows, two places.
    QString LineItemCountText() const;
    QPushButton* LineItemButton() const { return m_btnLineItems; }

    TransactionInfo* Transaction() const { return m_pTransaction; }
    QScrollArea* ScrollArea() const { return m_pScroll; }
    const CardInfo& Card() const { return m_card; }

    QString m_strSwipe1;
    QString m_strAccount;
    QString m_strSwipe2;
    // Set while the page holds the check-out of a found pre-authorization.
    int m_bCheckOut = 0;
    // The whole account behind the masked one on screen, until the reset.
    QString m_strShownAccount;
    // The line-item rows entered for this page's sale while another page is
    // in front: the view's list's rows, its layout, its flags and the card
    // they were entered for. The page's reset drops them.
    struct KeptLineItems {
        QList<QTreeWidgetItem*> rows;
        char card = 0;
        char layout = 0;
        int gridFlag = 0;
        int masterCardItems = 0;
        QString account;
    };
    KeptLineItems m_keptLineItems;
    void DropKeptLineItems();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void OnOK() override {}
    void OnCancel() override {}

  private:
    // The steps of one Send read and write the page as the dialog does.
    friend struct TransactionSend;
    // The steps of taking over a found record likewise.
    friend struct FoundTransactionLoad;

    FieldInfo* FieldOfControl(const QObject* control) const;
    QString ResetText(const FieldInfo& f) const;
    void FocusAndSelect(QWidget* w);
    int RefusedCardNotice(const QString& number) const;
    QString ExtraLineValue(const FieldInfo& f) const;
    FieldInfo* CardholderNameField() const;
    bool ConfirmLastFour(const QString& account);
    bool CommercialFieldMissing(const FieldInfo& f, const QString& value) const;
    bool CheckAmexAddendum();
    bool AskAmexAddressCheck(bool addressData);
    FieldInfo* FieldByTag(const QString& tag) const;
    bool ExchangeFields();
    // A Visa card's tax (the field's control) outside its range of the
    // sale amount, while the tax-range option is on.
    bool TaxOutOfRange(QWidget* control) const;
    char PaymentLetter() const;
    char CreditProcessor() const;
    // After a keyed sale: offers to keep a customer the file does not know.
    void OfferNewCustomer();
    // The account just accepted may belong to a customer of the file.
    void LookUpCustomerOfAccount();

    TransactionInfo* m_pTransaction;
    CNVXgui32View* m_pView;
    QScrollArea* m_pScroll = nullptr;
    QWidget* m_pPanel = nullptr;
    int m_nHelpNumber = 0;
    int m_nFormHeight = 0;
    CardInfo m_card;
    bool m_bChecking = false;
    QPushButton* m_btnLineItems = nullptr;
    int m_nLineItemButtonId = 0;
};

}  // namespace nvx
