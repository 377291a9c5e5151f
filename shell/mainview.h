#pragma once

#include <QString>

#include "platform/gui/ui.h"

namespace shell {

// The commands of the main window that follow the source and the range.
enum class Command { Copy, Compact, Search, Delete, CopyEv };

// What the flows of every subsystem see of the main window `Scarica`. The
// window implements it on its controls; flows and rules are written against
// it, so they stay plain classes.
class MainView {
public:
    virtual ~MainView() = default;

    // Caption of `LblSource`: the selected source path, empty when none.
    virtual QString sourceCaption() const = 0;
    // Assigns the caption; every assignment runs the source-change rule
    // (`LblSource_Change`), also when the text is the same.
    virtual void setSourceCaption(const QString& caption) = 0;

    // The texts of the date boxes `Dal` and `Al` as they stand, and whether
    // `DataTutte` ("All") is ticked.
    virtual QString fromText() const = 0;
    virtual QString toText() const = 0;
    virtual bool allEvents() const = 0;
    // Enables or disables both date boxes (keeping their text).
    virtual void setDatesEnabled(bool enabled) = 0;

    virtual bool isEnabled(Command command) const = 0;
    virtual void setEnabled(Command command, bool enabled) = 0;
    // Visibility of `DeleteButton` (the operator's delete right).
    virtual bool deleteVisible() const = 0;
    virtual void setDeleteVisible(bool visible) = 0;

    // The main window's own mouse pointer (hourglass while a command works).
    virtual void setPointer(gui::Pointer code) = 0;
};

}  // namespace shell
