// Monitor file writer and reader: layout, flushing, options, damaged files, follow modes.
#include <QtTest>
#include <sys/stat.h>

#include "helper_records.h"
#include "ondarofileformat.h"
#include "testenv.h"

namespace {
// Every test file lives under the shared test root.
QString path(const QString &name) { return TestEnv::root() + QLatin1Char('/') + name; }
qint64 fileSize(const QString &p) { return QFileInfo(p).size(); }

StructMonitorFileHeader headerAt(int64_t time)
{
    return Sample::header("Test location", time).Header;
}

// Reads every record; returns the ids (AssignEventNr of events, else kind * 1000) and the final result.
QList<uint> readAll(COndaroFileFormat &f, uint8_t *last, int limit = 100000)
{
    QList<uint> ids;
    StructMonitorRecord rec;
    for (int i = 0; i < limit; ++i) {
        const uint8_t r = f.Read_Record(&rec, nullptr);
        if (r != MonitorFile_Ok) {
            *last = r;
            return ids;
        }
        // Events are told apart by their number, while other records show only their kind, so kind
        // 9 reads as 9000.
        ids << (rec.RecordKind == MonitorRecord_Event ? rec.Event.AssignEventNr : rec.RecordKind * 1000u);
    }
    *last = 255;
    return ids;
}

QByteArray ev(uint id) { return Sample::encode(Sample::event(id)); }

// Identity "compression", enough to carry containers through the hooks.
uint8_t copyHook(void *user, const uint8_t *src, uint32_t len, uint8_t *dst, uint32_t *dstLen)
{
    // Counts each call through the user pointer, so a test can check how many containers were
    // packed.
    ++*static_cast<int *>(user);
    // Returning 0 reports that the output does not fit the space offered.
    if (len > *dstLen)
        return 0;
    std::memcpy(dst, src, len);
    *dstLen = len;
    return 1;
}

// A file whose reads fail once armed, as a disk with a bad sector would.
class FailingFile : public QFile
{
public:
    using QFile::QFile;
    bool failing = false;

protected:
    // Returning -1 from readData makes the QIODevice report a read error rather than the end of
    // the data.
    qint64 readData(char *data, qint64 maxlen) override { return failing ? -1 : QFile::readData(data, maxlen); }
};

class ProbeFileFormat : public COndaroFileFormat
{
public:
    FailingFile *swapInFailingFile()
    {
        // The file is opened unbuffered, so once failing is set, every read reaches readData
        // instead of being served from QFile's own buffer.
        auto *f = new FailingFile(m_Read.File->fileName());
        f->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        // Starting at the old position means the reader carries on exactly where its own file
        // stood.
        f->seek(m_Read.File->pos());
        // The probe now owns the replacement, and the old file is deleted in its place.
        delete m_Read.File;
        m_Read.File = f;
        return f;
    }
};
}

Q_DECLARE_METATYPE(QList<uint>)

class TstMonitorFile : public QObject
{
    Q_OBJECT
private slots:
    // ---- writing -------------------------------------------------------------------------
    void newFileHoldsMagicAndHeader()
    {
        const QString p = path("new.mf");
        COndaroFileFormat f;
        QCOMPARE(f.Write_Open(p, headerAt(1000), 0), QString());
        QCOMPARE(f.Write_FileName(), p);
        QCOMPARE(fileSize(p), 330);
        QFile file(p);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(40);
        // The 27-character literal plus its terminating NUL fills the 28-byte magic.
        QCOMPARE(head.left(28), QByteArray("MONITORFILEFORMAT_V1_______", 28));
        QCOMPARE(head.mid(28, 6).toHex(), QByteArray("0000012e0800"));
        QCOMPARE(f.Write_Close(nullptr), uint8_t(0));
        // The second close must still return 0 and leave the size unchanged.
        QCOMPARE(f.Write_Close(nullptr), uint8_t(0)); // closing twice is harmless
        QCOMPARE(fileSize(p), 330);
    }

    void everyKindRoundTripsThroughAFile()
    {
        const QString p = path("all.mf");
        const QList<StructMonitorRecord> all = Sample::allKinds();
        COndaroFileFormat w;
        const StructMonitorFileHeader h = all.first().Header;
        QCOMPARE(w.Write_Open(p, h, 0), QString());
        QString err = "x";
        // The header record can only go in through Write_Open, so Write_Record refuses it and the
        // loops start at index 1.
        QCOMPARE(w.Write_Record(all.first(), &err), uint8_t(MonitorFile_DataRefused)); // header kind
        QCOMPARE(err, QString("Can not write data: Error unsupported data!"));
        for (int i = 1; i < all.size(); ++i) {
            QCOMPARE(w.Write_Record(all[i], &err), uint8_t(0));
            QCOMPARE(err, QString());
        }
        QCOMPARE(w.Write_Close(&err), uint8_t(0));

        COndaroFileFormat r;
        StructMonitorFileHeader back;
        QCOMPARE(r.Read_Open(p, &back, 0), QString());
        QCOMPARE(r.Read_FileName(), p);
        // The header comes back byte for byte, padding included.
        QVERIFY(std::memcmp(&back, &h, sizeof h) == 0);
        StructMonitorRecord rec;
        for (int i = 1; i < all.size(); ++i) {
            QCOMPARE(r.Read_Record(&rec, &err), uint8_t(0));
            QCOMPARE(rec.RecordKind, all[i].RecordKind);
            QCOMPARE(Sample::encode(rec), Sample::encode(all[i]));
        }
        QCOMPARE(r.Read_Record(&rec, &err), uint8_t(MonitorFile_EndOfFile));
        QCOMPARE(err, QString("Can not read data: End of File (EOF)!"));
        QCOMPARE(r.Read_GetWarnings(), uint64_t(MonitorWarning_EndOfData));
        // After Read_Close the reader reports NotOpen, and its warnings are cleared to 0.
        r.Read_Close();
        QCOMPARE(r.Read_Record(&rec, &err), uint8_t(MonitorFile_NotOpen));
        QCOMPARE(err, QString("Can not read data: File not open"));
        QCOMPARE(r.Read_GetWarnings(), uint64_t(0));
    }

    void writeWithoutFile()
    {
        COndaroFileFormat f;
        QString err;
        QCOMPARE(f.Write_Event(Sample::event(1).Event, &err), uint8_t(MonitorFile_NotOpen));
        QCOMPARE(err, QString("Can not write data: File not open"));
        // Options 1 and 2 need an open file. Option 3 is refused as unsupported even without one,
        // so the support check comes first.
        QCOMPARE(f.Write_SetOption(1, 5), QString("Can not write data: File not open"));
        QCOMPARE(f.Write_SetOption(2, 5), QString("Can not write data: File not open"));
        QCOMPARE(f.Write_SetOption(3, 5), QString("Option: is not supported!"));
        QCOMPARE(f.Write_GetOptions(), 0);
    }

    void openFailsInMissingFolder()
    {
        const QString p = path("no/such/folder/x.mf");
        COndaroFileFormat f;
        const QString err = f.Write_Open(p, headerAt(0), 0);
        // The message names the path in quotes at its end, so the folder that failed can be seen
        // in a log.
        QVERIFY2(err.startsWith("Can not open File: "), qPrintable(err));
        QVERIFY2(err.endsWith(QStringLiteral(" '%1'").arg(p)), qPrintable(err));
        QCOMPARE(f.Write_FileName(), QString());
        QCOMPARE(f.Write_Event(Sample::event(1).Event, nullptr), uint8_t(MonitorFile_NotOpen));
    }

    void periodicFlushByRecordTime()
    {
        const QString p = path("periodic.mf");
        const int64_t t = 1700000000;
        COndaroFileFormat f;
        QCOMPARE(f.Write_Open(p, headerAt(t), MonitorFileOption_Periodic), QString());
        // The header time is t. A record at t + 4 stays buffered, and the one at t + 5 triggers
        // the flush, writing both records of 120 bytes each.
        QCOMPARE(f.Write_Measurement(Sample::measurement(1, 16, t + 4).Measurement, nullptr), uint8_t(0));
        QCOMPARE(fileSize(p), 330);
        QCOMPARE(f.Write_Measurement(Sample::measurement(1, 16, t + 5).Measurement, nullptr), uint8_t(0));
        const qint64 flushed = fileSize(p);
        QCOMPARE(flushed, 330 + 2 * 120);
        // Next flush is due at t + 10: an event counts by its end, not its start.
        StructMonitorRecord e = Sample::event(1, t + 9);
        e.Event.EventStart = t + 100;
        QCOMPARE(f.Write_Event(e.Event, nullptr), uint8_t(0));
        QCOMPARE(fileSize(p), flushed);
        QCOMPARE(f.Write_EventDebug(Sample::event(2, t + 10).Event, nullptr), uint8_t(0));
        QVERIFY(fileSize(p) > flushed);
        // Switching the periodic flush off.
        QCOMPARE(f.Write_SetOption(1, 0), QString());
        // Option 1 maps to bit 1 of Write_GetOptions, and option 2 maps to bit 2 while its value
        // is non-zero.
        QCOMPARE(f.Write_GetOptions() & 1, 0);
        const qint64 now = fileSize(p);
        // With the periodic flush off, even a record far past the due time stays in the buffer.
        QCOMPARE(f.Write_Event(Sample::event(3, t + 1000).Event, nullptr), uint8_t(0));
        QCOMPARE(fileSize(p), now);
        QCOMPARE(f.Write_SetOption(2, 1000), QString());
        QCOMPARE(f.Write_GetOptions() & 2, 2);
        QCOMPARE(f.Write_SetOption(2, 0), QString());
        QCOMPARE(f.Write_GetOptions() & 2, 0);
        f.Write_Close(nullptr);
        // Close writes whatever is still buffered.
        QVERIFY(fileSize(p) > now);
    }

    void refusedRecordKeepsFileUsable()
    {
        const QString p = path("refused.mf");
        COndaroFileFormat f;
        QCOMPARE(f.Write_Open(p, headerAt(0), 0), QString());
        StructMonitorRecord big = Sample::measurement(1, 16);
        // The writer refuses a spectrum of 5000 bins and leaves the file as it was.
        big.Measurement.Spectrum.BinCount = 5000;
        QString err;
        QCOMPARE(f.Write_Measurement(big.Measurement, &err), uint8_t(MonitorFile_DataRefused));
        QCOMPARE(err, QString("Can not write data: Error in data valaue!"));
        QCOMPARE(fileSize(p), 330);
        // With records buffered, they go to disk first and the record is tried once more.
        QCOMPARE(f.Write_Event(Sample::event(1).Event, nullptr), uint8_t(0));
        QCOMPARE(f.Write_Measurement(big.Measurement, &err), uint8_t(MonitorFile_DataRefused));
        QVERIFY(fileSize(p) > 330);
        StructMonitorRecord bad = Sample::measurement(1);
        // An unknown measure type is refused with a different message than a bad value.
        bad.Measurement.MeasureType = 9;
        QCOMPARE(f.Write_Measurement(bad.Measurement, &err), uint8_t(MonitorFile_DataRefused));
        QCOMPARE(err, QString("Can not write data: Error unsupported data!"));
        QCOMPARE(f.Write_Event(Sample::event(2).Event, &err), uint8_t(0));
        QCOMPARE(f.Write_Close(&err), uint8_t(0));
        COndaroFileFormat r;
        QCOMPARE(r.Read_Open(p, nullptr, 0), QString());
        uint8_t last;
        // Only the two events reach the file, so the refused records left nothing behind.
        QCOMPARE(readAll(r, &last), (QList<uint>{1, 2}));
    }

    void recordThatDidNotFitKeepsItsKind()
    {
        const QString p = path("full.mf");
        COndaroFileFormat f;
        QCOMPARE(f.Write_Open(p, headerAt(0), 0), QString());
        // Each measurement of 4096 bins takes 4200 bytes on disk, so 62 of them give 260400 bytes.
        for (int i = 0; i < 62; ++i)
            QCOMPARE(f.Write_Measurement(Sample::measurement(1, 4096).Measurement, nullptr), uint8_t(0));
        QCOMPARE(f.Write_Measurement(Sample::measurement(6, 100).Measurement, nullptr), uint8_t(0));
        QCOMPARE(fileSize(p), 330); // 261936 bytes wait in the buffer
        // This record does not fit the buffer. The buffer goes to disk first, adding 62 × 4200 +
        // 1136 bytes to the 330 after open.
        QCOMPARE(f.Write_EventDebug(Sample::event(7, 0, true, 500).Event, nullptr), uint8_t(0));
        QCOMPARE(fileSize(p), 330 + 62 * 4200 + 1136);
        f.Write_Close(nullptr);
        COndaroFileFormat r;
        QCOMPARE(r.Read_Open(p, nullptr, 0), QString());
        uint8_t last;
        const QList<uint> ids = readAll(r, &last);
        // 62 + 1 + 1 records come back, and the last has kind 9, the kind of the record that
        // overflowed the buffer.
        QCOMPARE(ids.size(), 64);
        QCOMPARE(ids.last(), 9000u);
    }

    void compressedContainers()
    {
        const QString p = path("packed.mf");
        {
            COndaroFileFormat f;
            QCOMPARE(f.Write_Open(p, headerAt(0), MonitorFileOption_Compress), QString());
            QCOMPARE(f.Write_Event(Sample::event(1).Event, nullptr), uint8_t(0));
            QString err;
            // Compression without hooks fails only at close, when the container is packed.
            QCOMPARE(f.Write_Close(&err), uint8_t(MonitorFile_CompressFailed));
            QCOMPARE(err, QString("Option: Compression is not supported!"));
        }
        int calls = 0;
        COndaroFileFormat f;
        f.Set_Compression(&calls, copyHook, copyHook);
        QCOMPARE(f.Write_Open(p, headerAt(0), MonitorFileOption_Compress), QString());
        for (uint i = 1; i <= 3; ++i)
            QCOMPARE(f.Write_Event(Sample::event(i).Event, nullptr), uint8_t(0));
        QCOMPARE(f.Write_Close(nullptr), uint8_t(0));
        // One call to the hook means all three events went into a single container at close.
        QCOMPARE(calls, 1);
        uint8_t last;
        // The same object reads the file back, so its unpacking hook opens the container.
        QVERIFY(f.Read_Open(p, nullptr, 0).isEmpty());
        QCOMPARE(readAll(f, &last), (QList<uint>{1, 2, 3}));
        QCOMPARE(f.Read_GetWarnings(), uint64_t(MonitorWarning_EndOfData));
        // Without an unpacking hook the container is skipped whole.
        COndaroFileFormat plain;
        QVERIFY(plain.Read_Open(p, nullptr, 0).isEmpty());
        QCOMPARE(readAll(plain, &last), QList<uint>());
        QVERIFY(plain.Read_GetWarnings() & MonitorWarning_Corrupt);
    }

    // ---- reading -------------------------------------------------------------------------
    void openErrors_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<int>("options");
        QTest::addColumn<QString>("error");
        const QByteArray magic(COndaroFileFormat::kDataMagic, 28);
        // Twenty bytes cannot hold the magic, so the open itself fails.
        QTest::newRow("short") << magic.left(20) << 0 << "Can not open File: File open failed!";
        QTest::newRow("wrong magic") << QByteArray(28, 'M') << 0 << "Can not open File: No supported fileformat!";
        // With follow set, a file that holds only the magic is refused as well.
        QTest::newRow("magic only, follow") << magic << 1 << "Can not open File: File open failed!";
        // The header block must come first; an event ahead of it makes the format unsupported.
        QTest::newRow("no header first") << magic + ev(1) + Sample::encode(Sample::header()) << 0
                                         << "Can not open File: No supported fileformat!";
        QTest::newRow("configuration file") << Sample::fileImage({}, COndaroFileFormat::kConfigMagic) << 0
                                            << "Can not open File: No supported fileformat!";
    }
    void openErrors()
    {
        QFETCH(QByteArray, image);
        QFETCH(int, options);
        QFETCH(QString, error);
        const QString p = path("bad.mf");
        QVERIFY(Sample::writeFile(p, image));
        COndaroFileFormat f;
        QCOMPARE(f.Read_Open(p, nullptr, options), error);
        StructMonitorRecord rec;
        QCOMPARE(f.Read_Record(&rec, nullptr), uint8_t(MonitorFile_NotOpen));
        // After a failed open, no options stay set, and reading reports NotOpen.
        QCOMPARE(f.Read_GetOptions(), 0);
    }

    void openMissingFile()
    {
        COndaroFileFormat f;
        const QString err = f.Read_Open(path("missing.mf"), nullptr, 0);
        QVERIFY2(err.startsWith("Can not open File: ") && err.endsWith("!"), qPrintable(err));
        // Option 1 is a writer option; the reader refuses it.
        QCOMPARE(f.Read_SetOption(1, 1), QString("Option: is not supported!"));
        // Read_GetProgress gives -1.0 while no file is open.
        QCOMPARE(f.Read_GetProgress(), -1.0);
    }

    // A FIFO named like a monitor file would block the open until a writer comes (for ever);
    // a folder is no file either. Both are refused at once, in every mode.
    void openNotARegularFile_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::addColumn<int>("options");
        for (int options : {0, 1, 2}) {
            QTest::newRow(qPrintable(QString("fifo, options %1").arg(options))) << true << options;
            QTest::newRow(qPrintable(QString("folder, options %1").arg(options))) << false << options;
        }
    }
    void openNotARegularFile()
    {
        QFETCH(bool, fifo);
        QFETCH(int, options);
        const QString name = path(QString("special_%1_%2.mf").arg(fifo).arg(options));
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkpath(name));
        COndaroFileFormat f;
        StructMonitorFileHeader h;
        QCOMPARE(f.Read_Open(name, &h, options), QString("Can not open File: Not a regular file!"));
        QCOMPARE(f.Read_GetOptions(), 0);
        QCOMPARE(f.Read_FileName(), QString());
    }

    // Damaged files: the reader skips what is broken and returns every intact record.
    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<QList<uint>>("ids");
        QTest::addColumn<uint>("warnings");
        auto img = [](const QList<QByteArray> &b) { return Sample::fileImage(b); };
        QByteArray flipped = ev(2);
        flipped[40] = char(flipped[40] ^ 0x10);
        QByteArray longer = ev(2);
        longer[2] = char(longer[2] + 3); // length claims 768 bytes more
        QByteArray falseHeader(10, 0);
        falseHeader[1] = 0x01; // 100000-odd bytes of "payload"
        falseHeader[2] = char(0x86);
        falseHeader[3] = char(0xA0);
        falseHeader[4] = 26;
        // The payload is edited after stripping the 10-byte block header and is then framed anew,
        // so the damage lies in content the decoder must judge rather than in the framing.
        QByteArray badRun = Sample::encode(Sample::assignRecord());
        badRun[10 + 32] = 4;
        badRun = Sample::frame(24, 0, badRun.mid(10));
        // Intact blocks whose measure type or event type byte belongs to another block type.
        QByteArray spectrumSaysCarrier = Sample::encode(Sample::measurement(MeasureType_SpectrumAvg, 16)).mid(10);
        // Changes only the measure type inside an otherwise intact spectrum payload, which is then
        // framed again.
        spectrumSaysCarrier[61] = char(MeasureType_Carrier);
        spectrumSaysCarrier = Sample::frame(MonitorBlock_MeasureSpectrum, 0, spectrumSaysCarrier);
        QByteArray noiseSaysPower = Sample::encode(Sample::eventCfg(EventType_Noise)).mid(10);
        noiseSaysPower[136] = char(EventType_Power);
        noiseSaysPower = Sample::frame(MonitorBlock_EventCfgNoise, 0, noiseSaysPower);
        QByteArray extended = Sample::frame(8, 0, QByteArray(40, 1));
        extended[4] = char(255);
        // A container that holds another container as its second block.
        const QByteArray nested = Sample::frame(0, 0, ev(2) + Sample::frame(0, 0, ev(3)) + ev(4));
        const uint endOk = MonitorWarning_EndOfData;
        const uint corrupt = MonitorWarning_Corrupt;
        for (bool follow : {false, true}) {
            const char *m = follow ? " (follow)" : "";
            QTest::newRow(qPrintable(QString("intact%1").arg(m)))
                << img({ev(1), ev(2), ev(3)}) << follow << QList<uint>{1, 2, 3} << (follow ? 0u : endOk);
            QTest::newRow(qPrintable(QString("flipped payload byte%1").arg(m)))
                << img({ev(1), flipped, ev(3)}) << follow << QList<uint>{1, 3} << (corrupt | (follow ? 0u : endOk));
            QTest::newRow(qPrintable(QString("flipped length byte%1").arg(m)))
                << img({ev(1), longer, ev(3), ev(4)}) << follow << QList<uint>{1, 3, 4}
                << (corrupt | (follow ? 0u : endOk));
            QTest::newRow(qPrintable(QString("zero run%1").arg(m)))
                << img({ev(1), QByteArray(300, 0), ev(2)}) << follow << QList<uint>{1, 2}
                << (corrupt | (follow ? 0u : endOk));
            QTest::newRow(qPrintable(QString("garbage between blocks%1").arg(m)))
                << img({ev(1), QByteArray("\xff\x13garbage\x00\x00\x01", 12), ev(2)}) << follow
                << QList<uint>{1, 2} << (corrupt | (follow ? 0u : endOk));
            QTest::newRow(qPrintable(QString("container in container%1").arg(m)))
                << img({ev(1), nested, ev(5)}) << follow << QList<uint>{1, 2, 5}
                << (uint(MonitorWarning_Skipped) | (follow ? 0u : endOk));
            QTest::newRow(qPrintable(QString("false header near the end%1").arg(m)))
                << img({ev(1), falseHeader, ev(2), ev(3)}) << follow << QList<uint>{1, 2, 3}
                << (corrupt | (follow ? 0u : endOk));
            QTest::newRow(qPrintable(QString("resync meets false header%1").arg(m)))
                << img({ev(1), QByteArray(5, char(0xFF)), falseHeader, ev(2), ev(3)}) << follow
                << QList<uint>{1, 2, 3} << (corrupt | (follow ? 0u : endOk));
            QTest::newRow(qPrintable(QString("payload its decoder refuses%1").arg(m)))
                << img({ev(1), badRun, ev(2)}) << follow << QList<uint>{1, 2} << (corrupt | (follow ? 0u : endOk));
            QTest::newRow(qPrintable(QString("spectrum block whose type says carrier%1").arg(m)))
                << img({ev(1), spectrumSaysCarrier, ev(2)}) << follow << QList<uint>{1, 2}
                << (corrupt | (follow ? 0u : endOk));
            QTest::newRow(qPrintable(QString("event configuration block whose type says another%1").arg(m)))
                << img({ev(1), noiseSaysPower, ev(2)}) << follow << QList<uint>{1, 2}
                << (corrupt | (follow ? 0u : endOk));
            QTest::newRow(qPrintable(QString("extended header%1").arg(m)))
                << img({ev(1), extended, ev(2)}) << follow << QList<uint>{1, 2} << (corrupt | (follow ? 0u : endOk));
            QTest::newRow(qPrintable(QString("cut tail%1").arg(m)))
                << img({ev(1), ev(2), ev(3).left(50)}) << follow << QList<uint>{1, 2} << (follow ? 0u : corrupt);
            // Fewer bytes than a block header at the end: the same loss, the same flag.
            QTest::newRow(qPrintable(QString("cut within the block header%1").arg(m)))
                << img({ev(1), ev(2), ev(3).left(5)}) << follow << QList<uint>{1, 2} << (follow ? 0u : corrupt);
        }
    }
    void damagedFiles()
    {
        QFETCH(QByteArray, image);
        QFETCH(bool, follow);
        QFETCH(QList<uint>, ids);
        QFETCH(uint, warnings);
        const QString p = path("damaged.mf");
        QVERIFY(Sample::writeFile(p, image));
        COndaroFileFormat f;
        QCOMPARE(f.Read_Open(p, nullptr, follow ? MonitorFileOption_Follow : 0), QString());
        uint8_t last = 0;
        QCOMPARE(readAll(f, &last), ids);
        // Every image ends in NoNewData when following and in EndOfFile otherwise, whatever damage
        // came before.
        QCOMPARE(last, uint8_t(follow ? MonitorFile_NoNewData : MonitorFile_EndOfFile));
        QCOMPARE(f.Read_GetWarnings(), uint64_t(warnings));
        // Asking again changes nothing.
        StructMonitorRecord rec;
        QCOMPARE(f.Read_Record(&rec, nullptr), last);
    }

    void followGrowingFile()
    {
        const QString p = path("grow.mf");
        const QByteArray third = ev(3);
        // Only 30 bytes of the third block are written at first, so it must wait for the rest.
        QVERIFY(Sample::writeFile(p, Sample::fileImage({ev(1), ev(2), third.left(30)})));
        COndaroFileFormat f;
        QCOMPARE(f.Read_Open(p, nullptr, MonitorFileOption_Follow), QString());
        QCOMPARE(f.Read_GetOptions(), 1);
        uint8_t last;
        QCOMPARE(readAll(f, &last), (QList<uint>{1, 2}));
        QString err;
        StructMonitorRecord rec;
        QCOMPARE(f.Read_Record(&rec, &err), uint8_t(MonitorFile_NoNewData));
        QCOMPARE(err, QString("Can not read data: No new data yet!"));
        QVERIFY(Sample::appendFile(p, third.mid(30) + ev(4)));
        // Once completed, the partial block is read whole, with no warning left behind.
        QCOMPARE(readAll(f, &last), (QList<uint>{3, 4}));
        QCOMPARE(last, uint8_t(MonitorFile_NoNewData));
        QCOMPARE(f.Read_GetWarnings(), uint64_t(0));
    }

    void reopenModeClosesWhileIdle()
    {
        const QString p = path("reopen.mf");
        QVERIFY(Sample::writeFile(p, Sample::fileImage({ev(1)})));
        COndaroFileFormat f;
        QCOMPARE(f.Read_Open(p, nullptr, MonitorFileOption_Reopen), QString());
        StructMonitorRecord rec;
        QCOMPARE(f.Read_Record(&rec, nullptr), uint8_t(0));
        QCOMPARE(f.Read_Record(&rec, nullptr), uint8_t(MonitorFile_NoNewData)); // the file is closed now
        QVERIFY(Sample::appendFile(p, ev(2)));
        for (int call = 2; call <= 14; ++call)
            QCOMPARE(f.Read_Record(&rec, nullptr), uint8_t(MonitorFile_NoNewData));
        QCOMPARE(f.Read_Record(&rec, nullptr), uint8_t(0)); // opened again at call 14, read at 15
        QCOMPARE(rec.Event.AssignEventNr, 2u);
    }

    void progress()
    {
        const QString p = path("progress.mf");
        QList<QByteArray> blocks;
        for (int i = 0; i < 124; ++i)
            blocks << Sample::encode(Sample::measurement(1, 4096));
        blocks << Sample::encode(Sample::measurement(1, 3110));
        const QByteArray image = Sample::fileImage(blocks);
        // The file is exactly twice 28 + 262144 bytes, so the 50.0 reported right after open is an
        // exact half.
        QCOMPARE(image.size(), 2 * (28 + 262144));
        QVERIFY(Sample::writeFile(p, image));
        COndaroFileFormat f;
        QCOMPARE(f.Read_Open(p, nullptr, 0), QString());
        QCOMPARE(f.Read_GetProgress(), 50.0);
        uint8_t last;
        QCOMPARE(readAll(f, &last).size(), 125);
        // After the last record, the progress has reached the full 100.0.
        QCOMPARE(f.Read_GetProgress(), 100.0);
    }

    void readFailureIsNotEndOfFile_data()
    {
        QTest::addColumn<int>("options");
        QTest::newRow("plain") << 0;
        QTest::newRow("follow") << 1;
    }
    void readFailureIsNotEndOfFile()
    {
        QFETCH(int, options);
        const QString p = path("failing.mf");
        QVERIFY(Sample::writeFile(p, Sample::fileImage({ev(1), ev(2)})));
        ProbeFileFormat f;
        QCOMPARE(f.Read_Open(p, nullptr, options), QString());
        // From here on, every disk read fails.
        f.swapInFailingFile()->failing = true;
        uint8_t last;
        // The two events were already in the reader's buffer before the swap.
        QCOMPARE(readAll(f, &last), (QList<uint>{1, 2})); // those were buffered already
        QCOMPARE(last, uint8_t(MonitorFile_ReadFailed));
        QString err;
        StructMonitorRecord rec;
        QCOMPARE(f.Read_Record(&rec, &err), uint8_t(MonitorFile_ReadFailed));
        QCOMPARE(err, QString("Can not read data: Read from disk failed!"));
        // A failed read must not pass for the end of the data, so EndOfData stays clear.
        QCOMPARE(f.Read_GetWarnings() & MonitorWarning_EndOfData, uint64_t(0));
    }

    // A reader in this process follows a file that another process is still writing.
    void followAcrossProcesses()
    {
        const QString p = path("live.mf");
        QProcess writer;
        // The helper answers "open" once the file exists, "written N 0" after each "write N", and
        // "closed" after "quit".
        writer.start(QCoreApplication::applicationDirPath() + "/monitorfile_writer", {p});
        QVERIFY(writer.waitForStarted(30000));
        // Waits up to 30 seconds for each chunk of output and checks only how the next line
        // starts.
        auto expectLine = [&writer](const QByteArray &start) {
            while (!writer.canReadLine())
                if (!writer.waitForReadyRead(30000))
                    return false;
            return writer.readLine().startsWith(start);
        };
        QVERIFY(expectLine("open"));
        COndaroFileFormat f;
        QCOMPARE(f.Read_Open(p, nullptr, MonitorFileOption_Follow), QString());
        StructMonitorRecord rec;
        // The file holds no record yet, so a following reader waits rather than failing.
        QCOMPARE(f.Read_Record(&rec, nullptr), uint8_t(MonitorFile_NoNewData));
        for (uint id = 1; id <= 5; ++id) {
            writer.write(QByteArray("write ") + QByteArray::number(id) + "\n");
            QVERIFY(expectLine("written " + QByteArray::number(id) + " 0"));
            QCOMPARE(f.Read_Record(&rec, nullptr), uint8_t(0));
            QCOMPARE(rec.Event.AssignEventNr, id);
            QCOMPARE(f.Read_Record(&rec, nullptr), uint8_t(MonitorFile_NoNewData));
        }
        writer.write("quit\n");
        QVERIFY(expectLine("closed"));
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitCode(), 0);
        // Even after the writer has closed and exited, follow mode still answers NoNewData rather
        // than the end of the file.
        QCOMPARE(f.Read_Record(&rec, nullptr), uint8_t(MonitorFile_NoNewData));
        QCOMPARE(f.Read_GetWarnings(), uint64_t(0));
    }
};

QTEST_GUILESS_MAIN(TstMonitorFile)
#include "tst_monitorfile.moc"
