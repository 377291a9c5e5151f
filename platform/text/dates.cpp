#include "platform/text/dates.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <array>
#include <vector>

namespace text {

namespace {

// Longer texts are no date anyone typed; refusing them early keeps every
// reading cheap whatever reaches the parser.
constexpr qsizetype kMaxInput = 256;
// A letter run longer than this is never split into known words.
constexpr qsizetype kMaxWord = 64;

enum class Part { Day, Month, Year };

bool isDecimalDigit(char32_t c) {
    return QChar::category(c) == QChar::Number_DecimalDigit;
}

bool isMark(char32_t c) {
    const auto cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining ||
           cat == QChar::Mark_Enclosing;
}

// Letters compared the way operators type them: any case, accents of the
// Latin, Greek and Cyrillic alphabets optional ("aout" is "août", "Marz" is
// "März"), Turkish dotted and dotless i alike ("KASIM" is "Kasım"). Marks of
// other scripts are vowels, not accents, and stay.
QString fold(const QString& word) {
    const QList<uint> points = word.normalized(QString::NormalizationForm_D).toUcs4();
    QList<uint> kept;
    kept.reserve(points.size());
    char32_t base = 0;
    for (uint p : points) {
        char32_t c = p;
        if (isMark(c)) {
            const auto script = QChar::script(base);
            if (script == QChar::Script_Latin || script == QChar::Script_Greek ||
                script == QChar::Script_Cyrillic) {
                continue;
            }
        } else {
            base = c;
        }
        if (c == 0x0131) {  // dotless i
            c = U'i';
        }
        kept.append(c);
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size())
        .toCaseFolded();
}

// A number (ASCII digits, whatever digits were typed) or a folded word.
struct Token {
    bool number = false;
    QString text;
};

// Splits a text into numbers and words. Digits of every script count as
// digits; letters with their combining marks make words; anything else
// (punctuation, spaces, direction marks) only separates them.
QList<Token> tokenize(const QString& text) {
    QList<Token> tokens;
    QString current;
    enum { None, Number, Word } kind = None;
    const auto flush = [&] {
        if (kind == Number) {
            tokens.append({true, current});
        } else if (kind == Word) {
            tokens.append({false, fold(current)});
        }
        current.clear();
        kind = None;
    };
    for (uint p : text.toUcs4()) {
        const char32_t c = p;
        if (isDecimalDigit(c)) {
            if (kind != Number) {
                flush();
                kind = Number;
            }
            current.append(QLatin1Char(char('0' + QChar::digitValue(c))));
        } else if (QChar::isLetter(c) || (kind == Word && isMark(c))) {
            if (kind != Word) {
                flush();
                kind = Word;
            }
            current.append(QString::fromUcs4(&c, 1));
        } else {
            flush();
        }
    }
    flush();
    return tokens;
}

QStringList wordsOf(const QString& text) {
    QStringList words;
    for (const Token& t : tokenize(text)) {
        if (!t.number) {
            words.append(t.text);
        }
    }
    return words;
}

// The literal text of a date format: quoted parts and letters that are no
// pattern ("d 'de' MMMM", "yyyy年M月d日", "d.MM.yy 'г'.").
QString formatLiterals(const QString& format) {
    QString literals;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) {
            if (i + 1 < format.size() && format[i + 1] == QLatin1Char('\'')) {
                ++i;  // '' is an apostrophe
                literals.append(QLatin1Char(' '));
            } else {
                quoted = !quoted;
                literals.append(QLatin1Char(' '));
            }
            continue;
        }
        const bool pattern =
            !quoted && (c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y'));
        literals.append(pattern ? QChar(QLatin1Char(' ')) : c);
    }
    return literals;
}

}  // namespace

// What the words of a typed date may be, for one locale.
struct DateWords {
    struct MonthName {
        QList<Token> tokens;  // "März"; "de gener"; "12月" (a number and a word)
        int month = 0;        // 0: a weekday name that holds a number ("Aneg 7")
    };
    std::vector<MonthName> names;  // the longest first, the locale's before English
    // Words that carry no part of the date: weekday names and the words of
    // the locale's own date formats.
    QSet<QString> filler;
    // Words of the months' names, for abbreviations: the locale's, English.
    std::array<std::vector<std::pair<QString, int>>, 2> monthWords;

    explicit DateWords(const QLocale& locale);

    // The longest month name at tokens[at], as {month, tokens used}; month 0
    // for a weekday name to pass over.
    std::pair<int, qsizetype> monthAt(const QList<Token>& tokens, qsizetype at) const;
    // The month a word abbreviates: the start, 3 letters or more, of the
    // names of one month only; 0 if none.
    int abbreviated(const QString& word) const;
    // A run of letters written without spaces ("日木曜日", "בדצמבר",
    // "abenduakren") split into known words: the months they name, in order;
    // nothing when the run is not made of known words.
    std::optional<QList<int>> split(const QString& word) const;

private:
    // Words known whole, for split(): month number or 0 for a filler word.
    QHash<QString, int> m_whole;
};

DateWords::DateWords(const QLocale& locale) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale* sources[] = {&locale, &english};
    for (int s = 0; s < 2; ++s) {
        const QLocale& loc = *sources[s];
        for (int m = 1; m <= 12; ++m) {
            for (auto format : {QLocale::LongFormat, QLocale::ShortFormat}) {
                for (const QString& name :
                     {loc.monthName(m, format), loc.standaloneMonthName(m, format)}) {
                    QList<Token> tokens = tokenize(name);
                    if (tokens.isEmpty()) {
                        continue;
                    }
                    names.push_back({tokens, m});
                    for (const Token& t : tokens) {
                        if (!t.number && tokens.size() == 1) {
                            monthWords[s].emplace_back(t.text, m);
                        }
                    }
                }
            }
        }
        for (int d = 1; d <= 7; ++d) {
            for (auto format : {QLocale::LongFormat, QLocale::ShortFormat}) {
                for (const QString& name :
                     {loc.dayName(d, format), loc.standaloneDayName(d, format)}) {
                    const QList<Token> tokens = tokenize(name);
                    bool number = false;
                    for (const Token& t : tokens) {
                        number = number || t.number;
                        if (!t.number) {
                            filler.insert(t.text);
                        }
                    }
                    if (number) {
                        // Its number is no part of the date: the whole name
                        // is passed over together.
                        names.push_back({tokens, 0});
                    }
                }
            }
        }
    }
    for (auto format : {QLocale::ShortFormat, QLocale::LongFormat}) {
        for (const QString& w : wordsOf(formatLiterals(locale.dateFormat(format)))) {
            filler.insert(w);
        }
    }
    std::stable_sort(names.begin(), names.end(), [](const MonthName& a, const MonthName& b) {
        return a.tokens.size() > b.tokens.size();
    });

    for (const QString& w : filler) {
        m_whole.insert(w, 0);
    }
    // A month name wins over a filler word spelt the same.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (it->month != 0 && it->tokens.size() == 1 && !it->tokens[0].number) {
            m_whole.insert(it->tokens[0].text, it->month);
        }
    }
}

std::pair<int, qsizetype> DateWords::monthAt(const QList<Token>& tokens, qsizetype at) const {
    for (const MonthName& name : names) {
        if (at + name.tokens.size() > tokens.size()) {
            continue;
        }
        bool same = true;
        bool hasWord = false;
        for (qsizetype i = 0; i < name.tokens.size() && same; ++i) {
            const Token& want = name.tokens[i];
            const Token& got = tokens[at + i];
            if (want.number != got.number) {
                same = false;
            } else if (want.number) {
                same = got.text.size() <= 2 && got.text.toInt() == want.text.toInt();
            } else {
                // The last word may carry a word of the format run into it
                // ("сар" + "ын", "པ" + "འི").
                const bool last = i + 1 == name.tokens.size();
                same = got.text == want.text || (last && got.text.startsWith(want.text) &&
                                                 filler.contains(got.text.mid(want.text.size())));
                hasWord = true;
            }
        }
        if (same && hasWord) {
            return {name.month, name.tokens.size()};
        }
    }
    return {0, 0};
}

namespace {

// "mrz" in "marz": the same first letter, then the others in order.
bool contracted(const QString& word, const QString& name) {
    if (word.isEmpty() || name.isEmpty() || word[0] != name[0]) {
        return false;
    }
    qsizetype at = 1;
    for (qsizetype i = 1; i < word.size(); ++i) {
        at = name.indexOf(word[i], at);
        if (at < 0) {
            return false;
        }
        ++at;
    }
    return true;
}

}  // namespace

int DateWords::abbreviated(const QString& word) const {
    if (word.size() < 3) {
        return 0;
    }
    // The one month whose name the word fits, or 0 (none, or several: "jui"
    // is juin or juillet).
    const auto only = [&word](const std::vector<std::pair<QString, int>>& words, auto fits) {
        int found = 0;
        for (const auto& [name, month] : words) {
            if (fits(word, name)) {
                if (found != 0 && found != month) {
                    return 0;
                }
                found = month;
            }
        }
        return found;
    };
    const auto prefix = [](const QString& w, const QString& name) { return name.startsWith(w); };
    for (const auto& words : monthWords) {
        if (const int month = only(words, prefix); month != 0) {
            return month;
        }
    }
    // Contractions are the locale's own habit ("Mrz" for März), not English.
    return only(monthWords[0], contracted);
}

std::optional<QList<int>> DateWords::split(const QString& word) const {
    const qsizetype n = word.size();
    if (n > kMaxWord) {
        return std::nullopt;
    }
    // from[i]: where the last known word ending at i starts, or -1. The
    // longest words are tried first, so "十二月" is December, not "十" + "二月".
    std::vector<qsizetype> from(n + 1, -1);
    from[0] = 0;
    for (qsizetype end = 1; end <= n; ++end) {
        for (qsizetype start = 0; start < end; ++start) {
            if (from[start] >= 0 && m_whole.contains(word.mid(start, end - start))) {
                from[end] = start;
                break;
            }
        }
    }
    if (from[n] < 0) {
        return std::nullopt;
    }
    QList<int> months;
    for (qsizetype end = n; end > 0; end = from[end]) {
        const int month = m_whole.value(word.mid(from[end], end - from[end]));
        if (month != 0) {
            months.prepend(month);
        }
    }
    return months;
}

namespace {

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

bool yearBeforeDay(const std::array<Part, 3>& order) {
    for (Part p : order) {
        if (p == Part::Year) {
            return true;
        }
        if (p == Part::Day) {
            return false;
        }
    }
    return false;
}

// Two-digit years fall into the hundred years from 80 before this year to
// 19 after it, so the window moves on with the calendar; four digits are
// taken as written.
int yearOf(const QString& digits, int thisYear) {
    if (digits.size() == 2) {
        const int first = thisYear - 80;
        int year = first - first % 100 + digits.toInt();
        if (year < first) {
            year += 100;
        }
        return year;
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

// A clock reading is a time of day: hours 0-23, minutes and seconds 0-59
// ("24:00" and leap seconds are no times of day here).
bool validClock(const QRegularExpressionMatch& m, int first) {
    return m.captured(first).toInt() <= 23 && m.captured(first + 1).toInt() <= 59 &&
           m.captured(first + 2).toInt() <= 59;
}

// Scripts without capitals (Chinese, Japanese, Thai...) write words without
// spaces between them; in the others a run of filler words is no date.
bool caseless(const QString& word) {
    return std::none_of(word.begin(), word.end(),
                        [](QChar c) { return c.isUpper() || c.isLower(); });
}

QString lettersOnly(const QString& text) {
    return wordsOf(text).join(QString());
}

// A time of day after the date: "10:20", "10:20:30", "10:20:30.5", with an
// optional AM/PM marker. It is checked, then dropped.
bool isTimeOfDay(const QStringList& words, const QLocale& locale) {
    static const QRegularExpression clock(
        QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.\\d+)?)?$"));
    if (words.isEmpty()) {
        return false;
    }
    const auto m = clock.match(words[0]);
    if (!m.hasMatch() || !validClock(m, 1)) {
        return false;
    }
    if (words.size() == 1) {
        return true;
    }
    // The marker may be written with dots and spaces ("p. m.").
    const QString marker = lettersOnly(words.mid(1).join(QLatin1Char(' ')));
    const QString texts[] = {QStringLiteral("am"), QStringLiteral("pm"), locale.amText(),
                             locale.pmText()};
    const bool known = !marker.isEmpty() &&
                       std::any_of(std::begin(texts), std::end(texts),
                                   [&](const QString& t) { return lettersOnly(t) == marker; });
    const int hour = m.captured(1).toInt();
    return known && hour >= 1 && hour <= 12;
}

// Digits of any script as ASCII, direction marks and every kind of space as
// a plain space: what is left is read the same in every locale.
QString normalized(const QString& input) {
    QString out;
    out.reserve(input.size());
    for (uint p : input.toUcs4()) {
        const char32_t c = p;
        if (isDecimalDigit(c)) {
            out.append(QLatin1Char(char('0' + QChar::digitValue(c))));
        } else if (QChar::isSpace(c) || QChar::category(c) == QChar::Other_Format) {
            out.append(QLatin1Char(' '));
        } else {
            out.append(QString::fromUcs4(&c, 1));
        }
    }
    return out.simplified();
}

// The short format with every run of 'y' outside quotes widened to four.
QString withFourDigitYear(const QString& format) {
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
        }
        if (!quoted && c == QLatin1Char('y')) {
            while (i + 1 < format.size() && format[i + 1] == QLatin1Char('y')) {
                ++i;
            }
            out.append(QStringLiteral("yyyy"));
            continue;
        }
        out.append(c);
    }
    return out;
}

}  // namespace

DateLocale::DateLocale(const QLocale& locale) : DateLocale(locale, {}) {}

DateLocale::DateLocale(const QLocale& locale, Clock today)
    : m_locale(locale),
      m_today(today ? std::move(today) : Clock([] { return QDate::currentDate(); })),
      m_words(std::make_shared<const DateWords>(locale)) {}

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

QDate DateLocale::currentDate() const {
    return m_today();
}

std::optional<QDate> DateLocale::parse(const QString& input) const {
    if (input.size() > kMaxInput) {
        return std::nullopt;
    }
    const QString text = normalized(input);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const int thisYear = currentDate().year();

    // The ISO form is read the same in every locale, with or without a time.
    static const QRegularExpression iso(
        QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})"
                       "(?:[T ](\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.\\d+)?)?)?$"));
    if (const auto m = iso.match(text); m.hasMatch()) {
        if (m.hasCaptured(4) && !validClock(m, 4)) {
            return std::nullopt;
        }
        return makeDate(yearOf(m.captured(1), thisYear), m.captured(2).toInt(),
                        m.captured(3).toInt());
    }

    // The date is what comes before the first number holding a colon (a
    // colon after a word is punctuation, as in Sanskrit month names).
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (words[i].front().isDigit() && words[i].contains(QLatin1Char(':'))) {
            if (!isTimeOfDay(words.mid(i), m_locale)) {
                return std::nullopt;
            }
            words = words.mid(0, i);
            break;
        }
    }

    const QList<Token> tokens = tokenize(words.join(QLatin1Char(' ')));
    QStringList numbers;
    int month = 0;
    // Month names that are also weekday words (Welsh "Mawrth" is March and
    // Tuesday): a month only when no other month is named.
    QList<int> maybe;
    const auto named = [&month](int m) {
        if (month != 0) {
            return false;  // a second month name
        }
        month = m;
        return true;
    };
    for (qsizetype i = 0; i < tokens.size();) {
        if (const auto [m, used] = m_words->monthAt(tokens, i); used > 0) {
            if (m == 0) {
                // a weekday name
            } else if (used == 1 && m_words->filler.contains(tokens[i].text)) {
                maybe.append(m);
            } else if (!named(m)) {
                return std::nullopt;
            }
            i += used;
            continue;
        }
        const Token& t = tokens[i++];
        if (t.number) {
            numbers.append(t.text);
        } else if (m_words->filler.contains(t.text)) {
            continue;
        } else if (const int m = m_words->abbreviated(t.text); m != 0) {
            if (!named(m)) {
                return std::nullopt;
            }
        } else if (const auto parts = m_words->split(t.text);
                   parts && (!parts->isEmpty() || caseless(t.text))) {
            for (int m : *parts) {
                if (!named(m)) {
                    return std::nullopt;
                }
            }
        } else {
            return std::nullopt;
        }
    }
    if (month == 0 && !maybe.isEmpty() && numbers.size() < 3) {
        month = maybe.last();
    }
    const qsizetype parts = numbers.size() + (month != 0 ? 1 : 0);
    if (numbers.isEmpty() || parts < 2 || parts > 3) {
        return std::nullopt;
    }

    const auto order = partOrder(m_locale);
    if (month != 0) {
        // A named month: the numbers are the day and, optionally, the year.
        // A four-digit number is the year wherever it stands; two short
        // numbers go in the locale's order.
        if (numbers.size() == 1) {
            return makeDate(thisYear, month, smallNumber(numbers[0]));
        }
        const bool yearFirst =
            numbers[0].size() == 4 || (numbers[1].size() != 4 && yearBeforeDay(order));
        const QString& year = yearFirst ? numbers[0] : numbers[1];
        const QString& day = yearFirst ? numbers[1] : numbers[0];
        return makeDate(yearOf(year, thisYear), month, smallNumber(day));
    }

    if (numbers.size() == 3 && numbers[0].size() == 4) {
        // A year written first is always followed by the month.
        return makeDate(yearOf(numbers[0], thisYear), smallNumber(numbers[1]),
                        smallNumber(numbers[2]));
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
                year = yearOf(n, thisYear);
                break;
        }
    }
    return makeDate(year, month, day);
}

QString DateLocale::shortDate(const QDate& date) const {
    // The century is always shown, so no date turns into another on reading.
    return m_locale.toString(date, withFourDigitYear(m_locale.dateFormat(QLocale::ShortFormat)));
}

QString DateLocale::formatShort(const QString& text) const {
    const auto date = parse(text);
    return date ? shortDate(*date) : text;
}

QString DateLocale::today() const {
    return shortDate(currentDate());
}

}  // namespace text
