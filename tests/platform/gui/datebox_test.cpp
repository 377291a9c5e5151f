#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QFontMetrics>
#include <QLocale>
#include <QStringList>
#include <QVBoxLayout>
#include <memory>

#include "platform/gui/controls.h"
#include "platform/gui/fonts.h"
#include "platform/gui/twips.h"
#include "platform/text/dates.h"
#include "tests/support/print.h"

namespace {

// A date box as the main window has it: 1095 x 285 twips, the window's bold
// 8.25 pt font, the locale's short date as display format, no focus.
struct DesignedBox {
    QWidget window;
    gui::MaskedDateBox* box = new gui::MaskedDateBox(&window);
    gui::CommandButton3D* other = new gui::CommandButton3D(QStringLiteral("Other"), &window);
    std::unique_ptr<text::DateLocale> locale;

    explicit DesignedBox(float widthTwips = 1095) {
        window.setFont(gui::font(QStringLiteral("MS Sans Serif"), 8.25, true));
        box->setFont(window.font());
        gui::place(*box, 100, 100, widthTwips, 285);
        gui::place(*other, 100, 600, 1000, 375);
        setLocale(QLocale(QStringLiteral("en_US")));
        window.show();
        QApplication::setActiveWindow(&window);
        other->setFocus();
    }

    void setLocale(const QLocale& l) {
        locale = std::make_unique<text::DateLocale>(l);
        box->setDisplayFormat([this](const QString& t) { return locale->formatShort(t); });
    }

    // Whether the shown text is whole within the box, measured the way the
    // line edit lays it out.
    bool whole() const {
        return QFontMetrics(box->font()).horizontalAdvance(box->shownText()) + 1 <= box->textRoom();
    }
};

// Every locale Qt knows: the date the program writes into the box at start
// (today) and a few fixed ones show whole in the box as designed, in a size
// still easy to read, and what is shown reads back as the same day.
TEST(MaskedDateBoxFit, EveryLocalesDateShowsWholeAndReadsBack) {
    DesignedBox w;
    const QDate dates[] = {QDate::currentDate(), QDate(2026, 12, 31), QDate(2000, 1, 1),
                           QDate(2028, 12, 28)};
    QStringList failures;
    for (const QLocale& l : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript,
                                                     QLocale::AnyTerritory)) {
        w.setLocale(l);
        for (const QDate& date : dates) {
            w.box->setText(w.locale->shortDate(date));
            const QString what = l.name() + QStringLiteral(" \"") + w.box->shownText() +
                                 QStringLiteral("\" for ") + date.toString(Qt::ISODate);
            if (!w.whole()) {
                failures << what + QStringLiteral(": cut at ") +
                                QString::number(w.box->font().pointSizeF()) + QStringLiteral(" pt");
            }
            if (w.box->font().pointSizeF() < gui::MaskedDateBox::kMinPoints) {
                failures << what + QStringLiteral(": too small");
            }
            if (w.locale->parse(w.box->shownText()) != date) {
                failures << what + QStringLiteral(": reads as another day");
            }
            if (w.box->cursorPosition() != 0) {
                failures << what + QStringLiteral(": scrolled");
            }
        }
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " failures:\n"
                                    << failures.join(QLatin1Char('\n')).toStdString();
}

TEST(MaskedDateBoxFit, KeepsTheDesignFontWhenTheDateFitsAndShrinksOnlyAsNeeded) {
    DesignedBox w;
    const QFont design = w.box->designFont();
    ASSERT_DOUBLE_EQ(design.pointSizeF(), 8.25);

    // Short enough for the design size: the window's own font.
    w.box->setText(QStringLiteral("1/5/30"));
    EXPECT_EQ(w.box->shownText(), QStringLiteral("1/5/2030"));
    EXPECT_EQ(w.box->font(), design);

    // Ten characters are too wide for the substituted bold face: the whole
    // date, a little smaller, never the first digit scrolled away.
    w.box->setText(QStringLiteral("12/31/2000"));
    EXPECT_EQ(w.box->shownText(), QStringLiteral("12/31/2000"));
    EXPECT_TRUE(w.whole());
    EXPECT_LT(w.box->font().pointSizeF(), 8.25);
    EXPECT_GE(w.box->font().pointSizeF(), gui::MaskedDateBox::kMinPoints);

    // The locale's own form is kept while a size of the font holds it:
    // Slovak spaces and all, the day in sight.
    w.setLocale(QLocale(QStringLiteral("sk_SK")));
    w.box->setText(QStringLiteral("12. 12. 2026"));
    EXPECT_EQ(w.box->shownText(), QStringLiteral("12. 12. 2026"));
    EXPECT_TRUE(w.whole());
    w.setLocale(QLocale(QStringLiteral("en_US")));

    // Back to a short date: back to the design size.
    w.box->setText(QStringLiteral("1/5/30"));
    EXPECT_EQ(w.box->font(), design);

    // A font the window sets later becomes the size to keep.
    QFont bigger = design;
    bigger.setPointSizeF(9);
    w.box->setFont(bigger);
    EXPECT_EQ(w.box->designFont(), bigger);
    EXPECT_EQ(w.box->font(), bigger);
}

// In a box too narrow for the locale's own form even at the smallest size,
// the date shows as its three numbers in the locale's order, which reads
// back as the same day; text that is no date shows its beginning.
TEST(MaskedDateBoxFit, FallsBackToTheNumbersInTheLocalesOrder) {
    DesignedBox w(1000);
    const struct {
        const char* locale;
        const char* shown;
    } cases[] = {
        {"bg_BG", "31.12.2026"},
        {"hr_HR", "31.12.2026"},
        {"hu_HU", "2026.12.31"},
    };
    const QDate date(2026, 12, 31);
    for (const auto& c : cases) {
        w.setLocale(QLocale(QString::fromLatin1(c.locale)));
        w.box->setText(w.locale->shortDate(date));
        EXPECT_EQ(w.box->shownText(), QString::fromUtf8(c.shown)) << c.locale;
        EXPECT_TRUE(w.whole()) << c.locale;
        EXPECT_EQ(w.locale->parse(w.box->shownText()), std::optional<QDate>(date)) << c.locale;
        EXPECT_EQ(w.box->text(), w.locale->shortDate(date)) << c.locale << ": typed text kept";
    }

    w.box->setText(QStringLiteral("not a date, and far too long for the box"));
    EXPECT_EQ(w.box->shownText(), w.box->text());
    EXPECT_EQ(w.box->cursorPosition(), 0);
}

TEST(MaskedDateBoxFit, WhileFocusedShowsTheTypedTextUnchanged) {
    DesignedBox w;
    w.setLocale(QLocale(QStringLiteral("bg_BG")));
    w.box->setText(QStringLiteral("31.12.26 г."));
    w.box->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(w.box->hasFocus());
    EXPECT_EQ(w.box->shownText(), QStringLiteral("31.12.26 г."));
    w.other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(w.locale->parse(w.box->shownText()), std::optional<QDate>(QDate(2026, 12, 31)));
    EXPECT_TRUE(w.whole());
}

}  // namespace
