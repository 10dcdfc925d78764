// The installment entry panel: its fields and buttons, the checks an entry
// passes before it becomes a schedule row, and moving rows between the
// schedule list and the fields.
#include "addons/add_installments.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

#include "addons/amex_addendum.h"
#include "addons/installment_file.h"
#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "forms/card_check.h"
#include "forms/card_records.h"
#include "forms/card_swipe.h"
#include "forms/entry_context.h"
#include "forms/field_exchange.h"

namespace nvx {

namespace {

// Messages of the checks.
constexpr int kMsgRequired = 13022;
constexpr int kMsgAmexReference = 11458;
constexpr int kMsgPurchaseCard = 11460;
constexpr int kMsgZeroAmount = 11461;
constexpr int kMsgHalfMonthDay = 11462;
constexpr int kMsgDigitsOnly = 11507;
constexpr int kMsgExpiry = 14301;
constexpr int kMsgBadCard = 14303;
constexpr int kMsgZip = 14311;
constexpr int kMsgName = 14312;
constexpr int kMsgAddress = 14324;
constexpr int kMsgDateRange = 14743;
constexpr int kMsgStartPast = 14752;

constexpr int kAmexReferenceLimit = 9;
constexpr int kReferenceLimit = 32;
constexpr int kMaxDays = 999;

// Ties a radio button to the letter that stands for it in the frequency column. The letter N is
// the exception: BuildRow stores the number of days in its place.
struct FrequencyRadio {
    int id;
    const char* letter;
};
// SetFrequency looks a letter up here and falls back to the N button for text that matches no
// other entry, so a bare day count from a stored row also lands on N.
constexpr FrequencyRadio kFrequencies[] = {
    {CAddInstallments::IDC_ANNUALLY, "Y"},    {CAddInstallments::IDC_SEMIANNUALLY, "H"},
    {CAddInstallments::IDC_QUARTERLY, "Q"},   {CAddInstallments::IDC_MONTHLY, "M"},
    {CAddInstallments::IDC_SEMIMONTHLY, "S"}, {CAddInstallments::IDC_WEEKLY, "W"},
    {CAddInstallments::IDC_EVERYNDAYS, "N"},
};

// ShowCardLogo hides this whole set before it shows one, so a logo control left out of the list
// would stay on screen beside the right one.
constexpr int kLogos[] = {CAddInstallments::IDC_LOGOVISA,   CAddInstallments::IDC_LOGOMC,
                          CAddInstallments::IDC_LOGODINERS, CAddInstallments::IDC_LOGOCB,
                          CAddInstallments::IDC_LOGOAMEX,   CAddInstallments::IDC_LOGOOTHER};

// The edits whose change counts as an edit of the entry.
bool IsEntryEdit(int id) {
    // The range test needs the ids from IDC_DAYS to IDC_REFERENCE to stay in one run, both ends
    // included. An id renumbered into or out of that run changes which edits reach UpdateButtons.
    return (id >= CAddInstallments::IDC_DAYS && id <= CAddInstallments::IDC_REFERENCE) ||
           id == CAddInstallments::IDC_TAX || id == CAddInstallments::IDC_CUSTOMERNO;
}

// List columns of a schedule row.
enum Column {
    // The numbers are positions in the stored row, so a column put in the middle would shift what
    // existing rows mean. The four addendum lines follow from ColAddendum1, positions 17 to 20, so
    // kInstallmentColumns has to be at least 21.
    ColClerk = 0,
    ColReference,
    ColAccount,
    ColExpiry,
    ColAmount,
    ColAddress,
    ColZip,
    ColPayments,
    ColStart,
    ColFrequency,
    ColMade,
    ColLastBilled,
    ColName,
    ColTax,
    ColSwipe,
    ColCustomerNo,
    ColAddendumCode,
    ColAddendum1,
};

// The amount message of the application's amount mode.
int AmountMessageId(int mode) { return mode == 1 ? 14306 : (mode >= 2 ? 14308 : 14307); }

// ValidateEntry and SetStartDateFromText cut dates by fixed positions that match these patterns,
// so a change here must be made there as well. A number other than 1 or 2 gives month first.
const char* DisplayFormat(int format) {
    if (format == 1) return "dd-MM-yyyy";
    if (format == 2) return "yyyy-MM-dd";
    return "MM-dd-yyyy";
}

}  // namespace

CAddInstallments::CAddInstallments(QWidget* parentView, Owner owner)
    : NXDialog(kTemplate, parentView, false), m_owner(std::move(owner)) {
    // The signal is the application's and fires for focus changes in other windows too, so the
    // handler has to sort out those that concern this panel.
    connect(qApp, &QApplication::focusChanged, this, &CAddInstallments::OnFocusChanged);
}

CAddInstallments::~CAddInstallments() {
    // The focus moves while the children go: no signal may reach the panel
    // any more.
    disconnect(qApp, nullptr, this, nullptr);
}

// Turns a focus change into a check of the field just left. m_bChecking shuts out the nested
// changes that a message box or Fail sets off during a check, and m_bFilling those that come while
// the panel fills its own fields.
void CAddInstallments::OnFocusChanged(QWidget* old, QWidget* now) {
    if (m_bChecking || m_bFilling || !old || !isVisible() || !isAncestorOf(old)) return;
    const int id = ControlIdOf(old);
    if (id == 0) return;
    // False when the focus goes to another window or to nothing. The checks then raise no message,
    // so switching away from the panel does not bring up a complaint.
    const bool inside = now && isAncestorOf(now);
    m_bChecking = true;
    CheckLeftField(id, inside ? ControlIdOf(now) : 0, inside);
    m_bChecking = false;
}

// Checks one field as it is left; id is that field, and to is the control that gets the focus, 0
// when it lies outside the panel. Account, amount and tax are handled in the first switch because
// they also change the panel. The other fields only raise messages and come in the second. This is
// an early warning: CheckRequiredFields and ValidateEntry decide on Add and Save.
void CAddInstallments::CheckLeftField(int id, int to, bool inside) {
    // Going to Clear (or, for the fields of the entry, to Delete) throws
    // the entry away: nothing in it is worth a complaint.
    if (to == IDC_CLEARENTRY) return;
    const bool entryInside = inside && to != IDC_DELETE;
    QLineEdit* edit = Edit(id);
    // The clerk combo and the date control are no line edits, so leaving them ends here.
    if (!edit) return;
    const QString text = edit->text().trimmed();
    switch (id) {
        case IDC_ACCOUNT: {
            // A stored plan's account was checked when the plan was made.
            if (text.isEmpty() || !m_strHeldAccount.isEmpty()) return;
            QString account;
            if (!ReadCardNumberCtrl(edit, account)) {
                if (inside) Fail(kMsgBadCard, id, true);
                return;
            }
            QString expiry;
            if (ReadExpiryDateCtrl(GetDlgItem(IDC_EXPIRY), expiry, false)) ArrangeForCardType();
            ShowCardLogo();
            SetReferenceLimit();
            // A card once taken is not edited in place: Clear starts over.
            Enable(IDC_ACCOUNT, false);
            return;
        }
        case IDC_AMOUNT:
        case IDC_TAX: {
            if (text.isEmpty()) return;
            double value = 0;
            // A readable amount is put back in its standard form. m_bFilling covers the write,
            // otherwise the change would count as an edit and switch the buttons.
            if (ReadAmountCtrl(edit, value)) {
                m_bFilling = true;
                SetAmountCtrl(edit, value);
                m_bFilling = false;
            } else if (inside) {
                Fail(AmountMessageId(CurrentAmountMode()), id, true);
            }
            return;
        }
        default:
            break;
    }
    // An empty field may be left freely; CheckRequiredFields asks for the missing ones when the
    // entry is added or saved.
    if (!entryInside || text.isEmpty()) return;
    QString value;
    switch (id) {
        case IDC_EXPIRY:
            if (!ReadExpiryDateCtrl(edit, value, false)) Fail(kMsgExpiry, id, true);
            break;
        case IDC_NAME:
            if (!ReadNameTextCtrl(edit, value)) Fail(kMsgName, id, true);
            break;
        case IDC_ZIP:
            if (!ReadZipCodeCtrl(edit, value)) Fail(kMsgZip, id, true);
            break;
        // The payments and the days refuse a character that is no digit as
        // it is typed, so leaving them asks nothing a second time.
        case IDC_ADDRESS: {
            // The processor that prints the address on its records takes
            // only these characters.
            const char processor = m_owner.creditProcessor ? m_owner.creditProcessor() : '-';
            if (processor != 't') break;
            // Stops at the first character refused, so one message appears however many there are.
            // "12 Main St. #4" passes, while "5-7 Elm" stops at the hyphen.
            for (const QChar c : text)
                if (!c.isLetterOrNumber() && !QStringLiteral(" /&#.").contains(c)) {
                    Fail(kMsgAddress, id, true);
                    break;
                }
            break;
        }
        default:
            break;
    }
}

// Supplies the start date as a QDateEdit. OnInitDialog finds it again by casting to that type, and
// the date code works through the pointer kept there.
QWidget* CAddInstallments::CreateControl(const DlgItem& item, QWidget* parent) {
    if (item.id != IDC_STARTDATE) return nullptr;
    auto* d = new QDateEdit(parent);
    d->setCalendarPopup(true);
    return d;
}

// Gives null for an unknown id and for a control that is no line edit; callers test for it.
QLineEdit* CAddInstallments::Edit(int id) const { return qobject_cast<QLineEdit*>(GetDlgItem(id)); }

// Reads a field as the rest of the panel should see it. For a loaded plan the account field shows
// a shortened number, and as long as that text stands unchanged the whole held number is returned,
// so card type, checks and BuildRow work on the real account. Once the field shows anything else,
// its own text counts.
QString CAddInstallments::Text(int id) const {
    if (id == IDC_CLERK) return m_comboClerk ? m_comboClerk->currentText() : QString();
    QLineEdit* e = Edit(id);
    if (!e) return QString();
    if (id == IDC_ACCOUNT && !m_strHeldAccount.isEmpty() && e->text() == ShownScheduleAccount(m_strHeldAccount))
        return m_strHeldAccount;
    return e->text();
}

// Writes a field without the change counting as a clerk's edit. The flag is cleared at the end,
// not restored, so code that sets m_bFilling for a longer stretch must not call this in the middle
// of it.
void CAddInstallments::SetText(int id, const QString& text) {
    m_bFilling = true;
    if (id == IDC_CLERK && m_comboClerk)
        m_comboClerk->setEditText(text);
    else if (QLineEdit* e = Edit(id))
        e->setText(text);
    m_bFilling = false;
}

void CAddInstallments::Enable(int id, bool on) {
    if (QWidget* w = GetDlgItem(id)) w->setEnabled(on);
}

void CAddInstallments::ShowControl(int id, bool on) {
    if (QWidget* w = GetDlgItem(id)) w->setVisible(on);
}

// Puts the focus on the field at fault, then shows the message. It returns false in each case so
// that a check can end with "return Fail(...)". A messageId of 0 moves the focus silently, as when
// the clerk cancels the purchase card question.
bool CAddInstallments::Fail(int messageId, int focusId, bool selectAll) {
    if (QWidget* w = GetDlgItem(focusId)) {
        // The account may have been locked by CheckLeftField or a swipe, and a disabled widget
        // cannot take the focus.
        w->setEnabled(true);
        // The panel moving the focus to the field at fault is no clerk
        // leaving the field before it.
        const bool checking = m_bChecking;
        // Saved and put back, not just cleared, because CheckLeftField calls this with the flag
        // already set and still needs it afterwards.
        m_bChecking = true;
        w->setFocus(Qt::OtherFocusReason);
        m_bChecking = checking;
        if (selectAll)
            if (QLineEdit* e = Edit(focusId)) e->selectAll();
    }
    if (messageId) ShowMessageBox(ResString(messageId), BoxIcon::Exclamation);
    return false;
}

void CAddInstallments::SetDateFormat(int format) {
    // Held to 0..2 because ValidateEntry uses the number as an index into its three format
    // messages.
    m_nDateFormat = format >= 0 && format <= 2 ? format : 0;
    if (m_dateStart) m_dateStart->setDisplayFormat(QLatin1String(DisplayFormat(m_nDateFormat)));
}

bool CAddInstallments::OnInitDialog() {
    // Both pointers must be set before SetDateFormat, which gives the display format to
    // m_dateStart.
    m_comboClerk = qobject_cast<QComboBox*>(GetDlgItem(IDC_CLERK));
    m_dateStart = qobject_cast<QDateEdit*>(GetDlgItem(IDC_STARTDATE));
    SetDateFormat(CurrentDateFormat());
    NXDialog::OnInitDialog();
    // Taken before ResetEntry below, whose ArrangeForCardType widens the field. Read later, the
    // original width would be lost and the American Express layout could not be restored.
    if (QWidget* ref = GetDlgItem(IDC_REFERENCE)) m_rectReference = ref->geometry();
    if (m_comboClerk) {
        if (m_comboClerk->lineEdit()) m_comboClerk->lineEdit()->setMaxLength(32);
        connect(m_comboClerk, &QComboBox::editTextChanged, this, [this] {
            // FillClerkCombo and SetText change this text themselves under m_bFilling; only other
            // changes may switch the buttons.
            if (!m_bFilling) UpdateButtons(0);
        });
    }
    if (m_dateStart)
        connect(m_dateStart, &QDateEdit::dateChanged, this, [this] {
            if (!m_bFilling) UpdateButtons(0);
        });
    // The reference is missing here because its limit depends on the card and is set by
    // SetReferenceLimit. Five characters for the expiry fit the form 12/27, and three for the days
    // match kMaxDays.
    const std::pair<int, int> limits[] = {
        {IDC_ACCOUNT, 19}, {IDC_EXPIRY, 5}, {IDC_AMOUNT, 9},      {IDC_TAX, 9},      {IDC_NAME, 40},
        {IDC_ADDRESS, 20}, {IDC_ZIP, 9},    {IDC_CUSTOMERNO, 12}, {IDC_PAYMENTS, 3}, {IDC_DAYS, 3}};
    for (const auto& [id, limit] : limits)
        if (QLineEdit* e = Edit(id)) e->setMaxLength(limit);
    FillClerkCombo();
    ResetEntry();
    return true;
}

// Rebuilds the list of clerks while keeping the text in the box, even when that name is not among
// the new ones.
void CAddInstallments::FillClerkCombo() {
    if (!m_comboClerk) return;
    const QString keep = m_comboClerk->currentText();
    m_bFilling = true;
    m_comboClerk->clear();
    const QStringList names = m_owner.clerks ? m_owner.clerks() : QStringList();
    m_comboClerk->addItems(names);
    int widest = 0;
    const QFontMetrics fm(m_comboClerk->font());
    // The popup is widened to the longest name plus 24 pixels of margin; the combo itself keeps
    // its size.
    for (const QString& n : names) widest = std::max(widest, fm.horizontalAdvance(n) + 24);
    if (widest > m_comboClerk->width()) m_comboClerk->view()->setMinimumWidth(widest);
    // Adding items to an empty combo makes the first one current. Index -1 undoes that, so no
    // clerk is entered unasked, and the kept text goes back in afterwards.
    m_comboClerk->setCurrentIndex(-1);
    m_comboClerk->setEditText(keep);
    m_bFilling = false;
}

// Sets the frequency and its radio buttons together. B is taken as S. Text that is no known
// letter, such as "45" from a stored row, checks the N button and opens the days field, but
// m_strFrequency still holds "45" until LoadRowIntoEntry turns it into N.
void CAddInstallments::SetFrequency(const QString& letter) {
    m_strFrequency = letter == QLatin1String("B") ? QStringLiteral("S") : letter;
    Enable(IDC_DAYS, false);
    int checked = IDC_EVERYNDAYS;
    for (const FrequencyRadio& f : kFrequencies)
        if (m_strFrequency == QLatin1String(f.letter) && f.id != IDC_EVERYNDAYS) checked = f.id;
    // setChecked does not emit clicked, so this does not come back through the click handling of
    // OnDialogCommand.
    for (const FrequencyRadio& f : kFrequencies)
        if (auto* r = qobject_cast<QRadioButton*>(GetDlgItem(f.id))) r->setChecked(f.id == checked);
    if (checked == IDC_EVERYNDAYS) Enable(IDC_DAYS, true);
}

// Switches between a fixed number of payments and a plan without end. The latter shows a locked 0
// here and is stored as -1 by BuildRow.
void CAddInstallments::SetCounted(bool counted) {
    m_bCountMode = counted;
    if (auto* r = qobject_cast<QRadioButton*>(GetDlgItem(IDC_COUNTED))) r->setChecked(counted);
    if (auto* r = qobject_cast<QRadioButton*>(GetDlgItem(IDC_INDEFINITE))) r->setChecked(!counted);
    if (!counted) SetText(IDC_PAYMENTS, QStringLiteral("0"));
    Enable(IDC_PAYMENTS, counted);
}

// Returns the panel to an empty new entry: monthly, counted, starting today. The clerk is left as
// it is, so it carries over to the next entry.
void CAddInstallments::ResetEntry() {
    // While an account is held, CheckLeftField skips the card check, so it must be gone before a
    // new number is typed.
    m_strHeldAccount.clear();
    for (int id : {IDC_EXPIRY, IDC_AMOUNT, IDC_ADDRESS, IDC_ACCOUNT, IDC_REFERENCE, IDC_NAME,
                   IDC_ZIP, IDC_TAX, IDC_CUSTOMERNO, IDC_DAYS})
        SetText(id, QString());
    SetText(IDC_PAYMENTS, QStringLiteral("0"));
    for (QString& l : m_strAddendum) l.clear();
    m_strAddendumCode.clear();
    m_strCustomerNumber.clear();
    m_strPaymentsMade.clear();
    m_strLastBilled.clear();
    // The writes above run under m_bFilling and never reach UpdateButtons, so the buttons are
    // switched off directly.
    for (int id : {IDC_SAVE, IDC_ADD, IDC_DELETE}) Enable(id, false);
    SetCounted(true);
    // Opens the fields that a checked card or a swipe had locked.
    for (int id : {IDC_EXPIRY, IDC_ACCOUNT, IDC_NAME}) Enable(id, true);
    m_strSwipeText.clear();
    SetFrequency(QStringLiteral("M"));
    m_nMode = 0;
    ShowCardLogo();
    // With the account emptied above, this brings back the layout without customer number and
    // addendum.
    ArrangeForCardType();
    if (m_dateStart) {
        m_bFilling = true;
        m_dateStart->setDate(TodayDate());
        m_bFilling = false;
    }
    // Done after the account is enabled again, since a disabled field would refuse the focus.
    if (QWidget* w = GetDlgItem(IDC_ACCOUNT)) w->setFocus(Qt::OtherFocusReason);
}

// Reduces a code that contains A to the single letter, so callers can compare with "A" even when
// GetCardTypeCode gives several letters.
QString CAddInstallments::GetCardTypeLetter() const {
    const QString letters = GetCardTypeCode(Text(IDC_ACCOUNT).trimmed(), false);
    return letters.contains('A') ? QStringLiteral("A") : letters;
}

void CAddInstallments::ShowCardLogo() {
    for (int id : kLogos) ShowControl(id, false);
    // The letters are tested in a fixed order and the first match wins: M, D, J or B, V, then A.
    // The tests are case-sensitive, so the lower-case v and m that ValidateEntry looks for do not
    // count here.
    const QString l = GetCardTypeCode(Text(IDC_ACCOUNT).trimmed(), false);
    int logo = IDC_LOGOOTHER;
    if (l.contains('M'))
        logo = IDC_LOGOMC;
    else if (l.contains('D'))
        logo = IDC_LOGODINERS;
    else if (l.contains('J') || l.contains('B'))
        logo = IDC_LOGOCB;
    else if (l.contains('V'))
        logo = IDC_LOGOVISA;
    else if (l.contains('A'))
        logo = IDC_LOGOAMEX;
    ShowControl(logo, true);
}

void CAddInstallments::SetReferenceLimit() {
    // A reference typed before the account may be longer than the card's
    // limit: it is kept as typed, for the check on Add to refuse.
    if (QLineEdit* e = Edit(IDC_REFERENCE)) {
        const int limit =
            GetCardTypeLetter() == QLatin1String("A") ? kAmexReferenceLimit : kReferenceLimit;
        // setMaxLength cuts off text that is longer. With 14 characters typed before an American
        // Express number, the limit becomes the larger of 9 and 14, so nothing is lost.
        e->setMaxLength(std::max(limit, static_cast<int>(e->text().size())));
    }
}

// Lays out the reference and customer number for the card in the account field, so it must run
// after the account is set. American Express shows both fields side by side with the addendum
// button; other cards get one wide reference.
void CAddInstallments::ArrangeForCardType() {
    const bool amex = GetCardTypeCode(Text(IDC_ACCOUNT).trimmed(), false).contains('A');
    QWidget* ref = GetDlgItem(IDC_REFERENCE);
    if (amex) {
        if (ref && m_rectReference.isValid()) ref->setGeometry(m_rectReference);
    } else if (ref && m_rectReference.isValid()) {
        // Without the customer number the reference takes the room of both.
        QRect r = m_rectReference;
        // Starts from the saved rectangle and not from the current one, so repeated calls give the
        // same width.
        if (QWidget* cust = GetDlgItem(IDC_CUSTOMERNO)) r.setRight(cust->geometry().right());
        ref->setGeometry(r);
    }
    for (int id : {IDC_CUSTOMERNO, IDC_ADDENDUM, IDC_LABELCUSTNO}) {
        ShowControl(id, amex);
        Enable(id, amex);
    }
    ShowControl(IDC_LABELREFAMEX, amex);
    ShowControl(IDC_LABELREF, !amex);
    // This runs on each change of the account, so values typed for an American Express card are
    // gone once the number stops being one.
    if (!amex) {
        // The addendum and the customer number belong to American Express
        // plans only.
        for (QString& l : m_strAddendum) l.clear();
        m_strAddendumCode.clear();
        m_strCustomerNumber.clear();
        SetText(IDC_CUSTOMERNO, QString());
    }
    SetReferenceLimit();
}

// A quick test for the Add button while typing. It looks only at what is filled in; card number,
// amounts and dates are checked on the click. toInt gives 0 for empty or non-numeric text, so such
// a payment count fails as well.
bool CAddInstallments::CanAdd() const {
    if (Text(IDC_ACCOUNT).trimmed().isEmpty() || Text(IDC_EXPIRY).trimmed().isEmpty() ||
        Text(IDC_AMOUNT).trimmed().isEmpty())
        return false;
    if (m_bCountMode && Text(IDC_PAYMENTS).trimmed().toInt() == 0) return false;
    if (m_strFrequency == QLatin1String("N")) {
        const int days = Text(IDC_DAYS).trimmed().toInt();
        if (days < 1 || days > kMaxDays) return false;
    }
    return true;
}

// Reason 0 means the entry was edited, 1 that a stored row was picked. In mode 0, a new entry,
// only Add can open. In mode 2, a stored row, picking it offers Delete and the first edit swaps
// that for Save. Other pairs leave the buttons as they are.
void CAddInstallments::UpdateButtons(int reason) {
    if (m_nMode == 0 && reason == 0) {
        Enable(IDC_SAVE, false);
        Enable(IDC_DELETE, false);
        Enable(IDC_ADD, CanAdd());
    } else if (m_nMode == 2 && reason == 0) {
        Enable(IDC_SAVE, true);
        Enable(IDC_ADD, false);
        Enable(IDC_DELETE, false);
    } else if (m_nMode == 2 && reason == 1) {
        Enable(IDC_DELETE, true);
        Enable(IDC_ADD, false);
        Enable(IDC_SAVE, false);
    }
}

bool CAddInstallments::OnDialogCommand(int id, int code) {
    if (code == kChange) {
        // Changes made by the panel itself stop here. Otherwise emptying the days in ResetEntry
        // would select the N frequency.
        if (m_bFilling) return true;
        // Track text belongs to the card as it was read, so a change by hand to one of these three
        // fields drops it.
        if (id == IDC_ACCOUNT || id == IDC_EXPIRY || id == IDC_NAME) m_strSwipeText.clear();
        if (id == IDC_ACCOUNT) {
            ShowCardLogo();
            ArrangeForCardType();
        }
        // Typing a number of days chooses the N frequency, and typing payments, below, chooses a
        // counted plan, without a click on the button.
        if (id == IDC_DAYS) SetFrequency(QStringLiteral("N"));
        if (id == IDC_PAYMENTS) SetCounted(true);
        if (id == IDC_PAYMENTS || id == IDC_DAYS) {
            const QString t = Text(id);
            for (QChar c : t)
                if (!c.isDigit()) {
                    // The whole text is selected, so the next key replaces it.
                    Fail(kMsgDigitsOnly, id, true);
                    break;
                }
        }
        if (IsEntryEdit(id)) UpdateButtons(0);
        return true;
    }
    if (code != kClicked) return NXDialog::OnDialogCommand(id, code);
    for (const FrequencyRadio& f : kFrequencies)
        if (id == f.id) {
            SetFrequency(QLatin1String(f.letter));
            UpdateButtons(0);
            return true;
        }
    switch (id) {
        case IDC_COUNTED:
            SetCounted(true);
            UpdateButtons(0);
            return true;
        case IDC_INDEFINITE:
            SetCounted(false);
            UpdateButtons(0);
            return true;
        case IDC_ADD:
            OnAdd();
            return true;
        case IDC_SAVE:
            OnSave();
            return true;
        case IDC_DELETE:
            OnDelete();
            return true;
        case IDC_CLEARENTRY:
            OnClear();
            return true;
        case IDC_PREVIOUS:
            OnPrevious();
            return true;
        case IDC_NEXT:
            OnNext();
            return true;
        case IDC_ADDENDUM:
            OnAmexAddendum();
            return true;
    }
    return NXDialog::OnDialogCommand(id, code);
}

// Finds the first missing field and puts the focus there. It runs before ValidateEntry, which
// expects something to read.
bool CAddInstallments::CheckRequiredFields() {
    if (Text(IDC_ACCOUNT).trimmed().isEmpty()) return Fail(kMsgRequired, IDC_ACCOUNT);
    if (Text(IDC_EXPIRY).trimmed().isEmpty()) return Fail(kMsgRequired, IDC_EXPIRY);
    if (Text(IDC_AMOUNT).trimmed().isEmpty()) return Fail(kMsgRequired, IDC_AMOUNT);
    const char processor = m_owner.creditProcessor ? m_owner.creditProcessor() : '-';
    // For these two processors an American Express entry needs a reference of 1 to 9 characters.
    // Elsewhere it may stay empty.
    if ((processor == 'A' || processor == '9') && GetCardTypeLetter() == QLatin1String("A")) {
        const QString ref = Text(IDC_REFERENCE).trimmed();
        if (ref.isEmpty()) return Fail(kMsgRequired, IDC_REFERENCE);
        if (ref.size() > kAmexReferenceLimit) return Fail(kMsgAmexReference, IDC_REFERENCE);
    }
    // A plan without end shows 0 payments, so the count is asked for only in counted mode.
    if (m_bCountMode && Text(IDC_PAYMENTS).trimmed().toInt() == 0)
        return Fail(kMsgRequired, IDC_PAYMENTS, true);
    return true;
}

// Checks the contents of the entry and writes tax and amount back in standard form, so BuildRow
// must follow it to store those forms. It stops at the first failure with the focus on that field,
// except for the date format message, which leaves the focus alone.
bool CAddInstallments::ValidateEntry() {
    // The fields as the data exchange reads them: expiry and amounts must
    // keep their rules before the entry is looked at as a whole.
    QString expiry;
    if (!ReadExpiryDateCtrl(GetDlgItem(IDC_EXPIRY), expiry, false))
        return Fail(kMsgExpiry, IDC_EXPIRY, true);
    double amount = 0, tax = 0;
    if (!ReadAmountCtrl(GetDlgItem(IDC_AMOUNT), amount))
        return Fail(AmountMessageId(CurrentAmountMode()), IDC_AMOUNT, true);
    if (!Text(IDC_TAX).trimmed().isEmpty() && !ReadAmountCtrl(GetDlgItem(IDC_TAX), tax))
        return Fail(AmountMessageId(CurrentAmountMode()), IDC_TAX, true);
    // An empty tax was not read and is still 0 here, so the row gets a formatted zero and not an
    // empty column.
    SetText(IDC_TAX, FormatAmount(tax));

    const QString account = Text(IDC_ACCOUNT).trimmed();
    if (account.isEmpty()) return Fail(kMsgRequired, IDC_ACCOUNT);
    CardInfo info;
    if (!CheckCardNumber(account, &info)) return Fail(kMsgBadCard, IDC_ACCOUNT);
    if (info.typeLetters.contains('v') || info.typeLetters.contains('m')) {
        // The clerk may go on with such a card; Cancel returns to the account without a second
        // message.
        if (ShowMessageBox(ResString(kMsgPurchaseCard), BoxIcon::Question, BoxButtons::OkCancel) ==
            BoxCancel)
            return Fail(0, IDC_ACCOUNT);
    }
    SetText(IDC_AMOUNT, FormatAmount(amount));
    if (amount == 0) return Fail(kMsgZeroAmount, IDC_AMOUNT, true);

    const QDate start = m_dateStart ? m_dateStart->date() : QDate();
    // Today is still accepted. Save passes through here too, so a stored plan whose start has gone
    // by needs a new date before it can be saved.
    if (start < TodayDate()) return Fail(kMsgStartPast, IDC_STARTDATE);
    QString startText;
    GetDateCtrlText(m_dateStart, startText);
    if (!CheckDateText(startText, 3)) {
        static const char* const kFormats[] = {"Date format must be mm-dd-yyyy",
                                               "Date format must be dd-mm-yyyy",
                                               "Date format must be yyyy-mm-dd"};
        // The messages stand in the order of m_nDateFormat: 0 month first, 1 day first, 2 year
        // first.
        ShowMessageBox(QLatin1String(kFormats[m_nDateFormat]), BoxIcon::Exclamation);
        return false;
    }
    if (start < QDate(1980, 1, 1) || start > QDate(2099, 1, 1))
        return Fail(kMsgDateRange, IDC_STARTDATE);
    // Position of the two day digits in the date text. The 15th of March 2030 is 03-15-2030 in
    // format 0 (position 3), 15-03-2030 in format 1 (position 0) and 2030-03-15 in format 2
    // (position 8).
    const int dayAt = m_nDateFormat == 1 ? 0 : (m_nDateFormat == 2 ? 8 : 3);
    const int day = startText.mid(dayAt, 2).toInt();
    // A twice-monthly plan may start only on the 1st or the 15th.
    if (m_strFrequency == QLatin1String("S") && day != 1 && day != 15)
        return Fail(kMsgHalfMonthDay, IDC_STARTDATE);
    if (m_strFrequency == QLatin1String("N")) {
        const int days = Text(IDC_DAYS).trimmed().toInt();
        if (days < 1 || days > kMaxDays) return Fail(kMsgRequired, IDC_DAYS, true);
    }
    if (m_bCountMode && Text(IDC_PAYMENTS).trimmed().toInt() == 0)
        return Fail(kMsgRequired, IDC_PAYMENTS, true);
    const QString zip = Text(IDC_ZIP).trimmed();
    QString zipValue;
    if (!zip.isEmpty() && !ReadZipCodeCtrl(GetDlgItem(IDC_ZIP), zipValue)) {
        // Only a warning: foreign postal codes are taken as they stand.
        ShowMessageBox(ResString(kMsgZip), BoxIcon::Exclamation);
    }
    return true;
}

// Gathers the fields into one row and appends it to the list. It checks nothing itself, so callers
// run CheckRequiredFields and ValidateEntry first.
void CAddInstallments::BuildRow() {
    QString start;
    GetDateCtrlText(m_dateStart, start);
    QStringList row;
    // All columns must exist before they are filled by index below.
    for (int c = 0; c < kInstallmentColumns; ++c) row.append(QString());
    row[ColClerk] = Text(IDC_CLERK).trimmed();
    row[ColReference] = Text(IDC_REFERENCE).trimmed();
    row[ColAccount] = Text(IDC_ACCOUNT).trimmed();
    row[ColExpiry] = Text(IDC_EXPIRY).trimmed();
    row[ColAmount] = Text(IDC_AMOUNT).trimmed();
    row[ColAddress] = Text(IDC_ADDRESS).trimmed();
    row[ColZip] = Text(IDC_ZIP).trimmed();
    // -1 marks a plan without end and is what LoadRowIntoEntry looks for. The trip through a
    // number also drops leading zeros: "012" is stored as "12".
    row[ColPayments] =
        m_bCountMode ? QString::number(Text(IDC_PAYMENTS).trimmed().toInt()) : QStringLiteral("-1");
    row[ColStart] = start.trimmed();
    // Every 45 days is stored as "45", not as N; the other frequencies keep their letter.
    row[ColFrequency] = m_strFrequency == QLatin1String("N")
                            ? QString::number(Text(IDC_DAYS).trimmed().toInt())
                            : m_strFrequency.trimmed();
    row[ColMade] =
        m_strPaymentsMade.trimmed().isEmpty() ? QStringLiteral("0") : m_strPaymentsMade.trimmed();
    row[ColLastBilled] = m_strLastBilled.trimmed();
    row[ColName] = Text(IDC_NAME).trimmed();
    row[ColTax] = Text(IDC_TAX).trimmed();
    // The swipe text stays out of the row: the schedule is kept on disk and
    // a card's tracks must not outlive the entry they were read for.
    row[ColSwipe] = QString();
    row[ColCustomerNo] = Text(IDC_CUSTOMERNO).trimmed();
    row[ColAddendumCode] = m_strAddendumCode.trimmed();
    for (int i = 0; i < 4; ++i) row[ColAddendum1 + i] = m_strAddendum[i].trimmed();
    if (m_owner.list) SetScheduleRow(m_owner.list, m_owner.list->topLevelItemCount(), row);
}

void CAddInstallments::OnAdd() {
    if (!CheckRequiredFields() || !ValidateEntry()) return;
    // A new plan has no payment behind it. Both values must be set before BuildRow copies them
    // into the row.
    m_strPaymentsMade = QStringLiteral("0");
    m_strLastBilled = QStringLiteral("0-0-0");
    BuildRow();
    ResetEntry();
}

// Replaces the stored row by deleting it and appending the new one, so an edited plan moves to the
// end of the list. Payments made and last billing date come along from LoadRowIntoEntry. The
// checks must pass before the deletion, or a refused entry would cost the stored plan.
void CAddInstallments::OnSave() {
    if (!CheckRequiredFields() || !ValidateEntry()) return;
    DeleteFocusedRow();
    BuildRow();
    ResetEntry();
}

void CAddInstallments::OnDelete() {
    DeleteFocusedRow();
    ResetEntry();
}

// Goes by the list's current item, not by the selection, and takes the first row when there is no
// current item.
void CAddInstallments::DeleteFocusedRow() {
    QTreeWidget* list = m_owner.list;
    if (!list || list->topLevelItemCount() == 0) return;
    QTreeWidgetItem* item = list->currentItem();
    const int row = item ? list->indexOfTopLevelItem(item) : 0;
    // takeTopLevelItem hands the item over to the caller, so it has to be deleted here.
    delete list->takeTopLevelItem(row >= 0 ? row : 0);
}

int CAddInstallments::CurrentRow() const {
    QTreeWidget* list = m_owner.list;
    if (!list) return -1;
    // The search starts at 1, so a selected first row gives -1, just as no selection does. The
    // callers count on this and treat -1 as row 0.
    for (int i = 1; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->isSelected()) return i;
    return -1;
}

void CAddInstallments::SelectRow(int row) {
    QTreeWidget* list = m_owner.list;
    if (!list || row < 0 || row >= list->topLevelItemCount()) return;
    list->clearSelection();
    // Current item and selection are set together because DeleteFocusedRow reads the one and
    // CurrentRow the other. Out of step, Save could replace a different row from the one shown.
    list->setCurrentItem(list->topLevelItem(row));
    list->topLevelItem(row)->setSelected(true);
}

void CAddInstallments::OnPrevious() {
    QTreeWidget* list = m_owner.list;
    if (!list || list->topLevelItemCount() == 0) return;
    const int current = CurrentRow();
    // From row 3 this goes to 2. On the first row, where CurrentRow gives -1, it stays at 0.
    SelectRow(current < 0 ? 0 : current - 1);
    ShowSelectedRow();
}

void CAddInstallments::OnNext() {
    QTreeWidget* list = m_owner.list;
    if (!list || list->topLevelItemCount() == 0) return;
    const int current = CurrentRow();
    // -1 stands for the first row, so the next one is 1. On the last row nothing is selected anew
    // and the same row is loaded again.
    const int next = current < 0 ? 1 : current + 1;
    if (next < list->topLevelItemCount()) SelectRow(next);
    ShowSelectedRow();
}

// A click only offers Delete; the fields are filled by ShowSelectedRow.
void CAddInstallments::OnRowClicked() {
    m_nMode = 2;
    UpdateButtons(1);
}

void CAddInstallments::ShowSelectedRow() {
    QTreeWidget* list = m_owner.list;
    if (!list || list->topLevelItemCount() == 0) return;
    int row = CurrentRow();
    if (row < 0) {
        // Reached for the first row as well as for no selection, and selecting row 0 is right for
        // both.
        row = 0;
        SelectRow(0);
        list->setFocus(Qt::OtherFocusReason);
    }
    LoadRowIntoEntry(ReadScheduleList(list).value(row));
    ShowCardLogo();
}

// Fills the entry from a stored row. value() gives an empty string for a column that is not there,
// so a short row loads with empty fields. The order counts: the account comes before the
// arranging, and the arranging before the American Express values.
void CAddInstallments::LoadRowIntoEntry(const QStringList& row) {
    m_nMode = 2;
    UpdateButtons(1);
    SetText(IDC_CLERK, row.value(ColClerk));
    SetText(IDC_REFERENCE, row.value(ColReference));
    // A stored plan's card number stays out of sight: it is not changed in
    // place (a plan on another card is a new plan), so the field shows the
    // last four digits, locked, and the plan keeps the whole number.
    m_strHeldAccount = row.value(ColAccount).trimmed();
    SetText(IDC_ACCOUNT, ShownScheduleAccount(m_strHeldAccount));
    QString expiry = row.value(ColExpiry);
    // A longer expiry keeps its first two and last two characters: "12/2027" becomes "12/27",
    // which fits the field's limit of five.
    if (expiry.size() > 5) expiry = expiry.left(2) + '/' + expiry.right(2);
    SetText(IDC_EXPIRY, expiry);
    SetText(IDC_AMOUNT, row.value(ColAmount));
    SetText(IDC_ADDRESS, row.value(ColAddress));
    SetText(IDC_ZIP, row.value(ColZip));
    SetText(IDC_NAME, row.value(ColName));
    SetText(IDC_TAX, row.value(ColTax));
    m_strPaymentsMade = row.value(ColMade);
    m_strLastBilled = row.value(ColLastBilled);
    m_strSwipeText = row.value(ColSwipe);
    const QString frequency = row.value(ColFrequency).trimmed();
    SetFrequency(frequency);
    // After SetFrequency a known letter is one of these six. Anything else is read as a day count:
    // "45" puts 45 in the days field and sets the frequency to N.
    if (m_strFrequency.size() != 1 || !QStringLiteral("YHQMSW").contains(m_strFrequency)) {
        SetText(IDC_DAYS, QString::number(frequency.toInt()));
        m_strFrequency = QStringLiteral("N");
    } else {
        SetText(IDC_DAYS, QString());
    }
    const int payments = row.value(ColPayments).trimmed().toInt();
    if (payments == -1) {
        SetCounted(false);
    } else {
        SetText(IDC_PAYMENTS, QString::number(payments));
        SetCounted(true);
    }
    // With track text of four or more characters, expiry and name came from the card and stay
    // locked. BuildRow stores none, so its rows load with both open.
    const bool keyed = m_strSwipeText.size() < 4;
    for (int id : {IDC_EXPIRY, IDC_NAME}) Enable(id, keyed);
    Enable(IDC_ACCOUNT, m_strHeldAccount.isEmpty());
    ArrangeForCardType();
    // The values that belong to American Express plans come back after the
    // arranging, which empties them for other cards.
    if (GetCardTypeLetter() == QLatin1String("A")) {
        m_strCustomerNumber = row.value(ColCustomerNo);
        SetText(IDC_CUSTOMERNO, m_strCustomerNumber);
        m_strAddendumCode = row.value(ColAddendumCode);
        for (int i = 0; i < 4; ++i) m_strAddendum[i] = row.value(ColAddendum1 + i);
    }
    SetStartDateFromText(row.value(ColStart));
    m_nMode = 2;
}

// Splits the text by the same positions that DisplayFormat produces. Text that gives no real date
// leaves the control as it was: 02-30-2030 passes the range tests but fails isValid.
void CAddInstallments::SetStartDateFromText(const QString& text) {
    int month, day, year;
    if (m_nDateFormat == 1) {
        month = text.mid(3, 2).toInt(), day = text.mid(0, 2).toInt(), year = text.mid(6, 4).toInt();
    } else if (m_nDateFormat == 2) {
        month = text.mid(5, 2).toInt(), day = text.mid(8, 2).toInt(), year = text.mid(0, 4).toInt();
    } else {
        month = text.mid(0, 2).toInt(), day = text.mid(3, 2).toInt(), year = text.mid(6, 4).toInt();
    }
    const QDate d(year, month, day);
    if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && d.isValid() && m_dateStart) {
        m_bFilling = true;
        m_dateStart->setDate(d);
        m_bFilling = false;
    }
}

// Takes over what a reader delivered: kind 1 a payment card, kind 3 an identity card. With another
// kind, or without its data, only logo, reference limit and buttons are refreshed.
void CAddInstallments::FillFromSwipe(int kind, const CardSwipeData* card, const IdSwipeData* id) {
    if (kind == 1 && card) {
        // The swiped card replaces a loaded plan's account, so the held number must no longer
        // stand in for the field.
        m_strHeldAccount.clear();
        SetText(IDC_EXPIRY, card->GetExpiry());
        SetText(IDC_ACCOUNT, card->account);
        SetText(IDC_NAME, card->GetName());
        m_strSwipeText = card->GetTrackText();
        // The three fields now match the track text, so they are locked against edits by hand.
        for (int c : {IDC_EXPIRY, IDC_ACCOUNT, IDC_NAME}) Enable(c, false);
        ArrangeForCardType();
        if (QWidget* w = GetDlgItem(IDC_ADDRESS)) w->setFocus(Qt::OtherFocusReason);
    } else if (kind == 3 && id) {
        SetText(IDC_ADDRESS, id->GetAddress());
        // A name locked by a card swipe is kept; only an open name field takes the one from the
        // identity card.
        if (QWidget* w = GetDlgItem(IDC_NAME); w && w->isEnabled())
            SetText(IDC_NAME, id->GetName());
        SetText(IDC_ZIP, id->GetPostalCode());
    }
    ShowCardLogo();
    SetReferenceLimit();
    UpdateButtons(0);
}

void CAddInstallments::OnAmexAddendum() {
    CAmexAdd dlg(this);
    dlg.DoModal();
    m_strCustomerNumber = Text(IDC_CUSTOMERNO).trimmed();
    // Counts as an edit only if a value is there after the dialog closes, so looking at an empty
    // addendum does not switch the buttons.
    bool any = !m_strAddendumCode.isEmpty() || !m_strCustomerNumber.isEmpty();
    for (const QString& l : m_strAddendum) any = any || !l.isEmpty();
    if (any) UpdateButtons(0);
}

}  // namespace nvx
