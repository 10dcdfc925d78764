// CHelpTopics: the program's help, shown in a window of its own: one page
// made from the long help texts the program already carries for its menus,
// commands, windows, transactions and fields (the same texts as its tool
// tips and help list), with a list of sections at the top. Help Topics opens
// it at the top; the help key and the field help open it at the text of the
// control or field they stand on.
#pragma once
#include <QDialog>
#include <QString>

class QTextBrowser;

namespace nvx {

class CHelpTopics : public QDialog {
    Q_OBJECT

  public:
    explicit CHelpTopics(QWidget* parent = nullptr);

    // Shows the text of a help key (a command, control, template or field
    // tag key, as the tool tips use them); 0 or a key without a text of its
    // own shows the top of the page. True when the key had a text.
    bool ShowKey(int key);
    // The anchor the page shows for a key ("" for the top).
    static QString AnchorOfKey(int key);
    QTextBrowser* Browser() const { return m_browser; }

  private:
    QTextBrowser* m_browser = nullptr;
};

// The page in HTML: every long help text of the program's bundle once, by
// section, each under an anchor of its message id.
QString HelpTopicsHtml();

// Opens the one help window of the program (made on first use, kept while
// its parent lives) at the key's text and brings it to the front.
CHelpTopics* ShowHelpTopics(QWidget* parent, int key = 0);

}  // namespace nvx
