#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/datafolder.h"
#include "platform/gui/ui.h"
#include "shell/appstate.h"

class QSettings;
class QTimer;

namespace app {

class Scarica;

// The start-up window. Shown first, it opens the languages database (which
// nothing reads) and a quarter of a second later opens the main window,
// which hides it for the rest of the run. It has no caption; its size is
// the screen's available area, the reference area of the dialogs, and it is
// never drawn on the screen.
class frmbase : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(frmbase)
public:
    // `quit` is handed to the main window (see Scarica).
    frmbase(shell::AppState& state, gui::Ui& ui, std::function<void()> quit = {});
    ~frmbase() override;

    // The main window once the timer has opened it, null before.
    Scarica* mainWindow() const { return m_main.get(); }
    const QTimer& timer() const { return *m_timer; }

private:
    void Form_Load();
    void coverAvailableArea();
    void Timer1_Timer();

    shell::AppState& m_state;
    gui::Ui& m_ui;
    std::function<void()> m_quit;
    QTimer* m_timer;  // Timer1, a child
    std::unique_ptr<Scarica> m_main;
};

}  // namespace app
