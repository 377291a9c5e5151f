#include "platform/gui/controls.h"

#include <QFocusEvent>

namespace gui {

Panel3D::Panel3D(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
}

Frame3D::Frame3D(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

CommandButton3D::CommandButton3D(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent) {
    setAutoDefault(false);
}

CheckBox3D::CheckBox3D(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {}

Label::Label(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(false);
}

ImageBox::ImageBox(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
}

void ImageBox::setPicture(const QPixmap& picture) {
    setPixmap(picture);
}

MaskedDateBox::MaskedDateBox(QWidget* parent) : QLineEdit(parent) {
    // Only the operator's edits change the typed text; what display() puts on
    // the screen does not.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) { m_typed = t; });
}

void MaskedDateBox::setDisplayFormat(Format format) {
    m_format = std::move(format);
    display(hasFocus());
}

void MaskedDateBox::setText(const QString& text) {
    m_typed = text;
    display(hasFocus());
}

void MaskedDateBox::display(bool typed) {
    const QString shown = typed || !m_format ? m_typed : m_format(m_typed);
    if (QLineEdit::text() != shown) {
        QLineEdit::setText(shown);
    }
}

void MaskedDateBox::focusInEvent(QFocusEvent* event) {
    // Before the base class, which selects the whole text on Tab.
    display(true);
    QLineEdit::focusInEvent(event);
}

void MaskedDateBox::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A context menu or a switch to another application leaves the focus
    // where it is, as far as the window is concerned.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) {
        return;
    }
    display(false);
    emit lostFocus();
}

}  // namespace gui
