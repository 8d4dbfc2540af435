#pragma once
// Display texts of records: record, measure and event types, channels and frequencies.
// Pure functions, safe from any thread; texts pass through the translation.
#include "monitorrecords.h"

#include <QString>
#include <cstdint>

QString Text_RecordType(uint8_t type, uint64_t first, uint64_t second);
QString Text_RecordCfg(const StructRecordCfg &cfg);
QString Text_MeasurementType(uint8_t type, uint64_t first, uint64_t second);
QString Text_EventType(uint8_t type, int64_t first, int64_t second);
QString Text_EventCfg(const StructEventCfg &cfg);
QString Text_Channel(uint64_t frequency);
QString Text_Frequency(uint64_t frequency, bool withUnit, bool blank = false);
