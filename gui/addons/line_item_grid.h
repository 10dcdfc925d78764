// The line-item grids of a purchase-card sale and their dialogs. The Visa
// grid has eleven data columns (with the VAT rate, item type and commodity
// code of each line), the MasterCard grid nine (with a debit/credit
// indicator instead). A product is picked by description or product code
// from the inventory of purchase.db; the line total follows every change.
// On OK the rows go into the view's line-item list (16 columns), from which
// the view sends one line-item request per row after the approved sale.
#pragma once
#include <QTableWidget>
#include <QTreeWidget>

#include "app/dialog_base.h"

namespace nvx {

class CPurchaseDB;

// What a grid needs of the form view.
struct LineItemGridContext {
    CPurchaseDB* db = nullptr;
    // The view's line-item list.
    QTreeWidget* list = nullptr;
    // The items are a MasterCard card's: whole quantities only.
    int masterCardItems = 0;
    // The number of rows the list held when the dialog was asked for.
    int lineItemsBefore = 0;
    // The VAT rates the clerk may pick, each followed by a line feed.
    QString vatRateChoices;
};

class CLineItemGridWnd : public QTableWidget {
    Q_OBJECT
  public:
    // The grid's columns (from 1, as the clerk counts them).
    struct Layout {
        int columns;
        int quantity, unit, unitCost, discount, lineTotal, deleteButton;
        int vat;        // 0: none
        int itemType;   // 0: none
        int commodity;  // 0: none
        int indicator;  // 0: none
    };
    CLineItemGridWnd(const Layout& layout, const LineItemGridContext& context, int* ignoreNextOk,
                     QWidget* parent);

    void InitGrid();
    void AddRow();
    void ClearGrid();
    // The clerk left a quantity or discount cell with that text; false
    // refuses it (the warning shown, the cell made current).
    bool ValidateCell(int row, int col, const QString& text);
    void OnCellChanged(int row, int col);
    void OnRowButtonClicked(int row);
    bool RecalcRow(int row, int which, const QString& text);
    void LoadInventoryChoices();

    bool TransferToView();
    bool CheckRowComplete(int row, bool rowGiven);
    void CopyRowsToList();
    void LoadRowsFromList();
    void StoreRowTotal(int row);
    QString GetRowTotal(int row);

    // A cell's value (row and column from 1) and its setting.
    QString CellValue(int row, int col) const;
    void SetCellValue(int row, int col, const QString& value);
    // The cell's widget (drop-down lists and the delete button), or null.
    QWidget* CellWidget(int row, int col) const;
    int RowCount() const { return rowCount(); }
    // Ends an edit under way, running its check.
    void FinishEditing();
    // The warning text of the last refused cell.
    QString m_strWarning;
    const Layout& GetLayout() const { return m_layout; }

  private:
    void ApplyRowStyles(int row);
    void SetupHeaders();
    void OnItemChanged(QTableWidgetItem* item);
    int RowOfWidget(QWidget* w) const;
    QWidget* MakeChoice(const QString& choices, const QString& value, int col);
    void Refuse(int row, int col, int stringId, const QString& value);

    Layout m_layout;
    LineItemGridContext m_ctx;
    int* m_pIgnoreNextOk;
    QString m_strProductChoices;
    QString m_strDescriptionChoices;
    QString m_strRowTotal;
    QString m_strRowVat;
    int m_bStylesApplied = 0;
    int m_nRowCounter = 0;
    bool m_bUpdating = false;
};

class CVisaGridWnd : public CLineItemGridWnd {
    Q_OBJECT
  public:
    static const Layout kLayout;
    CVisaGridWnd(const LineItemGridContext& context, QWidget* parent);
};

class CMCGridWnd : public CLineItemGridWnd {
    Q_OBJECT
  public:
    static const Layout kLayout;
    CMCGridWnd(const LineItemGridContext& context, QWidget* parent);
};

// The dialog of a grid: Add row, Clear all, OK (the rows into the view's
// list) and Cancel.
class CLineItemGridDialog : public NXDialog {
    Q_OBJECT
  public:
    struct Ids {
        int grid, ok, cancel, idle, addRow, clearAll;
    };
    CLineItemGridDialog(int templateId, const Ids& ids, bool visa,
                        const LineItemGridContext& context, int* ignoreNextOk, QWidget* parent);
    CLineItemGridWnd* GetGrid() const { return m_pGrid; }
    void OnAddRow();
    void OnClearAll();
    void OnOkButton();
    void OnCancelButton();

  protected:
    bool OnInitDialog() override;
    bool OnDialogCommand(int id, int code) override;
    QWidget* CreateControl(const DlgItem& item, QWidget* parent) override;
    void OnOK() override {}
    void OnCancel() override { OnCancelButton(); }

  private:
    Ids m_ids;
    bool m_bVisa;
    LineItemGridContext m_ctx;
    int* m_pIgnoreNextOk;
    CLineItemGridWnd* m_pGrid = nullptr;
};

class CVisaGridDialog : public CLineItemGridDialog {
    Q_OBJECT
  public:
    static int s_bIgnoreNextOk;
    CVisaGridDialog(QWidget* parent, const LineItemGridContext& context);
};

class CMCGridDialog : public CLineItemGridDialog {
    Q_OBJECT
  public:
    static int s_bIgnoreNextOk;
    CMCGridDialog(QWidget* parent, const LineItemGridContext& context);
};

}  // namespace nvx
