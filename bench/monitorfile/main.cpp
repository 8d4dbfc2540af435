// Writes a monitor file of 20,000 spectrum records of 4,096 bins, reads it back, and prints
// MB/s for writing, for reading with decoding, and for the bare CRC over the same bytes.
// Usage: bench_monitorfile [folder]   (default: the temporary folder)
#include "ondarofileformat.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const QString path = folder + QStringLiteral("/bench_monitorfile.mf");
    const int records = 20000;

    StructMonitorFileHeader header;
    // Zeroing first leaves every field not set below, and the unused bytes of the name buffer, at
    // zero, so records differ only in MeasureTime.
    std::memset(&header, 0, sizeof header);
    header.Version = 1;
    header.CreateTime = 1700000000;
    std::strcpy(header.LocationName, "Bench");
    StructMeasurement m;
    std::memset(&m, 0, sizeof m);
    m.Version = 1;
    m.MeasureType = MeasureType_SpectrumAvg;
    m.RecordType = RecordType_Spectrum;
    m.Spectrum.BinCount = MonitorMaxBins;
    // The bins run from -127 to 127: i * 37 % 255 lies in 0..254, e.g. i = 10 gives 370 % 255 =
    // 115, and 115 - 127 = -12.
    for (uint32_t i = 0; i < MonitorMaxBins; ++i)
        m.Spectrum.Bins[i] = int8_t(int(i * 37 % 255) - 127);

    QElapsedTimer timer;
    COndaroFileFormat writer;
    timer.start();
    if (!writer.Write_Open(path, header, MonitorFileOption_Periodic).isEmpty())
        return 1;
    // MeasureTime goes up by one per record after CreateTime.
    for (int i = 0; i < records; ++i) {
        m.MeasureTime = header.CreateTime + i;
        if (writer.Write_Measurement(m, nullptr) != 0)
            return 1;
    }
    writer.Write_Close(nullptr);
    const double writeSec = timer.nsecsElapsed() / 1e9;
    // The size is read after Write_Close, so it counts the whole file, in decimal megabytes.
    const double mb = QFileInfo(path).size() / 1e6;

    COndaroFileFormat reader;
    // One record buffer is allocated once and reused for every Read_Record call.
    StructMonitorRecord *rec = new StructMonitorRecord;
    timer.restart();
    if (!reader.Read_Open(path, nullptr, 0).isEmpty())
        return 1;
    int read = 0;
    int64_t check = 0;
    // The loop stops at the first non-zero result; the count check below turns a short read into
    // exit code 1.
    while (reader.Read_Record(rec, nullptr) == 0) {
        ++read;
        // Summing one bin per record gives the decoding a printed result; read % 4096 stays inside
        // the 4,096 bins.
        check += rec->Measurement.Spectrum.Bins[read % 4096];
    }
    reader.Read_Close();
    const double readSec = timer.nsecsElapsed() / 1e9;
    if (read != records)
        return 1;

    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    // The file is read into memory before the timer starts, so the CRC timing leaves out disk
    // reads.
    const QByteArray all = f.readAll();
    timer.restart();
    uint32_t crc = 0;
    // The time of three passes is divided by three; XOR-ing the results and printing crc keeps the
    // work from being dropped.
    for (int pass = 0; pass < 3; ++pass)
        crc ^= Codec_Crc32(all.constData(), uint64_t(all.size()));
    const double crcSec = timer.nsecsElapsed() / 1e9 / 3;
    QFile::remove(path);

    const double w = mb / writeSec, r = mb / readSec, c = mb / crcSec;
    std::printf("file: %d records, %.1f MB\n", records, mb);
    std::printf("write:        %8.1f MB/s\n", w);
    std::printf("read+decode:  %8.1f MB/s\n", r);
    std::printf("bare CRC:     %8.1f MB/s   (read is %.0f %% of CRC)\n", c, 100.0 * r / c);
    std::printf("(checks %lld %08x)\n", static_cast<long long>(check), crc);
    delete rec;
    return 0;
}
