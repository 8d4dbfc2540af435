#pragma once
// The file work behind the control window's smaller menu actions: reading the record folder from
// the location file, describing the server certificate, finding the user guide and choosing the
// display style. The window only shows what these return.
#include <QDateTime>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace OndaroWindowActions {

// The record folder named in the location file (group "Record", key "RecordPath"). Returns an
// empty text and sets *pclstrFolder when the folder exists; otherwise the message to show.
QString RecordFolder(const QString &clstrLocationFile, QString *pclstrFolder);

// The text of the certificate information box for the certificate file at the given path.
QString CertificateInfoText(const QString &clstrCertFile, const QDateTime &clNow);

// The user guide's language code: "EN" for -1 (no translation), else the upper-case language
// part of that language's locale name ("DE" for German).
QString UserGuideLanguageCode(int iLanguage);
// The system-wide documentation folders searched after the program folder; each ends with "/".
QStringList UserGuideDocFolders();
// User guide candidates in search order: the program folder D (ending with "/") first, then the
// documentation folders.
QStringList UserGuideCandidates(const QString &clstrAppDir, const QString &clstrWord, const QString &clstrLang,
                                const QStringList &lstDocFolders);
// The first candidate that exists; empty when none does.
QString FirstExistingFile(const QStringList &lstCandidates);

// The stored style number: 0 and 1 stand for themselves, anything else (missing too) means 2.
int GuiStyleNumber(const QVariant &clValue);
// The name of a style among the available ones, compared without regard to letter case; empty
// when it is not available.
QString AvailableStyle(const QString &clstrName, const QStringList &lstAvailable);
// The style of the default view: "windowsvista", else "Windows", else the first available one.
QString DefaultStyleName(const QStringList &lstAvailable);
// The palette of the dark style.
QPalette DarkPalette();
extern const char *const kDarkToolTipStyleSheet;

// A status message for the panel: every line break continues under the first line's value.
QString IndentStatusText(const QString &clstrText);
}
