#pragma once
// The three looks of the desk programs (system default, Fusion, Fusion with a dark palette) as
// plain functions: which style a stored "GuiStyle" value means, which style name stands for the
// default look, and the dark palette with its tool-tip style sheet.
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace OndaroWindowStyle {

enum EnumGuiStyle : int { GuiStyle_Default = 0, GuiStyle_Fusion = 1, GuiStyle_DarkFusion = 2 };

// The look applied at start and after a language change: the stored value when it is a number
// in 0..2, dark Fusion (2) otherwise (missing, no number, out of range, no settings).
int StyleToApply(const QVariant &clStored);
// The look whose menu entry carries the check mark: the stored number as it stands (a number
// outside 0..2 checks no entry), dark Fusion (2) when the value is missing or no number.
int StyleToCheck(const QVariant &clStored);

// True when the list of available style names holds "Fusion" (compared case-sensitively).
bool FusionAvailable(const QStringList &lstAvailable);
// The style of the default look: "windowsvista", else "Windows", else the first available
// style; empty when none is available. Names are compared case-sensitively.
QString DefaultStyleName(const QStringList &lstAvailable);

// The dark look's palette: the default palette with the dark colours set.
QPalette DarkPalette();
// The dark look's tool-tip style sheet.
QString DarkToolTipStyleSheet();
}
