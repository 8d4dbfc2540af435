#pragma once
// Keeps the desk programs' dialogs and main windows on their screen: a dialog is no larger than the free area
// of its screen (without panels) and lies inside it, so its OK and Cancel buttons can always be
// reached, however small the screen. Every dialog calls FitToScreen once its size is known
// (at the end of its showEvent, before the window is mapped).
#include <QRect>

class QWidget;

namespace OndaroDialogScreen {

// The frame rectangle moved (and, when larger, cut) so that it lies inside the area; a frame
// already inside is returned as it is.
QRect PlaceInArea(const QRect &clFrame, const QRect &clArea);

// The free area of the screen the window shows on (the primary screen when it has none yet).
QRect AvailableArea(const QWidget *pclWindow);

// Sizes the window down to the free area of its screen (never below its minimum size) and
// moves it inside that area. A window that fits stays where it is. From then on the window is
// fitted again whenever it is resized while shown.
void FitToScreen(QWidget *pclWindow);

// A dialog that builds its form in its showEvent (while it is being shown): the toolkit shows
// the new controls only after the event, and until then the layout leaves them out of the
// dialog's size, so that the dialog would be placed small and grow past the screen's edge
// afterwards. Shows them at once and gives the dialog the size of its form; called before the
// base class's showEvent, which places the dialog.
void SizeBuiltForm(QWidget *pclDialog);

// The same once, without watching later resizes: what a main window does after it restored a
// saved geometry (saved on a larger screen, or placed past an edge). A maximised or full-screen
// window is left to the window system.
void KeepInFreeArea(QWidget *pclWindow);

// Main windows without a saved layout open on a share of the free area (four fifths of its
// width and of its height), centred in it, so that their docks and panels get room on any
// screen. Never smaller than clMinimum, never larger than the area.
QRect FirstWindowFrame(const QRect &clArea, const QSize &clMinimum);
// Gives the window that frame on the free area of its screen (its minimum size hint counting).
void OpenInFreeArea(QWidget *pclWindow);
}
