#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace text {

struct DateWords;

// Dates as the operator types and reads them: in the locale of the
// environment (LC_ALL, then LC_TIME, then LANG; C/POSIX or none behaves as
// United States English).
class DateLocale {
public:
    // Where "today" comes from: the system clock unless a test fixes it.
    using Clock = std::function<QDate()>;

    explicit DateLocale(const QLocale& locale);
    DateLocale(const QLocale& locale, Clock today);
    static DateLocale fromEnvironment();

    // A typed text as a date, or nothing: numbers in the locale's order of
    // day, month and year (any punctuation, space or direction mark between),
    // in the digits of any script (ASCII, full-width, the locale's own);
    // years of 4 digits or 2 (from 80 years before this year to 19 after);
    // day and month alone (this year); month names and abbreviations in the
    // locale's language and in English, in any case, with or without
    // accents; the words of the locale's own date formats ("de", "г.",
    // 年月日); ISO "2001-03-01"; a trailing time of day is checked and
    // ignored. Impossible dates are not dates.
    std::optional<QDate> parse(const QString& text) const;
    bool isDate(const QString& text) const { return parse(text).has_value(); }

    // The short date form ("ddddd"): the locale's own with a 4-digit year.
    QString shortDate(const QDate& date) const;
    // A text in the short date form when it is a date, unchanged otherwise.
    QString formatShort(const QString& text) const;
    // Today's date as the short date form.
    QString today() const;
    // Today's date itself.
    QDate currentDate() const;

    const QLocale& locale() const { return m_locale; }

private:
    QLocale m_locale;
    Clock m_today;
    // The month names, weekday names and format words of the locale, folded
    // once: the locale never changes while the program runs.
    std::shared_ptr<const DateWords> m_words;
};

}  // namespace text
