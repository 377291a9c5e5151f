#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <QStringList>
#include <optional>
#include <ostream>
#include <string>

#include "platform/text/dates.h"

using text::DateLocale;

// Dates in failure messages as 2001-03-01, not as bytes.
static void PrintTo(const QDate& date, std::ostream* os) {
    *os << (date.isValid() ? date.toString(Qt::ISODate).toStdString() : "no date");
}

namespace {

// Every test that depends on "today" fixes it here, so none of them changes
// its meaning with the calendar.
const QDate kToday(2026, 12, 12);

DateLocale at(const char* locale, QDate today = kToday) {
    return DateLocale(QLocale(QString::fromLatin1(locale)), [today] { return today; });
}

struct ParseCase {
    const char* locale;
    const char* input;
    QDate expected;  // null: not a date
};

QDate d(int y, int m, int day) {
    return QDate(y, m, day);
}

void expectReadings(const ParseCase* begin, const ParseCase* end, QDate today = kToday) {
    for (const ParseCase* c = begin; c != end; ++c) {
        const std::string what = std::string(c->locale) + " \"" + c->input + "\"";
        const DateLocale dl = at(c->locale, today);
        const std::optional<QDate> got = dl.parse(QString::fromUtf8(c->input));
        if (c->expected.isNull()) {
            EXPECT_FALSE(got.has_value()) << what << " read as " << testing::PrintToString(*got);
        } else {
            EXPECT_EQ(got, std::optional<QDate>(c->expected)) << what;
        }
        EXPECT_EQ(dl.isDate(QString::fromUtf8(c->input)), !c->expected.isNull()) << what;
    }
}

template <std::size_t N>
void expectReadings(const ParseCase (&cases)[N], QDate today = kToday) {
    expectReadings(cases, cases + N, today);
}

// Sets an environment variable (or unsets it for nullptr) for its lifetime.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : m_name(name) {
        m_had = qEnvironmentVariableIsSet(name);
        m_saved = qgetenv(name);
        if (value) {
            qputenv(name, value);
        } else {
            qunsetenv(name);
        }
    }
    ~EnvVar() {
        if (m_had) {
            qputenv(m_name, m_saved);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_saved;
};

const QList<QLocale>& everyLocale() {
    static const QList<QLocale> all =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    return all;
}

}  // namespace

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
        {"it_IT", "1/3", d(2026, 3, 1)},
        {"it_IT", "1 marzo", d(2026, 3, 1)},
        {"en_US", "3/1", d(2026, 3, 1)},
        {"de_DE", "1.3.", d(2026, 3, 1)},
        {"en_US", "13/1", {}},
    };
    expectReadings(cases);
}

// What the locale's own short date shows: its digits, its direction marks
// and its words belong to the date.
TEST(DateParse, ReadsTheLocalesOwnDigitsMarksAndWords) {
    const ParseCase cases[] = {
        // Arabic-Indic digits with right-to-left marks, as ar_SA writes them.
        {"ar_SA", "٣١\u200f/١٢\u200f/٢٠٢٦", d(2026, 12, 31)},
        {"ar_SA", "31\u200f/12\u200f/2026", d(2026, 12, 31)},
        {"ar_SA", "٣١/١٢/٢٠٢٦", d(2026, 12, 31)},
        {"ar_SA", "١/٣", d(2026, 3, 1)},
        {"ar_EG", "١\u200f/٣\u200f/٢٠٠١", d(2001, 3, 1)},
        {"ar_SA", "٣٢/١٢/٢٠٢٦", {}},
        {"ar_SA", "٣١\u200f/١٢\u200f/٢٠٢٦ ١٠:٢٠ م", d(2026, 12, 31)},
        {"ar_SA", "٣١\u200f/١٢\u200f/٢٠٢٦ ٢٤:٠٠", {}},
        // Persian digits, year first; Devanagari and Bengali digits.
        {"fa_IR", "۲۰۲۶/۱۲/۳۱", d(2026, 12, 31)},
        {"fa_IR", "۲۰۰۱/۳/۱", d(2001, 3, 1)},
        {"ur_IN", "۳۱/۱۲/۲۶", d(2026, 12, 31)},
        {"mr_IN", "३१/१२/२०२६", d(2026, 12, 31)},
        {"mr_IN", "१/३/०१", d(2001, 3, 1)},
        {"ne_NP", "२०२६/१२/३१", d(2026, 12, 31)},
        {"bn_BD", "৩১/১২/২০২৬", d(2026, 12, 31)},
        {"bn_BD", "৩১/১৩/২০২৬", {}},
        // Full-width digits and slashes, as typed with an East Asian input
        // method, in any locale.
        {"ja_JP", "２０２６／１２／３１", d(2026, 12, 31)},
        {"it_IT", "１/３/２００１", d(2001, 3, 1)},
        // Bulgarian closes the date with "г." (year).
        {"bg_BG", "31.12.2026 г.", d(2026, 12, 31)},
        {"bg_BG", "31.12.26 г.", d(2026, 12, 31)},
        {"bg_BG", "1.3.2001 г", d(2001, 3, 1)},
        {"bg_BG", "1.3.2001", d(2001, 3, 1)},
        {"bg_BG", "1.3.2001 x.", {}},
        // Spaces and closing dots of Slovak, Hungarian, Korean.
        {"sk_SK", "12. 12. 2026", d(2026, 12, 12)},
        {"hu_HU", "2026. 12. 31.", d(2026, 12, 31)},
        {"ko_KR", "26. 12. 31.", d(2026, 12, 31)},
        {"hr_HR", "31. 12. 2026.", d(2026, 12, 31)},
    };
    expectReadings(cases);
}

// Two-digit years fall into the hundred years from 80 years before today
// to 19 after it, so the window moves on with the calendar.
TEST(DateParse, TwoDigitYearsFollowTheCurrentYear) {
    const struct {
        QDate today;
        const char* input;
        int year;
    } cases[] = {
        {kToday, "1/1/29", 2029},
        {kToday, "1/1/30", 2030},
        {kToday, "1/1/45", 2045},
        {kToday, "1/1/46", 1946},
        {kToday, "31/12/99", 1999},
        {kToday, "1/1/00", 2000},
        {kToday, "1 gen 46", 1946},
        {d(2030, 1, 1), "1/1/50", 1950},
        {d(2030, 1, 1), "1/1/49", 2049},
        {d(2081, 6, 1), "1/1/00", 2100},
        {d(2081, 6, 1), "1/1/01", 2001},
        // Four digits are never moved.
        {kToday, "1/1/1930", 1930},
        {kToday, "1/1/2099", 2099},
    };
    for (const auto& c : cases) {
        const DateLocale it = at("it_IT", c.today);
        const auto got = it.parse(QString::fromLatin1(c.input));
        ASSERT_TRUE(got.has_value()) << c.input;
        EXPECT_EQ(got->year(), c.year) << c.input << " in " << testing::PrintToString(c.today);
        // Shown back with all four digits.
        EXPECT_TRUE(it.formatShort(QString::fromLatin1(c.input)).endsWith(QString::number(c.year)))
            << c.input;
    }
    // Day and month alone take the injected year, not the machine's.
    EXPECT_EQ(at("it_IT", d(2040, 5, 5)).parse(QStringLiteral("1/3")), d(2040, 3, 1));
    EXPECT_EQ(at("it_IT", d(2040, 5, 5)).today(), QStringLiteral("05/05/2040"));
}

// Long and medium dates as operators write them: without accents, in
// capitals, with the locale's abbreviations and its words.
TEST(DateParse, ReadsEverydayWrittenForms) {
    const ParseCase cases[] = {
        {"fr_FR", "15 août 2024", d(2024, 8, 15)},
        {"fr_FR", "15 aout 2024", d(2024, 8, 15)},
        {"fr_FR", "15 AOÛT 2024", d(2024, 8, 15)},
        {"fr_FR", "1 fevr. 2024", d(2024, 2, 1)},
        {"fr_FR", "1 sept 2024", d(2024, 9, 1)},
        {"fr_FR", "1 juil 2024", d(2024, 7, 1)},
        {"fr_FR", "jeudi 31 decembre 2026", d(2026, 12, 31)},
        {"de_DE", "1. Marz 2001", d(2001, 3, 1)},
        {"de_DE", "1. MÄRZ 2001", d(2001, 3, 1)},
        {"de_DE", "3. Okt 2024", d(2024, 10, 3)},
        {"de_DE", "1. Sep 2024", d(2024, 9, 1)},
        {"de_DE", "1. Mrz 2024", d(2024, 3, 1)},
        {"fr_FR", "1 fvr 2024", d(2024, 2, 1)},
        {"de_DE", "1. Mz 2024", {}},
        {"fr_FR", "1 jl 2024", {}},
        {"fr_FR", "1 jll 2024", d(2024, 7, 1)},
        {"fr_FR", "1 jn 2024", {}},
        {"de_DE", "Donnerstag, 31. Dezember 2026", d(2026, 12, 31)},
        {"tr_TR", "1 KASIM 2024", d(2024, 11, 1)},
        {"tr_TR", "1 kasım 2024", d(2024, 11, 1)},
        {"tr_TR", "1 Kasim 2024", d(2024, 11, 1)},
        {"tr_TR", "1 EKİM 2024", d(2024, 10, 1)},
        {"tr_TR", "31 ARALIK 2026 PERŞEMBE", d(2026, 12, 31)},
        {"es_ES", "1 de marzo de 2024", d(2024, 3, 1)},
        {"es_ES", "viernes, 1 de MARZO de 2024", d(2024, 3, 1)},
        {"es_ES", "1 mar 2024", d(2024, 3, 1)},
        {"pt_BR", "1 de março de 2024", d(2024, 3, 1)},
        {"pt_BR", "1 de marco de 2024", d(2024, 3, 1)},
        {"pt_PT", "sexta-feira, 1 de março de 2024", d(2024, 3, 1)},
        {"ca_ES", "31 de desembre de 2026", d(2026, 12, 31)},
        {"zh_CN", "2024年3月1日", d(2024, 3, 1)},
        {"zh_CN", "2026年12月31日星期四", d(2026, 12, 31)},
        {"ja_JP", "2024年3月1日", d(2024, 3, 1)},
        {"ja_JP", "2026年12月31日木曜日", d(2026, 12, 31)},
        {"ko_KR", "2024년 3월 1일", d(2024, 3, 1)},
        {"ko_KR", "2026년 12월 31일 목요일", d(2026, 12, 31)},
        {"el_GR", "31 ΔΕΚΕΜΒΡΙΟΥ 2026", d(2026, 12, 31)},
        {"el_GR", "31 Δεκεμβριου 2026", d(2026, 12, 31)},
        {"he_IL", "31 בדצמבר 2026", d(2026, 12, 31)},
        {"ru_RU", "31 ДЕКАБРЯ 2026 г.", d(2026, 12, 31)},
        // Still refused: ambiguous abbreviations, words of no date, a second
        // month, ordinals and run-together digits.
        {"fr_FR", "1 jui 2024", {}},
        {"en_US", "Ju 1, 2024", {}},
        {"es_ES", "1 de marzo de abril", {}},
        {"es_ES", "1 do marzo 2024", {}},
        {"en_US", "March 1st, 2024", {}},
        {"it_IT", "01032001", {}},
        {"tr_TR", "1 KASIMM 2024", {}},
        {"ja_JP", "2024年3月1日x", {}},
    };
    expectReadings(cases);
}

// A time of day is checked before it is dropped: 24:00 and minute or second
// 60 are no times, in the numeric and the ISO form alike.
TEST(DateParse, RefusesClockReadingsOutsideTheDay) {
    const ParseCase cases[] = {
        {"it_IT", "1/3/2001 24:00", {}},
        {"it_IT", "1/3/2001 23:59:59", d(2001, 3, 1)},
        {"it_IT", "1/3/2001 10:60", {}},
        {"it_IT", "1/3/2001 10:00:60", {}},
        {"it_IT", "1/3/2001 10:0", {}},
        {"it_IT", "2001-03-01 24:00", {}},
        {"it_IT", "2001-03-01T24:00:00", {}},
        {"it_IT", "2001-03-01 10:60", {}},
        {"it_IT", "2001-03-01 10:59:60", {}},
        {"it_IT", "2001-03-01T23:59:59", d(2001, 3, 1)},
        {"en_US", "3/1/2001 12:00 AM", d(2001, 3, 1)},
        {"en_US", "3/1/2001 0:30 PM", {}},
        {"en_US", "3/1/2001 24:00", {}},
        {"es_ES", "1/3/2001 10:20 p. m.", d(2001, 3, 1)},
    };
    expectReadings(cases);
}

TEST(DateFormat, ShortDateIsTheLocalesFormWithAFourDigitYear) {
    const struct {
        const char* locale;
        QDate date;
        const char* expected;
    } cases[] = {
        {"it_IT", d(2001, 3, 1), "01/03/2001"},      {"en_US", d(2001, 3, 1), "3/1/2001"},
        {"de_DE", d(2001, 3, 1), "01.03.2001"},      {"en_GB", d(2001, 3, 1), "01/03/2001"},
        {"it_IT", d(1899, 12, 31), "31/12/1899"},    {"en_US", d(2030, 1, 5), "1/5/2030"},
        {"bg_BG", d(2026, 12, 31), "31.12.2026 г."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(at(c.locale).shortDate(c.date), QString::fromUtf8(c.expected)) << c.locale;
    }
}

// The program must read back whatever it writes, in every locale Qt knows:
// its own short date, the locale's two-digit form, and the long and medium
// forms an operator may copy from elsewhere.
TEST(DateFormat, EveryLocaleReadsBackWhatItWrites) {
    const QDate dates[] = {QDate::currentDate(), d(2026, 12, 31), d(2000, 1, 1), d(2000, 2, 29),
                           d(1999, 9, 30)};
    QStringList failures;
    for (const QLocale& locale : everyLocale()) {
        const DateLocale dl(locale);
        QString medium = locale.dateFormat(QLocale::LongFormat);
        medium.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
        for (const QDate& date : dates) {
            const QString forms[] = {
                dl.shortDate(date), locale.toString(date, QLocale::ShortFormat),
                locale.toString(date, QLocale::LongFormat), locale.toString(date, medium)};
            for (const QString& form : forms) {
                if (dl.parse(form) != date) {
                    failures << locale.name() + QStringLiteral(": \"") + form +
                                    QStringLiteral("\" is not ") + date.toString(Qt::ISODate);
                }
            }
        }
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " failures:\n"
                                    << failures.join(QLatin1Char('\n')).toStdString();
}

TEST(DateFormat, FormatShortRewritesOnlyDates) {
    const DateLocale it = at("it_IT");
    EXPECT_EQ(it.formatShort(QStringLiteral("1/3/01")), QStringLiteral("01/03/2001"));
    EXPECT_EQ(it.formatShort(QStringLiteral("1 marzo 2001 10:00")), QStringLiteral("01/03/2001"));
    EXPECT_EQ(it.formatShort(QStringLiteral("31/04/2001")), QStringLiteral("31/04/2001"));
    EXPECT_EQ(it.formatShort(QStringLiteral("abc")), QStringLiteral("abc"));
    EXPECT_EQ(it.formatShort(QString()), QString());
    EXPECT_EQ(it.today(), QStringLiteral("12/12/2026"));
    // Without a clock of its own, today is the machine's.
    EXPECT_EQ(DateLocale(QLocale(QStringLiteral("it_IT"))).currentDate(), QDate::currentDate());
}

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
        EnvVar all("LC_ALL", c.lcAll);
        EnvVar time("LC_TIME", c.lcTime);
        EnvVar lang("LANG", c.lang);
        EXPECT_EQ(DateLocale::fromEnvironment().locale().name(), QString::fromLatin1(c.expected))
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcTime ? c.lcTime : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}
