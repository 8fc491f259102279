#pragma once

#include <QByteArray>
#include <QString>
#include <cups/cups.h>
#include <memory>

// Owners of what libcups hands out, so that no path forgets to free an answer or close a connection.
struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppMessage = std::unique_ptr<ipp_t, IppDeleter>;

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
using HttpConnection = std::unique_ptr<http_t, HttpCloser>;

// The queue of a destination: "queue/instance" names a set of saved options of the queue, and jobs go to
// the queue itself.
inline QByteArray QueueName(const QString& destination) {
    return destination.section(QLatin1Char('/'), 0, 0).toUtf8();
}

// A new request addressed to the queue; none when the queue's name makes no address.
inline IppMessage QueueRequest(ipp_op_t operation, const QByteArray& queue) {
    char uri[HTTP_MAX_URI];
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                         "/printers/%s", queue.constData()) < HTTP_URI_STATUS_OK) {
        return nullptr;
    }
    IppMessage request(ippNewRequest(operation));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    return request;
}

// Sends the request (libcups frees it) and takes the answer; none when no answer came.
inline IppMessage Ask(http_t* http, IppMessage request, const char* resource) {
    return IppMessage(cupsDoRequest(http, request.release(), resource));
}

// Whether a status is one of success.
inline bool IppOk(ipp_status_t status) {
    return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

// The status of an answer in hand. libcups leaves its last error as the earlier request set it when the
// connection fails while it waits, so a missing answer must never be read through cupsLastError().
inline ipp_status_t AnswerStatus(const IppMessage& answer) {
    return answer ? ippGetStatusCode(answer.get()) : IPP_STATUS_ERROR_INTERNAL;
}
