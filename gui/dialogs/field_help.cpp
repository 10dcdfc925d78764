/*
 * Turns one field definition into read-only text rows, with an optional button that leads on to
 * further help. The constructor builds a label for each value under a control id; the first show
 * runs OnInitDialog, which turns the field into strings, and ExchangeToControls copies them to the
 * labels found by those ids. The field must therefore be set before the first show. Restriction
 * characters are translated one by one, first by fixed cases and then by a table keyed on the
 * field's tag.
 */
#include "dialogs/field_help.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/control_ids.h"
#include "app/resources.h"
#include "forms/form_model.h"

namespace nvx {

namespace {

// One text that depends on both tag and character: CMI appears with '+' (16302) and with '*'
// (16303), so neither alone picks the row.
struct ExtraRestriction {
    const char* tag;
    QChar character;
    int stringId;
};

// The tags stand upper case, as the dialog passes them, so that every pair
// can match whatever the case of the form's tag.
const ExtraRestriction kExtraRestrictions[] = {
    {"CMS", 'X', StringId(16302)}, {"CMX", 'X', StringId(16302)}, {"CMN", 'Y', StringId(16302)},
    {"CMH", 'H', StringId(16302)}, {"CMO", '*', StringId(16302)}, {"CMV", '@', StringId(16302)},
    {"CMI", '+', StringId(16302)}, {"EXP", '+', StringId(16303)}, {"CMI", '*', StringId(16303)},
    {"CMP", '@', StringId(16303)}, {"CMP", 'H', StringId(16301)}, {"APV", 'Z', StringId(16300)},
    {"PRP", 'P', StringId(16267)}, {"CMP", 'J', StringId(16266)},
};

// The text of one restriction character of a field.
QString RestrictionText(const QString& upperTag, QChar c) {
    // Zero has its own text; the digits 1 to 9 share another.
    if (c == '0') return ResString(16265);
    if (c >= '1' && c <= '9') return ResString(16267);
    // Case matters here: 'A' and 'a', 'M' and 'm', 'V' and 'v' have different texts, and only 'D'
    // and 'd' share one.
    switch (c.unicode()) {
        case 'A':
            return ResString(16252);
        case 'D':
        case 'd':
            return ResString(16260);
        case 'M':
            return ResString(16250);
        case 'V':
            return ResString(16268);
        case 'a':
            return ResString(16264);
        case 'm':
            return ResString(16262);
        case 'v':
            return ResString(16261);
        default:
            // The tag counts only here, so a table row for a character handled above would not be
            // reached from this function.
            return GetRestrictionExtraText(upperTag, QString(c));
    }
}

}  // namespace

// The first matching row wins; for CMP, 'H' gives 16301 and 'J' gives 16266. An unlisted pair, or
// anything but a single character, gives an empty string.
QString GetRestrictionExtraText(const QString& tag, const QString& character) {
    if (character.size() != 1) return QString();
    for (const ExtraRestriction& e : kExtraRestrictions)
        if (tag == QLatin1String(e.tag) && character.front() == e.character)
            return ResString(e.stringId);
    return QString();
}

CNorvalexFieldHelp::CNorvalexFieldHelp(QWidget* parent) : QDialog(parent), m_strRequired("No") {
    SetControlId(this, kTemplateId);
    auto* form = new QFormLayout;
    // Captions of the rows, then the value of each; values carry the ids the
    // dialog fills.
    const std::pair<const char*, int> rows[] = {{"Maximum length:", kMaxLength},
                                                {"Minimum length:", kMinLength},
                                                {"Type:", kType},
                                                {"Required:", kRequired},
                                                {"Restrictions:", kRestrictions}};
    for (const auto& [caption, id] : rows) {
        auto* value = new QLabel(this);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Lets the picture tiled by paintEvent show behind the value.
        value->setAttribute(Qt::WA_TranslucentBackground);
        SetControlId(value, id);
        form->addRow(new QLabel(QString::fromLatin1(caption), this), value);
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* topics = new QPushButton(ResString(12166), this);
    SetControlId(topics, kHelpTopics);
    // Stays hidden until SetHelpTopicsOpener supplies something to open.
    topics->hide();
    m_helpTopicsButton = topics;
    connect(topics, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function would throw.
        if (!m_helpTopics) return;
        // Closes this dialog first, so that it is no longer up when the help opens.
        accept();
        m_helpTopics();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(topics);
    buttons->addWidget(ok);
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addLayout(buttons);
}

void CNorvalexFieldHelp::SetHelpTopicsOpener(std::function<void()> opener) {
    m_helpTopics = std::move(opener);
    // Passing an empty opener hides the button again.
    if (m_helpTopicsButton) m_helpTopicsButton->setVisible(bool(m_helpTopics));
}

CNorvalexFieldHelp::~CNorvalexFieldHelp() = default;

void CNorvalexFieldHelp::OnInitDialog() {
    m_bInitialised = true;
    if (const FieldInfo* f = m_pField) {
        m_strTitle = f->label;
        // The cast shows the length as an unsigned 16-bit number, so a stored -1 reads 65535.
        m_strMinLength =
            QString::number(static_cast<unsigned>(static_cast<uint16_t>(f->minLength)));
        m_strMaxLength =
            QString::number(static_cast<unsigned>(static_cast<uint16_t>(f->maxLength)));
        const QString upperTag = f->tag.toUpper();
        // The AMT field is reported as required whatever its flag says; otherwise the
        // constructor's "No" stands.
        if (f->required != 0 || upperTag == QLatin1String("AMT")) m_strRequired = ResString(11221);
        static const int kTypeNames[] = {
            StringId(16200), StringId(16201), StringId(16202), StringId(16203), StringId(16204),
            StringId(16205), StringId(16206), StringId(16207), StringId(16208), StringId(16209)};
        // The type indexes the ten names above, so a value outside 0 to 9 must not reach the
        // array; it leaves the type text as it was.
        if (f->fieldType >= 0 && f->fieldType <= 9) m_strType = ResString(kTypeNames[f->fieldType]);
        // "005" is one code taken whole. Read by character it would give text 16265 twice and then
        // 16267.
        if (f->restriction == QLatin1String("005")) {
            m_strRestrictions = ResString(16265);
        } else {
            m_strRestrictions.clear();
            // Each character adds one line, in the order of the definition.
            for (QChar c : f->restriction) m_strRestrictions += RestrictionText(upperTag, c) + '\n';
        }
    }
    ExchangeToControls();
    setWindowTitle(m_strTitle);
}

void CNorvalexFieldHelp::ExchangeToControls() {
    const std::pair<int, const QString*> values[] = {{kMaxLength, &m_strMaxLength},
                                                     {kMinLength, &m_strMinLength},
                                                     {kType, &m_strType},
                                                     {kRestrictions, &m_strRestrictions},
                                                     {kRequired, &m_strRequired}};
    // An id that finds no label is passed over.
    for (const auto& [id, text] : values)
        if (auto* label = qobject_cast<QLabel*>(FindControl(this, id))) label->setText(*text);
}

void CNorvalexFieldHelp::showEvent(QShowEvent* event) {
    // Show events can come more than once; the flag fills the texts only the first time, and not
    // at all if OnInitDialog was already called directly.
    if (!m_bInitialised) OnInitDialog();
    QDialog::showEvent(event);
}

void CNorvalexFieldHelp::paintEvent(QPaintEvent* event) {
    // The background picture, when the bundle has one, tiled under the
    // transparent texts.
    static const QString path = QStringLiteral(":/nvx/norvalex.rcc/bitmaps/134.png");
    const QPixmap picture(path);
    // Without the picture the normal dialog background stays. The painter lives only in this
    // block, so it has ended before the base class handles the event.
    if (!picture.isNull()) {
        QPainter p(this);
        p.drawTiledPixmap(rect(), picture);
    }
    QDialog::paintEvent(event);
}

}  // namespace nvx
