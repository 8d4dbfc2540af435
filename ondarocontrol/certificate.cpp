/*
 * Makes TLS keys and certificates by running the openssl program as a child process. findOpenSsl
 * has to succeed first, since both create methods refuse to run while openSslPath is empty. Each
 * create method checks its configuration, builds openssl arguments from it (the subject with
 * escaped values, optional e-mail and validity), narrows the private key's permissions around the
 * run and deletes the files it made when a step fails. createAndSignCertificate makes a request
 * and an extension file next to the certificate, signs with the given root and always removes both
 * temporary files.
 */
#include "certificate.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace {
const char *const kProgramName = "openssl";

// Only a regular executable file named exactly "openssl" counts; a name with an extension does not
// match.
bool isProgram(const QFileInfo &info)
{
    return info.fileName() == QLatin1String(kProgramName) && info.isFile() && info.isExecutable();
}

QString escapeSubjectValue(QString value)
{
    // The backslash goes first; otherwise the backslashes added for "/" and "=" would be doubled.
    // "A/B=C" becomes "A\/B\=C".
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('/'), QLatin1String("\\/"));
    value.replace(QLatin1Char('='), QLatin1String("\\="));
    return value;
}

bool hasControlCharacter(const QString &value)
{
    for (const QChar c : value) {
        // Other_Control covers CR, LF and tab; the Unicode line and paragraph separators are
        // tested as well.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// A key file that already exists is narrowed before openssl writes into it, and every key
// made is narrowed afterwards, so no private key is readable by anyone but its owner.
void restrictKeyFile(const QString &path)
{
    // Sets owner read and write only; a path that does not exist is left alone rather than
    // created.
    if (QFile::exists(path))
        QFile::setPermissions(path, kOwnerOnly);
}
}

OndaroControlCertificate::OndaroControlCertificate(QObject *parent) : QObject(parent) {}

void OndaroControlCertificate::setFailure(const QString &text)
{
    errorText = text;
    qInfo().noquote() << text;
}

// Returns 0 and sets openSslPath when the path is the program itself or a folder holding it;
// otherwise tries the "bin" subfolder once.
int OndaroControlCertificate::findOpenSslInFolder(const QString &folder)
{
    const QFileInfo self(folder);
    if (isProgram(self)) {
        openSslPath = self.absoluteFilePath();
        return 0;
    }
    // Only entries that are files and executable are listed, and isProgram checks each again.
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (isProgram(entry)) {
            // dir.path() may already end in "/" (a root folder), so the separator is added only
            // when it is missing.
            QString path = dir.path();
            if (!path.endsWith(QLatin1Char('/')))
                path += QLatin1Char('/');
            openSslPath = path + QLatin1String(kProgramName);
            return 0;
        }
    }
    // The search stops at the first path with a "bin" segment: "/opt/ssl" is followed by
    // "/opt/ssl/bin", which then ends with -1.
    const QStringList segments = QDir::cleanPath(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!segments.contains(QLatin1String("bin")))
        return findOpenSslInFolder(QDir::cleanPath(folder) + QLatin1String("/bin"));
    return -1;
}

int OndaroControlCertificate::findOpenSsl(const QString &folder)
{
    if (findOpenSslInFolder(folder) == 0)
        return 0;
    // The program search path is the last resort and is looked at only when the folder search
    // failed.
    const QString onPath = QStandardPaths::findExecutable(QLatin1String(kProgramName));
    if (onPath.isEmpty())
        return -1;
    openSslPath = onPath;
    return 0;
}

// Starts openSslPath with the arguments and waits up to kCommandTimeoutMs each for start and for
// finish. It returns 0 only for a normal exit with code 0, otherwise sets errorText (not through
// setFailure) and returns -1.
int OndaroControlCertificate::runOppensslCommand(const QStringList &arguments)
{
    qDebug().noquote() << "openssl" << arguments.join(QLatin1Char(' '));

    QProcess process;
    process.setProgram(openSslPath);
    process.setArguments(arguments);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(kCommandTimeoutMs)) {
        errorText = tr("Could not start <%1>").arg(openSslPath);
        return -1;
    }
    // Closing stdin right away means a command that reads from standard input sees end of file
    // instead of waiting until the timeout.
    process.closeWriteChannel();

    if (!process.waitForFinished(kCommandTimeoutMs)) {
        // Still running: that is no success. End the child before the files are looked at.
        process.kill();
        // Waits for the killed child so its output files are no longer being written when the
        // caller removes them.
        process.waitForFinished(kCommandTimeoutMs);
        errorText = tr("Openssl command line  error:\n%1")
                        .arg(tr("The command did not finish within %1 seconds.").arg(kCommandTimeoutMs / 1000));
        qDebug().noquote() << errorText;
        return -1;
    }
    qDebug() << "ExitStatus: " << process.exitStatus();
    qDebug() << "ExitCode: " << process.exitCode();
    // Output is read only after the process finished, so both channels are complete.
    const QString stdOut = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(process.readAllStandardError());

    // A crash can leave exit code 0, so the exit status is checked too.
    if (process.exitCode() != 0 || process.exitStatus() != QProcess::NormalExit) {
        const QString line(53, QLatin1Char('-'));
        qDebug().noquote() << "StdOut: " << stdOut;
        qDebug().noquote() << "StdErr: " << stdErr;
        errorText = tr("Openssl command line  error:\n%1").arg(stdErr);
        qDebug().noquote() << line;
        qDebug().noquote() << errorText;
        qDebug().noquote() << line;
        return -1;
    }
    return 0;
}

// Country, state, locality, organization and common name are always written, even when empty
// ("/C=/ST=..."); the organizational unit only when set.
QString OndaroControlCertificate::subjectArgument(const stCfgCert &cfg)
{
    QString subject = QStringLiteral("/C=%1/ST=%2/L=%3/O=%4/CN=%5")
                          .arg(escapeSubjectValue(cfg.country), escapeSubjectValue(cfg.state),
                               escapeSubjectValue(cfg.locality), escapeSubjectValue(cfg.organization),
                               escapeSubjectValue(cfg.commonName));
    if (!cfg.organizationalUnit.isEmpty())
        subject += QStringLiteral("/OU=%1").arg(escapeSubjectValue(cfg.organizationalUnit));
    return subject;
}

// The common name becomes the certificate's single DNS alternative name; openssl reads this text
// through -extfile when signing.
QString OndaroControlCertificate::extensionFileText(const QString &commonName)
{
    return QStringLiteral("authorityKeyIdentifier = keyid, issuer\n"
                          "basicConstraints = CA:FALSE\n"
                          "keyUsage = digitalSignature, nonRepudiation, keyEncipherment, dataEncipherment\n"
                          "subjectAltName = @alt_names\n"
                          "[alt_names]\n"
                          "DNS.1 = %1\n")
        .arg(commonName);
}

// Values end up in one command argument and in the extension file: a line break there would
// add lines to that file, a comma in the e-mail address further alternative names.
bool OndaroControlCertificate::checkFields(const stCfgCert &cfg)
{
    // The digest is checked too, because it is passed as an option of its own ("-sha256").
    const QString fields[] = {cfg.country, cfg.state, cfg.locality, cfg.organization,
                              cfg.organizationalUnit, cfg.email, cfg.commonName, cfg.digest};
    for (const QString &value : fields) {
        if (hasControlCharacter(value)) {
            setFailure(tr("The certificate data must not contain control characters: <%1>").arg(value.simplified()));
            return false;
        }
    }
    if (cfg.email.contains(QLatin1Char(','))) {
        setFailure(tr("The e-mail address must not contain a comma: <%1>").arg(cfg.email));
        return false;
    }
    return true;
}

// The e-mail becomes an extra subjectAltName through -addext, and -days is left out when days is 0
// or less.
QStringList OndaroControlCertificate::subjectArguments(const stCfgCert &cfg) const
{
    QStringList args{QStringLiteral("-subj"), subjectArgument(cfg)};
    if (!cfg.email.isEmpty())
        args << QStringLiteral("-addext") << QStringLiteral("subjectAltName=email:%1").arg(cfg.email);
    if (cfg.days > 0)
        args << QStringLiteral("-days") << QString::number(cfg.days);
    return args;
}

// The root is made in one req call with -x509, so no request file is involved. Both root file
// names must be empty, which keeps this path apart from createAndSignCertificate.
int OndaroControlCertificate::createRootCertificate(const stCfgCert &cfg)
{
    if (!cfg.rootCertFilename.isEmpty() || !cfg.rootPrvKeyFilename.isEmpty()) {
        setFailure(tr("rootCertFilename and rootPrvKeyFilename have to be empty for creating a new root certificate"));
        return -1;
    }
    if (cfg.prvKeyFilename.isEmpty() || cfg.certFilename.isEmpty()) {
        setFailure(tr("prvKeyFilename and/or certFilename are not set."));
        return -1;
    }
    if (openSslPath.isEmpty()) {
        setFailure(tr("openSsl path not set"));
        return -1;
    }
    if (!checkFields(cfg))
        return -1;

    QStringList args{QStringLiteral("req"),     QStringLiteral("-new"),
                     QStringLiteral("-nodes"),  QStringLiteral("-x509"),
                     QStringLiteral("-newkey"), QStringLiteral("rsa:%1").arg(cfg.keyBits),
                     QStringLiteral("-nodes"),  QStringLiteral("-keyout"),
                     cfg.prvKeyFilename,        QStringLiteral("-out"),
                     cfg.certFilename,          QLatin1Char('-') + cfg.digest};
    args << subjectArguments(cfg);

    // Narrowed before the run when an old key is overwritten, and again afterwards for a newly
    // created file.
    restrictKeyFile(cfg.prvKeyFilename);
    const int result = runOppensslCommand(args);
    restrictKeyFile(cfg.prvKeyFilename);
    // Any non-zero result is reported as -1.
    return result == 0 ? 0 : -1;
}

// Needs the root certificate and key to sign with. On any failure the new key, certificate and
// temporary files are removed.
int OndaroControlCertificate::createAndSignCertificate(const stCfgCert &cfg)
{
    if (cfg.rootCertFilename.isEmpty() || cfg.rootPrvKeyFilename.isEmpty()) {
        setFailure(tr("rootCertFilename and rootPrvKeyFilename must not be empty for creating and signing a new certificate"));
        return -1;
    }
    if (cfg.prvKeyFilename.isEmpty() || cfg.certFilename.isEmpty()) {
        setFailure(tr("prvKeyFilename and/or certFilename are not set."));
        return -1;
    }
    if (openSslPath.isEmpty()) {
        setFailure(tr("openSsl path not set"));
        return -1;
    }
    if (!checkFields(cfg))
        return -1;

    // The temporary names come from the certificate name: "server.crt" gives "server.crt.csr" and
    // "server.crt.ext.cnf".
    const QString requestFilename = cfg.certFilename + QLatin1String(".csr");
    const QString extFilename = cfg.certFilename + QLatin1String(".ext.cnf");

    QStringList request{QStringLiteral("req"),     QStringLiteral("-new"),
                        QStringLiteral("-nodes"),  QStringLiteral("-newkey"),
                        QStringLiteral("rsa:%1").arg(cfg.keyBits),
                        QStringLiteral("-nodes"),  QStringLiteral("-keyout"),
                        cfg.prvKeyFilename,        QStringLiteral("-out"),
                        requestFilename};
    request << subjectArguments(cfg);

    restrictKeyFile(cfg.prvKeyFilename);
    if (runOppensslCommand(request) != 0) {
        // The request step failed: whatever it may have written, key included, is deleted.
        QFile::remove(requestFilename);
        QFile::remove(cfg.certFilename);
        QFile::remove(cfg.prvKeyFilename);
        return -1;
    }
    restrictKeyFile(cfg.prvKeyFilename);

    QFile extFile(extFilename);
    if (!extFile.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
        QFile::remove(extFilename);
        QFile::remove(requestFilename);
        QFile::remove(cfg.certFilename);
        QFile::remove(cfg.prvKeyFilename);
        errorText = tr("Could not open file <%1>").arg(extFilename);
        return -1;
    }
    {
        // The inner scope ends the stream, which flushes the text before the file is closed.
        QTextStream stream(&extFile); // the system's local 8-bit encoding
        stream << extensionFileText(cfg.commonName);
    }
    extFile.close();

    // -CAcreateserial lets openssl create the root's serial-number file when it has none, and
    // -extfile adds the extensions written above.
    QStringList sign{QStringLiteral("x509"),        QStringLiteral("-req"),     QStringLiteral("-in"),
                     requestFilename,               QStringLiteral("-CA"),      cfg.rootCertFilename,
                     QStringLiteral("-CAkey"),      cfg.rootPrvKeyFilename,     QStringLiteral("-CAcreateserial"),
                     QStringLiteral("-extfile"),    extFilename,                QStringLiteral("-out"),
                     cfg.certFilename,              QLatin1Char('-') + cfg.digest};
    if (cfg.days > 0)
        sign << QStringLiteral("-days") << QString::number(cfg.days);
    const int result = runOppensslCommand(sign);

    // The request and extension files are removed on success and on failure alike.
    QFile::remove(extFilename);
    QFile::remove(requestFilename);
    if (result != 0) {
        // A failed signing also removes the new key, so no key is left without its certificate.
        QFile::remove(cfg.certFilename);
        QFile::remove(cfg.prvKeyFilename);
        return -1;
    }
    return 0;
}
