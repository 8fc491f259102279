#pragma once

#include <QMainWindow>

class QLabel;
class QMdiArea;
class QTimer;
class WindowRegistry;

// The frame window: menu bar, status bar (status text, date, time) and the area the main menu stands in.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(WindowRegistry& registry);
    ~frmMain() override;

    // Opens the start-up main menu window, as the frame's load does.
    void Form_Load();
    QMdiArea* mdiArea() const { return m_mdiArea; }

private:
    void buildMenus();
    void buildStatusBar();
    void updateClock();

    QAction* addItem(QMenu* menu, const QString& name, const QString& caption, const QString& window);
    // An item that shows window T.

    WindowRegistry& m_registry;
    QMdiArea* m_mdiArea = nullptr;
    QLabel* m_datePanel = nullptr;
    QLabel* m_timePanel = nullptr;
    QTimer* m_clock = nullptr;
};
