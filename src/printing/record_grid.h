#pragma once

#include "common/result.h"

#include <QSqlQueryModel>
#include <QString>
#include <memory>

class RecordSource;

// The records of a print window as a grid model. It runs the source's statement on a connection of its
// own (a walk in progress on the source's connection is never disturbed) and fetches rows as the grid
// scrolls, so a large selection opens at once.
class RecordGrid {
public:
    static Result<std::unique_ptr<RecordGrid>> open(const RecordSource& source);
    ~RecordGrid();
    RecordGrid(const RecordGrid&) = delete;
    RecordGrid& operator=(const RecordGrid&) = delete;

    QSqlQueryModel* model() const { return m_model.get(); }
    // Fetches rows until `row` is in the model (or the records end); false when it does not exist.
    bool ensureRow(int row);

private:
    explicit RecordGrid(QString connectionName);
    QString m_connectionName;
    std::unique_ptr<QSqlQueryModel> m_model;
};
