#include "refusallog.h"

#include <QThread>

bool OndaroRefusalLog::refusal(const QString &clstrPeer, qint64 llNowMs, int *pSuppressed)
{
    auto it = m_mapPeers.find(clstrPeer);
    if (it == m_mapPeers.end()) {
        it = m_mapPeers.insert(clstrPeer, Peer());
        it->llLastLogMs = llNowMs;
        if (pSuppressed)
            *pSuppressed = 0;
        return true;
    }
    if (llNowMs - it->llLastLogMs >= m_llIntervalMs) {
        if (pSuppressed)
            *pSuppressed = it->lSuppressed;
        it->lSuppressed = 0;
        it->llLastLogMs = llNowMs;
        return true;
    }
    ++it->lSuppressed;
    return false;
}

QStringList OndaroRefusalLog::takeDue(qint64 llNowMs)
{
    QStringList lines;
    for (auto it = m_mapPeers.begin(); it != m_mapPeers.end();) {
        const qint64 age = llNowMs - it->llLastLogMs;
        if (it->lSuppressed > 0 && age >= m_llIntervalMs) {
            lines << countLine(it.key(), it->lSuppressed);
            it->lSuppressed = 0;
            it->llLastLogMs = llNowMs;
            ++it;
        } else if (it->lSuppressed == 0 && age >= 10 * m_llIntervalMs) {
            it = m_mapPeers.erase(it);
        } else {
            ++it;
        }
    }
    return lines;
}

bool OndaroRefusalLog::hasPending() const
{
    for (const Peer &p : m_mapPeers)
        if (p.lSuppressed > 0)
            return true;
    return false;
}

QString OndaroRefusalLog::countLine(const QString &clstrPeer, int lCount)
{
    return QStringLiteral("%1 more refused requests or connections from %2").arg(lCount).arg(clstrPeer);
}

// ---------------------------------------------------------------------------------------------

namespace {
struct CapturedLine {
    QtMsgType type;
    QString text;
};
QtMessageHandler g_previous = nullptr;
QThread *g_captureThread = nullptr;
QList<CapturedLine> g_lines;

void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (QThread::currentThread() == g_captureThread) {
        g_lines.append({type, text});
        return;
    }
    if (g_previous)
        g_previous(type, context, text);
}
}

OndaroLogCapture::OndaroLogCapture()
{
    // One capture at a time, on one thread; a nested one passes lines to the outer one.
    m_bActive = g_captureThread == nullptr;
    if (!m_bActive) {
        m_pfnPrevious = nullptr;
        return;
    }
    g_lines.clear();
    g_captureThread = QThread::currentThread();
    m_pfnPrevious = qInstallMessageHandler(captureHandler);
    g_previous = m_pfnPrevious;
}

OndaroLogCapture::~OndaroLogCapture() { release(); }

void OndaroLogCapture::release()
{
    if (!m_bActive)
        return;
    m_bActive = false;
    qInstallMessageHandler(m_pfnPrevious);
    g_captureThread = nullptr;
    const QList<CapturedLine> lines = g_lines;
    g_lines.clear();
    const QMessageLogContext context;
    for (const CapturedLine &line : lines)
        m_pfnPrevious(line.type, context, line.text);
}

void OndaroLogCapture::drop()
{
    if (!m_bActive)
        return;
    m_bActive = false;
    qInstallMessageHandler(m_pfnPrevious);
    g_captureThread = nullptr;
    g_lines.clear();
}
