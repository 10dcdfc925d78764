#include "mainwnd/transaction_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "app/control_ids.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "app/text_format.h"
#include "forms/card_check.h"
#include "forms/entry_context.h"
#include "forms/field_exchange.h"
#include "forms/form_model.h"
#include "mainwnd/form_view.h"
#include "mainwnd/receipt.h"
#include "forms/card_swipe.h"
#include "forms/response_window.h"
#include "forms/sale_texts.h"
#include "app/nvxgui32_app.h"
#include "dialogs/request_dlg.h"
#include "mainwnd/commercial_card.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/search_hosting.h"
#include "mainwnd/tab_control.h"
#include "nvxapi.h"
#include "search/find_transaction.h"

namespace nvx {

namespace {

constexpr int kMinPageHeight = 130;
// Dialog base units at and above which the program's font counts as large.
constexpr unsigned kLargeFontUnits = 0x100009;

bool TagIn(const QString& tag, std::initializer_list<const char*> tags) {
    for (const char* t : tags)
        if (tag == QLatin1String(t)) return true;
    return false;
}

// The fields that are checked as the clerk leaves them.
bool ChecksOnLeave(const FieldInfo& f) {
    return f.fieldType == 2 ||
           TagIn(f.tag, {"ACT", "EXP", "CMM", "CVV", "CVv", "Zip", "ZIp", "cMp", "cMP", "CmZ",
                         "cmp",  "cmP", "cmU", "cMu", "ZP1", "ZIP", "am5", "CMN", "CMk", "Cmn",
                         "E10",  "005", "cmt", "CMo", "CMW", "Cmw", "CMR", "CMP", "APV", "CMJ",
                         "CMO",  "CH3", "CHM", "CHm", "STe", "STE", "StE", "DL1", "DLN", "DLn",
                         "ADD",  "Cmo", "CmO"});
}

bool IsZipTag(const QString& tag) {
    return TagIn(tag, {"Zip", "ZIp", "cMp", "cMP", "CmZ", "cmp", "cmP", "cmU", "cMu", "ZP1", "ZIP",
                       "am5"});
}

bool CommercialLetters() { return ActiveFormView() && ActiveFormView()->CommercialLetters(); }

bool SmallUnits() { return GetDialogBaseUnits() < kLargeFontUnits; }

QString ControlText(const FieldInfo& f, int maxChars = 255) {
    return f.controlWindow ? GetControlText(f.controlWindow, maxChars) : QString();
}

}  // namespace

EntryPageLayout LayoutEntryPage(int neededHeight, bool smallUnits) {
    EntryPageLayout l;
    l.height = std::max(neededHeight, kMinPageHeight);
    if (!smallUnits) {
        l.x = 5 - 12;
        l.scrollBar = neededHeight > kMinPageHeight;
    } else {
        l.height += 5;
        l.scrollBar = neededHeight > kMinPageHeight + 5;
    }
    return l;
}

TransactionDialog::TransactionDialog(TransactionInfo* transaction, CNVXgui32View* view)
    : NXDialog(view ? static_cast<QWidget*>(view) : g_pMainView),
      m_pTransaction(transaction),
      m_pView(view ? view : g_pMainView) {
    setWindowFlags(Qt::Widget);
    if (m_pView) m_nHelpNumber = ++m_pView->m_nNextDialogId;
    SetControlId(this, m_nHelpNumber);
}

char TransactionDialog::PaymentLetter() const {
    return m_pTransaction && m_pTransaction->owner ? m_pTransaction->owner->paymentLetter : 'C';
}

char TransactionDialog::CreditProcessor() const {
    return m_pView ? m_pView->m_chCreditProcessor : '-';
}

int TransactionDialog::AddFieldControls(DialogTemplate& tpl) {
    int height = 0;
    for (auto& fp : m_pTransaction->fields) {
        FieldInfo* f = fp.get();
        if (!f || !f->displayFlag) continue;
        if (f->tag != "000" && !f->label.isEmpty()) {
            DlgItem label;
            label.kind = DlgKind::Static;
            label.id = f->labelId = ++m_pView->m_nNextControlId;
            label.rect = QRect(f->labelX, f->labelY, f->labelWidth, f->labelHeight);
            label.text = f->label;
            tpl.items.append(label);
            height = std::max(height, f->labelY + f->labelHeight);
        }
        DlgItem c;
        c.id = f->controlId = ++m_pView->m_nNextControlId;
        c.rect = QRect(f->controlX, f->controlY, f->controlWidth, f->controlHeight);
        c.style = kStyleTabStop;
        switch (f->controlClass) {
            case FieldInfo::kButton:
                if (f->tag == "000") {
                    c.kind = DlgKind::GroupBox;
                    c.text = f->label;
                    c.style = kStyleGroup;
                } else {
                    c.kind = DlgKind::CheckBox;
                }
                break;
            case FieldInfo::kComboBox:
                c.kind = DlgKind::Combo;
                if (TagIn(f->tag, {"CMN", "CMk", "Cmn", "E10", "005"})) {
                    f->valueKind = 1;
                    f->value = QString();
                }
                break;
            default:
                c.kind = DlgKind::Edit;
                if (f->fieldType == 5) {
                    c.style |= kStyleCenter;  // amounts read from the right
                    f->valueKind = TagIn(f->tag, {"CMx", "CMX"}) ||
                                           (f->tag == "cMX" && CreditProcessor() == 'W')
                                       ? 5
                                   : TagIn(f->tag, {"VA2", "Va2"}) ? 6
                                                                   : 3;
                    f->value = 0.0;
                } else {
                    f->valueKind = 1;
                    f->value = QString();
                }
                if (f->maxLength > 0) c.limit = f->maxLength;
                break;
        }
        tpl.items.append(c);
        height = std::max(height, f->controlY + f->controlHeight);
    }
    height = AddLineItemButton(tpl, height);
    m_nFormHeight = height;
    return height + 2;
}

bool TransactionDialog::Build() {
    DialogTemplate tpl;
    tpl.child = true;
    const int needed = AddFieldControls(tpl);
    const EntryPageLayout layout = LayoutEntryPage(needed, SmallUnits());
    tpl.rect = QRect(0, 0, layout.width, std::max(needed, m_nFormHeight));

    m_pScroll = new QScrollArea(this);
    m_pScroll->setFrameShape(QFrame::NoFrame);
    m_pScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pScroll->setVerticalScrollBarPolicy(layout.scrollBar ? Qt::ScrollBarAlwaysOn
                                                           : Qt::ScrollBarAsNeeded);
    m_pPanel = new QWidget;
    CreateDialogControls(m_pPanel, tpl);
    m_pScroll->setWidget(m_pPanel);
    m_pScroll->verticalScrollBar()->setSingleStep(30);

    for (auto& fp : m_pTransaction->fields) {
        FieldInfo* f = fp.get();
        if (!f || !f->displayFlag) continue;
        if (f->labelId) f->labelWindow = FindControl(m_pPanel, f->labelId);
        f->controlWindow = FindControl(m_pPanel, f->controlId);
        if (!f->controlWindow) continue;
        QWidget* w = f->controlWindow;
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            combo->setEditable(true);
            if (f->maxLength > 0 && combo->lineEdit()) combo->lineEdit()->setMaxLength(f->maxLength);
            if (combo->lineEdit()) combo->lineEdit()->installEventFilter(this);
        }
        w->installEventFilter(this);
        if (f->tag.startsWith("00"))
            w->setEnabled(f->tag == "000" ||
                          (f->tag == "005" && m_pTransaction->owner &&
                           m_pTransaction->owner->appendedNameFlag));
        else if (!f->restriction.contains('0'))
            w->setEnabled(false);
    }
    if (QComboBox* customers = CustomerCombo())
        connect(customers, &QComboBox::activated, this,
                [this](int index) { OnCustomerChosen(index); });
    AttachLineItemButton();
    ConnectChoiceLists();
    ConnectPaymentOptions();
    OnInitDialog();
    ApplyAddressSetup();
    EnableFields(0);
    return true;
}

void TransactionDialog::resizeEvent(QResizeEvent* event) {
    NXDialog::resizeEvent(event);
    if (m_pScroll) m_pScroll->setGeometry(rect());
}

void TransactionDialog::ShowPage(int flag) {
    if (flag == 0) {
        hide();
        setEnabled(false);
        EnableFields(0);
        return;
    }
    if (m_pView) setGeometry(m_pView->PageArea());
    if (m_pScroll) {
        m_pScroll->setGeometry(rect());
        m_pScroll->verticalScrollBar()->setValue(0);
    }
    setEnabled(true);
    show();
}

FieldInfo* TransactionDialog::FieldByTag(const QString& tag) const {
    for (auto& f : m_pTransaction->fields)
        if (f && f->displayFlag && f->tag == tag && f->controlWindow) return f.get();
    return nullptr;
}

FieldInfo* TransactionDialog::FieldOfControl(const QObject* control) const {
    for (auto& f : m_pTransaction->fields) {
        if (!f || !f->controlWindow) continue;
        if (f->controlWindow == control) return f.get();
        if (auto* combo = qobject_cast<QComboBox*>(f->controlWindow.data()))
            if (combo->lineEdit() == control) return f.get();
    }
    return nullptr;
}

QWidget* TransactionDialog::FindFieldWindow(const QString& tag, int flag) const {
    for (auto& f : m_pTransaction->fields) {
        if (!f || !f->displayFlag || f->tag != tag || tag.startsWith("00")) continue;
        QWidget* w = flag ? f->labelWindow.data() : f->controlWindow.data();
        if (w && w->isEnabled()) return w;
    }
    return nullptr;
}

void TransactionDialog::EnableFields(int flag) {
    QWidget* first = nullptr;
    QWidget* account = nullptr;
    for (auto& fp : m_pTransaction->fields) {
        FieldInfo* f = fp.get();
        if (!f || !f->displayFlag || !f->controlWindow) continue;
        QWidget* w = f->controlWindow;
        bool enabled;
        if (!f->tag.startsWith("00")) {
            const bool labelOn = !f->labelWindow || f->labelWindow->isEnabled();
            enabled = labelOn && f->restriction.contains('0');
        } else {
            enabled = f->tag == "000" || (f->tag == "005" && m_pTransaction->owner &&
                                          m_pTransaction->owner->appendedNameFlag);
        }
        w->setEnabled(enabled);
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // The VAT rate starts at the first rate of the list; the clerk
            // stays chosen from sale to sale; other lists lose their choice.
            if (f->tag == "VA2" && combo->count() > 0) {
                combo->setCurrentIndex(0);
            } else if (f->tag != "CMc") {
                combo->setCurrentIndex(-1);
                combo->setEditText(QString());
            }
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            box->setChecked(false);
        } else if (f->fieldType == 5) {
            SetControlText(w, QString());
            f->value = 0.0;
        } else {
            SetControlText(w, ResetText(*f));
            f->value = QString();
        }
    }
    ApplyResetRules();
    for (auto& fp : m_pTransaction->fields) {
        FieldInfo* f = fp.get();
        if (!f || !f->displayFlag || !f->controlWindow) continue;
        const bool enabled = f->controlWindow->isEnabled();
        if (enabled && !first && !qobject_cast<QGroupBox*>(f->controlWindow.data()))
            first = f->controlWindow;
        if (enabled && f->tag == "ACT") account = f->controlWindow;
    }
    m_strSwipe1.clear();
    m_strSwipe2.clear();
    m_strAccount.clear();
    m_strShownAccount.clear();
    m_card.Reset();
    if (m_btnLineItems) m_btnLineItems->setEnabled(false);
    // The entry is thrown away with the rows it kept while hidden.
    DropKeptLineItems();
    // The view's line items belong to the entry on its current page; a
    // page reset behind it leaves them alone.
    if (m_pView &&
        (!m_pView->GetCurrentTransactionDialog() || m_pView->GetCurrentTransactionDialog() == this))
        m_pView->ResetLineItemControls();
    m_strFoundCustomer.clear();
    m_bCheckOut = 0;
    if (m_pScroll) m_pScroll->verticalScrollBar()->setValue(0);
    QWidget* focus = flag != 1 && account ? account : first;
    if (focus && isVisible()) focus->setFocus(Qt::OtherFocusReason);
}

TransactionDialog::~TransactionDialog() { DropKeptLineItems(); }

void TransactionDialog::DropKeptLineItems() {
    qDeleteAll(m_keptLineItems.rows);
    m_keptLineItems = {};
}

void TransactionDialog::MaskShownAccount() {
    FieldInfo* act = FieldByTag(QStringLiteral("ACT"));
    if (!act) return;
    const QString number = AccountText();
    if (number.size() <= 4) return;
    ShowAccountMasked(act, number);
    // The account is fixed until Clear: a masked number is not for editing.
    act->controlWindow->setEnabled(false);
    act->controlWindow->repaint();
}

void TransactionDialog::ShowAccountMasked(FieldInfo* act, const QString& number) {
    if (!act || !act->controlWindow) return;
    if (number.trimmed().size() <= 4) {
        SetControlText(act->controlWindow, number);
        return;
    }
    // The page holds the number whole for the request; the field shows its
    // last four digits.
    m_strShownAccount = number.trimmed();
    SetControlText(act->controlWindow, MaskedAccount(m_strShownAccount));
}

QString TransactionDialog::MaskedAccount(const QString& number) {
    return QString(std::max<qsizetype>(number.size() - 4, 0), '*') + number.right(4);
}

QString TransactionDialog::AccountText() const {
    FieldInfo* act = FieldByTag(QStringLiteral("ACT"));
    if (!act) return QString();
    const QString shown = ControlText(*act).trimmed();
    if (!m_strShownAccount.isEmpty() && shown == MaskedAccount(m_strShownAccount))
        return m_strShownAccount;
    return shown;
}

QWidget* TransactionDialog::EntryFocusField(int flag) const {
    QWidget* first = nullptr;
    for (auto& fp : m_pTransaction->fields) {
        FieldInfo* f = fp.get();
        if (!f || !f->displayFlag || !f->controlWindow || !f->controlWindow->isEnabled()) continue;
        if (qobject_cast<QGroupBox*>(f->controlWindow.data())) continue;
        if (flag != 1 && f->tag == "ACT") return f->controlWindow;
        if (!first) first = f->controlWindow;
    }
    return first;
}

// What a field holds for a new entry: the dates of the day for the
// fields that are dated today, the merchant's own line for E06, nothing
// for the rest (a date typed for one customer must not reach the next).
QString TransactionDialog::ResetText(const FieldInfo& f) const {
    if (f.fieldType == 2)
        return TagIn(f.tag, {"E08", "cMo"}) ? DateText(TodayDate(), CurrentDateFormat()) : QString();
    if (f.tag == "E06" && m_pView) {
        if (FoundTransaction* last = m_pView->GetLastTransaction()) {
            const QString line = last->texts[4];
            const qsizetype blank = line.indexOf(' ');
            if (blank >= 0) {
                QString rest = line.mid(blank);
                while (rest.startsWith(' ')) rest.remove(0, 1);
                return rest;
            }
        }
    }
    return QString();
}

void TransactionDialog::PostNotice(int stringId, QWidget* focus) {
    // Until the notice is shown no leave check runs: the focus it moves
    // would check the same field again and show the same box twice.
    m_bChecking = true;
    QPointer<QWidget> target = focus;
    QMetaObject::invokeMethod(
        this,
        [this, stringId, target] {
            if (target) {
                target->setFocus(Qt::OtherFocusReason);
                if (auto* e = qobject_cast<QLineEdit*>(target.data())) e->selectAll();
            }
            if (stringId) ShowMessageBox(ResString(stringId), BoxIcon::Exclamation);
            if (target) target->setFocus(Qt::OtherFocusReason);
            m_bChecking = false;
        },
        Qt::QueuedConnection);
}

bool TransactionDialog::eventFilter(QObject* watched, QEvent* event) {
    // A field left for the Clear button is not checked: the entry is being
    // thrown away.
    const bool clearing = m_pView && m_pView->m_btnClear &&
                          QApplication::focusWidget() == m_pView->m_btnClear;
    if (event->type() == QEvent::FocusOut && !m_bChecking && !clearing) {
        auto* fe = static_cast<QFocusEvent*>(event);
        FieldInfo* f = FieldOfControl(watched);
        // A leave is checked only while the focus stays with the program's
        // own window: a switch to another application checks nothing.
        if (f && fe->reason() != Qt::ActiveWindowFocusReason &&
            fe->reason() != Qt::PopupFocusReason && ChecksOnLeave(*f) && f->fieldType != 5)
            CheckFieldOnLeave(f);
        else if (f && f->fieldType == 5 && fe->reason() != Qt::ActiveWindowFocusReason &&
                 fe->reason() != Qt::PopupFocusReason)
            CheckFieldOnLeave(f);
        if (f && f->tag == "CMc" && !m_bChecking && fe->reason() != Qt::ActiveWindowFocusReason &&
            fe->reason() != Qt::PopupFocusReason)
            CheckClerkChoice(f);
        // A name typed into the customer choice may be a customer of the
        // file; only a move to another field of the page looks it up.
        QComboBox* customers = CustomerCombo();
        QWidget* to = QApplication::focusWidget();
        if (f && customers && f->controlWindow == customers && !m_bChecking && to &&
            m_pPanel && m_pPanel->isAncestorOf(to) && !customers->isAncestorOf(to) &&
            customers->currentIndex() < 0)
            QMetaObject::invokeMethod(this, [this] { OnCustomerComboLeave(); },
                                      Qt::QueuedConnection);
    }
    return NXDialog::eventFilter(watched, event);
}

bool TransactionDialog::CheckFieldOnLeave(FieldInfo* f) {
    if (!f || !f->controlWindow || !f->controlWindow->isEnabled()) return true;
    QWidget* w = f->controlWindow;
    const QString text = GetControlText(w, 255);
    int notice = 0;
    // The request line quotes every value and has no escape: a double quote
    // would end the value early and shift every field after it.
    if (text.contains('"')) {
        notice = kStrNoQuoteInField;
    } else if (f->tag == "ACT") {
        // A number the page shows masked is a stored or answered one: it
        // was checked when it was taken.
        if (!m_strShownAccount.isEmpty() && text.trimmed() == MaskedAccount(m_strShownAccount))
            return true;
        if (PaymentLetter() == 'C' || PaymentLetter() == '-') {
            m_card.Reset();
            QString value;
            SharedEntryValues().skipCheckDigit = 0;
            if (text.trimmed().isEmpty()) return true;
            if (ReadCardNumberCtrl(w, value, &m_card)) {
                SetCardNumberCtrl(w, value);
                ApplyCardType(0);
                // A card without an expiry date still needs one on the form.
                FieldInfo* exp = FieldByTag(QStringLiteral("EXP"));
                if (m_card.account == value && exp && m_card.flag2 != '0')
                    SetControlText(exp->controlWindow, QStringLiteral("2222"));
            } else {
                notice = RefusedCardNotice(text.trimmed());
            }
        } else if (text.trimmed().size() > 15) {
            w->setEnabled(false);
        } else if (!text.trimmed().isEmpty()) {
            notice = 14303;
        }
    } else if (f->tag == "EXP") {
        QString value;
        if (text.trimmed().isEmpty()) return true;
        if (ReadExpiryDateCtrl(w, value, true)) {
            if (!value.isEmpty()) SetControlText(w, value);
        } else {
            notice = 14301;
        }
    } else if (f->tag == "ADD" && CreditProcessor() == 't') {
        // This host takes a street address of letters, digits and a few
        // marks only.
        for (QChar c : text.trimmed())
            if (!(c.isLetterOrNumber() && c.unicode() < 128) &&
                !QStringLiteral(" /&#.").contains(c)) {
                notice = 14324;
                break;
            }
    } else if (IsZipTag(f->tag) && !text.trimmed().isEmpty()) {
        const int n = text.trimmed().size();
        QString value;
        if (CreditProcessor() == '4' && (f->tag == "cmP" || f->tag == "cmp")) {
            if (n < 5 || n > 10 || !ReadPostalCodeCtrl(w, value)) notice = 14311;
        } else if (CreditProcessor() == 'r') {
            if (n < 5 || n > 9 || !ReadNumericZipCtrl(w, value)) notice = 11463;
        } else if (n < 5 || n > 9 || !ReadZipCodeCtrl(w, value)) {
            notice = 14311;
        }
    } else if (f->tag == "APV" && CreditProcessor() == 'C') {
        QString value;
        if (!ReadAlphaNumCtrl(w, value))
            notice = 14320;
        else if (!value.isEmpty() && value.size() < f->minLength)
            notice = 14321;
    } else if ((TagIn(f->tag, {"CMJ", "CMO"}) && CreditProcessor() == 'C') ||
               TagIn(f->tag, {"CmO", "Cmo", "CMO", "CH3", "CHM", "CHm", "STE", "STe", "StE",
                              "DL1", "DLN", "DLn", "CMW", "Cmw"})) {
        QString value;
        if (!ReadAlphaNumCtrl(w, value)) notice = 14320;
    } else if (TagIn(f->tag, {"CVV", "CVv"})) {
        QString value;
        if (!ReadAlphaNumCtrl(w, value))
            notice = 14320;
        else if (!value.isEmpty() && value.size() < f->minLength)
            notice = 14322;
    } else if (TagIn(f->tag, {"CMR", "CMP"}) && CreditProcessor() == 'r') {
        QString value;
        if (!text.trimmed().isEmpty() && !ReadDigitsCtrl(w, value)) notice = 11507;
    } else if (TagIn(f->tag, {"CMN", "CMk", "Cmn", "E10", "005"})) {
        QString value;
        if (!text.trimmed().isEmpty() && !ReadNameTextCtrl(w, value)) notice = 14312;
    } else if (f->tag == "CMM" && CreditProcessor() == 'g') {
        // This host separates its record's values with commas.
        if (text.contains(',')) notice = 14304;
    } else if ((f->tag == "cmt" && CreditProcessor() == '4') ||
               (TagIn(f->tag, {"CMo", "cmt", "CMM"}) && CreditProcessor() == 'r')) {
        QString value;
        if (!text.trimmed().isEmpty() && !ReadAlphaNumCtrl(w, value)) notice = 14320;
    } else if (f->fieldType == 2) {
        QString value;
        if (!ReadDateCtrl(w, value, 3)) {
            const int format = CurrentDateFormat();
            notice = format == 1 ? 14309 : format == 2 ? 14315 : 14310;
        } else if (f->tag == "DOB") {
            if (!CheckPastDateText(value)) notice = 11975;
        } else if (!value.isEmpty()) {
            SetDateCtrl(w, value);
        }
    } else if (f->fieldType == 5) {
        double value = 0.0;
        if (f->valueKind == 6) {
            if (ReadRateCtrl(w, value))
                SetRateCtrl(w, value);
            else
                notice = (CurrentAmountMode() == 1 || CurrentAmountMode() == 3) ? 14317 : 14316;
        } else if (ReadAmountCtrl(w, value)) {
            f->value = value;
            if (f->tag == "AMT") SharedEntryValues().lastAmount = value;
            if (f->valueKind == 3 || value != 0.0 || !text.trimmed().isEmpty())
                SetAmountCtrl(w, value);
        } else {
            const int mode = CurrentAmountMode();
            notice = mode == 0 ? 14307 : mode == 1 ? 14306 : 14308;
        }
    }
    // This host's tax field takes an amount of at most six characters with
    // its decimal point.
    if (!notice && f->tag == "CMX" && CreditProcessor() == 'r') {
        const QString t = text.trimmed();
        if (t.size() == 7 && t.contains('.')) notice = 14637;
    }
    if (!notice && IsTaxTag(f->tag) && TaxOutOfRange(w)) notice = kStrTaxOutOfRange;
    if (!notice) return true;
    m_bChecking = true;
    PostNotice(notice, w);
    return false;
}

bool TransactionDialog::TaxOutOfRange(QWidget* control) const {
    if (!TaxRangeOn()) return false;
    double tax = 0.0;
    if (!ReadAmountCtrl(control, tax) || tax == 0.0) return false;
    // The card on the page decides, as classified when its account was
    // accepted.
    const QString letters = m_card.account.isEmpty() ? QString() : m_card.typeLetters;
    if (letters != "V" && letters != "Vv") return false;
    return TaxOutsideSaleRange(tax, SharedEntryValues().lastAmount);
}

void TransactionDialog::ApplyCardType(int flag) {
    FieldInfo* act = FieldByTag("ACT");
    if (!act) return;
    const QString account = AccountText();
    if (m_card.account != account) {
        m_card.Reset();
        if (!CheckCardNumber(account, &m_card)) m_card.typeLetters.clear();
    }
    if (m_pView && m_pView->m_pResponse) {
        m_pView->m_pResponse->ClearText();
        m_pView->m_pResponse->AddText(CardSubtypeName(m_card.subtype));
    }
    for (auto& fp : m_pTransaction->fields) {
        FieldInfo* f = fp.get();
        if (!f || !f->displayFlag || !f->controlWindow) continue;
        if (f->tag.startsWith("00")) continue;
        const bool labelOn = !f->labelWindow || f->labelWindow->isEnabled();
        if (!labelOn)
            f->controlWindow->setEnabled(false);
        else if (f->restriction.contains('0'))
            f->controlWindow->setEnabled(true);
        else
            f->controlWindow->setEnabled(
                FieldAppliesToCard(GetCardTypeCode(account, CommercialLetters()), f->restriction) != 0);
    }
    ApplyCardRules(m_card.typeLetters);
    ApplyLineItemCard();
    // The account is fixed until the form is reset.
    act->controlWindow->setEnabled(false);
    ApplyCommercialSets();
    // A typed account may be a regular customer's. The search may ask the
    // clerk to choose, so it waits until the focus change that accepted
    // the account is done.
    if (flag == 0 && CustomerCombo())
        QMetaObject::invokeMethod(this, [this] { LookUpCustomerOfAccount(); },
                                  Qt::QueuedConnection);
}

void TransactionDialog::ApplySwipe(int kind, int page) {
    if (!m_pView) return;
    if (page == 2) {
        ApplyCheckPageSwipe(kind);
        return;
    }
    if (kind != 1 || page < 0 || page > 1) return;
    const CardSwipeData& swipe = m_pView->m_swipe;
    const QString account = swipe.account.trimmed();
    bool valid = true;
    if (!account.isEmpty() && page == 0) valid = CheckCardNumber(account, &m_card);
    FieldInfo* act = FieldByTag("ACT");
    if (act) {
        if (AccountText() != account || act->controlWindow->isEnabled()) {
            EnableFields(1);
            if (m_pView->m_pResponse) m_pView->m_pResponse->ClearText();
            if (m_pView->m_btnSend) m_pView->m_btnSend->setEnabled(true);
            // The number read from the stripe shows its last four digits from
            // the swipe on; the page keeps it whole for the request. A card
            // refused shows so too, selected for the clerk to type over: it
            // was never taken.
            if (!valid) {
                SetCardNumberCtrl(act->controlWindow, MaskedAccount(account));
                PostNotice(RefusedCardNotice(account), act->controlWindow);
                return;
            }
            ShowAccountMasked(act, account);
            if (page == 1)
                act->controlWindow->setEnabled(false);
            else
                ApplyCardType(1);
        }
    } else if (!valid) {
        PostNotice(RefusedCardNotice(account));
        return;
    }
    if (FieldInfo* exp = FieldByTag("EXP")) {
        SetControlText(exp->controlWindow, swipe.GetExpiry());
        exp->controlWindow->setEnabled(false);
    }
    if (FieldInfo* holder = CardholderNameField()) {
        // The name on the stripe; a debit host takes twenty characters.
        QString name = swipe.GetName();
        if (page == 1) name = name.trimmed().left(20);
        if (auto* combo = qobject_cast<QComboBox*>(holder->controlWindow.data())) {
            combo->setCurrentIndex(-1);
            combo->setEditText(name);
        } else {
            SetControlText(holder->controlWindow, name);
        }
        if (holder->tag == "005") holder->controlWindow->setEnabled(false);
    }
    for (const char* tag : {"CVV", "CVv", "ZIP", "am5", "ZP1", "ADD"})
        if (FieldInfo* f = FieldByTag(QLatin1String(tag))) f->controlWindow->setEnabled(false);
    if (page == 1) {
        m_strSwipe2 = swipe.track1 + swipe.track2 + swipe.track3;
        m_strAccount = account;
        m_strSwipe1 = swipe.track2;
    } else {
        m_strSwipe1 = swipe.track1 + swipe.track2 + swipe.track3;
        if (!ConfirmLastFour(account)) return;
    }
    if (FieldInfo* amt = FieldByTag("AMT"))
        amt->controlWindow->setFocus(Qt::OtherFocusReason);
    if (m_pScroll) m_pScroll->verticalScrollBar()->setValue(0);
}

// A check is paid by a person: a bank card gives the name, a licence or
// identity card the date of birth, the licence number and the name.
void TransactionDialog::ApplyCheckPageSwipe(int kind) {
    auto fill = [this](std::initializer_list<const char*> tags, const QString& value,
                       bool onlyEmpty) {
        for (const char* tag : tags) {
            FieldInfo* f = FieldByTag(QLatin1String(tag));
            if (!f || !f->controlWindow->isEnabled()) continue;
            if (onlyEmpty && !ControlText(*f).trimmed().isEmpty()) continue;
            SetControlText(f->controlWindow, value);
        }
    };
    if (kind == 1) {
        fill({"CMN", "CMk", "Cmn", "E10", "005"}, m_pView->m_swipe.GetName(), true);
    } else if (kind == 3) {
        const IdSwipeData& id = m_pView->m_idSwipe;
        fill({"DOB"}, id.GetBirthDate(), false);
        fill({"DLN", "DLn", "DL1", "DLi", "DLI"}, id.fields[IdSwipeData::Number], false);
        fill({"CMN", "CMk", "Cmn", "E10", "005"}, id.GetName(), false);
    } else {
        return;
    }
    if (FieldInfo* amt = FieldByTag("AMT"))
        amt->controlWindow->setFocus(Qt::OtherFocusReason);
    else if (m_pView->GetCurrentTabControl())
        m_pView->GetCurrentTabControl()->setFocus(Qt::OtherFocusReason);
    if (m_pScroll) m_pScroll->verticalScrollBar()->setValue(0);
}

int TransactionDialog::FieldAppliesToCard(const QString& letters, const QString& restriction) {
    if (restriction.contains('0')) return 1;
    if (letters.isEmpty()) return 0;
    for (QChar c : letters)
        if (restriction.contains(c)) return 1;
    return 0;
}

bool TransactionDialog::ExchangeFields() {
    CDataExchange dx(m_pPanel, true);
    for (auto& fp : m_pTransaction->fields) {
        FieldInfo* f = fp.get();
        if (!f || !f->displayFlag || !f->controlWindow || !f->valueKind) continue;
        const int id = f->controlId;
        bool ok = true;
        if (f->valueKind == 1) {
            QString v;
            // No value may carry a double quote into the request line.
            if (GetControlText(f->controlWindow, 255).contains('"')) {
                ShowMessageBox(ResString(kStrNoQuoteInField), BoxIcon::Exclamation);
                dx.PrepareEditCtrl(id);
                dx.Fail();
                return false;
            }
            if (f->fieldType == 0 && TagIn(f->tag, {"EXP", "exp"})) {
                ok = DDX_ExpiryDateLenient(&dx, id, v);
            } else if (f->fieldType == 0 && f->tag == "ACT") {
                SharedEntryValues().skipCheckDigit = m_pTransaction->code.startsWith('D') ? 1 : 0;
                // A number the page shows masked was checked when it was
                // accepted; the page holds it whole.
                if (!m_strShownAccount.isEmpty() && AccountText() == m_strShownAccount)
                    v = m_strShownAccount;
                else
                    ok = DDX_CardNumber(&dx, id, v);
                if (ok) {
                    const QString letters = GetCardTypeCode(v, CommercialLetters());
                    SharedEntryValues().visaFlag = letters == "Vv" || letters == "V";
                }
            } else if (f->fieldType == 1 && IsZipTag(f->tag)) {
                ok = CreditProcessor() == 'r' ? DDX_NumericZipCode(&dx, id, v)
                                              : DDX_ZipCode(&dx, id, v);
            } else if (f->fieldType == 1 && TagIn(f->tag, {"CMN", "CMk", "Cmn", "E10", "005"}) &&
                       m_strSwipe1.isEmpty()) {
                ok = DDX_NameText(&dx, id, v);
            } else if (f->fieldType == 1 &&
                       TagIn(f->tag, {"CMW", "Cmw", "CVV", "CVv", "CH3", "CHM", "CHm", "STE",
                                      "STe", "StE", "DL1", "DLN", "DLn"})) {
                ok = DDX_AlphaNumText(&dx, id, v);
            } else if (f->fieldType == 2) {
                ok = DDX_DateAny(&dx, id, v);
            } else {
                v = GetControlText(f->controlWindow, 255);
                if (f->maxLength > 0 && v.size() > f->maxLength) v.truncate(f->maxLength);
            }
            if (ok) f->value = v;
        } else if (f->valueKind == 3 || f->valueKind == 5) {
            double v = 0.0;
            ok = f->valueKind == 3 ? DDX_Amount(&dx, id, v) : DDX_AmountShowZero(&dx, id, v);
            if (ok) {
                f->value = v;
                EntryValues& shared = SharedEntryValues();
                if (f->tag == "AMT") shared.lastAmount = v;
                if (IsTaxTag(f->tag)) {
                    shared.lastTaxAmount = v;
                    // The sale goes with the tax only when it lies in the
                    // card's range; the clerk corrects the field.
                    if (TaxRangeOn() && shared.visaFlag && v != 0.0 &&
                        TaxOutsideSaleRange(v, shared.lastAmount)) {
                        ShowMessageBox(ResString(kStrTaxOutOfRange), BoxIcon::Exclamation);
                        dx.PrepareEditCtrl(id);
                        dx.Fail();
                        return false;
                    }
                }
            }
        } else if (f->valueKind == 6) {
            double v = 0.0;
            ok = DDX_Rate(&dx, id, v);
            if (ok) f->value = v;
        }
        if (!ok || dx.Failed()) return false;
    }
    return true;
}

int TransactionDialog::PinPadSession() const {
    CMainFrame* frame = m_pView ? m_pView->m_pMainFrame : nullptr;
    return frame && frame->m_hPinPadSession > 0 ? frame->m_hPinPadSession : 0;
}

// The working key of a debit sale whose pad enciphers under a key the
// engine gives: "Y", sixteen key characters and, optionally, the digit of
// the pad's master key to select.
bool TransactionDialog::FetchWorkingKey() {
    CMainFrame* frame = m_pView->m_pMainFrame;
    frame->SetStatusPane(ResString(12120));
    CNVXgui32App* app = NvxApp();
    QString answer;
    const bool answered =
        app && app->ProcessRequest(QStringLiteral("\"UI\",\"22\",\"D\""), answer, 64, false, false,
                                   false) == 0;
    if (!answered) {
        if (!frame->m_bRemoteMode) ShowMessageBox(ResString(12121), BoxIcon::Exclamation);
        frame->SetStatusPane(ResString(11842));
        return false;
    }
    answer = answer.trimmed();
    int index = -1;
    if (answer.startsWith('Y') && answer.size() == 17)
        index = 0;
    else if (answer.startsWith('Y') && answer.size() == 18 && answer.at(17).isDigit())
        index = answer.at(17).digitValue();
    if (index < 0) {
        ShowMessageBox(ResString(11981), BoxIcon::Exclamation);
        frame->SetStatusPane(ResString(11842));
        return false;
    }
    frame->m_strWorkingKey = answer.mid(1, 16);
    frame->m_nMasterKeyIndex = index;
    frame->SetStatusPane(ResString(11842));
    nvxSerDevSelectMasterKey(PinPadSession(), index);
    return true;
}

// The customer's PIN from the pad: under the engine's working key, or
// under the pad's own key. The block goes to the caller only.
bool TransactionDialog::TakePinBlock(const QString& amount, int padKeyMode, QString& pinBlock) {
    pinBlock.clear();
    const QByteArray account = m_strAccount.toLatin1();
    const QByteArray total = amount.toLatin1();
    char buffer[40] = {};
    int result = 0;
    if (padKeyMode == 1) {
        result = nvxSerDevGetPin(PinPadSession(), account.constData(), total.constData(), "", 0,
                                 buffer);
    } else {
        const QByteArray key = m_pView->m_pMainFrame->m_strWorkingKey.toLatin1();
        result = nvxSerDevGetPin(PinPadSession(), account.constData(), total.constData(),
                                 key.constData(), 1, buffer);
    }
    buffer[sizeof buffer - 1] = '\0';
    const QString block = QString::fromLatin1(buffer).trimmed();
    // The buffer held the block: it is not left behind on the stack.
    volatile char* wipe = buffer;
    for (size_t i = 0; i < sizeof buffer; ++i) wipe[i] = 0;
    if (result != 1) {
        int id = 11989;
        switch (result) {
            case -6:
                id = 11988;
                break;
            case -5:
                id = 11987;
                break;
            case -4:
                id = 11986;
                break;
            case -2:
                id = 11985;
                break;
            case -1:
                id = 11984;
                break;
        }
        ShowMessageBox(ResString(id), BoxIcon::Exclamation);
        return false;
    }
    if (block.isEmpty() || block.contains('"')) {
        ShowMessageBox(ResString(11990), BoxIcon::Exclamation);
        return false;
    }
    pinBlock = block;
    return true;
}

// A check-out of a found pre-authorization for more than was authorized
// goes out only when the clerk confirms it.
bool TransactionDialog::CheckOutWithinAuthorization(const QString& request) {
    if (m_pTransaction->code != QLatin1String("CO") || !m_bCheckOut) return true;
    CNVXgui32App* app = NvxApp();
    if (app && app->m_bStartCardServer) return true;
    if (CreditProcessor() != '4' || !m_pView->m_pMainFrame) return true;
    if (!QStringLiteral("MPD").contains(QChar::fromLatin1(m_pView->m_chIndustry))) return true;
    FindTransaction* found = FrameSearchDialog(*m_pView->m_pMainFrame);
    if (!found || !found->CheckOutExceedsAuthorization(request)) return true;
    if (ShowMessageBox(ResString(11454), BoxIcon::Question, BoxButtons::YesNo) == BoxYes)
        return true;
    if (FieldInfo* amount = FieldByTag("AMT"); amount && amount->controlWindow) {
        amount->controlWindow->setFocus(Qt::OtherFocusReason);
        if (auto* e = qobject_cast<QLineEdit*>(amount->controlWindow)) e->selectAll();
    }
    return false;
}

// A refused card number: a good card of a brand the merchant does not
// take is said to be so; anything else is not a valid number.
int TransactionDialog::RefusedCardNotice(const QString& number) const {
    QString digits = number;
    digits.remove(' ');
    return CardBrandNotAccepted(digits) ? kStrCardNotAccepted : 14303;
}

// The field of the card holder's name a swipe fills: the name field that
// is labelled as the customer's name.
FieldInfo* TransactionDialog::CardholderNameField() const {
    const QString label = ResString(16426);
    for (auto& fp : m_pTransaction->fields)
        if (fp && fp->displayFlag && fp->controlWindow &&
            TagIn(fp->tag, {"CMN", "CMk", "Cmn", "E10", "005"}) && fp->label == label)
            return fp.get();
    return nullptr;
}

// With the merchant's option on, a swiped card counts only when the clerk
// types the last four digits printed on it: a stripe copied onto another
// card shows here. Cancel throws the entry away.
bool TransactionDialog::ConfirmLastFour(const QString& account) {
    CMainFrame* frame = m_pView ? m_pView->m_pMainFrame : nullptr;
    if (!frame || !frame->m_bPromptLastFour) return true;
    for (;;) {
        CPromptCardNum prompt(this);
        prompt.DoModal();
        if (prompt.m_strLastFour == account.right(4)) return true;
        if (ShowMessageBox(ResString(kStrLastFourMismatch), BoxIcon::Question,
                           BoxButtons::RetryCancel) != BoxRetry) {
            EnableFields(0);
            return false;
        }
    }
}

// A field's value as an extra receipt line: the account prints the way
// the account line does (never more than its last four digits); the
// expiry and the card-verification value never print.
QString TransactionDialog::ExtraLineValue(const FieldInfo& f) const {
    const QString text = ControlText(f);
    if (f.tag == "ACT") return ReceiptAccount(text, m_pView && m_pView->m_bMaskAccount != 0);
    if (TagIn(f.tag, {"EXP", "exp", "CVV", "CVv"})) return QString(text.trimmed().size(), '*');
    return text;
}

void TransactionDialog::FocusAndSelect(QWidget* w) {
    if (!w) return;
    w->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
    if (m_pScroll) m_pScroll->verticalScrollBar()->setValue(0);
}

// The commercial fields a purchase card must carry for processors r and W
// (the tax alone for a business or corporate card).
bool TransactionDialog::CommercialFieldMissing(const FieldInfo& f, const QString& value) const {
    if (!value.isEmpty() || !m_pView || !QByteArrayLiteral("DEPQ").contains(m_pView->m_chIndustry))
        return false;
    const QString& code = m_pTransaction->code;
    const char credit = CreditProcessor();
    const bool ruled = (credit == 'r' && TagIn(code, {"C1", "C4", "C5"}) &&
                        TagIn(f.tag, {"CMX", "CMW", "cmt"})) ||
                       (credit == 'W' && TagIn(code, {"C1", "C5"}) && TagIn(f.tag, {"cMX", "Cmw"}));
    if (!ruled) return false;
    const int subtype = m_card.subtype;
    if (QList<int>{1, 4, 11, 14}.contains(subtype)) return true;
    return QList<int>{2, 3, 12, 13}.contains(subtype) && IsTaxTag(f.tag);
}

// American Express takes its addendum lines in order: an empty line before
// a filled one would shift the others on the host's record.
bool TransactionDialog::CheckAmexAddendum() {
    if (!(CreditProcessor() == 'A' || CreditProcessor() == '9') ||
        !m_card.typeLetters.contains('A'))
        return true;
    FieldInfo* lines[4] = {};
    for (auto& fp : m_pTransaction->fields)
        if (fp && fp->displayFlag && fp->controlWindow && fp->tag == "am2")
            for (int i = 0; i < 4; ++i)
                if (fp->label.contains(QChar('1' + i))) lines[i] = fp.get();
    for (FieldInfo* f : lines)
        if (!f) return true;
    QString text[4];
    for (int i = 0; i < 4; ++i) text[i] = ControlText(*lines[i]).trimmed();
    for (int i = 0; i < 3; ++i) {
        bool laterFilled = false;
        for (int j = i + 1; j < 4; ++j) laterFilled = laterFilled || !text[j].isEmpty();
        if (text[i].isEmpty() && laterFilled) {
            ShowMessageBox(ResString(11455), BoxIcon::Exclamation);
            FocusAndSelect(lines[i]->controlWindow);
            return false;
        }
    }
    return true;
}

// American Express checks the card holder's address when the offline
// group reaches its host, not at the counter: with an address on the sale
// the clerk chooses to transmit the group at once (Yes), to keep the sale
// for the next transmission (No) or to go back to the sale (Cancel). With
// the card server the server sends the group itself.
bool TransactionDialog::AskAmexAddressCheck(bool addressData) {
    if (!(CreditProcessor() == 'A' || CreditProcessor() == '9') ||
        !m_card.typeLetters.contains('A') || !addressData)
        return true;
    CMainFrame* frame = m_pView->m_pMainFrame;
    CNVXgui32App* app = NvxApp();
    if ((frame && frame->m_bOfflineMode) || (app && app->m_bCardServerStarted) ||
        m_pTransaction->code == QLatin1String("CO"))
        return true;
    const int answer = ShowMessageBox(ResString(14615), BoxIcon::Exclamation, BoxButtons::YesNoCancel);
    if (answer == BoxCancel) return false;
    m_pView->m_bStoredOffline = 1;
    if (answer == BoxYes) m_pView->m_bTransmitNow = 1;
    return true;
}

int TransactionDialog::SplitCheckNumber() {
    FieldInfo* number = FieldByTag(QStringLiteral("CHM"));
    FieldInfo* account = FieldByTag(QStringLiteral("Ckn"));
    if (!number || !account) return 0;
    const QString text = ControlText(*number).trimmed();
    const qsizetype a = text.indexOf('A');
    if (text.isEmpty() || a < 0) return 0;
    QString rest = text.mid(a + 1);
    while (!rest.isEmpty() && rest.back().isSpace()) rest.chop(1);
    if (rest.isEmpty()) return 0;
    SetControlText(number->controlWindow, text.left(a + 1));
    SetControlText(account->controlWindow, rest);
    return 1;
}

// One Send of the page: what the steps that write the request line share,
// from the fields read back to the line the engine gets.
struct TransactionSend {
    TransactionSend(TransactionDialog& dialog, QString& line)
        : d(dialog), request(line), record(dialog.m_pView->m_lastTransaction) {}

    bool ReadFields();
    bool PinDebitReady();
    bool TaxFitsHost();
    bool StartRecord();
    void PrepareElements();
    bool WriteElements();
    bool WriteElement(FieldInfo* f);
    bool ReadShownField(FieldInfo* f, QString& m);
    bool ReadAmountField(FieldInfo* f, QWidget* w, QString& m);
    bool AskMissingCommercialFields();
    bool MailOrderAddressGiven();
    bool FinishCredit();
    bool FinishDebit();
    bool ShowTechnicianCopy();

    TransactionDialog& d;
    QString& request;
    FoundTransaction& record;
    char payment = 0;
    FieldInfo* act = nullptr;
    bool pinDebit = false;
    int padKeyMode = 0;
    QString letters;
    QString listName;
    double total = 0.0;
    bool first = true;
    int firstElement = -1;
    CNVXgui32App* app = nullptr;
    char formProcessor = '-';
    bool cashBackRule = false;
    double saleSoFar = 0.0;
    bool upperCaseRule = false;
    bool addressData = false;
    int missingCount = 0;
    QString missingList;
    QWidget* missingFocus = nullptr;
};

bool TransactionSend::ReadFields() {
    if (!d.ExchangeFields()) return false;
    payment = d.PaymentLetter();
    // A check number read from the check's line carries the bank account
    // behind its "A": the two go out as their own fields.
    if (payment == 'G' && d.m_pTransaction->code == QLatin1String("G1") &&
        d.m_pTransaction->fieldString.contains(QLatin1String("CHM")) &&
        d.m_pTransaction->fieldString.contains(QLatin1String("Ckn")) && d.SplitCheckNumber() &&
        !d.ExchangeFields())
        return false;
    act = d.FieldByTag("ACT");
    return true;
}

// A debit form without an expiry takes the PIN on the PIN pad; without an
// open PIN-pad session it cannot go on.
bool TransactionSend::PinDebitReady() {
    pinDebit = payment == 'D' && !d.m_pTransaction->fieldString.contains("EXP");
    if (!pinDebit) return true;
    if (d.m_strSwipe1.trimmed().isEmpty()) {
        ShowMessageBox(ResString(11256), BoxIcon::Exclamation);
        return false;
    }
    if (!d.PinPadSession()) {
        ShowMessageBox(ResString(12034), BoxIcon::Exclamation);
        return false;
    }
    padKeyMode = QStringLiteral("4rvW").contains(QChar::fromLatin1(d.CreditProcessor())) ? 1 : 0;
    return padKeyMode != 0 || d.FetchWorkingKey();
}

// The tax field of processor 'r' is six characters wide with its decimal
// point: a longer amount would reach the host cut.
bool TransactionSend::TaxFitsHost() {
    if (payment != 'C' || d.CreditProcessor() != 'r') return true;
    for (auto& fp : d.m_pTransaction->fields) {
        FieldInfo* f = fp.get();
        if (!f || f->tag != "CMX" || !f->controlWindow) continue;
        const QString t = ControlText(*f).trimmed();
        if (t.size() == 7 && t.contains('.')) {
            ShowMessageBox(ResString(14637), BoxIcon::Exclamation);
            f->controlWindow->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }
    return true;
}

// The request line's code and the record of the last transaction started
// afresh, with the account (and the card's letters) of a card form.
bool TransactionSend::StartRecord() {
    d.m_pView->m_bLineItemsEntered = 0;
    // Rows of another page or another card are not this sale's: its count
    // and its items never carry them.
    CListCtrlEx* items = d.m_pView->m_listLineItems;
    if (items && items->topLevelItemCount() > 0 &&
        !d.m_pView->LineItemsBelongTo(&d, d.AccountText()))
        d.m_pView->ResetLineItemControls();
    request = "\"" + d.m_pTransaction->code + "\"";
    const int keepFlag = record.flag1;
    record.Reset();
    for (QString& t : record.fieldTexts) t.clear();
    record.flag1 = keepFlag;
    if (payment == 'G') return true;
    record.text2 = d.m_pTransaction->name.toUpper();
    if (!act) return true;
    const QString text = d.AccountText();
    if (text.isEmpty()) {
        ShowMessageBox(ResString(11450), BoxIcon::Exclamation);
        act->controlWindow->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (payment == 'C') {
        if (d.m_card.account != text) {
            d.m_card.Reset();
            if (CheckCardNumber(text, &d.m_card)) letters = d.m_card.typeLetters;
        } else {
            letters = d.m_card.typeLetters;
        }
        record.fieldTexts[5] = d.m_card.cardName;
        record.fieldTexts[0] = MaskAccountForRecord(text, d.m_pView->m_bMaskAccount != 0);
    } else if (d.m_strAccount.isEmpty()) {
        d.m_strAccount = text;
    }
    return true;
}

// The rules of the hosts the elements follow.
void TransactionSend::PrepareElements() {
    app = NvxApp();
    formProcessor = d.m_pTransaction->owner ? d.m_pTransaction->owner->processorLetter : '-';
    cashBackRule = d.m_pView->m_chDebitProcessor == 'W' && app && app->m_bCashBack == 1;
    upperCaseRule = formProcessor == 'r' && payment == 'C';
    // The commercial card's fields the host wants filled: counted, named,
    // and an empty tax asked about after the loop.
    if (d.m_pTransaction->code == QLatin1String("C5") && d.CreditProcessor() == 'r' && act) {
        const QString text = d.AccountText();
        if (d.m_card.account != text) {
            d.m_card.Reset();
            CheckCardNumber(text, &d.m_card);
        }
    }
}

bool TransactionSend::WriteElements() {
    for (auto& fp : d.m_pTransaction->fields) {
        FieldInfo* f = fp.get();
        if (!f) continue;
        if (f->tag.startsWith("00")) {
            if (f->tag == "005" && f->controlWindow) listName = ControlText(*f).trimmed();
            continue;
        }
        if (!WriteElement(f)) return false;
    }
    return true;
}

// One field's element of the request line.
bool TransactionSend::WriteElement(FieldInfo* f) {
    QString m;
    if (payment == 'C' && !d.FieldAppliesToCard(letters, f->restriction)) {
        // an empty element
    } else if (f->displayFlag && f->controlWindow) {
        if (!ReadShownField(f, m)) return false;
    } else if (!f->displayFlag && payment == 'C' && f->tag == "CMz" && f->required &&
               d.m_btnLineItems && d.m_btnLineItems->isEnabled()) {
        m = d.LineItemCountText();
    } else if (!f->displayFlag && f->tag.startsWith("ZZ")) {
        m = f->label;
        m.remove('\'');
    }
    if (upperCaseRule && TagIn(f->tag, {"CMM", "CMo", "cmt", "CMW", "CVV"})) m = m.toUpper();
    if (m.contains('"')) {
        // Never reached from a checked field; a constant of the form
        // definitions cannot break the line either.
        m.remove('"');
    }
    if (first) firstElement = request.size() + 2;
    first = false;
    request += ",\"" + m + "\"";
    return true;
}

// A field the page shows: its value as the host takes it, checked for
// being there and long enough.
bool TransactionSend::ReadShownField(FieldInfo* f, QString& m) {
    QWidget* w = f->controlWindow;
    if (payment != 'G' && f->fieldIndex == 1 && !TagIn(f->tag, {"CMN", "CMk", "Cmn", "E10"})) {
        record.fieldTexts[13] = f->label;
        record.fieldTexts[9] = d.ExtraLineValue(*f);
    }
    if (payment != 'G' && f->fieldIndex == 0) {
        record.fieldTexts[12] = f->label;
        record.fieldTexts[8] = d.ExtraLineValue(*f);
    }
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        m = box->isChecked() ? "Y" : "N";
    } else if (qobject_cast<QComboBox*>(w)) {
        m = GetControlText(w, 255);
    } else if (f->fieldType == 5) {
        if (!ReadAmountField(f, w, m)) return false;
    } else if (f->fieldType != 0) {
        m = f->value.toString();
    } else if (f->tag == "EXP") {
        const QString n = f->value.toString().trimmed();
        if (!n.isEmpty()) {
            if (payment == 'C' || payment == 'D') {
                record.fieldTexts[1] = QString(n.size(), '*');
                const QString& swipe = payment == 'C' ? d.m_strSwipe1 : d.m_strSwipe2;
                m = n.right(2) + n.left(2) + swipe.mid(1);
            } else {
                m = n;
            }
        }
    } else if (f->tag == "exp") {
        const QString n = f->value.toString().trimmed();
        if (!n.isEmpty()) m = n.right(2) + n.left(2);
    } else if (f->tag == "ACT") {
        m = (d.m_pView->m_bOverrideDuplicate ? "F" : "") + f->value.toString();
    } else {
        m = f->value.toString();
    }
    if (qobject_cast<QLineEdit*>(w) && d.CommercialFieldMissing(*f, m.trimmed())) {
        ++missingCount;
        missingList += (missingList.isEmpty() ? "" : ", ") + f->label;
        if (IsTaxTag(f->tag) && !missingFocus) missingFocus = w;
    }
    m = m.trimmed();
    if (qobject_cast<QLineEdit*>(w) && TagIn(f->tag, {"ZIP", "ADD"}) && !m.isEmpty())
        addressData = true;
    if (f->required && m.isEmpty()) {
        ShowMessageBox(FormatText(ResString(14015), {f->label.toUpper()}), BoxIcon::Exclamation);
        w->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (!m.isEmpty() && m.size() < f->minLength) {
        const int id = f->minLength == f->maxLength ? 11451 : 11452;
        ShowMessageBox(FormatText(ResString(id), {f->label.toUpper(), int(f->minLength)}),
                       BoxIcon::Exclamation);
        w->setFocus(Qt::OtherFocusReason);
        return false;
    }
    return true;
}

// An amount field: formatted back into its control, added to the total.
bool TransactionSend::ReadAmountField(FieldInfo* f, QWidget* w, QString& m) {
    const double value = f->value.toDouble();
    if (f->valueKind == 5) {
        if (value != 0.0)
            m = FormatAmount(value);
        else if (!GetControlText(w, 13).trimmed().isEmpty())
            m = FormatAmount(0);
    } else if (f->valueKind == 6) {
        m = FormatRate(value);
    } else {
        m = FormatAmount(value);
    }
    SetControlText(w, m);
    // This debit host pays cash back out of the sale: never more than the
    // amount.
    if (cashBackRule && f->tag == "AMT") saleSoFar = value;
    if (cashBackRule && f->tag == "AMN" && value > saleSoFar) {
        ShowMessageBox(ResString(11255), BoxIcon::Question);
        d.FocusAndSelect(w);
        return false;
    }
    if (payment != 'G' && f->tag == "AMN") {
        total += value;
        record.fieldTexts[10] = m;
    } else if (payment != 'G' && f->tag == "AMT") {
        total += value;
        record.fieldTexts[7] = m;
        if (value == 0.0 && w->isEnabled() &&
            ShowMessageBox(ResString(11780), BoxIcon::Question, BoxButtons::YesNo) == BoxYes) {
            w->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }
    return true;
}

bool TransactionSend::AskMissingCommercialFields() {
    if (!missingFocus) return true;
    const bool purchase = QList<int>{1, 4, 11, 14}.contains(d.m_card.subtype);
    const QString text = FormatText(ResString(missingCount > 1 ? 11508 : 11509),
                                    {ResString(purchase ? 12220 : 12221), missingList + "."});
    if (ShowMessageBox(text, BoxIcon::Question, BoxButtons::YesNo) == BoxYes) {
        d.FocusAndSelect(missingFocus);
        return false;
    }
    return true;
}

// This host's mail-order sale of a Visa or MasterCard is checked against
// the card holder's address: one of the two must be there.
bool TransactionSend::MailOrderAddressGiven() {
    if (payment == 'C' && formProcessor == 'T' && d.m_pView->m_chIndustry == 'M' &&
        (d.m_card.typeCode == "00" || d.m_card.typeCode == "01") && !addressData) {
        ShowMessageBox(ResString(11442), BoxIcon::Exclamation);
        if (FieldInfo* add = d.FieldByTag(QStringLiteral("ADD")))
            d.FocusAndSelect(add->controlWindow);
        return false;
    }
    return true;
}

// A credit sale: the card holder's name of a swipe, the card's own checks
// and the line items the view holds.
bool TransactionSend::FinishCredit() {
    record.value = 0;
    if (d.m_strSwipe1.isEmpty()) {
        record.flag2 = 0;
        record.fieldTexts[6].clear();
        FieldInfo* nameField = d.FieldByTag("005");
        if (nameField && d.m_pTransaction->owner && d.m_pTransaction->owner->appendedNameFlag &&
            firstElement > 0) {
            const int close = request.indexOf('"', firstElement);
            if (close > 0) request.insert(close, "<CMN>" + listName);
        }
    } else {
        record.flag2 = 1;
        QString name = listName;
        if (name.isEmpty()) {
            CardSwipeData parsed;
            const int semi = d.m_strSwipe1.indexOf(';');
            parsed.track1 = semi < 0 ? d.m_strSwipe1 : d.m_strSwipe1.left(semi);
            if (!parsed.track1.isEmpty()) {
                parsed.Parse();
                name = parsed.GetName();
            }
        }
        // This host takes the card holder's name of a swiped sale behind
        // the account.
        if (d.m_pTransaction->code == QLatin1String("C1") && d.CreditProcessor() == 'Y' &&
            firstElement > 0) {
            const int close = request.indexOf('"', firstElement);
            if (close > 0) request.insert(close, "<CMN>" + name);
        }
        record.fieldTexts[6] = name.toUpper();
    }
    if (!d.CheckAmexAddendum() || !d.AskAmexAddressCheck(addressData)) return false;
    if (!d.CheckOutWithinAuthorization(request)) return false;
    d.OfferNewCustomer();
    // The page has no line-item button of its own: the rows the view's
    // line-item list holds at Send are this sale's line items.
    if (d.m_pView->m_listLineItems && d.m_pView->m_listLineItems->topLevelItemCount() > 0)
        d.m_pView->m_bLineItemsEntered = 1;
    return true;
}

// A debit sale: the total with the merchant's fee, and the PIN block of a
// PIN-pad debit.
bool TransactionSend::FinishDebit() {
    // The merchant's debit fee is the customer's to accept before the PIN
    // is asked for the total with it.
    if (formProcessor == '4' && TagIn(d.m_pTransaction->code, {"D1", "D3"}) && app &&
        app->m_dDebitFee > 0.0) {
        if (ShowMessageBox(FormatText(ResString(11453), {FormatAmount(app->m_dDebitFee)}),
                           BoxIcon::Exclamation, BoxButtons::OkCancel) != BoxOk)
            return false;
        total += app->m_dDebitFee;
    }
    const QString m = FormatAmount(total);
    record.value = 1;
    record.fieldTexts[11] = m;
    record.fieldTexts[5] = ResString(11941);
    record.fieldTexts[0] = d.m_strAccount.right(4);
    if (pinDebit) {
        // Total, account, an empty value, the track, then the PIN block the
        // pad gives: it lives in this request line only.
        const QString track = d.m_strSwipe1.mid(1, d.m_strSwipe1.size() - 2);
        QString pinBlock;
        if (!d.TakePinBlock(m, padKeyMode, pinBlock)) return false;
        request +=
            ",\"" + m + "\",\"" + d.m_strAccount + "\",\"\",\"" + track + "\",\"" + pinBlock + "\"";
    } else {
        request += ",\"" + m + "\"";
    }
    return true;
}

// The technician's view of what goes out: a copy with the card's secrets
// covered; Cancel keeps the request from the engine.
bool TransactionSend::ShowTechnicianCopy() {
    if (CNVXgui32App* debugApp = NvxApp(); debugApp && debugApp->m_bGuiDebug) {
        NVXRequestDlg box(d.MaskedRequestCopy(request), d.m_pView, false);
        if (box.DoModal() == QDialog::Rejected) return false;
    }
    return true;
}

int TransactionDialog::SendTransaction(QString& request) {
    TransactionSend send(*this, request);
    if (!send.ReadFields() || !send.PinDebitReady() || !send.TaxFitsHost() || !send.StartRecord())
        return 0;
    send.PrepareElements();
    if (!send.WriteElements() || !send.AskMissingCommercialFields() ||
        !send.MailOrderAddressGiven())
        return 0;
    if (send.payment == 'C' || send.payment == '-') {
        if (!send.FinishCredit()) return 0;
    } else if (send.payment == 'D') {
        if (!send.FinishDebit()) return 0;
    }
    request += '\n';
    return send.ShowTechnicianCopy() ? 1 : 0;
}

}  // namespace nvx
