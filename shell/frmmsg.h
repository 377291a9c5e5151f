#pragma once

#include <QWidget>

#include "platform/gui/ui.h"

class QTimer;

namespace shell {

// A small message window: centred on the screen when it opens, it closes and
// deletes itself two seconds later. Create it with new; it owns itself.
class frmMsg : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(frmMsg)
public:
    explicit frmMsg(gui::Ui& ui, QWidget* parent = nullptr);

    const QTimer& timer() const { return *m_timer; }

private:
    void Form_Load();
    void Timer1_Timer();

    gui::Ui& m_ui;
    QTimer* m_timer;  // Timer1, a child
};

}  // namespace shell
