#include "app/frmbase.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QtGlobal>
#include <stdexcept>

#include "app/scarica.h"
#include "platform/gui/accessibility.h"
#include "platform/gui/icon.h"
#include "platform/gui/twips.h"
#include "shell/report.h"

namespace app {

frmbase::frmbase(shell::AppState& state, gui::Ui& ui, std::function<void()> quit)
    : m_state(state), m_ui(ui), m_quit(std::move(quit)), m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("frmbase"));
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(250);
    connect(m_timer, &QTimer::timeout, this, &frmbase::Timer1_Timer);
    Form_Load();
    m_timer->start();
}

frmbase::~frmbase() = default;

void frmbase::Form_Load() {
    setWindowIcon(gui::appIcon());
    coverAvailableArea();
    gui::keepTitleEmpty(*this);
    // Nothing reads the languages database, so a missing or broken file
    // must not hold up the start: it is noted on the console only.
    try {
        m_state.LingueDb.Refresh();
    } catch (const std::exception& e) {
        qInfo("language.mdb not opened: %s", qUtf8Printable(shell::errorMessage(e)));
    }
}

void frmbase::coverAvailableArea() {
    // The login and the destination dialogs centre themselves in this
    // window's outer size, taken from the origin. Covering the screen's
    // available area (frameless, so outer and inner size agree) centres them
    // on the screen. Such a window must never be seen, though: a
    // screen-sized empty window would flash up for the quarter second before
    // the main window. So it is shown without ever being put on the screen.
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DontShowOnScreen);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    if (area.isEmpty()) {
        gui::setFixedClientSize(*this, 7365, 4020);
        return;
    }
    setFixedSize(area.size());
    move(area.topLeft());
}

void frmbase::Timer1_Timer() {
    // Once only: interval 0 stops the timer for good.
    m_timer->setInterval(0);
    m_timer->stop();
    if (!m_main) {
        m_main = std::make_unique<Scarica>(m_state, m_ui, *this, m_quit);
    }
    m_main->show();
    // Said once, at the start, where the operator can still act on it, and
    // not as an engine error at the first command that needs the file.
    if (!holdsOperators(QDir::currentPath())) {
        m_ui.message(missingOperatorsMessage(QDir::currentPath()), gui::Icon::Exclamation);
    }
}

}  // namespace app

// The meta-object code beside its class, so that a program linking one of
// these classes does not pull in those of every other.
#include "moc_frmbase.cpp"
