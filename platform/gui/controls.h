#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

namespace gui {

// The controls the windows are built from. Thin: each only fixes the look
// and the few behaviours the windows rely on; captions, geometry and names
// are set by the window that owns them.

// A raised 3-D panel that groups controls.
class Panel3D : public QFrame {
    Q_OBJECT
public:
    explicit Panel3D(QWidget* parent = nullptr);
};

// A 3-D frame, with or without a caption.
class Frame3D : public QGroupBox {
    Q_OBJECT
public:
    explicit Frame3D(const QString& caption = QString(), QWidget* parent = nullptr);
};

// A 3-D command button. It never becomes a dialog's default button on its
// own: Enter in a text box does only what the window says it does.
class CommandButton3D : public QPushButton {
    Q_OBJECT
public:
    explicit CommandButton3D(const QString& caption, QWidget* parent = nullptr);
};

// A 3-D check box.
class CheckBox3D : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckBox3D(const QString& caption, QWidget* parent = nullptr);
};

// A one-line caption, clipped to its rectangle.
class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(const QString& caption = QString(), QWidget* parent = nullptr);
};

// A picture control.
class ImageBox : public QLabel {
    Q_OBJECT
public:
    explicit ImageBox(QWidget* parent = nullptr);
    void setPicture(const QPixmap& picture);
};

// A free-text box for dates. While it has the focus it shows what the
// operator typed; otherwise it shows that text through the display format
// (a date in the short date form, anything else as typed). text() is
// always what was typed, never the formatted form.
class MaskedDateBox : public QLineEdit {
    Q_OBJECT
public:
    using Format = std::function<QString(const QString&)>;

    explicit MaskedDateBox(QWidget* parent = nullptr);

    void setDisplayFormat(Format format);

    // Hide QLineEdit's own: the typed text, not the one on the screen.
    QString text() const { return m_typed; }
    void setText(const QString& text);
    // What the box shows right now.
    QString shownText() const { return QLineEdit::text(); }

signals:
    // The focus went to another control of the window (not to a popup menu
    // or another application).
    void lostFocus();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void display(bool typed);

    QString m_typed;
    Format m_format;
};

}  // namespace gui
