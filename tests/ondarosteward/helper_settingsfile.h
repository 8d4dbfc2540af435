#pragma once
// What the steward's tests read of a settings file on the disk.
#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QStringList>

namespace SettingsFileTest {
// A file's bytes (none where it can not be read).
inline QByteArray fileBytes(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The device list keys a settings file holds, as "key=value", sorted.
inline QStringList listKeys(const QString &name)
{
    QSettings file(name, QSettings::IniFormat);
    QStringList held;
    for (const QString &key : file.allKeys())
        if (key.contains("DeviceList"))
            held << key + "=" + file.value(key).toString();
    held.sort();
    return held;
}

// The keys a list saved as it is gives: its count and its entries, nothing else.
inline QStringList savedKeys(const QStringList &list)
{
    QStringList keys{QString("DeviceListCount=%1").arg(list.size())};
    for (int i = 0; i < list.size(); ++i)
        keys << QString("DeviceList_%1=%2").arg(i).arg(list[i]);
    keys.sort();
    return keys;
}
} // namespace SettingsFileTest
