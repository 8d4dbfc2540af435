#pragma once
// The control window's settings wizard: copies or creates the server's TLS key and certificate
// (creating a root certificate on the way when asked) and creates the standard user file with
// the administrator "root" through the OndaroUserCreator tool. Every dialog goes through the
// prompt interface, so the wizard runs unattended in tests.
#include "certificate.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class OndaroPrompt;

// What the wizard needs from the control server and the desktop.
struct COndaroWizardContext {
    QString certFile;        // the server certificate ("sensorModul.crt")
    QString keyFile;         // the server private key ("sensorModul.key")
    QString configDirectory; // the recorder's configuration folder
    QString settingsFile;    // the server's settings file (holds the initial root password)
    QString applicationDir;  // the folder of the control program and its tools
    // certificateExpiryText of the server: empty while a certificate is in order.
    std::function<QString(const QString &)> expiryText;
    // Opens the configuration folder on the desktop.
    std::function<void()> openSettingsDrawer;
};

class COndaroSettingsWizard : public QObject
{
    Q_OBJECT
public:
    // Settings key of the initial password of the standard root user. It has no value built in:
    // the operator sets it in the server's settings file, or the wizard asks for it.
    static constexpr const char *kInitialRootPasswordKey = "initialRootPassword";

    explicit COndaroSettingsWizard(OndaroPrompt *pclPrompt, QObject *parent = nullptr);

    void setPrompt(OndaroPrompt *pclPrompt) { m_pclPrompt = pclPrompt; }
    // Forgets the owner data and sets the start folder of a new root certificate.
    void ResetRemembered(const QString &clstrRootFolder);

    // 1: server key and certificate; 2: standard root user; anything else opens the settings
    // folder. Starting again after a failure reopens the mode's first dialog.
    void Run(int lType, const COndaroWizardContext &clContext);

    // Runs the user creation tool; empty on success, else an error text.
    QString Raw_RunOndaroUserCreator(const QStringList &lstArguments, const QString &clstrApplicationDir);
    // Copies source to target, keeping an existing target as "<target>.bak" after asking.
    bool CopyFileWithBackup(const QString &clstrSource, const QString &clstrTarget, const QString &clstrWord,
                            bool bRemoveSource);

    // The configured initial root password (empty when not set).
    static QString ConfiguredInitialRootPassword(const QString &clstrSettingsFile);
    // The program file of the user creation tool in the given folder.
    static QString UserCreatorProgram(const QString &clstrApplicationDir);

    // Remembered between runs of the program.
    QString m_clstrCountry, m_clstrState, m_clstrLocality, m_clstrOrganization, m_clstrOrganizationalUnit;
    QString m_clstrRootFolder;
    // How long the tool may take to start and to end.
    int m_lToolTimeoutMs = 10000;

private:
    enum class Step { End, Again };
    Step RunStdRootUser(const COndaroWizardContext &clContext);
    Step RunServerCertificate(const COndaroWizardContext &clContext);
    Step RunCopyServerCertificate(const COndaroWizardContext &clContext);
    Step RunCreateServerCertificate(const COndaroWizardContext &clContext);
    // The days and owner prompts for the root ("root") or the server ("client") certificate.
    bool AskOwnerData(const QString &clstrTitle, const QString &clstrWhom, stCfgCert &cfg);
    static QString DesktopFolder();
    static QString CompanionCertificate(const QString &clstrKeyFile);

    OndaroPrompt *m_pclPrompt = nullptr;
};
