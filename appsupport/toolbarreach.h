#pragma once
// Keeps every tool of a tool bar within reach. A bar narrower than its tools shows the ones that
// fit and hides the rest behind its extension button, which opens the bar over its window with
// all its tools. The toolkit draws that button's arrows in black whatever the palette, so that
// on the dark look a person cannot see that there are more tools. The bar's extension button
// gets arrows in the colour of the bar's button texts instead, drawn anew whenever the palette,
// the style or the bar's orientation changes.
class QToolBar;

namespace OndaroToolBarReach {
void ShowExtensionButton(QToolBar *pclBar);
}
