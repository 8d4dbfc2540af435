/*
 * Checks control-server credentials and permissions against an INI user file with one section per
 * user id. checkForRootUser records whether the file exists and has a "root" section. When it does
 * not, it logs the problem and emits Signal_FatalError with 100, 101 or 102. verifyPermission
 * reopens the file on every call, finds the user's section and rebuilds a verifier from the
 * client's password hash and the stored Salt. It compares that verifier with the stored Password,
 * then reads the requested permission key. The static helpers hold the verifier formula and the
 * rule for reading a permission value as true or false.
 */
#include "ondarocontrolusermanagement.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QtDebug>

namespace {
// Compares two byte strings without an early exit, so the time taken does not tell how many
// leading bytes matched.
bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    // A length mismatch returns at once; equal lengths always go through every byte.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= uchar(a.at(i)) ^ uchar(b.at(i));
    return diff == 0;
}

bool fileExists(const QString &path)
{
    QFileInfo info(path);
    // A directory with that name counts as missing.
    return info.exists() && info.isFile();
}
}

OndaroControlUserManagement::OndaroControlUserManagement(const QString &clstrUserFile)
    : QObject(nullptr), m_clstrUserFile(clstrUserFile)
{
}

void OndaroControlUserManagement::checkForRootUser()
{
    // With an empty file name, 100 is emitted and m_bRootUserReady is left as it was.
    if (m_clstrUserFile.isEmpty()) {
        qCritical().noquote() << tr("User management filename not set!");
        emit Signal_FatalError(100);
        return;
    }
    if (!fileExists(m_clstrUserFile)) {
        qCritical().noquote() << tr("User management file doesn't exist!");
        m_bRootUserReady = false;
        emit Signal_FatalError(101);
        return;
    }
    QSettings settings(m_clstrUserFile, QSettings::IniFormat);
    // The match is case-sensitive, so a section named "Root" does not count.
    if (settings.childGroups().contains(QStringLiteral("root"), Qt::CaseSensitive)) {
        m_bRootUserReady = true;
    } else {
        qCritical().noquote() << tr("User management file doesn't conatin root user!");
        m_bRootUserReady = false;
        emit Signal_FatalError(102);
    }
}

bool OndaroControlUserManagement::permissionValueTrue(const QString &clstrValue)
{
    const QString v = clstrValue.trimmed();
    // Example: " FALSE " and "0" read as false. "1", "True" and any other non-empty text, even
    // "no", read as true.
    return !(v.isEmpty() || v == QLatin1String("0") || v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
}

QByteArray OndaroControlUserManagement::computeVerifier(const QByteArray &clPasswordHash, const QString &clstrSalt)
{
    // Decoding and re-encoding turns the stored salt text into lower-case hex, so "AB01" and
    // "ab01" give the same verifier. QByteArray::fromHex skips characters that are not hex digits.
    const QByteArray saltText = QByteArray::fromHex(clstrSalt.toUtf8()).toHex(); // lower case
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Verifier = SHA-256 of the client's hash bytes followed by the salt's hex text; the result is
    // 32 bytes.
    hash.addData(clPasswordHash);
    hash.addData(saltText);
    return hash.result();
}

bool OndaroControlUserManagement::verifyPassword(const QByteArray &clPasswordHash,
                                                 const QString &clstrStoredVerifier, const QString &clstrSalt)
{
    // The stored verifier is hex text. One that does not decode to 32 bytes fails the length test
    // in constantTimeEqual.
    const QByteArray expected = QByteArray::fromHex(clstrStoredVerifier.toUtf8());
    const QByteArray digest = computeVerifier(clPasswordHash, clstrSalt);
    if (constantTimeEqual(expected, digest)) {
        qDebug().noquote() << tr("User password check ok");
        return true;
    }
    qWarning().noquote() << tr("User password check failed (wrong pw)");
    return false;
}

int OndaroControlUserManagement::verifyPermission(const QString &clstrUserId, const QByteArray &clPasswordHash,
                                                  QString clstrPermission)
{
    // Return codes: -3 for an empty path or a missing file, -2 for a missing Password or Salt, and
    // -1 for an unknown user, a wrong password or a refused permission.
    if (m_clstrUserFile.isEmpty()) {
        qWarning().noquote() << tr("User management filename not set!");
        return -3;
    }
    if (!fileExists(m_clstrUserFile)) {
        qWarning().noquote() << tr(".User management file doesn't exist");
        return -3;
    }
    QSettings settings(m_clstrUserFile, QSettings::IniFormat);
    const QStringList userIds = settings.childGroups();
    qDebug() << "userIdList:" << userIds;
    qDebug().noquote() << QStringLiteral("Reqesting user permission ") + clstrPermission
            + QStringLiteral(" by user ") + clstrUserId;

    // An empty id is refused before it could be used as a group name.
    if (clstrUserId.isEmpty() || !userIds.contains(clstrUserId, Qt::CaseSensitive)) {
        qWarning().noquote() << tr("User Id not found");
        return -1;
    }
    // From here on, value() and allKeys() read only this user's section.
    settings.beginGroup(clstrUserId);
    const QString storedVerifier = settings.value(QStringLiteral("Password")).toString();
    if (storedVerifier.isEmpty()) {
        qDebug() << "User password check failed (no pw hash stored)";
        return -2;
    }
    const QString salt = settings.value(QStringLiteral("Salt")).toString();
    if (salt.isEmpty()) {
        qDebug() << "User password check failed (no salt)";
        return -2;
    }
    if (!verifyPassword(clPasswordHash, storedVerifier, salt))
        return -1;
    // An empty permission name means only the password is checked.
    if (clstrPermission.isEmpty())
        return 0;
    // Once its password is verified, root is granted every permission without any key being read.
    if (clstrUserId == QLatin1String("root")) {
        qDebug() << "User (admin) permission granted";
        return 0;
    }

    // allKeys: a key with a slash (File_Write/RecordConfig) lives in a sub-group of the section.
    const QStringList keys = settings.allKeys();
    qDebug() << "userSettingsList:" << keys;
    // Permission keys compare without regard to letter case.
    QString matchedKey;
    // The first key in allKeys order that matches without regard to case wins. Example:
    // "file_write/recordconfig" matches a key "File_Write/RecordConfig".
    for (const QString &key : keys) {
        if (key.compare(clstrPermission, Qt::CaseInsensitive) == 0) {
            matchedKey = key;
            break;
        }
    }
    auto readFlag = [&]() {
        // A matched key with no value falls back to "False" and is refused.
        return matchedKey.isEmpty() ? false
                                    : permissionValueTrue(settings.value(matchedKey, QStringLiteral("False")).toString());
    };
    // The File_Write, File_Read and other branches reach the same results and differ only in their
    // log messages. An unmatched key gives -1 in every branch, but only the last one logs "not
    // found".
    if (clstrPermission.contains(QLatin1String("File_Write"), Qt::CaseInsensitive)) {
        if (readFlag()) {
            qDebug().noquote() << "User file write permission granted";
            return 0;
        }
        qWarning().noquote() << tr("User file write permission not granted");
        return -1;
    }
    if (clstrPermission.contains(QLatin1String("File_Read"), Qt::CaseInsensitive)) {
        if (readFlag()) {
            qDebug().noquote() << "User file read permission granted";
            return 0;
        }
        qWarning().noquote() << tr("User file read permission not granted");
        return -1;
    }
    if (!matchedKey.isEmpty()) {
        if (readFlag()) {
            qDebug().noquote() << tr("User permission granted");
            return 0;
        }
        qWarning().noquote() << tr("User permission not granted");
        return -1;
    }
    qWarning().noquote() << tr("User permission %1 not found").arg(clstrPermission);
    return -1;
}
