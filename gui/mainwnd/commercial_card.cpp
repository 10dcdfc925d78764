/*
 * Asks the clerk for extra data on a card sale: a set of commercial fields that depends on the
 * processor, the last four digits of the card, or the tax amount alone. The commercial dialog
 * picks its rows from a table, fills them from the current page, and checks an edit when it loses
 * focus and again on OK. Its values then go to the page's form while a remote transaction is
 * pending, or else out as an update request. An update that meets a running request is held until
 * the dialog has ended and the engine is free. The tax dialog shares the caption and tax range
 * rules.
 */
#include "mainwnd/commercial_card.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "app/control_ids.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "app/text_format.h"
#include "forms/card_check.h"
#include "forms/entry_context.h"
#include "forms/field_exchange.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"

namespace nvx {

namespace {

// How often held work looks whether the engine is free again: the request
// it waits for lets the windows live for 100 ms and then holds the thread
// until the engine answers, so a few looks per request are enough.
constexpr int kEngineFreeLookMs = 10;

}  // namespace

// Calls the work before returning when no request is running, or when there is no app or no owner
// to hold a timer. Otherwise the work comes later from the event loop, so it must not refer to the
// caller's locals. The timer belongs to the owner: if the owner is destroyed first, the work is
// dropped.
void RunWhenEngineFree(QObject* owner, std::function<void()> work) {
    if (!work) return;
    CNVXgui32App* app = NvxApp();
    if (!app || !app->IsRequestRunning() || !owner) {
        work();
        return;
    }
    auto* timer = new QTimer(owner);
    timer->setInterval(kEngineFreeLookMs);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, work = std::move(work)] {
        CNVXgui32App* now = NvxApp();
        if (now && now->IsRequestRunning()) return;
        // Stopped before the work runs, because the work may let events through and a live timer
        // could then start it a second time.
        timer->stop();
        timer->deleteLater();
        work();
    });
    timer->start();
}

namespace {

constexpr int kCommercialTemplate = 5081;
constexpr int kUpdateTemplate = 5045;
constexpr int kUpdateAmountEdit = 7190;
constexpr int kCloseCommand = 10208;

constexpr int kTaxEdit = 1001;
constexpr int kCustomerEdit = 1000;
constexpr int kOrderEdit = 1002;
constexpr int kDutyEdit = 1003;
constexpr int kFreightEdit = 1004;
constexpr int kDiscountEdit = 1005;
constexpr int kOriginZipEdit = 1006;
constexpr int kDestinationZipEdit = 1007;

// Parallel to kAllEdits: LayoutFields hides both with one index, so a new field needs an entry in
// each array and a higher loop bound there.
constexpr int kAllLabels[] = {10496, 10497, 10498, 10499, 10500, 10501, 10502, 10503};
constexpr int kAllEdits[] = {kTaxEdit,     kCustomerEdit, kOrderEdit,     kDutyEdit,
                             kFreightEdit, kDiscountEdit, kOriginZipEdit, kDestinationZipEdit};

// The commercial fields by processor: label and edit, tag, and the edit's
// limit for Visa and for MasterCard cards.
struct LayoutRow {
    char processor;
    // Rows may use fewer than eight pairs or leave gaps; CommercialFieldLayout keeps just the
    // pairs that have an edit id.
    CommercialPair pairs[8];
};
// The same edit can carry another tag for another processor: the order edit is "cmt" for '4',
// "CMw" for 'Y' and "CMt" for 'v'. Tags differ by letter case, so they must be compared exactly.
// The order of the pairs is the order on the screen.
const LayoutRow kLayout[] = {
    {'4',
     {{10496, kTaxEdit, "CMX", 12, 9},
      {10497, kCustomerEdit, "CMW", 17, 17},
      {10498, kOrderEdit, "cmt", 25, 17},
      {10499, kDutyEdit, "CMY", 12, 9},
      {10500, kFreightEdit, "CMZ", 12, 9},
      {10501, kDiscountEdit, "cmm", 12, 9},
      {10502, kOriginZipEdit, "cmP", 10, 10},
      {10503, kDestinationZipEdit, "cmp", 10, 10}}},
    {'Y',
     {{10496, kTaxEdit, "CMX", 13, 13},
      {},
      {10498, kOrderEdit, "CMw", 25, 25},
      {10499, kDutyEdit, "CMY", 7, 7},
      {10500, kFreightEdit, "CMZ", 7, 7},
      {},
      {10502, kOriginZipEdit, "cmP", 9, 9},
      {10503, kDestinationZipEdit, "cmp", 9, 9}}},
    {'t', {{10496, kTaxEdit, "CMX", 8, 8}, {10497, kCustomerEdit, "CMW", 25, 25}}},
    // Two fields only, the second one the merchant order's edit.
    {'v', {{10496, kTaxEdit, "CMX", 10, 10}, {10498, kOrderEdit, "CMt", 25, 25}}},
};

// Accepts ASCII letters and digits, so "PO12" passes while "PO 12", "PO-12" and accented letters
// do not. Empty text gives true; callers deal with it themselves.
bool IsAlphaNumeric(const QString& text) {
    for (QChar c : text)
        if (!(c.unicode() < 128 && c.isLetterOrNumber())) return false;
    return true;
}

int AmountFormatMessage() {
    const int mode = CurrentAmountMode();
    return mode == 0 ? 14307 : mode == 1 ? 14306 : 14308;
}

// The focus is set after the message box has closed, since the box takes it while open. The
// selected text lets the clerk type straight over the refused value.
void RefuseEdit(QLineEdit* edit, int messageId) {
    ShowMessageBox(ResString(messageId), BoxIcon::Exclamation);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

// Gives -1 when there is no current transaction page. The caption, level and limit choices all
// treat -1 as no known brand.
int CardTypeOf(CNVXgui32View* view) {
    auto* page =
        view ? qobject_cast<TransactionDialog*>(view->GetCurrentTransactionDialog()) : nullptr;
    return page ? page->Card().subtype : -1;
}

// The tens of the card type give the brand and the units the commercial level: 2 is Visa and 12
// MasterCard, both of level 2. The trailing space joins the brand to the words CommercialCaption
// adds.
QString BrandWord(int cardType) {
    if (cardType >= 0 && cardType < 10) return QStringLiteral("Visa ");
    if (cardType >= 10 && cardType < 20) return QStringLiteral("MasterCard ");
    return QString();
}

// The account on the page is a Visa card's.
bool VisaAccount(CNVXgui32View* view) {
    auto* page =
        view ? qobject_cast<TransactionDialog*>(view->GetCurrentTransactionDialog()) : nullptr;
    if (!page) return false;
    // The type letters count only while the page has an account, so letters kept from an earlier
    // card cannot turn on the Visa tax check.
    const QString letters = page->Card().account.isEmpty() ? QString() : page->Card().typeLetters;
    return letters == "V" || letters == "Vv";
}

// Takes the amount on the page, or the last amount entered when that field is blank or there is no
// view.
double FormAmount(CNVXgui32View* view) {
    const QString text =
        view ? view->GetFieldControlText(QStringLiteral("AMT")).trimmed() : QString();
    return text.isEmpty() ? SharedEntryValues().lastAmount : AmountTextToDouble(text);
}

}  // namespace

// A processor without a row gives an empty list; the dialog then shows no commercial fields and OK
// has nothing to send.
QList<CommercialPair> CommercialFieldLayout(char processor) {
    QList<CommercialPair> out;
    for (const LayoutRow& row : kLayout) {
        if (row.processor != processor) continue;
        for (const CommercialPair& p : row.pairs)
            if (p.edit) out.append(p);
    }
    return out;
}

// Visa and MasterCard types of the same level share a letter: 2 and 12 both give "B", and level 4
// shares "Q" with level 1. Other types, -1 included, give an empty string.
QString CommercialLevelLetter(int cardType) {
    switch (cardType) {
        case 1:
        case 11:
        case 4:
        case 14:
            return QStringLiteral("Q");
        case 2:
        case 12:
            return QStringLiteral("B");
        case 3:
        case 13:
            return QStringLiteral("C");
        default:
            return QString();
    }
}

// Card type 12 with kind "B" gives "MasterCard Business/Corporate Card". An unknown type leaves
// the brand out, and an unknown kind falls back to the general wording.
QString CommercialCaption(int cardType, const QString& kind) {
    QString caption = BrandWord(cardType);
    if (kind == "Q")
        caption += QStringLiteral("Purchase Card Information");
    else if (kind == "B" || kind == "C")
        caption += QStringLiteral("Business/Corporate Card");
    else
        caption += QStringLiteral("Commercial Card Information");
    return caption;
}

// Passes without a message when the range check is off, the tax is zero, or the account is not
// Visa. On refusal it has already told the clerk, so callers just put the focus back and must not
// add a second message.
bool CommercialTaxInRange(CNVXgui32View* view, double tax, double amount) {
    if (!TaxRangeOn() || tax == 0.0 || !VisaAccount(view)) return true;
    if (!TaxOutsideSaleRange(tax, amount)) return true;
    ShowMessageBox(ResString(15166), BoxIcon::Exclamation);
    return false;
}

// ---- the commercial fields

CCommercialCardDlg::CCommercialCardDlg(CNVXgui32View* view, const QString& kind)
    : NXDialog(kCommercialTemplate, view, true), m_strKind(kind), m_pView(view) {
    // Without a view the processor is 0, which matches no layout row.
    m_chProcessor = view ? view->m_chCreditProcessor : 0;
}

QLineEdit* CCommercialCardDlg::Edit(int id) const {
    return qobject_cast<QLineEdit*>(GetDlgItem(id));
}

int CCommercialCardDlg::CardType() const { return CardTypeOf(m_pView); }

bool CCommercialCardDlg::OnInitDialog() {
    // The amounts start as a formatted zero.
    for (int id : {kTaxEdit, kDutyEdit, kFreightEdit, kDiscountEdit})
        if (QLineEdit* e = Edit(id)) e->setText(FormatAmount(0.0));
    // The order matters: LayoutFields sets m_pairs, which LoadFieldValues walks, and the loaded
    // values replace the zeros set above. The event filters come last, so this setup triggers no
    // checks.
    LayoutFields();
    LoadFieldValues();
    setWindowTitle(CommercialCaption(CardType(), m_strKind));
    if (QLineEdit* tax = Edit(kTaxEdit)) {
        // Replaces the tax limit LayoutFields took from the table, for both brands: 13 for '4'
        // instead of 12 or 9, and 7 for 'Y' instead of 13. It therefore has to follow that call.
        if (m_chProcessor == '4') tax->setMaxLength(13);
        if (m_chProcessor == 'Y') tax->setMaxLength(7);
    }
    for (int id : kAllEdits)
        if (QLineEdit* e = Edit(id)) e->installEventFilter(this);
    return true;
}

// Hides all eight pairs, then shows and stacks those of the processor, so unused fields leave no
// gaps.
void CCommercialCardDlg::LayoutFields() {
    for (int i = 0; i < 8; ++i) {
        if (QWidget* w = GetDlgItem(kAllLabels[i])) w->hide();
        if (QWidget* w = GetDlgItem(kAllEdits[i])) w->hide();
    }
    m_pairs = CommercialFieldLayout(m_chProcessor);
    // Types 10 to 19 take the MasterCard limits; everything else, an unknown card included, takes
    // the Visa ones.
    const bool masterCard = CardType() >= 10 && CardType() < 20;
    QWidget* prevLabel = nullptr;
    QWidget* prevEdit = nullptr;
    for (const CommercialPair& p : m_pairs) {
        QWidget* label = GetDlgItem(p.label);
        QLineEdit* edit = Edit(p.edit);
        if (!label || !edit) continue;
        if (prevLabel && prevEdit) {
            // The first pair keeps its template position and the others follow 4 pixels below the
            // one before. QRect::bottom() is the last row inside the widget, hence the + 1: an
            // edit at y 20 with height 22 has bottom 41, and the next one starts at 46.
            label->move(label->x(), prevLabel->geometry().bottom() + 1 + 4);
            edit->move(edit->x(), prevEdit->geometry().bottom() + 1 + 4);
        }
        edit->setMaxLength(masterCard ? p.masterCardLimit : p.visaLimit);
        label->show();
        edit->show();
        prevLabel = label;
        prevEdit = edit;
    }
    int bottom = prevEdit ? prevEdit->geometry().bottom() + 1 : 0;
    int buttonsBottom = bottom;
    for (int id : {IDOK, IDCANCEL})
        if (QWidget* b = GetDlgItem(id)) {
            // If the last edit ends at 100, the buttons go to 112; with a height of 23 they end at
            // 135 and the dialog becomes 147 high.
            b->move(b->x(), bottom + 12);
            buttonsBottom = std::max(buttonsBottom, b->geometry().bottom() + 1);
        }
    resize(width(), buttonsBottom + 12);
    update();
}

void CCommercialCardDlg::LoadFieldValues() {
    if (!m_pView) return;
    for (const CommercialPair& p : m_pairs) {
        const QString value = m_pView->GetFieldControlText(QString::fromLatin1(p.tag)).trimmed();
        // A blank page field is skipped, so an amount edit keeps its formatted zero.
        if (!value.isEmpty())
            if (QLineEdit* e = Edit(p.edit)) e->setText(value);
    }
}

// Finds the rule by comparing the edit with the known controls, not by its tag. Empty text passes
// here; ValidateFields asks about it later. A readable amount or postal code is written back in
// its standard format, so a successful check may change the text.
bool CCommercialCardDlg::CheckEdit(QLineEdit* edit, const char* tag) {
    Q_UNUSED(tag);
    int id = 0;
    for (int candidate : kAllEdits)
        if (GetDlgItem(candidate) == edit) id = candidate;
    const QString text = edit->text().left(44).trimmed();
    double value = 0.0;
    switch (id) {
        case kTaxEdit:
            if (text.left(12).isEmpty()) return true;
            if (!ReadAmountCtrl(edit, value)) {
                RefuseEdit(edit, AmountFormatMessage());
                return false;
            }
            SetAmountCtrl(edit, value);
            // Stored before the range test, so the shared tax amount is updated even when the
            // value is then refused.
            SharedEntryValues().lastTaxAmount = value;
            if (!CommercialTaxInRange(m_pView, value, FormAmount(m_pView))) {
                edit->setFocus(Qt::OtherFocusReason);
                return false;
            }
            return true;
        case kDutyEdit:
        case kFreightEdit:
        case kDiscountEdit:
            if (text.isEmpty()) return true;
            if (!ReadAmountCtrl(edit, value)) {
                RefuseEdit(edit, AmountFormatMessage());
                return false;
            }
            SetAmountCtrl(edit, value);
            return true;
        case kOriginZipEdit:
        case kDestinationZipEdit: {
            if (text.isEmpty()) return true;
            QString zip;
            // Reading and writing back must use the same pair of functions: postal code for '4',
            // ZIP code for the other processors.
            const bool ok =
                m_chProcessor == '4' ? ReadPostalCodeCtrl(edit, zip) : ReadZipCodeCtrl(edit, zip);
            if (!ok) {
                RefuseEdit(edit, 14311);
                return false;
            }
            if (m_chProcessor == '4')
                SetPostalCodeCtrl(edit, zip);
            else
                SetZipCodeCtrl(edit, zip);
            return true;
        }
        case kCustomerEdit:
        case kOrderEdit:
            if (!text.isEmpty() && !IsAlphaNumeric(text)) {
                RefuseEdit(edit, 14320);
                return false;
            }
            return true;
    }
    return true;
}

bool CCommercialCardDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && !m_bChecking) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        // Qt has already moved the focus when FocusOut arrives, so this is the widget gaining it.
        // It is null when the focus leaves the application, and then nothing is checked.
        QWidget* to = QApplication::focusWidget();
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Set by the cancel and close commands so that leaving the edit on the way out raises no
        // message. It excuses one focus change and is then cleared.
        if (m_bClosing) {
            m_bClosing = false;
        } else if (edit && to && to != edit && isAncestorOf(to) && to != GetDlgItem(IDCANCEL) &&
                   reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // The check may open a message box, so it is queued until the focus change is
            // complete. The flag goes up now, not inside the lambda, so that neither a further
            // focus change nor the box itself queues another check.
            m_bChecking = true;
            QPointer<QLineEdit> guarded(edit);
            QMetaObject::invokeMethod(
                this,
                [this, guarded] {
                    if (guarded) CheckEdit(guarded, "");
                    m_bChecking = false;
                },
                Qt::QueuedConnection);
        }
    }
    return NXDialog::eventFilter(watched, event);
}

bool CCommercialCardDlg::OnDialogCommand(int id, int code) {
    // Must be set before the base class handles the command, because closing can take the focus
    // from an edit.
    if (code == kClicked && (id == IDCANCEL || id == kCloseCommand)) m_bClosing = true;
    return NXDialog::OnDialogCommand(id, code);
}

// Bad values refuse at once; empty fields are just collected and put to the clerk in a single
// question. Yes goes back to the first empty field, No accepts the gaps.
bool CCommercialCardDlg::ValidateFields() {
    QStringList missing;
    QLineEdit* firstEmpty = nullptr;
    for (const CommercialPair& p : m_pairs) {
        QLineEdit* edit = Edit(p.edit);
        if (!edit) continue;
        const QString text = edit->text().trimmed();
        const QString tag = QString::fromLatin1(p.tag);
        if (text.isEmpty()) {
            const auto* label = qobject_cast<QLabel*>(GetDlgItem(p.label));
            const QString name = label ? label->text() : QString();
            // Drops the label's last two characters, so "Duty: " is listed as "Duty". The lower
            // bound of 0 matters because left() with a negative count returns the whole string.
            missing.append(name.left(std::max<qsizetype>(0, name.size() - 2)));
            if (!firstEmpty) firstEmpty = edit;
        } else if (tag == "cmt" && !IsAlphaNumeric(text)) {
            RefuseEdit(edit, 14320);
            return false;
        } else if (tag == "CMX") {
            double tax = 0.0;
            if (!ReadAmountCtrl(edit, tax)) {
                RefuseEdit(edit, AmountFormatMessage());
                return false;
            }
            // Read again from the edit, so the range test uses the text and page amount as they
            // stand at OK.
            SharedEntryValues().lastTaxAmount = tax;
            if (!CommercialTaxInRange(m_pView, tax, FormAmount(m_pView))) {
                edit->setFocus(Qt::OtherFocusReason);
                return false;
            }
        }
    }
    if (!missing.isEmpty() &&
        ShowMessageBox(FormatText(ResString(11506), {missing.join(QStringLiteral(", "))}),
                       BoxIcon::Question, BoxButtons::YesNo) == BoxYes) {
        if (firstEmpty) firstEmpty->setFocus(Qt::OtherFocusReason);
        return false;
    }
    return true;
}

// Needs a view, which OnOK tests before calling. Empty edits are skipped, so a value already on
// the page is not erased by a blank one here.
void CCommercialCardDlg::StoreFieldValues() {
    for (const CommercialPair& p : m_pairs)
        if (QLineEdit* e = Edit(p.edit); e && !e->text().trimmed().isEmpty())
            m_pView->SetFieldControlText(QString::fromLatin1(p.tag), e->text().trimmed());
}

void CCommercialCardDlg::SendFieldUpdate() {
    QString request = m_strRequest;
    bool changed = false;
    for (const CommercialPair& p : m_pairs) {
        QLineEdit* e = Edit(p.edit);
        if (!e || e->text().trimmed().isEmpty()) continue;
        const QString next =
            m_pView->SetRequestField(request, QString::fromLatin1(p.tag), e->text().trimmed());
        // An empty result means the field could not be set; the request built so far is kept and
        // the loop goes on. Each success feeds the next call, so all values travel in one request.
        if (next.isEmpty()) continue;
        request = next;
        changed = true;
    }
    if (!changed) return;
    // The windows live while a request waits for the engine, so OK may come
    // while another request (the hourly check) is under way. The engine
    // takes one request at a time and would refuse this one: the clerk's
    // values would be lost. The update waits until the dialog has ended,
    // which is after every request started while it was open.
    CNVXgui32App* app = NvxApp();
    if (app && app->IsRequestRunning()) {
        m_strHeldUpdate = request;
        return;
    }
    m_pView->SendTransactionUpdate(request);
}

int CCommercialCardDlg::DoModal() {
    const int result = NXDialog::DoModal();
    if (!m_strHeldUpdate.isEmpty() && m_pView) {
        // Copied and cleared first, so running the same dialog again cannot send this update
        // twice.
        const QString update = m_strHeldUpdate;
        m_strHeldUpdate.clear();
        // The dialog can itself have been opened while a request lets the
        // windows live; then the update waits for that one too.
        QPointer<CNVXgui32View> view = m_pView;
        // The lambda captures the view and the text but not the dialog, which may be gone when the
        // engine becomes free. If the view goes first, the update is dropped.
        RunWhenEngineFree(m_pView, [view, update] {
            if (view) view->SendTransactionUpdate(update);
        });
    }
    return result;
}

void CCommercialCardDlg::OnOK() {
    // Every edit is read with its check first.
    m_bChecking = true;
    for (const CommercialPair& p : m_pairs)
        if (QLineEdit* e = Edit(p.edit); e && !CheckEdit(e, p.tag)) {
            // The flag has to come down on each way out, or the event filter would stop checking
            // edits while the dialog stays open. CheckEdit has already shown the reason.
            m_bChecking = false;
            return;
        }
    const bool valid = ValidateFields();
    m_bChecking = false;
    if (!valid) return;
    if (m_pView) {
        // A transaction still outstanding at the remote card server takes
        // the values on its form; one already done is updated in the batch.
        if (m_pView->m_pMainFrame && m_pView->m_pMainFrame->m_bRemotePending)
            StoreFieldValues();
        else
            SendFieldUpdate();
    }
    EndDialog(IDOK);
}

void CCommercialCardDlg::OnCancel() {
    // Also covers a cancel that does not arrive as a command through OnDialogCommand.
    m_bClosing = true;
    NXDialog::OnCancel();
}

// ---- the last four digits of a swiped card

namespace {
constexpr int kPromptCardTemplate = 5080;
constexpr int kPromptCardEdit = 10493;
constexpr int kPromptCardOk = 10494;
}  // namespace

// Without an owner the dialog attaches to the main view's window, or to none when there is no main
// view.
CPromptCardNum::CPromptCardNum(QWidget* owner)
    : NXDialog(kPromptCardTemplate, owner ? owner : (g_pMainView ? g_pMainView->window() : nullptr),
               true) {}

bool CPromptCardNum::OnInitDialog() {
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(kPromptCardEdit))) {
        edit->setMaxLength(4);
        edit->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

bool CPromptCardNum::OnDialogCommand(int id, int code) {
    // This button has its own id, so its click is routed to OnOK here.
    if (id == kPromptCardOk && code == kClicked) {
        OnOK();
        return true;
    }
    return NXDialog::OnDialogCommand(id, code);
}

// Stores the text before the base class ends the dialog. It is taken as typed, so it can be
// shorter than four characters or empty.
void CPromptCardNum::OnOK() {
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(kPromptCardEdit)))
        m_strLastFour = edit->text().left(4);
    NXDialog::OnOK();
}

// ---- the tax amount alone

CUpdateDlg::CUpdateDlg(CNVXgui32View* view, const QString& kind)
    : NXDialog(kUpdateTemplate, view, true), m_strKind(kind), m_pView(view) {}

bool CUpdateDlg::OnInitDialog() {
    auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(kUpdateAmountEdit));
    if (edit) {
        edit->setText(FormatAmount(0.0));
        edit->installEventFilter(this);
        const char processor = m_pView ? m_pView->m_chCreditProcessor : 0;
        if (processor == 'Y') edit->setMaxLength(7);
        if (processor == '4') edit->setMaxLength(13);
    }
    const int type = CardTypeOf(m_pView);
    // Kind "Q" is passed as empty, so it gets the general "Commercial Card Information" wording
    // here instead of the purchase card one.
    QString caption = CommercialCaption(type, m_strKind == "Q" ? QString() : m_strKind);
    const char industry = m_pView ? m_pView->m_chIndustry : 0;
    // For industries 'R' and 'M' the card type decides and the kind is ignored: type 14 is level 4
    // and gives "MasterCard Fleet Card Information". A type without a brand leaves the title
    // empty.
    if (industry == 'R' || industry == 'M') {
        const int level = type % 10;
        caption = BrandWord(type);
        if (!caption.isEmpty())
            caption += level == 1                   ? QStringLiteral("Purchase Card Information")
                       : level == 4                 ? QStringLiteral("Fleet Card Information")
                       : (level == 2 || level == 3) ? QStringLiteral("Business/Corporate Card")
                                                    : QStringLiteral("Commercial Card Information");
    }
    setWindowTitle(caption);
    return true;
}

// A readable amount is reformatted at once, as that opens no window. Only a refusal is queued,
// with m_bChecking raised until it has been shown. The tax range is left to OnOK.
bool CUpdateDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && !m_bChecking) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        QWidget* to = QApplication::focusWidget();
        if (edit && to && isAncestorOf(to) && to != GetDlgItem(IDCANCEL)) {
            double value = 0.0;
            if (!edit->text().trimmed().isEmpty()) {
                if (ReadAmountCtrl(edit, value)) {
                    SetAmountCtrl(edit, value);
                } else {
                    m_bChecking = true;
                    QPointer<QLineEdit> guarded(edit);
                    QMetaObject::invokeMethod(
                        this,
                        [this, guarded] {
                            if (guarded) RefuseEdit(guarded, AmountFormatMessage());
                            m_bChecking = false;
                        },
                        Qt::QueuedConnection);
                }
            }
        }
    }
    return NXDialog::eventFilter(watched, event);
}

bool CUpdateDlg::OnDialogCommand(int id, int code) { return NXDialog::OnDialogCommand(id, code); }

void CUpdateDlg::OnOK() {
    auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(kUpdateAmountEdit));
    if (!edit) return;
    const QString text = edit->text().trimmed();
    if (text.isEmpty()) {
        if (ShowMessageBox(ResString(14660), BoxIcon::Exclamation, BoxButtons::YesNo) != BoxYes) {
            edit->setFocus(Qt::OtherFocusReason);
            return;
        }
        // IDOK with an empty m_strText tells the caller that the clerk confirmed leaving the tax
        // out. The page's tax field is not touched on this path.
        m_strText.clear();
        EndDialog(IDOK);
        return;
    }
    double tax = 0.0;
    if (!ReadAmountCtrl(edit, tax)) {
        RefuseEdit(edit, AmountFormatMessage());
        return;
    }
    // The range message takes the focus from the edit; the flag keeps the event filter quiet
    // meanwhile.
    m_bChecking = true;
    const bool inRange = CommercialTaxInRange(m_pView, tax, FormAmount(m_pView));
    m_bChecking = false;
    if (!inRange) {
        edit->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The caller and the page get the same formatted text, not what was typed.
    m_strText = FormatAmount(tax);
    if (m_pView) m_pView->SetFieldControlText(QStringLiteral("CMX"), m_strText);
    EndDialog(IDOK);
}

}  // namespace nvx
