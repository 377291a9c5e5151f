#include "platform/gui/accessibility.h"

#include <dlfcn.h>

#include <QAbstractButton>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#if __has_include(<xcb/xcb.h>) && __has_include(<QtGui/qguiapplication_platform.h>)
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#define ORVANE_HAVE_XCB 1
#endif

namespace gui {

QString caption(const QWidget& control) {
    if (auto* button = qobject_cast<const QAbstractButton*>(&control)) {
        return button->text();
    }
    if (auto* frame = qobject_cast<const QGroupBox*>(&control)) {
        return frame->title();
    }
    if (auto* label = qobject_cast<const QLabel*>(&control)) {
        return label->text();
    }
    return control.isWindow() ? control.windowTitle() : QString();
}

namespace {

// A caption as it is read out: "&Select" marks S as the access key and is
// read "Select"; "&&" is a plain "&".
QString spoken(const QString& caption) {
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) {
            ++i;
        }
        out.append(caption[i]);
    }
    return out;
}

}  // namespace

void nameControl(QWidget& control, const QString& objectName) {
    control.setObjectName(objectName);
    control.setAccessibleName(spoken(caption(control)));
}

void nameControl(QWidget& control, const QString& objectName, const QWidget& label) {
    control.setObjectName(objectName);
    control.setAccessibleName(spoken(caption(label)));
}

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    const QColor rgb = c.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

QColor mix(const QColor& a, const QColor& b, double towardB) {
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    const auto channel = [towardB](float p, float q) {
        return std::clamp(p + (q - p) * towardB, 0.0, 1.0);
    };
    return QColor::fromRgbF(channel(x.redF(), y.redF()), channel(x.greenF(), y.greenF()),
                            channel(x.blueF(), y.blueF()));
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

ValueColors valueColors(const QPalette& palette) {
    // A fifth of the way from the window toward its text: set off from the
    // window enough to read as a field holding a value, little enough to stay
    // in the theme (silver on a light grey window, a dark bar on a dark one).
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor background =
        mix(window, palette.color(QPalette::Active, QPalette::WindowText), 0.2);
    const QColor link = palette.color(QPalette::Active, QPalette::Link);
    // Whichever end of the scale is farther from the background; any
    // background keeps more than 4.5:1 against one of black and white.
    const QColor end = contrastRatio(background, Qt::white) >= contrastRatio(background, Qt::black)
                           ? QColor(Qt::white)
                           : QColor(Qt::black);
    QColor text = link;
    for (int step = 1; step <= 20 && contrastRatio(background, text) < kMinContrast; ++step) {
        text = mix(link, end, step / 20.0);
    }
    return {background, text};
}

#ifdef ORVANE_HAVE_XCB
namespace {

// libxcb is reached through the handle the xcb platform plugin already
// loaded, so the program links no X library of its own and runs unchanged
// on any other platform.
struct Xcb {
    decltype(&xcb_intern_atom) internAtom = nullptr;
    decltype(&xcb_intern_atom_reply) internAtomReply = nullptr;
    decltype(&xcb_change_property) changeProperty = nullptr;
    decltype(&xcb_get_property) getProperty = nullptr;
    decltype(&xcb_get_property_reply) getPropertyReply = nullptr;
    decltype(&xcb_get_property_value) propertyValue = nullptr;
    decltype(&xcb_get_property_value_length) propertyValueLength = nullptr;
    decltype(&xcb_flush) flush = nullptr;
    xcb_connection_t* connection = nullptr;

    explicit operator bool() const { return connection && flush; }

    xcb_atom_t atom(const char* name) const {
        const auto cookie = internAtom(connection, 0, std::strlen(name), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            internAtomReply(connection, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
};

Xcb xcb() {
    Xcb x;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return x;
    }
    auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    void* lib = dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!native || !lib) {
        return x;
    }
    const auto bind = [lib](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
        return fn != nullptr;
    };
    // The plugin keeps the library loaded for the whole run; this handle
    // only balances the reference count.
    const bool bound =
        bind(x.internAtom, "xcb_intern_atom") && bind(x.internAtomReply, "xcb_intern_atom_reply") &&
        bind(x.changeProperty, "xcb_change_property") && bind(x.getProperty, "xcb_get_property") &&
        bind(x.getPropertyReply, "xcb_get_property_reply") &&
        bind(x.propertyValue, "xcb_get_property_value") &&
        bind(x.propertyValueLength, "xcb_get_property_value_length") && bind(x.flush, "xcb_flush");
    dlclose(lib);
    if (bound) {
        x.connection = native->connection();
    }
    return x;
}

void writeEmptyTitle(const QWidget& window) {
    // Only a window the window system already has: asking for the id of one
    // that was never put on the screen would create it.
    const QWindow* handle = window.windowHandle();
    if (!handle || !handle->handle()) {
        return;
    }
    const Xcb x = xcb();
    if (!x) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(handle->winId());
    const xcb_atom_t utf8 = x.atom("UTF8_STRING");
    for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"}) {
        x.changeProperty(x.connection, XCB_PROP_MODE_REPLACE, id, x.atom(name), utf8, 8, 0,
                         nullptr);
    }
    x.changeProperty(x.connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                     0, nullptr);
    x.changeProperty(x.connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_ICON_NAME,
                     XCB_ATOM_STRING, 8, 0, nullptr);
    x.flush(x.connection);
}

}  // namespace
#endif

namespace {

// Watches a window for the moments Qt writes its title to the window system:
// the native window's creation, showing, and a title change.
class EmptyTitleKeeper : public QObject {
public:
    explicit EmptyTitleKeeper(QWidget& window) : QObject(&window), m_window(window) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::WinIdChange:
            case QEvent::WindowTitleChange:
                if (watched == &m_window && m_window.windowTitle().isEmpty()) {
#ifdef ORVANE_HAVE_XCB
                    writeEmptyTitle(m_window);
#endif
                }
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& m_window;
};

}  // namespace

void keepTitleEmpty(QWidget& window) {
    window.setWindowTitle(QString());
    // One keeper a window, marked on the window itself (the keeper has no
    // meta-object of its own for findChild to tell it apart by).
    static constexpr char kept[] = "_orvane_title_kept_empty";
    if (!window.property(kept).toBool()) {
        window.setProperty(kept, true);
        new EmptyTitleKeeper(window);  // owned by the window
    }
#ifdef ORVANE_HAVE_XCB
    writeEmptyTitle(window);
#endif
}

QString titleOnScreen(const QWidget& window) {
#ifdef ORVANE_HAVE_XCB
    const QWindow* handle = window.windowHandle();
    if (!handle || !handle->handle()) {
        return QString();  // not on the screen: no title anywhere
    }
    const Xcb x = xcb();
    if (x) {
        const auto cookie =
            x.getProperty(x.connection, 0, static_cast<xcb_window_t>(handle->winId()),
                          x.atom("_NET_WM_NAME"), XCB_ATOM_ANY, 0, 1024);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            x.getPropertyReply(x.connection, cookie, nullptr), &std::free);
        if (!reply) {
            return QString();
        }
        return QString::fromUtf8(static_cast<const char*>(x.propertyValue(reply.get())),
                                 x.propertyValueLength(reply.get()));
    }
#endif
    return handle->title();
}

}  // namespace gui
