// The main window in locales whose short date holds native digits,
// direction marks or a word of its own: it must read the dates it shows.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QLocale>

#include "app/scarica.h"
#include "platform/gui/controls.h"
#include "tests/app/mainwindow.h"
#include "tests/support/print.h"
#include "tools/sampledb.h"

namespace {

using shell::Command;

// The last day of a year is the widest date of the year in every locale.
const QDate kToday(2026, 12, 31);

class LocaleWindow : public app_test::MainWindowTest,
                     public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        sampledb::createOperators(dir.file("operator.mdb"), sampledb::demoOperators());
        sampledb::EventsOptions options;
        options.events = 50;
        options.firstDay = "2026-12-01";
        options.days = 31;
        sampledb::createEvents(dir.file("events.mdb"), options);
        state.Locale =
            text::DateLocale(QLocale(QString::fromLatin1(GetParam())), [] { return kToday; });
        openWindow();
    }

    gui::MaskedDateBox* box(const char* name) { return control<gui::MaskedDateBox>(name); }

    // Select Database: the file typed in the selection dialog, then the
    // login of an operator who may delete events.
    void selectSource() {
        const QString path = QString::fromStdString(dir.file("events.mdb"));
        testing_support::queueChoosePath(ui, path);
        testing_support::queueLogIn(ui, QStringLiteral("0001"), QStringLiteral("ADMIN"));
        control<QAbstractButton>("SSCommand1")->click();
    }
};

TEST_P(LocaleWindow, StartsWithTodayReadableAndEnablesTheEventCommands) {
    // Nothing refused at start: today in both boxes, shown whole, and what
    // is shown is today again.
    EXPECT_EQ(ui.beeps, 0);
    for (const char* name : {"Dal", "Al"}) {
        gui::MaskedDateBox* b = box(name);
        EXPECT_EQ(b->text(), state.Locale.today()) << name;
        EXPECT_EQ(state.Locale.parse(b->shownText()), std::optional<QDate>(kToday))
            << name << " shows " << b->shownText().toStdString();
        EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(b->shownText()) + 1, b->textRoom())
            << name << " shows " << b->shownText().toStdString();
    }

    selectSource();
    ASSERT_FALSE(window->sourceCaption().isEmpty());
    EXPECT_TRUE(window->isEnabled(Command::CopyEv));
    EXPECT_TRUE(window->isEnabled(Command::Delete));
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_TRUE(ui.messages.empty());

    // The boxes losing the focus apply the rule again: a range from the
    // first of the month, as the locale writes it, is still valid.
    window->show();
    QApplication::setActiveWindow(window.get());
    box("Dal")->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(box("Dal")->hasFocus());
    box("Dal")->setText(state.Locale.shortDate(QDate(2026, 12, 1)));
    box("Al")->setFocus(Qt::MouseFocusReason);
    control("CompButton")->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(window->isEnabled(Command::CopyEv));
    EXPECT_TRUE(window->isEnabled(Command::Delete));
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_EQ(state.Locale.parse(box("Dal")->shownText()),
              std::optional<QDate>(QDate(2026, 12, 1)));
}

INSTANTIATE_TEST_SUITE_P(NativeDigitsAndWords, LocaleWindow, ::testing::Values("ar_SA", "bg_BG"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
