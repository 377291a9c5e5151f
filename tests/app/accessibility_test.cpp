// Operators use screen readers, and test tools read the same interface: every
// named control of every window must say what it is.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <functional>
#include <memory>

#include "app/scarica.h"
#include "dbfiles/destfile.h"
#include "dbfiles/frmopen.h"
#include "operators/frmpassw.h"
#include "platform/gui/twips.h"
#include "tests/app/mainwindow.h"
#include "tests/support/tempdir.h"
#include "tests/support/testui.h"

namespace {

QString withoutMnemonic(QString s) {
    return s.remove(QLatin1Char('&'));
}

// The caption a control shows, if it shows one.
QString shownCaption(const QWidget& w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(&w)) {
        return withoutMnemonic(b->text());
    }
    if (auto* g = qobject_cast<const QGroupBox*>(&w)) {
        return g->title();
    }
    if (auto* l = qobject_cast<const QLabel*>(&w)) {
        return l->pixmap().isNull() ? l->text() : QString();
    }
    return QString();
}

bool takesInput(const QWidget& w) {
    return qobject_cast<const QLineEdit*>(&w) || qobject_cast<const QListWidget*>(&w) ||
           qobject_cast<const QComboBox*>(&w);
}

// Every control with a name: a caption it shows is its accessible name; a
// box the operator types or picks in has a name all the same.
void expectNamed(const QWidget& window) {
    int controls = 0;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) {
            continue;
        }
        ++controls;
        const QString caption = shownCaption(*w);
        if (!caption.isEmpty() && w->accessibleDescription() == caption) {
            // A label showing a value (a path) is named for what it shows.
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        } else if (!caption.isEmpty()) {
            EXPECT_EQ(withoutMnemonic(w->accessibleName()), caption)
                << w->objectName().toStdString();
        } else if (takesInput(*w)) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        }
    }
    EXPECT_GT(controls, 0) << window.objectName().toStdString();
}

class Accessibility : public app_test::MainWindowTest {
protected:
    void SetUp() override { openWindow(); }
};

TEST_F(Accessibility, EveryWindowNamesItsControls) {
    const app::Context& ctx = window->context();
    EXPECT_EQ(window->objectName(), QStringLiteral("Scarica"));
    expectNamed(*window);

    struct Case {
        const char* window;
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const Case cases[] = {
        {"frmpassw", "frmpassw", [&] { return std::make_unique<operators::frmpassw>(ctx); }},
        {"frmOpen select", "frmOpen",
         [&] {
             state.OpenMode = 1;
             return std::make_unique<dbfiles::frmOpen>(ctx);
         }},
        {"frmOpen repair", "frmOpen",
         [&] {
             state.OpenMode = 3;
             return std::make_unique<dbfiles::frmOpen>(ctx);
         }},
        {"DestFile", "DestFile", [&] { return std::make_unique<dbfiles::DestFile>(ctx); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        std::unique_ptr<QWidget> w = c.make();
        // Test tools find a window by its name as they find its controls.
        EXPECT_EQ(w->objectName(), QString::fromLatin1(c.name));
        expectNamed(*w);
    }
}

TEST_F(Accessibility, TextBoxesAreKnownByTheirLabels) {
    const app::Context& ctx = window->context();
    dbfiles::DestFile dest(ctx);
    operators::frmpassw login(ctx);
    struct Case {
        QWidget* window;
        const char* box;
        const char* label;
    };
    const Case cases[] = {
        {window.get(), "Dal", "From"},
        {window.get(), "Al", "To"},
        {&dest, "FileName", "Destination File  :"},
        {&login, "Codice", "Operator code"},
        {&login, "Password", "Password"},
    };
    for (const Case& c : cases) {
        auto* box = c.window->findChild<QWidget*>(QString::fromLatin1(c.box));
        ASSERT_NE(box, nullptr) << c.box;
        EXPECT_EQ(box->accessibleName(), QString::fromLatin1(c.label)) << c.box;
    }
}

}  // namespace
