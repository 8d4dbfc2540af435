#pragma once
// The record adder of the configuration database: the shared adder of the SQL layer plus the
// receiver bindings (DeviceSdr_Table), which only the configuration database has.
#include "sqladd.h"

#include <QList>
#include <cstdint>

class QSqlQuery;

// The key of a receiver binding: CRC-32 (preset 0xFFFFFFFF, no final inversion) over the
// receiver number and then the location number, both big-endian u32.
uint32_t DeviceSdrMagic(uint32_t sdrNr, uint32_t locationNr);

class CSQLaddConfig : public CSQLadd
{
    Q_OBJECT

public:
    explicit CSQLaddConfig(CSQLdriver *driver);
    ~CSQLaddConfig() override;

    // Writes the binding of the receiver of an SDR information record (kind 4) at the location
    // of the file header read before it. A binding that exists already stays as it is (true).
    bool AddData_DeviceSdr(const StructMonitorRecord *record, const StructMonitorFileHeader *header);
    // True when a binding with this key is stored; never sets an error text.
    bool Exists_DeviceSdr(uint32_t key);
    // Drops a key from the cache of stored bindings (after its row was deleted).
    void Forget_DeviceSdr(uint32_t key);

    // Stand-in state for the shared writers of the configuration tables, which read none of it.
    StructImportState *ConfigState() { return m_pState; }

private:
    CSQLdriver *m_pDriver;
    QSqlQuery *m_pQuery;
    uint8_t *m_pRecordBuffer;
    StructImportState *m_pState;
    SqlColumnList ColumnList_DeviceSdr;
    QList<uint32_t> CacheDeviceSdr;
};
