// The commercial-card data of a purchase, business, corporate or fleet
// card: CCommercialCardDlg asks for every commercial field the processor
// takes, CUpdateDlg for the tax amount alone. The values belong to the
// fields of the transaction form by their tags.
#pragma once
#include <QList>
#include <QString>
#include <functional>

#include "app/dialog_base.h"

class QLineEdit;
class QObject;

namespace nvx {

class CNVXgui32View;

// One field of the commercial dialog: its label and edit controls and the
// form field's tag.
struct CommercialPair {
    int label = 0;
    int edit = 0;
    const char* tag = "";
    int visaLimit = 0;
    int masterCardLimit = 0;
};

// Runs work that sends to the engine: at once when no request is with the
// engine, else as soon as the request under way has ended. The windows live
// while a request waits (the hourly check's, say), so a clerk's OK may come
// then; the engine would refuse a second request and the clerk's entry
// would be lost. Work still waiting when owner goes is dropped with it.
void RunWhenEngineFree(QObject* owner, std::function<void()> work);

// The pairs a processor takes, in the order they are shown; empty for a
// processor without commercial fields.
QList<CommercialPair> CommercialFieldLayout(char processor);

// The level letter of a card type number: "Q" purchase or fleet, "B"
// business, "C" corporate; empty for any other.
QString CommercialLevelLetter(int cardType);

// The dialog's caption for the brand of the card type number and the kind.
QString CommercialCaption(int cardType, const QString& kind);

class CCommercialCardDlg : public NXDialog {
    Q_OBJECT
  public:
    CCommercialCardDlg(CNVXgui32View* view, const QString& kind);
    // Runs the dialog; an update held back at OK because the engine was busy
    // with another request goes out once the dialog has ended.
    int DoModal() override;

    QString m_strKind;
    // The request line the update starts from (empty: the current one).
    QString m_strRequest;
    // The pairs shown, in order.
    QList<CommercialPair> m_pairs;

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnDialogCommand(int id, int code) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void LayoutFields();
    void LoadFieldValues();
    bool ValidateFields();
    void StoreFieldValues();
    void SendFieldUpdate();
    // The check of one edit when the clerk leaves it; false when refused.
    bool CheckEdit(QLineEdit* edit, const char* tag);
    QLineEdit* Edit(int id) const;
    int CardType() const;

    CNVXgui32View* m_pView = nullptr;
    char m_chProcessor = 0;
    bool m_bClosing = false;
    bool m_bChecking = false;
    // The update built at OK while another request was with the engine.
    QString m_strHeldUpdate;
};

class CUpdateDlg : public NXDialog {
    Q_OBJECT
  public:
    CUpdateDlg(CNVXgui32View* view, const QString& kind);

    QString m_strKind;
    // The tax amount entered, formatted; empty when the clerk went on
    // without one.
    QString m_strText;

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    CNVXgui32View* m_pView = nullptr;
    bool m_bChecking = false;
};

// The last four digits of a swiped card, typed by the clerk from the card
// in hand: a card whose stripe says another number is not this card.
class CPromptCardNum : public NXDialog {
    Q_OBJECT
  public:
    explicit CPromptCardNum(QWidget* owner = nullptr);
    // The digits typed (at most four), read at OK.
    QString m_strLastFour;

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;
};

// The tax amount held against the transaction amount for a Visa card, when
// the tax-range option is on; false (and message 15166 shown) when outside.
bool CommercialTaxInRange(CNVXgui32View* view, double tax, double amount);

}  // namespace nvx
