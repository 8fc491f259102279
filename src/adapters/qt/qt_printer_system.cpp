#include "adapters/qt/qt_printer_system.h"

#include "adapters/cups/queue_facts.h"
#include "common/units.h"
#include "printing/printer_texts.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

QSizeF TwipsOf(const QPageSize& size) {
    const QSizeF mm = size.size(QPageSize::Millimeter);
    return {MillimetresToTwips(mm.width()), MillimetresToTwips(mm.height())};
}

// A page size without a standard code counts as user-defined, so that its width and height travel with it.
int PaperCodeOf(const QPageSize& size) {
    const int code = size.windowsId();
    return code > 0 ? code : PaperCodes::UserDefined;
}

std::optional<int> DuplexCode(QPrinter::DuplexMode mode) {
    switch (mode) {
    case QPrinter::DuplexNone:
        return 1;
    case QPrinter::DuplexAuto:
    case QPrinter::DuplexLongSide:
        return 2;
    case QPrinter::DuplexShortSide:
        return 3;
    }
    return std::nullopt;
}

#ifdef Q_OS_WIN
// Qt's paper sources and the platform's bin codes.
constexpr std::pair<QPrinter::PaperSource, int> BinCodes[] = {
    {QPrinter::OnlyOne, 1},      {QPrinter::Lower, 2},          {QPrinter::Middle, 3},
    {QPrinter::Manual, 4},       {QPrinter::Envelope, 5},       {QPrinter::EnvelopeManual, 6},
    {QPrinter::Auto, 7},         {QPrinter::Tractor, 8},        {QPrinter::SmallFormat, 9},
    {QPrinter::LargeFormat, 10}, {QPrinter::LargeCapacity, 11}, {QPrinter::Cassette, 14},
    {QPrinter::FormSource, 15},
};
#endif

// Puts the paper on the printer, portrait. The label is laid out on what the driver prints of it: its
// printable area for that paper (a PPD's ImageableArea, or for a custom size its HWMargins; a driverless
// printer's margins, which its description carries), as a full page whose margins mark the label's area
// (LabelArea). A driver that prints its whole page has none, and the label starts at the sheet's corner.
bool SetPaper(QPrinter& printer, const QPageSize& size) {
    if (!size.isValid())
        return false;
    QPageLayout layout(size, QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter);
    layout.setMode(QPageLayout::FullPageMode);
    (void)printer.setPageLayout(layout);
    // The least margins Qt read from the driver for this paper, in millimetres whatever its units.
    QPageLayout driver = printer.pageLayout();
    driver.setMode(QPageLayout::StandardMode);
    (void)driver.setMargins(driver.minimumMargins());
    layout.setMargins(driver.margins(QPageLayout::Millimeter));
    (void)printer.setPageLayout(layout);
    const QPageLayout taken = printer.pageLayout();
    return taken.mode() == QPageLayout::FullPageMode && taken.orientation() == QPageLayout::Portrait &&
           SamePaperSize(taken.pageSize().size(QPageSize::Millimeter), size.size(QPageSize::Millimeter));
}

// The paper the queue's driver names so ("62mm", "w162h90"), as Qt knows it for the queue.
std::optional<QPageSize> DriverPaper(const QPrinter& printer, const QString& name) {
    const QList<QPageSize> sizes = QPrinterInfo(printer).supportedPageSizes();
    for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (const QPageSize& size : sizes)
            if (size.key().compare(name.trimmed(), cs) == 0)
                return size;
    return std::nullopt;
}

bool SetPaper(QPrinter& printer, const QueuePaper& paper) {
    return SetPaper(printer, QPageSize(paper.millimetres, QPageSize::Millimeter,
                                       QString::fromUtf8(paper.name), QPageSize::ExactMatch));
}

} // namespace

Status ApplyQueueDefaults(QPrinter& printer) {
    const QString queue = printer.printerName();
    const std::optional<QueueFacts> facts = ReadQueueFacts(queue);
    if (!facts)
        return Status::failure(QueueUnreadableText(queue));
    if (!facts->unlike.isEmpty())
        return Status::failure(ClassMembersDifferText(queue, facts->unlike.value(0), facts->unlike.value(1)));
    // The queue's own default never stops a run: a name Qt cannot place is the driver's own default page,
    // which Qt knows by the driver's name for it.
    if (!facts->defaultPaper.name.isEmpty() && !SetPaper(printer, facts->defaultPaper))
        (void)SetPaper(printer, QPrinterInfo(printer).defaultPageSize());
    if (facts->resolution > 0)
        printer.setResolution(facts->resolution);
    return {};
}

Status ApplyPrinterSelection(QPrinter& printer, const PrinterSelection& selection) {
    if (!selection.queue.isEmpty()) {
        if (QPrinterInfo::printerInfo(selection.queue).isNull())
            return Status::failure(UnknownQueueText(selection.queue));
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setPrinterName(selection.queue);
        if (Status defaults = ApplyQueueDefaults(printer); !defaults)
            return defaults;
    }
    // A refused paper is reported, and the rest of the selection still applied.
    Status applied;
    if (!selection.paper.isEmpty()) {
        // The driver's own name first: its "62x29mm" is its label of 62.09 x 28.93 mm, not a custom size.
        const std::optional<QPageSize> own = DriverPaper(printer, selection.paper);
        const std::optional<QueuePaper> paper = own ? std::nullopt : PaperNamed(selection.paper);
        if (own ? !SetPaper(printer, *own) : !paper || !SetPaper(printer, *paper))
            applied = Status::failure(UnknownPaperText(selection.paper));
    }
    if (selection.orientation == 1 || selection.orientation == 2) {
        const auto orientation = selection.orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait;
        if (!printer.setPageOrientation(orientation) && applied)
            applied = Status::failure(OrientationRefusedText());
    }
    if (selection.resolution > 0 && selection.resolution != printer.resolution()) {
        // A label printer's driver prints the dots it is given at its own resolution: at another, every
        // bar and text would come out scaled. Only a queue that takes PDF renders at the one chosen.
        const std::optional<QueueFacts> facts =
            printer.printerName().isEmpty() ? std::nullopt : ReadQueueFacts(printer.printerName());
        if (!facts || facts->document == QueueDocument::Pdf || facts->resolution <= 0)
            printer.setResolution(selection.resolution);
        else
            printer.setResolution(facts->resolution);
    }
    if (selection.copies > 0)
        printer.setCopyCount(selection.copies);
    return applied;
}

PrinterSelection SelectionOf(const QPrinter& printer) {
    const QPageLayout layout = printer.pageLayout();
    const QSizeF mm = layout.pageSize().size(QPageSize::Millimeter);
    // The queue's own name for the paper when it is one; otherwise its size, which every queue takes.
    QString paper = layout.pageSize().key();
    const std::optional<QPageSize> own = DriverPaper(printer, paper);
    const std::optional<QueuePaper> named = PaperNamed(paper);
    if (!(own && SamePaperSize(own->size(QPageSize::Millimeter), mm)) &&
        !(named && SamePaperSize(named->millimetres, mm)))
        paper = QStringLiteral("%1x%2mm").arg(mm.width(), 0, 'g', 6).arg(mm.height(), 0, 'g', 6);
    return {printer.printerName(), paper, printer.resolution(), printer.copyCount(),
            layout.orientation() == QPageLayout::Landscape ? 2 : 1};
}

QtPrinterSystem::QtPrinterSystem(std::shared_ptr<QPrinter> printer)
    : m_shared(std::move(printer)), m_printer(*m_shared) {
    // The application's printer starts on the default queue with that queue's own paper, not Qt's A4. A
    // queue that does not answer keeps Qt's choice; its runs report the printer's failure.
    if (hasPrinter())
        (void)ApplyQueueDefaults(m_printer);
}
QtPrinterSystem::QtPrinterSystem(QPrinter& printer) : m_printer(printer) {}

QStringList QtPrinterSystem::installedPrinters() {
    return QPrinterInfo::availablePrinterNames();
}

bool QtPrinterSystem::hasPrinter() {
    return m_printer.outputFormat() == QPrinter::NativeFormat && !m_printer.printerName().isEmpty();
}

QString QtPrinterSystem::currentPrinter() {
    return hasPrinter() ? m_printer.printerName() : QString();
}

bool QtPrinterSystem::makeCurrent(int index) {
    const QStringList names = installedPrinters();
    if (index < 0 || index >= names.size())
        return false;
    const QString& name = names[index];
    // Choosing the printer already current keeps its settings, as the print runs rely on.
    if (hasPrinter() && m_printer.printerName() == name)
        return true;
    // Another printer prints on its own default paper until the user chooses one: the same selection the
    // command line makes. A queue that does not answer keeps Qt's choice; its runs report the failure.
    (void)ApplyPrinterSelection(m_printer, {name});
    return hasPrinter() && m_printer.printerName() == name;
}

PrinterSelection QtPrinterSystem::selection() {
    return hasPrinter() ? SelectionOf(m_printer) : PrinterSelection{};
}

bool QtPrinterSystem::select(const PrinterSelection& selection) {
    if (selection.queue.isEmpty() && !hasPrinter())
        return false;
    return ApplyPrinterSelection(m_printer, selection).ok();
}

std::optional<QString> QtPrinterSystem::driverName() {
    if (!hasPrinter())
        return std::nullopt;
    return QPrinterInfo(m_printer).makeAndModel();
}

std::optional<QString> QtPrinterSystem::port() {
    if (!hasPrinter())
        return std::nullopt;
    return QPrinterInfo(m_printer).location();
}

const QList<AcceptedPaper>& QtPrinterSystem::paperList() {
    const QString name = m_printer.printerName();
    if (m_paperListValid && m_paperListPrinter == name)
        return m_paperList;
    m_paperList.clear();
    for (const QPageSize& size : QPrinterInfo(m_printer).supportedPageSizes()) {
        const int code = size.windowsId();
        // The queue's papers without a standard code (a label printer's labels) go by the queue's names.
        if (code < 1 || code == PaperCodes::UserDefined) {
            if (!size.key().isEmpty())
                m_paperList.append({PaperCodes::UserDefined, TwipsOf(size), size.key()});
            continue;
        }
        if (code > 1024)
            continue;
        const bool known = std::any_of(m_paperList.cbegin(), m_paperList.cend(), [&](const AcceptedPaper& p) {
            return p.code == code && p.name.isEmpty();
        });
        if (!known)
            m_paperList.append({code, TwipsOf(size)});
    }
    std::stable_sort(m_paperList.begin(), m_paperList.end(),
                     [](const AcceptedPaper& a, const AcceptedPaper& b) { return a.code < b.code; });
    m_paperListPrinter = name;
    m_paperListValid = true;
    return m_paperList;
}

QList<AcceptedPaper> QtPrinterSystem::acceptedPaperSizes() {
    if (!hasPrinter())
        return {};
    return paperList();
}

std::optional<int> QtPrinterSystem::property(PrinterProperty which) {
    if (!hasPrinter())
        return std::nullopt;
    switch (which) {
    case PrinterProperty::PaperSize:
        return PaperCodeOf(m_printer.pageLayout().pageSize());
    case PrinterProperty::Orientation:
        return m_printer.pageLayout().orientation() == QPageLayout::Landscape ? 2 : 1;
    case PrinterProperty::PaperBin: {
#ifdef Q_OS_WIN
        const QPrinter::PaperSource source = m_printer.paperSource();
        if (m_printer.supportedPaperSources().contains(source))
            for (const auto& [qt, code] : BinCodes)
                if (qt == source)
                    return code;
#endif
        // Elsewhere Qt cannot tell which bins a driver has.
        return std::nullopt;
    }
    case PrinterProperty::PrintQuality:
        return m_printer.resolution();
    case PrinterProperty::ColourMode:
        return m_printer.colorMode() == QPrinter::Color ? 2 : 1;
    case PrinterProperty::Duplex:
        return DuplexCode(m_printer.duplex());
    case PrinterProperty::Scale:
        return 100; // Qt always prints at full size
    }
    return std::nullopt;
}

bool QtPrinterSystem::setProperty(PrinterProperty which, int value) {
    if (!hasPrinter())
        return false;
    switch (which) {
    case PrinterProperty::PaperSize: {
        // A user-defined size is set with its width and height; the bare code only keeps one in force.
        if (value == PaperCodes::UserDefined)
            return property(PrinterProperty::PaperSize) == PaperCodes::UserDefined;
        for (const QPageSize& size : QPrinterInfo(m_printer).supportedPageSizes())
            if (size.windowsId() == value)
                return m_printer.setPageSize(size);
        return false;
    }
    case PrinterProperty::Orientation:
        if (value != 1 && value != 2)
            return false;
        return m_printer.setPageOrientation(value == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
    case PrinterProperty::PaperBin:
#ifdef Q_OS_WIN
        for (const auto& [qt, code] : BinCodes)
            if (code == value && m_printer.supportedPaperSources().contains(qt)) {
                m_printer.setPaperSource(qt);
                return m_printer.paperSource() == qt;
            }
#endif
        return false;
    case PrinterProperty::PrintQuality: {
        if (value <= 0)
            return false;
        const QList<int> supported = QPrinterInfo(m_printer).supportedResolutions();
        if (!supported.contains(value) && value != m_printer.resolution())
            return false;
        m_printer.setResolution(value);
        return m_printer.resolution() == value;
    }
    case PrinterProperty::ColourMode: {
        if (value != 1 && value != 2)
            return false;
        const QPrinter::ColorMode mode = value == 2 ? QPrinter::Color : QPrinter::GrayScale;
        if (!QPrinterInfo(m_printer).supportedColorModes().contains(mode))
            return false;
        m_printer.setColorMode(mode);
        return m_printer.colorMode() == mode;
    }
    case PrinterProperty::Duplex: {
        const QPrinter::DuplexMode mode = value == 1   ? QPrinter::DuplexNone
                                          : value == 2 ? QPrinter::DuplexLongSide
                                          : value == 3 ? QPrinter::DuplexShortSide
                                                       : QPrinter::DuplexAuto;
        if (value < 1 || value > 3 || !QPrinterInfo(m_printer).supportedDuplexModes().contains(mode))
            return false;
        m_printer.setDuplex(mode);
        return m_printer.duplex() == mode;
    }
    case PrinterProperty::Scale:
        return value == 100;
    }
    return false;
}

std::optional<QSizeF> QtPrinterSystem::pageSizeTwips() {
    if (!hasPrinter())
        return std::nullopt;
    return TwipsOf(m_printer.pageLayout().pageSize());
}

bool QtPrinterSystem::setUserPageSizeTwips(const QSizeF& twips) {
    if (!hasPrinter() || !(twips.width() > 0) || !(twips.height() > 0))
        return false;
    const QSizeF mm(TwipsToMillimetresExact(twips.width()), TwipsToMillimetresExact(twips.height()));
    const QPageSize size(mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    return size.isValid() && m_printer.setPageSize(size);
}
