#include "shell/frmmsg.h"

#include <QTimer>

#include "platform/gui/accessibility.h"
#include "platform/gui/controls.h"
#include "platform/gui/fonts.h"
#include "platform/gui/icon.h"
#include "platform/gui/twips.h"
#include "shell/placement.h"

namespace shell {

namespace {

using enum gui::ControlType;

// The window's controls, in twips; the labels keep their design captions
// until the caller fills them in.
constexpr gui::ControlDef kControls[] = {
    {Image, "Image1", "", "", {240, 240, 480, 480}},
    {Label, "Label1", "", "Label1", {960, 240, 3600, 255}},
    {Label, "Label2", "", "Label2", {960, 600, 3600, 255}},
};

}  // namespace

frmMsg::frmMsg(gui::Ui& ui, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ui(ui), m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("frmMsg"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(gui::font(QStringLiteral("MS Sans Serif"), 8.25, true));
    gui::setFixedClientSize(*this, 4800, 1440);

    const gui::Controls controls = gui::make(*this, kControls);
    controls.get<gui::ImageBox>("Image1")->setPicture(gui::appPixmap());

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

// The meta-object code beside its class, so that a program linking one of
// these classes does not pull in those of every other.
#include "moc_frmmsg.cpp"
