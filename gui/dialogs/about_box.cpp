/*
 * Puts up the about box in two stages: the constructor lays out empty labels and the buttons, and
 * the first showEvent runs OnInitDialog, which fills the labels from the string resources and the
 * engine. Controls are looked up again by id, so the ids set in the constructor tie the stages
 * together. OnInitDialog also loads the settings model, and the result decides whether the
 * configuration button is enabled. That button calls a runner held in one static, which
 * SetMerchantConfigurationRunner installs. The picture label only reserves space; paintEvent draws
 * the bitmap there.
 */
#include "dialogs/about_box.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/control_ids.h"
#include "app/file_utils.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "app/settings_model.h"
#include "app/static_link.h"

namespace nvx {

namespace {

// The static is built at the first call, so a runner can be installed even while other statics are
// still being constructed.
MerchantConfigurationRunner& Runner() {
    static MerchantConfigurationRunner runner;
    return runner;
}

// Entry i goes to control kFirstContact + i, so the order here is the order on screen. 15604 is
// left out because it is the link's address.
const int kContactStrings[] = {StringId(15603), StringId(15605), StringId(15606), StringId(15607),
                               StringId(15608), StringId(15609), StringId(15610)};

QLabel* Static(QWidget* parent, int id) {
    auto* l = new QLabel(parent);
    SetControlId(l, id);
    return l;
}

void SetStatic(QWidget* dialog, int id, const QString& text) {
    if (auto* l = qobject_cast<QLabel*>(FindControl(dialog, id))) l->setText(text);
}

}  // namespace

void SetMerchantConfigurationRunner(MerchantConfigurationRunner runner) {
    Runner() = std::move(runner);
}

CAboutDlg::CAboutDlg(CNorvalexSET* settings, const QString& remoteRoot, QWidget* parent)
    : QDialog(parent), m_pSettings(settings), m_strRemoteRoot(remoteRoot) {
    SetControlId(this, kTemplateId);
    auto* grid = new QGridLayout(this);
    // The picture has a column of its own as wide as the picture, so it
    // never covers the texts beside it.
    auto* picture = Static(this, kPicture);
    const QPixmap image(QStringLiteral(":/nvx/norvalex.rcc/bitmaps/163.png"));
    picture->setFixedSize(image.isNull() ? QSize(48, 48) : image.size());
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    grid->addWidget(picture, 0, 0, 4, 1, Qt::AlignTop);
    grid->addWidget(Static(this, kProduct), 0, 1);
    grid->addWidget(Static(this, kVersion), 1, 1);
    grid->addWidget(Static(this, kEngineVersion), 2, 1);
    grid->addWidget(Static(this, kLink), 3, 1);
    for (int i = 0; i < 7; ++i) grid->addWidget(Static(this, kFirstContact + i), 4 + i, 1);
    auto* buttons = new QVBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    SetControlId(ok, kClose);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* config = new QPushButton(QStringLiteral("&Configuration..."), this);
    SetControlId(config, kConfiguration);
    connect(config, &QPushButton::clicked, this, &CAboutDlg::OnConfiguration);
    buttons->addWidget(ok);
    buttons->addWidget(config);
    buttons->addStretch();
    // Eleven rows: the four beside the picture and the seven contact lines.
    grid->addLayout(buttons, 0, 2, 11, 1);
}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::OnInitDialog() {
    m_bInitialised = true;
    EnableDlgItem(this, kConfiguration, true);
    setWindowTitle(ResString(15615));
    SetStatic(this, kProduct, ResString(15611));

    const QString engine = NvxApp() ? NvxApp()->GetEngineVersion() : QString();
    SetStatic(this, kEngineVersion, ResString(15612) + engine);
    ShowDlgItem(this, kEngineVersion, !engine.isEmpty());

    const QString number = ResString(14513);
    QString version = ResString(15613);
    // Without a number only the first line of the version text is kept: "A\nB" becomes "A". A line
    // break at position 0 cuts nothing, as the result would be empty.
    if (number.isEmpty()) {
        const qsizetype br = version.indexOf('\n');
        if (br > 0) version = version.left(br);
    } else {
        version = (version + number).trimmed();
    }
    SetStatic(this, kVersion, version);

    // The link line shows only when the bundle names a real address.
    const QString address = ResString(15604).trimmed();
    if (!address.isEmpty()) {
        auto* link = new CStaticLink;
        if (!link->SubclassDlgItem(kLink, this, address)) delete link;
    }
    ShowDlgItem(this, kLink, !address.isEmpty());
    for (int i = 0; i < 7; ++i) SetStatic(this, kFirstContact + i, ResString(kContactStrings[i]));

    if (QWidget* picture = FindControl(this, kPicture)) m_picturePos = picture->pos();

    LoadSettingsModel(m_pSettings, 1, m_strRemoteRoot);
    // Both loads run, but the result of this second one alone decides whether the button stays
    // enabled.
    if (!LoadSettingsModel(m_pSettings, 0, m_strRemoteRoot))
        EnableDlgItem(this, kConfiguration, false);
    update();
}

void CAboutDlg::OnConfiguration() {
    if (!m_pSettings || !m_pSettings->IsLoaded() || !Runner()) return;
    QWidget* button = FindControl(this, kConfiguration);
    QString caption = button ? qobject_cast<QPushButton*>(button)->text() : QString();
    // "&Configuration..." on the button becomes the caption "Configuration...".
    caption.remove('&');
    Runner()(this, *m_pSettings, caption);
}

void CAboutDlg::showEvent(QShowEvent* event) {
    // A box hidden and shown again keeps its texts, because the flag stops a second run from here.
    if (!m_bInitialised) OnInitDialog();
    QDialog::showEvent(event);
}

void CAboutDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    const QPixmap picture(QStringLiteral(":/nvx/norvalex.rcc/bitmaps/163.png"));
    if (picture.isNull()) return;
    QPainter p(this);
    p.drawPixmap(m_picturePos, picture);
}

}  // namespace nvx
