#include "printing/record_grid.h"

#include "datasource/record_source.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QUuid>

RecordGrid::RecordGrid(QString connectionName) : m_connectionName(std::move(connectionName)) {}

RecordGrid::~RecordGrid() {
    m_model.reset();
    QSqlDatabase::removeDatabase(m_connectionName);
}

Result<std::unique_ptr<RecordGrid>> RecordGrid::open(const RecordSource& source) {
    const QString name = QStringLiteral("grid-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::unique_ptr<RecordGrid> grid(new RecordGrid(name));
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(source.database(), name);
        if (!db.open())
            return Result<std::unique_ptr<RecordGrid>>::failure(DriverErrorText(db.lastError()));
        if (Status readOnly = MakeSessionReadOnly(db); !readOnly)
            return Result<std::unique_ptr<RecordGrid>>::failure(readOnly.error());
        if (Status readOnly = BeginReadOnlyTransaction(db); !readOnly)
            return Result<std::unique_ptr<RecordGrid>>::failure(readOnly.error());
        grid->m_model = std::make_unique<QSqlQueryModel>();
        grid->m_model->setQuery(source.statement(), db);
        // PostgreSQL's drivers hand a scrollable result over whole, so the block can end at once and
        // holds no lock or snapshot while the window stays open.
        EndReadOnlyTransaction(db);
    }
    if (grid->m_model->lastError().isValid())
        return Result<std::unique_ptr<RecordGrid>>::failure(DriverErrorText(grid->m_model->lastError()));
    return grid;
}

bool RecordGrid::ensureRow(int row) {
    while (row >= m_model->rowCount() && m_model->canFetchMore())
        m_model->fetchMore();
    return row >= 0 && row < m_model->rowCount();
}
