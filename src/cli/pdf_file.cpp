#include "cli/pdf_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {
const QString CannotCreate = QStringLiteral("PDFファイル「%1」を作成できません: %2");

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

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
} // namespace

PdfFile::PdfFile(QString target, QString temporary)
    : m_target(std::move(target)), m_temporary(std::move(temporary)) {}

PdfFile::~PdfFile() {
    if (!m_done)
        discard();
}

Result<std::unique_ptr<PdfFile>> PdfFile::create(const QString& target) {
    using R = Result<std::unique_ptr<PdfFile>>;
    const QFileInfo info(target);
    if (info.isDir())
        return R::failure(
            QStringLiteral("PDFファイル「%1」はフォルダーです。ファイル名を指定してください。").arg(target));
    QTemporaryFile temporary(
        info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.part").arg(info.fileName())));
    temporary.setAutoRemove(false);
    if (!temporary.open())
        return R::failure(CannotCreate.arg(target, temporary.errorString()));
    const QString path = temporary.fileName();
    temporary.close();
    std::unique_ptr<PdfFile> file(new PdfFile(QFileInfo(target).absoluteFilePath(), path));
    // The temporary file is private to its owner; the finished file gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::chmod(QFile::encodeName(path).constData(), 0666 & ~mask) != 0)
        return R::failure(CannotCreate.arg(target, SystemError(errno)));
    return R(std::move(file));
}

Status PdfFile::commit() {
    if (!EndsLikePdf(m_temporary)) {
        discard();
        return Status::failure(
            QStringLiteral("PDFファイル「%1」を書き終えられませんでした。ディスクの空きを確認してください。")
                .arg(m_target));
    }
    if (std::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) !=
        0) {
        const int error = errno;
        discard();
        return Status::failure(
            QStringLiteral("PDFファイル「%1」を保存できません: %2").arg(m_target, SystemError(error)));
    }
    m_done = true;
    return {};
}

void PdfFile::discard() {
    m_done = true;
    // A file already gone needs no removal; any other failure leaves only a hidden ".part" file behind.
    QFile::remove(m_temporary);
}
