// libFuzzer target for dates typed in the operator's locale. Any text, in a
// few locales with different orders of day and month, separators and month
// names, must give a valid date or nothing, and never crash.

#include <QDate>
#include <QLocale>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/text/dates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<text::DateLocale> locales = {
        text::DateLocale(QLocale(QLocale::English, QLocale::UnitedStates)),
        text::DateLocale(QLocale(QLocale::Italian, QLocale::Italy)),
        text::DateLocale(QLocale(QLocale::German, QLocale::Germany)),
        text::DateLocale(QLocale(QLocale::French, QLocale::France)),
        text::DateLocale(QLocale(QLocale::Japanese, QLocale::Japan)),
        text::DateLocale(QLocale::c()),
    };
    const QString input =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const auto& locale : locales) {
        auto date = locale.parse(input);
        if (date && !date->isValid()) {
            std::fprintf(stderr, "an invalid date from '%s'\n", input.toUtf8().constData());
            std::abort();
        }
    }
    return 0;
}
