#pragma once

#include "platform/print_setup_dialog.h"
#include "platform/printer_system.h"

#include <QHash>
#include <functional>

// One scripted printer: its current values (none = the driver does not report it) and the values it
// accepts for each property.
struct FakePrinter {
    QString name;
    QString driver = QStringLiteral("FakeDriver");
    QString port = QStringLiteral("USB001:");
    QList<AcceptedPaper> papers;
    bool acceptsUserSize = true;
    QSizeF pageTwips;
    QHash<PrinterProperty, std::optional<int>> values;
    QHash<PrinterProperty, QList<int>> accepts;

    // An A4 printer accepting Letter, A4 and A5, both orientations, bins 1 and 7, 300/600 dpi, colour,
    // simplex and both duplex modes, at 100 %.
    static FakePrinter standard(const QString& name);
};

inline constexpr double A4WidthTwips = 210 * 1440 / 25.4;
inline constexpr double A4HeightTwips = 297 * 1440 / 25.4;

class FakePrinterSystem : public PrinterSystem {
public:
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
    // The paper travels as "WxHmm": a size one of the printer's papers has selects that paper, any other
    // is a user-defined size.
    PrinterSelection selection() override;
    bool select(const PrinterSelection& selection) override;

    FakePrinter* printer() {
        return current >= 0 && current < printers.size() ? &printers[current] : nullptr;
    }

    QList<FakePrinter> printers;
    int current = -1;
    int paperQueries = 0;
    // Every property step tried, accepted or not, and every selection applied.
    QList<std::pair<PrinterProperty, int>> attempts;
    QList<PrinterSelection> selections;
};

// Answers the print-setup dialog as a person would: by default confirms without changes.
class FakePrintSetupDialog : public PrintSetupDialogService {
public:
    bool exec(quint32 flags, PrinterSelection& selection) override;

    std::function<bool(PrinterSelection&)> answer = [](PrinterSelection&) { return true; };
    struct Call {
        quint32 flags;
        PrinterSelection selection;
    };
    QList<Call> calls;
};
