// How the view is worked from the keyboard: commands from its accelerator
// tables, the table of key commands, tab stepping, the focus ring over the
// form's and the entry page's controls, and the small page-state
// operations: the mode line, batch-edit mode and the Send and Clear
// buttons.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "app/control_ids.h"
#include "app/info_box.h"
#include "app/resources.h"
#include "forms/response_window.h"
#include "mainwnd/form_view.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/installment_hosting.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/tab_control.h"

namespace nvx {

namespace {

// Scroll codes of the entry page.
enum { SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_TOP = 6, SB_BOTTOM = 7 };
// Pixels a control must keep from the top or bottom edge of the entry page. FocusNextControl and
// FocusPreviousControl scroll a page when the control they reach lies closer than this.
constexpr int kScrollMargin = 14;
constexpr int kDemoSwipeCommand = 31934;

// The fields that lead the focus ring, in this order.
const QStringList kLeadingFields = {QStringLiteral("ACT"), QStringLiteral("EXP"),
                                    QStringLiteral("AMT")};

// Walks up the parent chain starting with the widget itself, so a widget counts as inside itself.
// A null widget or a null parent gives false.
bool IsInside(const QWidget* w, const QWidget* parent) {
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (p == parent) return true;
    return false;
}

// The field the focus moved to is selected at once, before the key after
// the one that moved it: a selection made later would take the digits
// typed meanwhile and let the next key replace them.
void SelectMovedToField(QWidget* w) {
    // The cast gives null for anything but a line edit. The focus is checked again because
    // setFocus may not have left it on this field.
    auto* e = qobject_cast<QLineEdit*>(w);
    if (e && e->hasFocus()) e->selectAll();
}

}  // namespace

// A code of 1 marks a command that came from an accelerator key, as TranslateKey sends it.
// HotKeyCommandHandler sees such a command first, cut to 16 bits, and only what it declines goes
// on to the switch. False tells the caller that the command was not handled.
bool CNVXgui32View::OnCommand(int command, int code) {
    if (code == 1 && HotKeyCommandHandler(static_cast<uint16_t>(command))) return true;
    switch (command) {
        case 31770:
        case 31771:
        case 31772:
            // The three commands are consecutive, so the offset is the payment type: 31771 - 31770
            // gives type 1.
            SelectPaymentType(command - 31770);
            return true;
        case IDC_CLEAR:
            // The installments page has its own way of being cleared, so it must be caught before
            // OnClear.
            if (m_nPaymentType == kInstallments) {
                ClearInstallmentEntry(*this);
                return true;
            }
            OnClear();
            return true;
        case IDC_SEND:
            OnSend();
            return true;
        case IDC_SHOWHELP:
            OnShowHelp();
            return true;
        case IDC_SHOWLIST:
            OnShowList();
            return true;
        case 57634:
            OnEditCopy();
            return true;
        case 57635:
            OnEditCut();
            return true;
        case 57637:
            OnEditPaste();
            return true;
        case 57643:
            OnEditUndo();
            return true;
        case 32929:
            ShowHelpKey();
            return true;
        case kDemoSwipeCommand:
            OnDemoSwipes();
            return true;
    }
    return false;
}

bool CNVXgui32View::TranslateKey(QKeyEvent* event, bool execute) {
    // The type indexes m_pAccel, which is used here for types 0 to 3. Any other value means no
    // page is chosen, and the key is left alone.
    if (m_nPaymentType < 0 || m_nPaymentType > 3) return false;
    return TranslateWithTable(m_pAccel[m_nPaymentType].get(), event, execute,
                              [this](int command) { OnCommand(command, 1); });
}

// The key commands. A key whose command the frame's table holds runs that
// command, through the same password and enabling rule as its menu item.
int CNVXgui32View::HandleKeyCommand(int command) {
    // Without a frame there is no rule to ask, so every command is allowed, while frameCommand
    // below does nothing.
    auto allowed = [this](int id) { return !m_pMainFrame || m_pMainFrame->CommandAllowed(id); };
    auto frameCommand = [this](int id) {
        if (m_pMainFrame) m_pMainFrame->RunTableCommand(id);
    };
    switch (command) {
        case 31770:
        case 31771:
        case 31772: {
            const int type = command - 31770;
            // The form is tested first, so a payment type without a form is never selected. The
            // result is 1 even when nothing was done: throughout this switch 1 means that the
            // command is known here, not that it took effect, and 0 is kept for commands it does
            // not list.
            if (m_pForms[type] && allowed(command)) SelectPaymentType(type);
            return 1;
        }
        case 31773:
            if (m_pForms[kCredit]) frameCommand(command);
            return 1;
        case 31890:
            if (m_nPaymentType == kCredit) frameCommand(command);
            return 1;
        case 31891:
            if (m_nPaymentType == kCredit && m_bShipEnabled) frameCommand(command);
            return 1;
        case 31932:
            if (m_pMainFrame && m_pMainFrame->m_bMultiMerchant) frameCommand(command);
            return 1;
        case 31935:
            OnSend();
            return 1;
        case kDemoSwipeCommand:
            OnDemoSwipes();
            return 1;
        case 31936:
            OnClear();
            return 1;
        case 31940:
            SelectPreviousTab();
            return 1;
        case 31941:
            SelectNextTab();
            return 1;
        case 31942:
            FocusNextControl();
            return 1;
        case 31943:
            FocusPreviousControl();
            return 1;
        case 31944:
            FocusPreviousInGroup();
            return 1;
        case 31945:
            FocusNextInGroup();
            return 1;
        case 31946:
            ScrollEntryPage(SB_PAGEUP);
            return 1;
        case 31947:
            ScrollEntryPage(SB_PAGEDOWN);
            return 1;
        case 31948:
            ScrollEntryPage(SB_TOP);
            return 1;
        case 31949:
            ScrollEntryPage(SB_BOTTOM);
            return 1;
        case 31950:
            PressFocusedButton();
            return 1;
        case 57634:
        case 57635:
            // A key can arrive when its edit command does not apply, so the same condition is
            // checked at this point. OnCommand runs these edit commands without such a check.
            if (CanCopyOrCut()) command == 57634 ? OnEditCopy() : OnEditCut();
            return 1;
        case 57637:
            if (CanPaste()) OnEditPaste();
            return 1;
        case 57643:
            if (CanUndo()) OnEditUndo();
            return 1;
        case 32929:
            ShowHelpKey();
            return 1;
    }
    return 0;
}

// Turns an accelerator command into a tab index, or -1 when no tab answers to it. For installments
// the index is in the command itself: 30002 gives 2. For the other types the command is looked up
// in the accelerator table to find its key, and the key is matched to the tab whose text marks
// that letter with an ampersand.
int CNVXgui32View::FindTabForAccelerator(int command) {
    if (m_nPaymentType < 0 || m_nPaymentType > 3 || !m_pAccel[m_nPaymentType]) return -1;
    if (m_nPaymentType == kInstallments) return command - 30000;
    const ACCEL* entry = m_pAccel[m_nPaymentType]->FindCommand(command);
    if (!entry || !m_pMainFrame || !m_pMainFrame->m_pMerchantActions) return -1;
    // A key of 's' gives the marker "&S", which matches a tab text such as "&Sale". Both sides are
    // put in upper case, so the case of either does not matter.
    const QString marker = "&" + QString(QChar(entry->key)).toUpper();
    FormInfo* form = m_pForms[m_nPaymentType].get();
    if (!form) return -1;
    XActionsArray* list = m_pMainFrame->m_pMerchantActions;
    // The position in the merchant's action list is returned as the tab index, so the tabs must
    // stand in the order of this list. If two tabs mark the same letter, the first one wins.
    for (int pos = 0; pos < list->GetCount(m_nPaymentType); ++pos) {
        const QString tabText = form->tabTextByCode.value(list->GetAt(m_nPaymentType, pos));
        if (tabText.toUpper().contains(marker)) return pos;
    }
    return -1;
}

int CNVXgui32View::SelectTab(int index) {
    if (m_nPaymentType < kCredit || m_nPaymentType > kCheck) return 0;
    if (!m_pForms[m_nPaymentType]) return 0;
    CTabCtrl* tab = TabFor(m_nPaymentType);
    if (!tab) return 0;
    // The selection must be set before the change handler is called, since the handler works for
    // the tab that is now current. The index is passed on without a range check, so callers keep
    // it within the tab count.
    tab->SetCurSel(index);
    OnSelchangeTransactionTab();
    return 1;
}

int CNVXgui32View::ChooseTabByKey(int index) {
    // These are the conditions under which SelectTab returns 0, so this path ends without changing
    // anything.
    if (m_nPaymentType < kCredit || m_nPaymentType > kCheck || !m_pForms[m_nPaymentType])
        return SelectTab(index);
    CTabCtrl* tab = TabFor(m_nPaymentType);
    if (!tab) return 0;
    tab->SetCurSel(index);
    OnSelchangeTransactionTab();
    // The clerk asked for the page: its first field takes the keys, not the
    // tab bar.
    FocusEntryField();
    return 1;
}

void CNVXgui32View::FocusEntryField() {
    // A page that is not a TransactionDialog, or is not on show, has no entry field to offer, and
    // the focus stays where it is.
    auto* page = qobject_cast<TransactionDialog*>(GetCurrentTransactionDialog());
    if (!page || !page->isVisible()) return;
    QWidget* active = QApplication::activeWindow();
    // If another window of the program is active, such as a message box, the focus is not pulled
    // away from it. When no window is active the field is still given the focus.
    if (active && active != window()) return;
    if (QWidget* field = page->EntryFocusField(0)) field->setFocus(Qt::TabFocusReason);
}

int CNVXgui32View::SelectPreviousTab() {
    CTabCtrl* tab = GetCurrentTabControl();
    // Acts only while the tab bar itself has the focus, and otherwise returns 0. On the first tab
    // it stays put and still returns 1, so the selection does not wrap round.
    if (!tab || QApplication::focusWidget() != tab) return 0;
    if (tab->GetCurSel() > 0) SelectTab(tab->GetCurSel() - 1);
    return 1;
}

int CNVXgui32View::SelectNextTab() {
    CTabCtrl* tab = GetCurrentTabControl();
    if (!tab || QApplication::focusWidget() != tab) return 0;
    // The last index is the count less one: with five tabs the selection goes up to 4 and stops
    // there.
    if (tab->GetCurSel() < tab->GetItemCount() - 1) SelectTab(tab->GetCurSel() + 1);
    return 1;
}

void CNVXgui32View::BuildFocusRing() {
    // A fresh ring replaces the old one before anything is checked, so after an early return the
    // ring is empty and holds no controls of the previous page.
    m_pFocusRing = std::make_unique<CFocusRing>();
    if (m_nPaymentType < kCredit || m_nPaymentType > kCheck || !m_pForms[m_nPaymentType]) return;
    CTabCtrl* tab = TabFor(m_nPaymentType);
    TransactionInfo* t = SelectedTransaction();
    if (!tab || !t) return;
    QWidget* page = t->entryDialog;
    CFocusRing rest;
    QList<QWidget*> leading;
    if (page) {
        rest.AddChildren(page);
        rest.SortByPosition();
        for (const QString& tag : kLeadingFields)
            for (const auto& f : t->fields)
                if (f && f->tag == tag && f->controlWindow) {
                    // A leading field is taken out of the sorted rest so that it does not appear
                    // twice. If it is disabled it is not added to the leading list either, and so
                    // drops out of the ring altogether.
                    rest.RemoveControl(f->controlWindow);
                    if (f->controlWindow->isEnabled()) leading.append(f->controlWindow);
                }
    }
    // The order is tab bar, leading fields, remaining page controls by position, Send, Clear. The
    // scrolling in FocusNextControl and FocusPreviousControl counts on Send and Clear being the
    // last two entries; another control added after them would shift the points at which the page
    // jumps to its top or bottom.
    m_pFocusRing->AddControl(tab);
    for (QWidget* w : leading) m_pFocusRing->AddControl(w);
    m_pFocusRing->Append(rest);
    m_pFocusRing->AddControl(m_btnSend);
    m_pFocusRing->AddControl(m_btnClear);
    tab->setFocus(Qt::OtherFocusReason);
    g_pLastFocus = tab;
}

// The ring steps from the control that has the focus now, however it got
// there: a click, a reset of the page, a field check that gave it back.
void CNVXgui32View::FollowFocusInRing() {
    // With no ring or no focused widget the ring keeps its current entry, and the next step goes
    // on from there.
    QWidget* focus = QApplication::focusWidget();
    if (!m_pFocusRing || !focus) return;
    // The edit of a combo box is its combo box's entry.
    if (focus->parentWidget() && IsComboBoxControl(focus->parentWidget()))
        focus = focus->parentWidget();
    m_pFocusRing->SelectHwnd(focus);
}

int CNVXgui32View::FocusNextControl() {
    if (!m_pFocusRing) return 1;
    FollowFocusInRing();
    // The index is read before GetNext because that call moves the ring on.
    const int was = m_pFocusRing->CurrentIndex();
    QWidget* w = m_pFocusRing->GetNext();
    if (!w) return 1;
    // The focus has to move before any scrolling: ScrollEntryPage looks at the focused widget and
    // does nothing unless it is the tab bar or lies inside the page.
    w->setFocus(Qt::TabFocusReason);
    g_pLastFocus = w;
    // True when the step began at the last entry, Clear. With seven entries Clear has index 6, and
    // 6 + 1 equals 7, so the page returns to its top as the ring starts over.
    if (was + 1 == m_pFocusRing->GetCount()) ScrollEntryPage(SB_TOP);
    if (QWidget* page = GetCurrentTransactionDialog(); page && IsInside(w, page)) {
        // Both rectangles are in screen coordinates because the control may sit several parents
        // below the page. If the page ends at 600 and the control at 590, then 600 - 14 = 586 is
        // less than 590 and the page moves down.
        const QRect pr(page->mapToGlobal(QPoint(0, 0)), page->size());
        const QRect wr(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (pr.bottom() - kScrollMargin < wr.bottom()) ScrollEntryPage(SB_PAGEDOWN);
    }
    SelectMovedToField(w);
    return 1;
}

int CNVXgui32View::FocusPreviousControl() {
    if (!m_pFocusRing) return 1;
    FollowFocusInRing();
    const int was = m_pFocusRing->CurrentIndex();
    QWidget* w = m_pFocusRing->GetPrev();
    if (!w) return 1;
    w->setFocus(Qt::BacktabFocusReason);
    g_pLastFocus = w;
    // True when the step began at Send, the last entry but one, so that it lands on the last
    // control of the page. With seven entries Send has index 5, and 5 + 2 equals 7; the page then
    // jumps to its end.
    if (was + 2 == m_pFocusRing->GetCount()) ScrollEntryPage(SB_BOTTOM);
    if (QWidget* page = GetCurrentTransactionDialog(); page && IsInside(w, page)) {
        const QRect pr(page->mapToGlobal(QPoint(0, 0)), page->size());
        const QRect wr(w->mapToGlobal(QPoint(0, 0)), w->size());
        // The mirror of the test in FocusNextControl: with the page top at 100, a control starting
        // at 110 is above 114 and scrolls the page up.
        if (wr.top() < pr.top() + kScrollMargin) ScrollEntryPage(SB_PAGEUP);
    }
    SelectMovedToField(w);
    return 1;
}

int CNVXgui32View::FocusNextInGroup() {
    if (!m_pFocusRing) return 1;
    FollowFocusInRing();
    if (QWidget* w = m_pFocusRing->GetNextInGroup()) {
        w->setFocus(Qt::OtherFocusReason);
        g_pLastFocus = w;
    }
    // The focus is read again after the move. Among radio buttons the key only changes the button;
    // anywhere else it scrolls the page by one line.
    if (!IsRadioButton(QApplication::focusWidget())) ScrollEntryPage(SB_LINEDOWN);
    return 1;
}

int CNVXgui32View::FocusPreviousInGroup() {
    if (!m_pFocusRing) return 1;
    FollowFocusInRing();
    if (QWidget* w = m_pFocusRing->GetPrevInGroup()) {
        w->setFocus(Qt::OtherFocusReason);
        g_pLastFocus = w;
    }
    if (!IsRadioButton(QApplication::focusWidget())) ScrollEntryPage(SB_LINEUP);
    return 1;
}

// An entry page that is taller than the page area scrolls; a page is a
// scroll area when it needs one.
int CNVXgui32View::ScrollEntryPage(int code) {
    QWidget* page = GetCurrentTransactionDialog();
    QWidget* focus = QApplication::focusWidget();
    if (!page || !focus) return 0;
    // Scrolling is allowed from the tab bar or from within the page. From Send or Clear, or from
    // another window, the request is ignored.
    if (focus != GetCurrentTabControl() && !IsInside(focus, page)) return 0;
    auto* area = qobject_cast<QScrollArea*>(page);
    QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
    if (!bar) return 0;
    // The scroll bar keeps each action within its own range, so no limit is checked here. The
    // return value is 0 whether or not the page moved.
    switch (code) {
        case SB_LINEUP:
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
            break;
        case SB_LINEDOWN:
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            break;
        case SB_PAGEUP:
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
            break;
        case SB_PAGEDOWN:
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            break;
        case SB_TOP:
            bar->triggerAction(QAbstractSlider::SliderToMinimum);
            break;
        case SB_BOTTOM:
            bar->triggerAction(QAbstractSlider::SliderToMaximum);
            break;
    }
    return 0;
}

// Clear is pressed from the keys; Send comes with the transaction entry.
int CNVXgui32View::PressFocusedButton() {
    QWidget* focus = QApplication::focusWidget();
    // The null test matters: with no focused widget and no Clear button, the two null pointers
    // would otherwise compare equal.
    if (focus && focus == m_btnClear) {
        OnClear();
        return 1;
    }
    return 0;
}

CTabCtrl* CNVXgui32View::GetCurrentTabControl() const {
    if (m_nPaymentType < kCredit || m_nPaymentType > kCheck || !m_pForms[m_nPaymentType])
        return nullptr;
    return TabFor(m_nPaymentType);
}

// Null when no transaction is selected or the selected one has no entry page, so callers must test
// the result.
QWidget* CNVXgui32View::GetCurrentTransactionDialog() const {
    TransactionInfo* t = SelectedTransaction();
    return t ? t->entryDialog.data() : nullptr;
}

void CNVXgui32View::UpdateModeIndicator() {
    if (!m_pMainFrame || !m_infoMode) return;
    const CMainFrame* f = m_pMainFrame;
    QStringList parts;
    if (f->m_bTrainingMode) parts.append(ResString(11208).toUpper());
    parts.append(ResString(f->m_bOfflineMode ? 11210 : 11211));
    if (f->m_bRemoteMode) parts.append(ResString(11212));
    if (f->m_bBatchEditMode) parts.append(ResString(11213));
    if (f->m_bDebugMode) parts.append(ResString(11209));
    parts.append(ResString(f->m_bMultiMerchant ? 11216 : 11217));
    // The texts are joined with nothing between them, so any spacing has to come from the strings
    // themselves.
    m_infoMode->SetText(parts.join(QString()));
    QColor colour(128, 128, 128);
    // Training outranks offline: with both on, the line is red. The remote, batch-edit and debug
    // modes appear in the text only and leave the colour grey.
    if (f->m_bTrainingMode)
        colour = QColor(255, 0, 0);
    else if (f->m_bOfflineMode)
        colour = QColor(0, 0, 255);
    // The mode line shows the mode's colour; the response panel's colour
    // follows the answer it shows, so an approval in training is not red.
    m_infoMode->SetBackgroundColor(colour);
    m_infoMode->repaint();
}

void CNVXgui32View::SetBatchEditMode(bool on) {
    // The flag lives in the frame and is set first because UpdateModeIndicator reads it from there
    // at the end.
    if (m_pMainFrame) m_pMainFrame->m_bBatchEditMode = on ? 1 : 0;
    if (on) {
        if (m_btnSend) m_btnSend->setEnabled(false);
    } else if (m_nPaymentType != kInstallments) {
        // Send comes back only if there is an entry page to send. Leaving batch-edit mode also
        // empties the response panel, except for installments, where neither is touched.
        if (m_btnSend && GetCurrentTransactionDialog()) m_btnSend->setEnabled(true);
        if (m_pResponse) m_pResponse->ClearText();
    }
    UpdateModeIndicator();
}

void CNVXgui32View::ShowEntryControls(bool show) {
    for (QWidget* w : {static_cast<QWidget*>(m_btnSend), static_cast<QWidget*>(m_btnClear),
                       static_cast<QWidget*>(m_pResponse)}) {
        if (!w) continue;
        // Showing also enables, so a caller that wants Send or Clear shown but disabled has to
        // disable it after this call.
        w->setEnabled(show);
        w->setVisible(show);
    }
    if (m_staticSelectPrompt) m_staticSelectPrompt->setVisible(show);
    // The help and list buttons stand with the page, the list showing.
    for (QWidget* w : {static_cast<QWidget*>(m_btnShowHelp), static_cast<QWidget*>(m_btnShowList)})
        if (w) w->setVisible(show);
}

// Changes only whether the buttons can be pressed, not whether they are seen; either may be
// absent.
void CNVXgui32View::EnableSendClear(bool enable) {
    if (m_btnSend) m_btnSend->setEnabled(enable);
    if (m_btnClear) m_btnClear->setEnabled(enable);
}

// Goes through SetBatchEditMode, so besides ending that mode it clears the response panel, and
// enables Send if a page is there. It does nothing for installments or for a type without a form.
void CNVXgui32View::ResumeEntry() {
    if (m_nPaymentType >= kCredit && m_nPaymentType <= kCheck && m_pForms[m_nPaymentType])
        SetBatchEditMode(false);
}

void CNVXgui32View::OnSelectFirstTab() {
    if (m_nPaymentType < kCredit || m_nPaymentType > kCheck) return;
    CTabCtrl* tab = TabFor(m_nPaymentType);
    // An empty tab bar has no first tab, so neither the change handler nor the focus move is run.
    if (!tab || tab->GetItemCount() == 0) return;
    tab->SetCurSel(0);
    OnSelchangeTransactionTab();
    // The program opens ready for a sale: the keys go to its first field.
    FocusEntryField();
}

}  // namespace nvx
