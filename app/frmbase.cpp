#include "app/frmbase.h"

#include <QTimer>
#include <QtGlobal>

#include "app/report.h"
#include "app/scarica.h"
#include "platform/gui/icon.h"
#include "platform/gui/twips.h"

namespace app {

frmbase::frmbase(AppState& state, gui::Ui& ui, std::function<void()> quit)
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
    setWindowTitle(QString());
    setWindowIcon(gui::appIcon());
    gui::setFixedClientSize(*this, 7365, 4020);
    // Nothing reads the languages database, so a missing or broken file
    // must not hold up the start: it is noted on the console only.
    try {
        m_state.LingueDb.Refresh();
    } catch (const std::exception& e) {
        qInfo("language.mdb not opened: %s", qUtf8Printable(errorMessage(e)));
    }
}

void frmbase::Timer1_Timer() {
    // Once only: interval 0 stops the timer for good.
    m_timer->setInterval(0);
    m_timer->stop();
    if (!m_main) {
        m_main = std::make_unique<Scarica>(m_state, m_ui, *this, m_quit);
    }
    m_main->show();
}

}  // namespace app
