#include "cli/pdf_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
const QString CannotCreate = QStringLiteral("PDFファイル「%1」を作成できません: %2");
const QString CannotSave = QStringLiteral("PDFファイル「%1」を保存できません: %2");

// A leftover younger than this may belong to a run that has just created it and not yet locked it.
constexpr int LeftoverAgeSeconds = 10;

// Whether the file is a whole PDF as the engine writes it: it ends with "startxref N %%EOF", at N stands
// the cross-reference table ("xref", "0 M", M entries of 20 bytes) and "trailer" follows it. A document
// that was never ended lacks the tail; a write lost anywhere before the tail (a full disk or a size limit
// the engine did not report) moves the table away from N.
bool IsCompletePdf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 8)
        return false;
    const qint64 size = f.size();
    if (!f.seek(std::max<qint64>(0, size - 64)))
        return false;
    static const QRegularExpression tail(QStringLiteral("startxref\\s+(\\d{1,18})\\s+%%EOF\\s*$"));
    const QRegularExpressionMatch end = tail.match(QString::fromLatin1(f.read(64)));
    if (!end.hasMatch())
        return false;
    const qint64 table = end.captured(1).toLongLong();
    if (table >= size || !f.seek(table))
        return false;
    static const QRegularExpression head(QStringLiteral("^xref\\r?\\n0 (\\d{1,9})\\r?\\n"));
    const QRegularExpressionMatch xref = head.match(QString::fromLatin1(f.read(32)));
    if (!xref.hasMatch())
        return false;
    const qint64 trailer = table + xref.capturedLength(0) + xref.captured(1).toLongLong() * 20;
    return trailer < size && f.seek(trailer) && f.read(7) == "trailer";
}

bool InGroup(gid_t group) {
    if (::getegid() == group)
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(std::size_t(count), 0);
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// Why the user the program runs as may not replace the file, if so: by its permission bits (those of
// the owner, the group or the others, whichever the user falls in), or by the system's own check. Root
// passes the system's check for any file, so for root the bits alone say that a file is to stay as it is.
std::optional<QString> NotWritable(const QString& path, const struct stat& st) {
    const mode_t bit = ::geteuid() == st.st_uid ? S_IWUSR : InGroup(st.st_gid) ? S_IWGRP : S_IWOTH;
    if ((st.st_mode & bit) == 0)
        return qt_error_string(EACCES);
    if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) != 0)
        return qt_error_string(errno);
    return std::nullopt;
}

// Gives the finished file the owner, group and mode of the file it replaces, or the mode of a newly
// created file. Only root may give a file away, and a group only to one the user is in: a refused owner
// or group is no failure. The mode is always kept.
Status TakeOver(int fd, const struct stat* replaced, mode_t newFileMode) {
    mode_t mode = newFileMode;
    if (replaced) {
        struct stat own {};
        if (::fstat(fd, &own) != 0)
            return Status::failure(qt_error_string(errno));
        const auto refused = [](int error) { return error == EPERM || error == EINVAL; };
        if ((own.st_uid != replaced->st_uid || own.st_gid != replaced->st_gid) &&
            ::fchown(fd, replaced->st_uid, replaced->st_gid) != 0) {
            if (!refused(errno))
                return Status::failure(qt_error_string(errno));
            if (own.st_gid != replaced->st_gid && ::fchown(fd, uid_t(-1), replaced->st_gid) != 0 &&
                !refused(errno))
                return Status::failure(qt_error_string(errno));
        }
        mode = replaced->st_mode & 07777;
    }
    // After the owner: a change of owner clears the set-id bits.
    if (::fchmod(fd, mode) != 0)
        return Status::failure(qt_error_string(errno));
    return {};
}
} // namespace

PdfFile::PdfFile(QString target, QString replaced, std::unique_ptr<OwnedTempFile> temporary,
                 mode_t newFileMode)
    : m_target(std::move(target)), m_replaced(std::move(replaced)), m_temporary(std::move(temporary)),
      m_newFileMode(newFileMode) {}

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
    const bool exists = ::lstat(QFile::encodeName(replaced).constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return R::failure(
            QStringLiteral("「%1」は通常のファイルではないため、PDFファイルとして書き込めません。"
                           "ファイル名を指定してください。")
                .arg(target));
    // A file its owner made read-only, or someone else's the user may not write, is not replaced.
    if (const std::optional<QString> refused = exists ? NotWritable(replaced, st) : std::nullopt)
        return R::failure(QStringLiteral("PDFファイル「%1」は書き込みが許可されていません: %2 "
                                         "ファイルはそのままです。別のファイル名を指定してください。")
                              .arg(target, *refused));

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
    // The temporary file stays private to its owner while it is written; the finished file gets the
    // replaced file's permissions, or those of a new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return R(std::unique_ptr<PdfFile>(
        new PdfFile(absolute, replaced, std::move(temporary.value()), 0666 & ~mask)));
}

Status PdfFile::commit() {
    if (!IsCompletePdf(m_temporary->path())) {
        const QString reason = FileWriteProblem(m_temporary->handle())
                                   .value_or(QStringLiteral("文書を最後まで書き込めませんでした。"));
        discard();
        return Status::failure(CannotSave.arg(m_target, reason));
    }
    // Something put in place of the target meanwhile is left alone as well.
    struct stat st {};
    const bool replacing = ::lstat(QFile::encodeName(m_replaced).constData(), &st) == 0;
    if (replacing && !S_ISREG(st.st_mode)) {
        discard();
        return Status::failure(CannotSave.arg(m_target, QStringLiteral("通常のファイルではありません。")));
    }
    if (Status taken = TakeOver(m_temporary->handle(), replacing ? &st : nullptr, m_newFileMode); !taken) {
        discard();
        return Status::failure(CannotSave.arg(m_target, taken.error()));
    }
    if (Status saved = m_temporary->commit(m_replaced); !saved) {
        discard();
        return Status::failure(CannotSave.arg(m_target, saved.error()));
    }
    return {};
}

std::optional<QString> PdfFile::writeProblem() const {
    return FileWriteProblem(m_temporary->handle());
}

void PdfFile::discard() {
    m_temporary->discard();
}
