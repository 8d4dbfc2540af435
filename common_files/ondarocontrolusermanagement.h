#pragma once
// Users and permissions of the control server, read from the user file (an INI file with one
// section per user holding Password, Salt and permission keys).
#include <QByteArray>
#include <QObject>
#include <QString>

class OndaroControlUserManagement : public QObject
{
    Q_OBJECT
public:
    explicit OndaroControlUserManagement(const QString &clstrUserFile);

    // Decides once whether the file exists and holds the section "root".
    void checkForRootUser();
    bool rootUserReady() const { return m_bRootUserReady; }
    const QString &userFilePath() const { return m_clstrUserFile; }

    // 0 granted, -1 denied, -2 no Password or Salt stored, -3 no user file.
    int verifyPermission(const QString &clstrUserId, const QByteArray &clPasswordHash,
                         QString clstrPermission);
    // True when the verifier built from hash and salt equals the stored verifier.
    static bool verifyPassword(const QByteArray &clPasswordHash, const QString &clstrStoredVerifier,
                               const QString &clstrSalt);
    // The stored verifier (32 bytes) for a client password hash and a salt text.
    static QByteArray computeVerifier(const QByteArray &clPasswordHash, const QString &clstrSalt);
    // Boolean reading of a permission value: empty, "0" and "false" (any case) are false.
    static bool permissionValueTrue(const QString &clstrValue);

signals:
    void Signal_FatalError(int lErrorType);

private:
    const QString m_clstrUserFile;
    bool m_bRootUserReady = false;
};
