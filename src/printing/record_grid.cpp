#include "printing/record_grid.h"

#include "datasource/record_source.h"

#include <QSqlRecord>
#include <QtDebug>
#include <algorithm>
#include <limits>

namespace {
// A pause in scrolling this long ends the walk, so that an idle window holds no transaction or snapshot;
// pages asked for in one go share the walk.
constexpr int IdleMs = 300;
} // namespace

RecordGrid::RecordGrid(std::unique_ptr<RecordSource> source) : m_source(std::move(source)) {
    m_idle.setSingleShot(true);
    m_idle.setInterval(IdleMs);
    connect(&m_idle, &QTimer::timeout, this, [this] { m_source->release(); });
}

RecordGrid::~RecordGrid() = default;

Result<std::unique_ptr<RecordGrid>> RecordGrid::open(const RecordSource& source) {
    Result<std::unique_ptr<RecordSource>> own = RecordSource::openLike(source);
    if (!own)
        return Result<std::unique_ptr<RecordGrid>>::failure(own.error());
    return open(std::move(own.value()));
}

Result<std::unique_ptr<RecordGrid>> RecordGrid::open(std::unique_ptr<RecordSource> source) {
    using R = Result<std::unique_ptr<RecordGrid>>;
    std::unique_ptr<RecordGrid> grid(new RecordGrid(std::move(source)));
    const QSqlRecord columns = grid->m_source->record();
    for (int c = 0; c < columns.count(); ++c)
        grid->m_columns << columns.fieldName(c);
    // The first page comes from the walk the source began at open; the count then ends that walk.
    Page first;
    if (Status s = grid->readRows(first, PageRows); !s)
        return R::failure(s.error());
    const Result<qint64> counted = grid->m_source->count();
    if (!counted)
        return R::failure(counted.error());
    grid->m_rows = int(std::clamp<qint64>(counted.value(), 0, std::numeric_limits<int>::max()));
    // Rows deleted before the count are not shown.
    first.values.resize(std::min<qsizetype>(first.values.size(), qsizetype(grid->m_rows) * columns.count()));
    first.lastUse = ++grid->m_uses;
    grid->m_pages.insert(0, first);
    return grid;
}

int RecordGrid::heldRows() const {
    if (m_columns.isEmpty())
        return 0;
    qsizetype values = 0;
    for (const Page& p : m_pages)
        values += p.values.size();
    return int(values / m_columns.size());
}

int RecordGrid::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int RecordGrid::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant RecordGrid::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const int row = index.row();
    const int column = index.column();
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns.size())
        return {};
    const Page& p = page(row / PageRows);
    const qsizetype at = qsizetype(row % PageRows) * m_columns.size() + column;
    return at < p.values.size() ? p.values[at] : QVariant();
}

QVariant RecordGrid::headerData(int section, Qt::Orientation orientation, int role) const {
    // The statement's own column names; the rows are numbered from 1.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_columns.size())
        return m_columns[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

const RecordGrid::Page& RecordGrid::page(int index) const {
    auto it = m_pages.find(index);
    if (it == m_pages.end()) {
        // The page used longest ago is the one the view has left furthest behind.
        while (m_pages.size() >= HeldPages) {
            auto oldest = std::min_element(m_pages.begin(), m_pages.end(), [](const Page& a, const Page& b) {
                return a.lastUse < b.lastUse;
            });
            m_pages.erase(oldest);
        }
        it = m_pages.insert(index, readPage(index));
    }
    it->lastUse = ++m_uses;
    return *it;
}

RecordGrid::Page RecordGrid::readPage(int index) const {
    Page p;
    const int first = index * PageRows;
    const int wanted = std::min(PageRows, m_rows - first);
    Status s = m_source->seek(first);
    if (s)
        s = readRows(p, wanted);
    if (s) {
        m_idle.start();
        return p;
    }
    // The page is kept as it is, its cells empty, and the walk is ended so that another page runs the
    // statement afresh. A connection that is gone fails every page: the log says it once.
    m_source->release();
    if (!m_warned) {
        m_warned = true;
        qWarning().noquote() << QStringLiteral("一覧のレコードを読み込めませんでした: %1").arg(s.error());
    }
    return p;
}

Status RecordGrid::readRows(Page& page, int wanted) const {
    for (int i = 0; i < wanted && !m_source->atEnd(); ++i) {
        // The walk stays on the last row read: the next page goes on from there.
        if (i > 0) {
            if (Status s = m_source->next(); !s)
                return s;
            if (m_source->atEnd())
                break;
        }
        const QSqlRecord record = m_source->record();
        for (int c = 0; c < m_columns.size(); ++c)
            page.values << (c < record.count() && !record.isNull(c) ? record.value(c) : QVariant());
    }
    return {};
}
