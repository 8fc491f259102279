// Renders generated labels (barcode + drawing) into PDF files and reports labels per second and memory.
// Usage: bench_labels COUNT OUTPUT.pdf
//   mode "per label": one document per label, as printed, each written over OUTPUT.pdf
//   mode "one file":  every label a page of OUTPUT-pages.pdf
#include "adapters/qt/qt_print_output.h"
#include "common/fonts.h"
#include "printing/label_renderer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QPageLayout>
#include <QPrinter>
#include <QRegularExpression>
#include <cstdio>

#include "bench_memory.h"
#include "bench_record.h"

namespace {

// Both modes get the same layout: a 62 × 40 mm portrait page at 300 dpi with 2 mm margins on every
// side, so their figures compare and the drawable area is 58 × 36 mm.
void Setup(QPrinter& printer, const QString& file) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setResolution(300);
    printer.setPageLayout(QPageLayout(QPageSize(QSizeF(62, 40), QPageSize::Millimeter), QPageLayout::Portrait,
                                      QMarginsF(2, 2, 2, 2), QPageLayout::Millimeter));
}

// Times the rendering and, in the one-file mode, the finish() that closes the many-page document;
// memory is read afterwards, and since VmHWM is the process's peak so far, the second mode's peak
// also covers the first mode's.
bool RunMode(const char* name, int count, QtPrintOutput& surface, QtPrintOutput::Jobs jobs) {
    Module1::LabelProgress progress;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        const Result<Module1::LabelOutcome> r = Module1::RenderLabel(surface, BenchRecord(i), progress);
        if (!r.ok()) {
            std::fprintf(stderr, "label %d: %s\n", i, qPrintable(r.error()));
            return false;
        }
    }
    if (jobs == QtPrintOutput::Jobs::OneJob && !surface.finish().ok())
        return false;
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("%-10s %6d labels  %8.3f s  %9.0f labels/s  VmRSS %ld kB  VmHWM %ld kB\n", name, count,
                seconds, count / seconds, StatusKb("VmRSS:"), StatusKb("VmHWM:"));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // A platform the caller has set is kept; otherwise offscreen is used, so the benchmark needs
    // no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s COUNT OUTPUT.pdf\n", argv[0]);
        return 2;
    }
    const int count = QString::fromLocal8Bit(argv[1]).toInt();
    const QString output = QString::fromLocal8Bit(argv[2]);
    // Set before any label is rendered, so both modes draw with the same default locale.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    InstallFontSubstitutions();

    QPrinter single(QPrinter::HighResolution);
    Setup(single, output);
    // Built without a Jobs argument; RunMode is told PerLabel, so it calls no finish() for this
    // surface.
    QtPrintOutput perLabel(single);
    if (!RunMode("per label", count, perLabel, QtPrintOutput::Jobs::PerLabel))
        return 1;

    QString pagesFile = output;
    // A trailing .pdf is dropped before the suffix is added: out.pdf and out both become
    // out-pages.pdf.
    pagesFile.replace(QRegularExpression(QStringLiteral("\\.pdf$")), QString());
    pagesFile += QStringLiteral("-pages.pdf");
    QPrinter pages(QPrinter::HighResolution);
    Setup(pages, pagesFile);
    QtPrintOutput oneJob(pages, QtPrintOutput::Jobs::OneJob);
    if (!RunMode("one file", count, oneJob, QtPrintOutput::Jobs::OneJob))
        return 1;
    return 0;
}
