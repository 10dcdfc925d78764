// CAboutDlg: the about box. Product and version lines, the engine's version
// as the engine reports it, the contact lines and a link, a picture, and a
// button that opens the merchant configuration pages on the settings model
// (disabled when the settings the engine reads cannot be loaded).
#pragma once
#include <QDialog>
#include <QPoint>
#include <functional>

namespace nvx {

class CNorvalexSET;

// Runs the merchant configuration pages on the settings model, with the
// caption given; installed by the part of the program that has them.
using MerchantConfigurationRunner =
    std::function<void(QWidget* parent, CNorvalexSET& settings, const QString& caption)>;
void SetMerchantConfigurationRunner(MerchantConfigurationRunner runner);

class CAboutDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 5019;
    enum Control {
        kEngineVersion = 5800,
        kProduct = 5801,
        kVersion = 5802,
        kClose = 5807,
        kConfiguration = 5808,
        kPicture = 5810,
        kLink = 5813,
        kFirstContact = 5815,
    };

    // settings: the main window's settings model; remoteRoot: where the
    // card server's files are seen in remote mode.
    explicit CAboutDlg(CNorvalexSET* settings, const QString& remoteRoot = QString(),
                       QWidget* parent = nullptr);
    ~CAboutDlg() override;

    void OnInitDialog();
    void OnConfiguration();

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    CNorvalexSET* m_pSettings;
    QString m_strRemoteRoot;
    QPoint m_picturePos;
    bool m_bInitialised = false;
};

}  // namespace nvx
