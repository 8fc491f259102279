/*
 * Reads what a print run needs of a CUPS queue. ReadQueueFacts connects to the scheduler and asks
 * for the queue's default media, default resolution and class members. For a class it folds the
 * member queues' facts into one; for a printer it lets a saved paper option override the media
 * default and reads the driver's PPD. PaperNamed turns the scheduler's media names, PPD size names
 * or "WxHmm" into millimetres. DocumentForPpd picks the document kind from the PPD's filter lines.
 * A class reads each of its members by calling ReadQueueFacts again.
 */
#include "adapters/cups/queue_facts.h"

#include "adapters/cups/ipp_request.h"

#include <QRegularExpression>
#include <QTemporaryFile>
#include <cmath>
#include <cups/cups.h>
#include <functional>
#include <iterator>
#include <memory>

namespace {

// The wait, in milliseconds, that httpConnect2 is given for the connection.
constexpr int TimeoutMsec = 5000;

// Connects to the server, port and encryption libcups is set to use; when the connection fails the
// wrapper is empty, and ReadQueueFacts gives nothing.
HttpConnection Connect() {
    return HttpConnection(
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, TimeoutMsec, nullptr));
}

// The driver's description as the scheduler serves it; empty when the queue has none.
QByteArray FetchPpd(http_t* http, const QByteArray& queue) {
    // The PPD goes through a temporary file because cupsGetFd writes to a descriptor. A file that
    // cannot be opened, or a queue with no PPD, gives an empty PPD, which DocumentForPpd reads as
    // Pdf.
    QTemporaryFile file;
    if (!file.open())
        return {};
    const QByteArray resource = "/printers/" + queue + ".ppd";
    if (cupsGetFd(http, resource.constData(), int(file.handle())) != HTTP_STATUS_OK)
        return {};
    // The file was written through its descriptor; seek(0) makes readAll start at its first byte.
    file.seek(0);
    return file.readAll();
}

// The queue's media-default and printer-resolution-default, and a class's members.
bool ReadDefaults(http_t* http, const QByteArray& queue, QueueFacts& facts) {
    IppMessage request = QueueRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, queue);
    if (!request)
        return false;
    // Only these three attributes are asked for. An answer that carries member-names makes
    // ReadQueueFacts treat the queue as a class.
    static const char* const wanted[] = {"media-default", "printer-resolution-default", "member-names"};
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(wanted)), nullptr, wanted);
    const IppMessage response = Ask(http, std::move(request), "/");
    if (!IppOk(AnswerStatus(response)))
        return false;
    // A media-default that PaperNamed does not know leaves defaultPaper as it was.
    if (ipp_attribute_t* media = ippFindAttribute(response.get(), "media-default", IPP_TAG_ZERO)) {
        if (const char* name = ippGetString(media, 0, nullptr))
            if (const std::optional<QueuePaper> paper = PaperNamed(QString::fromUtf8(name)))
                facts.defaultPaper = *paper;
    }
    if (ipp_attribute_t* res =
            ippFindAttribute(response.get(), "printer-resolution-default", IPP_TAG_RESOLUTION)) {
        int y = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        const int x = ippGetResolution(res, 0, &y, &units);
        // Only the x resolution is kept. A per-centimetre value is turned into dots per inch, for
        // example 118 × 2.54 = 299.72, which rounds to 300.
        facts.resolution = units == IPP_RES_PER_INCH ? x : int(std::lround(x * 2.54));
    }
    if (ipp_attribute_t* members = ippFindAttribute(response.get(), "member-names", IPP_TAG_NAME))
        for (int i = 0; i < ippGetCount(members); ++i)
            if (const char* member = ippGetString(members, i, nullptr))
                facts.members << QString::fromUtf8(member);
    return true;
}

// A class prints on whichever member is free: it takes its first member's facts, and notes a member whose
// paper or resolution differ from them.
std::optional<QueueFacts> ClassFacts(QueueFacts facts,
                                     const std::function<std::optional<QueueFacts>(const QString&)>& read) {
    // first holds the first member's facts. The loop gives nothing as soon as any member cannot be
    // read, so one member that does not answer makes the whole class give nothing.
    std::optional<QueueFacts> first;
    for (const QString& member : facts.members) {
        const std::optional<QueueFacts> own = read(member);
        if (!own)
            return std::nullopt;
        if (!first) {
            first = own;
            // unlike starts with the first member, so the first member that differs completes a
            // pair naming two members the class cannot print one layout on. The list stops growing
            // at two.
            facts.unlike = {member};
            continue;
        }
        if (facts.unlike.size() < 2 &&
            (!SamePaperSize(own->defaultPaper.millimetres, first->defaultPaper.millimetres) ||
             own->resolution != first->resolution))
            facts.unlike << member;
        // Members whose drivers take different documents make the class's document Pdf. A later
        // member with a raster document then differs from Pdf again, so the document stays Pdf.
        if (own->document != first->document)
            first->document = QueueDocument::Pdf;
    }
    if (!first)
        return facts;
    // A lone entry means no member differed from the first, so the list is emptied.
    if (facts.unlike.size() < 2)
        facts.unlike.clear();
    facts.defaultPaper = first->defaultPaper;
    facts.resolution = first->resolution;
    facts.document = first->document;
    return facts;
}

} // namespace

// Width and height must each match within half a millimetre. For example, w170h85 is 59.97 mm
// wide, which matches 60 mm.
bool SamePaperSize(const QSizeF& a, const QSizeF& b) {
    return std::fabs(a.width() - b.width()) < 0.5 && std::fabs(a.height() - b.height()) < 0.5;
}

QueueDocument DocumentForPpd(const QByteArray& ppd) {
    bool cups = false;
    bool pwg = false;
    bool apple = false;
    bool ghostscript = false;
    for (const QByteArray& raw : ppd.split('\n')) {
        const QByteArray line = raw.trimmed();
        // *cupsFilter: "source cost program"; *cupsFilter2: "source destination cost program"
        if (!line.startsWith("*cupsFilter:") && !line.startsWith("*cupsFilter2:"))
            continue;
        const qsizetype quote = line.indexOf('"');
        if (quote < 0)
            continue;
        // Quotes become spaces, so the words are the filter's fields. For example,
        // "application/vnd.cups-postscript 100 foomatic-rip" gives the source first and the
        // program last.
        const QList<QByteArray> words = line.mid(quote + 1).replace('"', ' ').simplified().split(' ');
        const QByteArray& source = words.value(0);
        cups = cups || source == "application/vnd.cups-raster";
        pwg = pwg || source == "image/pwg-raster";
        apple = apple || source == "image/urf";
        ghostscript = ghostscript || words.last().endsWith("foomatic-rip");
    }
    // The order of preference is fixed whatever the order of the lines: CUPS raster, then PWG,
    // then Apple. foomatic-rip counts only when no raster source was seen.
    if (cups)
        return QueueDocument::CupsRaster;
    if (pwg)
        return QueueDocument::PwgRaster;
    if (apple)
        return QueueDocument::AppleRaster;
    return ghostscript ? QueueDocument::DotsPdf : QueueDocument::Pdf;
}

std::optional<QueuePaper> PaperNamed(const QString& name) {
    static const QRegularExpression millimetres(
        QStringLiteral("^(\\d+(?:\\.\\d+)?)\\s*[xX×]\\s*(\\d+(?:\\.\\d+)?)\\s*mm$"));
    const QString given = name.trimmed();
    if (const QRegularExpressionMatch m = millimetres.match(given); m.hasMatch()) {
        const double w = m.captured(1).toDouble();
        const double h = m.captured(2).toDouble();
        // Zero sizes and sizes over ten metres are refused.
        if (!(w > 0) || !(h > 0) || w > 10000 || h > 10000)
            return std::nullopt;
        // The scheduler's own name for a custom size in points.
        const QByteArray ppdName =
            "w" + QByteArray::number(qRound(w * 72 / 25.4)) + "h" + QByteArray::number(qRound(h * 72 / 25.4));
        return QueuePaper{ppdName, QSizeF(w, h)};
    }
    // A PPD's size in points, as label drivers name theirs.
    static const QRegularExpression points(QStringLiteral("^w(\\d+(?:\\.\\d+)?)h(\\d+(?:\\.\\d+)?)$"));
    if (const QRegularExpressionMatch m = points.match(given); m.hasMatch()) {
        // For example, w171h85 is 171·25.4/72 = 60.33 mm by 29.99 mm; the given name is kept as it
        // is.
        const double w = m.captured(1).toDouble() * 25.4 / 72;
        const double h = m.captured(2).toDouble() * 25.4 / 72;
        if (!(w > 0) || !(h > 0) || w > 10000 || h > 10000)
            return std::nullopt;
        return QueuePaper{given.toUtf8(), QSizeF(w, h)};
    }
    const QByteArray key = given.toUtf8();
    if (key.isEmpty())
        return std::nullopt;
    // The name is tried as a PWG name, then a PPD name, then a legacy name. libcups gives sizes in
    // hundredths of millimetres, so 21000 × 29700 becomes 210 × 297 mm.
    pwg_media_t* media = pwgMediaForPWG(key.constData());
    if (!media)
        media = pwgMediaForPPD(key.constData());
    if (!media)
        media = pwgMediaForLegacy(key.constData());
    if (!media || media->width <= 0 || media->length <= 0)
        return std::nullopt;
    return QueuePaper{key, QSizeF(media->width / 100.0, media->length / 100.0)};
}

std::optional<QueueFacts> ReadQueueFacts(const QString& queue) {
    const QByteArray name = QueueName(queue);
    if (name.isEmpty())
        return std::nullopt;
    const HttpConnection http = Connect();
    if (!http)
        return std::nullopt;
    QueueFacts facts;
    if (!ReadDefaults(http.get(), name, facts))
        return std::nullopt;
    // A class has no driver of its own.
    if (!facts.members.isEmpty())
        return ClassFacts(std::move(facts), [](const QString& member) {
            std::optional<QueueFacts> own = ReadQueueFacts(member);
            // A class of classes is not followed further.
            if (own && !own->members.isEmpty())
                return std::optional<QueueFacts>();
            return own;
        });
    // A default saved on the queue (lpadmin -o PageSize=..., lpoptions) wins over the driver's.
    const auto freeDest = [](cups_dest_t* dest) { cupsFreeDests(1, dest); };
    // The destination is freed with cupsFreeDests when the scope ends. A destination that is not
    // found skips this step.
    if (const std::unique_ptr<cups_dest_t, decltype(freeDest)> dest{
            cupsGetNamedDest(http.get(), name.constData(), nullptr), freeDest}) {
        // media is tried before PageSize, and the first value PaperNamed understands wins. An
        // unknown value leaves the media default in place.
        for (const char* option : {"media", "PageSize"}) {
            const char* value = cupsGetOption(option, dest->num_options, dest->options);
            if (const std::optional<QueuePaper> paper =
                    value ? PaperNamed(QString::fromUtf8(value)) : std::nullopt) {
                facts.defaultPaper = *paper;
                break;
            }
        }
    }
    // Only a printer, never a class, reaches here.
    facts.document = DocumentForPpd(FetchPpd(http.get(), name));
    return facts;
}
