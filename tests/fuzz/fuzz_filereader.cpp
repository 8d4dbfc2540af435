// Fuzz target: the monitor file reader (data and configuration variant, plain, follow and
// reopen mode, with an unpacking hook so containers are opened too).
//
// The reader itself never waits: in follow and reopen mode the end of the data returns "no new
// data" at once. What made this target slow was around it:
//  - every input is written to a file that the reader opens; on a disk file system truncating
//    the previous input frees its blocks, and the kernel waits for the device to discard them.
//    The file therefore lives on a memory file system when there is one (/dev/shm). It stays
//    open for writing from input to input: each input is written over the previous one and the
//    file cut to its size, which spares an open, a close and a path look-up per input;
//  - the reader takes a fresh 512 KiB work buffer at every open, which the address sanitizer
//    maps and unmaps each time. The reader here keeps one buffer from input to input; between
//    inputs the buffer is poisoned, so a use after close is still caught;
//  - the address sanitizer keeps 256 MB of freed memory in quarantine by default, so nearly
//    every allocation lands on memory that is not in the cache and often not yet mapped. One
//    input frees far less than 1 MB, so a quarantine of that size still catches a use after
//    free within an input (ASAN_OPTIONS given at run time take precedence).
#include "fuzz_seeds.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstring>
#include <sanitizer/asan_interface.h>

namespace {
QTemporaryDir *g_dir = nullptr;
QString g_path;
QFile *g_input = nullptr;   // the input file, open for writing
qint64 g_inputSize = 0;     // its size now

uint8_t copyHook(void *, const uint8_t *src, uint32_t len, uint8_t *dst, uint32_t *dstLen)
{
    if (len > *dstLen)
        return 0;
    std::memcpy(dst, src, len);
    *dstLen = len;
    return 1;
}

template <class Base>
class KeptBufferReader : public Base
{
public:
    KeptBufferReader() { this->m_BufferSource = {this, &take, &give}; }
    ~KeptBufferReader() override
    {
        this->Read_Close();
        if (m_block) {
            ASAN_UNPOISON_MEMORY_REGION(m_block, m_size);
            delete[] m_block;
        }
    }

private:
    static uint8_t *take(void *user, uint32_t bytes)
    {
        auto *self = static_cast<KeptBufferReader *>(user);
        if (!self->m_block) {
            self->m_block = new uint8_t[bytes];
            self->m_size = bytes;
        }
        if (bytes != self->m_size)
            return nullptr;
        ASAN_UNPOISON_MEMORY_REGION(self->m_block, bytes);
        return self->m_block;
    }
    static void give(void *user, uint8_t *block)
    {
        ASAN_POISON_MEMORY_REGION(block, static_cast<KeptBufferReader *>(user)->m_size);
    }

    uint8_t *m_block = nullptr;
    uint32_t m_size = 0;
};

QString fastFolder()
{
    const QStorageInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isValid() && shm.isReady() && !shm.isReadOnly() && shm.fileSystemType() == "tmpfs")
        return shm.rootPath();
    return QDir::tempPath();
}

void removeFolder()
{
    delete g_input;
    g_input = nullptr;
    delete g_dir;
    g_dir = nullptr;
}

// Replaces the input file's content by the input.
bool writeInput(const uint8_t *data, size_t size)
{
    if (!g_input) {
        g_input = new QFile(g_path);
        if (!g_input->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            qFatal("cannot create the input file %s", qPrintable(g_path));
        g_inputSize = 0;
    }
    if (!g_input->seek(0) || g_input->write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        return false;
    if (qint64(size) < g_inputSize && !g_input->resize(qint64(size)))
        return false;
    g_inputSize = qint64(size);
    return true;
}
}

extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=1";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSeeds::writeIfAsked(FuzzSeeds::files());
    g_dir = new QTemporaryDir(fastFolder() + QStringLiteral("/ondaro-fuzz-XXXXXX"));
    if (!g_dir->isValid()) {
        delete g_dir;
        g_dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/ondaro-fuzz-XXXXXX"));
    }
    g_path = g_dir->filePath(QStringLiteral("input.mf"));
    std::atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!writeInput(data, size))
        qFatal("cannot write the input file %s", qPrintable(g_path));
    const bool config = size > 3 && std::memcmp(data, "MONITORCFG", size < 10 ? size : 10) == 0;
    static KeptBufferReader<COndaroFileFormat> plain;
    static KeptBufferReader<COndaroConfig> cfg;
    COndaroFileFormat &reader = config ? static_cast<COndaroFileFormat &>(cfg) : plain;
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
