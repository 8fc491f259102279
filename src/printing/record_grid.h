#pragma once

#include "common/result.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <memory>

class RecordSource;

// The records of a print window as a grid model. It reads on a source of its own (a walk in progress on
// another connection is never disturbed), knows the number of records from one count at open, and
// reads pages of rows as the view asks for them, from the database's own position of the page: the last
// row costs what the first does. Only a few pages are held, so memory stays the same whatever the table.
class RecordGrid : public QAbstractTableModel {
    Q_OBJECT
public:
    // Rows read at once, and how many such pages are held at most.
    static constexpr int PageRows = 200;
    static constexpr int HeldPages = 16;

    // Over the source's statement on a connection of the grid's own.
    static Result<std::unique_ptr<RecordGrid>> open(const RecordSource& source);
    // Over a source that stands on its first record (as after its open()), which only the grid reads.
    static Result<std::unique_ptr<RecordGrid>> open(std::unique_ptr<RecordSource> source);
    ~RecordGrid() override;
    RecordGrid(const RecordGrid&) = delete;
    RecordGrid& operator=(const RecordGrid&) = delete;

    RecordGrid* model() { return this; }
    // Whether `row` is one of the grid's rows; its values are read when they are shown.
    bool ensureRow(int row) const { return row >= 0 && row < m_rows; }
    // The rows whose values are held now.
    int heldRows() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Page {
        QList<QVariant> values; // row by row, as many rows as were read
        quint64 lastUse = 0;
    };

    explicit RecordGrid(std::unique_ptr<RecordSource> source);
    const Page& page(int index) const;
    // Reads the page's rows from the source; a failure leaves the rest of the page empty.
    Page readPage(int index) const;
    // Up to `wanted` rows from the record the walk stands on.
    Status readRows(Page& page, int wanted) const;

    std::unique_ptr<RecordSource> m_source;
    QStringList m_columns;
    int m_rows = 0;
    mutable QHash<int, Page> m_pages;
    mutable quint64 m_uses = 0;
    mutable bool m_warned = false;
    // Ends the source's walk once the view has stopped asking for rows.
    mutable QTimer m_idle;
};
