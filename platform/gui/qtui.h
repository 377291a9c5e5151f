#pragma once

#include <QIcon>
#include <QString>
#include <memory>

#include "platform/gui/ui.h"

namespace gui {

class WorkSession;

// The desktop seam on Qt: message boxes with the application's title and
// icon, the system beep, the override cursor as the screen-wide pointer.
class QtUi : public Ui {
public:
    QtUi(QString title, QIcon icon);
    ~QtUi() override;
    QtUi(const QtUi&) = delete;
    QtUi& operator=(const QtUi&) = delete;

    Answer message(const QString& text, Icon icon, Buttons buttons = Buttons::Ok) override;
    void beep() override;
    Pointer screenPointer() const override { return m_screenPointer; }
    void setScreenPointer(Pointer pointer) override;
    void setPointer(QWidget& window, Pointer pointer) override;
    int showModal(QDialog& dialog) override;
    // On a worker thread, with the progress dialog after half a second.
    void runWork(const std::function<void()>& work) override;
    // One progress dialog across the works of the session, closed before
    // every message box and dialog shown meanwhile.
    void beginProgressSession() override;
    void endProgressSession() override;

private:
    void closeProgress();

    QString m_title;
    QIcon m_icon;
    Pointer m_screenPointer = Pointer::Default;
    bool m_overriding = false;  // an override cursor of ours is in place
    std::unique_ptr<WorkSession> m_session;
    int m_sessionDepth = 0;
};

}  // namespace gui
