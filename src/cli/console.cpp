/*
 * Writes results to standard output and one-line messages and a progress line to standard error,
 * all as UTF-8 and flushed after each write. The progress line is redrawn in place at most every
 * 200 ms or, on a terminal that cannot redraw, repeated as plain lines at most every five seconds.
 * message() clears a drawn progress line first, so its text never lands after one.
 */
#include "cli/console.h"

#include <cmath>

namespace {
bool WriteUtf8(std::FILE* file, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file) == size_t(bytes.size()) &&
           std::fflush(file) == 0;
}

QString Duration(double seconds) {
    // Rounded up: 3725.2 s shows as 1:02:06 and 125 s as 2:05.
    const auto s = qint64(std::ceil(seconds));
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

Console::Console(std::FILE* out, std::FILE* err, bool progressShown, bool redraw)
    : m_out(out), m_err(err), m_progressShown(progressShown), m_redraw(redraw) {}

bool TerminalRedraws(const QByteArray& term) {
    return !term.isEmpty() && term != "dumb";
}

bool Console::output(const QString& line) {
    return WriteUtf8(m_out, line + u'\n');
}

void Console::message(const QString& text) {
    endProgress();
    QString line = text.trimmed();
    // Done before the single characters, so a CR LF pair becomes one blank, not two.
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(u'\n', u' ');
    line.replace(u'\r', u' ');
    // Standard error is where a failure would be reported; a failure to write there has no other outlet.
    WriteUtf8(m_err, line + u'\n');
}

void Console::progress(const QString& text, bool force) {
    if (!m_progressShown)
        return;
    if (!m_redraw) {
        // One plain line every few seconds, and the last one.
        if (!force && m_sinceDrawn.isValid() && m_sinceDrawn.elapsed() < 5000)
            return;
        WriteUtf8(m_err, text + u'\n');
        m_sinceDrawn.start();
        return;
    }
    // Throttled only once a line is drawn, so the first update shows at once.
    if (!force && m_progressDrawn && m_sinceDrawn.isValid() && m_sinceDrawn.elapsed() < 200)
        return;
    // Carriage return and "erase to end of line": the line is redrawn in place.
    WriteUtf8(m_err, u'\r' + text + QStringLiteral("\x1b[K"));
    m_progressDrawn = true;
    m_sinceDrawn.start();
}

void Console::endProgress() {
    if (!m_progressDrawn)
        return;
    WriteUtf8(m_err, QStringLiteral("\r\x1b[K"));
    m_progressDrawn = false;
}

QString ProgressText(qint64 done, std::optional<qint64> total, double seconds) {
    QString text = QString::number(done);
    if (total)
        text += QStringLiteral("/%1").arg(*total);
    text += QStringLiteral("枚");
    if (total && *total > 0)
        text += QStringLiteral(" %1%").arg(done * 100 / *total);
    // For 1200 of 3000 done in 0.5 s: 40 % by integer division, 2400 a second without decimals,
    // and the 1800 left take 0.75 s, shown as 0:01.
    if (seconds > 0 && done > 0) {
        const double rate = done / seconds;
        text += QStringLiteral(" %1枚/秒").arg(rate, 0, 'f', rate < 10 ? 1 : 0);
        if (total && *total >= done)
            text += QStringLiteral(" 残り%1").arg(Duration(double(*total - done) / rate));
    }
    return text;
}
