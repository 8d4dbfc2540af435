#pragma once
// The viewer's numbered item and tool icons (102 to 120), kept as PNG resources.
#include <QIcon>

// The icon of that number, with its transparency; null when the program has no such icon.
QIcon ViewerIcon(int lNumber);
