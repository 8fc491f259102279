/*
 * Sets up and tears down printer queues on the test's CUPS scheduler that print to local
 * listeners, and turns what those listeners received back into label images. Each queue type
 * builds itself in its constructor through lpadmin (and, for the driverless kind, also through
 * lprint and ipptool). It records in created whether that worked and in problem why not, and its
 * destructor removes what it made. LabelPrinterOfKind picks one type from a kind string, copies
 * its name and outcome, and decodes the listeners' jobs as QL raster or as ZPL to match.
 * sheetOffset lines a QL label up with its rendered sheet.
 */
#include "support/label_queues.h"

#include "support/brother_raster.h"
#include "support/cups_queue.h"
#include "support/zpl_decoder.h"
#include "support/zpl_listener.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>
#include <QUuid>
#include <cstdlib>

namespace {

QString UniqueName(const QString& prefix) {
    // Ten hex digits of a fresh UUID keep queues made by tests running side by side from sharing a
    // name.
    return prefix + QUuid::createUuid().toString(QUuid::Id128).left(10);
}

QString SocketDevice(int port) {
    // A raw socket device URI on the loopback address, where the test's listener accepts the job.
    return QStringLiteral("socket://127.0.0.1:%1").arg(port);
}

// Runs a program as this user: its exit status 0 and what it wrote, or the reason it failed.
bool Run(const QString& program, const QStringList& args, const QProcessEnvironment& env, QString& output) {
    QProcess p;
    p.setProcessEnvironment(env);
    // With standard input on the null device, a program that reads input gets end-of-file at once
    // instead of waiting.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    // Success needs a finish within 30 s, a normal exit and status 0; a crash or a timeout counts
    // as failure.
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    // Standard error is appended to standard output, so a failing tool's message reaches the
    // caller.
    output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    if (output.isEmpty() && !ok)
        output = p.errorString();
    return ok;
}

// The test scheduler's name for the P-touch/QL driver's QL-800 description, empty when it has none.
QString QlPpdName() {
    QString out;
    if (!Run("lpinfo", {"-m"}, QProcessEnvironment::systemEnvironment(), out))
        return {};
    for (const QString& line : out.split('\n')) {
        // Each line of lpinfo -m begins with the driver name followed by a space, so the first
        // space-separated field is that name.
        if (line.contains(QLatin1String("/Brother-QL-800-ptouch-ql.ppd ")))
            return line.section(' ', 0, 0);
    }
    return {};
}

// The label printer application started by scripts/services/lprint: its folder, port and system URI.
struct LprintService {
    // Read from the environment when the struct is made; running() needs all three to be
    // non-empty.
    QString state = qEnvironmentVariable("TAGMILL_LPRINT_STATE");
    QString port = qEnvironmentVariable("TAGMILL_LPRINT_PORT");
    QString systemUri = qEnvironmentVariable("TAGMILL_LPRINT_URI");

    bool running() const { return !state.isEmpty() && !port.isEmpty() && !systemUri.isEmpty(); }
    // lprint's commands as the service script runs them: nothing outside the service's folder.
    QProcessEnvironment environment() const {
        // HOME, the data folder, SNAP_COMMON and the temporary folder all point under state, so
        // lprint's commands read and write there.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", state);
        env.insert("XDG_DATA_HOME", state);
        env.insert("SNAP_COMMON", state);
        env.insert("TMPDIR", state + "/tmp");
        return env;
    }
    QString printerUri(const QString& printer) const {
        return QStringLiteral("ipp://127.0.0.1:%1/ipp/print/%2").arg(port, printer);
    }
};

// Sends one request of an ipptool test (its body, between braces) to `uri`: its verbose answer, empty when
// it failed.
QString IppRequest(const LprintService& service, const QString& uri, const QByteArray& body,
                   const QStringList& variables = {}) {
    // The file holds one ipptool test: the operation attributes every request needs, the caller's
    // body, and an expected status of successful-ok, so any other status makes ipptool fail and
    // this function return empty.
    QTemporaryFile test;
    if (!test.open() ||
        test.write("{\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
                   " ATTR naturalLanguage attributes-natural-language en\n" +
                   body + " STATUS successful-ok\n}\n") < 0 ||
        !test.flush())
        return {};
    QStringList args;
    // Each "name=value" is passed with -d and can be used in the body as $name, the way the
    // destructor uses $id.
    for (const QString& variable : variables)
        args << "-d" << variable;
    QString out;
    // -t runs the file as a test and -v prints the answer's attributes, which LprintPrinterId
    // searches.
    return Run("ipptool", args + QStringList{"-tv", uri, test.fileName()}, service.environment(), out)
               ? out
               : QString();
}

// The number lprint gave a printer (0: none). The printer's own printer-id is always 0 in this lprint; the
// system's list of printers has the right one.
int LprintPrinterId(const LprintService& service, const QString& printer) {
    // Asks the system for its configured printers; $uri stands for the URI the request is sent to.
    const QString answer = IppRequest(service, service.systemUri,
                                      "OPERATION Get-System-Attributes\n ATTR uri system-uri $uri\n"
                                      " ATTR keyword requested-attributes system-configured-printers\n");
    // Takes the printer-id that comes before this printer's name within one brace-delimited entry;
    // the escaped name must end at a space or brace, so tagmill_l1 does not match tagmill_l12.
    const QRegularExpression entry(QStringLiteral("printer-id=(\\d+) [^}]*printer-name=%1[ }]")
                                       .arg(QRegularExpression::escape(printer)));
    const QRegularExpressionMatch m = entry.match(answer);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace

BrotherQlQueue::BrotherQlQueue(int port) : name(UniqueName("Tagmill_B")) {
    const QString ppd = QlPpdName();
    // Without that driver's description no queue is added, and problem says why.
    if (ppd.isEmpty()) {
        problem = "the test scheduler has no Brother QL-800 driver (printer-driver-ptouch)";
        return;
    }
    // -E enables the queue and lets it accept jobs; page size and resolution become the queue's
    // defaults.
    created =
        RunCupsCommand("lpadmin", {"-p", name, "-E", "-v", SocketDevice(port), "-m", ppd, "-o",
                                   "PageSize=62x29mm", "-o", QStringLiteral("Resolution=%1dpi").arg(Dpi)});
    if (!created)
        problem = "lpadmin did not add the queue for " + ppd;
}

BrotherQlQueue::~BrotherQlQueue() {
    RunCupsCommand("lpadmin", {"-x", name});
}

DriverlessZplQueue::DriverlessZplQueue(int port)
    : name(UniqueName("Tagmill_D")), printer(UniqueName("tagmill_l")) {
    const LprintService service;
    // Without the service's three environment values no printer or queue is made.
    if (!service.running()) {
        problem = "the label printer application is not running (scripts/services/lprint)";
        return;
    }
    QString out;
    // The printer is added to lprint first, pointed at the listener with labels of that size
    // loaded, so the driverless queue has a printer to ask.
    if (!Run("lprint",
             {"add", "-u", service.systemUri, "-d", printer, "-m", "zpl_2inch-203dpi-dt", "-v",
              SocketDevice(port), "-o", "media-ready=oe_2.25x1.25-label_2.25x1.25in"},
             service.environment(), out)) {
        problem = "lprint add: " + out;
        return;
    }
    // The id is read from the system's printer list, the answer that carries the right one.
    m_printerId = LprintPrinterId(service, printer);
    if (m_printerId <= 0) {
        problem = "lprint does not list the printer " + printer;
        return;
    }
    // cupsd asks the printer what it takes and writes the queue's description from the answer.
    if (!RunCupsCommand("lpadmin",
                        {"-p", name, "-E", "-m", "everywhere", "-v", service.printerUri(printer)})) {
        problem = "lpadmin did not add the driverless queue for " + service.printerUri(printer);
        return;
    }
    QElapsedTimer timer;
    timer.start();
    // Polls every 100 ms for up to 30 s until lpoptions shows an IPP Everywhere description, so
    // created waits for that description and not just for lpadmin.
    while (!created && timer.elapsed() < 30000) {
        Run("lpoptions", {"-p", name}, QProcessEnvironment::systemEnvironment(), out);
        created = out.contains(QLatin1String("IPP Everywhere"));
        if (!created)
            QThread::msleep(100);
    }
    if (!created)
        problem = "the driverless queue got no description: " + out;
}

DriverlessZplQueue::~DriverlessZplQueue() {
    // The CUPS queue is removed first, then lprint's printer by its id.
    RunCupsCommand("lpadmin", {"-x", name});
    // lprint's own delete command asks the printer for its number, which is always 0 here.
    const LprintService service;
    // With no id, lprint never listed the printer, so nothing is deleted there.
    if (m_printerId <= 0 || !service.running())
        return;
    // The id reaches the request through -d id=N; an empty answer means the request failed and the
    // printer stays on lprint.
    if (IppRequest(service, service.systemUri,
                   "OPERATION Delete-Printer\n ATTR uri system-uri $uri\n ATTR integer printer-id $id\n",
                   {QStringLiteral("id=%1").arg(m_printerId)})
            .isEmpty())
        qWarning("lprint kept the printer %s", qPrintable(printer));
}

ZplQueueClass::ZplQueueClass(int firstPort, int secondPort) : name(UniqueName("Tagmill_K")) {
    // Each member is its own sample ZPL queue on one port; the loop stops at the first failure,
    // leaving created false.
    for (const int port : {firstPort, secondPort}) {
        const QString member = UniqueName("Tagmill_M");
        if (!RunCupsCommand(
                "lpadmin", {"-p", member, "-E", "-v", SocketDevice(port), "-m", "drv:///sample.drv/zebra.ppd",
                            "-o", QStringLiteral("Resolution=%1dpi").arg(Dpi), "-o", "PageSize=w162h90"})) {
            problem = "lpadmin did not add the member " + member;
            return;
        }
        // A member is recorded as soon as it exists, so the destructor removes it even if joining
        // the class fails next.
        members.append(member);
        // lpadmin -c adds the member to the class, making the class if it does not exist yet.
        if (!RunCupsCommand("lpadmin", {"-p", member, "-c", name})) {
            problem = "lpadmin did not put " + member + " in the class " + name;
            return;
        }
    }
    // created needs the class both enabled and accepting jobs.
    created = RunCupsCommand("cupsenable", {name}) && RunCupsCommand("cupsaccept", {name});
    if (!created)
        problem = "the class " + name + " could not be enabled";
}

ZplQueueClass::~ZplQueueClass() {
    // The class is removed before its members.
    RunCupsCommand("lpadmin", {"-x", name});
    for (const QString& member : std::as_const(members))
        RunCupsCommand("lpadmin", {"-x", member});
}

ZplSampleQueue::ZplSampleQueue(int port, int dpi) : name(UniqueName("Tagmill_S")) {
    // One member's worth of what ZplQueueClass makes, but at the given resolution.
    created = RunCupsCommand("lpadmin",
                             {"-p", name, "-E", "-v", SocketDevice(port), "-m", "drv:///sample.drv/zebra.ppd",
                              "-o", QStringLiteral("Resolution=%1dpi").arg(dpi), "-o", "PageSize=w162h90"});
    if (!created)
        problem = "lpadmin did not add the sample ZPL queue " + name;
}

ZplSampleQueue::~ZplSampleQueue() {
    RunCupsCommand("lpadmin", {"-x", name});
}

LabelPrinterOfKind::LabelPrinterOfKind(const QString& kind, const ZplListener& first,
                                       const ZplListener& second)
    : m_first(first), m_second(second) {
    // Exactly one of the four queue pointers is set, and dpi(), sheetOffset and waitForLabels tell
    // the kinds apart by which one it is.
    if (kind == QLatin1String("ql")) {
        m_ql = std::make_unique<BrotherQlQueue>(first.port());
        name = m_ql->name;
        created = m_ql->created;
        problem = m_ql->problem;
    } else if (kind == QLatin1String("driverless")) {
        m_driverless = std::make_unique<DriverlessZplQueue>(first.port());
        name = m_driverless->name;
        created = m_driverless->created;
        problem = m_driverless->problem;
    } else if (kind.startsWith(QLatin1String("zpl"))) {
        // zpl300 gives 300 from the text after "zpl"; a kind with no number there gives 0.
        m_dpi = kind.mid(3).toInt();
        m_sample = std::make_unique<ZplSampleQueue>(first.port(), m_dpi);
        name = m_sample->name;
        created = m_sample->created;
        problem = m_sample->problem;
    } else {
        // Any kind not matched above, "class" included, gets a class over both listeners.
        m_class = std::make_unique<ZplQueueClass>(first.port(), second.port());
        name = m_class->name;
        created = m_class->created;
        problem = m_class->problem;
    }
}

int LabelPrinterOfKind::dpi() const {
    if (m_ql)
        return BrotherQlQueue::Dpi;
    if (m_driverless)
        return DriverlessZplQueue::Dpi;
    // A set m_sample means a "zpl…" kind, whose resolution came from the kind string.
    return m_sample ? m_dpi : ZplQueueClass::Dpi;
}

namespace {
// Dark dots in each column of an image.
QList<int> ColumnDarkCounts(const QImage& image) {
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    QList<int> counts(gray.width(), 0);
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            counts[x] += line[x] < 128;
    }
    return counts;
}
} // namespace

QPoint LabelPrinterOfKind::sheetOffset(const QImage& sheet, const QImage& printed) const {
    // Only the QL queue shifts the label; every other kind gives (0, 0).
    if (!m_ql)
        return {};
    // The QL's 720-dot head takes the sheet's right-hand dots, and its driver feeds the 8.4 pt it leaves
    // at each end blank instead of sending them. A sheet a fraction of a dot wider than whole dots is
    // rounded one way by the driver's Ghostscript and the other by the renderer of the test's page: the
    // head's first column is the one within two dots of that which lines the columns up.
    const QList<int> page = ColumnDarkCounts(sheet);
    const QList<int> head = ColumnDarkCounts(printed);
    // Tries the starting columns from sheet width − 722 to − 718, five in all, keeping the one
    // whose per-column dark counts differ least in total from the printed label's: a 1000-dot
    // sheet tries 278 to 282, and a tie keeps the earliest.
    int best = sheet.width() - 720;
    qint64 bestDifference = -1;
    for (int x = sheet.width() - 722; x <= sheet.width() - 718; ++x) {
        qint64 difference = 0;
        for (int c = 0; c < head.size(); ++c)
            difference += std::abs(head[c] - (c + x >= 0 && c + x < page.size() ? page[c + x] : 0));
        if (bestDifference < 0 || difference < bestDifference) {
            bestDifference = difference;
            best = x;
        }
    }
    // The vertical offset is always 35 dots.
    return {best, 35};
}

LabelPrinterOfKind::~LabelPrinterOfKind() = default;

QList<QImage> LabelPrinterOfKind::waitForLabels(int count) const {
    QElapsedTimer timer;
    timer.start();
    QList<QImage> labels;
    while (true) {
        // Every job is decoded afresh on each pass, so labels holds the full set received so far.
        labels.clear();
        // Both listeners' jobs count, because a class's members print to different ports.
        for (const ZplListener* listener : {&m_first, &m_second})
            for (const QByteArray& job : listener->jobs()) {
                // QL jobs are decoded as raster, all other kinds as ZPL.
                if (m_ql)
                    for (const BrotherPage& page : DecodeBrotherRaster(job))
                        labels << page.image;
                else
                    for (const ZplLabel& label : DecodeZpl(job))
                        labels << label.image;
            }
        // After 60 s fewer than count labels can come back, and more than count are returned as
        // they are; callers compare the size.
        if (labels.size() >= count || timer.elapsed() > 60000)
            return labels;
        QThread::msleep(100);
    }
}
