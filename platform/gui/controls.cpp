#include "platform/gui/controls.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionFrame>
#include <stdexcept>

#include "platform/gui/accessibility.h"
#include "platform/gui/fonts.h"
#include "platform/gui/twips.h"

namespace gui {

namespace {

// The line edit keeps this many pixels free on each side of its text.
constexpr int kLineEditMargin = 2;

// The three numbers of a formatted date in the order shown, in ASCII
// digits, joined by the first punctuation between them ("2026. 12. 31." ->
// "2026.12.31", "٣١\u200f/١٢\u200f/٢٠٢٦" -> "31/12/2026"); empty when the text
// holds no three numbers. The order is the locale's, so the date reads back
// the same.
QString numbersOnly(const QString& text) {
    QStringList numbers;
    QChar separator;
    QString current;
    for (uint p : text.toUcs4()) {
        const char32_t c = p;
        if (QChar::category(c) == QChar::Number_DecimalDigit) {
            current.append(QLatin1Char(char('0' + QChar::digitValue(c))));
            continue;
        }
        if (!current.isEmpty()) {
            numbers.append(current);
            current.clear();
        }
        if (separator.isNull() && numbers.size() == 1 && QChar::isPunct(c) && c <= 0xFFFF) {
            separator = QChar(static_cast<char16_t>(c));
        }
    }
    if (!current.isEmpty()) {
        numbers.append(current);
    }
    if (numbers.size() != 3) {
        return QString();
    }
    return numbers.join(separator.isNull() ? QChar(QLatin1Char('/')) : separator);
}

}  // namespace

Panel3D::Panel3D(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
}

Frame3D::Frame3D(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

CommandButton3D::CommandButton3D(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent) {
    setAutoDefault(false);
}

void CommandButton3D::keyPressEvent(QKeyEvent* event) {
    // QPushButton takes Enter only as a default button's key; without this
    // it would travel on to the dialog, which has no default button.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && mods == Qt::NoModifier && !event->isAutoRepeat()) {
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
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

MaskedDateBox::MaskedDateBox(QWidget* parent) : QLineEdit(parent), m_designFont(font()) {
    // Every change but the box's own display is the operator's: textEdited
    // alone would miss a screen reader's QLineEdit::setText, whose text the
    // commands would then never see and the next focus change would discard.
    connect(this, &QLineEdit::textChanged, this, &MaskedDateBox::textChangedFromOutside);
}

void MaskedDateBox::textChangedFromOutside(const QString& text) {
    if (m_ownText) {
        return;
    }
    m_typed = text;
    if (!hasFocus()) {
        // Set from outside while the operator is elsewhere: the edit is
        // complete, so it is shown as a date and the window told, as when the
        // focus leaves.
        display(false);
        emit lostFocus();
    }
}

void MaskedDateBox::setDisplayFormat(Format format) {
    m_format = std::move(format);
    display(hasFocus());
}

void MaskedDateBox::setText(const QString& text) {
    m_typed = text;
    display(hasFocus());
}

int MaskedDateBox::textRoom() const {
    // As QLineEdit lays out its line: the style's contents rectangle, less
    // the text margins and the line edit's own margin on each side.
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * kLineEditMargin;
}

void MaskedDateBox::display(bool typed) {
    if (typed || !m_format) {
        showText(m_typed, false);
    } else {
        showText(m_format(m_typed), true);
    }
}

void MaskedDateBox::showText(const QString& text, bool formatted) {
    const int room = textRoom();
    QString shown = text;
    std::optional<QFont> fitting = fontToFit(m_designFont, shown, room, kMinPoints);
    if (!fitting && formatted) {
        const QString numbers = numbersOnly(text);
        if (!numbers.isEmpty()) {
            if (auto f = fontToFit(m_designFont, numbers, room, kMinPoints)) {
                shown = numbers;
                fitting = f;
            }
        }
    }
    useFont(fitting.value_or(m_designFont));
    if (QLineEdit::text() != shown) {
        m_ownText = true;
        QLineEdit::setText(shown);
        m_ownText = false;
    }
    if (!hasFocus()) {
        // A text too long even so shows its beginning, where the day or the
        // year is; setText() left the cursor, and the view, at its end.
        setCursorPosition(0);
    }
}

void MaskedDateBox::useFont(const QFont& f) {
    if (font() == f) {
        return;
    }
    m_ownFont = true;
    setFont(f);
    m_ownFont = false;
}

void MaskedDateBox::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange && !m_ownFont) {
        // The window chose a font: that is the size to keep when it fits.
        m_designFont = font();
        display(hasFocus());
    }
}

void MaskedDateBox::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    display(hasFocus());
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

namespace {

QWidget* create(ControlType type, const QString& caption, QWidget* container) {
    switch (type) {
        case ControlType::Panel:
            return new Panel3D(container);
        case ControlType::Frame:
            return new Frame3D(caption, container);
        case ControlType::Button:
            return new CommandButton3D(caption, container);
        case ControlType::CheckBox:
            return new CheckBox3D(caption, container);
        case ControlType::Label:
            return new Label(caption, container);
        case ControlType::DateBox:
            return new MaskedDateBox(container);
        case ControlType::TextBox:
            return new QLineEdit(container);
        case ControlType::List:
            return new QListWidget(container);
        case ControlType::ComboBox:
            return new QComboBox(container);
        case ControlType::Image:
            return new ImageBox(container);
    }
    throw std::logic_error("unknown control type");
}

}  // namespace

void Controls::fail(const char* name) {
    throw std::logic_error(std::string("the window has no control ") + name + " of that type");
}

Controls make(QWidget& window, std::span<const ControlDef> table) {
    Controls controls;
    for (const ControlDef& def : table) {
        QWidget* container = *def.parent ? controls.find(def.parent) : &window;
        if (!container) {
            // The table lists a container before what it holds.
            Controls::fail(def.parent);
        }
        // Owned by its container from the start, like every widget of the tree.
        QWidget* control = create(def.type, QString::fromUtf8(def.caption), container);
        place(*control, def.rect.left, def.rect.top, def.rect.width, def.rect.height);
        const QString name = QString::fromLatin1(def.name);
        if (*def.label) {
            QWidget* label = controls.find(def.label);
            if (!label) {
                Controls::fail(def.label);
            }
            nameControl(*control, name, *label);
        } else {
            nameControl(*control, name);
            if (*def.spoken) {
                control->setAccessibleName(QString::fromUtf8(def.spoken));
            }
        }
        controls.m_byName.insert(name, control);
    }
    return controls;
}

}  // namespace gui

// The meta-object code beside its class, so that a program linking one of
// these classes does not pull in those of every other.
#include "moc_controls.cpp"
