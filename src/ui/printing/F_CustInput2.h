#pragma once

#include "platform/printer_system.h"
#include "printing/run_resume.h"
#include "ui/printing/PrintWindow.h"

#include <QPointer>
#include <memory>

namespace Ui {
class F_CustInput2;
}
class F_CustInput;

// The partial print window: prints the rows from-row to to-row, counted from the grid's current row.
// The label itself is prepared in the continuous print window, which holds the record being printed.
class F_CustInput2 : public PrintWindow {
    Q_OBJECT
public:
    explicit F_CustInput2(WindowRegistry& registry);
    ~F_CustInput2() override;

    bool Form_Load() override;
    // Sets the window to go on with a run that ended abnormally: the grid at its first row not printed,
    // the rows to its end (at most a run's cap), and the next print going on under that run (its printer,
    // adjustments, budget and label numbers), stepping over the rows it printed.
    void goOnWith(const ResumePlan& plan);

protected:
    void run() override;
    void followRecord(qint64 row) override;

private:
    F_CustInput* holder();
    // After a run: the status line, the messages, and the window closed when everything was printed
    // (`reachedLimit`: the run stopped at its budget or its 300th row, before the last row typed).
    void showRunEnd(const PrintRunEnd& end, bool reachedLimit, qint64 base);
    // The printer current before a run that went on with an unfinished one, made current again.
    void restorePrinterAfter(PrinterSystem* printers, const PrinterSelection& before);

    std::unique_ptr<Ui::F_CustInput2> ui;
    std::optional<ResumePlan> m_resume;
};
