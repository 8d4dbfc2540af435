#pragma once
// Logging of refused requests and connections without letting a flood fill the log: per peer
// address the first refusal is logged as it happens, later ones are counted and the count is
// logged at most once per interval.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class OndaroRefusalLog
{
public:
    explicit OndaroRefusalLog(qint64 llIntervalMs = 1000) : m_llIntervalMs(llIntervalMs) {}

    // A refusal from the peer at the given time. True: log it now; *pSuppressed then holds the
    // number of refusals from that peer that were counted instead of logged since its last line.
    bool refusal(const QString &clstrPeer, qint64 llNowMs, int *pSuppressed);
    // Lines for the counts that are due; forgets peers that stayed quiet for a while.
    QStringList takeDue(qint64 llNowMs);
    // Counts not logged yet (a timer then calls takeDue).
    bool hasPending() const;
    int peerCount() const { return m_mapPeers.size(); }

    static QString countLine(const QString &clstrPeer, int lCount);

private:
    struct Peer {
        qint64 llLastLogMs = 0;
        int lSuppressed = 0;
    };
    qint64 m_llIntervalMs;
    QHash<QString, Peer> m_mapPeers;
};

// Holds back the log lines of the calling thread while it lives; release() or the destructor
// writes them, drop() forgets them. Lines of other threads go through at once.
class OndaroLogCapture
{
public:
    OndaroLogCapture();
    ~OndaroLogCapture();
    void release();
    void drop();

private:
    QtMessageHandler m_pfnPrevious;
    bool m_bActive = true;
};
