#pragma once

#include "printing/barcode.h"
#include "printing/label_holder.h"
#include "printing/print_window.h"

#include <memory>

namespace Ui {
class F_CustInput;
}

// The continuous print window: shows the selected records and prints one label per record, from the
// first, until the records end, the window's budget of 300 labels is used up or the user cancels.
// It is also the label data holder every run writes its current record into.
class F_CustInput : public PrintWindow, public LabelHolder {
    Q_OBJECT
public:
    explicit F_CustInput(WindowRegistry& registry);
    ~F_CustInput() override;

    bool Form_Load() override;

    // The holder's fields, written by whichever run is printing.
    LabelInputs labelInputs() const override;
    void setRemainingCount(const QString& count) override;
    int remainingCount() const;
    void setRecordFields(const QStringList& fields);
    void setBarcode(const QString& code, BarcodeImage image);
    void setSequenceNumber(int number);
    void setPrintAdjustments(const QString& size1, const QString& size2, const QString& size3);

    short maxLabelsPerRun() const { return m_maxLabelsPerRun; }

protected:
    void run() override;
    void cancelRun() override { setRemainingCount(QStringLiteral("1")); }

private:
    std::unique_ptr<Ui::F_CustInput> ui;
    BarcodeImage m_picture2;
    short m_maxLabelsPerRun = MaxLabelsPerRun;
};
