#pragma once
// Monitor files written by the tests themselves (names and record times of their choosing),
// and a listener that lives in the GUI thread.
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

#include "helper_sqldb.h"
#include <vector>

typedef std::vector<Rec> Recs;
class COndaroViewerDoc;
struct StructEventList;

// A list of records in the given order.
template <typename... T> Recs recs(T &&...r)
{
    Recs v;
    (v.push_back(std::move(r)), ...);
    return v;
}

namespace DocSupport {
// One location's file: header, receiver, record configuration, record assignment and a
// spectrum measurement at each of the given times. Empty text on success.
QString writeMonitorFile(const QString &path, uint32_t location, const QByteArray &name, uint64_t fileId,
                         int64_t createTime, const QList<int64_t> &measureTimes);
// A file of the given header and records, in that order. Empty text on success.
QString writeMonitorRecords(const QString &path, const StructMonitorRecord &header, const Recs &records);
// Appends measurements to a file being followed: written as a new file next to it, then its
// blocks after the header are added to the followed file.
QString appendMeasurements(const QString &path, uint32_t location, const QList<int64_t> &measureTimes);
// Stores a header and its records through the document's wrappers in one transaction.
bool storeRecords(COndaroViewerDoc &doc, const Recs &records);
// The output of the sqlite3 program for one statement on a database file (a text naming the
// statement when it gives no answer in time).
QString sql(const QString &database, const QString &statement);
// The same, as a reader that waits up to busyMs for a writer's lock (the sqlite3 program's
// ".timeout") instead of failing at once with "database is locked" and no output.
QString sqlWaiting(const QString &database, const QString &statement, int busyMs = 20000);
// Zeros over one leaf page of a table's rows in a database that no connection has open, the
// middle one of its leaf pages in key order, or the last: SQLite reads that page as damaged,
// while the table's first rows read as before. Empty text on success.
QString spoilLeafPage(const QString &database, const QString &table, bool last);
// The user's temperature event "Hot" (-20 .. 50) on receiver 3's spectrum job (record
// assignment 5, record configuration 2) of the location.
StructEventList hotEvent(uint32_t location);
}

// Receives document signals in the thread it lives in and notes that thread.
class GuiListener : public QObject
{
    Q_OBJECT
public:
    QList<QThread *> threads;
signals:
    void newLocationTime(unsigned int location, qint64 start, qint64 end);
    void latest(const QDateTime &time);
    void progress(int value);
public slots:
    void onNewLocationTime(const unsigned int location, const qint64 start, const qint64 end)
    {
        threads << QThread::currentThread();
        emit newLocationTime(location, start, end);
    }
    void onLatest(const QDateTime &time)
    {
        threads << QThread::currentThread();
        emit latest(time);
    }
    void onProgress(int value)
    {
        threads << QThread::currentThread();
        emit progress(value);
    }
};
