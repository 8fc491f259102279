#pragma once

#include "common/result.h"
#include "layout/layout_selection.h"
#include "printing/label_preview.h"
#include "printing/screen_surface.h"
#include "ui/registry/window_interfaces.h"
#include "ui/registry/window_registry.h"

#include <QPointer>
#include <memory>
#include <optional>

namespace Ui {
class LabelPreview;
}
class PreviewCanvas;
class RecordSource;

// The label of one record as it will print: drawn by the print run on a screen surface laid out like the
// printer, inside the outline of its paper, with the print adjustments in force. While the print
// position adjustment window is open, its unsaved values are shown (marked 未保存); when it closes, the
// stored values are read again. The records come from a read-only connection of the window's own.
class LabelPreview : public AppWindow, public CurrentRecordPreview {
    Q_OBJECT
    Q_INTERFACES(CurrentRecordPreview)
public:
    enum class Zoom { Fit, Actual, Double, Quadruple };

    explicit LabelPreview(WindowRegistry& registry);
    ~LabelPreview() override;

    bool Form_Load() override;

    // Shows the preview on the current row of an open print window (the continuous one first), else on
    // the first record.
    static LabelPreview* showCurrentRecord(WindowRegistry& registry);
    // Shows the preview on `row` (from 0) of the statement.
    static LabelPreview* showRecordAt(WindowRegistry& registry, int row);

    void showRecord(int row);
    void showCurrentRecord() override;
    void Command1_Click(); // 前へ
    void Command2_Click(); // 次へ
    void setZoom(Zoom zoom);
    Zoom zoom() const { return m_zoom; }

    // Adjustments shown instead of the stored ones, until dropLiveAdjustments().
    void setLiveAdjustments(const PrintAdjustments& adjustments);
    // Reads the stored adjustments again and shows them.
    void dropLiveAdjustments();
    bool unsaved() const;

    const RecordPreview& preview() const { return m_preview; }
    // The message shown in place of the label; empty when the label is shown.
    QString messageText() const { return m_preview.message; }
    // Screen pixels per millimetre at the current zoom (100 %: the screen's physical resolution).
    double dotsPerMm() const;
    // The top-left corner of the printable area of the first sheet, in pixels of the canvas.
    QPointF labelOrigin() const;
    QWidget* canvas() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void readStoredAdjustments();
    void followAdjustmentWindow(QObject* window);
    PreviewSetup previewSetup(QString& problem);
    // Reads what stays while only the adjustments or titles change: the printer's paper and the record.
    void loadRecord();
    // Draws the label of the record already read, with the adjustments and titles now in force.
    void refresh();
    void layoutCanvas();
    int printWindowRow() const;

    std::unique_ptr<Ui::LabelPreview> ui;
    PreviewCanvas* m_canvas = nullptr;
    std::unique_ptr<RecordSource> m_source;
    QString m_loadError;        // the settings or the database could not be read at load
    QString m_adjustmentsError; // the stored adjustments could not be read again
                                // The saved adjustments, or why a run would refuse them.
    Result<PrintAdjustments> m_stored = PrintAdjustments{};
    std::optional<PrintAdjustments> m_live;
    QPointer<QObject> m_adjustmentWindow; // the print position window followed
    PaperGeometry m_paper;
    std::unique_ptr<ScreenSurface> m_surface; // laid out like the printer; none without a printer
    // The titles of the output settings file: read for each record shown and after the layout window
    // has gone, not on every change of the adjustments.
    std::optional<Result<LabelTitles>> m_fileTitles;
    RecordPreview m_record; // the record at m_row as read, its label not drawn
    RecordPreview m_preview;
    int m_row = -1; // none chosen yet
    Zoom m_zoom = Zoom::Actual;
};
