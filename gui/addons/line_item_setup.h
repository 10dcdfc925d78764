// The line-item setup sheet: the inventory, the units of measure, the
// commodity codes (tables of purchase.db) and the VAT rate table (kept in
// the profile). Every change of a table is stored at once; the first one
// disables the sheet's Cancel, as there is nothing left to cancel. The
// lists keep the rowid of each record they show, so the record changed or
// deleted is always the one the clerk picked.
#pragma once
#include <QComboBox>
#include <QListWidget>
#include <QSet>
#include <functional>

#include "app/dialog_base.h"

namespace nvx {

class CPurchaseDB;

// What the pages need of the form view.
struct LineItemSetupContext {
    CPurchaseDB* db = nullptr;
    // Set after a unit or commodity change, so the inventory page reloads
    // its lists.
    int* lookupTablesChanged = nullptr;
    // The view's VAT rate table ("0.00" texts), and what the view does once
    // the page stored it.
    QStringList* vatRates = nullptr;
    std::function<void()> vatRatesSaved;
};

// A page of the sheet over one table: the lists, the checks when the clerk
// leaves a field for another entry field of the page.
class CLineItemTablePage : public NXPropertyPage {
    Q_OBJECT
  public:
    // The page's Save, Delete and Clear buttons.
    struct PageButtons {
        int save;
        int del;
        int clear;
    };
    CLineItemTablePage(int templateId, PageButtons buttons, const LineItemSetupContext& context,
                       QWidget* parent);
    bool OnSetActive() override;
    bool OnKillActive() override;
    virtual void OnSave() = 0;
    virtual void OnDelete() = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool OnPageCommand(int id, int code) override;
    // A field the clerk left for another of the page's entry fields.
    virtual void OnFieldLeft(int /*id*/) {}
    virtual void ClearPage() = 0;
    // The page's lists read again after a stored change.
    virtual void RefillPage() = 0;
    // A stored change: the inventory page reloads its units and codes when
    // a lookup table changed, the sheet's Cancel is off, the lists refill.
    void TableChanged(bool lookupTable);
    // The record of the list's picked entry, by its rowid.
    bool SelectedRecord(QComboBox* combo, int table, QString& record) const;
    // Stores the record of the key: a new record when neither the table
    // nor the list holds the key, else the listed one (the picked entry
    // when atSelection and one is picked) changed. -1 when nothing was to
    // be stored, else the database's result.
    int SaveKeyedRecord(QComboBox* list, const QString& key, const QString& record, int table,
                        bool atSelection);
    // Deletes the listed record of the key ("Record Not Found !" when the
    // list lacks it), holding the control off meanwhile; true once deleted.
    bool DeleteListed(QComboBox* list, const QString& key, bool exact, int table, QWidget* hold);
    static void ClearCombo(QComboBox* combo);
    QComboBox* Combo(int id) const { return qobject_cast<QComboBox*>(GetDlgItem(id)); }
    QString Text(int id) const;
    void SetText(int id, const QString& text);
    // The stored change disables the sheet's Cancel.
    void DisableSheetCancel();
    // Watches the fields whose leaving is checked; the buttons whose focus
    // skips the checks.
    void WatchFields(std::initializer_list<int> fields, std::initializer_list<int> skipping);
    // Fills a list with one entry per text, each keeping its rowid; the
    // empty list says so in its edit.
    static void FillList(QComboBox* combo, const QStringList& texts, const QList<qint64>& rows,
                         const QString& emptyNote);
    // The position of the text in the list (whole text; case ignored unless
    // exact), or -1.
    static int FindInList(QComboBox* combo, const QString& text, bool exact);
    static qint64 RowOf(QComboBox* combo, int index);
    // Line n of a record text (line 0 cut to 32 characters).
    static QString GetTextLine(const QString& text, int n);

    LineItemSetupContext m_ctx;
    PageButtons m_buttons;
    QSet<int> m_setSkipFocus;
    bool m_bChecking = false;
};

class CUnitOfMeasure : public CLineItemTablePage {
    Q_OBJECT
  public:
    enum {
        IDC_NAME = 6953,
        IDC_ALPHA = 6954,
        IDC_NUMERIC = 6955,
        IDC_SAVE = 6956,
        IDC_CLEAR = 6957,
        IDC_DELETE = 6958
    };
    CUnitOfMeasure(const LineItemSetupContext& context, QWidget* parent = nullptr);
    bool OnInitDialog() override;
    void FillNameList();
    void OnSave() override;
    void OnDelete() override;
    void OnSelchangeName();
    int m_bSkipInitialFill = 0;

  protected:
    void OnFieldLeft(int id) override;
    void ClearPage() override;
    void RefillPage() override { FillNameList(); }
};

class CCommodityCode : public CLineItemTablePage {
    Q_OBJECT
  public:
    enum {
        IDC_CLEAR = 6936,
        IDC_SAVE = 6937,
        IDC_DELETE = 6938,
        IDC_DESCRIPTION = 6941,
        IDC_CODE = 6942
    };
    CCommodityCode(const LineItemSetupContext& context, QWidget* parent = nullptr);
    bool OnInitDialog() override;
    void FillCodeList();
    void OnSave() override;
    void OnDelete() override;
    void OnSelchangeCode();

  protected:
    void OnFieldLeft(int id) override;
    void ClearPage() override;
    void RefillPage() override { FillCodeList(); }
};

class CVisaInventory : public CLineItemTablePage {
    Q_OBJECT
  public:
    enum {
        IDC_UNIT = 6926,
        IDC_COMMODITY = 6927,
        IDC_DESCRIPTION = 6928,
        IDC_ITEMTYPE = 6929,
        IDC_UNITCOST = 6930,
        IDC_CLEAR = 6931,
        IDC_SAVE = 6932,
        IDC_DELETE = 6933,
        IDC_PRODUCT = 6935
    };
    CVisaInventory(const LineItemSetupContext& context, QWidget* parent = nullptr);
    bool OnInitDialog() override;
    bool OnSetActive() override;
    void FillLists();
    void OnSave() override;
    void OnDelete() override;
    void OnProductCodeSelected();
    void OnDescriptionSelected();
    bool CheckUnitCost();
    int m_bSkipInitialFill = 0;
    int m_nUnits = 0;

  protected:
    void OnFieldLeft(int id) override;
    void ClearPage() override;
    void RefillPage() override;

  private:
    void FillItemLists();
    void FillUnitList();
    void FillCommodityList();
    void ShowItem(const QString& record, bool byCode);
    QString m_strUnitCost;
};

class CVATRateTableDlg : public NXPropertyPage {
    Q_OBJECT
  public:
    enum {
        IDC_RATES = 7101,
        IDC_RATE = 7103,
        IDC_UPDOWN = 7104,
        IDC_ADD = 7105,
        IDC_DELETE = 7106
    };
    CVATRateTableDlg(const LineItemSetupContext& context, QWidget* parent = nullptr);
    bool OnInitDialog() override;
    bool OnKillActive() override;
    void OnOK() override;
    void OnAdd();
    void OnDelete();
    void OnSelchange();
    void OnDeltaPos(int step);
    QListWidget* List() const { return qobject_cast<QListWidget*>(GetDlgItem(IDC_RATES)); }

  protected:
    bool OnPageCommand(int id, int code) override;

  private:
    bool ReadRate();
    void ShowRate();
    LineItemSetupContext m_ctx;
    double m_dRate = 0.0;
};

// Runs the sheet: the four pages (caption 11927), or the VAT rate page
// alone (caption 11929). A database that could not be opened is reported
// first.
int RunLineItemSetupSheet(QWidget* parent, const LineItemSetupContext& context, bool vatOnly);

}  // namespace nvx
