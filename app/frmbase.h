#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "shell/appstate.h"
#include "platform/gui/ui.h"

class QSettings;
class QTimer;

namespace app {

class Scarica;

// Where the program finds its databases. The data sources name
// "operator.mdb" and "language.mdb" without a folder, so the program works
// in the folder that holds them; a launcher starts it in the home folder, so
// the folder used last is remembered.
constexpr char OperatorsFile[] = "operator.mdb";
// The settings key of the folder used last.
constexpr char DataFolderKey[] = "dataFolder";

bool holdsOperators(const QString& folder);

// The folder to work in: the one given (--dir), else the current one when
// it holds operator.mdb, else the remembered one when that still holds it,
// else the current one.
QString chooseDataFolder(const QString& given, const QString& current, const QString& remembered);

// Chooses the folder (as above) from the current directory and `settings`,
// makes it the current directory and, when it holds operator.mdb,
// remembers it. Returns the folder in use; throws std::runtime_error, naming
// the folder, when it cannot be entered.
QString enterDataFolder(const QString& given, QSettings& settings);

// Takes "--dir DIR" or "--dir=DIR" out of `arguments` (the program's
// name first, left in place) and returns DIR, empty when not given. The
// folder is entered before anything else, so the window and the commands
// both work there. Throws std::invalid_argument when DIR is missing or empty.
QString takeDataFolderArgument(QStringList& arguments);

// The message shown once at start-up when the folder has no operator.mdb.
QString missingOperatorsMessage(const QString& folder);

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
