#include "mainwnd/request_display.h"

#include <QDialog>

#include "app/nvxgui32_app.h"
#include "dialogs/request_dlg.h"

namespace nvx {

namespace {

constexpr int kShortestCard = 12;
constexpr int kLongestCard = 19;
constexpr int kPinBlockLength = 16;
constexpr int kVisible = 4;

int Digits(const QString& v) {
    int n = 0;
    for (QChar c : v)
        if (c.isDigit()) ++n;
    return n;
}

// Track data: the separators of track 1 or 2 amid the card's digits, or a
// track's start sentinel.
bool LooksLikeTrack(const QString& v) {
    if (Digits(v) < kShortestCard) return false;
    return v.contains('=') || v.contains('^') || v.startsWith(';') || v.startsWith('%');
}

// A card number as it is keyed: digits with blanks or dashes between, and
// perhaps already covered in part.
bool LooksLikeCard(const QString& v) {
    for (QChar c : v)
        if (!c.isDigit() && c != ' ' && c != '-' && c != '*') return false;
    const int digits = Digits(v);
    int covered = 0;
    for (QChar c : v)
        if (c == '*') ++covered;
    return digits + covered >= kShortestCard && digits + covered <= kLongestCard &&
           digits >= kVisible;
}

bool LooksLikePinBlock(const QString& v) {
    if (v.size() != kPinBlockLength) return false;
    bool letter = false;
    for (QChar c : v) {
        const char16_t u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
        if (!hex) return false;
        letter = letter || !c.isDigit();
    }
    // Sixteen digits alone are a card number, covered as one.
    return letter;
}

QString CoverField(const QString& v) {
    if (LooksLikeTrack(v) || LooksLikePinBlock(v)) return QString(v.size(), '*');
    if (!LooksLikeCard(v)) return v;
    QString out = v;
    int left = Digits(v);
    for (QChar& c : out) {
        if (!c.isDigit()) continue;
        if (left-- > kVisible) c = '*';
    }
    return out;
}

}  // namespace

QString MaskCardData(const QString& request) {
    QString out;
    out.reserve(request.size());
    qsizetype at = 0;
    while (at < request.size()) {
        const qsizetype open = request.indexOf('"', at);
        if (open < 0) {
            out += request.mid(at);
            break;
        }
        const qsizetype close = request.indexOf('"', open + 1);
        if (close < 0) {
            // An unclosed field is covered whole: its end is unknown.
            out += request.mid(at, open + 1 - at);
            out += CoverField(request.mid(open + 1)) == request.mid(open + 1)
                       ? request.mid(open + 1)
                       : QString(request.size() - open - 1, '*');
            break;
        }
        out += request.mid(at, open + 1 - at);
        out += CoverField(request.mid(open + 1, close - open - 1));
        out += '"';
        at = close + 1;
    }
    return out;
}

bool ShowRequestBeforeSending(const QString& request, QWidget* parent) {
    CNVXgui32App* app = NvxApp();
    if (!app || !app->m_bGuiDebug) return true;
    NVXRequestDlg box(MaskCardData(request), parent, false);
    return box.DoModal() == QDialog::Accepted;
}

}  // namespace nvx
