// The merchant's configuration, opened from the about box: a page that
// lists the program's modes, the working directory and the settings the
// engine reads (and writes that listing into a file while the pages are
// open), and a page that shows or prints one of the diagnostic files
// through a read-only copy. Nothing either page made is left behind once
// the pages close.
#pragma once
#include <QDialog>
#include <QStringList>
#include <QWidget>
#include <functional>

class QTreeWidget;

namespace nvx {

class CCheckList;
class CMainFrame;
class CNorvalexSET;

// The main window's modes the listing shows, each under the name the
// mode indicator gives it.
struct ConfigurationFlags {
    bool training = false;
    bool debug = false;
    bool offline = false;
    bool multiMerchant = false;
    bool remoteMode = false;
};

// The listing file's lines: each label trimmed, a colon and blanks up to
// the longest trimmed label, then the value; a row without a value is its
// label as it stands.
QStringList ListingFileLines(const QStringList& labels, const QStringList& values);

// The read-only copy's name: the path up to its first ".", "__." and the
// rest (a path without "." ends in "__.").
QString ReadOnlyCopyName(const QString& path);

class CMerchantConfiguration : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 7950;
    enum { IDC_LIST = 7951, IDC_HEADING = 7958, IDC_MEMORY = 7959, IDC_DISK = 7960 };
    CMerchantConfiguration();
    ~CMerchantConfiguration() override;
    void SetHeading(const QString& heading) { m_strHeading = heading; }
    bool OnInitDialog();
    void FillListing();
    void FillListControl();
    void WriteListingFile();
    QString ListingPath() const;

    CNorvalexSET* m_pSettings = nullptr;
    ConfigurationFlags m_flags;
    QStringList m_arrLabels;
    QStringList m_arrValues;
    QString m_strHeading, m_strMemory, m_strDisk;

  private:
    QTreeWidget* m_list = nullptr;
};

class CMerchantConfigurationPrint : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 7980;
    enum {
        IDC_FILES = 7993,
        IDC_VIEW = 7989,
        IDC_PRINT = 7986,
        IDC_PRINTSETUP = 7987,
        IDC_NOTHING = 7988,
    };
    CMerchantConfigurationPrint();
    ~CMerchantConfigurationPrint() override;
    void SetHeading(const QString& heading) { m_strHeading = heading; }
    bool OnInitDialog();
    // Verb 1 shows, verb 2 prints the first checked file.
    void ActOnCheckedFile(int verb);
    void OpenFileCopy(const QString& path, int verb);

    CNorvalexSET* m_pSettings = nullptr;
    QStringList m_arrPaths;
    QString m_strHeading;
    // Shows (verb 1) or prints (verb 2) the read-only copy.
    std::function<void(const QString& copy, int verb)> m_open;
    std::function<void()> m_printerSetup;
    CCheckList* m_list = nullptr;
};

// The two pages in one sheet, run modally; the caption heads both.
void RunMerchantConfiguration(CMainFrame* frame, QWidget* parent, CNorvalexSET& settings,
                              const QString& caption);
// Has the about box's configuration button open the pages for the frame.
void InstallMerchantConfiguration(CMainFrame& frame);

}  // namespace nvx
