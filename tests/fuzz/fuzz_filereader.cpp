// Fuzz target: the monitor file reader (data and configuration variant, plain and follow
// mode, with an unpacking hook so containers are opened too).
#include "fuzz_seeds.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstring>

namespace {
QString g_path;

uint8_t copyHook(void *, const uint8_t *src, uint32_t len, uint8_t *dst, uint32_t *dstLen)
{
    if (len > *dstLen)
        return 0;
    std::memcpy(dst, src, len);
    *dstLen = len;
    return 1;
}

void removeFile() { QFile::remove(g_path); }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSeeds::writeIfAsked(FuzzSeeds::files());
    g_path = QDir::tempPath() + QStringLiteral("/ondaro-fuzz-%1.mf").arg(QCoreApplication::applicationPid());
    std::atexit(removeFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        QFile f(g_path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const bool config = size > 3 && std::memcmp(data, "MONITORCFG", size < 10 ? size : 10) == 0;
    static COndaroFileFormat plain;
    static COndaroConfig cfg;
    COndaroFileFormat &reader = config ? cfg : plain;
    if (size & 1)
        reader.Set_Compression(nullptr, copyHook, copyHook);
    else
        reader.Set_Compression(nullptr, nullptr, nullptr);
    const int options = int(size % 3); // 0 plain, 1 follow, 2 follow with reopen
    StructMonitorFileHeader header;
    if (!reader.Read_Open(g_path, &header, options).isEmpty())
        return 0;
    StructMonitorRecord rec;
    for (int i = 0; i < 100000; ++i) {
        if (reader.Read_Record(&rec, nullptr) != 0)
            break;
        if (rec.RecordKind < MonitorRecord_Header || rec.RecordKind > MonitorRecord_EventDebug)
            __builtin_trap();
    }
    reader.Read_GetProgress();
    reader.Read_Close();
    return 0;
}
