#include "platform/gui/accessibility.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

namespace gui {

QString caption(const QWidget& control) {
    if (auto* button = qobject_cast<const QAbstractButton*>(&control)) {
        return button->text();
    }
    if (auto* frame = qobject_cast<const QGroupBox*>(&control)) {
        return frame->title();
    }
    if (auto* label = qobject_cast<const QLabel*>(&control)) {
        return label->text();
    }
    return control.isWindow() ? control.windowTitle() : QString();
}

void nameControl(QWidget& control, const QString& objectName) {
    control.setObjectName(objectName);
    control.setAccessibleName(caption(control));
}

void nameControl(QWidget& control, const QString& objectName, const QWidget& label) {
    control.setObjectName(objectName);
    control.setAccessibleName(caption(label));
}

}  // namespace gui
