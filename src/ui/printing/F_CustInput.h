#pragma once

#include "printing/barcode.h"
#include "ui/printing/PrintWindow.h"
#include "ui/printing/print_run_texts.h"

#include <QStringList>
#include <memory>

namespace Ui {
class F_CustInput;
}

// The continuous print window: shows the selected records and prints one label per record, from the
// first, until the records end, the window's budget of 300 labels is used up or the user cancels.
// It also shows the record being printed by either run, in its hidden holder boxes.
class F_CustInput : public PrintWindow {
    Q_OBJECT
public:
    explicit F_CustInput(WindowRegistry& registry);
    ~F_CustInput() override;

    bool Form_Load() override;

    short maxLabelsPerRun() const { return m_maxLabelsPerRun; }

    // What the holder boxes show of the run in progress.
    void showRecordFields(const QStringList& fields) override;
    void showBarcode(const QString& code, const BarcodeImage& image) override;
    void showSequenceNumber(qint64 number) override;
    void showRemainingCount(int count) override;
    // The adjustments another window read, shown and printed with here.
    void setPrintAdjustments(const PrintWindowSettings& from);

protected:
    void run() override;
    void showEvent(QShowEvent* event) override;

private:
    // The state the holder boxes show; showHolder() writes all of them from it.
    struct HolderState {
        QStringList fields{QString(), QString(), QString(), QString()};
        QString code;
        qint64 sequence = 0;
        std::optional<int> remaining;
    };
    void showHolder();

    std::unique_ptr<Ui::F_CustInput> ui;
    HolderState m_holder;
    short m_maxLabelsPerRun = MaxLabelsPerRun;
    // The grid is filled when the window is first shown.
    bool m_recordsOnShow = false;
};
