/*
 * Converts the 136-byte control header between the host struct and little-endian wire bytes,
 * checks incoming frames, maps request ids to reply ids and builds the client password hash. A
 * sender starts from OndaroCtrl_EmptyHeader, fills text fields with OndaroCtrl_SetTextField and
 * sends the bytes from OndaroCtrl_EncodeHeader. A receiver checks the first 8 bytes with
 * OndaroCtrl_PrefixValid, or decodes a whole reply header and checks it with
 * OndaroCtrl_ReplyHeaderError. Result codes and file types are turned into display text and
 * permission words here.
 */
#include "ondarocontrolprotocol.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <cstring>

// 17 characters, identical on every client.
const char OndaroCtrl_ClientSalt[] = "k7)Wq2%Tzo8uv?Rd5";
// sizeof counts the terminating zero, so 18 means 17 characters; the hash below adds sizeof - 1
// bytes, which leaves the terminator out.
static_assert(sizeof(OndaroCtrl_ClientSalt) == 18, "client salt has 17 characters");

OndaroSendReceive OndaroCtrl_EmptyHeader()
{
    OndaroSendReceive header;
    // Every byte is zeroed, including the union, the reserved words and the text arrays, so a text
    // field that is never written reads back as empty.
    std::memset(&header, 0, sizeof(header));
    return header;
}

QByteArray OndaroCtrl_EncodeHeader(const OndaroSendReceive &header)
{
    // Byte arrays and one-byte fields are copied unchanged; only the multi-byte integers need
    // byte-order conversion. The reserved words go out as zero whatever the caller put in them.
    OndaroSendReceive wire = header;
    wire.ulMsgLength = qToLittleEndian(header.ulMsgLength);
    wire.ulHeaderMagic = qToLittleEndian(header.ulHeaderMagic);
    wire.usMsgId = qToLittleEndian(header.usMsgId);
    wire.usReserved1 = 0;
    wire.ulMsgHdl = qToLittleEndian(header.ulMsgHdl);
    wire.usReserved2 = 0;
    wire.ulDataLength = qToLittleEndian(header.ulDataLength);
    return QByteArray(reinterpret_cast<const char *>(&wire), sizeof(wire));
}

bool OndaroCtrl_DecodeHeader(const QByteArray &bytes, OndaroSendReceive &header)
{
    // With fewer than 136 bytes the header is left untouched; bytes after the first 136 are
    // ignored.
    if (bytes.size() < int(sizeof(OndaroSendReceive)))
        return false;
    // The raw bytes are copied into the packed struct first, and the integer fields are then
    // converted to host order in place.
    std::memcpy(&header, bytes.constData(), sizeof(header));
    header.ulMsgLength = qFromLittleEndian(header.ulMsgLength);
    header.ulHeaderMagic = qFromLittleEndian(header.ulHeaderMagic);
    header.usMsgId = qFromLittleEndian(header.usMsgId);
    header.ulMsgHdl = qFromLittleEndian(header.ulMsgHdl);
    header.ulDataLength = qFromLittleEndian(header.ulDataLength);
    return true;
}

bool OndaroCtrl_PrefixValid(uint32_t ulMsgLength, uint32_t ulHeaderMagic)
{
    // Example: length 136 with the right magic passes (a header with no data); length 10485761
    // fails.
    return ulHeaderMagic == OndaroCtrl_HeaderMagic && ulMsgLength >= OndaroCtrl_HeaderSize
        && ulMsgLength <= OndaroCtrl_MaxMessageLength;
}

QString OndaroCtrl_ReplyHeaderError(const OndaroSendReceive &header)
{
    // Magic is checked first, so a frame that is not a control message reports bad magic rather
    // than a length error.
    if (header.ulHeaderMagic != OndaroCtrl_HeaderMagic)
        return QStringLiteral("bad magic %1").arg(header.ulHeaderMagic);
    // Replies may be up to 136 + 10485760 bytes, which is larger than the limit
    // OndaroCtrl_PrefixValid applies.
    if (header.ulMsgLength < OndaroCtrl_HeaderSize || header.ulMsgLength > OndaroCtrl_MaxReplyLength)
        return QStringLiteral("bad message length %1").arg(header.ulMsgLength);
    // The previous check guarantees ulMsgLength >= 136, so this subtraction cannot wrap. Example:
    // a message length of 200 allows a data length of at most 64.
    if (header.ulDataLength > header.ulMsgLength - OndaroCtrl_HeaderSize)
        return QStringLiteral("data length %1 beyond the message length %2").arg(header.ulDataLength).arg(header.ulMsgLength);
    return QString();
}

uint16_t OndaroCtrl_ReplyIdFor(uint16_t usRequestId)
{
    // Reply ids, OndaroCtrlId_RejectConfirm and unknown ids all map to 0.
    switch (usRequestId) {
    case OndaroCtrlId_StartApplicationRequest: return OndaroCtrlId_StartApplicationConfirm;
    case OndaroCtrlId_StopApplicationRequest: return OndaroCtrlId_StopApplicationConfirm;
    case OndaroCtrlId_GenerateConfigRequest: return OndaroCtrlId_GenerateConfigConfirm;
    case OndaroCtrlId_FileTransferRequest: return OndaroCtrlId_FileTransferConfirm;
    case OndaroCtrlId_GetFileRequest: return OndaroCtrlId_GetFileConfirm;
    case OndaroCtrlId_GetProcessStatusRequest: return OndaroCtrlId_GetProcessStatusConfirm;
    case OndaroCtrlId_RestartDeviceRequest: return OndaroCtrlId_RestartDeviceConfirm;
    case OndaroCtrlId_ClearErrorRequest: return OndaroCtrlId_ClearErrorConfirm;
    default: return 0;
    }
}

QByteArray OndaroCtrl_ClientPasswordHash(const QString &password)
{
    // The client sends this digest, not the password; the server hashes it again with a per-user
    // salt before comparing.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(password.toUtf8());
    // Order matters: the password's UTF-8 bytes come first, then the salt without its terminator.
    hash.addData(OndaroCtrl_ClientSalt, int(sizeof(OndaroCtrl_ClientSalt) - 1));
    return hash.result();
}

QString OndaroCtrl_FileTypeWord(uint8_t ucFileType)
{
    switch (ucFileType) {
    case CtrlFileType_Unknown: return QStringLiteral("Unknown");
    case CtrlFileType_User: return QStringLiteral("User");
    // Crt and Key share the word "Type_crt", so one permission governs both file types.
    case CtrlFileType_Crt:
    case CtrlFileType_Key: return QStringLiteral("Type_crt");
    case CtrlFileType_RecordConfig: return QStringLiteral("RecordConfig");
    case CtrlFileType_GenerateConfig: return QStringLiteral("GenerateConfig");
    case CtrlFileType_Location: return QStringLiteral("Location");
    default: return QString();
    }
}

QString OndaroCtrl_ResultText(uint8_t ucResult)
{
    switch (ucResult) {
    case CtrlResult_CfgFileMissing: return QStringLiteral("Cfg file missing");
    case CtrlResult_IniFileMissing: return QStringLiteral("Ini file missing");
    case CtrlResult_HeaderFailure: return QStringLiteral("Header failure");
    case CtrlResult_FinishFailed: return QStringLiteral("Finish failed");
    case CtrlResult_Busy: return QStringLiteral("Wait for execution finished");
    case CtrlResult_NoPermission: return QStringLiteral("User has no permission");
    case CtrlResult_NoPassword: return QStringLiteral("User has no password set on server");
    case CtrlResult_NoRootUser: return QStringLiteral("User root not set on server");
    case CtrlResult_UserMgmtError: return QStringLiteral("User Management Configuration Error");
    case CtrlResult_StartProcessFailed: return QStringLiteral("Server start process failed");
    case CtrlResult_StopProcessFailed: return QStringLiteral("Server stop process failed");
    case CtrlResult_FilesizeInvalid: return QStringLiteral("Filesize invalid");
    case CtrlResult_FileNotFound: return QStringLiteral("File not found");
    case CtrlResult_FileTransferTimeout: return QStringLiteral("File transfer timeout");
    case CtrlResult_FileSizeMismatch: return QStringLiteral("File size mismatch");
    case CtrlResult_FileCopyError: return QStringLiteral("File copy error");
    // Codes with no text show as their decimal number: 0, 1, 104, 118 and 245 to 249, for example
    // "245".
    default: return QString::number(ucResult);
    }
}

void OndaroCtrl_SetTextField(char *field, int fieldSize, const QByteArray &utf8, int maxBytes)
{
    // Zeroing first means the copied bytes are followed by zeros up to the field's end.
    std::memset(field, 0, size_t(fieldSize));
    // The cut is the smallest of the text length, maxBytes and fieldSize - 1, which keeps at least
    // one terminating zero. Example: fieldSize 48 and maxBytes 42 allow at most 42 bytes.
    int n = qMin(utf8.size(), qMin(maxBytes, fieldSize - 1));
    // Never cut inside a UTF-8 sequence: step back over continuation bytes.
    if (n < utf8.size())
        while (n > 0 && (uchar(utf8.at(n)) & 0xC0) == 0x80)
            --n;
    std::memcpy(field, utf8.constData(), size_t(n));
}

QByteArray OndaroCtrl_TextField(const char *field, int fieldSize)
{
    int n = 0;
    // Reading stops at the first zero or at the field's end, so a field filled to the last byte
    // without a terminator is still read in full.
    while (n < fieldSize && field[n] != 0)
        ++n;
    return QByteArray(field, n);
}
