// The reader's resynchronisation over damaged data, against a reference: the straightforward
// reader kept below (a header parsed and a CRC computed at every position, the buffer refilled
// whenever a block does not fit). Both read the same damaged files in every read mode, also while
// the file grows, and must return the same results, records and warnings call for call.
#include <QtTest>

#include "helper_records.h"
#include "ondarofileformat.h"
#include "testenv.h"

#include <QRandomGenerator>
#include <cstring>
#include <memory>

namespace {
// Upper bound on a header's PayloadLength. plausible() refuses anything above it, and
// DamageMaker::intactFrame builds payloads at one below, at and one above it, so both readers meet
// lengths on each side of the limit.
constexpr uint32_t kMaxPayload = 0x20000;
// Fewest unread bytes either reader needs before it parses a header at a position. With fewer, the
// readers refill, skip or stop instead, and falseHeader never writes a total below it.
constexpr uint32_t kMinBlock = 11;

// Accepts a header only when the codec consumed something, reported no error and the payload
// length is within kMaxPayload. The CRC is not checked here, so a plausible header can still sit
// on garbage; callers verify the payload separately.
bool plausible(StructMonitorBlockHeader &h, const uint8_t *p, uint32_t available)
{
    const uint32_t res = Codec_Read_BlockHeader(h, p, available);
    return res != 0 && !Codec_IsError(res) && h.PayloadLength <= kMaxPayload;
}

// readBlock takes ContainerFilled > ContainerPosition as the only sign of buffered container
// records. Zeroing both sends the next iteration back to the main buffer.
void emptyContainer(StructMonitorReaderState &r)
{
    r.ContainerPosition = 0;
    r.ContainerFilled = 0;
}

// The reference reader: opening, block reading, resynchronisation and buffer filling done the
// plain way, on the same state and with the same texts as the reader under test.
template <class Base>
class ReferenceReader : public Base
{
protected:
    // Resets the whole state and takes one allocation of twice 0x40000 bytes, split into the main
    // and container halves. It then opens the file unbuffered, checks the magic and requires the
    // first block to decode as a header record. Each failure path closes through Raw_Close_Read
    // before returning its text; an empty QString means the open succeeded.
    QString Raw_Open_Read(const QString &fileName, StructMonitorFileHeader *header, int options,
                          StructMonitorReaderState &r) override
    {
        // A default state means nothing from an earlier file, such as ParseState or buffered
        // bytes, carries over into this one.
        r = StructMonitorReaderState();
        r.Options = uint32_t(options);
        r.Reopen = (options & MonitorFileOption_Reopen) != 0;
        // Reopen implies Follow: a file that is reopened is also read as a growing file.
        r.Follow = (options & (MonitorFileOption_Follow | MonitorFileOption_Reopen)) != 0;
        // fill() uses this both to pace reopen attempts and to bound the read errors tolerated in
        // follow mode.
        r.EmptyReadLimit = 12;
        uint8_t *block = this->Raw_Take_Buffer(2 * 0x40000);
        if (!block) {
            this->Raw_Close_Read(r);
            return this->m_Text.OpenOutOfMemory;
        }
        r.BufferSize = 0x40000;
        r.MainBuffer = block;
        r.ContainerBuffer = block + 0x40000;
        r.File = new QFile(fileName);
        // ExistingOnly turns a missing file into an open error. Unbuffered leaves all buffering to
        // MainBuffer.
        if (!r.File->open(QIODevice::ReadOnly | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
            const QString system = r.File->errorString();
            this->Raw_Close_Read(r);
            // The system's error text is passed on through OpenFailedArg whenever Qt supplies one.
            return system.isEmpty() ? this->m_Text.OpenFailed : this->m_Text.OpenFailedArg.arg(system);
        }
        char magic[28];
        // A short read of the magic counts as an open failure; a mismatch counts as an unsupported
        // format.
        if (r.File->read(magic, this->m_MagicLength) != qint64(this->m_MagicLength)) {
            this->Raw_Close_Read(r);
            return this->m_Text.OpenFailed;
        }
        if (std::memcmp(magic, this->m_Magic, this->m_MagicLength) != 0) {
            this->Raw_Close_Read(r);
            return this->m_Text.OpenUnsupported;
        }
        r.BytesRead = this->m_MagicLength;
        // The header record goes through the same block reader as data records, so damage before
        // it is resynchronised over like damage anywhere else. Only a non-Ok result fails the
        // open.
        if (readBlock(&r.HeaderRecord, r) != MonitorFile_Ok) {
            this->Raw_Close_Read(r);
            return this->m_Text.OpenFailed;
        }
        if (r.HeaderRecord.RecordKind != MonitorRecord_Header) {
            this->Raw_Close_Read(r);
            return this->m_Text.OpenUnsupported;
        }
        r.FileName = fileName;
        if (header)
            *header = r.HeaderRecord.Header;
        // Taken once at open. The reference reader never updates it, even when a followed file
        // grows.
        r.FileSize = r.File->size();
        return QString();
    }

    // Every record read goes through readBlock, the reference state machine.
    uint8_t Raw_Read_Record(StructMonitorRecord *record, StructMonitorReaderState &r) override
    {
        return readBlock(record, r);
    }

private:
    // Scans the buffered main data from `from` for the first position whose header is plausible,
    // whose whole block is already buffered and whose payload CRC matches. It never refills, so it
    // only tells whether a verified block lies ahead in what has been read. Example: with Filled
    // 100, positions up to 89 are tried, because pos + kMinBlock must stay within Filled.
    bool findIntact(const StructMonitorReaderState &r, uint32_t from, uint32_t *found) const
    {
        StructMonitorBlockHeader h;
        for (uint32_t pos = from; pos + kMinBlock <= r.Filled; ++pos) {
            const uint8_t *p = r.MainBuffer + pos;
            // A candidate whose block runs past Filled is passed over, not refilled for.
            if (!plausible(h, p, r.Filled - pos) || r.Filled - pos - h.HeaderLength < h.PayloadLength)
                continue;
            if (Codec_Crc32(p + h.HeaderLength, h.PayloadLength) == h.Crc) {
                *found = pos;
                return true;
            }
        }
        return false;
    }

    // Loops until it returns one decoded record or a non-Ok status. Each pass first recovers from
    // damage when ParseState is 2, then serves records left in the container buffer, then parses a
    // block from the main buffer and refills it as needed. A bad header, CRC or decode sets
    // ParseState 2 and restarts the loop, so resync runs before the next parse and
    // MonitorWarning_Corrupt is set. A container block is unpacked into ContainerBuffer, and its
    // records come out on the following passes.
    uint8_t readBlock(StructMonitorRecord *record, StructMonitorReaderState &r)
    {
        for (;;) {
            // ParseState 2 is set by every damage path below. resync decides where reading
            // resumes, or whether it stops for now with resync's status.
            if (r.ParseState == 2) {
                r.Warnings |= MonitorWarning_Corrupt;
                const uint8_t res = resync(r);
                if (res != MonitorFile_Ok)
                    return res;
                r.ParseState = 0;
            }
            // Records inside a container are decoded before any further main-buffer block, in
            // their stored order.
            if (r.ContainerFilled > r.ContainerPosition) {
                const uint32_t unread = r.ContainerFilled - r.ContainerPosition;
                const uint8_t *p = r.ContainerBuffer + r.ContainerPosition;
                StructMonitorBlockHeader h;
                // A container tail too short for a header is dropped as skipped, not as corrupt:
                // it came out of a CRC-verified container.
                if (unread < kMinBlock) {
                    r.Warnings |= MonitorWarning_Skipped;
                    emptyContainer(r);
                    continue;
                }
                // Bad data inside a container drops the rest of it and enters resync. The main
                // position is already past the container, so the search starts at the next main
                // block.
                if (!plausible(h, p, unread)) {
                    emptyContainer(r);
                    r.ParseState = 2;
                    continue;
                }
                // A record longer than what remains of the container is skipped.
                if (unread - h.HeaderLength < h.PayloadLength) {
                    r.Warnings |= MonitorWarning_Skipped;
                    emptyContainer(r);
                    continue;
                }
                const uint8_t *payload = p + h.HeaderLength;
                if (Codec_Crc32(payload, h.PayloadLength) != h.Crc) {
                    emptyContainer(r);
                    r.ParseState = 2;
                    continue;
                }
                // A container nested in a container is not unpacked; it is skipped.
                if (h.BlockType == MonitorBlock_Container) {
                    r.Warnings |= MonitorWarning_Skipped;
                    emptyContainer(r);
                    continue;
                }
                r.BlockHeader = h;
                const uint32_t d = Codec_Decode_Payload(*record, h.BlockType, payload, h.PayloadLength);
                // The decoder must consume at least the whole payload. A shorter decode is treated
                // like damage.
                if (d != 0 && !Codec_IsError(d) && d >= h.PayloadLength) {
                    // Once the container is used up it is emptied, so the next call reads from the
                    // main buffer.
                    r.ContainerPosition += h.HeaderLength + h.PayloadLength;
                    if (r.ContainerPosition >= r.ContainerFilled)
                        emptyContainer(r);
                    return MonitorFile_Ok;
                }
                emptyContainer(r);
                r.ParseState = 2;
                continue;
            }
            emptyContainer(r);
            // Too few bytes for a header, so refill first. End of file with nothing left is a
            // clean end (EndOfData). Leftover bytes at the end are a cut block, which cutAtEnd
            // flags as corrupt only when not following.
            if (r.Filled - r.Position < kMinBlock) {
                const uint8_t res = fill(r);
                if (res != MonitorFile_Ok) {
                    if (res == MonitorFile_EndOfFile && r.Filled == r.Position)
                        r.Warnings |= MonitorWarning_EndOfData;
                    else if (res == MonitorFile_EndOfFile)
                        cutAtEnd(r);
                    return res;
                }
                // Still too few after a successful fill: a followed file waits for more data, and
                // a file read once ends here.
                if (r.Filled - r.Position < kMinBlock) {
                    if (r.Follow)
                        return MonitorFile_NoNewData;
                    cutAtEnd(r);
                    return MonitorFile_EndOfFile;
                }
            }
            StructMonitorBlockHeader h;
            // An implausible header enters resync without advancing; resync itself steps forward
            // one byte at a time.
            if (!plausible(h, r.MainBuffer + r.Position, r.Filled - r.Position)) {
                r.ParseState = 2;
                continue;
            }
            const uint32_t need = h.HeaderLength + h.PayloadLength;
            // The block is longer than the buffered bytes. fill compacts the buffer to the current
            // position and reads more. If the block still does not fit, a verified block further
            // on means the length here is false, so it is treated as damage; without one, the
            // block may just be incomplete.
            if (r.Filled - r.Position < need) {
                const uint8_t res = fill(r);
                if (res == MonitorFile_ReadFailed)
                    return res;
                if (r.Filled - r.Position < need) {
                    uint32_t found;
                    if (findIntact(r, r.Position + 1, &found)) {
                        r.ParseState = 2;
                        continue;
                    }
                    // With no later intact block, a cut block is flagged at end of file, and also
                    // after a successful fill in a file read once, since no more data will come.
                    if (res == MonitorFile_EndOfFile || (res == MonitorFile_Ok && !r.Follow))
                        cutAtEnd(r);
                    if (res != MonitorFile_Ok)
                        return res;
                    // The fill succeeded but the block is still short. A followed file reports
                    // NoNewData so the caller retries later, with Position still on the block.
                    return r.Follow ? MonitorFile_NoNewData : MonitorFile_EndOfFile;
                }
            }
            r.BlockHeader = h;
            const uint8_t *payload = r.MainBuffer + r.Position + h.HeaderLength;
            // Steps one byte past the failing block's start before resync takes over.
            if (Codec_Crc32(payload, h.PayloadLength) != h.Crc) {
                r.Position += 1;
                r.ParseState = 2;
                continue;
            }
            if (h.BlockType == MonitorBlock_Container) {
                // Flag bit 0 clear: the payload is the container content as it stands. Flag bit 0
                // set: the payload goes through the uncompress hook. With no hook, a failing hook
                // or more than BufferSize bytes produced, the container is dropped with
                // MonitorWarning_Corrupt, and reading goes on after it.
                if ((h.Flags & 1) == 0) {
                    // This always fits: plausible caps PayloadLength at kMaxPayload (0x20000),
                    // below the 0x40000-byte container half.
                    std::memcpy(r.ContainerBuffer, payload, h.PayloadLength);
                    r.ContainerFilled = h.PayloadLength;
                    r.ContainerPosition = 0;
                } else if (!this->m_Uncompress) {
                    r.Warnings |= MonitorWarning_Corrupt;
                } else {
                    // produced goes in as the capacity and comes back as the number of bytes
                    // written.
                    uint32_t produced = r.BufferSize;
                    if (this->m_Uncompress(this->m_CompressUser, payload, h.PayloadLength, r.ContainerBuffer,
                                           &produced) == 1 &&
                        produced <= r.BufferSize) {
                        r.ContainerFilled = produced;
                        r.ContainerPosition = 0;
                    } else {
                        r.Warnings |= MonitorWarning_Corrupt;
                    }
                }
                // The position moves past the container in every case, so a container that could
                // not be unpacked is passed over rather than parsed again.
                r.Position += need;
                continue;
            }
            const uint32_t d = Codec_Decode_Payload(*record, h.BlockType, payload, h.PayloadLength);
            if (d != 0 && !Codec_IsError(d) && d >= h.PayloadLength) {
                r.Position += need;
                return MonitorFile_Ok;
            }
            // A block with a valid CRC that still fails to decode counts as damage: step one byte
            // and resync.
            r.Position += 1;
            r.ParseState = 2;
        }
    }

    // A block cut at the end of a file read once is damage; in a followed file it is still growing.
    static void cutAtEnd(StructMonitorReaderState &r)
    {
        if (!r.Follow && r.Filled > r.Position)
            r.Warnings |= MonitorWarning_Corrupt;
    }

    // Advances Position until it rests on a plausible header whose whole block is buffered and
    // whose CRC matches, refilling as it goes, and returns Ok there. Otherwise it returns a fill
    // status, NoNewData or EndOfFile. noMoreData records that a fill failed or brought nothing;
    // from then on candidates are judged on the buffered bytes alone. lastFill holds the status to
    // return once fewer than kMinBlock bytes remain.
    uint8_t resync(StructMonitorReaderState &r)
    {
        bool noMoreData = false;
        uint8_t lastFill = MonitorFile_Ok;
        StructMonitorBlockHeader h;
        for (;;) {
            // Once the data is known to be exhausted, stop with the remembered status, or with
            // NoNewData when following; otherwise try one fill.
            if (r.Filled - r.Position < kMinBlock) {
                if (noMoreData)
                    return r.Follow ? uint8_t(MonitorFile_NoNewData) : lastFill;
                const uint8_t res = fill(r);
                if (res != MonitorFile_Ok)
                    return res;
                if (r.Filled - r.Position < kMinBlock)
                    return r.Follow ? MonitorFile_NoNewData : MonitorFile_EndOfFile;
            }
            if (!plausible(h, r.MainBuffer + r.Position, r.Filled - r.Position)) {
                ++r.Position;
                continue;
            }
            const uint32_t need = h.HeaderLength + h.PayloadLength;
            // Keeps filling while the candidate is longer than the buffered bytes. Example: need
            // 5000 with 300 bytes buffered at the end of a plain file. The fill returns EndOfFile,
            // lastFill becomes EndOfFile, and the candidate is then dropped one byte at a time.
            while (!noMoreData && r.Filled - r.Position < need) {
                const uint32_t before = r.Filled - r.Position;
                const uint8_t res = fill(r);
                if (res == MonitorFile_ReadFailed)
                    return res;
                if (res != MonitorFile_Ok || r.Filled - r.Position == before) {
                    noMoreData = true;
                    lastFill = res != MonitorFile_Ok ? res : uint8_t(MonitorFile_EndOfFile);
                }
            }
            if (r.Filled - r.Position < need) {
                // In a followed file, a candidate longer than the data may just be incomplete. If
                // a verified block lies further on, resume there; otherwise wait at this position
                // for more data. A file read once drops the candidate and moves on one byte.
                if (r.Follow) {
                    uint32_t found;
                    if (findIntact(r, r.Position + 1, &found)) {
                        r.Position = found;
                        return MonitorFile_Ok;
                    }
                    return MonitorFile_NoNewData;
                }
                ++r.Position;
                continue;
            }
            // Only a CRC-verified block ends the search, with Position left on its first byte.
            if (Codec_Crc32(r.MainBuffer + r.Position + h.HeaderLength, h.PayloadLength) == h.Crc)
                return MonitorFile_Ok;
            ++r.Position;
        }
    }

    // Moves the unread bytes to the front of MainBuffer and reads as much as fits behind them,
    // returning Ok whenever bytes arrive. At end of data, a file read once gets EndOfFile and a
    // followed file gets NoNewData. With Reopen, an empty read closes the file and saves its
    // position; starting from EmptyReads 0 and the limit of 12, thirteen calls return NoNewData
    // with the file closed, and the fourteenth reopens it and seeks back.
    uint8_t fill(StructMonitorReaderState &r)
    {
        const uint32_t unread = r.Filled - r.Position;
        // Compaction keeps a partly read block contiguous with the bytes about to arrive.
        if (unread > 0 && r.Position > 0)
            std::memmove(r.MainBuffer, r.MainBuffer + r.Position, unread);
        r.Filled = unread;
        r.Position = 0;
        // No read is attempted while a reopening reader has its file closed.
        if (!(r.Reopen && !r.File->isOpen())) {
            // A full buffer reads nothing, and that is handled like an empty read.
            const qint64 n = r.Filled < r.BufferSize ? r.File->read(reinterpret_cast<char *>(r.MainBuffer + r.Filled),
                                                                    r.BufferSize - r.Filled)
                                                     : 0;
            if (n > 0) {
                r.Filled += uint32_t(n);
                r.BytesRead += uint64_t(n);
                r.EmptyReads = 0;
                return MonitorFile_Ok;
            }
            // A read error is fatal for a file read once. In follow mode, ReadError, TimeOutError
            // and PositionError give NoNewData until EmptyReads reaches EmptyReadLimit + 10, which
            // is 22 with the limit of 12; the 22nd consecutive error becomes ReadFailed.
            if (n < 0) {
                if (!r.Follow)
                    return MonitorFile_ReadFailed;
                const QFileDevice::FileError err = r.File->error();
                if (err == QFileDevice::ReadError || err == QFileDevice::TimeOutError ||
                    err == QFileDevice::PositionError) {
                    ++r.EmptyReads;
                    return r.EmptyReads < r.EmptyReadLimit + 10 ? MonitorFile_NoNewData : MonitorFile_ReadFailed;
                }
                return MonitorFile_ReadFailed;
            }
            if (!r.Follow)
                return MonitorFile_EndOfFile;
        }
        // Follow without reopen: an empty read just means no new data, and the counter starts
        // over.
        if (!r.Reopen) {
            r.EmptyReads = 0;
            return MonitorFile_NoNewData;
        }
        if (r.File->isOpen()) {
            r.SavedPosition = r.File->pos();
            r.File->close();
        }
        if (r.EmptyReads <= r.EmptyReadLimit) {
            ++r.EmptyReads;
            return MonitorFile_NoNewData;
        }
        // A failed reopen or seek back is ReadFailed. After a successful reopen this call still
        // returns NoNewData, and the next call reads.
        if (!r.File->open(QIODevice::ReadOnly | QIODevice::ExistingOnly | QIODevice::Unbuffered) ||
            !r.File->seek(r.SavedPosition))
            return MonitorFile_ReadFailed;
        r.EmptyReads = 0;
        return MonitorFile_NoNewData;
    }
};

// Installed as both hooks. It copies the input unchanged and returns 1 when it fits in *dstLen,
// and returns 0 without writing otherwise.
uint8_t copyHook(void *, const uint8_t *src, uint32_t len, uint8_t *dst, uint32_t *dstLen)
{
    if (len > *dstLen)
        return 0;
    std::memcpy(dst, src, len);
    *dstLen = len;
    return 1;
}

// Big-endian bytes of v, used to hand-build header fields: be32(11) gives 00 00 00 0B.
QByteArray be32(uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

// Damaged monitor files, made from valid ones by a seeded generator.
class DamageMaker
{
public:
    // A given seed always yields the same sequence of files, so the file index in a failure
    // message identifies the case within its row.
    explicit DamageMaker(quint32 seed) : m_rand(seed) {}

    // Gives a uniform value in [0, n). An n of zero or less gives 0 without calling bounded.
    int below(int n) { return n <= 0 ? 0 : int(m_rand.bounded(quint32(n))); }

    // One valid encoded block from six cases. Case 3 frames a container of one to six events, with
    // its second frame argument drawn as 0 or 1.
    QByteArray block()
    {
        switch (below(6)) {
        case 0: return Sample::encode(Sample::event(m_rand.bounded(1000u), 1700000000, below(2) == 1, below(200)));
        case 1: return Sample::encode(Sample::measurement(uint8_t(1 + below(8)), uint32_t(below(600))));
        case 2: return Sample::encode(Sample::eventCfg(uint8_t(0x30 + below(9))));
        case 3: {
            QByteArray content;
            for (int i = 1 + below(6); i > 0; --i)
                content += Sample::encode(Sample::event(m_rand.bounded(1000u)));
            return Sample::frame(MonitorBlock_Container, uint8_t(below(2)), content);
        }
        case 4: return Sample::encode(Sample::recordCfg(uint8_t(1 + below(6))));
        default: return Sample::encode(Sample::measurement(1, uint32_t(below(4096))));
        }
    }

    // A header that looks valid: its length may run past the data, its CRC is wrong.
    QByteArray falseHeader()
    {
        // One third of the totals stay short (11 to 70). The rest run up to kMaxPayload + 10, so
        // most claim far more data than follows and push readers into refills or into the search
        // for a later intact block.
        const uint32_t total = below(3) == 0 ? uint32_t(11 + below(60)) : uint32_t(11 + below(int(kMaxPayload)));
        QByteArray h = be32(total);
        h += char(below(4) == 0 ? 255 : 8 + below(25));
        h += char(below(2));
        h += be32(m_rand.generate());
        return h;
    }

    // An intact frame with a payload length near the limits the reader accepts: mostly a
    // container of events (cut to the length), else an extended frame around random bytes.
    QByteArray intactFrame()
    {
        static const int small[] = {1, 2, 11, 40, 300};
        static const int large[] = {int(kMaxPayload) - 1, int(kMaxPayload), int(kMaxPayload) + 1};
        // One frame in eight takes a length at kMaxPayload minus one, at it or plus one. The
        // others use small lengths down to a single byte.
        const int length = below(8) == 0 ? large[below(3)] : small[below(5)];
        if (below(4) != 0) {
            QByteArray content;
            while (content.size() < length)
                content += Sample::encode(Sample::event(m_rand.bounded(1000u), 1700000000, false, below(400)));
            // Cutting to the length can split the last event, which exercises the short-tail and
            // skipped paths inside containers.
            return Sample::frame(MonitorBlock_Container, uint8_t(below(2)), content.left(length));
        }
        QByteArray payload(length, 0);
        for (char &c : payload)
            c = char(below(4) == 0 ? 0 : below(256));
        // Built by hand: the total as payload length + 11, the type, two random bytes and the
        // payload's CRC. The CRC check therefore passes whatever the random payload decodes to.
        QByteArray out = be32(uint32_t(length) + 11);
        out += char(MonitorBlock_Extended);
        out += char(below(4));
        out += char(below(2));
        out += be32(Codec_Crc32(payload.constData(), uint64_t(payload.size())));
        return out + payload;
    }

    // Applies one to four random edits at offsets from `from` onward, while more than 16 bytes lie
    // past `from`. The edits are: insert an intact frame, flip one bit, insert a false header,
    // insert zeros, remove up to 200 bytes, insert a copy of another stretch of the file,
    // overwrite up to four bytes with a length of 11 to 4010, or cut the file off.
    QByteArray damage(QByteArray data, int from)
    {
        for (int n = 1 + below(4); n > 0 && data.size() > from + 16; --n) {
            const int at = from + below(data.size() - from);
            switch (below(8)) {
            case 7: data.insert(at, intactFrame()); break;
            case 0: data[at] = char(data[at] ^ (1 << below(8))); break;
            case 1: data.insert(at, falseHeader()); break;
            case 2: data.insert(at, QByteArray(1 + below(300), 0)); break;
            // at is below data.size(), so qMin keeps the removal within the data.
            case 3: data.remove(at, 1 + below(qMin(200, data.size() - at))); break;
            case 4: data.insert(at, data.mid(from + below(data.size() - from), 1 + below(400))); break;
            case 5: data.replace(at, qMin(4, data.size() - at), be32(uint32_t(11 + below(4000)))); break;
            default: data.truncate(at); break;
            }
        }
        return data;
    }

    // Appends `blocks` valid blocks to the image from Sample::fileImage, one in eight preceded by
    // a false header, then damages the result.
    QByteArray file(int blocks, const char *magic)
    {
        QByteArray data = Sample::fileImage({}, magic);
        const int headerEnd = data.size();
        for (int i = 0; i < blocks; ++i)
            data += below(8) == 0 ? falseHeader() + block() : block();
        // The header block itself is damaged now and then.
        return damage(data, below(10) == 0 ? 28 : headerEnd);
    }

private:
    QRandomGenerator m_rand;
};

// Everything one reader call exposes. The test requires all five fields to be equal at every call.
struct Step {
    QString text;
    uint8_t result;
    uint64_t warnings;
    // Compared exactly, not within a tolerance.
    double progress;
    // Raw bytes of the record after an Ok call, empty otherwise. Records are zeroed before each
    // call so the unused bytes compare equal.
    QByteArray record;
};

// Runs the reader over the file in `path`, appending `rest` after `growAfter` calls; records
// every call's result, text, warnings, progress and record.
QList<Step> run(COndaroFileFormat &reader, const QString &path, int options, bool hook, const QByteArray &rest,
                int growAfter)
{
    QList<Step> steps;
    // Installs copyHook in both hook slots, or clears both.
    reader.Set_Compression(nullptr, hook ? copyHook : nullptr, hook ? copyHook : nullptr);
    StructMonitorFileHeader header;
    // Zeroed so the header bytes compare equal even when the open fails before writing them.
    std::memset(&header, 0, sizeof header);
    const QString opened = reader.Read_Open(path, &header, options);
    steps << Step{opened, 0, reader.Read_GetWarnings(), reader.Read_GetProgress(),
                  QByteArray(reinterpret_cast<const char *>(&header), sizeof header)};
    if (!opened.isEmpty())
        return steps;
    int quiet = 0;
    // At most 3000 calls. Reading also stops after 20 results in a row other than Ok, which is
    // what ends the follow modes, as they keep answering NoNewData.
    for (int call = 0; call < 3000 && quiet < 20; ++call) {
        // The rest is appended just before call growAfter. With growAfter -1, no call matches and
        // nothing is appended.
        if (call == growAfter && !rest.isEmpty())
            Sample::appendFile(path, rest);
        StructMonitorRecord rec;
        std::memset(&rec, 0, sizeof rec);
        QString text;
        const uint8_t r = reader.Read_Record(&rec, &text);
        steps << Step{text, r, reader.Read_GetWarnings(), reader.Read_GetProgress(),
                      r == MonitorFile_Ok ? QByteArray(reinterpret_cast<const char *>(&rec), sizeof rec) : QByteArray()};
        quiet = r == MonitorFile_Ok ? 0 : quiet + 1;
        // Plain mode stops at its first non-Ok result and every mode stops at ReadFailed, but only
        // once the growth call is past.
        if (r != MonitorFile_Ok && (options == 0 || r == MonitorFile_ReadFailed) && call > growAfter)
            break;
    }
    reader.Read_Close();
    return steps;
}
}

// Each data row generates many damaged files from one seed and runs the reference and the real
// reader over each of them.
class TestMonitorFileResync : public QObject
{
    Q_OBJECT
private slots:
    void sameAsReference_data();
    void sameAsReference();
};

// Columns: whether the configuration magic and reader are used, blocks per file, number of files,
// and the generator seed.
void TestMonitorFileResync::sameAsReference_data()
{
    QTest::addColumn<bool>("config");
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("files");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("small data files") << false << 12 << 250 << 1u;
    QTest::newRow("small configuration files") << true << 12 << 120 << 2u;
    // Larger than the read buffer: damage meets refills and the buffer's end.
    QTest::newRow("files over the buffer size") << false << 700 << 12 << 3u;
}

void TestMonitorFileResync::sameAsReference()
{
    QFETCH(bool, config);
    QFETCH(int, blocks);
    QFETCH(int, files);
    QFETCH(quint32, seed);
    const char *magic = config ? COndaroFileFormat::kConfigMagic : COndaroFileFormat::kDataMagic;
    const QString path = TestEnv::root() + QStringLiteral("/damaged.mf");
    DamageMaker maker(seed);
    // Files whose last step carries MonitorWarning_Corrupt; the final check requires more than
    // half of the files.
    int corruptRuns = 0;
    for (int i = 0; i < files; ++i) {
        const QByteArray data = maker.file(blocks, magic);
        // options cycles 0, 1, 2, and hook switches every three files, so each mode runs both with
        // and without the hook.
        const int options = i % 3; // plain, follow, follow with reopen
        const bool hook = (i / 3) % 2 == 1;
        // Every other file in a follow mode grows during the reading: first a part, then the rest.
        const bool grow = options != 0 && (i / 6) % 2 == 1;
        // The first written part keeps at least 28 bytes and leaves at least one byte to append.
        // growAfter of 0 to 5 appends the rest before one of the first six read calls.
        const int cut = grow ? 28 + maker.below(data.size() - 28) : data.size();
        const int growAfter = grow ? maker.below(6) : -1;
        QList<Step> expected, actual;
        {
            // Each reader starts from the same truncated file, because run may have appended to
            // it.
            QVERIFY(Sample::writeFile(path, data.left(cut)));
            std::unique_ptr<COndaroFileFormat> reference;
            // ReferenceReader derives from the same class as the reader under test, so only the
            // overridden open and record paths differ.
            if (config)
                reference.reset(new ReferenceReader<COndaroConfig>);
            else
                reference.reset(new ReferenceReader<COndaroFileFormat>);
            expected = run(*reference, path, options, hook, data.mid(cut), growAfter);
        }
        {
            QVERIFY(Sample::writeFile(path, data.left(cut)));
            std::unique_ptr<COndaroFileFormat> reader(config ? new COndaroConfig : new COndaroFileFormat);
            actual = run(*reader, path, options, hook, data.mid(cut), growAfter);
        }
        const QString where = QStringLiteral("file %1 (%2 bytes, options %3, hook %4, cut %5, growth after %6)")
                                  .arg(i)
                                  .arg(data.size())
                                  .arg(options)
                                  .arg(hook)
                                  .arg(cut)
                                  .arg(growAfter);
        // Equal lengths are checked first, so a reader that stops early or late fails before the
        // per-call comparison.
        QCOMPARE(actual.size(), expected.size());
        for (int s = 0; s < expected.size(); ++s) {
            const Step &e = expected.at(s);
            const Step &a = actual.at(s);
            if (a.text != e.text || a.result != e.result || a.warnings != e.warnings || a.progress != e.progress ||
                a.record != e.record) {
                QFAIL(qPrintable(QStringLiteral("%1, call %2: result %3/%4, warnings %5/%6, text '%7'/'%8'")
                                     .arg(where)
                                     .arg(s)
                                     .arg(a.result)
                                     .arg(e.result)
                                     .arg(a.warnings)
                                     .arg(e.warnings)
                                     .arg(a.text, e.text)));
            }
        }
        if (!expected.isEmpty() && (expected.last().warnings & MonitorWarning_Corrupt))
            ++corruptRuns;
    }
    // The damage must reach the resynchronisation in most files, or the comparison proves little.
    QVERIFY2(corruptRuns > files / 2, qPrintable(QStringLiteral("%1 of %2").arg(corruptRuns).arg(files)));
}

QTEST_GUILESS_MAIN(TestMonitorFileResync)
#include "tst_monitorfile_resync.moc"
