#pragma once

#include "platform/printer_system.h"

#include "common/result.h"

#include <memory>

class QPrinter;

// Puts the printer on the selection: the queue, the paper named (or the queue's own default paper, with
// no margins, as label printers print to the edge), the resolution (or the queue's default) and copies.
// The error is the user's message. A printer without a queue (a PDF file) keeps its paper unless one is
// named.
Status ApplyPrinterSelection(QPrinter& printer, const PrinterSelection& selection);
// What the printer is set to, as a selection that ApplyPrinterSelection puts back.
PrinterSelection SelectionOf(const QPrinter& printer);
// Only the paper and resolution of the selection, on the printer's current queue.
Status ApplyQueueDefaults(QPrinter& printer);

// The printer system over Qt's printer list and a QPrinter: the one the application prints on (shared
// with its print surfaces), or one the caller keeps alive.
class QtPrinterSystem : public PrinterSystem {
public:
    explicit QtPrinterSystem(std::shared_ptr<QPrinter> printer);
    explicit QtPrinterSystem(QPrinter& printer);

    QStringList installedPrinters() override;
    QString currentPrinter() override;
    bool makeCurrent(int index) override;
    std::optional<QString> driverName() override;
    std::optional<QString> port() override;
    std::optional<int> property(PrinterProperty which) override;
    bool setProperty(PrinterProperty which, int value) override;
    std::optional<QSizeF> pageSizeTwips() override;
    bool setUserPageSizeTwips(const QSizeF& twips) override;
    QList<AcceptedPaper> acceptedPaperSizes() override;
    PrinterSelection selection() override;
    bool select(const PrinterSelection& selection) override;

private:
    bool hasPrinter();
    // The driver's paper list is asked once per printer and kept.
    const QList<AcceptedPaper>& paperList();

    std::shared_ptr<QPrinter> m_shared;
    QPrinter& m_printer;
    QString m_paperListPrinter;
    QList<AcceptedPaper> m_paperList;
    bool m_paperListValid = false;
};
