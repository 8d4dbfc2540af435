#pragma once
// Test fixture: a real OndaroControl in a private folder tree with openssl-made certificates,
// the stand-in recorder, and a TLS client that trusts only the test root.
#include "common_files/ondarocontrolprotocol.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSslSocket>
#include <QString>
#include <QVariant>

#include "testenv.h"

namespace CtrlTest {
// Makes the root and server certificates once per test program; false when openssl fails.
bool makeCertificates(QString *error);
QString caFile();
QString certDir();

// A wire request from the given parts.
QByteArray request(const QString &user, const QString &password, quint16 id, quint32 hdl, quint8 fileType = 0,
                   const QByteArray &fileName = QByteArray(), const QByteArray &payload = QByteArray());

class Server
{
public:
    explicit Server(const QString &name);
    ~Server();
    QString root, bin, cfg, tmp, home;
    int port = 0;
    QMap<QString, QVariant> settings; // extra or replaced settings of the control program
    QByteArray userFile;              // content of usermanagement.ini (empty: no file)
    bool withCertificate = true;
    QStringList wrapper;              // program and arguments the control program is started through
    QMap<QString, QString> env;       // extra environment of the control program
    TestEnv::DefaultSignalsProcess proc; // stopped with SIGTERM
    QByteArray output;                // everything the program printed so far

    // Writes the program folder, certificates, users and settings; false with a reason.
    bool prepare(QString *error);
    // The private environment the program runs in (offscreen platform).
    QProcessEnvironment environment() const;
    bool start(QString *error);
    // Sends SIGTERM and waits; true when the program ended by itself.
    bool stop(int timeoutMs = 60000);
    void setFakeMode(const QString &mode);
    QStringList starts() const;
    bool waitForOutput(const QByteArray &text, int timeoutMs);
    QString statusFile() const { return tmp + QStringLiteral("/velrecordstatus.ini"); }
    QByteArray errorOutput() const;   // what the program wrote to standard error so far
    // The real recorder and plug-in in a program folder of the server's own (root/recorder),
    // for the control program to start; false when they cannot be placed there.
    bool useRealRecorder();
};

class Client
{
public:
    QSslSocket socket;
    QByteArray buffer;
    bool connectTo(int port, QSsl::SslProtocol protocol = QSsl::TlsV1_2OrLater, int timeoutMs = 30000);
    bool send(const QByteArray &bytes);
    // Reads one complete reply; false on time-out or a closed connection.
    bool readReply(OndaroSendReceive &header, QByteArray &payload, int timeoutMs = 30000);
    // True when the server closed the connection without sending anything.
    bool closedWithoutReply(int timeoutMs = 30000);
};

// One request on a fresh connection; returns false when no reply came.
bool roundTrip(int port, const QByteArray &req, OndaroSendReceive &reply, QByteArray &payload, int timeoutMs = 60000);

// A test-only OpenSSL configuration that allows every protocol version and cipher, so that
// only the server's own settings can refuse an old or weak handshake.
QString permissiveOpensslConf();
// Runs "openssl s_client" against 127.0.0.1:port with the given options; true when the
// handshake completed.
bool opensslHandshake(int port, const QStringList &options, QString *output = nullptr);

QByteArray standardUsers(); // root/rootpw, op/oppw (Start, Restart, File_Write+Read RecordConfig), nosalt
}
