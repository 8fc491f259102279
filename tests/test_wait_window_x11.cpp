// Runs under a real X server (see CMakeLists.txt): the offscreen platform exposes windows at once and so
// cannot show whether the wait window reaches the screen before a slow load blocks the event loop.
#include "support/fixtures.h"
#include "ui/catalog/window_catalog.h"
#include "ui/printer/Form17.h"
#include "ui/registry/window_geometry.h"
#include "ui/shell/Form1.h"
#include "ui/shell/frmMain.h"

#include <QGuiApplication>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace {

// What stood on screen where the wait window is, looked at from inside a blocking load.
struct Sighting {
    bool taken = false;
    QImage onScreen; // the screen at the wait window's place
    QImage drawn;    // the wait window rendered on its own, as it should look
    QColor background;
};

// A window whose load blocks like a slow connect or printer probe: nothing returns to the event loop
// while it looks at the screen.
class SlowWindow : public AppWindow {
public:
    SlowWindow(WindowRegistry& registry, Sighting& sighting) : AppWindow(registry), m_sighting(sighting) {}
    bool Form_Load() override {
        AppWindow* wait = registry().find(QStringLiteral("Form8"));
        if (!wait || !wait->isVisible())
            return true;
        const QPoint at = wait->mapToGlobal(QPoint(0, 0));
        m_sighting.onScreen = QGuiApplication::primaryScreen()
                                  ->grabWindow(0, at.x(), at.y(), wait->width(), wait->height())
                                  .toImage();
        m_sighting.drawn = wait->grab().toImage();
        m_sighting.background = wait->palette().color(QPalette::Window);
        m_sighting.taken = true;
        return true;
    }

private:
    Sighting& m_sighting;
};

bool Near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

class TestWaitWindowX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void waitWindowOnScreenDuringSlowLoad_data();
    void waitWindowOnScreenDuringSlowLoad();
    void everyWindowOnScreen();
    void cleanupTestCase();

private:
    QProcess m_windowManager;
};

void TestWaitWindowX11::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    // A window manager, as a user has: it frames the windows and places those that give no position.
    m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    QVERIFY2(m_windowManager.waitForStarted(), "openbox could not be started (scripts/install-deps --test)");
    QTest::qWait(1000);
    QCOMPARE(m_windowManager.state(), QProcess::Running);
}

void TestWaitWindowX11::cleanupTestCase() {
    m_windowManager.terminate();
    m_windowManager.waitForFinished(5000);
}

namespace {
// Waits until the window manager has framed a shown window and the window settled where it goes.
void WaitFramed(QWidget* window) {
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY_WITH_TIMEOUT(window->frameGeometry() != window->geometry(), 3000);
    QTest::qWait(300);
}

QString Describe(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Every button of the window is wholly on the screen.
void VerifyButtonsInside(const QWidget* window, const QRect& area) {
    for (const QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(window))
            continue;
        const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
        QVERIFY2(area.contains(r), qPrintable(window->objectName() + "/" + b->objectName() + " at " +
                                              Describe(r) + " outside " + Describe(area)));
    }
}
} // namespace

// Under a window manager, at the scale the test runs with (1 and 2: see CMakeLists.txt), every window's
// frame and buttons lie on the screen, and the main page sits whole at its place inside the main frame.
void TestWaitWindowX11::everyWindowOnScreen() {
    AppFixture app;
    app.fakes.printers->printers << FakePrinter::standard("PrinterA");
    app.fakes.printers->current = 0;
    WindowRegistry registry(app.context());
    RegisterWindows(registry);
    frmMain main(registry);
    main.show();
    WaitFramed(&main);
    const QRect screen = main.screen()->availableGeometry();
    QVERIFY2(screen.contains(main.frameGeometry()),
             qPrintable("main window " + Describe(main.frameGeometry()) + " outside " + Describe(screen)));

    // The application-wide main page: at (10, 10) twips inside the frame, whole, not cascaded away.
    main.Form_Load();
    AppWindow* page = registry.show("Form1");
    QVERIFY(page);
    auto* sub = qobject_cast<QMdiSubWindow*>(page->parentWidget());
    QVERIFY(sub);
    QTest::qWait(200);
    QCOMPARE(sub->pos(), QPoint(TwipsToPixels(10, page), TwipsToPixels(10, page)));
    QVERIFY2(main.mdiArea()->viewport()->rect().contains(sub->geometry()),
             qPrintable("main page " + Describe(sub->geometry()) + " outside " +
                        Describe(main.mdiArea()->viewport()->rect())));
    VerifyButtonsInside(page, screen);

    // Every window of the catalog, the wait and progress windows too.
    const QStringList names = {"Form3",        "Form6",    "Form7",        "Form8",      "Form9",
                               "Form10",       "Form13",   "Form17",       "setOracle",  "F_CustInput",
                               "F_CustInput2", "frmAbout", "LabelPreview", "frmprinting"};
    for (const QString& name : names) {
        AppWindow* w = registry.show(name);
        QVERIFY2(w, qPrintable(name));
        WaitFramed(w);
        QVERIFY2(screen.contains(w->frameGeometry()),
                 qPrintable(name + " " + Describe(w->frameGeometry()) + " outside " + Describe(screen)));
        VerifyButtonsInside(w, screen);
        registry.unload(name);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QVERIFY2(app.fakes.messages->boxes.isEmpty(), qPrintable(app.fakes.messages->boxes.value(0).text));
}

void TestWaitWindowX11::waitWindowOnScreenDuringSlowLoad_data() {
    QTest::addColumn<QString>("caller");
    QTest::newRow("main menu, printer button") << "Form1";
    QTest::newRow("connection type window, fixed type") << "Form17";
}

// While the slow window loads, the wait window's text is on screen, pixel for pixel as it draws itself.
void TestWaitWindowX11::waitWindowOnScreenDuringSlowLoad() {
    QFETCH(QString, caller);
    AppFixture app;
    app.fakes.printers->printers << FakePrinter::standard("PrinterA");
    app.fakes.printers->current = 0;
    Sighting sighting;
    {
        WindowRegistry registry(app.context());
        RegisterWindows(registry);
        // The window each caller opens behind the wait window is the slow one.
        const QString slow = caller == "Form1" ? "Form17" : "Form7";
        registry.add(slow,
                     [&sighting](WindowRegistry& r) -> AppWindow* { return new SlowWindow(r, sighting); });
        if (caller == "Form1") {
            auto* menu = registry.load<Form1>("Form1");
            QVERIFY(menu);
            menu->Command4_Click();
        } else {
            auto* type = registry.load<Form17>("Form17");
            QVERIFY(type);
            QVERIFY(type->findChild<QRadioButton*>("Option1_0")->isChecked()); // the default record is fixed
            type->findChild<QPushButton*>("Command1")->click();
        }
        QVERIFY(sighting.taken);
        QVERIFY(registry.find(slow) && registry.find(slow)->isVisible());
        QVERIFY(!registry.isLoaded("Form8"));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const QImage& drawn = sighting.drawn;
    const QImage& screen = sighting.onScreen;
    QCOMPARE(screen.size(), drawn.size());
    // The ink of the label's text: what differs from the window's background.
    const QRgb background = sighting.background.rgb();
    int ink = 0;
    int inkOnScreen = 0;
    int backgroundOnScreen = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb want = drawn.pixel(x, y);
            const QRgb seen = screen.pixel(x, y);
            if (Near(want, background, 24)) {
                backgroundOnScreen += Near(seen, want, 8) ? 1 : 0;
                continue;
            }
            ++ink;
            inkOnScreen += Near(seen, want, 8) ? 1 : 0;
        }
    const int area = drawn.width() * drawn.height();
    QVERIFY2(ink > 200, qPrintable(QString("the wait window draws only %1 pixels of text").arg(ink)));
    QVERIFY2(inkOnScreen >= ink * 95 / 100,
             qPrintable(QString("%1 of %2 text pixels on screen").arg(inkOnScreen).arg(ink)));
    QVERIFY2(
        backgroundOnScreen >= (area - ink) * 95 / 100,
        qPrintable(QString("%1 of %2 background pixels on screen").arg(backgroundOnScreen).arg(area - ink)));
}

QTEST_MAIN(TestWaitWindowX11)
#include "test_wait_window_x11.moc"
