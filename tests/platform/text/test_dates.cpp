/*
 * Checks text::DateLocale against tables of expected results: reading dates as operators type them
 * in Italian, US, German and British locales, printing short dates with a four-digit year, reading
 * those back as the same day, rewriting only text that is a date, and picking the locale from
 * LC_ALL, LC_TIME and LANG. Each table row is independent: it builds its own DateLocale, or, for
 * the environment rows, sets and restores its own variables.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <optional>
#include <string>

#include "platform/text/dates.h"

using text::DateLocale;

namespace {

// The expected year for input with only a day and a month. It is read once, when the test program
// starts.
const int kThisYear = QDate::currentDate().year();

// One row of the parse table. The locale is a Qt name such as "de_DE". The input is UTF-8, so
// German month names with an umlaut arrive intact.
struct ParseCase {
    const char* locale;
    const char* input;
    QDate expected;  // null: not a date
};

QDate d(int y, int m, int day) {
    return QDate(y, m, day);
}

// Labels a failing row with its locale and quoted input, e.g. it_IT "1/3/2001", so the failure
// message shows which row broke.
std::string describe(const ParseCase& c) {
    return std::string(c.locale) + " \"" + c.input + "\"";
}

// Sets an environment variable (or unsets it for nullptr) for its lifetime.
class EnvVar {
public:
    // Records whether the variable was set and what it held before changing it. m_had tells
    // "unset" from "set to empty", which qgetenv alone does not.
    EnvVar(const char* name, const char* value) : m_name(name) {
        m_had = qEnvironmentVariableIsSet(name);
        m_saved = qgetenv(name);
        if (value) {
            qputenv(name, value);
        } else {
            qunsetenv(name);
        }
    }
    // Puts back the previous value, or removes the variable if it was unset, so later rows and
    // tests see the original environment.
    ~EnvVar() {
        if (m_had) {
            qputenv(m_name, m_saved);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    // Kept as a pointer, not a copy, so the name must outlive the object; the tests pass string
    // literals.
    const char* m_name;
    bool m_had;
    QByteArray m_saved;
};

}  // namespace

// For every row, parse must give the expected date or nothing, and isDate must agree with it.
TEST(DateParse, ReadsWhatOperatorsTypeInTheirLocale) {
    const ParseCase cases[] = {
        // Italian: day, month, year; every separator.
        {"it_IT", "01/03/2001", d(2001, 3, 1)},
        {"it_IT", "1/3/2001", d(2001, 3, 1)},
        {"it_IT", "1-3-2001", d(2001, 3, 1)},
        {"it_IT", "1.3.2001", d(2001, 3, 1)},
        {"it_IT", "1 3 2001", d(2001, 3, 1)},
        {"it_IT", "  01/03/2001  ", d(2001, 3, 1)},
        {"it_IT", "13/01/2001", d(2001, 1, 13)},
        {"it_IT", "29/02/2000", d(2000, 2, 29)},
        // Two-digit years fall into 1930..2029.
        {"it_IT", "1/3/01", d(2001, 3, 1)},
        {"it_IT", "1/3/29", d(2029, 3, 1)},
        {"it_IT", "1/3/30", d(1930, 3, 1)},
        {"it_IT", "31/12/99", d(1999, 12, 31)},
        {"it_IT", "1/3/1929", d(1929, 3, 1)},
        // Month names, the locale's and English, any case.
        {"it_IT", "1 marzo 2001", d(2001, 3, 1)},
        {"it_IT", "1 mar 2001", d(2001, 3, 1)},
        {"it_IT", "1 MARZO 01", d(2001, 3, 1)},
        {"it_IT", "1-Mar-2001", d(2001, 3, 1)},
        {"it_IT", "March 1, 2001", d(2001, 3, 1)},
        {"it_IT", "15 maggio 2001", d(2001, 5, 15)},
        // ISO, and a time of day after the date.
        {"it_IT", "2001-03-01", d(2001, 3, 1)},
        {"it_IT", "2001-03-01 23:59:59", d(2001, 3, 1)},
        {"it_IT", "01/03/2001 10:20:30", d(2001, 3, 1)},
        {"it_IT", "01/03/2001 0:00", d(2001, 3, 1)},
        // Not dates: impossible days never become another reading.
        {"it_IT", "31/04/2001", {}},
        {"it_IT", "29/02/2001", {}},
        {"it_IT", "01/13/2001", {}},
        {"it_IT", "32/01/2001", {}},
        {"it_IT", "0/1/2001", {}},
        {"it_IT", "2001-02-30", {}},
        {"it_IT", "", {}},
        {"it_IT", "   ", {}},
        {"it_IT", "abc", {}},
        {"it_IT", "1", {}},
        {"it_IT", "1/3/2001/5", {}},
        {"it_IT", "1/3/123", {}},
        {"it_IT", "1/3/20011", {}},
        {"it_IT", "001/3/2001", {}},
        {"it_IT", "1 foo 2001", {}},
        {"it_IT", "marzo", {}},
        {"it_IT", "1 marzo aprile", {}},
        {"it_IT", "1/3/2001 foo", {}},
        {"it_IT", "1/3/2001 25:00", {}},
        {"it_IT", "10:20", {}},
        {"it_IT", "1/3/2001x", {}},
        // United States: month first.
        {"en_US", "3/1/2001", d(2001, 3, 1)},
        {"en_US", "03/01/2001", d(2001, 3, 1)},
        {"en_US", "12/25/1999", d(1999, 12, 25)},
        {"en_US", "3/1/01", d(2001, 3, 1)},
        {"en_US", "March 1, 2001", d(2001, 3, 1)},
        {"en_US", "Thursday, March 1, 2001", d(2001, 3, 1)},
        {"en_US", "1-Mar-2001", d(2001, 3, 1)},
        {"en_US", "2001-03-01", d(2001, 3, 1)},
        {"en_US", "3/1/2001 10:20 PM", d(2001, 3, 1)},
        {"en_US", "25/12/1999", {}},
        {"en_US", "2/29/2001", {}},
        {"en_US", "4/31/2001", {}},
        {"en_US", "3/1/2001 13:00 PM", {}},
        // German: dots, names with an umlaut, English names too.
        {"de_DE", "01.03.2001", d(2001, 3, 1)},
        {"de_DE", "1.3.01", d(2001, 3, 1)},
        {"de_DE", "1. März 2001", d(2001, 3, 1)},
        {"de_DE", "1. märz 2001", d(2001, 3, 1)},
        {"de_DE", "1 Mai 2001", d(2001, 5, 1)},
        {"de_DE", "1 Mar 2001", d(2001, 3, 1)},
        {"de_DE", "01.03.2001 10:00", d(2001, 3, 1)},
        {"de_DE", "31.04.2001", {}},
        {"de_DE", "1. Mars 2001", {}},
        // British: day first, four-digit year in the locale's own format.
        {"en_GB", "01/03/2001", d(2001, 3, 1)},
        {"en_GB", "1 March 2001", d(2001, 3, 1)},
        {"en_GB", "31/12/1999", d(1999, 12, 31)},
        {"en_GB", "12/31/1999", {}},
        // Day and month alone: this year.
        {"it_IT", "1/3", d(kThisYear, 3, 1)},
        {"it_IT", "1 marzo", d(kThisYear, 3, 1)},
        {"en_US", "3/1", d(kThisYear, 3, 1)},
        {"de_DE", "1.3.", d(kThisYear, 3, 1)},
        {"en_US", "13/1", {}},
    };
    for (const ParseCase& c : cases) {
        // A fresh DateLocale per row, so no row depends on an earlier one.
        const DateLocale dl{QLocale(QString::fromLatin1(c.locale))};
        const std::optional<QDate> got = dl.parse(QString::fromUtf8(c.input));
        if (c.expected.isNull()) {
            // gtest builds the streamed message only when the expectation fails, that is when got
            // holds a date, so got-> is reached only in that case.
            EXPECT_FALSE(got.has_value())
                << describe(c) << " read as " << got->toString(Qt::ISODate).toStdString();
        } else {
            // ASSERT ends the whole test here, so *got below is never read from an empty optional.
            ASSERT_TRUE(got.has_value()) << describe(c);
            EXPECT_EQ(*got, c.expected) << describe(c);
        }
        // Also checked for rows that parse, so isDate cannot accept less or more than parse does.
        EXPECT_EQ(dl.isDate(QString::fromUtf8(c.input)), !c.expected.isNull()) << describe(c);
    }
}

// shortDate follows each locale's own order and separators. The US form has no leading zeros, and
// the year keeps four digits even for 1899 and 2030.
TEST(DateFormat, ShortDateIsTheLocalesFormWithAFourDigitYear) {
    const struct {
        const char* locale;
        QDate date;
        const char* expected;
    } cases[] = {
        {"it_IT", d(2001, 3, 1), "01/03/2001"},   {"en_US", d(2001, 3, 1), "3/1/2001"},
        {"de_DE", d(2001, 3, 1), "01.03.2001"},   {"en_GB", d(2001, 3, 1), "01/03/2001"},
        {"it_IT", d(1899, 12, 31), "31/12/1899"}, {"en_US", d(2030, 1, 5), "1/5/2030"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateLocale(QLocale(QString::fromLatin1(c.locale))).shortDate(c.date),
                  QString::fromUtf8(c.expected))
            << c.locale;
    }
}

// Adds fr_FR and ja_JP, which the parse table does not cover. The dates sit at the edges: 1899,
// 1929 and 2030 fall outside the two-digit window, and 2000-02-29 is a leap day.
TEST(DateFormat, ShortDatesReadBackAsTheSameDay) {
    // Years outside 1930..2029 would turn into another century with a
    // two-digit year; the four-digit form keeps them.
    for (const char* name : {"it_IT", "en_US", "de_DE", "en_GB", "fr_FR", "ja_JP"}) {
        const DateLocale dl{QLocale(QString::fromLatin1(name))};
        for (const QDate& date :
             {d(1899, 12, 31), d(1929, 1, 1), d(2000, 2, 29), d(2030, 7, 4), d(2001, 3, 1)}) {
            // shortDate is called a second time only to show the printed text when the round trip
            // fails.
            EXPECT_EQ(dl.parse(dl.shortDate(date)), date)
                << name << " " << dl.shortDate(date).toStdString();
        }
    }
}

// formatShort rewrites a readable date as shortDate and drops any time of day. Impossible dates,
// non-dates and the empty string come back unchanged.
TEST(DateFormat, FormatShortRewritesOnlyDates) {
    const DateLocale it{QLocale(QStringLiteral("it_IT"))};
    EXPECT_EQ(it.formatShort(QStringLiteral("1/3/01")), QStringLiteral("01/03/2001"));
    EXPECT_EQ(it.formatShort(QStringLiteral("1 marzo 2001 10:00")), QStringLiteral("01/03/2001"));
    EXPECT_EQ(it.formatShort(QStringLiteral("31/04/2001")), QStringLiteral("31/04/2001"));
    EXPECT_EQ(it.formatShort(QStringLiteral("abc")), QStringLiteral("abc"));
    EXPECT_EQ(it.formatShort(QString()), QString());
    // Whatever today() prints must read back as the current date.
    EXPECT_EQ(it.parse(it.today()), QDate::currentDate());
}

// Rows cover several rules. An empty LC_ALL counts as unset. Encoding and @modifier suffixes are
// dropped. C and POSIX give en_US even when a later variable names another locale. With nothing
// set, the result is en_US.
TEST(DateLocaleEnv, LcAllThenLcTimeThenLang) {
    const struct {
        const char* lcAll;
        const char* lcTime;
        const char* lang;
        const char* expected;
    } cases[] = {
        {"it_IT.UTF-8", "de_DE.UTF-8", "en_GB.UTF-8", "it_IT"},
        {nullptr, "de_DE.UTF-8", "it_IT.UTF-8", "de_DE"},
        {"", "de_DE.UTF-8", "it_IT.UTF-8", "de_DE"},
        {nullptr, nullptr, "en_GB.UTF-8", "en_GB"},
        {nullptr, nullptr, "de_DE@euro", "de_DE"},
        {"C", "de_DE.UTF-8", "it_IT", "en_US"},
        {nullptr, "POSIX", "it_IT", "en_US"},
        {nullptr, nullptr, "C.UTF-8", "en_US"},
        {nullptr, nullptr, nullptr, "en_US"},
    };
    for (const auto& c : cases) {
        // Destroyed at the end of each iteration in reverse order, so each row starts from the
        // original environment.
        EnvVar all("LC_ALL", c.lcAll);
        EnvVar time("LC_TIME", c.lcTime);
        EnvVar lang("LANG", c.lang);
        EXPECT_EQ(DateLocale::fromEnvironment().locale().name(), QString::fromLatin1(c.expected))
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcTime ? c.lcTime : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}
