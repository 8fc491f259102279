/*
 * Previews one record's label as it would print, on a scrollable canvas, with record stepping,
 * zoom and a mark for unsaved adjustments. Form_Load reads the print settings and opens the record
 * source, keeping any error to show in place of the label. showRecord runs loadRecord, which reads
 * the record and keeps a screen surface matched to the printer's paper, then refresh, which draws
 * it. Adjustments come live from an open adjustment window, or else from the stored settings.
 * Titles come from the layout window, or else from the settings file. PreviewCanvas paints the
 * pages, or a message instead of them, and the registry's windowLoaded signal lets the preview
 * follow windows opened later.
 */
#include "ui/printing/LabelPreview.h"

#include "ui/registry/window_names.h"

#include "datasource/record_source.h"
#include "layout/layout_selection.h"
#include "printing/run_preparation.h"
#include "settings/records.h"

#include "ui_LabelPreview.h"

#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <algorithm>
#include <cmath>

namespace {
// The fields compared here decide whether loadRecord can keep the current screen surface.
bool SamePaper(const PaperGeometry& a, const PaperGeometry& b) {
    return a.printableWidth == b.printableWidth && a.printableHeight == b.printableHeight &&
           a.paper == b.paper && a.dotsPerInch == b.dotsPerInch;
}
} // namespace

// The sheets of the label, one under the other on a grey ground, or the message that stands in place of
// the label. It paints through PaintPreviewPage, which paints the label's recorded drawing.
class PreviewCanvas : public QWidget {
public:
    static constexpr int Margin = 16; // around the sheets, in pixels
    static constexpr int Gap = 16;    // between sheets

    explicit PreviewCanvas(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("picLabel"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // The canvas resizes itself to its content so the scroll area can scroll over every sheet and
    // the note; the note text is derived from outside.
    void setContent(const LabelDrawing& label, const PaperGeometry& paper, const QString& message,
                    double dotsPerMm, const QList<ElementOutside>& outside = {}) {
        m_label = label;
        m_paper = paper;
        m_message = message;
        m_outside = outside;
        m_note = OutsideNote(outside);
        m_dpmm = dotsPerMm;
        resize(contentSize());
        update();
    }

    // Example: one page of a 50 x 30 mm paper at 4 dots per mm gives a 200 x 120 sheet, so the
    // size is 232 wide by ceil(136) + 32 - 16 = 152 high, with no note. A note widens this to at
    // least 392 and adds noteHeight.
    QSize contentSize() const {
        const QSizeF sheet = sheetSize();
        const int pages = m_message.isEmpty() ? m_label.pageCount() : 1;
        return QSize(std::max(int(std::ceil(sheet.width())), m_note.isEmpty() ? 0 : NoteWidth) + 2 * Margin,
                     int(std::ceil(pages * (sheet.height() + Gap))) + 2 * Margin - Gap + noteHeight());
    }
    // The canvas point where paper position zero falls, shifted by the paper's offset. Example:
    // paper x of 2 at 4 dots per mm gives 16 - 8 = 8.
    QPointF origin() const {
        return {Margin - m_paper.paper.x() * m_dpmm, Margin - m_paper.paper.y() * m_dpmm};
    }

protected:
    // Each page is translated down by one sheet height plus Gap, and its frame is drawn one pixel
    // outside the sheet. With a message, only one sheet is painted, from an empty drawing, with
    // the message over it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(112, 112, 112));
        const QSizeF sheet = sheetSize();
        const int pages = m_message.isEmpty() ? m_label.pageCount() : 1;
        for (int page = 0; page < pages; ++page) {
            painter.save();
            painter.translate(Margin, Margin + page * (sheet.height() + Gap));
            painter.setPen(QColor(48, 48, 48));
            painter.drawRect(QRectF(QPointF(-1, -1), sheet + QSizeF(1, 1)));
            PaintPreviewPage(painter, m_message.isEmpty() ? m_label : LabelDrawing(), m_paper, page, m_dpmm,
                             m_outside);
            if (!m_message.isEmpty())
                paintMessage(painter);
            painter.restore();
        }
        // Under the sheets, what the red frames mean.
        if (!m_note.isEmpty()) {
            painter.setPen(QColor(255, 200, 200));
            painter.setFont(font());
            painter.drawText(QRectF(Margin, Margin + pages * (sheet.height() + Gap), NoteWidth, noteHeight()),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_note);
        }
    }

private:
    // Width of the text column for the note under the sheets.
    static constexpr int NoteWidth = 360;

    // Measures the wrapped note within NoteWidth, using 10000 as an open height, and adds Gap to
    // leave space below it.
    int noteHeight() const {
        if (m_note.isEmpty())
            return 0;
        return fontMetrics()
                   .boundingRect(QRect(0, 0, NoteWidth, 10000), Qt::AlignLeft | Qt::TextWordWrap, m_note)
                   .height() +
               Gap;
    }

    QSizeF sheetSize() const {
        // Without a paper to show, the message still gets a sheet to stand on.
        if (m_paper.paper.isEmpty())
            return {360, 240};
        return m_paper.paper.size() * m_dpmm;
    }

    // With a paper, the box is the printable area, placed from the paper's offset in the page's
    // translated coordinates, then inset by 6 pixels.
    void paintMessage(QPainter& painter) const {
        QRectF box(QPointF(0, 0), sheetSize());
        if (!m_paper.paper.isEmpty())
            box = QRectF(-m_paper.paper.x() * m_dpmm, -m_paper.paper.y() * m_dpmm,
                         m_paper.printableWidth * m_dpmm, m_paper.printableHeight * m_dpmm);
        box = box.adjusted(6, 6, -6, -6);
        // A message longer than a small label is wide still shows whole.
        if (box.width() < 240)
            box.setWidth(240);
        painter.setPen(QColor(176, 0, 0));
        painter.setFont(font());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_message);
    }

    LabelDrawing m_label;
    PaperGeometry m_paper;
    QString m_message;
    QList<ElementOutside> m_outside;
    QString m_note;
    double m_dpmm = 1;
};

// The canvas is given to the scroll area to own. The unsaved mark stays hidden until refresh finds
// live adjustments that differ from the stored ones.
LabelPreview::LabelPreview(WindowRegistry& registry)
    : AppWindow(registry), ui(std::make_unique<Ui::LabelPreview>()) {
    ui->setupUi(this);
    m_canvas = new PreviewCanvas(ui->scrollArea);
    ui->scrollArea->setWidget(m_canvas);
    ui->scrollArea->setBackgroundRole(QPalette::Dark);

    QFont bold = ui->lblUnsaved->font();
    bold.setBold(true);
    ui->lblUnsaved->setFont(bold);
    QPalette orange = ui->lblUnsaved->palette();
    orange.setColor(QPalette::WindowText, QColor(255, 128, 0));
    ui->lblUnsaved->setPalette(orange);
    ui->lblUnsaved->hide();
    // Set before the combo box is connected, so it does not call setZoom during construction; the
    // combo's indexes follow the Zoom values.
    ui->cboZoom->setCurrentIndex(int(Zoom::Actual));

    connect(ui->cmdPrevious, &QPushButton::clicked, this, &LabelPreview::Command1_Click);
    connect(ui->cmdNext, &QPushButton::clicked, this, &LabelPreview::Command2_Click);
    connect(ui->cboZoom, &QComboBox::currentIndexChanged, this, [this](int index) { setZoom(Zoom(index)); });
    // Shortcuts rather than the scroll area's own paging: Page Up and Down step through the records.
    connect(new QShortcut(QKeySequence(Qt::Key_PageUp), this), &QShortcut::activated, this,
            &LabelPreview::Command1_Click);
    connect(new QShortcut(QKeySequence(Qt::Key_PageDown), this), &QShortcut::activated, this,
            &LabelPreview::Command2_Click);
    // The adjustment window may open after this one: follow it whenever it loads.
    connect(&registry, &WindowRegistry::windowLoaded, this, [this](AppWindow* window) {
        if (WindowInterface<PrintPositionEditor>(window)) {
            followAdjustmentWindow(window);
        } else if (WindowInterface<TitleEditor>(window)) {
            // Once the layout window has gone, the titles it may have saved are read again.
            connect(window, &QObject::destroyed, this, [this] { m_fileTitles.reset(); });
        }
    });
}

LabelPreview::~LabelPreview() = default;

// Errors are kept in m_loadError instead of failing the load, so the window opens and refresh
// shows the error in place of the label.
bool LabelPreview::Form_Load() {
    resize(720, 480);
    Result<PrintWindowSettings> settings = ReadPrintWindowSettings(context().settingsDir);
    if (!settings) {
        m_loadError = settings.error();
        return true;
    }
    m_stored = settings->adjustments;
    Result<std::unique_ptr<RecordSource>> source =
        RecordSource::open(settings->database, context().programDir);
    if (!source)
        m_loadError = source.error();
    else
        m_source = std::move(source.value());
    // A window loaded before this one will not be announced again, so it is looked up here.
    if (AppWindow* adjustments = registry().find(WindowName::Form13))
        followAdjustmentWindow(adjustments);
    return true;
}

// Load, choose the record, then show; returns null if the window cannot be loaded.
LabelPreview* LabelPreview::showCurrentRecord(WindowRegistry& registry) {
    auto* preview = registry.load<LabelPreview>();
    if (!preview)
        return nullptr;
    preview->showCurrentRecord();
    return registry.show<LabelPreview>();
}

LabelPreview* LabelPreview::showRecordAt(WindowRegistry& registry, int row) {
    auto* preview = registry.load<LabelPreview>();
    if (!preview)
        return nullptr;
    preview->showRecord(row);
    return registry.show<LabelPreview>();
}

// Takes the current row of the first print window that has one, checking F_CustInput before
// F_CustInput2, and 0 when neither has one.
int LabelPreview::printWindowRow() const {
    for (const QString& name : {WindowName::F_CustInput, WindowName::F_CustInput2})
        if (const auto* window = WindowInterface<RecordCursor>(registry().find(name));
            window && window->currentRecordRow() >= 0)
            return window->currentRecordRow();
    return 0;
}

void LabelPreview::showCurrentRecord() {
    showRecord(printWindowRow());
}

// Negative rows become 0. loadRecord must come first, because refresh draws from the record and
// surface it sets.
void LabelPreview::showRecord(int row) {
    m_row = std::max(0, row);
    loadRecord();
    refresh();
}

void LabelPreview::Command1_Click() {
    if (m_row > 0)
        showRecord(m_row - 1);
}

// Moving forward is allowed only when the last draw reported a following record.
void LabelPreview::Command2_Click() {
    if (m_preview.hasNext)
        showRecord(m_row + 1);
}

// The signal blocker stops the combo's currentIndexChanged from calling setZoom again.
void LabelPreview::setZoom(Zoom zoom) {
    m_zoom = zoom;
    {
        const QSignalBlocker block(ui->cboZoom);
        ui->cboZoom->setCurrentIndex(int(zoom));
    }
    layoutCanvas();
}

// Fit uses the largest scale that fits the viewport, less margins, and never less than 0.5.
// Example: a 432 x 272 viewport and a 100 x 50 mm paper give a 400 x 240 room and min(4, 4.8) = 4.
// Other zooms start from the screen's physical dpi, falling back to the logical dpi when it is
// missing, zero or NaN; 96 dpi gives about 3.78 for Actual.
double LabelPreview::dotsPerMm() const {
    if (m_zoom == Zoom::Fit) {
        const QSizeF paper = m_paper.paper.size();
        if (paper.isEmpty())
            return 1;
        const QSize room =
            ui->scrollArea->viewport()->size() - QSize(2 * PreviewCanvas::Margin, 2 * PreviewCanvas::Margin);
        return std::max(0.5, std::min(room.width() / paper.width(), room.height() / paper.height()));
    }
    const QScreen* shown = screen();
    double dpi = shown ? shown->physicalDotsPerInch() : 0;
    if (!(dpi > 0) || !std::isfinite(dpi))
        dpi = logicalDpiX();
    const double actual = dpi / 25.4;
    switch (m_zoom) {
    case Zoom::Double:
        return 2 * actual;
    case Zoom::Quadruple:
        return 4 * actual;
    default:
        return actual;
    }
}

QPointF LabelPreview::labelOrigin() const {
    return m_canvas->origin();
}

QWidget* LabelPreview::canvas() const {
    return m_canvas;
}

// On failure the old stored values stay, and the error is kept for refresh to show in place of the
// label; success clears it.
void LabelPreview::readStoredAdjustments() {
    Result<PrintPositionRecord> record = ReadPrintPositionRecord(context().settingsDir);
    if (!record) {
        m_adjustmentsError = record.error();
        return;
    }
    m_adjustmentsError.clear();
    m_stored = ParsePrintAdjustments(record->size1(), record->size2(), record->size3());
}

// The same window is not followed twice, since both Form_Load and windowLoaded can reach it. It
// follows moves, drops the live values when the window goes, and takes its current values at once.
void LabelPreview::followAdjustmentWindow(QObject* window) {
    auto* editor = WindowInterface<PrintPositionEditor>(window);
    if (!editor || m_adjustmentWindow == window)
        return;
    m_adjustmentWindow = window;
    editor->followAdjustments(this, [this](const PrintAdjustments& moved) { setLiveAdjustments(moved); });
    connect(window, &QObject::destroyed, this, &LabelPreview::dropLiveAdjustments);
    setLiveAdjustments(editor->adjustments());
}

// Redraws only once a record has been chosen; before that, m_row is negative.
void LabelPreview::setLiveAdjustments(const PrintAdjustments& adjustments) {
    m_live = adjustments;
    if (m_row >= 0)
        refresh();
}

// When the adjustment window goes, the stored values are read again so the preview shows what is
// now saved.
void LabelPreview::dropLiveAdjustments() {
    m_live.reset();
    readStoredAdjustments();
    if (m_row >= 0)
        refresh();
}

// Unsaved when live values exist and the stored ones either could not be read or differ from them.
bool LabelPreview::unsaved() const {
    return m_live && (!m_stored || *m_live != m_stored.value());
}

// Adjustments are the live values if any, otherwise the stored Result, which may carry an error.
// Titles from an open layout window clear the cache. Otherwise the settings file is read once per
// cache fill, and a read error is written into problem.
PreviewSetup LabelPreview::previewSetup(QString& problem) {
    PreviewSetup setup{m_live ? Result<PrintAdjustments>(*m_live) : m_stored, {}};
    // The label carries what the layout window's title boxes hold, saved or not, as a run prints it.
    if (const auto* layout = WindowInterface<TitleEditor>(registry().find(WindowName::Form3))) {
        setup.titles = {layout->title1(), layout->title2()};
        m_fileTitles.reset();
        return setup;
    }
    if (!m_fileTitles) {
        Result<OutputSettings> output = QueryOutputSettings(context().settingsDir);
        m_fileTitles = output ? Result<LabelTitles>(LabelTitlesFromRecord(output.value()))
                              : Result<LabelTitles>::failure(output.error());
    }
    if (*m_fileTitles) {
        setup.titles = m_fileTitles->value();
    } else {
        problem = m_fileTitles->error();
    }
    return setup;
}

// With no surface factory, or none made, there is no paper and no surface, and refresh shows a
// message. A new ScreenSurface is made only when the paper changed.
void LabelPreview::loadRecord() {
    std::unique_ptr<PrintSurface> printer =
        context().platform.printSurface ? context().platform.printSurface() : nullptr;
    m_paper = printer ? PaperGeometry::of(*printer) : PaperGeometry{};
    // The surface keeps its fonts and metrics from label to label while the paper stays the same.
    if (!printer)
        m_surface.reset();
    else if (!m_surface || !SamePaper(m_surface->geometry(), m_paper))
        m_surface = std::make_unique<ScreenSurface>(m_paper);
    // Dropping the title cache makes each record reread the titles file.
    m_fileTitles.reset();
    m_record = m_source ? ReadPreviewRecord(*m_source, m_row) : RecordPreview{};
    if (m_source)
        m_source->release();
    m_record.row = m_row;
}

// Checks problems in this order: the load error, then the adjustments error, then a missing
// surface, then a titles error from previewSetup. The label is drawn only when no problem remains
// and a source is open. Otherwise the canvas shows an empty preview that carries the message.
void LabelPreview::refresh() {
    QString problem = m_loadError.isEmpty() ? m_adjustmentsError : m_loadError;
    if (problem.isEmpty() && !m_surface)
        problem = QStringLiteral("プリンターを使用できません。");
    const PreviewSetup setup = previewSetup(problem);
    if (problem.isEmpty() && m_source) {
        m_preview = DrawPreviewLabel(m_record, *m_source, setup, *m_surface);
    } else {
        m_preview = RecordPreview{};
        m_preview.row = m_row;
        m_preview.message = problem;
    }

    ui->lblRecord->setText(m_preview.exists ? RecordCaption(m_preview) : QString());
    ui->lblUnsaved->setVisible(unsaved());
    ui->cmdPrevious->setEnabled(m_row > 0);
    ui->cmdNext->setEnabled(m_preview.hasNext);
    layoutCanvas();
}

// Reads dotsPerMm again each time, so zoom changes and Fit resizes take effect.
void LabelPreview::layoutCanvas() {
    m_canvas->setContent(m_preview.label, m_paper, m_preview.message, dotsPerMm(), m_preview.outside);
}

void LabelPreview::showEvent(QShowEvent* event) {
    AppWindow::showEvent(event);
    // Shown without a record chosen: the one the print windows stand on.
    if (m_row < 0)
        showCurrentRecord();
}

void LabelPreview::resizeEvent(QResizeEvent* event) {
    AppWindow::resizeEvent(event);
    // Only Fit depends on the viewport size, so only Fit relays out on a resize.
    if (m_zoom == Zoom::Fit)
        layoutCanvas();
}
