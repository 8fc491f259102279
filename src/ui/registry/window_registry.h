#pragma once

#include "platform/app_context.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <type_traits>

class QMdiArea;
class WindowRegistry;

// Base of every application window. A window is created and loaded by the registry; Form_Load returns
// false when the window could not load and unloaded itself (it is then never shown).
class AppWindow : public QWidget {
    Q_OBJECT
public:
    explicit AppWindow(WindowRegistry& registry, QWidget* parent = nullptr);
    ~AppWindow() override;

    virtual bool Form_Load() { return true; }
    // Windows that stand inside the main window rather than beside it.
    virtual bool isMdiChild() const { return false; }

    // Closes the window for good; the next request through the registry loads a new one.
    void unload();

    WindowRegistry& registry() const { return m_registry; }
    const AppContext& context() const;
    // Shows a message box in front of the window the user works in.
    void message(const QString& text, const QString& title, MessageIcon icon) const;
    void message(const UserMessage& m) const { message(m.text, m.title, m.icon); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    WindowRegistry& m_registry;
    // A window whose deletion was deferred may outlive the registry.
    QPointer<WindowRegistry> m_registryAlive;
};

// One application-wide instance per window name (except the main menu window, which frmMain may open
// a second time). load() creates a window and runs its load without showing it, find() only looks; showing it
// again brings the open one forward without reloading; a window that closes is gone.
//
// Windows are asked for by type (show<Form8>()); the name behind it is the class name, which is the
// window's legacy name and its objectName. The registry itself knows no window class: the catalog in
// src/app registers them, so a window may ask for any other without an include cycle.
class WindowRegistry : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<AppWindow*(WindowRegistry&)>;

    explicit WindowRegistry(AppContext context);
    ~WindowRegistry() override;

    const AppContext& context() const { return m_context; }
    AppContext& context() { return m_context; }

    // The main window that top-level windows stay above, and the area that holds MDI children.
    void setMainWindow(QWidget* mainWindow, QMdiArea* mdiArea);

    // The name a window class is registered under.
    template <typename T> static QString nameOf() {
        static_assert(std::is_base_of_v<AppWindow, T>, "only application windows are registered");
        return QString::fromLatin1(T::staticMetaObject.className());
    }

    template <typename T> void add() {
        add(nameOf<T>(), [](WindowRegistry& registry) -> AppWindow* { return new T(registry); });
    }
    template <typename T> bool knows() const { return knows(nameOf<T>()); }
    template <typename T> T* load() { return qobject_cast<T*>(load(nameOf<T>())); }
    template <typename T> T* find() const { return qobject_cast<T*>(find(nameOf<T>())); }
    template <typename T> bool isLoaded() const { return isLoaded(nameOf<T>()); }
    template <typename T> T* show() { return qobject_cast<T*>(show(nameOf<T>())); }
    template <typename T> T* showNew() { return qobject_cast<T*>(showNew(nameOf<T>())); }
    template <typename T> void unload() { unload(nameOf<T>()); }
    // The window shown (whatever its class), nullptr when it could not load.
    template <typename T> AppWindow* showBehindWaitWindow() { return showBehindWaitWindow(nameOf<T>()); }

    // The same by name: the typed calls go through these, and tests register stand-ins with them.
    void add(const QString& name, const Factory& factory);
    bool knows(const QString& name) const { return m_factories.contains(name); }

    // The loaded instance, created and loaded (not shown) when there is none; nullptr when it cannot load.
    AppWindow* load(const QString& name);
    template <typename T> T* load(const QString& name) { return qobject_cast<T*>(load(name)); }
    // The instance if one exists; never creates one.
    AppWindow* find(const QString& name) const;
    template <typename T> T* find(const QString& name) const { return qobject_cast<T*>(find(name)); }
    bool isLoaded(const QString& name) const { return find(name) != nullptr; }

    // Loads if needed, shows modeless and brings forward; nullptr when the window could not load.
    AppWindow* show(const QString& name);
    // Creates a window outside the registry (a second main menu window), loaded and shown.
    AppWindow* showNew(const QString& name);
    void unload(const QString& name);
    // Shows the wait window Form8 on screen, then loads and shows the named window, which may block while
    // it connects or probes the printer, and unloads the wait window. Returns the window as show() does.
    AppWindow* showBehindWaitWindow(const QString& name);
    // Unloads every window, as when the application ends.
    void unloadAll();

    // Called by a window that closes.
    void forget(AppWindow* window);

    // What the windows do once the main window is up (tell of runs cut short last time); set by the
    // catalog, run by the main window.
    void setStartCheck(std::function<void()> check) { m_startCheck = std::move(check); }
    void runStartCheck() const {
        if (m_startCheck)
            m_startCheck();
    }

signals:
    // A window of the registry has loaded (it may not be shown yet): lets one window follow another that
    // opens after it.
    void windowLoaded(AppWindow* window);

private:
    AppWindow* create(const QString& name);
    void present(AppWindow* window);

    AppContext m_context;
    QHash<QString, Factory> m_factories;
    QHash<QString, QPointer<AppWindow>> m_windows;
    QPointer<QWidget> m_mainWindow;
    QPointer<QMdiArea> m_mdiArea;
    std::function<void()> m_startCheck;
};
