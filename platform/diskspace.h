#pragma once
#include <QString>
#include <QtGlobal>

// Bytes available to the calling user on the volume that holds folder; -1 when that cannot be
// read (for example when the folder does not exist).
qint64 GetFreeDiskSpace(const QString &folder);
