// Connections that stall or come in too great a number, and deferred replies the recorder never
// acknowledges. The server runs with short connection times so the cases stay short; the waits
// below are upper bounds.
#include <QtTest>
#include "helper_controlserver.h"
#include "testenv.h"

#include <QTcpSocket>
#include <memory>
#include <vector>

using namespace CtrlTest;

namespace {
bool closedByServer(QAbstractSocket &socket, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (socket.state() != QAbstractSocket::UnconnectedState && t.elapsed() < timeoutMs) {
        socket.waitForReadyRead(200);
        socket.readAll();
    }
    return socket.state() == QAbstractSocket::UnconnectedState;
}
}

class TstControlConnections : public QObject
{
    Q_OBJECT
    Server *m_server = nullptr;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(makeCertificates(&error), qPrintable(error));
        m_server = new Server("connections");
        m_server->settings.insert("connectionHandshakeTime", 1500);
        m_server->settings.insert("connectionIdleTime", 4000);
        m_server->settings.insert("connectionMessageTime", 2500);
        m_server->settings.insert("maxConnections", 5);
        m_server->settings.insert("executionWaitTime", 3000);
        m_server->setFakeMode("normal");
        QVERIFY2(m_server->start(&error), qPrintable(error));
        // The start-up device search has run and ended.
        OndaroSendReceive r;
        QByteArray payload;
        QTRY_VERIFY_WITH_TIMEOUT(!m_server->starts().isEmpty()
                                         && roundTrip(m_server->port, request("root", "rootpw", 17, 1), r, payload)
                                         && r.ucRunState == 0,
                                 60000);
    }
    void cleanupTestCase()
    {
        if (m_server)
            QVERIFY(m_server->stop());
        delete m_server;
    }

    void plainConnectionWithoutHandshakeIsClosed()
    {
        QTcpSocket plain;
        plain.connectToHost("127.0.0.1", quint16(m_server->port));
        QVERIFY(plain.waitForConnected(30000));
        QVERIFY(closedByServer(plain, 60000));
    }

    void silentConnectionIsClosed()
    {
        Client c;
        QVERIFY(c.connectTo(m_server->port));
        QVERIFY(closedByServer(c.socket, 60000));
    }

    void trickledMessageIsClosed()
    {
        // A byte every 200 ms keeps the connection from being idle, but the message is never
        // complete: the message time ends it before the 136 bytes are through.
        Client c;
        QVERIFY(c.connectTo(m_server->port));
        const QByteArray req = request("op", "oppw", 19, 5);
        int sent = 0;
        while (sent < req.size() - 1 && c.socket.state() == QAbstractSocket::ConnectedState) {
            c.socket.write(req.mid(sent++, 1));
            c.socket.flush();
            c.socket.waitForReadyRead(200);
        }
        QVERIFY(sent < req.size() - 1);
        QVERIFY(c.buffer.isEmpty() && c.socket.readAll().isEmpty());
    }

    void clientWaitingForADeferredReplyIsNotIdle()
    {
        // The generate run takes 8000 ms, twice the idle time; the client is answered at its end.
        m_server->setFakeMode("slow_generate");
        Client c;
        QVERIFY(c.connectTo(m_server->port));
        QVERIFY(c.send(request("root", "rootpw", 5, 11)));
        OndaroSendReceive r;
        QByteArray payload;
        QVERIFY(c.readReply(r, payload, 60000));
        QCOMPARE(r.usMsgId, quint16(6));
        QCOMPARE(r.ulMsgHdl, 11u);
        QCOMPARE(int(r.ucResult), 0);
        m_server->setFakeMode("normal");
    }

    void unacknowledgedGenerateWhileRecordingIsAnswered()
    {
        m_server->setFakeMode("ignore_generate");
        OndaroSendReceive r;
        QByteArray payload;
        QVERIFY(roundTrip(m_server->port, request("root", "rootpw", 1, 21), r, payload));
        QCOMPARE(int(r.ucResult), 0);
        QTRY_VERIFY_WITH_TIMEOUT(roundTrip(m_server->port, request("root", "rootpw", 17, 22), r, payload)
                                         && payload.startsWith("Recording, status"),
                                 30000);
        // The recorder never acknowledges: after the execution wait time the client gets the
        // answer of a status request whose recorder did not answer.
        Client c;
        QVERIFY(c.connectTo(m_server->port));
        QVERIFY(c.send(request("root", "rootpw", 5, 23)));
        QVERIFY(c.readReply(r, payload, 60000));
        QCOMPARE(r.usMsgId, quint16(6));
        QCOMPARE(r.ulMsgHdl, 23u);
        QCOMPARE(int(r.ucResult), 0);
        QCOMPARE(int(r.ucRunState), 1);
        QVERIFY(payload.startsWith("Recording, status"));
        QCOMPARE(r.ulDataLength, quint32(payload.size()));
        QCOMPARE(OndaroCtrl_TextField(r.szFileName, 48), QByteArray("velrecordstatus.ini"));
        // The server is free again.
        QVERIFY(roundTrip(m_server->port, request("root", "rootpw", 3, 24), r, payload));
        QCOMPARE(r.usMsgId, quint16(4));
        QCOMPARE(int(r.ucResult), 0);
        m_server->setFakeMode("normal");
    }

    // Last: the connections it closes are released by the server a moment later.
    void connectionsBeyondTheLimitAreRefused()
    {
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 5; ++i) {
            clients.push_back(std::make_unique<Client>());
            QVERIFY(clients.back()->connectTo(m_server->port));
        }
        Client sixth;
        QVERIFY(!sixth.connectTo(m_server->port, QSsl::TlsV1_2OrLater, 20000));
        OndaroSendReceive r;
        QByteArray payload;
        QVERIFY(clients.front()->send(request("op", "oppw", 19, 31)) && clients.front()->readReply(r, payload));
        QCOMPARE(r.ulMsgHdl, 31u);
        clients.pop_back();
        // Once the server has seen that one go, a new client gets its place. (Each try opens a
        // connection, so this is a plain loop: a condition evaluated twice would take two.)
        QElapsedTimer t;
        t.start();
        bool served = false;
        while (!served && t.elapsed() < 30000) {
            served = roundTrip(m_server->port, request("op", "oppw", 19, 32), r, payload);
            if (!served)
                QTest::qWait(100);
        }
        QVERIFY(served);
        QCOMPARE(r.ulMsgHdl, 32u);
        QVERIFY(m_server->errorOutput().contains("refused: too many connections"));
    }
};

QTEST_GUILESS_MAIN(TstControlConnections)
#include "tst_controlconnections.moc"
