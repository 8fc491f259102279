#pragma once

#include "printing/barcode.h"
#include "printing/print_run.h"
#include "shell/window_registry.h"

#include <QPointer>
#include <memory>

namespace Ui {
class F_CustInput2;
}
class F_CustInput;
class RecordSource;
class RecordGrid;

// The partial print window: prints the rows from-row to to-row, counted from the grid's current row.
// The label itself is prepared in the continuous print window, which holds the record being printed.
class F_CustInput2 : public AppWindow {
    Q_OBJECT
public:
    explicit F_CustInput2(WindowRegistry& registry);
    ~F_CustInput2() override;

    bool Form_Load() override;
    void Command3_Click();
    void 閉じる_Click();

    int RowNumber = 1;
    int SequenceNumber = 1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void run();
    void runError(const QString& description);
    void closeRecords();
    void bar_disp();
    F_CustInput* holder();

    std::unique_ptr<Ui::F_CustInput2> ui;
    std::unique_ptr<RecordSource> m_source;
    std::unique_ptr<RecordGrid> m_grid;
    BarcodeParams m_barParams;
    bool m_running = false;
};
