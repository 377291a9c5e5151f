#pragma once

#include <QWidget>
#include <functional>

#include "platform/gui/controls.h"
#include "platform/gui/ui.h"
#include "shell/appstate.h"
#include "shell/context.h"
#include "shell/mainview.h"

class QCloseEvent;

namespace app {

// The main maintenance window. It builds its controls, loads itself when
// created (title, placement, today's dates, no source) and wires every
// control to the routine that serves it. An error that escapes a command is
// shown to the operator; the window stays usable.
class Scarica : public QWidget, public shell::MainView {
    Q_OBJECT
    Q_DISABLE_COPY(Scarica)
public:
    // `base` is the start-up window: its size becomes the reference area of
    // the dialogs and it is hidden. `quit` ends the program (Quit, or the
    // window closed by its frame); by default it leaves the event loop.
    Scarica(shell::AppState& state, gui::Ui& ui, QWidget& base, std::function<void()> quit = {});
    ~Scarica() override;

    const shell::Context& context() const { return m_ctx; }

    // QWidget's own enabling stays reachable beside the commands'.
    using QWidget::isEnabled;
    using QWidget::setEnabled;

    QString sourceCaption() const override;
    void setSourceCaption(const QString& caption) override;
    QString fromText() const override;
    QString toText() const override;
    bool allEvents() const override;
    void setDatesEnabled(bool enabled) override;
    bool isEnabled(shell::Command command) const override;
    void setEnabled(shell::Command command, bool enabled) override;
    bool deleteVisible() const override;
    void setDeleteVisible(bool visible) override;
    void setPointer(gui::Pointer code) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void wire();
    void Form_Load(QWidget& base);
    // The source label's colours, from the window's palette.
    void colourSource();
    void QuitButton_Click();
    void SearchButton_Click();
    // Runs a handler through runCommand: what escapes it becomes a message.
    void handle(const std::function<void()>& handler);
    QWidget* control(shell::Command command) const;
    // The control of that design name (see the window's table).
    template <typename T>
    T* get(const char* name) const;

    shell::AppState& m_state;
    gui::Ui& m_ui;
    shell::Context m_ctx;
    std::function<void()> m_quit;
    gui::Controls m_controls;  // look-up only: the widget tree owns the controls
};

}  // namespace app
