#pragma once

#include <QString>
#include <initializer_list>

class QWidget;

namespace testing_support {

// The caption a control shows as it is read out (a button's or check box's
// text and a label's without the access key's "&", a frame's title); empty
// for a control that shows none (a box, a list, a picture).
QString shownCaption(const QWidget& control);

// The controls of a window: the widgets in the window, in its frames and in
// its panels, as its design lays them out. The parts Qt builds inside a
// control (a list's scroll bars, say) are not controls.
bool isControl(const QWidget& widget);

// Every control has a name, and a screen reader can say what it is: a
// control showing a caption is known by it; a label showing a value (a path)
// is known by a name of its own; a box or a list the operator types or picks
// in has an accessible name.
void expectNamed(const QWidget& window);

// What a window's design must hold whatever its numbers: every control has
// a name, lies inside its container and covers no other control of the same
// container (two edges may share one pixel line: rectangles given in twips
// round onto whole pixels), and is known by a name as expectNamed() asks.
// Then each control listed is found in its container and is known by the
// caption given: its shown caption where it shows one, its accessible name
// (its label's caption, say) in any case.
struct ControlCaption {
    const char* name;
    const char* container;
    const char* caption;
};
void expectWellFormed(const QWidget& window, std::initializer_list<ControlCaption> captions);

}  // namespace testing_support
