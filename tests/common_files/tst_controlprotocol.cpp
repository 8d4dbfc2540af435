/*
 * Tests the control message header: its 136-byte little-endian encoding and decoding, and the
 * length and magic check on a message prefix. It also covers fixed-size text fields cut on UTF-8
 * character boundaries, the client password hash, and the texts for file types and result codes.
 * Each test builds inputs with the OndaroCtrl_ helpers and compares them with fixed bytes or a
 * hash computed again here.
 */
#include <QtTest>
#include "common_files/ondarocontrolprotocol.h"

#include <QCryptographicHash>
#include <cstring>

class TstControlProtocol : public QObject
{
    Q_OBJECT
private slots:
    void headerRoundTripIsLittleEndianAtTheWireOffsets()
    {
        OndaroSendReceive h = OndaroCtrl_EmptyHeader();
        // 141 covers the 136-byte header plus 5 data bytes; on the wire it appears as 8d 00 00 00.
        h.ulMsgLength = 136 + 5;
        h.ulHeaderMagic = OndaroCtrl_HeaderMagic;
        OndaroCtrl_SetTextField(h.szUserName, OndaroCtrl_UserNameSize, "root", 31);
        for (int i = 0; i < 32; ++i)
            h.abPasswordHash[i] = uchar(i + 1);
        h.usMsgId = OndaroCtrlId_GetFileRequest;
        h.ulMsgHdl = 0x01020304;
        h.ucFileType = CtrlFileType_Location;
        h.ucRunState = 1;
        h.ulDataLength = 0xA0B0C0D0;
        OndaroCtrl_SetTextField(h.szFileName, OndaroCtrl_FileNameSize, "ondarolocation.ini", 42);

        const QByteArray wire = OndaroCtrl_EncodeHeader(h);
        QCOMPARE(wire.size(), 136);
        // Expected offsets: length 0, magic 4, user name 8 to 39, password hash 40, message id 72,
        // handle 76, file type 80, run state 81, data length 84, file name 88. Every integer is
        // stored least significant byte first.
        QCOMPARE(wire.mid(0, 4), QByteArray::fromHex("8d000000"));
        // 0x7b = 123, the magic that prefixLimits accepts.
        QCOMPARE(wire.mid(4, 4), QByteArray::fromHex("7b000000"));
        QCOMPARE(wire.mid(8, 5), QByteArray("root\0", 5));
        QCOMPARE(uchar(wire.at(40)), uchar(1));
        QCOMPARE(wire.mid(72, 4), QByteArray::fromHex("09000000"));
        QCOMPARE(wire.mid(76, 4), QByteArray::fromHex("04030201"));
        QCOMPARE(uchar(wire.at(80)), uchar(6));
        QCOMPARE(uchar(wire.at(81)), uchar(1));
        QCOMPARE(wire.mid(84, 4), QByteArray::fromHex("d0c0b0a0"));
        QCOMPARE(wire.mid(88, 18), QByteArray("ondarolocation.ini"));

        OndaroSendReceive back;
        // Decoding needs all 136 bytes and refuses 135; bytes after the header are ignored.
        QVERIFY(!OndaroCtrl_DecodeHeader(wire.left(135), back));
        QVERIFY(OndaroCtrl_DecodeHeader(wire + "extra", back));
        QCOMPARE(back.ulMsgLength, h.ulMsgLength);
        QCOMPARE(back.ulMsgHdl, h.ulMsgHdl);
        QCOMPARE(back.ulDataLength, h.ulDataLength);
        QCOMPARE(back.usMsgId, h.usMsgId);
        QCOMPARE(OndaroCtrl_TextField(back.szUserName, 32), QByteArray("root"));
    }

    void prefixLimits_data()
    {
        QTest::addColumn<quint32>("length");
        QTest::addColumn<quint32>("magic");
        QTest::addColumn<bool>("valid");
        // The length must lie from 136 (the header alone) to 10485760 (10 MiB) inclusive, and the
        // magic must be 123; the zero row fails on both.
        QTest::newRow("header only") << 136u << 123u << true;
        QTest::newRow("10 MiB") << 10485760u << 123u << true;
        QTest::newRow("one short") << 135u << 123u << false;
        QTest::newRow("one over") << 10485761u << 123u << false;
        QTest::newRow("bad magic") << 136u << 122u << false;
        QTest::newRow("zero") << 0u << 0u << false;
    }
    void prefixLimits()
    {
        QFETCH(quint32, length);
        QFETCH(quint32, magic);
        QFETCH(bool, valid);
        QCOMPARE(OndaroCtrl_PrefixValid(length, magic), valid);
    }

    void textFieldsStayTerminatedAndCutOnCharacters()
    {
        char field[48];
        OndaroCtrl_SetTextField(field, 48, QByteArray(60, 'a'), 42);
        // The limit 42 caps the text below the 48-byte field, and every byte from the cut to the
        // end of the field is zero.
        QCOMPARE(OndaroCtrl_TextField(field, 48).size(), 42);
        for (int i = 42; i < 48; ++i)
            QCOMPARE(field[i], '\0');
        // A two-byte character at the cut is dropped whole.
        const QByteArray utf8 = QByteArray(41, 'b') + QString(QChar(0xE4)).toUtf8();
        // 41 'b' plus the two bytes of ä make 43 > 42, so the cut falls inside ä and the whole
        // character goes, leaving 41 bytes.
        OndaroCtrl_SetTextField(field, 48, utf8, 42);
        QCOMPARE(OndaroCtrl_TextField(field, 48), QByteArray(41, 'b'));
        // A full field without zero reads to its end.
        char user[32];
        std::memset(user, 'x', sizeof(user));
        // With no zero byte, the read stops at the field size, 32.
        QCOMPARE(OndaroCtrl_TextField(user, 32).size(), 32);
    }

    void clientHashIsSha256OfPasswordAndSalt()
    {
        const QByteArray h = OndaroCtrl_ClientPasswordHash(QStringLiteral("pässword"));
        QCOMPARE(h.size(), 32);
        QCOMPARE(int(strlen(OndaroCtrl_ClientSalt)), 17);
        // The hash is SHA-256 over the UTF-8 password followed directly by the 17-byte salt; the
        // non-ASCII character makes the UTF-8 bytes differ from Latin-1.
        QCOMPARE(h, QCryptographicHash::hash(QStringLiteral("pässword").toUtf8() + OndaroCtrl_ClientSalt,
                                             QCryptographicHash::Sha256));
        QVERIFY(h != OndaroCtrl_ClientPasswordHash(QStringLiteral("password")));
    }

    void typeWordsAndResultTexts()
    {
        // File types 2 and 3 share one word and type 7 has none. A result code without a text is
        // printed as its number.
        QCOMPARE(OndaroCtrl_FileTypeWord(2), QStringLiteral("Type_crt"));
        QCOMPARE(OndaroCtrl_FileTypeWord(3), QStringLiteral("Type_crt"));
        QCOMPARE(OndaroCtrl_FileTypeWord(6), QStringLiteral("Location"));
        QCOMPARE(OndaroCtrl_FileTypeWord(7), QString());
        QCOMPARE(OndaroCtrl_ResultText(107), QStringLiteral("User has no permission"));
        QCOMPARE(OndaroCtrl_ResultText(245), QStringLiteral("245"));
    }
};

QTEST_GUILESS_MAIN(TstControlProtocol)
#include "tst_controlprotocol.moc"
