#include "cli/pdf_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString CannotCreate = QStringLiteral("PDFファイル「%1」を作成できません: %2");
const QString CannotSave = QStringLiteral("PDFファイル「%1」を保存できません: %2");

// A leftover younger than this may belong to a run that has just created it and not yet locked it.
constexpr int LeftoverAgeSeconds = 10;

// A complete PDF ends with its end-of-file marker; a document that was never ended, or a write cut
// short by a full disk, does not.
bool EndsLikePdf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 8)
        return false;
    if (!f.seek(std::max<qint64>(0, f.size() - 64)))
        return false;
    return f.read(64).contains("%%EOF");
}

// Whether the file can take more data: a block written past its end and taken back again. A full disk
// or a file size limit refuses it with the system's reason.
std::optional<QString> WriteProblem(int fd) {
    const QByteArray block(4096, '\0');
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0)
        return qt_error_string(errno);
    const ssize_t n = ::pwrite(fd, block.constData(), size_t(block.size()), end);
    const int error = errno;
    if (::ftruncate(fd, end) != 0)
        return qt_error_string(errno);
    if (n < 0)
        return qt_error_string(error);
    if (n < block.size())
        return qt_error_string(ENOSPC);
    if (::fsync(fd) != 0)
        return qt_error_string(errno);
    return std::nullopt;
}
} // namespace

PdfFile::PdfFile(QString target, QString replaced, std::unique_ptr<OwnedTempFile> temporary)
    : m_target(std::move(target)), m_replaced(std::move(replaced)), m_temporary(std::move(temporary)) {}

Result<std::unique_ptr<PdfFile>> PdfFile::create(const QString& target) {
    using R = Result<std::unique_ptr<PdfFile>>;
    const QFileInfo info(target);
    const QString absolute = info.absoluteFilePath();
    if (info.isDir())
        return R::failure(
            QStringLiteral("PDFファイル「%1」はフォルダーです。ファイル名を指定してください。").arg(target));
    // A link to a regular file is written through: the file it leads to is replaced, the link stays.
    QString replaced = absolute;
    if (info.isSymLink()) {
        if (!info.exists())
            return R::failure(
                QStringLiteral("PDFファイル「%1」はリンク先のないリンクです。ファイル名を指定してください。")
                    .arg(target));
        replaced = info.canonicalFilePath();
    }
    struct stat st {};
    if (::lstat(QFile::encodeName(replaced).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return R::failure(
            QStringLiteral("「%1」は通常のファイルではないため、PDFファイルとして書き込めません。"
                           "ファイル名を指定してください。")
                .arg(target));

    const QFileInfo file(replaced);
    const TempLeftovers leftovers =
        RemoveTempLeftovers(file.absolutePath(), file.fileName(), PdfTemporaryEnding, LeftoverAgeSeconds);
    if (leftovers.otherWriter)
        return R::failure(QStringLiteral("別の tagmill が同じPDFファイル「%1」を書き込み中です。終わってから"
                                         "実行するか、別のファイル名を指定してください。")
                              .arg(target));
    Result<std::unique_ptr<OwnedTempFile>> temporary =
        OwnedTempFile::create(file.absolutePath(), file.fileName(), PdfTemporaryEnding);
    if (!temporary)
        return R::failure(CannotCreate.arg(target, temporary.error()));
    // The temporary file is private to its owner; the finished file gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(temporary.value()->handle(), 0666 & ~mask) != 0)
        return R::failure(CannotCreate.arg(target, qt_error_string(errno)));
    return R(std::unique_ptr<PdfFile>(new PdfFile(absolute, replaced, std::move(temporary.value()))));
}

Status PdfFile::commit() {
    if (!EndsLikePdf(m_temporary->path())) {
        const QString reason = WriteProblem(m_temporary->handle())
                                   .value_or(QStringLiteral("文書を最後まで書き込めませんでした。"));
        discard();
        return Status::failure(CannotSave.arg(m_target, reason));
    }
    // Something put in place of the target meanwhile is left alone as well.
    struct stat st {};
    if (::lstat(QFile::encodeName(m_replaced).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        discard();
        return Status::failure(CannotSave.arg(m_target, QStringLiteral("通常のファイルではありません。")));
    }
    if (Status saved = m_temporary->commit(m_replaced); !saved) {
        discard();
        return Status::failure(CannotSave.arg(m_target, saved.error()));
    }
    return {};
}

std::optional<QString> PdfFile::writeProblem() const {
    return WriteProblem(m_temporary->handle());
}

void PdfFile::discard() {
    m_temporary->discard();
}
