#pragma once
// Records and file reading shared by the result-saving and clean-up tests.
#include "monitorrecords.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace SaveTest {
using Record = std::unique_ptr<StructMonitorRecord>;

qint64 utc(const QString &text); // "yyyy-MM-dd hh:mm:ss" in UTC
Record header(uint32_t locationNr);
Record sdrInfo(uint32_t sdrNr);
Record recordCfg(uint32_t nr, const char *name);
Record eventCfg(uint32_t nr);
Record measurement(qint64 time);
Record eventRecord(qint64 start, qint64 end);

struct FileContent {
    bool ok = false;
    StructMonitorFileHeader header{};
    // One entry per record after the header: kind, then a detail (time of measurements and
    // events, the name of record configurations, the id of other configuration records).
    QStringList records;
};
FileContent readFile(const QString &path);
// Names of the *.mf files in the folder (not below it), sorted.
QStringList resultFiles(const QString &folder);

// One run of the recorder's result-saving thread into folder (base name "Site"), its clock held
// at clock: a header (location 1, device 2), receiver 7 and record configuration 3 "Band", then
// a measurement of them at each of times, then the stop. Returns the thread's
// exit code (-100 when it did not start or end); the statuses it sent go to messages.
int saveRun(const QString &folder, qint64 clock, const QList<qint64> &times, QStringList *messages = nullptr);
} // namespace SaveTest
