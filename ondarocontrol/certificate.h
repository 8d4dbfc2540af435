#pragma once
// Making the control server's TLS root and server certificates with the openssl program.
#include <QObject>
#include <QString>
#include <QStringList>

// What a new key and certificate are made from. The four file names keep their own names,
// which also appear in the messages.
struct stCfgCert {
    int days = 0;        // validity in days; passed only when above 0
    int keyBits = 2048;  // RSA key size
    QString digest = QStringLiteral("sha256");
    QString country = QStringLiteral("DE");
    QString state = QStringLiteral("NW");
    QString locality = QStringLiteral("Koeln");
    QString organization = QStringLiteral("Brannoc GmbH");
    QString organizationalUnit = QStringLiteral("Development");
    QString email = QStringLiteral("support@brannoc.example");
    QString commonName = QStringLiteral("Ondaro RootCertificate");
    QString certFilename;
    QString prvKeyFilename;
    QString rootCertFilename;
    QString rootPrvKeyFilename;
};

class OndaroControlCertificate : public QObject
{
    Q_OBJECT
public:
    explicit OndaroControlCertificate(QObject *parent = nullptr);

    // Looks for the openssl program: the given path itself, the folder, its "bin" subfolder,
    // then the program search path. 0 when found (openSslPath set), -1 otherwise.
    int findOpenSsl(const QString &folder);
    // Runs openssl with the arguments; 0 on success, -1 otherwise (errorText set).
    int runOppensslCommand(const QStringList &arguments);
    // A new self-signed root key and certificate; 0 or -1.
    int createRootCertificate(const stCfgCert &cfg);
    // A new key and a certificate signed by the given root; 0 or -1.
    int createAndSignCertificate(const stCfgCert &cfg);

    // The subject argument: "/C=../ST=../L=../O=../CN=..[/OU=..]", with "\", "/" and "=" in the
    // values escaped so that no value can add a field of its own.
    static QString subjectArgument(const stCfgCert &cfg);
    static QString extensionFileText(const QString &commonName);

    QString errorText;   // text of the last failure; not cleared by later successes
    QString openSslPath; // full path of the openssl program; empty until found

    // How long a command may take to start and to finish.
    static constexpr int kCommandTimeoutMs = 10000;

signals:
    void Signal_ProcessingFinished(QString &result);

private:
    int findOpenSslInFolder(const QString &folder);
    bool checkFields(const stCfgCert &cfg);
    QStringList subjectArguments(const stCfgCert &cfg) const;
    void setFailure(const QString &text);
};
