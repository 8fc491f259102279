#pragma once

#include "printing/barcode.h"
#include "printing/label_holder.h"
#include "printing/print_run.h"
#include "shell/window_registry.h"

#include <memory>

namespace Ui {
class F_CustInput;
}
class RecordSource;
class RecordGrid;

// The continuous print window: shows the selected records and prints one label per record, from the
// first, until the records end, the window's budget of 300 labels is used up or the user cancels.
// It is also the label data holder every run writes its current record into.
class F_CustInput : public AppWindow, public LabelHolder {
    Q_OBJECT
public:
    explicit F_CustInput(WindowRegistry& registry);
    ~F_CustInput() override;

    bool Form_Load() override;
    void Command3_Click();
    void 閉じる_Click();

    // The holder's fields, written by whichever run is printing.
    LabelInputs labelInputs() const override;
    void setRemainingCount(const QString& count) override;
    int remainingCount() const;
    void setRecordFields(const QStringList& fields);
    void setBarcode(const QString& code, BarcodeImage image);
    void setSequenceNumber(int number);
    void setPrintAdjustments(const QString& size1, const QString& size2, const QString& size3);

    short maxLabelsPerRun() const { return m_maxLabelsPerRun; }
    bool running() const { return m_running; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The run's steps after the printer is settled; false when it ended with an error (already shown).
    void run();
    void runError(const QString& description);
    void bar_disp();
    void showSettings(const PrintWindowSettings& settings);
    void setRunning(bool running);

    std::unique_ptr<Ui::F_CustInput> ui;
    std::unique_ptr<RecordSource> m_gridSource;
    std::unique_ptr<RecordGrid> m_grid;
    BarcodeImage m_picture2;
    BarcodeParams m_barParams;
    short m_maxLabelsPerRun = MaxLabelsPerRun;
    bool m_running = false;
};
