#pragma once

#include "platform/printer_system.h"

#include <memory>

class QPrinter;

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
