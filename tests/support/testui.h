#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "platform/gui/ui.h"

namespace testing_support {

// A Ui for tests: records every message, beep and pointer change, answers
// questions from a queue (OK, or Yes to a Yes/No question, when the queue is
// empty), and lets a test drive
// a real modal dialog's widgets while it is shown.
class TestUi : public gui::Ui {
public:
    struct Message {
        QString text;
        gui::Icon icon;
        gui::Buttons buttons;
    };

    gui::Answer message(const QString& text, gui::Icon icon, gui::Buttons buttons) override;
    void beep() override { ++beeps; }
    int screenPointer() const override { return m_screenPointer; }
    void setScreenPointer(int code) override;
    void setPointer(QWidget& window, int code) override;
    // Runs the next queued dialog handler on the shown dialog. A dialog left
    // open by the handler (or shown with none queued) is rejected, as if
    // closed by its frame, so no test can hang on a modal window.
    int showModal(QDialog& dialog) override;

    // Queue the answers of the next questions, in order.
    void answer(gui::Answer a) { m_answers.push_back(a); }
    // Queue what to do with the next dialog shown modally.
    void onModal(std::function<void(QDialog&)> handler) { m_modals.push_back(std::move(handler)); }

    std::vector<Message> messages;
    int beeps = 0;
    std::vector<int> screenPointers;  // every value set, in order
    std::vector<int> windowPointers;  // every value set, in order
    int modalsShown = 0;

    // Texts of the messages, for short assertions.
    std::vector<QString> texts() const;
    void clear();

private:
    int m_screenPointer = gui::PointerDefault;
    std::deque<gui::Answer> m_answers;
    std::deque<std::function<void(QDialog&)>> m_modals;
};

}  // namespace testing_support
