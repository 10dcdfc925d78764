// CNorvalexFieldHelp: the small dialog that describes one field of a
// transaction form from its definition, when the clerk asks for help on the
// field that holds the focus: its label as the title, its lengths, its type,
// whether it is required and which cards it applies to. It only reads the
// field.
#pragma once
#include <QDialog>
#include <QString>
#include <functional>

class QLabel;

namespace nvx {

class FieldInfo;

// The text of an extra restriction character of a field tag (the tag upper
// case, compared exactly), or "".
QString GetRestrictionExtraText(const QString& tag, const QString& character);

class CNorvalexFieldHelp : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 5064;
    enum Control {
        kHelpTopics = 7383,
        kType = 7373,
        kMinLength = 7375,
        kMaxLength = 7377,
        kRestrictions = 7379,
        kRequired = 7381
    };

    explicit CNorvalexFieldHelp(QWidget* parent = nullptr);
    ~CNorvalexFieldHelp() override;

    // Set before the dialog runs; null shows an empty dialog.
    void SetField(const FieldInfo* field) { m_pField = field; }
    // What the dialog's Help Topics button opens (the field's text in the
    // help window); without one the button is not shown.
    void SetHelpTopicsOpener(std::function<void()> opener);
    // Fills the texts from the field and shows them.
    void OnInitDialog();

    QString m_strMaxLength;
    QString m_strMinLength;
    QString m_strTitle;
    QString m_strType;
    QString m_strRestrictions;
    QString m_strRequired;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void ExchangeToControls();

    const FieldInfo* m_pField = nullptr;
    std::function<void()> m_helpTopics;
    QWidget* m_helpTopicsButton = nullptr;
    bool m_bInitialised = false;
};

}  // namespace nvx
