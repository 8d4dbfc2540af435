#pragma once
// Builders of sample records and of hand-made file images for the monitor file tests.
#include "codec.h"
#include "monitorrecords.h"

#include <QByteArray>
#include <QList>
#include <cstring>

namespace Sample {

// Every builder clears the whole record first, so records can be compared byte for byte.
StructMonitorRecord header(const char *location = "Test location", int64_t time = 1700000000);
StructMonitorRecord recordCfg(uint8_t type);
StructMonitorRecord eventCfg(uint8_t type);
StructMonitorRecord sdrInfo();
StructMonitorRecord assignRecord(uint8_t runType = 3);
StructMonitorRecord assignEvent(int commandLength, uint8_t startType = 1);
StructMonitorRecord measurement(uint8_t measureType, uint32_t count = 16, int64_t time = 1700000000);
StructMonitorRecord event(uint32_t id, int64_t end = 1700000000, bool debug = false, int textLength = 8);

// One record of every kind and sub-type (every block type from 8 to 32).
QList<StructMonitorRecord> allKinds();

QByteArray encode(const StructMonitorRecord &record);
// A frame of the given type and flags around a payload.
QByteArray frame(uint8_t type, uint8_t flags, const QByteArray &payload);
// Magic, header block and the given blocks as one file image.
QByteArray fileImage(const QList<QByteArray> &blocks, const char *magic = nullptr);

inline bool sameRecord(const StructMonitorRecord &a, const StructMonitorRecord &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool writeFile(const QString &path, const QByteArray &bytes);
bool appendFile(const QString &path, const QByteArray &bytes);
}
