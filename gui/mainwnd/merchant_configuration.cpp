/*
 * Lists how the merchant is set up and lets the clerk view or print that listing and related
 * files. RunMerchantConfiguration puts two pages into a modal sheet. The listing page gathers mode
 * flags, setup fields, memory and disk figures into two parallel lists, shows them and writes them
 * to a file. The print page offers the files that exist and hands a read-only copy of the checked
 * one to a viewer or printer. The listing must be filled before the print page looks for files.
 * The page destructors delete the listing and the copies when the sheet goes.
 */
#include "mainwnd/merchant_configuration.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/check_list.h"
#include "app/control_ids.h"
#include "app/dialog_template.h"
#include "app/file_utils.h"
#include "app/program_files.h"
#include "app/resources.h"
#include "app/settings_model.h"
#include "dialogs/about_box.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/report_printing.h"

namespace nvx {

namespace {

constexpr int kBlankRow = -99;
constexpr int kStrColon = 11218;
constexpr int kStrYes = 11219;
constexpr int kStrNo = 11220;
constexpr int kStrWorkingDir = 15254;
constexpr int kStrResources = 15255;
constexpr int kStrProcessorsHeading = 15257;
constexpr int kStrMemory = 15250;
constexpr int kStrDisk = 15251;
constexpr int kStrItemColumn = 15252;
constexpr int kStrValueColumn = 15253;
constexpr int kCheckBitmap = 5071;

// One row of the listing, in one of three forms: kBlankRow gives an empty line, an empty tag gives
// the section's title, and any other tag gives the setup field of that section and tag.
struct ListingEntry {
    int section;
    const char* tag;  // "" heads its section
};

// The listing, in the order the clerk reads it.
constexpr ListingEntry kListing[] = {
    {kBlankRow, ""}, {1, ""},         {1, "CBK"},      {1, "DBK"},  {1, "GBK"},
    {kBlankRow, ""}, {3, ""},         {3, "AUT"},      {3, "SET"},  {4, ""},
    {4, "AUT"},      {4, "SET"},      {5, ""},         {5, "AUT"},  {5, "SET"},
    {6, ""},         {6, "AUT"},      {6, "SET"},      {7, ""},     {7, "AUT"},
    {7, "SET"},      {12, ""},        {12, "AUT"},     {12, "SET"}, {13, ""},
    {13, "AUT"},     {13, "SET"},     {14, ""},        {14, "AUT"}, {14, "SET"},
    {15, ""},        {15, "AUT"},     {15, "SET"},     {16, ""},    {16, "AUT"},
    {16, "SET"},     {kBlankRow, ""}, {8, ""},         {8, "AUT"},  {8, "SET"},
    {kBlankRow, ""}, {9, ""},         {9, "AUT"},      {9, "SET"},  {kBlankRow, ""},
    {2, ""},         {2, "NAM"},      {2, "ADD"},      {2, "AD1"},  {2, "MPH"},
    {2, "BIN"},      {2, "BOT"},      {2, "PTH"},      {2, "TIM"},  {2, "RES"},
    {2, "ADV"},      {2, "RSP"},      {kBlankRow, ""}, {17, ""},    {17, "MAT"},
    {17, "MUL"},     {17, "MLT"},     {17, "OP1"},     {17, "EXD"}, {kBlankRow, ""},
    {10, ""},        {10, "POR"},     {10, "MDM"},     {10, "WAT"}, {10, "PAD"},
};
// Pins the length of the table, so a row added or lost by accident stops the build. Change the
// number together with the table.
static_assert(std::size(kListing) == 70);

// Returns 0 for a section without a title; FillListing then writes an empty row in its place.
int GetSectionTitleId(int section) {
    switch (section) {
        case 1:
            return 15256;
        case 2:
            return 15260;
        case 3:
            return 16268;
        case 4:
            return 16250;
        case 5:
            return 16251;
        case 6:
            return 16252;
        case 7:
            return 16254;
        case 8:
            return 15258;
        case 9:
            return 15259;
        case 10:
            return 15262;
        case 12:
            return 16255;
        case 13:
            return 16256;
        case 14:
            return 16257;
        case 15:
            return 16258;
        case 16:
            return 16259;
        case 17:
            return 15261;
        default:
            return 0;
    }
}

QString YesNoText(bool on) { return ResString(on ? kStrYes : kStrNo); }

// Fields with these tags are shown by the processor's name, which FillListing asks for by tag and
// section, instead of the stored value.
bool IsProcessorTag(const QString& tag) {
    return tag == QLatin1String("AUT") || tag == QLatin1String("SET") ||
           tag == QLatin1String("CBK") || tag == QLatin1String("DBK") ||
           tag == QLatin1String("GBK");
}

// If the template cannot be loaded the page stays without controls. Code that looks up controls on
// it must therefore expect null, as the constructors and SetStaticText do.
void BuildPage(QWidget* page, int templateId, const ControlFactory& factory = nullptr) {
    DialogTemplate t;
    if (!LoadDialogTemplate(templateId, t)) return;
    CreateDialogControls(page, t, factory);
    page->setWindowTitle(t.caption);
}

void SetStaticText(QWidget* page, int id, const QString& text) {
    if (auto* l = qobject_cast<QLabel*>(FindControl(page, id))) l->setText(text);
}

}  // namespace

// Lines up the values behind their labels. The width is that of the longest trimmed label, without
// its colon. With "Name" and "Address" the width is 7: "Name:" gets two blanks, giving "Name:  A",
// while "Address:" already has 8 characters and gives "Address:B".
QStringList ListingFileLines(const QStringList& labels, const QStringList& values) {
    qsizetype width = 0;
    for (const QString& l : labels) width = std::max(width, l.trimmed().size());
    QStringList lines;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QString value = values.value(i);
        if (value.isEmpty()) {
            // A row without a value, such as a heading or a blank line, goes out as it stands: no
            // colon is added and its own leading blanks stay.
            lines.append(labels.at(i));
            continue;
        }
        // Blanks up to the width: a label whose colon reaches it gets none.
        QString line = labels.at(i).trimmed() + ':';
        if (line.size() < width) line += QString(width - line.size(), ' ');
        lines.append(line + value);
    }
    return lines;
}

// Turns report.txt into report__.txt and a bare report into "report__.". The name depends on the
// path alone, so the print page's destructor can work it out again without keeping a list of
// copies.
QString ReadOnlyCopyName(const QString& path) {
    const qsizetype dot = path.indexOf('.');
    if (dot < 0) return path + "__.";
    return path.left(dot) + "__." + path.mid(dot + 1);
}

// ---- the listing page

CMerchantConfiguration::CMerchantConfiguration() {
    BuildPage(this, kTemplate);
    // Null when the template did not load or has no such list; FillListControl then does nothing,
    // while the listing file is still written.
    m_list = qobject_cast<QTreeWidget*>(FindControl(this, IDC_LIST));
}

CMerchantConfiguration::~CMerchantConfiguration() {
    // The listing lives only while the pages are open.
    if (m_pSettings) ForceDeleteFile(ListingPath());
}

// Writing and deleting both ask here, so m_pSettings must stay the same, and stay alive, from
// OnInitDialog until the page is destroyed.
QString CMerchantConfiguration::ListingPath() const {
    return GetDataFilePath(MerchantListingName(), 0, m_pSettings);
}

// The memory and disk texts have to be made first, because FillListing copies them into its last
// rows. FillListControl comes last, as it only shows what FillListing gathered.
bool CMerchantConfiguration::OnInitDialog() {
    double bytes = 0, megabytes = 0;
    GetFreeMemory(bytes, megabytes);
    m_strMemory = ResFormat(kStrMemory, static_cast<long long>(bytes), megabytes);
    SetStaticText(this, IDC_MEMORY, m_strMemory);
    // Set back to zero so that the memory figures cannot appear as disk space if the next call
    // leaves them untouched.
    bytes = megabytes = 0;
    GetFreeDiskSpace(bytes, megabytes);
    m_strDisk = ResFormat(kStrDisk, static_cast<long long>(bytes), megabytes);
    SetStaticText(this, IDC_DISK, m_strDisk);
    SetStaticText(this, IDC_HEADING, m_strHeading);
    FillListing();
    FillListControl();
    return true;
}

void CMerchantConfiguration::FillListing() {
    m_arrLabels.clear();
    m_arrValues.clear();
    // The only way rows are added here, which keeps labels and values the same length;
    // FillListControl and the file writer pair them by index.
    auto add = [this](const QString& label, const QString& value) {
        m_arrLabels.append(label);
        m_arrValues.append(value);
    };
    const QString colon = ResString(kStrColon);
    add(colon, QString());
    add(ResString(11208) + colon, YesNoText(m_flags.training));
    add(ResString(11209) + colon, YesNoText(m_flags.debug));
    add(ResString(11210) + colon, YesNoText(m_flags.offline));
    add(ResString(11216) + colon, YesNoText(m_flags.multiMerchant));
    add(ResString(11212) + colon, YesNoText(m_flags.remoteMode));
    add(ResString(kStrWorkingDir), GetDataFilePath(QString(), 1, nullptr));
    add(QString(), QString());
    // Without loaded settings the listing still carries the mode flags, the working directory and
    // the resources.
    if (m_pSettings && m_pSettings->IsLoaded()) {
        for (const ListingEntry& e : kListing) {
            if (e.section == kBlankRow) {
                add(QString(), QString());
                continue;
            }
            const QString tag = QString::fromLatin1(e.tag);
            if (tag.isEmpty()) {
                // Section 3 is the first of the processor sections in the table, so the heading
                // over the whole group goes in just ahead of its title.
                if (e.section == 3) add(ResString(kStrProcessorsHeading), QString());
                const int title = GetSectionTitleId(e.section);
                add(title ? ResString(title) : QString(), QString());
                continue;
            }
            QString label, value;
            const CNXSetupField* field = m_pSettings->FindField(e.section, tag);
            // A field that was not read from the file leaves its label empty, yet still takes its
            // row, so the listing keeps its shape.
            if (field && field->readFromFile) {
                label = field->label.trimmed();
                value = field->value;
            }
            if (IsProcessorTag(tag)) value = m_pSettings->GetProcessorName(tag, e.section);
            add(label, value);
        }
    }
    add(QString(), QString());
    // These three rows must stay the last: FillListControl leaves off exactly three, since the
    // page shows memory and disk in texts of its own. The file gets them all.
    add(ResString(kStrResources), QString());
    add(m_strMemory, QString());
    add(m_strDisk, QString());
    WriteListingFile();
}

void CMerchantConfiguration::FillListControl() {
    if (!m_list) return;
    m_list->clear();
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({ResString(kStrItemColumn), ResString(kStrValueColumn)});
    // Before the list has been laid out its width may be unusable, so 600 stands in. The columns
    // then come to 210 and 390, a 35 to 65 split.
    const int width = m_list->viewport()->width() > 0 ? m_list->width() : 600;
    m_list->setColumnWidth(0, width * 35 / 100);
    m_list->setColumnWidth(1, width * 65 / 100);
    // The last three rows (the resources heading, memory and disk) stand in
    // the page's own texts.
    for (qsizetype i = 0; i + 3 < m_arrLabels.size(); ++i)
        m_list->addTopLevelItem(new QTreeWidgetItem({m_arrLabels.at(i), m_arrValues.at(i)}));
}

void CMerchantConfiguration::WriteListingFile() {
    // Written whole beside its name and put in its place: a link planted
    // under the name is refused.
    QByteArray out;
    for (const QString& line : ListingFileLines(m_arrLabels, m_arrValues))
        out += line.toUtf8() + '\n';
    ReplaceFileWhole(ListingPath(), out);
}

// ---- the print page

CMerchantConfigurationPrint::CMerchantConfigurationPrint() {
    // The template's IDC_FILES item becomes a check list, and m_list is set while the page is
    // being built. For every other item the factory returns null.
    BuildPage(this, kTemplate, [this](const DlgItem& item, QWidget* parent) -> QWidget* {
        if (item.id != IDC_FILES) return nullptr;
        return m_list = new CCheckList(parent);
    });
    // Ties a button to an action and gives it the focus back afterwards. The action is captured by
    // copy because it outlives the constructor; a button the template lacks is passed over.
    auto wire = [this](int id, std::function<void()> run) {
        if (auto* b = qobject_cast<QAbstractButton*>(FindControl(this, id)))
            connect(b, &QAbstractButton::clicked, this, [b, run] {
                run();
                b->setFocus(Qt::OtherFocusReason);
            });
    };
    // Verb 1 views and verb 2 prints. The handlers read m_open and m_printerSetup at the click, so
    // the sheet can set both after the page is built.
    wire(IDC_VIEW, [this] { ActOnCheckedFile(1); });
    wire(IDC_PRINT, [this] { ActOnCheckedFile(2); });
    wire(IDC_PRINTSETUP, [this] {
        if (m_printerSetup) m_printerSetup();
    });
}

CMerchantConfigurationPrint::~CMerchantConfigurationPrint() {
    // Every copy a view or a print may have made goes with the page.
    for (const QString& path : m_arrPaths) ForceDeleteFile(ReadOnlyCopyName(path));
}

bool CMerchantConfigurationPrint::OnInitDialog() {
    // Row n of the list and entry n of m_arrPaths belong together. A file that does not exist is
    // left out of both, and ActOnCheckedFile relies on that.
    m_arrPaths.clear();
    if (!m_list) return false;
    m_list->clear();
    m_list->SetCheckBitmap(kCheckBitmap);
    m_list->SetSingleCheck(true);
    struct FileEntry {
        int label;
        QString name;
        int where;  // 0 the setup directory, 1 the working directory
    };
    const FileEntry entries[] = {{15200, MerchantListingName(), 0},
                                 {15201, OwnString(15303), 1},
                                 {15202, ResString(15308), 1},
                                 {15203, ResString(15306), 0},
                                 {15204, ResString(15309), 1}};
    int longest = 0;
    for (const FileEntry& e : entries) {
        QString label = ResString(e.label);
        while (label.startsWith(' ')) label.remove(0, 1);
        const QString path = GetDataFilePath(e.name, e.where, m_pSettings);
        if (!FileExists(path)) continue;
        auto* item = new QListWidgetItem("  " + label, m_list);
        CCheckList::SetCheckState(item, 0);
        m_arrPaths.append(path);
        longest = std::max(longest, m_list->fontMetrics().horizontalAdvance(item->text()));
    }
    // The first file starts out checked, so View and Print have something to act on without a
    // choice by the clerk.
    if (m_list->count() > 0) {
        CCheckList::SetCheckState(m_list->item(0), 1);
        m_list->setCurrentRow(0);
    }
    if (longest >= m_list->width()) m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    for (int id : {7995, 7996, 7994})
        if (QWidget* w = FindControl(this, id)) w->hide();
    return true;
}

// Acts on the first checked row and stops there; with no row checked nothing happens.
void CMerchantConfigurationPrint::ActOnCheckedFile(int verb) {
    if (!m_list) return;
    for (int row = 0; row < m_list->count() && row < m_arrPaths.size(); ++row) {
        if (CCheckList::CheckState(m_list->item(row)) != 1) continue;
        OpenFileCopy(m_arrPaths.at(row), verb);
        return;
    }
}

void CMerchantConfigurationPrint::OpenFileCopy(const QString& path, int verb) {
    // Asked again at the click, because the file may have gone since the page was filled.
    if (!FileExists(path)) return;
    const QString copy = ReadOnlyCopyName(path);
    // An earlier copy is read-only and may be out of date, so it is removed before the new one is
    // made. If copying fails, nothing is opened.
    if (FileExists(copy)) ForceDeleteFile(copy);
    if (!CopyWholeFile(path, copy)) return;
    // The viewer works on a copy that cannot be written, so the clerk does not change the
    // program's own file from there. The copy stays until the page is destroyed, as the viewer may
    // still be reading it.
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    if (m_open) m_open(copy, verb);
}

// ---- the sheet

void RunMerchantConfiguration(CMainFrame* frame, QWidget* parent, CNorvalexSET& settings,
                              const QString& caption) {
    QDialog sheet(parent);
    sheet.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&sheet);
    auto* tabs = new QTabWidget(&sheet);
    layout->addWidget(tabs);
    auto* listing = new CMerchantConfiguration;
    listing->m_pSettings = &settings;
    listing->SetHeading(caption);
    // Without a frame the flags keep the values the page gave them.
    if (frame) {
        listing->m_flags.training = frame->m_bTrainingMode != 0;
        listing->m_flags.remoteMode = frame->m_bRemoteMode != 0;
        listing->m_flags.multiMerchant = frame->m_bMultiMerchant != 0;
        listing->m_flags.debug = frame->m_bDebugMode != 0;
        listing->m_flags.offline = frame->m_bOfflineMode != 0;
    }
    auto* print = new CMerchantConfigurationPrint;
    print->m_pSettings = &settings;
    print->SetHeading(caption);
    // Viewing goes to the text viewer; printing to the report printer,
    // which writes PDF where no printer is chosen.
    print->m_open = [frame](const QString& copy, int verb) {
        if (verb == 2 && frame)
            PrintReport(frame, copy);
        else
            OpenFileWith(copy, verb, 1);
    };
    print->m_printerSetup = [&sheet] {
        QPrinter printer;
        QPrintDialog dialog(&printer, &sheet);
        dialog.exec();
    };
    // The pages are created without a parent; addTab hands them to the tab widget, which belongs
    // to the sheet. They are destroyed with the sheet at the end of this function, and that is
    // when their files are deleted. The titles were set by BuildPage in the constructors.
    tabs->addTab(listing, listing->windowTitle());
    tabs->addTab(print, print->windowTitle());
    // The order matters: this call writes the listing file, and the print page offers only files
    // it finds on disk.
    listing->OnInitDialog();
    print->OnInitDialog();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &sheet);
    // Qt gives Close the reject role, so the button arrives as rejected.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
    layout->addWidget(buttons);
    sheet.exec();
}

// Registers a runner whose callers pass only the parent, settings and caption; the frame is added
// here. It is held as a plain pointer, so the frame must be alive whenever the runner is called.
void InstallMerchantConfiguration(CMainFrame& frame) {
    CMainFrame* f = &frame;
    SetMerchantConfigurationRunner(
        [f](QWidget* parent, CNorvalexSET& settings, const QString& caption) {
            RunMerchantConfiguration(f, parent, settings, caption);
        });
}

}  // namespace nvx
