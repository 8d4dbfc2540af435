#pragma once
// Small helpers of the steward: splitting a command text, running a program, a file checksum.
#include <QString>
#include <QStringList>
#include <cstdint>

// The program and its arguments of a command text. Double quotes group, a backslash escapes the
// next character (and stays in the part), empty quotes give no part.
QStringList SplitCommandLine(const QString &clstrCommand);

// Runs a command text in the application folder: mode 0 detached, mode 1 started without
// standard channels and waited for (5000 ms to start, 30000 ms to end; still running: ended).
// True when started (mode 0) or started and ended in time (mode 1); any other mode: false.
bool RunProcess(const QString &clstrCommand, uint8_t ucMode);

// The reflected CRC-32 (0xEDB88320, preset 0xFFFFFFFF, no final inversion) of the first
// 1048576 bytes of a file; 0 for a missing, unreadable or empty file. Only detects changes.
uint32_t FileCrc32(const QString &clstrFileName);

// The editor used when none is set: a desktop editor from the PATH in the mode in which it
// returns only when the file is closed, else $VISUAL or $EDITOR in a terminal window of its own.
QString DefaultTextEditor();

// Starts a program with an argument list, detached, in the application folder. True when started.
bool RunProgramDetached(const QString &clstrProgram, const QStringList &lstArguments);

// The host a location's client connects to: the address without the spaces around it, and an
// IP address in its one canonical form, without brackets (an IPv4 address written as IPv6,
// "::ffff:a.b.c.d", as the IPv4 address).
QString AddressHost(const QString &clstrAddress);

// What a location's address is compared by: its host, whose letter case does not matter. Two
// entries with the same key reach the same location, the same way.
QString AddressKey(const QString &clstrAddress);

// The largest file read as settings: a settings file holds a device list and a few values.
constexpr qint64 kMaxSettingsFileBytes = 8 * 1024 * 1024;

// Why a file can not be read as settings ("Error loading device list, ..."), empty when it can:
// only a regular file (a link to one) of at most kMaxSettingsFileBytes that this user may read.
// The file is not opened: opening a named pipe waits for its writer.
QString SettingsFileRefusal(const QString &clstrFile);

// The UTF-8 byte-order mark some editors put before a file's text: no part of the settings (the
// store would read it as part of the first key, and miss later sections).
bool StartsWithByteOrderMark(const QString &clstrFile);
// A settings file (one SettingsFileRefusal does not refuse) that starts with a byte-order mark is
// written again without it, in the same mode. True when it was.
bool DropByteOrderMark(const QString &clstrFile);
