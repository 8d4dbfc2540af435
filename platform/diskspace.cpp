/*
 * Checks that the folder exists, then asks QStorageInfo for the bytes available; any unreadable or
 * negative answer becomes -1.
 */
#include "diskspace.h"

#include <QFileInfo>
#include <QStorageInfo>

qint64 GetFreeDiskSpace(const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo::exists(folder))
        return -1;
    const QStorageInfo info(folder);
    if (!info.isValid() || !info.isReady())
        return -1;
    const qint64 bytes = info.bytesAvailable();
    return bytes < 0 ? -1 : bytes;
}
