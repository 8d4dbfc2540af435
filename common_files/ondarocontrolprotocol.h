#pragma once
// The control protocol between the desk's client and the control server beside the recorder:
// the 136-byte message header, message ids, result codes, file types and the client's
// password hash. One definition for both sides.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// Header values that never change on the wire.
constexpr uint32_t OndaroCtrl_HeaderMagic = 123;
constexpr uint32_t OndaroCtrl_HeaderSize = 136;
constexpr uint32_t OndaroCtrl_MaxMessageLength = 10485760; // 10 MiB, header included
constexpr uint16_t OndaroCtrl_DefaultPort = 50394;
constexpr int OndaroCtrl_UserNameSize = 32;
constexpr int OndaroCtrl_PasswordHashSize = 32;
constexpr int OndaroCtrl_FileNameSize = 48;
constexpr int OndaroCtrl_MaxFileNameChars = 42;    // base name of a transferred or fetched file
constexpr int OndaroCtrl_MaxStatusNameBytes = 41;  // base name of the status file in a status reply

// Message ids (usMsgId).
enum : uint16_t {
    OndaroCtrlId_StartApplicationRequest = 1,
    OndaroCtrlId_StartApplicationConfirm = 2,
    OndaroCtrlId_StopApplicationRequest = 3,
    OndaroCtrlId_StopApplicationConfirm = 4,
    OndaroCtrlId_GenerateConfigRequest = 5,
    OndaroCtrlId_GenerateConfigConfirm = 6,
    OndaroCtrlId_FileTransferRequest = 7,
    OndaroCtrlId_FileTransferConfirm = 8,
    OndaroCtrlId_GetFileRequest = 9,
    OndaroCtrlId_GetFileConfirm = 16,
    OndaroCtrlId_GetProcessStatusRequest = 17,
    OndaroCtrlId_GetProcessStatusConfirm = 18,
    OndaroCtrlId_RestartDeviceRequest = 19,
    OndaroCtrlId_RestartDeviceConfirm = 20,
    OndaroCtrlId_RejectConfirm = 21,
    OndaroCtrlId_ClearErrorRequest = 22,
    OndaroCtrlId_ClearErrorConfirm = 23,
};

enum EnumOndaroCtrlResult : uint8_t {
    CtrlResult_Ok = 0,
    CtrlResult_Pending = 1,
    CtrlResult_CfgFileMissing = 101,
    CtrlResult_IniFileMissing = 102,
    CtrlResult_HeaderFailure = 103,
    CtrlResult_NotHandled = 104,
    CtrlResult_FinishFailed = 105,
    CtrlResult_Busy = 106,
    CtrlResult_NoPermission = 107,
    CtrlResult_NoPassword = 108,
    CtrlResult_NoRootUser = 109,
    CtrlResult_UserMgmtError = 110,
    CtrlResult_StartProcessFailed = 111,
    CtrlResult_StopProcessFailed = 112,
    CtrlResult_FilesizeInvalid = 113,
    CtrlResult_FileNotFound = 114,
    CtrlResult_FileTransferTimeout = 115,
    CtrlResult_FileSizeMismatch = 116,
    CtrlResult_FileCopyError = 117,
    CtrlResult_NoFileForType = 118,
    CtrlResult_ProcessNotStarted = 245,
    CtrlResult_NoTempDirectory = 246,
    CtrlResult_NoWorkingDirectory = 247,
    CtrlResult_NoProgramName = 248,
    CtrlResult_NoArguments = 249,
};

enum EnumOndaroCtrlFileType : uint8_t {
    CtrlFileType_Unknown = 0,
    CtrlFileType_User = 1,
    CtrlFileType_Crt = 2,
    CtrlFileType_Key = 3,
    CtrlFileType_RecordConfig = 4,
    CtrlFileType_GenerateConfig = 5,
    CtrlFileType_Location = 6,
};

// The message header, little-endian and packed. Use OndaroCtrl_EncodeHeader /
// OndaroCtrl_DecodeHeader to move it to and from the wire.
#pragma pack(push, 1)
struct OndaroSendReceive {
    uint32_t ulMsgLength;
    uint32_t ulHeaderMagic;
    char szUserName[OndaroCtrl_UserNameSize];
    uint8_t abPasswordHash[OndaroCtrl_PasswordHashSize];
    uint16_t usMsgId;
    uint16_t usReserved1;
    uint32_t ulMsgHdl;
    union {
        uint8_t ucFileType; // requests
        uint8_t ucResult;   // replies
    };
    uint8_t ucRunState;
    uint16_t usReserved2;
    uint32_t ulDataLength;
    char szFileName[OndaroCtrl_FileNameSize];
};
#pragma pack(pop)

static_assert(sizeof(OndaroSendReceive) == 136, "control header size");
static_assert(offsetof(OndaroSendReceive, ulHeaderMagic) == 4, "header layout");
static_assert(offsetof(OndaroSendReceive, szUserName) == 8, "header layout");
static_assert(offsetof(OndaroSendReceive, abPasswordHash) == 40, "header layout");
static_assert(offsetof(OndaroSendReceive, usMsgId) == 72, "header layout");
static_assert(offsetof(OndaroSendReceive, ulMsgHdl) == 76, "header layout");
static_assert(offsetof(OndaroSendReceive, ucResult) == 80, "header layout");
static_assert(offsetof(OndaroSendReceive, ucRunState) == 81, "header layout");
static_assert(offsetof(OndaroSendReceive, ulDataLength) == 84, "header layout");
static_assert(offsetof(OndaroSendReceive, szFileName) == 88, "header layout");

// A header with every byte zero.
OndaroSendReceive OndaroCtrl_EmptyHeader();
// The 136 wire bytes of a header (little-endian whatever the host order).
QByteArray OndaroCtrl_EncodeHeader(const OndaroSendReceive &header);
// Reads a header from the first 136 bytes; false when fewer bytes are given.
bool OndaroCtrl_DecodeHeader(const QByteArray &bytes, OndaroSendReceive &header);
// Checks the first 8 bytes of a message as the server does before it waits for the rest:
// magic 123 and a length between 136 and 10 MiB inclusive.
bool OndaroCtrl_PrefixValid(uint32_t ulMsgLength, uint32_t ulHeaderMagic);

// The longest reply a client takes: a fetched file of up to 10 MiB rides behind the header.
constexpr uint32_t OndaroCtrl_MaxReplyLength = OndaroCtrl_HeaderSize + OndaroCtrl_MaxMessageLength;
// Checks a reply header before the client waits for the rest or uses it: magic 123, a length
// from 136 to OndaroCtrl_MaxReplyLength and a data length within the frame. Empty when the
// header is sound, else what is wrong with it.
QString OndaroCtrl_ReplyHeaderError(const OndaroSendReceive &header);
// The id of the reply that answers a request id; 0 for an id that has no request.
uint16_t OndaroCtrl_ReplyIdFor(uint16_t usRequestId);

// The password hash a client sends: SHA-256 over the UTF-8 password followed by the fixed
// client salt. Every client uses the same salt; the server's stored verifiers depend on it.
QByteArray OndaroCtrl_ClientPasswordHash(const QString &password);
extern const char OndaroCtrl_ClientSalt[];

// Permission type word of a file type ("User", "Type_crt", ...; empty above 6).
QString OndaroCtrl_FileTypeWord(uint8_t ucFileType);
// The text a client shows for a failed request; the number when the result has no text.
QString OndaroCtrl_ResultText(uint8_t ucResult);

// Text fields: write at most maxBytes bytes of text (cut on a UTF-8 character boundary),
// zero-fill the rest of the field. Read: bytes up to the first zero or the field's end.
void OndaroCtrl_SetTextField(char *field, int fieldSize, const QByteArray &utf8, int maxBytes);
QByteArray OndaroCtrl_TextField(const char *field, int fieldSize);
