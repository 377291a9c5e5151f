#pragma once

class QWidget;

namespace gui {
class Ui;
}

namespace shell {

struct AppState;

// Placement arithmetic, in twips. nearest(): to the nearest 32-bit integer,
// a tie going to the even neighbour; half(): integer division by 2,
// truncating toward zero.
int nearest(float x);
int half(int x);

// Top (or Left) of a form centred on the screen: each size halved on its own.
float centeredOnScreen(float screenSize, float formSize);
// Top (or Left) of a form centred in the reference area: difference first.
float centeredOnBase(float baseSize, float formSize);

// Centres a window on the screen, with the hourglass shown meanwhile and the
// screen pointer restored after.
void CenterForm(gui::Ui& ui, QWidget& form);

// Centres a dialog within the base window's area (BaseWidth x BaseHeight);
// a BaseWidth of exactly 9600 leaves it where it is.
void CenterOnBase(const AppState& state, QWidget& form);

}  // namespace shell
