#include "ui/registry/window_geometry.h"

#include "common/units.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

int TwipsToPixels(int twips, const QWidget* widget) {
    double dpi = 96.0;
    if (widget)
        dpi = widget->logicalDpiX();
    else if (QGuiApplication::primaryScreen())
        dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
    return TwipsToPixels(twips, dpi);
}

QRect TwipsRect(int left, int top, int width, int height, const QWidget* widget) {
    return QRect(TwipsToPixels(left, widget), TwipsToPixels(top, widget), TwipsToPixels(width, widget),
                 TwipsToPixels(height, widget));
}

void PlaceWindowTwips(QWidget* window, int left, int top, int width, int height) {
    window->move(TwipsToPixels(left, window), TwipsToPixels(top, window));
    if (width > 0 && height > 0)
        window->resize(TwipsToPixels(width, window), TwipsToPixels(height, window));
}

QRect FitInside(const QRect& frame, const QRect& area) {
    if (area.isEmpty())
        return frame;
    const QSize size = frame.size().boundedTo(area.size());
    const int x = std::clamp(frame.x(), area.left(), area.left() + area.width() - size.width());
    const int y = std::clamp(frame.y(), area.top(), area.top() + area.height() - size.height());
    return QRect(QPoint(x, y), size);
}

QRect CentredOn(const QSize& size, const QRect& anchor) {
    QRect r(QPoint(0, 0), size);
    r.moveCenter(anchor.center());
    return r;
}

QMargins FrameMargins(const QWidget* window) {
    if (!window || !window->isVisible())
        return {};
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

namespace {
QScreen* ScreenFor(const QRect& frame, const QWidget* anchor) {
    if (QScreen* s = QGuiApplication::screenAt(frame.center()))
        return s;
    if (anchor)
        return anchor->screen();
    return QGuiApplication::primaryScreen();
}

// Gives the window the frame `fitted`. A window whose layout cannot be that small gets its contents put
// into a scroll area, so that every button can still be reached.
void SetFrame(QWidget* window, const QRect& fitted, const QMargins& frame) {
    const QSize client = fitted.size().shrunkBy(frame);
    QLayout* layout = window->layout();
    const QSize smallest =
        layout ? window->minimumSize().expandedTo(window->minimumSizeHint()) : window->minimumSize();
    if (layout && (client.width() < smallest.width() || client.height() < smallest.height())) {
        auto* contents = new QWidget;
        // Takes the layout, and the widgets it holds, from the window.
        contents->setLayout(layout);
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("tagmillScrollArea"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(contents);
        auto* outer = new QVBoxLayout(window);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(scroll);
        window->setMinimumSize(0, 0);
    }
    if (window->size() != client)
        window->resize(client);
    if (window->pos() != fitted.topLeft())
        window->move(fitted.topLeft());
}

// Until the window system has told its frame, and once after: a window whose frame turned out larger
// than reckoned is put back onto the screen. It leaves the window alone after that, so a user may still
// move it anywhere.
class FrameWatch : public QObject {
public:
    static constexpr const char* Name = "tagmillFrameWatch";
    explicit FrameWatch(QWidget* window) : QObject(window), m_window(window) {
        setObjectName(Name);
        window->installEventFilter(this);
        // The window system may never tell: then the estimate stands.
        m_timer.setSingleShot(true);
        m_timer.start(3000);
        connect(&m_timer, &QTimer::timeout, this, &QObject::deleteLater);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                                    event->type() == QEvent::Show))
            QTimer::singleShot(0, this, &FrameWatch::check);
        return false;
    }

private:
    void check() {
        if (!m_window->isVisible())
            return;
        const QMargins frame = FrameMargins(m_window);
        if (frame.isNull())
            return;
        const QRect now = m_window->frameGeometry();
        QScreen* screen = ScreenFor(now, nullptr);
        if (screen) {
            const QRect fitted = FitInside(now, screen->availableGeometry());
            if (fitted != now)
                SetFrame(m_window, fitted, frame);
        }
        m_window->removeEventFilter(this);
        deleteLater();
    }
    QWidget* m_window;
    QTimer m_timer;
};
} // namespace

void PlaceOnScreen(QWidget* window, const QWidget* anchor, const QMargins& frame) {
    // A window that sized itself from its contents gets that size now, so that its frame is known.
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    const QSize outer = window->size().grownBy(frame);
    const bool asked = window->testAttribute(Qt::WA_Moved);
    const bool besideAnchor = anchor && anchor->isVisible();
    QRect wanted(asked ? window->pos() : QPoint(0, 0), outer);
    if (!asked && besideAnchor)
        wanted = CentredOn(outer, anchor->frameGeometry());
    QScreen* screen = ScreenFor(wanted, anchor);
    if (!screen)
        return;
    if (!asked && !besideAnchor)
        wanted = CentredOn(outer, screen->availableGeometry());
    SetFrame(window, FitInside(wanted, screen->availableGeometry()), frame);
    if (!window->findChild<QObject*>(QLatin1String(FrameWatch::Name), Qt::FindDirectChildrenOnly))
        new FrameWatch(window);
}
