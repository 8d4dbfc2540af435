#pragma once
// The steward's numbered icons (101 to 115, without 109), drawn at first use.
#include <QIcon>

// The icon of that number, with its transparency; null when the program has no such icon.
QIcon StewardIcon(int lNumber);
