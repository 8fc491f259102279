#include "ui/registry/window_registry.h"

#include "ui/registry/window_geometry.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QVariant>
#include <QWindow>

namespace {
// The wait window is asked for by its name: the registry includes none of the windows it holds.
const QString WaitWindow = QStringLiteral("Form8");

// Set on a top-level window once the registry has put it on screen.
const char* const PlacedProperty = "tagmillPlaced";

// How long a window may take to come on screen before the caller goes on without it.
constexpr int ExposeTimeoutMs = 500;

// Puts a window that was just shown on screen now. A window system such as X11 maps and exposes a
// window asynchronously, and nothing is drawn until that news has been handled; the caller is about
// to block, so handle it here. User input stays queued: no click may reach a window meanwhile.
void PaintOnScreenNow(QWidget* window) {
    const QPointer<QWidget> widget(window);
    const QPointer<QWindow> handle(window->window()->windowHandle());
    const QDeadlineTimer deadline(ExposeTimeoutMs);
    // Wakes the wait below at the deadline when the window system sends nothing.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(ExposeTimeoutMs);
    while (handle && widget && widget->isVisible() && !handle->isExposed() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    // The expose has normally painted the window already; paint it once more in case it came before the
    // window's contents were complete, and hand the result to the window system.
    QCoreApplication::sendPostedEvents();
    if (widget)
        widget->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
} // namespace

AppWindow::AppWindow(WindowRegistry& registry, QWidget* parent)
    : QWidget(parent), m_registry(registry), m_registryAlive(&registry) {
    setAttribute(Qt::WA_DeleteOnClose);
}

AppWindow::~AppWindow() {
    if (m_registryAlive)
        m_registry.forget(this);
}

const AppContext& AppWindow::context() const {
    return m_registry.context();
}

void AppWindow::message(const QString& text, const QString& title, MessageIcon icon) const {
    context().platform.messages->show(text, title, icon);
}

void AppWindow::unload() {
    m_registry.forget(this);
    hide();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->deleteLater();
    else
        deleteLater();
}

void AppWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted())
        m_registry.forget(this);
}

WindowRegistry::WindowRegistry(AppContext context) : m_context(std::move(context)) {}

WindowRegistry::~WindowRegistry() {
    unloadAll();
}

void WindowRegistry::setMainWindow(QWidget* mainWindow, QMdiArea* mdiArea) {
    m_mainWindow = mainWindow;
    m_mdiArea = mdiArea;
}

void WindowRegistry::add(const QString& name, const Factory& factory) {
    m_factories.insert(name, factory);
}

AppWindow* WindowRegistry::find(const QString& name) const {
    return m_windows.value(name).data();
}

AppWindow* WindowRegistry::create(const QString& name) {
    const Factory factory = m_factories.value(name);
    if (!factory)
        return nullptr;
    AppWindow* w = factory(*this);
    w->setObjectName(name);
    if (!w->isMdiChild() && m_mainWindow) {
        // Top-level windows stay above the main window and close with it.
        w->setParent(m_mainWindow, Qt::Window);
    }
    return w;
}

AppWindow* WindowRegistry::load(const QString& name) {
    if (AppWindow* w = find(name))
        return w;
    AppWindow* w = create(name);
    if (!w)
        return nullptr;
    // Registered before its load, so that the load may refer to its own window.
    m_windows.insert(name, w);
    if (!w->Form_Load()) {
        if (m_windows.value(name) == w)
            m_windows.remove(name);
        delete w;
        return nullptr;
    }
    // The load may have closed its own window, and so may a receiver of windowLoaded: ask again after.
    if (find(name) != w)
        return nullptr;
    emit windowLoaded(w);
    return find(name) == w ? w : nullptr;
}

void WindowRegistry::present(AppWindow* w) {
    QWidget* shown = w;
    if (w->isMdiChild() && m_mdiArea) {
        auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
        if (!sub) {
            // The position the window gave itself is inside the main frame; the frame would otherwise
            // cascade it wherever there is room, partly out of sight.
            const bool asked = w->testAttribute(Qt::WA_Moved);
            const QPoint at = w->pos();
            sub = m_mdiArea->addSubWindow(w);
            sub->setAttribute(Qt::WA_DeleteOnClose);
            if (asked)
                sub->move(at);
            if (m_mdiArea->isVisible())
                sub->setGeometry(FitInside(sub->geometry(), m_mdiArea->viewport()->rect()));
        }
        shown = sub;
    } else if (!w->property(PlacedProperty).toBool()) {
        // Placed once: a window shown again stays where the user left it.
        w->setProperty(PlacedProperty, true);
        PlaceOnScreen(w, m_mainWindow, FrameMargins(m_mainWindow));
    }
    shown->show();
    shown->raise();
    shown->activateWindow();
}

AppWindow* WindowRegistry::show(const QString& name) {
    AppWindow* w = load(name);
    if (!w)
        return nullptr;
    present(w);
    return w;
}

AppWindow* WindowRegistry::showNew(const QString& name) {
    AppWindow* w = create(name);
    if (!w)
        return nullptr;
    if (!w->Form_Load()) {
        delete w;
        return nullptr;
    }
    present(w);
    return w;
}

void WindowRegistry::unload(const QString& name) {
    if (AppWindow* w = find(name))
        w->unload();
}

AppWindow* WindowRegistry::showBehindWaitWindow(const QString& name) {
    if (AppWindow* wait = show(WaitWindow))
        PaintOnScreenNow(wait);
    AppWindow* shown = show(name);
    unload(WaitWindow);
    return shown;
}

void WindowRegistry::unloadAll() {
    const auto windows = m_windows;
    m_windows.clear();
    for (const QPointer<AppWindow>& w : windows)
        delete w.data();
}

void WindowRegistry::forget(AppWindow* window) {
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (it.value() == window || it.value().isNull())
            it = m_windows.erase(it);
        else
            ++it;
    }
}
