// The real control program against hostile clients on 127.0.0.1: a client that sends refused
// requests back to back and never reads, twenty messages with a wrong password that declare
// 10 MiB, and 300 plain connections that never start TLS while the program may open only 256
// files. Afterwards the program still serves. Every loop is bounded in time and bytes.
#include <QtTest>
#include "helper_controlserver.h"
#include "testenv.h"

#include <QTcpSocket>
#include <memory>
#include <vector>

using namespace CtrlTest;

namespace {
// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
qint64 statusKiB(qint64 pid, const QByteArray &field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

int countLines(const QByteArray &text, const QByteArray &needle)
{
    int n = 0;
    for (const QByteArray &line : text.split('\n'))
        if (line.contains(needle))
            ++n;
    return n;
}
}

class TstControlRobustness : public QObject
{
    Q_OBJECT
    Server *m_server = nullptr;

    bool served(int hdl)
    {
        OndaroSendReceive r;
        QByteArray payload;
        return roundTrip(m_server->port, request("op", "oppw", 19, quint32(hdl)), r, payload, 30000)
            && r.ulMsgHdl == quint32(hdl) && r.usMsgId == 20;
    }

    // Tries until served or the time is up (each try opens a connection: a plain loop, not a
    // condition that the test macros would evaluate again).
    bool servedWithin(int hdl, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (served(hdl))
                return true;
            QTest::qWait(200);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("prlimit").isEmpty())
            QSKIP("prlimit is not installed");
        QString error;
        QVERIFY2(makeCertificates(&error), qPrintable(error));
        m_server = new Server("robust");
        m_server->setFakeMode("normal");
        // The open-file limit is set for the control program only.
        m_server->wrapper = QStringList{"prlimit", "--nofile=256:256", "--"};
        QVERIFY2(m_server->start(&error), qPrintable(error));
        QFile limits(QStringLiteral("/proc/%1/limits").arg(m_server->proc.processId()));
        QVERIFY(limits.open(QIODevice::ReadOnly));
        QVERIFY(limits.readAll().contains("Max open files            256                  256"));
        QVERIFY(served(1));
    }
    void cleanupTestCase()
    {
        if (m_server) {
            QCOMPARE(m_server->proc.state(), QProcess::Running);
            QVERIFY(m_server->stop());
            QVERIFY(m_server->output.contains("Bye, bye..."));
        }
        delete m_server;
    }

    void pipeliningClientThatNeverReads()
    {
        // Refused requests back to back, never a reply read, until the server stops taking them:
        // it does not read while its replies are not taken. The kernel's socket buffers on
        // both sides take some tens of MiB first; 128 MiB is far beyond them.
        QByteArray batch;
        const QByteArray one = request("root", "wrong", 17, 7);
        while (batch.size() < (1 << 20))
            batch += one;
        Client c;
        QVERIFY(c.connectTo(m_server->port));
        // Small buffers on our side, so the replies we never read pile up at the server.
        c.socket.setReadBufferSize(64 * 1024);
        c.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
        const qint64 pid = m_server->proc.processId();
        const qint64 before = statusKiB(pid, "VmRSS");
        QElapsedTimer t;
        t.start();
        // Bytes handed to the kernel: queued minus what waits in the socket, plain or encrypted.
        auto pending = [&] { return c.socket.bytesToWrite() + c.socket.encryptedBytesToWrite(); };
        qint64 queued = 0;
        qint64 sent = 0;
        qint64 lastProgress = 0;
        while (sent < 128LL * 1024 * 1024 && t.elapsed() < 120000 && t.elapsed() - lastProgress < 5000
               && c.socket.state() == QAbstractSocket::ConnectedState) {
            if (pending() < (4 << 20)) {
                c.socket.write(batch);
                queued += batch.size();
            }
            c.socket.waitForBytesWritten(500);
            if (queued - pending() > sent) {
                sent = queued - pending();
                lastProgress = t.elapsed();
            }
        }
        qInfo() << "sent" << sent << "bytes in" << t.elapsed() << "ms";
        QCOMPARE(m_server->proc.state(), QProcess::Running);
        // It took a good many, then held back instead of keeping the replies nobody reads.
        QVERIFY(sent > (1 << 20));
        QVERIFY(sent < 128LL * 1024 * 1024);
        const qint64 peak = statusKiB(pid, "VmHWM");
        qInfo() << "rss before" << before << "KiB, peak" << peak << "KiB";
        QVERIFY2(peak - before < 32 * 1024, qPrintable(QString::number(peak - before)));
        // Another client is served while the flooding one is still connected.
        QVERIFY(served(2));
        // Refusals are logged per peer at most once a second, with a count.
        const QByteArray log = m_server->errorOutput();
        const int lines = countLines(log, "wrong pw");
        QVERIFY2(lines <= t.elapsed() / 1000 + 3, qPrintable(QString::number(lines)));
        QVERIFY(log.contains("more refused requests or connections from 127.0.0.1"));
        c.socket.abort();
    }

    void twentyBigMessagesWithAWrongPassword()
    {
        const qint64 pid = m_server->proc.processId();
        const qint64 before = statusKiB(pid, "VmRSS");
        QVERIFY(before > 0);
        // Each declares 10 MiB and sends 9 MiB of it, then holds its connection. Beyond eight
        // connections from one address the server refuses at accept.
        OndaroSendReceive h;
        QVERIFY(OndaroCtrl_DecodeHeader(request("root", "wrong", 7, 9, 4, "record.velcfg"), h));
        h.ulMsgLength = OndaroCtrl_MaxMessageLength;
        h.ulDataLength = OndaroCtrl_MaxMessageLength - OndaroCtrl_HeaderSize;
        const QByteArray header = OndaroCtrl_EncodeHeader(h);
        const QByteArray chunk(1 << 20, 'z');
        std::vector<std::unique_ptr<Client>> clients;
        int accepted = 0;
        for (int i = 0; i < 20; ++i) {
            clients.push_back(std::make_unique<Client>());
            Client &c = *clients.back();
            if (!c.connectTo(m_server->port, QSsl::TlsV1_2OrLater, 20000))
                continue;
            ++accepted;
            QVERIFY(c.send(header));
            for (int mib = 0; mib < 9; ++mib)
                QVERIFY(c.send(chunk));
            OndaroSendReceive r;
            QByteArray payload;
            QVERIFY(c.readReply(r, payload));
            QCOMPARE(r.usMsgId, quint16(21));
            QCOMPARE(int(r.ucResult), 107);
        }
        QVERIFY(accepted >= 7);
        const qint64 peak = statusKiB(pid, "VmHWM");
        qInfo() << "accepted" << accepted << "rss before" << before << "KiB, peak" << peak << "KiB";
        QVERIFY2(peak - before < 64 * 1024, qPrintable(QString::number(peak - before)));
        clients.clear();
        QVERIFY(servedWithin(3, 60000));
    }

    void threeHundredIdlePlainConnections()
    {
        // In batches, so the listen queue never overflows; beyond eight from this address they
        // are closed at accept, the eight accepted ones never start TLS.
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        auto settled = [&] {
            for (const auto &s : idle)
                if (s->state() != QAbstractSocket::ConnectedState && s->state() != QAbstractSocket::UnconnectedState)
                    return false;
            return true;
        };
        QElapsedTimer t;
        t.start();
        while (idle.size() < 300 && t.elapsed() < 120000) {
            for (int i = 0; i < 20; ++i) {
                idle.push_back(std::make_unique<QTcpSocket>());
                idle.back()->connectToHost("127.0.0.1", quint16(m_server->port));
            }
            QElapsedTimer batch;
            batch.start();
            while (!settled() && batch.elapsed() < 30000)
                QTest::qWait(50);
        }
        QCOMPARE(int(idle.size()), 300);
        int open = 300;
        while (t.elapsed() < 120000) {
            open = 0;
            for (const auto &s : idle)
                open += s->state() != QAbstractSocket::UnconnectedState ? 1 : 0;
            if (open <= 8)
                break;
            QTest::qWait(100);
        }
        QVERIFY2(open <= 8, qPrintable(QString::number(open)));
        // A real client is served again within 30 s while those eight stay open on our side.
        t.restart();
        const bool ok = servedWithin(4, 30000);
        qInfo() << "served again after" << t.elapsed() << "ms";
        QVERIFY(ok);
        idle.clear();
        QCOMPARE(m_server->proc.state(), QProcess::Running);
        QVERIFY(servedWithin(5, 30000));
    }

};

QTEST_GUILESS_MAIN(TstControlRobustness)
#include "tst_controlrobustness.moc"
