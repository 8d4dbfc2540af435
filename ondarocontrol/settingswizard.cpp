#include "settingswizard.h"
#include "appsupport/prompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtDebug>

namespace {
const char *const kRootCommonName = "Ondaro RootCertificate";
const char *const kServerCommonName = "Ondaro Client";
const char *const kStopItem = QT_TR_NOOP("stop here and close the programm");
const char *const kDrawerItem = QT_TR_NOOP("opening the setting drawer and close the program");
}

COndaroSettingsWizard::COndaroSettingsWizard(OndaroPrompt *pclPrompt, QObject *parent)
    : QObject(parent), m_pclPrompt(pclPrompt)
{
}

void COndaroSettingsWizard::ResetRemembered(const QString &clstrRootFolder)
{
    m_clstrRootFolder = clstrRootFolder;
    m_clstrCountry.clear();
    m_clstrState.clear();
    m_clstrLocality.clear();
    m_clstrOrganization.clear();
    m_clstrOrganizationalUnit.clear();
}

QString COndaroSettingsWizard::DesktopFolder()
{
    const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
    return desktops.isEmpty() ? QDir::homePath() : desktops.first();
}

QString COndaroSettingsWizard::CompanionCertificate(const QString &clstrKeyFile)
{
    // "name.key" pairs with "name.crt". A key without that suffix has no companion: it must
    // never be taken as its own certificate.
    if (!clstrKeyFile.endsWith(QLatin1String(".key")))
        return QString();
    QString cert = clstrKeyFile;
    cert.replace(cert.size() - 4, 4, QStringLiteral(".crt"));
    return cert;
}

QString COndaroSettingsWizard::ConfiguredInitialRootPassword(const QString &clstrSettingsFile)
{
    if (clstrSettingsFile.isEmpty())
        return QString();
    QSettings settings(clstrSettingsFile, QSettings::IniFormat);
    return settings.value(QLatin1String(kInitialRootPasswordKey)).toString();
}

QString COndaroSettingsWizard::UserCreatorProgram(const QString &clstrApplicationDir)
{
    return QStringLiteral("%1/OndaroUserCreator").arg(clstrApplicationDir);
}

void COndaroSettingsWizard::Run(int lType, const COndaroWizardContext &clContext)
{
    if (!m_pclPrompt)
        return;
    if (lType != 1 && lType != 2) {
        if (clContext.openSettingsDrawer)
            clContext.openSettingsDrawer();
        return;
    }
    // Starting again reopens the first dialog of the mode; a loop in place of a nested call, so
    // a long evening of retries does not grow the stack.
    for (;;) {
        const Step step = lType == 2 ? RunStdRootUser(clContext) : RunServerCertificate(clContext);
        if (step == Step::End)
            return;
    }
}

// ---------------------------------------------------------------------------------------------
// Standard root user

COndaroSettingsWizard::Step COndaroSettingsWizard::RunStdRootUser(const COndaroWizardContext &clContext)
{
    const QString title = tr("Initial user rights");
    const QString newFile = QStringLiteral("%1/usermanagement_new.ini").arg(clContext.configDirectory);
    if (m_pclPrompt->question(title, tr("Should a file be created with default user rights?"),
                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel)
        != QMessageBox::Yes)
        return Step::End;

    QString password = ConfiguredInitialRootPassword(clContext.settingsFile);
    if (password.isEmpty()) {
        // No value is built into the program: the operator gives it.
        if (!m_pclPrompt->getPassword(title, tr("Please enter the initial password of the user 'root'"), &password))
            return Step::End;
        bool printable = !password.isEmpty();
        for (const QChar c : password)
            printable = printable && c.isPrint();
        if (!printable) {
            m_pclPrompt->critical(title, tr("The initial password must not be empty and must hold printable characters only."));
            return Step::Again;
        }
    }

    const QString result = Raw_RunOndaroUserCreator(
        {QStringLiteral("-r"), QStringLiteral("-p"), password, QStringLiteral("-f"), newFile}, clContext.applicationDir);
    password.fill(QLatin1Char(' '));
    if (!result.isEmpty()) {
        m_pclPrompt->critical(title, tr("Can note create:\n%1").arg(result));
        return Step::Again;
    }
    QString target = newFile;
    target.replace(QStringLiteral("_new.ini"), QStringLiteral(".ini"));
    if (!CopyFileWithBackup(newFile, target, tr("User permission file"), true)) {
        m_pclPrompt->critical(title, tr("Can note create:\n%1").arg(result));
        return Step::Again;
    }
    m_pclPrompt->information(title, tr("The standard root user was created.\nPlease restart the program."));
    return Step::End;
}

QString COndaroSettingsWizard::Raw_RunOndaroUserCreator(const QStringList &lstArguments,
                                                        const QString &clstrApplicationDir)
{
    const QString program = UserCreatorProgram(clstrApplicationDir);
    QProcess process;
    process.setProgram(program);
    process.setArguments(lstArguments); // a list, never one command line through a shell
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(m_lToolTimeoutMs))
        return tr("Can not start:\n<%1>").arg(program);
    process.closeWriteChannel();
    if (!process.waitForFinished(m_lToolTimeoutMs)) {
        // A tool still at work may be half-way through the file: end it and report, so no
        // partial user file is taken over.
        process.kill();
        process.waitForFinished(m_lToolTimeoutMs);
        return tr("Can not finish:\n<%1>").arg(program);
    }
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    // The argument list holds the password: it is never logged.
    qDebug() << "ExitStatus:" << process.exitStatus() << "ExitCode:" << process.exitCode();
    qDebug().noquote() << "StdOut:" << out << "StdErr:" << err;
    if (process.exitCode() != 0 || process.exitStatus() != QProcess::NormalExit) {
        QString result = tr("Error %1").arg(process.exitCode());
        if (!err.isEmpty())
            result += QStringLiteral("\n<%1>").arg(err);
        return result;
    }
    return QString();
}

bool COndaroSettingsWizard::CopyFileWithBackup(const QString &clstrSource, const QString &clstrTarget,
                                               const QString &clstrWord, bool bRemoveSource)
{
    const QString title = tr("File Error");
    if (!QFileInfo::exists(clstrSource)) {
        m_pclPrompt->critical(title, tr("%1 does not exists!\n<%2>").arg(clstrWord, clstrSource));
        return false;
    }
    if (QFileInfo::exists(clstrTarget)) {
        if (m_pclPrompt->question(tr("Target File Question"),
                                  tr("A %1 is already available!\nBackup the old and replace it with the new?").arg(clstrWord),
                                  QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel)
            != QMessageBox::Yes)
            return false;
        const QString backup = QStringLiteral("%1.bak").arg(clstrTarget);
        QFile::remove(backup);
        QFile target(clstrTarget);
        if (!target.rename(backup)) {
            m_pclPrompt->critical(title, tr("Can not backup the old %1!\nFrom <%2>\nto <%3>\nError: %4")
                                             .arg(clstrWord, clstrTarget, backup, target.errorString()));
            return false;
        }
    }
    const QString folder = QFileInfo(clstrTarget).absolutePath();
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder)) {
        m_pclPrompt->critical(title, tr("Can create destionation directory!\n<%1>").arg(folder));
        return false;
    }
    QFile source(clstrSource);
    if (!source.copy(clstrTarget)) {
        m_pclPrompt->critical(title, tr("Can not copy new %1!\nFrom <%2>\nto <%3>\nError: %4")
                                         .arg(clstrWord, clstrSource, clstrTarget, source.errorString()));
        return false;
    }
    if (bRemoveSource && !source.remove()) {
        m_pclPrompt->critical(title, tr("Can not remove old %1!\nFrom <%2>\nError: %3")
                                         .arg(clstrWord, clstrSource, source.errorString()));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Server key and certificate

COndaroSettingsWizard::Step COndaroSettingsWizard::RunServerCertificate(const COndaroWizardContext &clContext)
{
    const QString stop = tr(kStopItem);
    const QString copy = tr("copy an existing client key+certificates");
    const QString create = tr("create new client key+certificate");
    const QString drawer = tr(kDrawerItem);
    QString chosen;
    if (!m_pclPrompt->choose(tr("An error in SSL certificate has been detected!"),
                             tr("An error in SSL certificate has been detected\ndo you want..."),
                             {stop, copy, create, drawer}, &chosen))
        return Step::End;
    if (chosen == copy)
        return RunCopyServerCertificate(clContext);
    if (chosen == create)
        return RunCreateServerCertificate(clContext);
    if (chosen == drawer && clContext.openSettingsDrawer)
        clContext.openSettingsDrawer();
    return Step::End;
}

COndaroSettingsWizard::Step COndaroSettingsWizard::RunCopyServerCertificate(const COndaroWizardContext &clContext)
{
    const QString word = tr("Client certificate");
    const QString key = m_pclPrompt->openFileName(tr("Select client private key file"), DesktopFolder(),
                                                  tr("key (*.key);;All (*.*)"));
    if (key.isEmpty())
        return Step::Again;
    if (!CopyFileWithBackup(key, clContext.keyFile, word, false))
        return Step::Again;
    // The private key stays readable by its owner only, whatever the source allowed.
    QFile::setPermissions(clContext.keyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString cert = CompanionCertificate(key);
    if (cert.isEmpty() || !QFileInfo::exists(cert)) {
        cert = m_pclPrompt->openFileName(tr("Select client certificate file"), QFileInfo(key).absolutePath(),
                                         tr("crt (*.crt);;All (*.*)"));
        if (cert.isEmpty())
            return Step::Again;
    }
    if (!CopyFileWithBackup(cert, clContext.certFile, word, false))
        return Step::Again;
    m_pclPrompt->information(tr("Client key+certificate copyied"),
                             tr("The client key+certificate was copied successfully.\nPlease restart the program."));
    return Step::End;
}

bool COndaroSettingsWizard::AskOwnerData(const QString &clstrTitle, const QString &clstrWhom, stCfgCert &cfg)
{
    const bool root = clstrWhom == QLatin1String("root");
    int days = 0;
    if (!m_pclPrompt->getInt(clstrTitle,
                             root ? tr("Please enter for root certificate the expiring time in days from now")
                                  : tr("Please enter for client certificate the expiring time in days from now"),
                             365, 1, 2147483647, 1, &days))
        return false;
    cfg.days = days;
    struct Field {
        QString label;
        QString *remembered;
        QString *field;
    };
    const Field fields[] = {
        {root ? tr("Please enter for root certificate the 'country code' eg. 'DE' for Germany")
              : tr("Please enter for client certificate the 'country code' eg. 'DE' for Germany"),
         &m_clstrCountry, &cfg.country},
        {root ? tr("Please enter for root certificate the 'state or province name'")
              : tr("Please enter for client certificate the 'state or province name'"),
         &m_clstrState, &cfg.state},
        {root ? tr("Please enter for root certificate the 'locality name'")
              : tr("Please enter for client certificate the 'locality name'"),
         &m_clstrLocality, &cfg.locality},
        {root ? tr("Please enter for root certificate the 'organization name'")
              : tr("Please enter for client certificate the 'organization name'"),
         &m_clstrOrganization, &cfg.organization},
        {root ? tr("Please enter for root certificate the 'organizational unit name'")
              : tr("Please enter for client certificate the 'organizational unit name'"),
         &m_clstrOrganizationalUnit, &cfg.organizationalUnit},
    };
    for (const Field &f : fields) {
        QString value;
        if (!m_pclPrompt->getText(clstrTitle, f.label, *f.remembered, &value))
            return false;
        *f.remembered = value;
        *f.field = value;
    }
    cfg.email.clear();
    return true;
}

COndaroSettingsWizard::Step COndaroSettingsWizard::RunCreateServerCertificate(const COndaroWizardContext &clContext)
{
    const QString title = tr("Client key+certificate creation");
    OndaroControlCertificate certificate;
    if (certificate.findOpenSsl(QStringLiteral("%1/").arg(clContext.applicationDir)) != 0) {
        m_pclPrompt->critical(title, tr("Fatal error: 'openssl.exe' is not installed!\n Can not create key+certificate!"));
        return Step::Again;
    }
    const QString stop = tr(kStopItem);
    const QString existing = tr("select existing root key+certificate");
    const QString fresh = tr("create new root key+certificate");
    const QString drawer = tr(kDrawerItem);
    QString chosen;
    if (!m_pclPrompt->choose(title,
                             tr("To create a client SSL key+certificate, a root certificate is required for signing.\ndo you want..."),
                             {stop, existing, fresh, drawer}, &chosen))
        return Step::Again;
    if (chosen == drawer && clContext.openSettingsDrawer)
        clContext.openSettingsDrawer();
    if (chosen != existing && chosen != fresh)
        return Step::End;

    stCfgCert cfg;
    if (chosen == existing) {
        const QString key = m_pclPrompt->openFileName(tr("Select root private key file"), DesktopFolder(),
                                                      tr("key (*.key);;All (*.*)"));
        if (key.isEmpty())
            return Step::Again;
        cfg = stCfgCert();
        cfg.rootPrvKeyFilename = key;
        QString cert = CompanionCertificate(key);
        if (cert.isEmpty() || !QFileInfo::exists(cert)) {
            cert = m_pclPrompt->openFileName(tr("Select root certificate file"), QFileInfo(key).absolutePath(),
                                             tr("crt (*.crt);;All (*.*)"));
            if (cert.isEmpty())
                return Step::Again;
        }
        cfg.rootCertFilename = cert;
        const QString expiry = clContext.expiryText ? clContext.expiryText(cert) : QString();
        if (!expiry.isEmpty()) {
            m_pclPrompt->information(tr("root key+certificate"), expiry);
            if (expiry.contains(QLatin1String("Error"), Qt::CaseInsensitive))
                return Step::Again;
        }
    } else {
        const QString rootTitle = tr("root key+certificate creation");
        m_pclPrompt->information(rootTitle,
                                 tr("The first step:\nTo generate SSL root key+certificate, please select the target directory first.\n"
                                    "You will need the new root certificate for the OndaroSteward,\n"
                                    "and the private key to generate additional client keys+certificates."));
        const QString folder =
            m_pclPrompt->existingFolder(tr("Destination drawer for the root key+certificate"), m_clstrRootFolder);
        if (folder.isEmpty())
            return Step::Again;
        m_clstrRootFolder = folder;
        cfg.certFilename = QStringLiteral("%1/rootCertificate.crt").arg(folder);
        cfg.prvKeyFilename = QStringLiteral("%1/rootCertificate.key").arg(folder);
        cfg.rootCertFilename.clear();
        cfg.rootPrvKeyFilename.clear();
        m_pclPrompt->information(rootTitle, tr("The second step:\nEnter now the owner data for the root certificate"));
        if (!AskOwnerData(rootTitle, QStringLiteral("root"), cfg))
            return Step::Again;
        cfg.commonName = QLatin1String(kRootCommonName);
        if (certificate.createRootCertificate(cfg) != 0) {
            m_pclPrompt->critical(rootTitle, tr("Can note create:\n%1").arg(certificate.errorText));
            return Step::Again;
        }
        cfg = stCfgCert();
        cfg.rootPrvKeyFilename = QStringLiteral("%1/rootCertificate.key").arg(folder);
        cfg.rootCertFilename = QStringLiteral("%1/rootCertificate.crt").arg(folder);
        m_pclPrompt->information(rootTitle,
                                 tr("The root certificate was successfully created.\nNow proceed to create the client certificate."));
    }

    cfg.certFilename = clContext.certFile;
    cfg.prvKeyFilename = clContext.keyFile;
    m_pclPrompt->information(title, tr("Enter now the owner data for the client certificate"));
    if (!AskOwnerData(title, QStringLiteral("client"), cfg))
        return Step::Again;
    cfg.commonName = QLatin1String(kServerCommonName);
    QDir().mkpath(QFileInfo(cfg.certFilename).absolutePath());
    if (certificate.createAndSignCertificate(cfg) != 0) {
        m_pclPrompt->critical(title, tr("Can note create:\n%1").arg(certificate.errorText));
        return Step::Again;
    }
    m_pclPrompt->information(title, tr("The client certificate was successfully created.\nPlease restart the program."));
    return Step::End;
}
