// The device information text of the control panel, built from real configuration files in a
// work folder: a location that records, one that is stopped with changes waiting for upload,
// one that fails for a missing receiver, and one the steward knows nothing of yet.
#include <QtTest>

#include "common_files/monitortexts.h"
#include "deviceinfotext.h"
#include "recordcfgbuilder.h"
#include "testenv.h"

using namespace RecordCfgBuilder;
using Kind = StructInfoPiece::EnumKind;

namespace {
// Fixed creation time of the record configuration's header, shown in the recordHead line.
const qint64 kCreated = 1600000000; // 2020-09-13 12:26:40 UTC

// Receiver fields that produce kSdrBlock. The 24000/1766000 range prints as 24MHz to 1.766GHz,
// capability bit 0x01 prints as dBm, and the gain table entries at GainLow 0 and GainHigh 28 (0
// and 49) give 0 - 49 dB.
StructSdrInfo rtlSdr(const QByteArray &serial)
{
    StructSdrInfo s = sdr("RtlSdr", serial);
    copyText(s.SdrInfo, sizeof s.SdrInfo, "Generic RTL2832U");
    s.FreqLow = 24000;
    s.FreqHigh = 1766000;
    s.Capabilities = 0x01;
    s.ReceiverCount = 1;
    s.StreamCount = 1;
    s.GainLow = 0;
    s.GainHigh = 28;
    s.GainTable[0] = 0;
    s.GainTable[28] = 49;
    return s;
}

// %1 takes the receiver's serial.
const char kSdrBlock[] = "SDR info       : RtlSdr: %1 (Generic RTL2832U)\n"
                         "   Frequency   : 24MHz to 1.766GHz\n"
                         "   Option      : dBm\n"
                         "   Gain        : 0 - 49 dB\n";

// What a location reports about itself: its header and receivers, with no jobs.
File deviceFile(const QByteArray &location, const QList<StructSdrInfo> &sdrs)
{
    File f;
    f.Header = header(location);
    copyText(f.Header.DeviceSer, sizeof f.Header.DeviceSer, "PC-0815");
    copyText(f.Header.Creator, sizeof f.Header.Creator, "OndaroRecord 2020.12.1");
    f.Sdrs = sdrs;
    return f;
}

// A record configuration with one loop job on the receiver and one power event on the job.
File jobsFile(const QByteArray &location, const StructSdrInfo &s)
{
    // Ids tie the pieces together. Assignment 11 runs record config 1 on the receiver, and
    // assignment 21 runs event 7 on job 11 with the command "echo hit".
    File f;
    f.Header = header(location);
    copyText(f.Header.DeviceSer, sizeof f.Header.DeviceSer, "PC-0815");
    copyText(f.Header.Creator, sizeof f.Header.Creator, "OndaroConfig");
    // A fixed CreateTime keeps the "Created with" line constant.
    f.Header.CreateTime = kCreated;
    f.Sdrs << s;
    f.RecordCfgs << spectrum(1, "FM band", 99000000, 101000000, 500, 2000, 250);
    f.EventCfgs << powerLevel(7, "Level", 99000000, 101000000, -80, -20);
    f.AssignRecords << assignRecord(11, f.Header.LocationNr, 1, s.SdrNr);
    f.AssignEvents << assignEvent(21, f.Header.LocationNr, 7, s.SdrNr, 11, "echo hit");
    return f;
}

// The heading line of record config i, with its name and Text_RecordCfg's description. The leading
// newline gives the blank line before each listing.
QString recordCfgText(const File &f, int i)
{
    return QString("\nRecord config  : '%1', %2\n").arg(f.RecordCfgs[i].RecordCfgName, Text_RecordCfg(f.RecordCfgs[i]));
}
// Has no trailing newline, so a caller can append a marker such as the removal note before ending
// the line.
QString eventText(const File &f) { return QString("       Event   : 'Level', %1").arg(Text_EventCfg(f.EventCfgs[0])); }

// Keeps only the highlighted pieces, in text order, so a row can list just those.
QList<StructInfoPiece> emphasised(const CDeviceInfoText &t)
{
    QList<StructInfoPiece> out;
    for (const StructInfoPiece &p : t.Pieces())
        if (p.eKind != StructInfoPiece::Plain && p.eKind != StructInfoPiece::Heading)
            out << p;
    return out;
}
} // namespace

// Lets a QList<StructInfoPiece> be a data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(QList<StructInfoPiece>)

class TstDeviceInfoText : public QObject
{
    Q_OBJECT
    int m_folders = 0;

    // A work folder with the given files (an empty location leaves the file out).
    QString folder(const File *generate, const File *record, const File *exported)
    {
        // A fresh numbered folder for each call, so rows never see each other's files.
        const QString dir = TestEnv::root() + QString("/work%1").arg(++m_folders);
        QDir().mkpath(dir);
        // QCOMPARE returns from the function it is in, so it runs inside a void lambda here. write
        // must give an empty string on success. Each file feeds one block: generate for the
        // device, record for the record configuration, sqlexport for the editor.
        if (generate)
            [&] { QCOMPARE(write(dir + "/generate.velcfg", *generate), QString()); }();
        if (record)
            [&] { QCOMPARE(write(dir + "/record.velcfg", *record), QString()); }();
        if (exported)
            [&] { QCOMPARE(write(dir + "/sqlexport.velcfg", *exported), QString()); }();
        return dir;
    }

private slots:
    // runState is given as an int and cast to uint8_t. exportText is the export message passed in.
    // The three bools give the expected enable states.
    void locations_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<int>("runState");
        QTest::addColumn<QString>("exportText");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QList<StructInfoPiece>>("pieces");
        QTest::addColumn<bool>("startStop");
        QTest::addColumn<bool>("configProgram");
        QTest::addColumn<bool>("exportMenu");

        const StructSdrInfo sdr1 = rtlSdr("00000001");
        const StructSdrInfo sdr2 = rtlSdr("00000002");
        // Shared opening for the rows whose device file names the location Harbour.
        const QString head = "Device information\n\nIP address     : 10.0.0.7:50394\n"
                             "Device location: 'Harbour'\n"
                             "Device serial  : 'PC-0815'\n"
                             "Device software: 'OndaroRecord 2020.12.1'\n";
        const QString recordHead = "Device Record information\n\n"
                                   "Created with   : 'OndaroConfig', at 2020-09-13 12:26:40 (UTC)\n";
        {
            // Recording: device, its record configuration and the editor agree.
            const File device = deviceFile("Harbour", {sdr1});
            const File jobs = jobsFile("Harbour", sdr1);
            const QString listing = recordCfgText(jobs, 0) + "       SDR     : RtlSdr: 00000001 (Generic RTL2832U)\n"
                                    "       Run     : In loop, (Priority: 0)\n"
                                  + eventText(jobs) + "\n";
            // The same jobs file serves as the record configuration and the editor copy, so both
            // listings are identical and nothing is highlighted.
            QTest::newRow("records") << folder(&device, &jobs, &jobs) << 2 << QString()
                                     << head + QString(kSdrBlock).arg("00000001") + "\n" + recordHead + listing + "\n"
                                            + "Editor information\n\n" + listing
                                     << QList<StructInfoPiece>() << true << true << true;
        }
        {
            // Stopped: the editor adds a periodic job and drops the device's event job.
            const File device = deviceFile("Harbour", {sdr1});
            const File jobs = jobsFile("Harbour", sdr1);
            File edited = jobsFile("Harbour", sdr1);
            edited.AssignEvents.clear();
            // Adds job 12, which the expected text shows as Periodic 600 [s] with priority 2.
            edited.AssignRecords << assignRecord(12, edited.Header.LocationNr, 1, sdr1.SdrNr, 3, 2, 0, 600);
            const QString job = "       SDR     : RtlSdr: 00000001 (Generic RTL2832U)\n"
                                "       Run     : In loop, (Priority: 0)\n";
            // The event from the device gets a removal note. The editor block counts one job to
            // add and one event to remove, then lists the new job after a separator.
            const QString expected =
                head + QString(kSdrBlock).arg("00000001") + "\n" + recordHead + recordCfgText(jobs, 0) + job
                + eventText(jobs) + " <- (Need to be removed)\n" + "\n"
                + "Editor information\n\n"
                + "Upload info    : 1 jobs will be added.\n"
                + "Upload info    : 1 events will be removed.\n" + recordCfgText(edited, 0) + job
                + "       ---------\n"
                + "       Job     : Mismatch between Editor and Device: Need to be added!\n"
                + "       SDR     : RtlSdr: 00000001 (Generic RTL2832U)\n"
                + "       Run     : Periodic 600 [s], (Priority: 2)\n";
            QTest::newRow("stopped") << folder(&device, &jobs, &edited) << 3 << QString() << expected
                                     << QList<StructInfoPiece>{{Kind::Error, "Need to be removed"},
                                                               {Kind::Success, "added"},
                                                               {Kind::Error, "removed"},
                                                               {Kind::Success, "Need to be added!"}}
                                     << true << true << true;
        }
        {
            // Failed: the device lost the receiver its job runs on; the database has no binding.
            const File device = deviceFile("Harbour", {sdr2});
            // The jobs refer to sdr1 while the device reports only sdr2. Priority 3 adds the
            // warning about jobs below it.
            File jobs = jobsFile("Harbour", sdr1);
            jobs.AssignRecords[0].Priority = 3;
            const QString expected =
                head + QString(kSdrBlock).arg("00000002") + "\n" + recordHead
                + "Expected SDR   : RtlSdr: 00000001 (Generic RTL2832U) <- SDR missing, 1 record jobs, 1 events can not started!\n"
                + "Unused SDR     : RtlSdr: 00000002 (Generic RTL2832U) <- No job for present SDR defined!\n"
                + recordCfgText(jobs, 0) + "       SDR     : RtlSdr: 00000001 (Generic RTL2832U) <- Missing!\n"
                + "       Run     : In loop, (Priority: 3) <- All other jobs below this priority are never started!\n"
                + eventText(jobs) + "\n" + "\n"
                + "Editor information\n\n"
                + "Export info    : No location/SDR binding found for exporting.. Use above 'Synchronise Device' and "
                  "after this 'Start OndaroConfig'\n\n";
            // There is no editor file, so the export text passed in becomes the editor block's
            // message, followed by a hint, and the export menu stays off.
            QTest::newRow("fails") << folder(&device, &jobs, nullptr) << 1
                                   << QString("No location/SDR binding found for exporting.") << expected
                                   << QList<StructInfoPiece>{{Kind::Error, "SDR missing, 1 record jobs, 1 events can not started"},
                                                             {Kind::Warning, "No job for present SDR defined"},
                                                             {Kind::Error, "Missing"},
                                                             {Kind::Warning, "Priority: 3"},
                                                             {Kind::WarningNote, "All other jobs below this priority are never started"},
                                                             {Kind::Error, "No location/SDR binding found for exporting."}}
                                   << true << true << false;
        }
        {
            // Nothing fetched yet, no client yet.
            const QString expected =
                "Device information\n\nIP address     : 10.0.0.7:50394\n"
                "Device info    : Not present (i.e. not yet downloaded, use 'Update' button in device list or above "
                "'Force device update'.)\n\n"
                "Device Record information\n\n"
                "Device info    : Not present (i.e. not yet downloaded, use 'Update' button in device list)\n\n"
                "Editor information\n\n"
                "Export info    : Need 'Synchronise Device'! (i.e. not yet downloaded, use 'Update' button in device list)\n";
            // With no files at all, all three blocks report missing data and every control is
            // disabled.
            QTest::newRow("nothing") << folder(nullptr, nullptr, nullptr) << 0 << QString() << expected
                                     << QList<StructInfoPiece>{{Kind::Error, "Not present"},
                                                               {Kind::Error, "Not present"},
                                                               {Kind::Error, "Need 'Synchronise Device'!"}}
                                     << false << false << false;
        }
        {
            // A new location: unnamed, no receiver, never configured; a stray record in its file.
            File device = deviceFile("Edit location 4", {});
            // A record configuration inside the device file is what triggers "Unexpected data in
            // file!".
            device.RecordCfgs << spectrum(1, "stray", 99000000, 101000000, 500, 2000, 250);
            const QString expected =
                "Device information\n\nIP address     : 10.0.0.7:50394\n"
                "Loading info   : Unexpected data in file!\n"
                "Device location: 'Edit location 4' <- Device name is not set, use 'Edit device configuration'!\n"
                "Device serial  : 'PC-0815'\n"
                "Device software: 'OndaroRecord 2020.12.1'\n"
                "SDR info       : No SDR present!\n\n"
                "Device Record information\n\n"
                "Device record  : No information (i.e. never created a configuration, use above 'Synchronise Device' "
                "and after this 'Start OndaroConfig' and create record settings.)\n\n"
                "Editor information\n\n";
            // The location's own information is there, so the configuration program stays enabled,
            // while start/stop and export do not.
            QTest::newRow("new location") << folder(&device, nullptr, nullptr) << 3 << QString() << expected
                                          << QList<StructInfoPiece>{{Kind::Error, "Unexpected data in file!"},
                                                                    {Kind::Warning, "Edit location 4"},
                                                                    {Kind::Warning, "No SDR present"},
                                                                    {Kind::Warning, "No information"}}
                                          << false << true << false;
        }
    }

    void locations()
    {
        QFETCH(QString, dir);
        QFETCH(int, runState);
        QFETCH(QString, exportText);
        QFETCH(QString, expected);
        QFETCH(QList<StructInfoPiece>, pieces);
        QFETCH(bool, startStop);
        QFETCH(bool, configProgram);
        QFETCH(bool, exportMenu);
        CDeviceInfoText text;
        // Builds all three blocks from the folder's files, using the address, run state and export
        // text given.
        text.Raw_Info_Device("10.0.0.7:50394", dir, uint8_t(runState), exportText);
        QCOMPARE(text.PlainText(), expected);
        QCOMPARE(emphasised(text), pieces);
        // The text must open with the first heading, whatever the row.
        QCOMPARE(text.Pieces().first(), (StructInfoPiece{Kind::Heading, "Device information"}));
        QCOMPARE(text.StartStopEnabled(), startStop);
        QCOMPARE(text.ConfigProgramEnabled(), configProgram);
        QCOMPARE(text.ExportEnabled(), exportMenu);
    }

    // options sets the capability bits. With 0x103, bits 0 and 1 print by name (dBm, Join) and
    // 0x100 prints as Unknown. With 0xFF all eight names print.
    void receiverBlock_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("receivers");
        QTest::addColumn<int>("streams");
        QTest::addColumn<int>("gainHigh");
        QTest::addColumn<QString>("tail");
        const QString freq = "SDR info       : RtlSdr: 9 (Generic RTL2832U)\n   Frequency   : 24MHz to 1.766GHz\n";
        QTest::newRow("unknown bits") << 0x103 << 1 << 1 << 28
                                      << freq + "   Option      : dBm,Join, Unknown 0x100\n   Gain        : 0 - 49 dB\n";
        QTest::newRow("all known") << 0xFF << 1 << 1 << 28
                                   << freq + "   Option      : dBm,Join,HDR,Aligned,Alignment old,GPS aligned,"
                                             "Temperature,Slow FFT\n   Gain        : 0 - 49 dB\n";
        QTest::newRow("no options") << 0 << 1 << 1 << 28 << freq + "   Option      :\n   Gain        : 0 - 49 dB\n";
        QTest::newRow("two streams") << 1 << 1 << 2 << 28
                                     << freq + "   Option      : dBm\n   Receiver    : 1   Streams     :  2"
                                               "Stream BW: 2.4MHz   Gain        : 0 - 49 dB\n";
        QTest::newRow("two receivers") << 1 << 2 << 1 << 28
                                       << freq + "   Option      : dBm\n   Receiver    : 2   Streams     :  1"
                                                 "   Gain        : 0 - 49 dB\n";
        QTest::newRow("gain range") << 1 << 1 << 1 << 32 << freq + "   Option      : dBm\n   Gain        : 0 - 32\n";
        // GainTable[5] is set to -128 at the end of the test, so a range ending at 5 is printed
        // without dB.
        QTest::newRow("no gain table") << 1 << 1 << 1 << 5 << freq + "   Option      : dBm\n   Gain        : 0 - 5\n";
        // A GainHigh of -32768 drops the Gain line completely.
        QTest::newRow("no gain") << 1 << 1 << 1 << -32768 << freq + "   Option      : dBm\n";
    }

    void receiverBlock()
    {
        QFETCH(int, options);
        QFETCH(int, receivers);
        QFETCH(int, streams);
        QFETCH(int, gainHigh);
        QFETCH(QString, tail);
        // Starts from the standard receiver and overrides only the fields under test.
        StructSdrInfo s = rtlSdr("9");
        s.Capabilities = uint16_t(options);
        s.ReceiverCount = uint8_t(receivers);
        s.StreamCount = uint8_t(streams);
        s.StreamBandwidth = 24;
        s.GainHigh = int16_t(gainHigh);
        // Applies to every row, but changes the text only when GainHigh is 5.
        s.GainTable[5] = -128;
        QCOMPARE(CDeviceInfoText::Raw_Info_Sdr(s), tail);
    }
};

QTEST_MAIN(TstDeviceInfoText)
#include "tst_deviceinfotext.moc"
