#include "shell/frmmsg.h"

#include <QTimer>

#include "shell/placement.h"
#include "platform/gui/accessibility.h"
#include "platform/gui/controls.h"
#include "platform/gui/fonts.h"
#include "platform/gui/icon.h"
#include "platform/gui/twips.h"

namespace shell {

frmMsg::frmMsg(gui::Ui& ui, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ui(ui), m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("frmMsg"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(gui::font(QStringLiteral("MS Sans Serif"), 8.25, true));
    gui::setFixedClientSize(*this, 4800, 1440);

    auto* image = new gui::ImageBox(this);
    image->setPicture(gui::appPixmap());
    gui::place(*image, 240, 240, 480, 480);
    gui::nameControl(*image, QStringLiteral("Image1"));
    auto* label1 = new gui::Label(QStringLiteral("Label1"), this);
    gui::place(*label1, 960, 240, 3600, 255);
    gui::nameControl(*label1, QStringLiteral("Label1"));
    auto* label2 = new gui::Label(QStringLiteral("Label2"), this);
    gui::place(*label2, 960, 600, 3600, 255);
    gui::nameControl(*label2, QStringLiteral("Label2"));

    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(2000);
    connect(m_timer, &QTimer::timeout, this, &frmMsg::Timer1_Timer);
    Form_Load();
    m_timer->start();
}

void frmMsg::Form_Load() {
    CenterForm(m_ui, *this);
}

void frmMsg::Timer1_Timer() {
    m_timer->stop();
    close();  // deletes the window
}

}  // namespace shell
