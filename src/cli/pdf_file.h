#pragma once

#include "common/result.h"

#include <QString>
#include <memory>

// The PDF a print command writes. Pages go to a temporary file beside the target, which replaces the
// target only once the document has been ended, so the target is never a half-written file: an
// interrupted or stopped run still ends its document and keeps the labels before the stop.
class PdfFile {
public:
    static Result<std::unique_ptr<PdfFile>> create(const QString& target);
    ~PdfFile();
    PdfFile(const PdfFile&) = delete;
    PdfFile& operator=(const PdfFile&) = delete;

    QString target() const { return m_target; }
    QString temporaryPath() const { return m_temporary; }
    // Checks that the document was ended and puts it in place of the target.
    Status commit();
    // Removes the temporary file; the target stays as it was.
    void discard();

private:
    PdfFile(QString target, QString temporary);

    QString m_target;
    QString m_temporary;
    bool m_done = false;
};
