#pragma once
// One managed recorder location of the steward, its request bits and the job it runs.
#include "common_files/qondaroclient.h"

#include <QString>
#include <cstdint>

class QProcess;

enum EnumDeviceRequest : uint16_t {
    DeviceRequest_ForceDeviceInfo = 0x001,
    DeviceRequest_Update = 0x002,
    DeviceRequest_Sync = 0x004,
    DeviceRequest_SyncUpload = 0x008,
    DeviceRequest_Reboot = 0x010,
    DeviceRequest_Start = 0x020,
    DeviceRequest_Stop = 0x040,
    DeviceRequest_Status = 0x080,
    DeviceRequest_EditBaseCfg = 0x100,
    DeviceRequest_UploadBaseCfg = 0x200,
    DeviceRequest_ExportRecordCfg = 0x400,
    DeviceRequest_ClearError = 0x800,
};

enum EnumDeviceCommand : uint8_t {
    DeviceCommand_None = 0,
    DeviceCommand_ForceDeviceInfo = 1,
    DeviceCommand_Update = 2,
    DeviceCommand_Start = 3,
    DeviceCommand_Stop = 4,
    DeviceCommand_Status = 5,
    DeviceCommand_Reboot = 6,
    DeviceCommand_EditBaseCfg = 7,
    DeviceCommand_UploadBaseCfg = 8,
    DeviceCommand_ExportRecordCfg = 9,
    DeviceCommand_Sync = 10,
    DeviceCommand_SyncUpload = 11,
    DeviceCommand_ClearError = 12,
};

struct StructDeviceInstance {
    // Which location an entry is, in this run of the steward: given when the entry is made and
    // given anew when its address changes, never given twice. Numbers are given again after a
    // removal; what was fetched from the location goes back to it only while this holds.
    static uint64_t NextEntryId();
    uint64_t ullEntryId = NextEntryId();
    // The entry and location the operator's Yes to uploading edited location settings was given for.
    uint64_t ullUploadEntryId = 0;
    QString clstrUploadAddress;

    uint32_t ulDeviceNr = 0;
    QString clstrAddress;
    QString clstrName;
    QString clstrStatus;
    QString clstrTempPath;
    QOndaroClient *pclClient = nullptr;
    uint8_t ucActiveCommand = 0;
    uint16_t usRequestFlags = 0;
    // The configuration program importing this device's fetched configuration, while it runs.
    QProcess *pclImport = nullptr;
    uint8_t ucImportCommand = 0; // the job whose end started the import
    // A synchronisation runs: from serving its first half until its upload half ended, or until
    // the chain ended earlier (a failed step or import, another request, a lost connection).
    bool bSyncChain = false;
    // Why the last synchronisation failed; shown in the row until the next synchronisation or
    // Clear error. bSyncStopped: it had stopped a running recorder (the client owes a start).
    QString clstrSyncFailure;
    bool bSyncStopped = false;
    QString clstrNoteShown; // the note last appended to the status
    // A request waits for the answer to the running job's upload of the record configuration;
    // the job ends once it is in.
    bool bWaitsForUploadAnswer = false;
    // The operator's last Start or Stop (DeviceCommand_Start or DeviceCommand_Stop, 0 before the
    // first), and whether it still waits to hold: refused as busy or cut off, it is carried out
    // again once the location can take it, until the location runs as ordered or refuses the
    // order itself. bOrderDue: its retry waits for the end of the job the device runs.
    uint8_t ucLastOrder = 0;
    // When the operator gave ucLastOrder, counted over all his orders in this run (0: none): the
    // last order of a location several entries stand for is the one with the highest stamp.
    static uint64_t NextOrderStamp();
    uint64_t ullOrderStamp = 0;
    bool bOrderWaits = false;
    bool bOrderDue = false;
    uint8_t ucOrderTries = 0;  // retries of the waiting order so far; the pause grows with them
    uint32_t ulOrderSerial = 0; // grows with every order and every try: an earlier retry does nothing
    // How the last try of the waiting order ended (EnumJobEnd; 0 while none waits for its pause)
    // and when the pause ends: the row says so behind whatever else it shows.
    uint8_t ucOrderRetryCause = 0;
    qint64 llOrderRetryAtMs = 0; // QDateTime::currentMSecsSinceEpoch() of the next try
    // Why the location did not take the operator's last order; shown in the row until the next
    // order or Clear error.
    QString clstrOrderRefusal;
    // The operator's order (Start or Stop) that ended the last synchronisation, 0 when none did,
    // and whether the location held the new record configuration then: the row's note names
    // the last order, not the one that ended the chain.
    uint8_t ucSyncEndOrder = 0;
    bool bSyncEndDelivered = false;

    StructDeviceInstance() = default;
    StructDeviceInstance(const StructDeviceInstance &) = delete;
    StructDeviceInstance &operator=(const StructDeviceInstance &) = delete;
    ~StructDeviceInstance();
};
