#pragma once

#include <QString>
#include <memory>

#include "shell/mainview.h"
#include "platform/gui/ui.h"
#include "platform/progress/progress.h"

namespace cli {

// How the console answers the window's questions, since nobody may be there
// to click: an answer given on the command line, else the terminal when
// standard input is one, else No / Cancel (a scheduled job never destroys
// data because nobody was asked).
struct Answers {
    bool confirm = false;    // --yes: OK to the OK/Cancel question (Delete Events)
    bool overwrite = false;  // --force: Yes to the Yes/No question (replace a file)
};

// What a command showed, so the command line can turn it into an exit code:
// the flows report through the Ui only.
struct Outcome {
    QString completed;  // last information message (the window's completion text)
    QString failure;    // last exclamation message
    int beeps = 0;
    bool declined = false;  // a question was answered No or Cancel
};

// A working indicator on standard error while a command holds the hourglass;
// drawn only when standard error is a terminal, so logs stay clean. While
// long work reports its progress, it is a bar with the step and percentage.
class Spinner {
public:
    Spinner();
    ~Spinner();
    Spinner(const Spinner&) = delete;
    Spinner& operator=(const Spinner&) = delete;
    void start();
    void stop();
    bool running() const;
    // Draws the progress `tracker` holds instead of the spinner; null goes
    // back to the spinner. The tracker must outlive the following.
    void follow(const progress::Tracker* tracker);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The window's message boxes on a console: information on standard output,
// warnings and questions on standard error. Creates no widget.
class ConsoleUi : public gui::Ui {
public:
    ConsoleUi(Answers answers, Spinner& spinner) : m_answers(answers), m_spinner(spinner) {}

    gui::Answer message(const QString& text, gui::Icon icon,
                        gui::Buttons buttons = gui::Buttons::Ok) override;
    void beep() override { ++m_outcome.beeps; }
    gui::Pointer screenPointer() const override { return m_pointer; }
    void setScreenPointer(gui::Pointer code) override;
    void setPointer(QWidget& window, gui::Pointer code) override;
    // No dialog can be shown without a display; the command line sets the
    // state the dialogs would have set, so reaching here is a fault.
    int showModal(QDialog& dialog) override;
    // Runs the work here, its progress drawn by the spinner as a bar.
    void runWork(const std::function<void()>& work) override;

    const Outcome& outcome() const { return m_outcome; }
    // The success line is printed by the command line, once it knows that
    // nothing after the completion failed (reopening, verification).
    bool holdCompletion = true;

private:
    Answers m_answers;
    Spinner& m_spinner;
    Outcome m_outcome;
    gui::Pointer m_pointer = gui::Pointer::Default;
};

// The main window as the command line has it: the source and range given
// as arguments, and the rights of the operator who logged in. Assigning the
// caption does not run the window's source rule: that rule would show the
// login dialog, and the command line checks the login itself.
class HeadlessMain : public shell::MainView {
public:
    explicit HeadlessMain(Spinner& spinner) : m_spinner(spinner) {}

    QString sourceCaption() const override { return caption; }
    void setSourceCaption(const QString& text) override { caption = text; }
    QString fromText() const override { return from; }
    QString toText() const override { return to; }
    bool allEvents() const override { return all; }
    void setDatesEnabled(bool) override {}
    bool isEnabled(shell::Command) const override { return true; }
    void setEnabled(shell::Command, bool) override {}
    bool deleteVisible() const override { return mayDelete; }
    void setDeleteVisible(bool visible) override { mayDelete = visible; }
    void setPointer(gui::Pointer code) override;

    QString caption;
    QString from;
    QString to;
    bool all = false;
    // As in the window, where Delete Events shows until a login hides it.
    bool mayDelete = true;

private:
    Spinner& m_spinner;
};

// Lines on the standard streams, in the encoding of the terminal.
void printOut(const QString& line);
void printErr(const QString& line);

// Asks a yes/no question on the terminal (prompt on standard error); false
// when standard input is no terminal or the answer is not yes.
bool askTerminal(const QString& question);

}  // namespace cli
