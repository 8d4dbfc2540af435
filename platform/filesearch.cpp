#include "filesearch.h"

#include <QDir>
#include <QFileInfo>

namespace {
bool searchFolder(const QString &folder, const QString &pattern, SearchFilesCallback callback, void *user, int depth)
{
    // Symbolic links to folders are never entered, so a link cannot lead the search in a
    // circle; the depth bound guards against anything else that could.
    if (depth > 256)
        return true;
    QDir dir(folder);
    if (!dir.exists())
        return true;

    const QDir::Filters common = QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    const QFileInfoList matches = dir.entryInfoList(QStringList(pattern), QDir::AllEntries | QDir::CaseSensitive | common,
                                                    QDir::Name);
    for (const QFileInfo &entry : matches) {
        // A symbolic link counts when it leads to a file (as packages install libraries);
        // links to folders and dangling links are left out.
        if (entry.isSymLink() && !entry.isFile())
            continue;
        if (!callback(user, folder, entry.fileName()))
            return false;
    }
    const QStringList subfolders = dir.entryList(QDir::Dirs | QDir::NoSymLinks | common, QDir::Name);
    for (const QString &name : subfolders) {
        if (!searchFolder(folder + name + QLatin1Char('/'), pattern, callback, user, depth + 1))
            return false;
    }
    return true;
}
}

bool SearchFilesRecursive(const QString &folder, const QString &pattern, SearchFilesCallback callback, void *user)
{
    if (!callback || folder.isEmpty())
        return true;
    QString start = folder;
    if (!start.endsWith(QLatin1Char('/')))
        start += QLatin1Char('/');
    return searchFolder(start, pattern, callback, user, 0);
}
