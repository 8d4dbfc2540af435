#pragma once
// Builds calibration table files for the tests, chunk by chunk, with CRCs computed here
// independently of the loader.
#include <QByteArray>
#include <QString>
#include <QVector>
#include <stdint.h>

namespace CalFile {

struct Gain {
    int16_t sGain;
    uint16_t usA;
    uint16_t usB;
    int16_t sCorrection;
};

struct Point {
    uint64_t ullHz;
    QVector<Gain> gains;
    uint8_t ucByte = 0;
    uint32_t ulWord = 0;
};

struct Entry {
    uint8_t aucId[4] = {1, 0, 0, 0};
    int16_t sGainMin = 0;
    int16_t sGainMax = 20;
    QVector<Point> points;
};

uint8_t Crc8(const QByteArray &data);
uint32_t Crc32(const QByteArray &data);

QByteArray HeaderPayload(uint16_t usGroups);
QByteArray GroupPayload(const QByteArray &serial, uint8_t ucEntries, uint8_t ucByte0 = 7,
                        uint8_t ucByte129 = 9);
QByteArray EntryPayload(const Entry &entry);

// Tagged chunk with CRC-8 (header and group), untagged chunk with CRC-32 (entry).
QByteArray TaggedChunk(const QByteArray &payload, uint8_t ucTag = 4);
QByteArray EntryChunk(const QByteArray &payload);

// A whole file: one group per serial, each with its entries.
struct Group {
    QByteArray serial;
    QVector<Entry> entries;
};
QByteArray File(const QVector<Group> &groups);

bool Write(const QString &path, const QByteArray &bytes);

// Entry with points at 100 MHz (gain 0: -40, gain 10: -30) and 200 MHz (gain 0: -30, gain 10: -20).
Entry ExampleEntry();

}  // namespace CalFile
