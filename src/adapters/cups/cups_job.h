#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

// One print job for a CUPS queue: a document (PDF or raster) and the options it is printed with.
struct CupsJobRequest {
    QString queue; // destination name; an instance part ("queue/instance") is ignored
    QString title; // job name, may be empty
    std::vector<std::pair<QByteArray, QByteArray>> options;
    QByteArray document;
    QByteArray format = "application/pdf"; // the document's MIME type
};

// How a submission ended. Only Accepted means the scheduler holds the whole document.
struct CupsJobResult {
    enum class Outcome { Accepted, Refused, Unreachable, ConnectionLost, TimedOut, Cancelled };
    Outcome outcome = Outcome::Refused;
    // The whole document was sent but the scheduler's answer never came and the job could not be cancelled
    // afterwards: it may still print.
    bool maybePrinted = false;
    int ippStatus = 0; // the scheduler's status for the failing request
    QString reason;    // the scheduler's or the system's own words
    bool accepted() const { return outcome == Outcome::Accepted; }
};

// Sends the job (Create-Job, then Send-Document with the whole document and the scheduler's answer) from a
// worker thread, checking every step; nothing is sent twice. The calling thread waits: with RunEvents (on
// the GUI thread) its event loop keeps running, so windows stay responsive, and `cancelled` is asked every
// few tens of milliseconds. The wait ends once `bound` has passed or `cancelled` answers true; a job created
// but not accepted is then cancelled, within a short wait of its own. Returns only after the worker ended.
enum class CupsWait { RunEvents, Block };
CupsJobResult SubmitCupsJob(const CupsJobRequest& request, std::chrono::milliseconds bound,
                            const std::function<bool()>& cancelled, CupsWait wait);

// The user's message for a job that was not accepted.
QString CupsJobFailureText(const CupsJobResult& result, const QString& printer,
                           std::chrono::milliseconds bound);
