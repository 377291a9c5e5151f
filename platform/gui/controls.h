#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <span>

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
// own: Enter in a text box does only what the window says it does. Enter on
// the button itself presses it, as Space does.
class CommandButton3D : public QPushButton {
    Q_OBJECT
public:
    explicit CommandButton3D(const QString& caption, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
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
// always what was typed, never the formatted form. "Typed" is any change of
// the line edit's text that is not the box's own display: the keyboard,
// the clipboard, undo, or assistive technology setting the text through
// the accessibility interface.
//
// The box is as wide as it was designed, but some locales write longer
// short dates than the design allowed for, and the substituted fonts are
// wider. So a shown date never scrolls: the box writes it in a smaller size
// of its font (down to kMinPoints), and when even that is too wide, shows the
// date's three numbers in the same order with the locale's separator
// ("31.12.2026" for "31.12.2026 г."), which reads back as the same day.
class MaskedDateBox : public QLineEdit {
    Q_OBJECT
public:
    using Format = std::function<QString(const QString&)>;
    // Below this size a bold date is no longer easy to read.
    static constexpr double kMinPoints = 7.0;

    explicit MaskedDateBox(QWidget* parent = nullptr);

    void setDisplayFormat(Format format);

    // Hide QLineEdit's own: the typed text, not the one on the screen.
    QString text() const { return m_typed; }
    void setText(const QString& text);
    // What the box shows right now.
    QString shownText() const { return QLineEdit::text(); }
    // The font the window gave the box, whatever size it writes in now.
    QFont designFont() const { return m_designFont; }
    // The pixels a text may take without scrolling: inside the frame, the
    // text margins and the line edit's own margins.
    int textRoom() const;

signals:
    // The focus went to another control of the window (not to a popup menu
    // or another application); or the text was changed from outside while
    // the box had no focus (assistive technology), when no focus change will
    // come to finish the edit.
    void lostFocus();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void display(bool typed);
    // Shows `text`, in a size that fits when there is one; the formatted
    // form may fall back to its numbers.
    void showText(const QString& text, bool formatted);
    void useFont(const QFont& font);
    void textChangedFromOutside(const QString& text);

    QString m_typed;
    Format m_format;
    QFont m_designFont;
    bool m_ownFont = false;  // the font change under way is the box's own
    bool m_ownText = false;  // the text change under way is the box's own display
};

// --- Windows described as data -----------------------------------------

// The kinds of control a window's table can hold.
enum class ControlType {
    Panel,     // Panel3D
    Frame,     // Frame3D, titled with the caption
    Button,    // CommandButton3D
    CheckBox,  // CheckBox3D
    Label,     // Label
    DateBox,   // MaskedDateBox
    TextBox,   // QLineEdit
    List,      // QListWidget
    ComboBox,  // QComboBox
    Image,     // ImageBox; its picture is set by the window
};

// A rectangle in twips, in its container.
struct TwipsRect {
    float left, top, width, height;
};

// One control of a window as its design gives it. A window is a table of
// these, containers before what they hold, so its look is read in one place
// and the code that follows only wires behaviour.
struct ControlDef {
    ControlType type;
    const char* name;     // the design name: object name, and how code finds it
    const char* parent;   // the container's design name; "" for the window itself
    const char* caption;  // what a button, check box, frame or label shows
    TwipsRect rect;
    // A control that shows no caption of its own (a box, a list) is known to
    // assistive technology by the caption of this control of the table, its
    // label, or else by `spoken`.
    const char* label = "";
    const char* spoken = "";
};

// The controls of one window, found by their design names. The widget tree
// owns them; this only looks them up.
class Controls {
public:
    // The control of that name and type; throws std::logic_error when the
    // table has none, so a misspelt name fails at once, not on first use.
    template <typename T>
    T* get(const char* name) const {
        T* control = qobject_cast<T*>(find(name));
        if (!control) {
            fail(name);
        }
        return control;
    }
    bool empty() const { return m_byName.isEmpty(); }

private:
    friend Controls make(QWidget& window, std::span<const ControlDef> table);
    QWidget* find(const char* name) const { return m_byName.value(QString::fromLatin1(name)); }
    [[noreturn]] static void fail(const char* name);

    QHash<QString, QWidget*> m_byName;
};

// Builds a window's controls from its table: each made in its container,
// given its caption, placed in twips and named for code and for assistive
// technology (its caption, its label's caption, or its spoken name).
Controls make(QWidget& window, std::span<const ControlDef> table);

}  // namespace gui
