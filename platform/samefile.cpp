#include "samefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace {
// Where a name leads that can not be looked at: a link followed (to what is not there), then
// the folder (its links followed, where it exists) and the name in it.
QString place(const QString &name)
{
    QFileInfo info(name);
    for (int links = 0; info.isSymLink() && links < 40; ++links) // as many links as the system follows
        info.setFile(info.symLinkTarget());
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? QDir::cleanPath(info.absolutePath()) : folder) + QLatin1Char('/') + info.fileName();
}
} // namespace

bool Platform::sameFile(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    struct stat sa {}, sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return place(a) == place(b);
}
