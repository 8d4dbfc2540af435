#pragma once
#include <QString>

// Called for every match: (user, folder with trailing slash, entry name). Returning false
// stops the whole search.
typedef bool (*SearchFilesCallback)(void *user, const QString &folder, const QString &fileName);

// Reports the entries of folder that match pattern (wildcards * ? [..], case-sensitive, sorted
// by name), then searches each subfolder the same way. A symbolic link to a file is reported like
// the file; symbolic links to folders are neither reported nor followed (no loops), and dangling
// links are not reported. folder should end with a slash (as NormalizePath leaves it); one is added when
// missing. Returns false when a callback stopped the search, true otherwise (also when nothing
// matched or the folder does not exist).
bool SearchFilesRecursive(const QString &folder, const QString &pattern, SearchFilesCallback callback, void *user);
