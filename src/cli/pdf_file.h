#pragma once

#include "common/owned_temp_file.h"
#include "common/result.h"

#include <QString>
#include <memory>
#include <optional>
#include <sys/types.h>

// The PDF a print command writes. Pages go to a hidden temporary file beside the target, which replaces
// the target only once the document has been ended and forced to disk, so the target is never a
// half-written file: an interrupted or stopped run still ends its document and keeps the labels before
// the stop. Only a regular file is ever replaced; a device, FIFO, folder or dangling link is refused, and
// so is a file the user may not write. The new file keeps the replaced one's mode, and its owner and
// group where the user may set them.
class PdfFile {
public:
    // Refuses a target that is no regular file, one the user may not write, and a target another run is
    // writing right now; removes what killed runs to the same target left behind.
    static Result<std::unique_ptr<PdfFile>> create(const QString& target);
    PdfFile(const PdfFile&) = delete;
    PdfFile& operator=(const PdfFile&) = delete;

    QString target() const { return m_target; }
    QString temporaryPath() const { return m_temporary->path(); }
    // Checks that the document was ended and written whole, and puts it in place of the target. The
    // error names the file and the system's reason.
    Status commit();
    // The system's reason when the temporary file cannot take more data (a full disk, a size limit).
    std::optional<QString> writeProblem() const;
    // Removes the temporary file; the target stays as it was.
    void discard();

private:
    PdfFile(QString target, QString replaced, std::unique_ptr<OwnedTempFile> temporary, mode_t newFileMode);

    QString m_target;   // as the user named it, made absolute
    QString m_replaced; // the file a link named by the user leads to, else the target
    std::unique_ptr<OwnedTempFile> m_temporary;
    mode_t m_newFileMode; // the mode a new file gets where there was none to replace
};

// The ending of the temporary file's name: ".labels.pdf.Ab12Cd.part".
inline const QString PdfTemporaryEnding = QStringLiteral("part");
