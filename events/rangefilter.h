#pragma once

#include <QString>

#include "shell/context.h"
#include "platform/text/dates.h"

namespace events {

// The Jet date literal of a date text: "#" month "/" day "/" year "#", plain
// numbers, e.g. "#1/5/2003#". The text must be a date (callers check).
QString DateLiteral(const text::DateLocale& locale, const QString& boxText);

// True when both texts are dates and To is not before From (year, then
// month, then day). Beeps once when it returns false.
bool CheckDateRange(const text::DateLocale& locale, gui::Ui& ui, const QString& from,
                    const QString& to);

// The condition on dataevento: "" when "All" is ticked, otherwise
// "dataevento >= #m/d/y# AND dataevento <= #m/d/y#". Requires date texts.
QString BuildRangeFilter(const shell::Context& ctx);

// True when "All" is ticked or the From/To range is valid (beeps otherwise).
bool RangeValid(const shell::Context& ctx);

// Copy Events, then Delete Events: each enabled exactly when a source is
// selected and a fresh RangeValid() is true (so an invalid range beeps twice).
void ApplyEnablingRule(const shell::Context& ctx);

// Handlers of the date boxes and of "All".
void Dal_LostFocus(const shell::Context& ctx);
void Al_LostFocus(const shell::Context& ctx);
void DataTutte_Click(const shell::Context& ctx, bool ticked);

}  // namespace events
