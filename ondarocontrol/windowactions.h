#pragma once
// The file work behind the control window's smaller menu actions: reading the record folder from
// the location file and describing the server certificate. The window only shows what these
// return; its guide, styles, tray and saved layout come from the shared window services.
#include <QDateTime>
#include <QString>

namespace OndaroWindowActions {

// The record folder named in the location file (group "Record", key "RecordPath"). Returns an
// empty text and sets *pclstrFolder when the folder exists; otherwise the message to show.
QString RecordFolder(const QString &clstrLocationFile, QString *pclstrFolder);

// The text of the certificate information box for the certificate file at the given path.
QString CertificateInfoText(const QString &clstrCertFile, const QDateTime &clNow);

// A status message for the panel: every line break continues under the first line's value.
QString IndentStatusText(const QString &clstrText);
}
