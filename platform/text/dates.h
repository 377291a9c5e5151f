#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <optional>

namespace text {

// Dates as the operator types and reads them: in the locale of the
// environment (LC_ALL, then LC_TIME, then LANG; C/POSIX or none behaves as
// United States English).
class DateLocale {
public:
    explicit DateLocale(const QLocale& locale);
    static DateLocale fromEnvironment();

    // A typed text as a date, or nothing: numeric forms in the locale's
    // order of day, month and year ('/', '-', '.' or space between), years
    // of 4 digits or 2 (1930..2029), day and month alone (current year),
    // month names and abbreviations in the locale's language and in English,
    // ISO "2001-03-01"; a trailing time of day is ignored. Impossible dates
    // are not dates.
    std::optional<QDate> parse(const QString& text) const;
    bool isDate(const QString& text) const { return parse(text).has_value(); }

    // The short date form ("ddddd"): the locale's own with a 4-digit year.
    QString shortDate(const QDate& date) const;
    // A text in the short date form when it is a date, unchanged otherwise.
    QString formatShort(const QString& text) const;
    // Today's date as the short date form.
    QString today() const;

    const QLocale& locale() const { return m_locale; }

private:
    QLocale m_locale;
};

}  // namespace text
