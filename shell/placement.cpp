#include "shell/placement.h"

#include <QWidget>
#include <cmath>
#include <cstdint>
#include <limits>

#include "shell/appstate.h"
#include "platform/gui/twips.h"
#include "platform/gui/ui.h"

namespace shell {

int nearest(float x) {
    // nearbyint rounds a tie to the even neighbour in the default rounding
    // mode; the bounds keep a size beyond any screen from overflowing.
    const double r = std::nearbyint(static_cast<double>(x));
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<int>(r);
}

int half(int x) {
    return x / 2;
}

float centeredOnScreen(float screenSize, float formSize) {
    return static_cast<float>(half(nearest(screenSize)) - half(nearest(formSize)));
}

float centeredOnBase(float baseSize, float formSize) {
    const float difference = baseSize - formSize;
    return static_cast<float>(half(nearest(difference)));
}

void CenterForm(gui::Ui& ui, QWidget& form) {
    const gui::Pointer saved = ui.screenPointer();
    ui.setScreenPointer(gui::Pointer::Hourglass);
    gui::setTop(form, centeredOnScreen(gui::screenHeight(), gui::Height(form)));
    gui::setLeft(form, centeredOnScreen(gui::screenWidth(), gui::Width(form)));
    ui.setScreenPointer(saved);
}

void CenterOnBase(const AppState& state, QWidget& form) {
    // A base area exactly 9600 twips wide (a 640-pixel screen) keeps the
    // dialog where its window put it.
    if (state.BaseWidth == 9600.0f) {
        return;
    }
    gui::setLeft(form, centeredOnBase(state.BaseWidth, gui::Width(form)));
    gui::setTop(form, centeredOnBase(state.BaseHeight, gui::Height(form)));
}

}  // namespace shell
