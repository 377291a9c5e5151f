#include "platform/text/dates.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>

namespace text {

namespace {

enum class Part { Day, Month, Year };

// The order of day, month and year in the locale's short date format,
// e.g. "dd/MM/yy" -> day, month, year. Quoted literal text is skipped.
std::array<Part, 3> partOrder(const QLocale& locale) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    std::array<Part, 3> order{};
    int found = 0;
    bool seen[3] = {false, false, false};
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (quoted) {
            continue;
        }
        int part = -1;
        if (c == QLatin1Char('d')) {
            part = 0;
        } else if (c == QLatin1Char('M') || c == QLatin1Char('L')) {
            part = 1;
        } else if (c == QLatin1Char('y')) {
            part = 2;
        }
        if (part >= 0 && !seen[part] && found < 3) {
            seen[part] = true;
            order[found++] = static_cast<Part>(part);
        }
    }
    if (found != 3) {
        return {Part::Month, Part::Day, Part::Year};
    }
    return order;
}

bool allDigits(const QString& s) {
    if (s.isEmpty()) {
        return false;
    }
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

// Two-digit years fall into 1930..2029; four digits are taken as written.
int yearOf(const QString& digits) {
    if (digits.size() == 2) {
        const int yy = digits.toInt();
        return yy < 30 ? 2000 + yy : 1900 + yy;
    }
    if (digits.size() == 4) {
        const int y = digits.toInt();
        return y >= 100 ? y : -1;
    }
    return -1;
}

// Day or month: one or two digits.
int smallNumber(const QString& digits) {
    return digits.size() <= 2 ? digits.toInt() : -1;
}

std::optional<QDate> makeDate(int year, int month, int day) {
    if (year < 0 || month < 1 || day < 1) {
        return std::nullopt;
    }
    QDate d(year, month, day);
    if (!d.isValid()) {
        return std::nullopt;
    }
    return d;
}

bool sameWord(const QString& word, const QString& name) {
    QString n = name;
    if (n.endsWith(QLatin1Char('.'))) {
        n.chop(1);
    }
    return !n.isEmpty() && word.compare(n, Qt::CaseInsensitive) == 0;
}

// The month a word names, in the locale's language or in English; 0 if none.
int monthNamed(const QString& word, const QLocale& locale) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (const QLocale* loc : {&locale, &english}) {
        for (int m = 1; m <= 12; ++m) {
            for (auto format : {QLocale::LongFormat, QLocale::ShortFormat}) {
                if (sameWord(word, loc->monthName(m, format)) ||
                    sameWord(word, loc->standaloneMonthName(m, format))) {
                    return m;
                }
            }
        }
    }
    return 0;
}

bool isDayName(const QString& word, const QLocale& locale) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (const QLocale* loc : {&locale, &english}) {
        for (int d = 1; d <= 7; ++d) {
            for (auto format : {QLocale::LongFormat, QLocale::ShortFormat}) {
                if (sameWord(word, loc->dayName(d, format))) {
                    return true;
                }
            }
        }
    }
    return false;
}

// A time of day after the date: "10:20", "10:20:30", "10:20:30.5", with an
// optional AM/PM marker. It is checked, then dropped.
bool isTimeOfDay(const QStringList& words, const QLocale& locale) {
    static const QRegularExpression clock(
        QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.\\d+)?)?$"));
    if (words.isEmpty() || words.size() > 2) {
        return false;
    }
    const auto m = clock.match(words[0]);
    const int hour = m.captured(1).toInt();
    if (!m.hasMatch() || hour > 23 || m.captured(2).toInt() > 59 || m.captured(3).toInt() > 59) {
        return false;
    }
    if (words.size() == 2) {
        const QString& marker = words[1];
        const bool known = sameWord(marker, QStringLiteral("AM")) ||
                           sameWord(marker, QStringLiteral("PM")) ||
                           sameWord(marker, locale.amText()) || sameWord(marker, locale.pmText());
        return known && hour >= 1 && hour <= 12;
    }
    return true;
}

}  // namespace

DateLocale::DateLocale(const QLocale& locale) : m_locale(locale) {}

DateLocale DateLocale::fromEnvironment() {
    QString name;
    for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
        name = qEnvironmentVariable(var);
        if (!name.isEmpty()) {
            break;
        }
    }
    // "it_IT.UTF-8", "de_DE@euro": the codeset and modifier are not ours.
    name = name.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    const QLocale usEnglish(QLocale::English, QLocale::UnitedStates);
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX")) {
        return DateLocale(usEnglish);
    }
    const QLocale locale(name);
    return DateLocale(locale.language() == QLocale::C ? usEnglish : locale);
}

std::optional<QDate> DateLocale::parse(const QString& input) const {
    QString text = input.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }

    // The ISO form is read the same in every locale, with or without a time.
    static const QRegularExpression iso(QStringLiteral(
        "^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[T ]\\d{1,2}:\\d{2}(?::\\d{2}(?:\\.\\d+)?)?)?$"));
    if (const auto m = iso.match(text); m.hasMatch()) {
        return makeDate(yearOf(m.captured(1)), m.captured(2).toInt(), m.captured(3).toInt());
    }

    // The date is what comes before the first word holding a colon.
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (words[i].contains(QLatin1Char(':'))) {
            if (!isTimeOfDay(words.mid(i), m_locale)) {
                return std::nullopt;
            }
            words = words.mid(0, i);
            break;
        }
    }

    static const QRegularExpression separators(QStringLiteral("[/\\-., ]+"));
    QStringList tokens = words.join(QLatin1Char(' ')).split(separators, Qt::SkipEmptyParts);
    // A leading weekday, as in a long date ("Thursday, March 1, 2001").
    if (!tokens.isEmpty() && !allDigits(tokens[0]) && isDayName(tokens[0], m_locale)) {
        tokens.removeFirst();
    }
    if (tokens.size() < 2 || tokens.size() > 3) {
        return std::nullopt;
    }

    QStringList numbers;
    int month = 0;
    for (const QString& t : tokens) {
        if (allDigits(t)) {
            numbers.append(t);
        } else if (month == 0) {
            month = monthNamed(t, m_locale);
            if (month == 0) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
    const int thisYear = QDate::currentDate().year();

    if (month != 0) {
        // A named month: the numbers are the day and, optionally, the year;
        // a year of four digits may come first ("2001 Mar 1").
        if (numbers.size() == 1) {
            return makeDate(thisYear, month, smallNumber(numbers[0]));
        }
        if (numbers[0].size() == 4) {
            return makeDate(yearOf(numbers[0]), month, smallNumber(numbers[1]));
        }
        return makeDate(yearOf(numbers[1]), month, smallNumber(numbers[0]));
    }

    const auto order = partOrder(m_locale);
    if (numbers.size() == 3 && numbers[0].size() == 4) {
        // A year written first is always followed by the month.
        return makeDate(yearOf(numbers[0]), smallNumber(numbers[1]), smallNumber(numbers[2]));
    }
    int day = -1;
    int year = thisYear;
    qsizetype next = 0;
    for (Part part : order) {
        if (part == Part::Year && numbers.size() == 2) {
            continue;  // day and month alone: this year
        }
        const QString& n = numbers[next++];
        switch (part) {
            case Part::Day:
                day = smallNumber(n);
                break;
            case Part::Month:
                month = smallNumber(n);
                break;
            case Part::Year:
                year = yearOf(n);
                break;
        }
    }
    return makeDate(year, month, day);
}

QString DateLocale::shortDate(const QDate& date) const {
    QString format = m_locale.dateFormat(QLocale::ShortFormat);
    // Widen any run of 'y' to four, so the century is always shown.
    static const QRegularExpression years(QStringLiteral("y+"));
    format.replace(years, QStringLiteral("yyyy"));
    return m_locale.toString(date, format);
}

QString DateLocale::formatShort(const QString& text) const {
    const auto date = parse(text);
    return date ? shortDate(*date) : text;
}

QString DateLocale::today() const {
    return shortDate(QDate::currentDate());
}

}  // namespace text
