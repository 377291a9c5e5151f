/*
 * Checks a built window's design with gtest expectations. expectWellFormed() first walks the
 * window's controls container by container, with expectLaidOut() recursing into frames and group
 * boxes. It then checks each named widget's accessible name through expectNamed(), and finally
 * looks up each listed control by object name. isControl() and isContainer() together decide what
 * counts as a control: a widget is one when its parent is the window, or is a container that is
 * itself a control. So widgets held by a list, a line edit or a label are never walked as laid-out
 * controls.
 */
#include "tests/support/windowcheck.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QWidget>
#include <vector>

namespace testing_support {

namespace {

// Every '&' is dropped, so "&Open" compares equal to "Open".
QString withoutMnemonic(QString s) {
    return s.remove(QLatin1Char('&'));
}

// Only these three kinds must carry an accessible name when they show no caption; other
// captionless widgets, such as a picture label or a plain panel, pass expectNamed() without one.
bool takesInput(const QWidget& w) {
    return qobject_cast<const QLineEdit*>(&w) || qobject_cast<const QListWidget*>(&w) ||
           qobject_cast<const QComboBox*>(&w);
}

// A widget that holds controls of the design: a frame or a panel. A label
// and a list are frames to Qt, yet what they hold is their own.
bool isContainer(const QWidget& w) {
    // QGroupBox does not derive from QFrame, so it is matched on its own.
    if (qobject_cast<const QGroupBox*>(&w)) {
        return true;
    }
    // QLabel and QAbstractScrollArea both derive from QFrame; they are excluded so their inner
    // widgets are not walked as laid-out controls.
    return qobject_cast<const QFrame*>(&w) && !qobject_cast<const QLabel*>(&w) &&
           !qobject_cast<const QAbstractScrollArea*>(&w);
}

std::string nameOf(const QWidget& w) {
    return w.objectName().toStdString();
}

// Controls of one container, in the order they were made.
std::vector<const QWidget*> controlsIn(const QWidget& container) {
    std::vector<const QWidget*> out;
    // Only direct children are taken here; deeper controls are reached when expectLaidOut()
    // recurses into a child container.
    for (const QWidget* w :
         container.findChildren<const QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (isControl(*w)) {
            out.push_back(w);
        }
    }
    return out;
}

// Two rectangles share more than an edge line of one pixel.
bool overlap(const QRect& a, const QRect& b) {
    const QRect common = a & b;
    // Edges that touch on one shared pixel line give an intersection one pixel wide or tall, which
    // passes: x 0..10 and x 10..20 share a width of 1.
    return common.width() > 1 && common.height() > 1;
}

void expectLaidOut(const QWidget& container) {
    const std::vector<const QWidget*> controls = controlsIn(container);
    // Child geometry is in the parent's coordinates, so the room starts at the origin and has the
    // container's size.
    const QRect room(QPoint(0, 0), container.size());
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const QWidget& c = *controls[i];
        EXPECT_FALSE(c.objectName().isEmpty())
            << "a control of " << nameOf(container) << " has no name";
        EXPECT_TRUE(room.contains(c.geometry()))
            << nameOf(c) << " reaches out of " << nameOf(container);
        // Each pair is checked once, with j after i, and only siblings of the same container are
        // compared.
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            EXPECT_FALSE(overlap(c.geometry(), controls[j]->geometry()))
                << nameOf(c) << " covers " << nameOf(*controls[j]);
        }
        // A nested frame's controls are checked against that frame's own room, not the window's.
        if (isContainer(c)) {
            expectLaidOut(c);
        }
    }
}

}  // namespace

QString shownCaption(const QWidget& w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(&w)) {
        return withoutMnemonic(b->text());
    }
    if (auto* g = qobject_cast<const QGroupBox*>(&w)) {
        return g->title();
    }
    if (auto* l = qobject_cast<const QLabel*>(&w)) {
        // A label showing a picture has no spoken caption of its own.
        return l->pixmap().isNull() ? l->text() : QString();
    }
    return QString();
}

bool isControl(const QWidget& w) {
    const QWidget* parent = w.parentWidget();
    // A top-level widget, such as a dialog parented to the window, is never one of its controls.
    if (w.isWindow() || !parent) {
        return false;
    }
    // Example: window > group box > button. The box's parent is the window, so the box is a
    // control. The button's parent is a container that is a control, so the button is one too.
    return parent->isWindow() || (isContainer(*parent) && isControl(*parent));
}

void expectNamed(const QWidget& window) {
    int controls = 0;
    // All descendants at any depth are taken here, not only the widgets isControl() accepts.
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        // Unnamed widgets and those whose names start with qt_ are skipped and not counted.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) {
            continue;
        }
        ++controls;
        const QString caption = shownCaption(*w);
        // A shown caption equal to the accessible description marks a value label; its accessible
        // name only has to be present, not match the shown text.
        if (!caption.isEmpty() && w->accessibleDescription() == caption) {
            // A label showing a value (a path) is named for what it shows.
            EXPECT_FALSE(w->accessibleName().isEmpty()) << nameOf(*w);
        } else if (!caption.isEmpty()) {
            EXPECT_EQ(withoutMnemonic(w->accessibleName()), caption) << nameOf(*w);
        } else if (takesInput(*w)) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << nameOf(*w);
        }
    }
    // A window with no named widget at all fails, so checking an empty tree cannot pass unnoticed.
    EXPECT_GT(controls, 0) << nameOf(window);
}

void expectWellFormed(const QWidget& window, std::initializer_list<ControlCaption> captions) {
    // Every failure below carries the window's object name.
    SCOPED_TRACE(nameOf(window));
    expectLaidOut(window);
    expectNamed(window);
    for (const ControlCaption& e : captions) {
        // Searches the whole tree by object name, so the control may sit at any depth.
        const auto* c = window.findChild<const QWidget*>(QString::fromLatin1(e.name));
        if (!c) {
            ADD_FAILURE() << "no control " << e.name;
            continue;
        }
        // ASSERT ends the whole function here, skipping the remaining listed controls.
        ASSERT_NE(c->parentWidget(), nullptr) << e.name;
        // The direct parent must be the named container, so a control placed on the window itself
        // lists the window's object name.
        EXPECT_EQ(c->parentWidget()->objectName(), QString::fromLatin1(e.container)) << e.name;
        const QString caption = QString::fromUtf8(e.caption);
        EXPECT_EQ(withoutMnemonic(c->accessibleName()), caption) << e.name;
        // Value labels, which carry a description, are checked by accessible name only.
        if (!shownCaption(*c).isEmpty() && c->accessibleDescription().isEmpty()) {
            EXPECT_EQ(shownCaption(*c), caption) << e.name;
        }
    }
}

}  // namespace testing_support
