#include "datasource/record_walk.h"

#include "datasource/read_only_session.h"
#include "datasource/source_texts.h"

namespace {
// The walk's server-side cursor on PostgreSQL, one at a time on a connection.
const QString CursorName = QStringLiteral("tagmill_walk");
// Rows a cursor hands over at once: few enough to hold, enough that the round trips do not count.
constexpr int BatchRows = 1000;
// A seek this far ahead or nearer steps through the rows; a farther one lets SQLite skip them.
constexpr int StepsBeforeOffset = 1000;

// The statement as it is, read forward.
class PlainWalk : public RecordWalk {
public:
    PlainWalk(SourceSession& session, bool stopUnread) : RecordWalk(session), m_stopUnread(stopUnread) {}
    Result<bool> start(int startRow) override;
    void drop() override;

private:
    // PostgreSQL's driver reads all that the statement still has to send before it lets go of it, which
    // for a long or endless result would never end: the server stops it first.
    bool m_stopUnread;
};

// SQLite: the statement run again from an offset to reach a far row, stepped through otherwise.
class OffsetWalk : public PlainWalk {
public:
    explicit OffsetWalk(SourceSession& session) : PlainWalk(session, false) {}
    // False when the statement cannot stand inside another.
    Result<bool> start(int startRow) override;
    bool rerunsFor(int row) const override { return !m_atEnd && row - m_row > StepsBeforeOffset; }
};

// PostgreSQL: the statement as a cursor read in batches, so that rows are skipped on the server and a walk
// ended early leaves the rest of the result unread.
class CursorWalk : public RecordWalk {
public:
    using RecordWalk::RecordWalk;
    // False when the statement cannot be a cursor.
    Result<bool> start(int startRow) override;
    // Forward to the row: inside the batch by its number, beyond it on the server.
    Status skipAhead(int row) override;

protected:
    // The next row, from the cursor's next batch when this one is used up.
    Result<bool> fetchRow() override;

private:
    // Moves the cursor on to the row (the rows before m_row already handed over) and reads from there.
    Status readFrom(int row);
    Status fetchBatch();

    int m_batchStart = 0; // the batch in m_query: the row of its first record
    int m_batchRows = 0;  // and how many it holds
};

Result<bool> PlainWalk::start(int /*startRow*/) {
    m_query = std::make_unique<QSqlQuery>(m_session.database());
    // Forward only: a scrollable set would keep every row it passes in memory.
    m_query->setForwardOnly(true);
    if (!m_session.interrupter->exec(*m_query, m_session.statement))
        return Result<bool>::failure(
            FailureText(DriverErrorText(m_query->lastError()), SourceTexts::StatementFailed));
    if (!m_query->isSelect())
        return true;
    if (Status s = step(); !s)
        return Result<bool>::failure(s.error());
    return true;
}

void PlainWalk::drop() {
    if (m_query && m_stopUnread && !m_atEnd && m_query->isActive())
        m_session.interrupter->interrupt();
    RecordWalk::drop();
}

Result<bool> OffsetWalk::start(int startRow) {
    if (startRow <= 0)
        return PlainWalk::start(startRow);
    m_query = std::make_unique<QSqlQuery>(m_session.database());
    m_query->setForwardOnly(true);
    const QString from =
        QStringLiteral("SELECT * FROM (%1\n) LIMIT -1 OFFSET %2").arg(m_session.statement).arg(startRow);
    if (!m_session.interrupter->exec(*m_query, from)) {
        m_session.interrupter->forget();
        m_query.reset();
        return QueriesInterrupted() ? Result<bool>::failure(SourceTexts::Interrupted) : Result<bool>(false);
    }
    m_row = startRow;
    if (Status s = step(); !s)
        return Result<bool>::failure(s.error());
    return true;
}

Result<bool> CursorWalk::start(int startRow) {
    // The line break ends a comment at the statement's end.
    QSqlQuery declare(m_session.database());
    const bool declared = m_session.interrupter->exec(
        declare, QStringLiteral("DECLARE %1 NO SCROLL CURSOR FOR %2\n").arg(CursorName, m_session.statement));
    m_session.interrupter->forget();
    if (!declared)
        return QueriesInterrupted() ? Result<bool>::failure(SourceTexts::Interrupted) : Result<bool>(false);
    if (Status s = readFrom(startRow); !s)
        return Result<bool>::failure(s.error());
    return true;
}

Status CursorWalk::readFrom(int row) {
    if (row > m_row) {
        QSqlQuery move(m_session.database());
        const bool moved = m_session.interrupter->exec(
            move, QStringLiteral("MOVE FORWARD %1 IN %2").arg(row - m_row).arg(CursorName));
        m_session.interrupter->forget();
        if (!moved)
            return Status::failure(FailureText(DriverErrorText(move.lastError()), SourceTexts::ReadFailed));
        // The server says how many rows it passed: fewer than asked means the result ended first, and the
        // batch after it comes empty, with the result's columns.
        // A count the driver does not give would leave the walk on an unknown row.
        const int passed = move.numRowsAffected();
        if (passed < 0)
            return Status::failure(SourceTexts::ReadFailed);
        m_row += passed;
    }
    if (Status s = fetchBatch(); !s)
        return s;
    return step();
}

Status CursorWalk::fetchBatch() {
    m_session.interrupter->forget();
    m_query = std::make_unique<QSqlQuery>(m_session.database());
    // Not forward only: the batch arrives whole, so that a row in it is reached by its number and only the
    // rows read are converted.
    if (!m_session.interrupter->exec(
            *m_query, QStringLiteral("FETCH FORWARD %1 FROM %2").arg(BatchRows).arg(CursorName)))
        return Status::failure(FailureText(DriverErrorText(m_query->lastError()), SourceTexts::ReadFailed));
    m_batchStart = m_row;
    m_batchRows = m_query->size();
    // Without the batch's size its last row and the result's end are unknown.
    if (m_batchRows < 0)
        return Status::failure(SourceTexts::ReadFailed);
    return {};
}

Status CursorWalk::skipAhead(int row) {
    if (m_atEnd || row <= m_row)
        return {};
    const int batchEnd = m_batchStart + m_batchRows;
    if (row < batchEnd) {
        if (!m_query->seek(row - m_batchStart))
            return Status::failure(
                FailureText(DriverErrorText(m_query->lastError()), SourceTexts::ReadFailed));
        m_row = row;
        return {};
    }
    m_row = batchEnd;
    // A short batch was the result's last.
    if (m_batchRows < BatchRows) {
        endWalk();
        return {};
    }
    return readFrom(row);
}

Result<bool> CursorWalk::fetchRow() {
    if (m_query->next())
        return true;
    // A full batch may have more behind it; a short one was the last.
    if (m_batchRows < BatchRows)
        return false;
    if (Status s = fetchBatch(); !s)
        return Result<bool>::failure(s.error());
    return m_query->next();
}
} // namespace

Status SourceSession::beginBlock() {
    if (Status s = PrepareSession(database()); !s)
        return s;
    if (Status s = BeginReadOnlyTransaction(database()); !s)
        return s;
    inBlock = true;
    return {};
}

void SourceSession::endBlock() {
    if (!inBlock)
        return;
    EndReadOnlyTransaction(database());
    inBlock = false;
}

bool RecordWalk::rerunsFor(int /*row*/) const {
    return false;
}

Status RecordWalk::skipAhead(int /*row*/) {
    return {};
}

void RecordWalk::drop() {
    if (!m_query)
        return;
    m_session.interrupter->forget();
    m_query.reset();
}

void RecordWalk::reset() {
    drop();
    m_row = 0;
    m_atEnd = true;
}

Status RecordWalk::next() {
    ++m_row;
    return step();
}

Result<bool> RecordWalk::fetchRow() {
    if (m_query->next())
        return true;
    if (m_query->lastError().isValid())
        return Result<bool>::failure(
            FailureText(DriverErrorText(m_query->lastError()), SourceTexts::ReadFailed));
    return false;
}

Status RecordWalk::step() {
    const Result<bool> more = fetchRow();
    if (more && more.value()) {
        m_atEnd = false;
        return {};
    }
    endWalk();
    return more ? Status{} : Status::failure(more.error());
}

void RecordWalk::endWalk() {
    m_atEnd = true;
    // The walk is over: nothing should hold a snapshot or a lock on the tables until the next one.
    m_session.endBlock();
}

std::unique_ptr<RecordWalk> ChooseWalk(const QString& driver, bool asItIs, SourceSession& session) {
    const bool postgres = driver == QStringLiteral("QPSQL");
    if (!asItIs && postgres)
        return std::make_unique<CursorWalk>(session);
    if (!asItIs && driver == QStringLiteral("QSQLITE"))
        return std::make_unique<OffsetWalk>(session);
    return std::make_unique<PlainWalk>(session, postgres);
}
