#pragma once

#include "journal/journal_records.h"
#include "printing/print_surface.h"
#include "ui/registry/window_registry.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>

class Journal;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The print history: the journal's runs, newest first, the labels of the chosen run or of a code across
// runs, and a reprint of the chosen labels on the current printer as a run of its own.
class HistoryWindow : public AppWindow {
    Q_OBJECT
public:
    explicit HistoryWindow(WindowRegistry& registry);
    ~HistoryWindow() override;

    bool Form_Load() override;

    // Lists the labels of this code in every run, newest first.
    void search();
    // Prints the selected labels again (all labels listed when none is selected).
    void reprint();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The labels the reprint takes: those selected in the labels table, or all of them.
    QList<JournalLabelRecord> chosenLabels() const;
    // The reprint's one message: its failure, the labels the printer left in doubt, or what it printed.
    void reportReprints(const QString& failure, const PrintSurface::SendDoubts& doubts, int printed,
                        const QString& printer, const QStringList& runs);
    void showRuns();
    void showRunLabels();
    void showLabels(const QList<JournalLabelRecord>& labels, bool withRun);
    void refresh();

    std::unique_ptr<Journal> m_journal;
    // A reprint is printing: the window does not close under it.
    bool m_reprinting = false;
    QList<JournalRun> m_runs;
    QSet<qint64> m_unfinished;
    // The labels the lower table lists, in its order.
    QList<JournalLabelRecord> m_labels;
    // The code the labels table was searched for; unset while it shows the chosen run.
    std::optional<QString> m_searched;

    QTableWidget* m_runsTable = nullptr;
    QTableWidget* m_labelsTable = nullptr;
    QLineEdit* m_code = nullptr;
    QPushButton* m_search = nullptr;
    QPushButton* m_reprint = nullptr;
};
