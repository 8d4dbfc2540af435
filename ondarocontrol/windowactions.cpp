/*
 * Reads the record folder from an INI location file, builds the certificate summary and indents
 * status text for the window. Each function returns text and shows nothing itself; an empty return
 * from RecordFolder means success.
 */
#include "windowactions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QSslCertificate>

namespace OndaroWindowActions {

namespace {
// Translates under the main window's context, so these strings share that window's translation
// entries.
QString tr(const char *text) { return QCoreApplication::translate("CMainWindow", text); }

QString firstOrDash(const QStringList &entries)
{
    // A missing attribute and an empty first value both show as "-", so every line of the box has
    // a value.
    return entries.isEmpty() || entries.first().isEmpty() ? QStringLiteral("-") : entries.first();
}
}

QString RecordFolder(const QString &clstrLocationFile, QString *pclstrFolder)
{
    // Checked first so a missing file gets its own message instead of the one about a missing
    // record path.
    if (clstrLocationFile.isEmpty() || !QFileInfo(clstrLocationFile).isFile())
        return tr("No configuration file found!");
    QSettings location(clstrLocationFile, QSettings::IniFormat);
    location.beginGroup(QStringLiteral("Record"));
    const QString folder = location.value(QStringLiteral("RecordPath")).toString();
    location.endGroup();
    if (folder.isEmpty())
        return tr("No 'record path' in configuration file found!");
    if (!QFileInfo(folder).isDir())
        return tr("'record path' does not exists\n<%1>").arg(folder);
    // The out parameter is written only on success and may be null when the caller only wants the
    // check.
    if (pclstrFolder)
        *pclstrFolder = folder;
    return QString();
}

QString CertificateInfoText(const QString &clstrCertFile, const QDateTime &clNow)
{
    QString text = QStringLiteral("<%1>:\n\n").arg(clstrCertFile);
    if (!QFileInfo::exists(clstrCertFile)) {
        text += tr("Client certificate does not exists!");
        return text;
    }
    const QList<QSslCertificate> certs =
        QSslCertificate::fromPath(clstrCertFile, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    for (const QSslCertificate &cert : certs) {
        text += QStringLiteral("---------------------------------------\n");
        text += tr("Organization: %1\n").arg(firstOrDash(cert.issuerInfo(QSslCertificate::Organization)));
        text += tr("CommonName: %1\n").arg(firstOrDash(cert.issuerInfo(QSslCertificate::CommonName)));
        text += tr("Organizational: %1\n").arg(firstOrDash(cert.issuerInfo(QSslCertificate::OrganizationalUnitName)));
        const QDateTime expiry = cert.expiryDate();
        const QString date = expiry.toString(Qt::TextDate);
        // Expired from the expiry instant on, and a warning within one month before it. With now
        // on 1 March, an expiry on 20 March gives the warning, because 1 April is at or after it;
        // an expiry on 5 April gives only the date.
        if (clNow >= expiry)
            text += tr("\n!!!!! Error expired !!!!!\n\nExpiry Date: %1\n").arg(date);
        else if (clNow.addMonths(1) >= expiry)
            text += tr("\n!!!!! Warning will expire soon !!!!!\n\nExpiry Date: %1\n").arg(date);
        else
            text += tr("Expiry Date: %1\n").arg(date);
    }
    return text;
}

QString IndentStatusText(const QString &clstrText)
{
    QString text = clstrText;
    // The added spaces put each continuation line under the first line's value in the status
    // panel.
    text.replace(QLatin1Char('\n'), QStringLiteral("\n                      "));
    return text;
}
}
