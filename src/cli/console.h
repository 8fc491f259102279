#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdio>
#include <optional>

// Where a command writes: results on standard output, messages on standard error, one line each, and a
// progress line on standard error only when that is a terminal. A terminal that cannot redraw a line
// (TERM=dumb) gets the progress as plain lines, now and then.
class Console {
public:
    Console(std::FILE* out, std::FILE* err, bool progressShown, bool redraw = true);

    // Writes a result line; false when it could not be written (a closed pipe, a full disk).
    bool output(const QString& line);
    // Writes a message line; a line break inside the text becomes a blank, so one message is one line.
    void message(const QString& text);

    bool progressShown() const { return m_progressShown; }
    // Redraws the progress line, at most a few times a second unless `force`.
    void progress(const QString& text, bool force = false);
    // Clears the progress line, so that what follows starts on a clean line.
    void endProgress();

private:
    std::FILE* m_out;
    std::FILE* m_err;
    bool m_progressShown;
    bool m_redraw;
    bool m_progressDrawn = false;
    QElapsedTimer m_sinceDrawn;
};

// Whether a terminal of this TERM understands the carriage return and "erase line" of the progress line.
bool TerminalRedraws(const QByteArray& term);

// "1200/3000枚 40% 2345枚/秒 残り0:01": labels done, of how many (when known), the rate and the time left.
QString ProgressText(qint64 done, std::optional<qint64> total, double seconds);
