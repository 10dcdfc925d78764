/*
 * Builds one HTML page from the long help texts of the resource module and shows it in a window
 * that can jump to the text of a given key. HelpTopicsHtml collects the message ids from the index
 * tables, sorts them into sections by id range and gives each an anchor made of "m" and the id.
 * AnchorOfKey derives the same anchor from a key, so both must keep the same ranges, name format
 * and rule for skipping untitled texts. ShowHelpTopics keeps a single window and reuses it while
 * the parent stays the same.
 */
#include "dialogs/help_topics.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/control_ids.h"
#include "app/resource_text.h"
#include "app/resources.h"

namespace nvx {

namespace {

constexpr int kHelpWindowId = 5090;

// The sections of the page, by the ranges of their long help messages.
struct Section {
    const char* anchor;
    int titleId;
    // Both ends belong to the range: 20199 falls under transactions, 20200 under fields.
    int first;
    int last;
};
// An id outside these ranges, such as 21000, is not listed on the page and gets no anchor.
const Section kSections[] = {
    {"menus", 12160, 29000, 29999},
    {"windows", 12161, 22000, 22999},
    {"transactions", 12162, 20000, 20199},
    {"fields", 12163, 20200, 20999},
};

// Drops blank lines and escapes the rest; the result is finished HTML and must not be escaped
// again.
QString Paragraphs(const QStringList& lines) {
    QString html;
    for (const QString& l : lines)
        if (!l.trimmed().isEmpty()) html += "<p>" + l.trimmed().toHtmlEscaped() + "</p>\n";
    return html;
}

}  // namespace

QString HelpTopicsHtml() {
    const ResourceModule* module = FindResourceModule(GetResourceModuleName());
    CResourceText texts(GetResourceModuleName());
    QString html = "<html><head><title>" + ResString(12159).toHtmlEscaped() +
                   "</title></head><body>\n<h1>" + ResString(12159).toHtmlEscaped() + "</h1>\n<p>" +
                   ResString(12164).toHtmlEscaped() + "</p>\n<ul>\n";
    for (const Section& s : kSections)
        html += QStringLiteral("<li><a href=\"#%1\">%2</a></li>\n")
                    .arg(QLatin1String(s.anchor), ResString(s.titleId).toHtmlEscaped());
    html += "</ul>\n";
    // Without the module the page ends after the list of sections, with its tags closed.
    if (!module) return html + "</body></html>\n";
    // Each text once, in the order the index tables give the keys.
    QList<int> order;
    // The set only answers whether an id was met; the list keeps the order, table9000 before
    // table9001.
    QSet<int> seen;
    for (const HelpTable* table : {&module->table9000, &module->table9001})
        for (const HelpRecord& r : table->records)
            if (!seen.contains(r.longHelp)) {
                seen.insert(r.longHelp);
                order.append(r.longHelp);
            }
    // Several keys (a menu item and its tool-bar button, a field of several
    // forms) share one text: it is listed once, under the anchors of all of
    // them, so each key still leads to it.
    struct Topic {
        QStringList anchors;
        QString title;
        QString body;
    };
    for (const Section& s : kSections) {
        html += QStringLiteral("<h2><a name=\"%1\"></a>%2</h2>\n")
                    .arg(QLatin1String(s.anchor), ResString(s.titleId).toHtmlEscaped());
        QList<Topic> topics;
        // Maps title and body to an index in topics; an index stays good when the list grows. Both
        // start afresh in each section, so texts are merged only within one.
        QHash<QString, qsizetype> listed;
        for (int id : order) {
            if (id < s.first || id > s.last) continue;
            QStringList lines = texts.FormatMessageText(id).split(QStringLiteral("\r\n"));
            const QString title = lines.isEmpty() ? QString() : lines.takeFirst().trimmed();
            // A text without a first line has no heading to list; AnchorOfKey refuses it too.
            if (title.isEmpty()) continue;
            const QString body = Paragraphs(lines);
            const QString anchor = QStringLiteral("<a name=\"m%1\"></a>").arg(id);
            const QString text = title + '\n' + body;
            // If 20210 and 20215 carry the same text, the second only adds its anchor m20215 to
            // the first one's heading.
            if (const auto at = listed.constFind(text); at != listed.cend()) {
                topics[*at].anchors.append(anchor);
                continue;
            }
            listed.insert(text, topics.size());
            topics.append({{anchor}, title, body});
        }
        // The title is escaped only here, because the comparison above used it raw; the body is
        // already HTML.
        for (const Topic& t : topics)
            html +=
                "<h3>" + t.anchors.join(QString()) + t.title.toHtmlEscaped() + "</h3>\n" + t.body;
    }
    return html + "</body></html>\n";
}

CHelpTopics::CHelpTopics(QWidget* parent) : QDialog(parent) {
    SetControlId(this, kHelpWindowId);
    setWindowTitle(ResString(12159));
    m_browser = new QTextBrowser(this);
    m_browser->setOpenLinks(true);
    // Links within the page are followed, but external ones are not opened.
    m_browser->setOpenExternalLinks(false);
    m_browser->setHtml(HelpTopicsHtml());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* top = new QPushButton(ResString(12165), this);
    buttons->addButton(top, QDialogButtonBox::ActionRole);
    // Key 0 has no anchor, which sends the page to its top.
    connect(top, &QPushButton::clicked, this, [this] { ShowKey(0); });
    auto* box = new QVBoxLayout(this);
    box->addWidget(m_browser);
    box->addWidget(buttons);
    // A readable page that still fits on a small screen.
    QSize size(560, 480);
    // Takes at most nine tenths of the free screen area: 600 by 500 free gives 540 by 450.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(size);
}

// Returns an empty string for every key that has no entry on the page, so the caller can fall back
// to the top.
QString CHelpTopics::AnchorOfKey(int key) {
    if (key == 0) return QString();
    const int id = CResourceText(GetResourceModuleName()).GetMessageId(key, CResourceText::LongHelp);
    if (id == CResourceText::kEmptyLongHelp) return QString();
    const QString text = CResourceText(GetResourceModuleName()).FormatMessageText(id);
    if (CResourceText::GetFirstLine(text).trimmed().isEmpty()) return QString();
    for (const Section& s : kSections)
        if (id >= s.first && id <= s.last) return QStringLiteral("m%1").arg(id);
    return QString();
}

// Returns false when the key has no topic and the page was moved to its start instead.
bool CHelpTopics::ShowKey(int key) {
    const QString anchor = AnchorOfKey(key);
    if (anchor.isEmpty()) {
        m_browser->moveCursor(QTextCursor::Start);
        m_browser->ensureCursorVisible();
        return false;
    }
    m_browser->scrollToAnchor(anchor);
    return true;
}

CHelpTopics* ShowHelpTopics(QWidget* parent, int key) {
    // The pointer clears itself when the window is destroyed along with its parent, so the next
    // call builds a new one.
    static QPointer<CHelpTopics> window;
    // A call with another parent deletes the old window, so a pointer returned earlier must not be
    // kept across calls.
    if (!window || window->parentWidget() != parent) {
        delete window.data();
        window = new CHelpTopics(parent);
        // Closing only hides the window, which keeps it for the next call.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    window->show();
    window->raise();
    window->activateWindow();
    // Scrolls after the window is shown, when the browser has its real size.
    window->ShowKey(key);
    return window.data();
}

}  // namespace nvx
