#pragma once
// The steward's main window on a screen of any size. The device list and the control panel
// stand side by side; where the screen's free area is too narrow for both, the control panel
// goes below the list, so that every button of both can be reached, and the window is kept
// inside the free area.
class QDockWidget;
class QMainWindow;

namespace StewardWindowFit {

// Stacks the control panel below the list when both side by side would be wider than the free
// area; true when it did.
bool StackDocksWhenNarrow(QMainWindow *pclWindow, QDockWidget *pclList, QDockWidget *pclControl);

// Does the same once the window has first shown and the control panel has built its buttons;
// the window then takes its first-start share again (bSavedGeometry false) or its restored
// size, and is kept inside the free area.
void FitAtFirstShow(QMainWindow *pclWindow, QDockWidget *pclList, QDockWidget *pclControl, bool bSavedGeometry);
}
