#include "windowactions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QSslCertificate>

namespace OndaroWindowActions {

namespace {
QString tr(const char *text) { return QCoreApplication::translate("CMainWindow", text); }

QString firstOrDash(const QStringList &entries)
{
    return entries.isEmpty() || entries.first().isEmpty() ? QStringLiteral("-") : entries.first();
}
}

const char *const kDarkToolTipStyleSheet =
    "QToolTip { color: #ffffff; background-color: #2a82da; border: 1px solid white; }";

QString RecordFolder(const QString &clstrLocationFile, QString *pclstrFolder)
{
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
        if (clNow >= expiry)
            text += tr("\n!!!!! Error expired !!!!!\n\nExpiry Date: %1\n").arg(date);
        else if (clNow.addMonths(1) >= expiry)
            text += tr("\n!!!!! Warning will expire soon !!!!!\n\nExpiry Date: %1\n").arg(date);
        else
            text += tr("Expiry Date: %1\n").arg(date);
    }
    return text;
}

QString UserGuideLanguageCode(int iLanguage)
{
    if (iLanguage < 0)
        return QStringLiteral("EN");
    QString name = QLocale(static_cast<QLocale::Language>(iLanguage)).name();
    const int underscore = name.lastIndexOf(QLatin1Char('_'));
    if (underscore >= 0)
        name.truncate(underscore);
    return name.toUpper();
}

QStringList UserGuideDocFolders()
{
    return {QStringLiteral("/usr/share/doc/ondaro/"), QStringLiteral("/usr/local/share/doc/ondaro/")};
}

QStringList UserGuideCandidates(const QString &clstrAppDir, const QString &clstrWord, const QString &clstrLang,
                                const QStringList &lstDocFolders)
{
    QStringList list{QStringLiteral("%1%2_%3.pdf").arg(clstrAppDir, clstrWord, clstrLang),
                     QStringLiteral("%1%2_EN.pdf").arg(clstrAppDir, clstrWord),
                     QStringLiteral("%1%2.pdf").arg(clstrAppDir, clstrWord)};
    for (const QString &folder : lstDocFolders) {
        list << QStringLiteral("%1%2_%3.pdf").arg(folder, clstrWord, clstrLang)
             << QStringLiteral("%1%2_EN.pdf").arg(folder, clstrWord);
    }
    list.removeDuplicates();
    return list;
}

QString FirstExistingFile(const QStringList &lstCandidates)
{
    for (const QString &candidate : lstCandidates) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}

int GuiStyleNumber(const QVariant &clValue)
{
    bool ok = false;
    const int number = clValue.isValid() ? clValue.toInt(&ok) : 2;
    if (!ok)
        return 2;
    return number == 0 || number == 1 ? number : 2;
}

QString AvailableStyle(const QString &clstrName, const QStringList &lstAvailable)
{
    for (const QString &style : lstAvailable) {
        if (style.compare(clstrName, Qt::CaseInsensitive) == 0)
            return style;
    }
    return QString();
}

QString DefaultStyleName(const QStringList &lstAvailable)
{
    for (const char *name : {"windowsvista", "Windows"}) {
        const QString style = AvailableStyle(QString::fromLatin1(name), lstAvailable);
        if (!style.isEmpty())
            return style;
    }
    return lstAvailable.isEmpty() ? QString() : lstAvailable.first();
}

QPalette DarkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(53, 53, 53));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(25, 25, 25));
    p.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(53, 53, 53));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(42, 130, 218));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    return p;
}

QString IndentStatusText(const QString &clstrText)
{
    QString text = clstrText;
    text.replace(QLatin1Char('\n'), QStringLiteral("\n                      "));
    return text;
}
}
