#pragma once

#include "datasource/connection_string.h"
#include "printer/run_printer.h"
#include "printing/barcode.h"
#include "printing/print_run.h"
#include "printing/print_surface.h"
#include "printing/run_preparation.h"
#include "printing/run_resume.h"
#include "ui/printing/print_run_texts.h"
#include "ui/registry/window_interfaces.h"
#include "ui/registry/window_registry.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QTableView;
class RecordGrid;
class RecordSource;

// What the continuous and the partial print windows share: the barcode preview box, the settings
// holders filled at load, and a run that blocks its own start and close buttons. Closing the window
// while a run is printing cancels the label being printed instead; the run then stops.
class PrintWindow : public AppWindow, public RecordCursor {
    Q_OBJECT
    Q_INTERFACES(RecordCursor)
public:
    bool running() const { return m_running; }
    int currentRecordRow() const override;

    // What the window shows of a run in progress. The continuous window shows the record being printed
    // by either run in its holder boxes; other windows show nothing of it.
    virtual void showRecordFields(const QStringList&) {}
    virtual void showBarcode(const QString&, const BarcodeImage&) {}
    virtual void showSequenceNumber(qint64) {}
    virtual void showRemainingCount(int) {}

protected:
    PrintWindow(WindowRegistry& registry, ConnectionCaller caller);
    ~PrintWindow() override;

    // Connects the grid, the hidden holders, the preview box and the start and close buttons (`start`
    // runs `run`).
    void setUpPrintWindow(QTableView* grid, QWidget* holders, QWidget* picture1, QPushButton* start,
                          QPushButton* close);
    // The run's work; called with the window's commands disabled.
    virtual void run() = 0;
    // The grid follows the run: the record at `row` of the walk is being printed.
    virtual void followRecord(qint64 /*row*/) {}

    // The load: reads the settings into the holders, connects and fills the grid. A window that cannot
    // reach its records still opens, showing what it could read, after one message. False when even the
    // settings could not be read.
    bool loadRecords();
    // Its two steps: the settings (false after a message when they cannot be read), then the records:
    // the grid's, and with `ownSource` a record set of the window's own beside it.
    bool loadSettings();
    void openRecords(bool ownSource = true);
    // Fills the Textsize and database holders of this window.
    void showSettings(const PrintWindowSettings& settings);
    void showDatabaseSettings(const DatabaseSettings& d);
    // Closes the grid's record set and connection; the grid shows nothing afterwards.
    void closeRecords();
    void runError(const QString& description);
    // A failed run's box: a printer that did not take a label is named as such, not as a settings fault.
    void runFailed(const PrintRunEnd& end);

    // The start every run shares: the printer settled (the print-setup dialog when PRINTER is "1"), the
    // status line set and a print surface made. Empty when the run ends here: silently when the dialog
    // was cancelled, otherwise after its message. A run that goes on with an unfinished one (`goingOn`)
    // prints on that run's printer instead, with no dialog, and is refused when the system has none such.
    struct RunStart {
        RunPrinter printer;
        std::unique_ptr<PrintSurface> surface;
        // The printer stays as chosen for the run: the saved one is not applied again before each label.
        bool printerFixed = false;
    };
    std::optional<RunStart> beginRun(const ResumePlan* goingOn = nullptr);
    // A run with the print adjustments this window read, the titles the layout window holds (or the
    // saved ones when it is not open) and `budget` labels. Empty after a message when either is wrong.
    std::optional<PrintRunSetup> runSetup(int budget);
    // Whether the run's label lies whole on what the printer prints; when it does not, a warning box says
    // which parts fall outside and how to bring them in, and nothing is printed.
    bool labelFits(const PrintSurface& surface, const PrintRunSetup& setup);
    // Prints the records of `database` through the run engine, on a thread of its own (with a connection
    // of its own) while this window stays responsive; `holder` shows the record being printed, with the
    // row numbers less `sequenceBase` when `numbered`. A database that cannot be read fails the run
    // (ReadFailed, nothing printed). The progress window's cancel and closing this window cancel the run.
    // Afterwards the printer is asked which of the labels it accepted it lost; reportRunEnd() and runFailed()
    // name them. The run is written down in the run journal as a run of its own, or under the unfinished run
    // it goes on with (`goingOn`); a journal that cannot take it refuses the run before its first label
    // (JournalFailed, nothing printed).
    PrintRunEnd printRecords(const DatabaseSettings& database, RunStart& start, const PrintRunSetup& runSetup,
                             PrintWindow* holder, std::optional<qint64> sequenceBase = std::nullopt,
                             const ResumePlan* goingOn = nullptr);
    // The messages after a run: the completion message when `finished`, then the rows passed over
    // (numbered less `rowOffset`) and the labels the printer lost.
    void reportRunEnd(const PrintRunEnd& end, bool finished, qint64 rowOffset = 0);

    BarcodeParams m_barParams;
    // The settings read at load, the grid's record set and the grid's model.
    PrintWindowSettings m_settings;
    std::unique_ptr<RecordSource> m_source;
    std::unique_ptr<RecordGrid> m_grid;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Command3_Click();
    // The close button, named 閉じる on the window.
    void CloseButton_Click() { unload(); }
    // The preview: a sample barcode drawn with the window's current barcode values.
    void bar_disp();

    void loadError(const QString& description);
    void reportSendDoubts();
    void setHolders(std::initializer_list<std::pair<const char*, QString>> values);

    ConnectionCaller m_caller;
    QTableView* m_gridView = nullptr;
    QWidget* m_picture1 = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_close = nullptr;
    bool m_running = false;
    // Set by the progress window's cancel and by closing the window; the run, on its own thread, reads it.
    std::atomic<bool> m_cancel = false;
    // Of the last run: labels the printer's scheduler accepted and then lost, by their number in the run.
    PrintSurface::SendDoubts m_sendDoubts;
};
