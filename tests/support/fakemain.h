#pragma once

#include <QString>
#include <functional>
#include <map>
#include <vector>

#include "shell/mainview.h"

namespace testing_support {

// A main view without a window, for tests of one flow at a time. It keeps
// what the flows set; `onSourceChange` stands in for the main window's
// source-change rule when a test needs one. Tests of the whole program use
// the real main window instead.
class FakeMainView : public shell::MainView {
public:
    QString sourceCaption() const override { return caption; }
    void setSourceCaption(const QString& c) override {
        caption = c;
        captionHistory.push_back(c);
        if (onSourceChange) {
            onSourceChange(c);
        }
    }
    QString fromText() const override { return from; }
    QString toText() const override { return to; }
    bool allEvents() const override { return all; }
    void setDatesEnabled(bool on) override { datesEnabled = on; }
    bool isEnabled(shell::Command c) const override {
        auto it = enabled.find(c);
        return it != enabled.end() && it->second;
    }
    void setEnabled(shell::Command c, bool on) override { enabled[c] = on; }
    bool deleteVisible() const override { return visibleDelete; }
    void setDeleteVisible(bool v) override { visibleDelete = v; }
    void setPointer(gui::Pointer code) override { pointers.push_back(code); }

    QString caption;
    std::vector<QString> captionHistory;
    std::function<void(const QString&)> onSourceChange;
    QString from;
    QString to;
    bool all = false;
    bool datesEnabled = true;
    std::map<shell::Command, bool> enabled;
    bool visibleDelete = true;
    std::vector<gui::Pointer> pointers;
};

}  // namespace testing_support
