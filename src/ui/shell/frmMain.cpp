/*
 * Frame window of the application. The constructor creates the MDI area and hands it, with the
 * frame, to the registry before any window is shown. It then builds a menu bar whose items open
 * windows by name through the registry, and a status bar whose date and time a one-second timer
 * keeps current. Form_Load opens a private main menu window and queues the registry's start check.
 * The destructor unloads every registered window.
 */
#include "ui/shell/frmMain.h"

#include "common/shop_locale.h"

#include "common/support_site.h"
#include "ui/registry/window_geometry.h"
#include "ui/registry/window_interfaces.h"
#include "ui/registry/window_names.h"
#include "ui/registry/window_registry.h"
#include "ui/shell/Form1.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

frmMain::frmMain(WindowRegistry& registry) : m_registry(registry) {
    setObjectName("frmMain");
    setWindowTitle(QStringLiteral("Tagmill  %1　ｵﾝﾗｲﾝｿﾌﾄ").arg(ApplicationVersion));
    m_mdiArea = new QMdiArea(this);
    m_mdiArea->setObjectName("mdiArea");
    setCentralWidget(m_mdiArea);
    // Must come before any window is presented, so that MDI children land in this area and
    // top-level windows get this frame as parent.
    m_registry.setMainWindow(this, m_mdiArea);
    buildMenus();
    buildStatusBar();
    // 12000 by 9000 twips; at 1/1440 inch per twip that is about 8.3 by 6.3 inches.
    resize(TwipsToPixels(12000, this), TwipsToPixels(9000, this));
    // Centred on the screen, and no larger than it.
    PlaceOnScreen(this, nullptr, {});
}

frmMain::~frmMain() {
    // Deletes each registered window while the frame still exists. The showNew main menu is not
    // registered and goes with the frame's own children.
    m_registry.unloadAll();
}

void frmMain::Form_Load() {
    // A window of its own, apart from the application-wide one that "メインページ" shows.
    m_registry.showNew<Form1>();
    // Once the windows are up: what a run cut short last time printed, before anything else is printed.
    QTimer::singleShot(0, this, [this] { m_registry.runStartCheck(); });
}

// An empty window name gives a plain item for the caller to connect; otherwise the trigger shows
// that window by name, loading it once and afterwards only bringing it forward.
QAction* frmMain::addItem(QMenu* menu, const QString& name, const QString& caption, const QString& window) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    if (!window.isEmpty()) {
        // Items whose window this build does not have stay visible but disabled.
        action->setEnabled(m_registry.knows(window));
        // The name is captured by value, so the lambda does not depend on the caller's string.
        connect(action, &QAction::triggered, this, [this, window] { m_registry.show(window); });
    }
    return action;
}

void frmMain::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("ﾌｧｲﾙ(&F)"));
    file->setObjectName("mnuFile");
    // Exit closes the frame, and its destructor then unloads the windows.
    connect(addItem(file, "mnuFileExit", QStringLiteral("終了(&X)"), {}), &QAction::triggered, this,
            &QWidget::close);

    QMenu* settings = menuBar()->addMenu(QStringLiteral("設定(&S)"));
    settings->setObjectName("set");
    addItem(settings, "set1", QStringLiteral("出力形式(&A)"), WindowName::Form3);
    addItem(settings, "set2", QStringLiteral("データベース(&B)"), WindowName::setOracle);
    addItem(settings, QStringLiteral("印刷位置調整"), QStringLiteral("印刷位置調整(&I)"), WindowName::Form13);

    QMenu* print = menuBar()->addMenu(QStringLiteral("印刷(&P)"));
    print->setObjectName(QStringLiteral("印刷"));
    addItem(print, QStringLiteral("通常印刷"), QStringLiteral("通常印刷"), WindowName::F_CustInput);
    addItem(print, QStringLiteral("部分印刷"), QStringLiteral("部分印刷"), WindowName::F_CustInput2);
    addItem(print, "mnuHistory", QStringLiteral("印刷履歴(&H)"), WindowName::HistoryWindow);
    // The preview opens on the record a print window stands on.
    QAction* preview = addItem(print, "mnuLabelPreview", QStringLiteral("ラベルプレビュー(&V)"), {});
    // Added without a window name, because the record must be set between loading and showing.
    preview->setEnabled(m_registry.knows(WindowName::LabelPreview));
    connect(preview, &QAction::triggered, this, [this] {
        // Loads without showing; only when the loaded window yields the interface is the record
        // set and the window shown.
        if (auto* p = WindowInterface<CurrentRecordPreview>(m_registry.load(WindowName::LabelPreview))) {
            p->showCurrentRecord();
            // Finds the instance just loaded and presents it without loading it again.
            m_registry.show(WindowName::LabelPreview);
        }
    });

    QMenu* view = menuBar()->addMenu(QStringLiteral("表示(&V)"));
    view->setObjectName("mnuView");
    QAction* toolbar = addItem(view, "mnuViewToolbar", QStringLiteral("ﾂｰﾙ ﾊﾞｰ(&T)"), {});
    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    // Shows the registry's own Form1, a second window beside the one Form_Load opened with
    // showNew.
    addItem(view, "main1", QStringLiteral("メインページ"), WindowName::Form1);

    QMenu* help = menuBar()->addMenu(QStringLiteral("ﾍﾙﾌﾟ(&H)"));
    help->setObjectName("mnuHelp");
    addItem(help, QStringLiteral("オンラインヘルプ"), QStringLiteral("ｵﾝﾗｲﾝﾍﾙﾌﾟ(&O)"), WindowName::Form9);
    addItem(help, QStringLiteral("オンラインサポート"), QStringLiteral("ｵﾝﾗｲﾝｻﾎﾟｰﾄ(&S)"), WindowName::Form10);
    addItem(help, "mnuHelpAbout", QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&A)"), WindowName::frmAbout);
}

void frmMain::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("sbStatusBar");
    // 2540 twips, about 1.76 inches, for each of the three panels.
    const int minimum = TwipsToPixels(2540, this);
    auto* status = new QLabel(QStringLiteral("ｽﾃｰﾀｽ"), bar);
    status->setObjectName("Panel1");
    status->setMinimumWidth(minimum);
    m_datePanel = new QLabel(bar);
    m_datePanel->setObjectName("Panel2");
    m_datePanel->setMinimumWidth(minimum);
    m_timePanel = new QLabel(bar);
    m_timePanel->setObjectName("Panel3");
    m_timePanel->setMinimumWidth(minimum);
    // Stretch 1 lets the status text take the spare width, while date and time stay at the right.
    bar->addWidget(status, 1);
    bar->addPermanentWidget(m_datePanel);
    bar->addPermanentWidget(m_timePanel);
    m_clock = new QTimer(this);
    connect(m_clock, &QTimer::timeout, this, &frmMain::updateClock);
    m_clock->start(1000);
    // Filled at once, so the panels are not empty during the first second.
    updateClock();
}

void frmMain::updateClock() {
    const QDateTime now = QDateTime::currentDateTime();
    // As the prices: the user's locale, the shop's Japanese one where that is C.
    m_datePanel->setText(ShopLocale(QLocale()).toString(now.date(), QLocale::ShortFormat));
    // 24-hour hours and minutes, for example 14:05; the one-second tick shows a new minute within
    // a second.
    m_timePanel->setText(now.time().toString(QStringLiteral("HH:mm")));
}
