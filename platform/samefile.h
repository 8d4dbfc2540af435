#pragma once
#include <QString>

namespace Platform {

// Whether two names lead to one file, however each is spelled: relative or absolute, with "."
// or "..", through symbolic links to the file or to a folder on the way, or as hard links of it.
// Where either can not be looked at (it does not exist): whether both name the same place (the
// same name in the same folder, the folder however spelled). An empty name leads nowhere.
bool sameFile(const QString &a, const QString &b);

} // namespace Platform
