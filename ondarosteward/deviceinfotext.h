#pragma once
// The information text of the device control panel, built without a window: what the steward
// knows of one location from the three configuration files in its work folder (the device's
// own information, the record configuration it runs, the database's export for it), and where
// the device, its record configuration and the configuration editor disagree.
// The text is a list of pieces, each plain or emphasised in one of the panel's colours; the
// panel writes them into its text area.
#include "common_files/monitorrecords.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <cstdint>

// What was read of the three configuration files of a work folder. A header whose version is 0
// stands for a file that is not present.
struct StructDeviceCfgFiles {
    enum : int { Generate = 0, Record = 1, Export = 2 };
    StructMonitorFileHeader Header[3];
    QList<StructSdrInfo> Sdrs[3]; // the device's present receivers, those of the record file, of the export
    // [0] the record file, [1] the export
    QList<StructRecordCfg> RecordCfgs[2];
    QList<StructEventCfg> EventCfgs[2];
    QList<StructAssignRecord> AssignRecords[2];
    QList<StructAssignEvent> AssignEvents[2];
    QString Error[3]; // reading errors after a successful open

    StructDeviceCfgFiles();
    bool Present(int iFile) const { return Header[iFile].Version != 0; }
};

// One piece of the text.
struct StructInfoPiece {
    enum EnumKind : uint8_t {
        Plain = 0,
        Heading = 1,     // bold and underlined
        Error = 2,       // bold, error colour
        Warning = 3,     // bold, warning colour
        Success = 4,     // bold, success colour
        WarningNote = 5, // warning colour, not bold
    };
    EnumKind eKind;
    QString clstrText;
    bool operator==(const StructInfoPiece &o) const { return eKind == o.eKind && clstrText == o.clstrText; }
};

class CDeviceInfoText
{
    Q_DECLARE_TR_FUNCTIONS(QWidgetControl)
public:
    static constexpr const char *kGenerateFile = "generate.velcfg";
    static constexpr const char *kRecordFile = "record.velcfg";
    static constexpr const char *kExportFile = "sqlexport.velcfg";

    // Reads "generate.velcfg", "record.velcfg" and "sqlexport.velcfg" of the folder.
    static StructDeviceCfgFiles ReadFiles(const QString &clstrFolder);

    // Builds the whole text for a device: its address, its work folder, the run state its client
    // reports (0 none yet, 1 failed, 2 running, 3 stopped) and the message of the last export of
    // its configuration from the database.
    void Raw_Info_Device(const QString &clstrAddress, const QString &clstrFolder, uint8_t ucRunState,
                         const QString &clstrSqlDbText);
    // The same from files already read.
    void Raw_Info_Device(const QString &clstrAddress, const StructDeviceCfgFiles &files, uint8_t ucRunState,
                         const QString &clstrSqlDbText);

    // The block of one receiver (plain text).
    static QString Raw_Info_Sdr(const StructSdrInfo &sdr);

    const QList<StructInfoPiece> &Pieces() const { return m_lstPieces; }
    // The text without its emphasis.
    QString PlainText() const;

    // Enabling that follows from the files and the run state.
    bool StartStopEnabled() const { return m_bStartStopEnabled; }
    bool ConfigProgramEnabled() const { return m_bConfigEnabled; }
    bool ExportEnabled() const { return m_bExportEnabled; }

private:
    // Mode 0 compares and lists "record.velcfg", mode 1 "sqlexport.velcfg".
    void Raw_Info_Compare(const StructDeviceCfgFiles &files, int iMode);
    void add(StructInfoPiece::EnumKind eKind, const QString &clstrText);
    void plain(const QString &clstrText) { add(StructInfoPiece::Plain, clstrText); }
    void error(const QString &clstrText) { add(StructInfoPiece::Error, clstrText); }
    void warning(const QString &clstrText) { add(StructInfoPiece::Warning, clstrText); }
    void success(const QString &clstrText) { add(StructInfoPiece::Success, clstrText); }
    void heading(const QString &clstrText) { add(StructInfoPiece::Heading, clstrText); }

    QList<StructInfoPiece> m_lstPieces;
    QList<uint32_t> m_lstJobsRemoved, m_lstJobsAdded, m_lstEventsRemoved, m_lstEventsAdded;
    bool m_bStartStopEnabled = false;
    bool m_bConfigEnabled = false;
    bool m_bExportEnabled = false;
};
