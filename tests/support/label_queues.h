#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <memory>

class ZplListener;

// Label printer queues of the test's own on the test scheduler, each printing to listeners of the test on
// 127.0.0.1 (ZplListener). Each is removed when it goes; `problem` says why one was not made.

// A Brother QL-800 on the P-touch/QL driver (Ghostscript through foomatic-rip to rastertoptch) at 300 dpi,
// on 62 x 29 mm continuous tape by default. Its printer receives what DecodeBrotherRaster reads.
class BrotherQlQueue {
public:
    explicit BrotherQlQueue(int port);
    ~BrotherQlQueue();
    BrotherQlQueue(const BrotherQlQueue&) = delete;
    BrotherQlQueue& operator=(const BrotherQlQueue&) = delete;

    static constexpr int Dpi = 300;
    const QString name;
    bool created = false;
    QString problem;
};

// A driverless (IPP Everywhere) queue for a printer of the tests' label printer application
// (scripts/services/lprint): a Zebra ZPL 203 dpi direct-thermal printer with 2.25 x 1.25 in labels
// loaded. Its printer receives ZPL that DecodeZpl reads; it also opens connections of its own to ask for
// the printer's status (~HQES), which hold no label.
class DriverlessZplQueue {
public:
    explicit DriverlessZplQueue(int port);
    ~DriverlessZplQueue();
    DriverlessZplQueue(const DriverlessZplQueue&) = delete;
    DriverlessZplQueue& operator=(const DriverlessZplQueue&) = delete;

    static constexpr int Dpi = 203;
    const QString name;    // the queue on the test scheduler
    const QString printer; // the printer on the label printer application
    bool created = false;
    QString problem;

private:
    int m_printerId = 0;
};

// A class of two queues on CUPS' sample ZPL driver at 203 dpi, on 2.25 x 1.25 in labels (w162h90), each
// printing to its own listener.
class ZplQueueClass {
public:
    ZplQueueClass(int firstPort, int secondPort);
    ~ZplQueueClass();
    ZplQueueClass(const ZplQueueClass&) = delete;
    ZplQueueClass& operator=(const ZplQueueClass&) = delete;

    static constexpr int Dpi = 203;
    const QString name;
    QStringList members;
    bool created = false;
    QString problem;
};

// A queue on CUPS' sample ZPL driver at `dpi`, on 2.25 x 1.25 in labels (w162h90), printing to a listener.
class ZplSampleQueue {
public:
    ZplSampleQueue(int port, int dpi);
    ~ZplSampleQueue();
    ZplSampleQueue(const ZplSampleQueue&) = delete;
    ZplSampleQueue& operator=(const ZplSampleQueue&) = delete;

    const QString name;
    bool created = false;
    QString problem;
};

// One label printer of the tests' kinds, each printing to the tests' listeners: "ql" (a BrotherQlQueue on
// `first`), "driverless" (a DriverlessZplQueue on `first`), "class" (a ZplQueueClass over both), or
// "zpl203" / "zpl300" (a ZplSampleQueue on `first` at that resolution).
class LabelPrinterOfKind {
public:
    LabelPrinterOfKind(const QString& kind, const ZplListener& first, const ZplListener& second);
    ~LabelPrinterOfKind();
    LabelPrinterOfKind(const LabelPrinterOfKind&) = delete;
    LabelPrinterOfKind& operator=(const LabelPrinterOfKind&) = delete;

    QString name;
    bool created = false;
    QString problem;
    // Waits (up to 60 s) until the listeners' jobs hold `count` labels; the labels by then, as images
    // (black dots 0, Format_Grayscale8).
    QList<QImage> waitForLabels(int count) const;
    // The printer's resolution in dots per inch.
    int dpi() const;
    // Where the printer's first dot of `printed` lies on the sheet it was sent, in the sheet's dots: what
    // its driver leaves off at the top and left (`sheet` is the whole sheet rendered at dpi()).
    QPoint sheetOffset(const QImage& sheet, const QImage& printed) const;

private:
    const ZplListener& m_first;
    const ZplListener& m_second;
    std::unique_ptr<BrotherQlQueue> m_ql;
    std::unique_ptr<DriverlessZplQueue> m_driverless;
    std::unique_ptr<ZplQueueClass> m_class;
    std::unique_ptr<ZplSampleQueue> m_sample;
    int m_dpi = 0;
};
