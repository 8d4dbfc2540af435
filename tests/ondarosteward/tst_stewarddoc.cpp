// The steward's document without servers: the stored device list and settings, numbering, the
// dispatcher's queue and refusals, progress texts, the export that has nothing to export, and the
// export of a location whose stored jobs cannot be read. A small TLS stand-in of a location
// answers where a location must take a request.
#include <QtTest>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <memory>

#include "appsupport/prompt.h"
#include "helper_controlserver.h"
#include "helper_settingsfile.h"
#include "qmodeldevices.h"
#include "qondaroconfigdoc.h"
#include "qondarostewarddoc.h"
#include "recordcfgbuilder.h"
#include "testenv.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using SettingsFileTest::fileBytes;
using SettingsFileTest::listKeys;

namespace {
// A port on 127.0.0.1 where nothing listens: every job ends with a refused connection.
constexpr quint16 kDeadPort = 9;

// A location on 127.0.0.1 that takes every request: its recorder is stopped, it stops it and
// restarts the PC; files it has none.
class TakingLocation : public QTcpServer
{
public:
    QList<int> ids; // the requests in the order taken
    bool start()
    {
        QFile c(CtrlTest::certDir() + "/server.crt"), k(CtrlTest::certDir() + "/server.key");
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
            return false;
        m_cert = QSslCertificate(&c, QSsl::Pem);
        m_key = QSslKey(&k, QSsl::Rsa, QSsl::Pem);
        return !m_cert.isNull() && !m_key.isNull() && listen(QHostAddress::LocalHost, 0);
    }

protected:
    void incomingConnection(qintptr fd) override
    {
        auto *s = new QSslSocket(this);
        if (!s->setSocketDescriptor(fd)) {
            delete s;
            return;
        }
        s->setLocalCertificate(m_cert);
        s->setPrivateKey(m_key);
        s->setProtocol(QSsl::TlsV1_2OrLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(s, &QSslSocket::readyRead, this, [this, s, buffer] {
            *buffer += s->readAll();
            OndaroSendReceive h;
            while (buffer->size() >= int(OndaroCtrl_HeaderSize) && OndaroCtrl_DecodeHeader(*buffer, h)
                   && buffer->size() >= int(h.ulMsgLength)) {
                buffer->remove(0, int(h.ulMsgLength));
                ids << h.usMsgId;
                const bool file = h.usMsgId == OndaroCtrlId_GetFileRequest;
                const QByteArray status = h.usMsgId == OndaroCtrlId_GetProcessStatusRequest ? "Recorder status" : "";
                OndaroSendReceive r = OndaroCtrl_EmptyHeader();
                r.ulMsgLength = OndaroCtrl_HeaderSize + quint32(status.size());
                r.ulHeaderMagic = OndaroCtrl_HeaderMagic;
                r.usMsgId = OndaroCtrl_ReplyIdFor(h.usMsgId);
                r.ulMsgHdl = h.ulMsgHdl;
                r.ucResult = file ? quint8(CtrlResult_FileCopyError) : quint8(0);
                r.ulDataLength = quint32(status.size());
                if (!status.isEmpty())
                    OndaroCtrl_SetTextField(r.szFileName, OndaroCtrl_FileNameSize, "velrecordstatus.ini", 47);
                s->write(OndaroCtrl_EncodeHeader(r) + status);
            }
        });
        s->startServerEncryption();
    }

private:
    QSslCertificate m_cert;
    QSslKey m_key;
};
}

class TstStewardDoc : public QObject
{
    Q_OBJECT
    OndaroScriptedPrompt m_prompt;
    QString m_ini;

    std::unique_ptr<QOndaroStewardDoc> doc()
    {
        auto d = std::make_unique<QOndaroStewardDoc>(&m_prompt, m_ini, [](QOndaroClient *c) {
            c->setServerPort(kDeadPort);
            c->setRootCertificate(CtrlTest::caFile());
        });
        return d;
    }
    void writeIni(const QMap<QString, QVariant> &values)
    {
        QFile::remove(m_ini);
        QSettings s(m_ini, QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            s.setValue(it.key(), it.value());
        s.setValue(QLatin1String(QOndaroStewardDoc::kRootPasswordKey), "pw");
    }
    static QStringList addresses(const QOndaroStewardDoc &d)
    {
        QStringList out;
        for (const StructDeviceInstance *x : d.Devices())
            out << QString("%1=%2").arg(x->ulDeviceNr).arg(x->clstrAddress);
        return out;
    }
    static void waitIdle(QOndaroStewardDoc &d)
    {
        auto busy = [&] {
            for (const StructDeviceInstance *x : d.Devices())
                if (x->ucActiveCommand || x->usRequestFlags || (x->pclClient && x->pclClient->isJobRunning()))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 60000);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(CtrlTest::makeCertificates(&error), qPrintable(error));
    }

    void init()
    {
        m_ini = TestEnv::root() + "/steward.ini";
        QFile::remove(m_ini);
    }

    void freshInstallation()
    {
        QSettings(m_ini, QSettings::IniFormat).setValue(QLatin1String(QOndaroStewardDoc::kRootPasswordKey), "pw");
        auto d = doc();
        QVERIFY(d->Devices().isEmpty());
        QCOMPARE(d->MaxClientRequest, 10);
        QCOMPARE(d->AutoUpdateStatus, 300);
        QVERIFY(!d->TextEditor.isEmpty());
        QVERIFY(!d->HasSqlDb());
        QCOMPARE(d->LoadDeviceList(d->Settings()), QString()); // an empty list loaded is no error
        // The file holds the locations' password: the user's alone.
        QCOMPARE(int(QFile::permissions(m_ini) & 0x0077), 0);
    }

    // A settings file that does not exist yet is made owner-only before the password is in it.
    void newSettingsFileIsOwnerOnly()
    {
        QVERIFY(!QFile::exists(m_ini));
        auto d = doc();
        QVERIFY(QFile::exists(m_ini));
        QCOMPARE(int(QFile::permissions(m_ini) & 0x0077), 0);
        m_prompt.answer(QStringLiteral("secret"));
        QVERIFY(d->EnsureRootPassword());
        d->Settings()->sync();
        QCOMPARE(int(QFile::permissions(m_ini) & 0x0077), 0);
        QVERIFY(QFile(m_ini).open(QIODevice::ReadOnly));
    }

    void loadedValues_data()
    {
        QTest::addColumn<int>("maxStored");
        QTest::addColumn<int>("pollStored");
        QTest::addColumn<int>("maxRead");
        QTest::addColumn<int>("pollRead");
        QTest::newRow("zero limit, short poll") << 0 << 5 << 1 << 30;
        QTest::newRow("negative limit, poll off") << -3 << 0 << 1 << 0;
        QTest::newRow("kept") << 4 << 30 << 4 << 30;
    }
    void loadedValues()
    {
        QFETCH(int, maxStored);
        QFETCH(int, pollStored);
        QFETCH(int, maxRead);
        QFETCH(int, pollRead);
        writeIni({{"MaxClientRequest", maxStored}, {"AutoUpdateStatus", pollStored}});
        auto d = doc();
        QCOMPARE(d->MaxClientRequest, maxRead);
        QCOMPARE(d->AutoUpdateStatus, pollRead);
    }

    void missingEntryIsReported()
    {
        writeIni({{"DeviceListCount", 3}, {"DeviceList_0", "127.0.0.1"}, {"DeviceList_2", "localhost"}});
        auto d = doc();
        QCOMPARE(d->LoadDeviceList(d->Settings()), QString("Error loading device list, 1/3 entries not load"));
        QCOMPARE(addresses(*d), (QStringList{"1=127.0.0.1", "2=localhost"}));
        waitIdle(*d);
    }

    // The steward's own settings file as an editor may leave it. A byte-order mark is no error;
    // what can not be read whole is told, naming the file, and nothing of it is lost: lines the
    // store can not read are kept in a copy at once, a list that can not be read whole stays in
    // the file through the steward's end and is kept in a copy before a change of the list
    // replaces it.
    void ownFileNotReadWhole_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("list");      // "number=address" after the start
        QTest::addColumn<QString>("problem");       // what the start tells; empty: nothing
        QTest::addColumn<QStringList>("fileAfter"); // the list keys in the file after the end
        const QByteArray bom("\xEF\xBB\xBF");
        const QByteArray list("DeviceListCount=2\nDeviceList_0=127.0.0.1\nDeviceList_1=127.0.0.2\n");
        const QStringList both{"1=127.0.0.1", "2=127.0.0.2"};
        const QStringList stored{"DeviceListCount=2", "DeviceList_0=127.0.0.1", "DeviceList_1=127.0.0.2"};
        const QString format = "Error loading device list, the settings file holds lines that are no settings (format error)";
        const QString noAmount = "Error loading device list, no amount of devices!";
        QTest::newRow("byte-order mark, section") << bom + "[General]\n" + list << both << "" << stored;
        QTest::newRow("byte-order mark, first key") << bom + list << both << "" << stored;
        QTest::newRow("byte-order mark, CR LF") << bom + QByteArray(list).replace("\n", "\r\n") << both << "" << stored;
        QTest::newRow("broken line at the end") << "[General]\n" + list + "[Window\n" << both << format << stored;
        QTest::newRow("broken line at the start") << "[Window\n[General]\n" + list << both << format << stored;
        QTest::newRow("junk after the list") << "[General]\n" + list + QByteArray("\x01\x02\n[\xC3\x28\xFF\xFE\x80 junk\n", 20)
                                             << both << format << stored;
        QTest::newRow("no count") << QByteArray("[General]\nDeviceList_0=127.0.0.1\nDeviceList_1=127.0.0.2\n")
                                  << QStringList{} << noAmount
                                  << QStringList{"DeviceList_0=127.0.0.1", "DeviceList_1=127.0.0.2"};
        QTest::newRow("count not a number")
            << QByteArray("[General]\nDeviceListCount=abc\nDeviceList_0=127.0.0.1\nDeviceList_1=127.0.0.2\n")
            << QStringList{} << noAmount
            << QStringList{"DeviceListCount=abc", "DeviceList_0=127.0.0.1", "DeviceList_1=127.0.0.2"};
        QTest::newRow("entries beyond the count")
            << QByteArray("[General]\nDeviceListCount=1\nDeviceList_0=127.0.0.1\nDeviceList_1=127.0.0.2\n")
            << QStringList{"1=127.0.0.1"} << "Error loading device list, 1 entries beyond DeviceListCount=1 not load"
            << QStringList{"DeviceListCount=1", "DeviceList_0=127.0.0.1", "DeviceList_1=127.0.0.2"};
    }
    void ownFileNotReadWhole()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, list);
        QFETCH(QString, problem);
        QFETCH(QStringList, fileAfter);
        const bool lines = problem.endsWith("(format error)");
        const QString kept = m_ini + ".unread";
        QFile::remove(kept);
        QFile::remove(kept + "-2");
        {
            QFile f(m_ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
            f.write("\n[Steward]\nAutoUpdateStatus=0\n");
        }
        QFile::setPermissions(m_ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QByteArray original = fileBytes(m_ini);
        {
            auto d = doc();
            QCOMPARE(addresses(*d), list);
            QCOMPARE(d->Settings()->value("Steward/AutoUpdateStatus").toInt(), 0); // a later section is read too
            const QString told = d->TakeStartupProblem();
            if (problem.isEmpty()) {
                QCOMPARE(told, QString());
            } else {
                QVERIFY2(told.startsWith(QString("The settings file <%1> could not be read whole:\n%2\n").arg(m_ini, problem)),
                         qPrintable(told));
                QVERIFY2(told.contains(QString("kept at <%1>").arg(kept)), qPrintable(told));
                QCOMPARE(d->TakeStartupProblem(), QString()); // told once
            }
            // Lines the store could not read are kept at once, as they were.
            QCOMPARE(QFile::exists(kept), lines);
            if (lines) {
                QCOMPARE(fileBytes(kept), original);
                QCOMPARE(int(QFile::permissions(kept) & 0x0077), 0);
            }
            // The steward's end saves its settings (its jobs are ended with it).
            QCOMPARE(d->SaveSettings(nullptr), QString());
        }
        QCOMPARE(listKeys(m_ini), fileAfter);
        QCOMPARE(QFile::exists(kept), lines);
        // The next start: a list not read whole is told again, and kept before a change of the
        // list replaces it.
        const QByteArray second = fileBytes(m_ini);
        {
            auto d = doc();
            QCOMPARE(addresses(*d), list);
            QCOMPARE(d->TakeStartupProblem().isEmpty(), problem.isEmpty() || lines);
            QCOMPARE(d->AddOrChangeDevice(0, "127.0.0.9"), QString());
        }
        QVERIFY(!QFile::exists(kept + "-2"));
        if (!problem.isEmpty() && !lines) {
            QCOMPARE(fileBytes(kept), second);
            QCOMPARE(listKeys(kept), fileAfter);
        }
        QCOMPARE(QSettings(m_ini, QSettings::IniFormat).value(QString("DeviceList_%1").arg(list.size())).toString(),
                 QString("127.0.0.9"));
    }

    void savingAShorterListRemovesOldKeys()
    {
        writeIni({{"DeviceListCount", 5}, {"DeviceList_0", "127.0.0.1"}, {"DeviceList_1", "127.0.0.1"},
                  {"DeviceList_2", "127.0.0.1"}, {"DeviceList_3", "127.0.0.1"}, {"DeviceList_4", "127.0.0.1"}});
        auto d = doc();
        QCOMPARE(d->DeleteDevice(2), QString());
        QCOMPARE(d->DeleteDevice(4), QString());
        QCOMPARE(d->DeleteDevice(5), QString());
        QCOMPARE(d->DeleteDevice(5), QString("Can not delete, unknown entry 5"));
        waitIdle(*d);
        QSettings s(m_ini, QSettings::IniFormat);
        QCOMPARE(s.value("DeviceListCount").toInt(), 2);
        QStringList keys = s.allKeys().filter("DeviceList_");
        keys.sort();
        QCOMPARE(keys, (QStringList{"DeviceList_0", "DeviceList_1"}));
    }

    // Save settings into a file that holds a list already: what is saved is the list and nothing
    // else, whatever the file's count said, and the file loads back whole.
    void savedListLeavesNoEntryBehind_data()
    {
        QTest::addColumn<QString>("count"); // the file's DeviceListCount; "-": none
        QTest::newRow("a longer list") << "5";
        QTest::newRow("no count") << "-";
        QTest::newRow("a count that is no number") << "abc";
        QTest::newRow("entries beyond the count") << "1";
    }
    void savedListLeavesNoEntryBehind()
    {
        QFETCH(QString, count);
        writeIni({{"DeviceListCount", 2}, {"DeviceList_0", "127.0.0.1"}, {"DeviceList_1", "127.0.0.2"}});
        const QString other = m_ini + ".saved";
        QFile::remove(other);
        {
            QSettings file(other, QSettings::IniFormat);
            if (count != "-")
                file.setValue("DeviceListCount", count);
            for (int i = 0; i < 5; ++i)
                file.setValue(QString("DeviceList_%1").arg(i), QString("10.0.0.%1").arg(i));
        }
        auto d = doc();
        {
            QSettings file(other, QSettings::IniFormat);
            QCOMPARE(d->SaveSettings(&file), QString());
        }
        QSettings saved(other, QSettings::IniFormat);
        QStringList keys = saved.allKeys().filter("DeviceList");
        keys.sort();
        QCOMPARE(keys, (QStringList{"DeviceListCount", "DeviceList_0", "DeviceList_1"}));
        QString refusal;
        const auto store = QOndaroStewardDoc::OpenSettingsFile(other, &refusal);
        QVERIFY2(store, qPrintable(refusal));
        QCOMPARE(d->LoadDeviceList(store.get()), QString());
        QCOMPARE(addresses(*d), (QStringList{"1=127.0.0.1", "2=127.0.0.2"}));
        QFile::remove(other); // the steward's end ends its jobs

    }

    // Save settings given a store of the steward's own file (by its own name or a link to it)
    // where the own list could not be read whole: the list shown replaces the one in the file,
    // which is kept in its copy first, and reads back whole. Saved into another file, the own
    // file's list stays as it is through the steward's end.
    void saveSettingsIntoTheOwnFile_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("target"); // "own", "link" or "other"
        const QByteArray entries("DeviceList_0=127.0.0.1\nDeviceList_1=127.0.0.2\n");
        const struct {
            const char *name;
            QByteArray list;
            QStringList taken;
        } lists[] = {{"no count", entries, {}},
                     {"count abc", "DeviceListCount=abc\n" + entries, {}},
                     {"entries beyond the count", "DeviceListCount=1\n" + entries, {"127.0.0.1"}},
                     {"a whole list", "DeviceListCount=2\n" + entries, {"127.0.0.1", "127.0.0.2"}}};
        for (const auto &l : lists)
            for (const char *target : {"own", "link", "other"})
                QTest::addRow("%s, %s", l.name, target) << l.list << l.taken << target;
    }
    void saveSettingsIntoTheOwnFile()
    {
        QFETCH(QByteArray, list);
        QFETCH(QStringList, taken);
        QFETCH(QString, target);
        const bool whole = list.startsWith("DeviceListCount=2\n");
        const QString kept = m_ini + ".unread", link = m_ini + ".link", other = m_ini + ".other";
        for (const QString &name : {kept, link, other})
            QFile::remove(name);
        {
            QFile f(m_ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[General]\n" + list + "AutoUpdateStatus=0\n" + QOndaroStewardDoc::kRootPasswordKey + "=pw\n");
        }
        QFile::setPermissions(m_ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QStringList saved = SettingsFileTest::savedKeys(taken);
        const QByteArray original = fileBytes(m_ini);
        const QStringList originalKeys = listKeys(m_ini);
        QVERIFY(QFile::link(QFileInfo(m_ini).fileName(), link));
        {
            auto d = doc();
            QCOMPARE(addresses(*d).size(), taken.size());
            {
                QSettings file(target == "own" ? m_ini : target == "link" ? link : other, QSettings::IniFormat);
                QCOMPARE(d->SaveSettings(&file), QString());
            }
            QCOMPARE(d->SaveSettings(nullptr), QString()); // the steward's end
        }
        if (target == "other") {
            QCOMPARE(listKeys(other), saved);
            QCOMPARE(listKeys(m_ini), originalKeys);
            QVERIFY(!QFile::exists(kept));
        } else {
            QCOMPARE(listKeys(m_ini), saved);
            QCOMPARE(QFile::exists(kept), !whole);
            if (!whole)
                QCOMPARE(fileBytes(kept), original);
        }
        QVERIFY(QFileInfo(link).isSymLink());
        QFile::remove(link);
        QFile::remove(other);
        QFile::remove(kept);
    }

    void newNumbersStayUnique()
    {
        writeIni({});
        auto d = doc();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(d->AddOrChangeDevice(0, QString("host%1.invalid").arg(i)), QString());
        QCOMPARE(d->DeleteDevice(1), QString());
        QCOMPARE(d->AddOrChangeDevice(0, "host3.invalid"), QString());
        QCOMPARE(addresses(*d), (QStringList{"2=host1.invalid", "3=host2.invalid", "4=host3.invalid"}));
        QCOMPARE(d->SetDevice(9, "x"), QString("Can not change, unknown entry 9"));
        QCOMPARE(d->Model()->rowCount(), 3);
        QCOMPARE(d->Model()->item(2, 0)->data(QModelDevices::DeviceNrRole).toUInt(), 4u);
        waitIdle(*d);
        // Loading again keeps every location the list still holds, with its number and its
        // client; a new address takes the next free number (an empty list loads as 1, 2, 3...).
        const StructDeviceInstance *second = d->GetDevice(3);
        const QOndaroClient *client = second->pclClient;
        QVERIFY(client);
        QCOMPARE(d->LoadDeviceList(d->Settings()), QString());
        QCOMPARE(addresses(*d), (QStringList{"2=host1.invalid", "3=host2.invalid", "4=host3.invalid"}));
        QCOMPARE(d->GetDevice(3), second);
        QCOMPARE(d->GetDevice(3)->pclClient, client);
        waitIdle(*d);
        QSettings other(m_ini + ".other", QSettings::IniFormat);
        other.setValue("DeviceListCount", 2);
        other.setValue("DeviceList_0", "host5.invalid");
        other.setValue("DeviceList_1", "host2.invalid");
        QCOMPARE(d->LoadDeviceList(&other), QString());
        QCOMPARE(addresses(*d), (QStringList{"4=host5.invalid", "3=host2.invalid"}));
        QCOMPARE(d->GetDevice(3), second);
        waitIdle(*d);
    }

    void queueKeepsTheLimit()
    {
        writeIni({{"MaxClientRequest", 2}});
        auto d = doc();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(d->SetDevice(0, "127.0.0.1"), QString());
        QCOMPARE(d->RequestUpdate(0), QString());
        const auto &list = d->Devices();
        QVERIFY(list[0]->ucActiveCommand == DeviceCommand_Update && list[1]->ucActiveCommand == DeviceCommand_Update);
        for (int i = 2; i < 5; ++i) {
            QCOMPARE(int(list[i]->ucActiveCommand), 0);
            QCOMPARE(list[i]->clstrStatus, QString("<>In queue, waiting..."));
        }
        // A request for one device starts at once, whatever the limit.
        QCOMPARE(d->RequestStart(5), QString());
        QVERIFY(list[4]->ucActiveCommand != 0);
        // Every queued job gets its turn and ends with the refused connection.
        waitIdle(*d);
        for (const StructDeviceInstance *x : list)
            QVERIFY2(x->clstrStatus.contains("<No connection>"),
                     qPrintable(x->clstrStatus));
    }

    // After the operator's Stop no job of the location's client sends a start; a Start lifts
    // that, and so does another address (another location).
    void lastStopForbidsStarts()
    {
        writeIni({{"DeviceListCount", 1}, {"DeviceList_0", "127.0.0.1"}});
        auto d = doc();
        waitIdle(*d);
        StructDeviceInstance *x = d->Devices()[0];
        QVERIFY(x->pclClient && !x->pclClient->startsForbidden());
        QCOMPARE(d->RequestStop(1), QString());
        QVERIFY(x->pclClient->startsForbidden());
        QCOMPARE(d->RequestStart(1), QString());
        QVERIFY(!x->pclClient->startsForbidden());
        QCOMPARE(d->RequestStop(1), QString());
        QVERIFY(x->pclClient->startsForbidden());
        QCOMPARE(d->SetDevice(1, "127.0.0.2"), QString());
        QVERIFY(x->pclClient && !x->pclClient->startsForbidden());
    }

    // A reboot the location took lifts the hold on starts of the operator's last Stop, also
    // when that Stop had been carried out before.
    void acceptedRebootLiftsTheHold()
    {
        TakingLocation location;
        QVERIFY(location.start());
        writeIni({{"DeviceListCount", 1}, {"DeviceList_0", "127.0.0.1"}});
        const quint16 port = location.serverPort();
        auto d = std::make_unique<QOndaroStewardDoc>(&m_prompt, m_ini, [port](QOndaroClient *c) {
            c->setServerPort(port);
            c->setRootCertificate(CtrlTest::caFile());
            c->setRecordDeviceCommonName(QStringLiteral("Ondaro Client"));
        });
        waitIdle(*d);
        StructDeviceInstance *x = d->Devices()[0];
        QCOMPARE(d->RequestStop(1), QString());
        waitIdle(*d);
        QVERIFY2(!x->bOrderWaits && location.ids.contains(OndaroCtrlId_StopApplicationRequest), qPrintable(x->clstrStatus));
        QVERIFY(x->pclClient->startsForbidden());
        QCOMPARE(d->RequestReboot(1), QString());
        waitIdle(*d);
        QVERIFY2(location.ids.contains(OndaroCtrlId_RestartDeviceRequest), qPrintable(x->clstrStatus));
        QVERIFY2(!x->pclClient->startsForbidden(), qPrintable(x->clstrStatus));
        QCOMPARE(int(x->ucLastOrder), 0);
    }

    void refusals()
    {
        writeIni({{"DeviceListCount", 1}, {"DeviceList_0", "127.0.0.1"}});
        auto d = doc();
        waitIdle(*d);
        QCOMPARE(d->RequestStart(7), QString("Device 7 not found!"));
        QCOMPARE(d->RequestReboot(1), QString());
        QVERIFY2(d->Devices()[0]->ucActiveCommand == DeviceCommand_Reboot, qPrintable(d->Devices()[0]->clstrStatus));
        waitIdle(*d);
        d->Devices()[0]->usRequestFlags = DeviceRequest_Reboot; // a reboot still waiting
        QCOMPARE(d->RequestStop(1), QString("Device is about to rebooting..."));
        QCOMPARE(d->RequestStatus(1), QString("Device is about to rebooting..."));
        QCOMPARE(d->RequestReboot(1), QString("Device is already rebooting..."));
        d->Devices()[0]->usRequestFlags = 0;
        // Nothing to export: no job, no connection.
        QCOMPARE(d->RequestExportRecordCfg(1), QString());
        QCOMPARE(d->Devices()[0]->clstrStatus, QString("No record configuration to export!"));
        QCOMPARE(int(d->Devices()[0]->ucActiveCommand), 0);
        QVERIFY(!d->Devices()[0]->pclClient->isJobRunning());
    }

    void progressTexts_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<float>("progress");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("text");
        QTest::newRow("executing, previous message") << 2 << 37.6f << "" << "<(38%) Executing>old message";
        QTest::newRow("connecting") << 1 << 0.f << "" << "<(0%) Connecting>Connecting...";
        QTest::newRow("waiting, step") << 3 << 50.f << "Get device status" << "<(50%) Waiting for result>Get device status";
        QTest::newRow("closing") << 0 << 100.f << "" << "<(100%) Closing>old message";
    }
    void progressTexts()
    {
        QFETCH(int, state);
        QFETCH(float, progress);
        QFETCH(QString, step);
        QFETCH(QString, text);
        writeIni({{"DeviceListCount", 1}, {"DeviceList_0", "127.0.0.1"}});
        auto d = doc();
        waitIdle(*d);
        d->Devices()[0]->clstrStatus = "<Stopped><x>old message";
        d->QOndaroClient_signalProgress(1, OndaroControlState(state), progress, step);
        QCOMPARE(d->Devices()[0]->clstrStatus, text);
        QCOMPARE(d->Model()->item(0, QModelDevices::Column_Message)->text(), QModelDevices::StatusMessage(text));
    }

    void modelPassesTester()
    {
        writeIni({{"DeviceListCount", 2}, {"DeviceList_0", "127.0.0.1"}, {"DeviceList_1", "127.0.0.1"}});
        auto d = doc();
        QAbstractItemModelTester tester(d->Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        waitIdle(*d);
        QCOMPARE(d->DeleteDevice(1), QString());
        QCOMPARE(d->Model()->rowCount(), 1);
    }

    // The Name cell keeps the view's own colours whatever the status (a black status text on
    // the dark style's background could not be read).
    void nameCellTakesTheViewColours()
    {
        writeIni({{"DeviceListCount", 1}, {"DeviceList_0", "127.0.0.1"}});
        auto d = doc();
        waitIdle(*d);
        QVERIFY2(d->Devices()[0]->clstrStatus.contains("<No connection>"), qPrintable(d->Devices()[0]->clstrStatus));
        const QStandardItem *name = d->Model()->item(0, QModelDevices::Column_Name);
        QVERIFY(name);
        QVERIFY(!name->data(Qt::ForegroundRole).isValid());
        QVERIFY(!name->data(Qt::BackgroundRole).isValid());
        // The status cells carry the status colours.
        QVERIFY(d->Model()->item(0, QModelDevices::Column_Status)->data(Qt::BackgroundRole).isValid());
    }

    void databaseCreateAndOpen()
    {
        writeIni({});
        auto d = doc();
        const QString db = TestEnv::root() + "/cfg.sqlite";
        QFile::remove(db);
        QCOMPARE(d->CreateSqlDb(db), QString());
        QVERIFY(d->HasSqlDb());
        QCOMPARE(d->SqlConnect, db);
        d->CloseSqlDb();
        QVERIFY(!d->HasSqlDb());
        QCOMPARE(d->OpenSqlDb(db), QString());
        QVERIFY(d->HasSqlDb());
        const QString bad = TestEnv::root() + "/nofolder/x/cfg.sqlite";
        QVERIFY(d->OpenSqlDb(bad).startsWith("Can not create SQL-DB: Can not open: "));
        QVERIFY(!d->HasSqlDb());
        QCOMPARE(d->SqlConnect, db);
    }

    // A stored job whose record cannot be read is not in the lists: the export of its location
    // would leave it out. The steward refuses that export, names the row and writes no file.
    void exportNamesUnreadableJobs_data()
    {
        QTest::addColumn<QString>("damage"); // run on the stored database
        QTest::addColumn<QString>("error");  // %1: the location's number
        const QString head = QStringLiteral("Stored jobs of this location could not be read, the export would leave them out:\n");
        QTest::newRow("record job of 8 bytes")
            << "UPDATE AssignRecord_Table SET AssignRecordData = zeroblob(8) WHERE AssignRecordNr = 11"
            << head + "AssignRecord_Table AssignRecordNr = 11 (location %1): stored record of 8 bytes";
        QTest::newRow("event job of 3 bytes")
            << "UPDATE AssignEvent_Table SET AssignEventData = X'010203' WHERE AssignEventNr = 21"
            << head + "AssignEvent_Table AssignEventNr = 21 (location %1): stored record of 3 bytes";
        QTest::newRow("sound database") << "SELECT 1" << "";
    }
    void exportNamesUnreadableJobs()
    {
        using namespace RecordCfgBuilder;
        QFETCH(QString, damage);
        QFETCH(QString, error);
        const QString base = TestEnv::root() + "/unreadable";
        QDir(base).removeRecursively();
        QVERIFY(QDir().mkpath(base + "/work"));
        const QString db = base + "/cfg.veldb";

        // The location's configuration, stored by the configuration program's document.
        File jobs;
        jobs.Header = header("Harbour");
        const StructSdrInfo receiver = sdr("RtlSdr", "00000001");
        jobs.Sdrs << receiver;
        jobs.RecordCfgs << spectrum(1, "FM band", 99000000, 101000000, 500, 2000, 250);
        jobs.EventCfgs << powerLevel(7, "Level", 99000000, 101000000, -80, -20);
        jobs.AssignRecords << assignRecord(11, jobs.Header.LocationNr, 1, receiver.SdrNr);
        jobs.AssignEvents << assignEvent(21, jobs.Header.LocationNr, 7, receiver.SdrNr, 11, "echo hit");
        QCOMPARE(write(base + "/jobs.velcfg", jobs), QString());
        {
            QOndaroConfigDoc config;
            QCOMPARE(config.CreateSqlDb(db), QString());
            bool end = false;
            config.LoadFile({base + "/jobs.velcfg"}, &end);
            QVERIFY(end);
        }
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "damage");
            raw.setDatabaseName(db);
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            QVERIFY2(q.exec(damage), qPrintable(q.lastError().text()));
            q.finish();
            raw.close();
        }
        QSqlDatabase::removeDatabase("damage");

        writeIni({{"DeviceListCount", 1}, {"DeviceList_0", "127.0.0.1"}});
        auto d = doc();
        d->SetWorkBase(base + "/work");
        waitIdle(*d);
        StructDeviceInstance *device = d->GetDevice(1);
        QVERIFY(device);
        device->clstrTempPath = base + "/work/location";
        QVERIFY(QDir().mkpath(device->clstrTempPath));
        // The location's device configuration names the location to export.
        File generate;
        generate.Header = jobs.Header;
        generate.Sdrs << receiver;
        QCOMPARE(write(device->clstrTempPath + "/generate.velcfg", generate), QString());
        const QString exported = device->clstrTempPath + "/sqlexport.velcfg";

        QCOMPARE(d->OpenSqlDb(db), QString());
        d->NewSelected_Device(d->Model()->index(0, 0), QModelIndex());
        QSignalSpy shown(d.get(), &QOndaroStewardDoc::Signal_Device_Control_Set);
        QString result = QStringLiteral("not set");
        d->ExportDeviceConfig(true, 1, &result);
        const QString expected = error.isEmpty() ? QString() : error.arg(jobs.Header.LocationNr);
        QCOMPARE(result, expected);
        QCOMPARE(QFile::exists(exported), expected.isEmpty());
        // The control panel of the selected location shows the same text.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().at(0).toUInt(), 1u);
        QCOMPARE(shown.first().at(1).toString(), expected);
        d->CloseSqlDb();
        waitIdle(*d);
    }
};

QTEST_MAIN(TstStewardDoc)
#include "tst_stewarddoc.moc"
