// The main frame and the form view made the way start-up makes them (the
// document template opens them, the view's first showing loads the frame's
// settings), in a start directory of their own, with a fresh profile and
// with form definitions built from form sources; the engine is not started:
// the receipt header lines are given, so the view has nothing to ask it.
#pragma once
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <memory>

#include "app/dialog_base.h"
#include "app/nvxgui32_app.h"
#include "app/profile.h"
#include "app/resources.h"
#include "forms/form_sources.h"
#include "mainwnd/doc_template.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

namespace testsupport {

// Builds guidbase.db in the directory from data/forms, and from the
// fixture sources of this folder when asked.
inline bool BuildFormDatabase(const QString& dir, bool withFixtures, QString* error) {
    QTemporaryDir sources(QDir::tempPath() + "/nvxforms_XXXXXX");
    const QString from = QStringLiteral(NVX_FORM_SOURCES);
    QDir src(from);
    for (const QString& name : src.entryList({"*.txt"}, QDir::Files))
        if (withFixtures ? name == "fields.txt" : true)
            QFile::copy(src.filePath(name), sources.filePath(name));
    if (withFixtures) {
        const QString fixtures = QStringLiteral(NVX_TEST_SOURCE_DIR) + "/fixtures/forms";
        QFile extra(fixtures + "/fields-extra.txt");
        QFile fields(sources.filePath("fields.txt"));
        if (!extra.open(QIODevice::ReadOnly) || !fields.open(QIODevice::Append)) return false;
        fields.write("\n" + extra.readAll());
        fields.close();
        QFile::copy(fixtures + "/rules.txt", sources.filePath("rules.txt"));
        // The demonstration's own forms stay available too.
        QFile::copy(src.filePath("credit-demo.txt"), sources.filePath("credit-demo.txt"));
    }
    nvx::FormSources forms;
    if (!nvx::ReadFormSources(sources.path(), forms)) {
        if (error) *error = forms.errors.join('\n');
        return false;
    }
    return nvx::WriteFormDatabase(forms, dir + "/guidbase.db", error);
}

// The form database at databasePath made again from the shipped form
// sources and one more form source of the tests' fixtures (its path under
// this folder's fixtures/, e.g. "forms-proc61/credit-retail.txt"); fields, when
// given, is a fixture of field lines added to the shipped field list.
inline bool WriteFormsWithFixture(const QString& databasePath, const QString& fixture,
                                  QString* error, const QString& fields = QString()) {
    QTemporaryDir sources(QDir::tempPath() + "/nvxforms_XXXXXX");
    QDir shipped(QStringLiteral(NVX_FORM_SOURCES));
    for (const QString& name : shipped.entryList({"*.txt"}, QDir::Files))
        QFile::copy(shipped.filePath(name), sources.filePath(name));
    if (!fields.isEmpty()) {
        QFile extra(QStringLiteral(NVX_TEST_SOURCE_DIR) + "/fixtures/" + fields);
        QFile list(sources.filePath("fields.txt"));
        if (!extra.open(QIODevice::ReadOnly) || !list.open(QIODevice::Append)) return false;
        list.write("\n" + extra.readAll());
    }
    const QString from = QStringLiteral(NVX_TEST_SOURCE_DIR) + "/fixtures/" + fixture;
    if (!QFile::copy(from, sources.filePath(QFileInfo(fixture).fileName()))) return false;
    nvx::FormSources forms;
    if (!nvx::ReadFormSources(sources.path(), forms)) {
        if (error) *error = forms.errors.join('\n');
        return false;
    }
    QFile::remove(databasePath);
    return nvx::WriteFormDatabase(forms, databasePath, error);
}

class ProgramWindow {
  public:
    explicit ProgramWindow(bool fixtureForms = false)
        : start_(QDir::tempPath() + "/nvxstart_XXXXXX") {
        ok = dirs.ok && bundle.ok && start_.isValid() &&
             BuildFormDatabase(start_.path(), fixtureForms, &error);
        if (!ok) return;
        QDir::setCurrent(start_.path());
        app = std::make_unique<nvx::CNVXgui32App>();
        doc = std::make_unique<nvx::NvxDocTemplate>(app.get());
        app->SetStartupHost(doc.get());
        nvx::SetRegistryKey(nvx::OwnString(14508));
        // Keys go through the program's one filter, as after start-up.
        nvx::KeyRouter::Install();
    }
    // The frame and the view, opened as start-up opens them.
    bool Open() {
        if (!ok || !doc->OpenDocument()) return false;
        app->SetFrameState(doc->Frame());
        frame = doc->MainFrame();
        view = doc->View();
        for (int i = 1; i <= 4; ++i)
            view->m_lastTransaction.texts[i] = QStringLiteral("HEADER %1").arg(i);
        return true;
    }
    QString startDir() const { return start_.path(); }

    FreshUserDirs dirs;
    BundleRegistered bundle;
    bool ok = false;
    QString error;
    std::unique_ptr<nvx::CNVXgui32App> app;
    std::unique_ptr<nvx::NvxDocTemplate> doc;
    nvx::CMainFrame* frame = nullptr;
    nvx::CNVXgui32View* view = nullptr;

  private:
    QTemporaryDir start_;
};


// The request lines of an engine log, in order, without their time.
inline QStringList EngineRequests(const QString& logPath) {
    QStringList lines;
    QFile f(logPath);
    if (!f.open(QIODevice::ReadOnly)) return lines;
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d \""));
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (stamp.match(line).hasMatch()) lines.append(line.mid(9));
    }
    return lines;
}

// norvalex started in-process the way make run starts it: the application's
// start-up with its document template on a fresh demonstration copy, whose
// engine a real "I1" starts; a fresh profile. The engine starts once per
// process, so a class that uses it runs in a process of its own.
class StartedProgram {
  public:
    StartedProgram() = default;
    ~StartedProgram() { Stop(); }
    // Training (the demonstration's "-D") unless the test runs the program
    // live, as the merchant's counter starts it.
    bool Start(const QString& extraSwitches = QString(), bool training = true) {
        if (!dirs.ok || !demo.ok) return false;
        QDir::setCurrent(demo.path());
        app = std::make_unique<nvx::CNVXgui32App>();
        doc = std::make_unique<nvx::NvxDocTemplate>(app.get());
        app->SetStartupHost(doc.get());
        app->SetBundlePath(QStringLiteral(NVX_RESOURCE_BUNDLE));
        ModalCloser closer;
        const QString mode = training ? QStringLiteral("-D ") : QString();
        const bool started = app->InitInstance(mode + "-X -E" + demo.path() + extraSwitches);
        boxes = closer.MessageTexts();
        frame = doc->MainFrame();
        view = doc->View();
        return started && frame && view;
    }
    // The program ended; nothing when it was not started.
    void Stop() {
        if (app) app->ExitInstance();
        doc.reset();
        app.reset();
        frame = nullptr;
        view = nullptr;
    }
    // The engine's log (the demonstration runs with debug on).
    QString Log() const { return demo.file(QStringLiteral("NORVALEX.DBG")); }

    FreshUserDirs dirs;
    DemoCopy demo;
    // The texts of the message boxes shown during start-up.
    QStringList boxes;
    std::unique_ptr<nvx::CNVXgui32App> app;
    std::unique_ptr<nvx::NvxDocTemplate> doc;
    nvx::CMainFrame* frame = nullptr;
    nvx::CNVXgui32View* view = nullptr;
};

// The started program's window active with its entry page in sight: the
// offscreen screen gives the activation back to nobody once a modal window
// has closed.
inline void ShowEntryPage(StartedProgram& program) {
    program.frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(program.frame));
    QTRY_VERIFY(program.view->GetCurrentTransactionDialog() &&
                program.view->GetCurrentTransactionDialog()->isVisible());
}

// Every log the engine and the program keep in a working copy, by name.
inline QMap<QString, QString> WorkingCopyLogs(const QString& dir) {
    QMap<QString, QString> logs;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix != "dbg" && suffix != "log") continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            logs[QFileInfo(path).fileName()] = QString::fromLatin1(f.readAll());
    }
    return logs;
}

// The control of the field with the tag on an entry page; null when the
// page has no such field on screen.
inline QWidget* FieldControl(nvx::TransactionDialog* page, const QString& tag) {
    if (!page) return nullptr;
    for (auto& f : page->Transaction()->fields)
        if (f && f->tag == tag && f->controlWindow) return f->controlWindow;
    return nullptr;
}

// Every text a person can read in the window now: its title and status
// message, and the texts of its visible labels, edits, buttons, boxes,
// tabs, list and tree rows (every column not hidden).
inline QStringList ShownTexts(QWidget* window) {
    QStringList texts{window->windowTitle()};
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        texts.append(main->statusBar()->currentMessage());
        // The menus' items, submenus and all.
        QList<QAction*> pending = main->menuBar()->actions();
        while (!pending.isEmpty()) {
            QAction* a = pending.takeFirst();
            // A tab parts an item's text from its key, shown in a column.
            texts.append(a->text().split('\t'));
            if (a->menu()) pending.append(a->menu()->actions());
        }
    }
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) texts.append(l->text());
        if (auto* e = qobject_cast<QLineEdit*>(w)) texts.append(e->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w)) texts.append(b->text());
        if (auto* t = qobject_cast<QTextEdit*>(w)) texts.append(t->toPlainText());
        if (auto* t = qobject_cast<QPlainTextEdit*>(w)) texts.append(t->toPlainText());
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i) texts.append(c->itemText(i));
        if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i) texts.append(t->tabText(i));
        if (auto* l = qobject_cast<QListWidget*>(w))
            for (int i = 0; i < l->count(); ++i) texts.append(l->item(i)->text());
        if (auto* t = qobject_cast<QTreeWidget*>(w))
            for (int i = 0; i < t->topLevelItemCount(); ++i)
                for (int c = 0; c < t->columnCount(); ++c)
                    if (!t->isColumnHidden(c)) texts.append(t->topLevelItem(i)->text(c));
    }
    return texts;
}

// The texts of ShownTexts that hold more of the card number than its last
// four digits (any run of its first digits up to the last four).
inline QStringList TextsShowingCard(QWidget* window, const QString& number) {
    QStringList found;
    const QString head = number.left(number.size() - 4);
    for (const QString& t : ShownTexts(window))
        if (!head.isEmpty() && (t.contains(head) || t.contains(number))) found.append(t);
    return found;
}

// The texts of an item view's model: every cell of every row (children
// too) in every column the view does not hide, as shown and as its tip,
// and the column headings.
inline QStringList ItemViewTexts(QAbstractItemView* view) {
    QStringList texts;
    QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model) return texts;
    auto* tree = qobject_cast<QTreeView*>(view);
    auto* table = qobject_cast<QTableView*>(view);
    auto hidden = [&](int c) {
        return (tree && tree->isColumnHidden(c)) || (table && table->isColumnHidden(c));
    };
    for (int c = 0; c < model->columnCount(); ++c)
        if (!hidden(c)) texts.append(model->headerData(c, Qt::Horizontal).toString());
    QList<QModelIndex> parents{QModelIndex()};
    while (!parents.isEmpty()) {
        const QModelIndex parent = parents.takeFirst();
        for (int r = 0; r < model->rowCount(parent); ++r)
            for (int c = 0; c < model->columnCount(parent); ++c) {
                const QModelIndex at = model->index(r, c, parent);
                if (c == 0 && model->hasChildren(at)) parents.append(at);
                if (hidden(c)) continue;
                texts.append(model->data(at, Qt::DisplayRole).toString());
                texts.append(model->data(at, Qt::ToolTipRole).toString());
            }
    }
    return texts;
}

// What one widget itself shows: its text as displayed, its items, its
// title and its tip.
inline QStringList OwnTexts(QWidget* w) {
    QStringList texts{w->toolTip(), w->statusTip(), w->whatsThis()};
    if (w->isWindow()) texts.append(w->windowTitle());
    if (auto* l = qobject_cast<QLabel*>(w)) texts.append(l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) texts.append(b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) texts.append(g->title());
    if (auto* e = qobject_cast<QLineEdit*>(w)) texts << e->displayText() << e->placeholderText();
    if (auto* t = qobject_cast<QTextEdit*>(w)) texts.append(t->toPlainText());
    if (auto* t = qobject_cast<QPlainTextEdit*>(w)) texts.append(t->toPlainText());
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        texts.append(c->currentText());
        for (int i = 0; i < c->count(); ++i) texts.append(c->itemText(i));
    }
    if (auto* t = qobject_cast<QTabBar*>(w))
        for (int i = 0; i < t->count(); ++i) texts << t->tabText(i) << t->tabToolTip(i);
    if (auto* m = qobject_cast<QMenu*>(w))
        for (QAction* a : m->actions()) texts << a->text() << a->toolTip();
    if (auto* v = qobject_cast<QAbstractItemView*>(w)) texts.append(ItemViewTexts(v));
    // An item view paints its cells in its viewport.
    if (auto* v = qobject_cast<QAbstractItemView*>(w->parentWidget()); v && v->viewport() == w)
        texts.append(ItemViewTexts(v));
    return texts;
}

// Every text a person can read on the screen now: each shown window's
// title, and what each of its shown widgets shows (ShownTexts and the
// tips, titles, displayed edit texts and item-view cells beside them).
inline QStringList EveryShownText() {
    QStringList texts;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        texts.append(ShownTexts(top));
        texts.append(OwnTexts(top));
        for (QWidget* w : top->findChildren<QWidget*>())
            if (w->isVisible()) texts.append(OwnTexts(w));
    }
    return texts;
}

// Whether a text shows more of the card number than its last four digits:
// five of its digits in a row, or a card-shaped run of digits and masking
// characters with a digit before its last four.
inline bool ShowsMoreThanLastFour(const QString& text, const QString& number) {
    for (qsizetype i = 0; i + 5 <= number.size(); ++i)
        if (text.contains(number.mid(i, 5))) return true;
    static const QRegularExpression shape(QStringLiteral("[0-9*Xx#]{12,19}"));
    auto it = shape.globalMatch(text);
    while (it.hasNext()) {
        const QString run = it.next().captured(0);
        const QString head = run.left(run.size() - 4);
        if (std::any_of(head.begin(), head.end(), [](QChar c) { return c.isDigit(); })) return true;
    }
    return false;
}

// The texts on the screen now that show more of the card than its last
// four digits.
inline QStringList TextsShowingMoreOfCard(const QString& number) {
    QStringList found;
    for (const QString& t : EveryShownText())
        if (ShowsMoreThanLastFour(t, number)) found.append(t);
    return found;
}

// Watches every moment the screen is drawn while it lives: each widget
// painted, shown, given a tip or a new title has its own texts read, and
// those that show more of the card than its last four digits are kept
// with the widget's class.
class CardOnScreenWatch : public QObject {
  public:
    explicit CardOnScreenWatch(QString number) : number_(std::move(number)) {
        qApp->installEventFilter(this);
    }
    ~CardOnScreenWatch() override { qApp->removeEventFilter(this); }
    QStringList seen;
    int paints = 0;
    // From when the watch counts; always unless set.
    std::function<bool()> armed;
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type t = event->type();
        if (t != QEvent::Paint && t != QEvent::Show && t != QEvent::ToolTip &&
            t != QEvent::WindowTitleChange)
            return false;
        if (armed && !armed()) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w) return false;
        if (t == QEvent::Paint) ++paints;
        for (const QString& text : OwnTexts(w))
            if (ShowsMoreThanLastFour(text, number_))
                seen.append(QString::fromLatin1(w->metaObject()->className()) + ": " + text);
        return false;
    }

  private:
    QString number_;
};

// Types into a field the way a clerk does: click, select all, type.
inline void TypeIntoField(QWidget* w, const QString& tag, const QString& text) {
    QVERIFY2(w, qPrintable(tag));
    QTest::mouseClick(w, Qt::LeftButton);
    QTRY_VERIFY(w->hasFocus());
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
    QTest::keyClicks(w, text);
}

}  // namespace testsupport
