#pragma once
#include <QString>

// Turns a folder path typed by a user into the form the programs work with, in place:
// leading blanks and tabs removed, backslashes turned into slashes, doubled separators
// collapsed (a leading "//" or "\\" pair stays), and exactly one trailing slash.
// An empty path or one of blanks and tabs only is left as it is; trailing blanks stay.
void NormalizePath(QString &path);
