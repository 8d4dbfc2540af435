// Configuration files: own magic, configuration kinds only.
#include <QtTest>

#include "helper_records.h"
#include "ondarofileformat.h"
#include "testenv.h"

class TstConfigFile : public QObject
{
    Q_OBJECT
private slots:
    void refusesDataRecords()
    {
        const QString p = TestEnv::root() + "/record.velcfg";
        COndaroConfig f;
        // The writer opens with a header record, then refuses measurements, events and debug
        // events with MonitorFile_DataRefused and an error text.
        QCOMPARE(f.Write_Open(p, Sample::header().Header, 0), QString());
        QString err;
        QCOMPARE(f.Write_Record(Sample::measurement(1), &err), uint8_t(MonitorFile_DataRefused));
        QCOMPARE(err, QString("Can not write data: Error unsupported data!"));
        QCOMPARE(f.Write_Event(Sample::event(1).Event, &err), uint8_t(MonitorFile_DataRefused));
        QCOMPARE(f.Write_EventDebug(Sample::event(1).Event, &err), uint8_t(MonitorFile_DataRefused));
        int written = 0;
        // Only kinds from MonitorRecord_RecordCfg to MonitorRecord_AssignEvent are written here,
        // and each must return 0.
        for (const StructMonitorRecord &r : Sample::allKinds()) {
            if (r.RecordKind < MonitorRecord_RecordCfg || r.RecordKind > MonitorRecord_AssignEvent)
                continue;
            QCOMPARE(f.Write_Record(r, &err), uint8_t(0));
            ++written;
        }
        QCOMPARE(f.Write_Close(nullptr), uint8_t(0));

        QFile raw(p);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        // The file starts with 28 bytes: the 27-character magic followed by the literal's closing
        // zero.
        QCOMPARE(raw.read(28), QByteArray("MONITORCFGFORMAT_V1________", 28));

        COndaroConfig r;
        QCOMPARE(r.Read_Open(p, nullptr, 0), QString());
        StructMonitorRecord rec;
        int read = 0;
        // Reading stops at the first nonzero result. The count must match the records written, and
        // the last error text reports end of file.
        while (r.Read_Record(&rec, &err) == 0)
            ++read;
        QCOMPARE(read, written);
        QCOMPARE(err, QString("Can not read data: End of File (EOF)!"));

        COndaroFileFormat data;
        // The data-file reader does not accept the configuration magic.
        QCOMPARE(data.Read_Open(p, nullptr, 0), QString("Can not open File: No supported fileformat!"));
    }

    void skipsDataRecordsSilently()
    {
        const QString p = TestEnv::root() + "/mixed.velcfg";
        const QList<QByteArray> blocks = {Sample::encode(Sample::recordCfg(2)), Sample::encode(Sample::measurement(1)),
                                          Sample::encode(Sample::event(1)), Sample::encode(Sample::assignRecord()),
                                          Sample::encode(Sample::event(2, 0, true))};
        // The image is built by hand with the configuration magic, so data blocks reach a
        // configuration file that the writer would refuse.
        QVERIFY(Sample::writeFile(p, Sample::fileImage(blocks, COndaroFileFormat::kConfigMagic)));
        COndaroConfig f;
        QCOMPARE(f.Read_Open(p, nullptr, 0), QString());
        StructMonitorRecord rec;
        QList<int> kinds;
        QString err;
        uint8_t res;
        while ((res = f.Read_Record(&rec, &err)) == 0)
            kinds << rec.RecordKind;
        // The measurement and both events are skipped without an error, and only the two
        // configuration kinds come back. No warning other than MonitorWarning_EndOfData is set.
        QCOMPARE(kinds, (QList<int>{MonitorRecord_RecordCfg, MonitorRecord_AssignRecord}));
        QCOMPARE(res, uint8_t(MonitorFile_EndOfFile));
        QCOMPARE(f.Read_GetWarnings() & ~uint64_t(MonitorWarning_EndOfData), uint64_t(0));
        // A result file is not a configuration file.
        const QString mf = TestEnv::root() + "/result.mf";
        QVERIFY(Sample::writeFile(mf, Sample::fileImage({})));
        // A failed Read_Open leaves the reader closed, although it had a file open before, so the
        // next Read_Record reports MonitorFile_NotOpen.
        QCOMPARE(f.Read_Open(mf, nullptr, 0), QString("Can not open File: No supported fileformat!"));
        QCOMPARE(f.Read_Record(&rec, &err), uint8_t(MonitorFile_NotOpen));
        QCOMPARE(err, QString("Can not read data: File not open"));
    }
};

QTEST_GUILESS_MAIN(TstConfigFile)
#include "tst_configfile.moc"
