#include "tests/support/testui.h"

#include <QDialog>
#include <QWidget>

namespace testing_support {

gui::Answer TestUi::message(const QString& text, gui::Icon icon, gui::Buttons buttons) {
    messages.push_back({text, icon, buttons});
    if (buttons == gui::Buttons::Ok) {
        return gui::Answer::Ok;
    }
    if (m_answers.empty()) {
        return buttons == gui::Buttons::YesNo ? gui::Answer::Yes : gui::Answer::Ok;
    }
    gui::Answer a = m_answers.front();
    m_answers.pop_front();
    return a;
}

void TestUi::setScreenPointer(int code) {
    m_screenPointer = code;
    screenPointers.push_back(code);
}

void TestUi::setPointer(QWidget& window, int code) {
    windowPointers.push_back(code);
    window.setProperty("mousePointer", code);
}

int TestUi::showModal(QDialog& dialog) {
    ++modalsShown;
    dialog.setModal(true);
    dialog.show();
    if (!m_modals.empty()) {
        auto handler = std::move(m_modals.front());
        m_modals.pop_front();
        handler(dialog);
    }
    if (dialog.isVisible()) {
        dialog.close();  // as the frame's close button: runs closeEvent, then reject
    }
    return dialog.result();
}

std::vector<QString> TestUi::texts() const {
    std::vector<QString> out;
    for (const auto& m : messages) {
        out.push_back(m.text);
    }
    return out;
}

void TestUi::clear() {
    messages.clear();
    beeps = 0;
    screenPointers.clear();
    windowPointers.clear();
    modalsShown = 0;
}

}  // namespace testing_support
