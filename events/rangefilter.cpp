#include "events/rangefilter.h"

namespace events {

QString DateLiteral(const text::DateLocale& locale, const QString& boxText) {
    const auto date = locale.parse(boxText);
    if (!date) {
        return QString();  // callers only pass dates; an empty literal fails as SQL
    }
    // Month first whatever the operator's locale: the engine reads it so.
    return QStringLiteral("#%1/%2/%3#").arg(date->month()).arg(date->day()).arg(date->year());
}

bool CheckDateRange(const text::DateLocale& locale, gui::Ui& ui, const QString& from,
                    const QString& to) {
    bool valid = true;
    const auto start = locale.parse(from);
    const auto end = start ? locale.parse(to) : std::nullopt;
    if (!start || !end) {
        valid = false;
    } else if (end->year() < start->year()) {
        valid = false;
    } else if (end->year() == start->year() && end->month() < start->month()) {
        valid = false;
    } else if (end->year() == start->year() && end->month() == start->month() &&
               end->day() < start->day()) {
        valid = false;
    }
    if (!valid) {
        ui.beep();
    }
    return valid;
}

QString BuildRangeFilter(const shell::Context& ctx) {
    if (ctx.main.allEvents()) {
        return QString();
    }
    const auto& locale = ctx.state.Locale;
    return QStringLiteral("dataevento >= ") + DateLiteral(locale, ctx.main.fromText()) +
           QStringLiteral(" AND dataevento <= ") + DateLiteral(locale, ctx.main.toText());
}

bool RangeValid(const shell::Context& ctx) {
    if (ctx.main.allEvents()) {
        return true;
    }
    return CheckDateRange(ctx.state.Locale, ctx.ui, ctx.main.fromText(), ctx.main.toText());
}

void ApplyEnablingRule(const shell::Context& ctx) {
    // The range is judged before the source is looked at, once per button:
    // an invalid range beeps twice, with or without a source.
    for (auto command : {shell::Command::CopyEv, shell::Command::Delete}) {
        const bool valid = RangeValid(ctx);
        ctx.main.setEnabled(command, valid && !ctx.main.sourceCaption().isEmpty());
    }
}

void Dal_LostFocus(const shell::Context& ctx) {
    ApplyEnablingRule(ctx);
}

void Al_LostFocus(const shell::Context& ctx) {
    ApplyEnablingRule(ctx);
}

void DataTutte_Click(const shell::Context& ctx, bool ticked) {
    // The boxes keep their text while disabled; it counts again once cleared.
    ctx.main.setDatesEnabled(!ticked);
    ApplyEnablingRule(ctx);
}

}  // namespace events
