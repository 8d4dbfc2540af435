// The assignment page on a real configuration database: receiver descriptions, record and event
// job summaries, every refusal in red bold with the button hidden, the stored jobs, existing jobs
// shown read-only, and the rough noise estimate.
#include "codec.h"
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <limits>
#include <memory>
#include <QTextBlock>
#include <QTextEdit>
#include <memory>

#include "appsupport/prompt.h"
#include "helper_configdoc.h"
#include "helper_receivers.h"
#include "qondaroconfigdoc.h"
#include "qwidget/qwidgetassignconfig.h"
#include "screenshot.h"

using namespace CfgTest;
using namespace RecordCfgBuilder;
using P = QWidgetAssignConfig;

namespace {
// A receiver of 24 MHz to 1.7 GHz with gain 0 to 28 and a two-point noise table.
StructSdrInfo noisySdr(const QByteArray &serial, uint8_t receivers = 1)
{
    // It starts from joinSdr (24 MHz to 1.7 GHz, two modes) and takes SdrNr and serial from the
    // builder's sdr, so the fixture's binding is found again by serial.
    StructSdrInfo s = joinSdr();
    const StructSdrInfo id = sdr("RtlSdr", serial);
    s.SdrNr = id.SdrNr;
    std::memcpy(s.SdrSer, id.SdrSer, sizeof s.SdrSer);
    s.ReceiverCount = receivers;
    s.StreamCount = 1;
    s.GainLow = 0;
    s.GainHigh = 28;
    // Entries 0 to 28 hold 2 * i, so gain 7 reads 14 and gain 28 reads 56, as the record job
    // summaries "7 (14dB)" and "28 (56dB)" expect. The remaining entries hold -127.
    for (int i = 0; i < 32; ++i)
        s.GainTable[i] = int8_t(i < 29 ? i * 2 : -127);
    // The record job summaries expect this value as "SDR dynamic: 50dB".
    s.CalibByte = 50;
    const int8_t table[6] = {40, -120, -100, 10, -118, -96};
    // noiseLevel overwrites the first of these bytes per row, and a 0 there is the row that
    // expects NoNoiseLevel.
    std::memcpy(s.CalibPoints, table, sizeof table);
    return s;
}

// Each test gets its own database, named after the test, filled by importing a configuration file,
// and an assignment page shown on it. The constructor's order matters: the prompt is set before
// the database is created, and the page is built last with the same document and prompt.
struct Fixture {
    Fixture(const QString &name)
    {
        db = path(name + ".veldb");
        // Any database from an earlier run is removed first, so each run starts empty.
        QFile::remove(db);
        // Prompts raised by the document go to the scripted prompt, whose recorded calls recordJob
        // checks.
        doc.SetPrompt(&prompt);
        created = doc.CreateSqlDb(db);
        File f;
        f.Header = header("Berg");
        f.Header.DeviceNr = 7;
        copyText(f.Header.DeviceSer, sizeof f.Header.DeviceSer, "PC-Berg");
        // Receiver 00000001 has one receiver and 00000003 has three. recordJob expects the
        // receiver slider to be hidden for the first and to reach 3 for the second.
        f.Sdrs << noisySdr("00000001") << noisySdr("00000003", 3);
        // 2.4 MHz at 2343.75 Hz around 450 MHz fits; 1.8 GHz is beyond the receiver; a record
        // without power values has no resolution at all.
        f.RecordCfgs << spectrum(11, "Fits", 448800000, 451200000, 1024, 1, 100)
                     << spectrum(12, "Too high", 1800000000, 1802400000, 1024, 1, 100)
                     << spectrum(13, "No values", 448800000, 451200000, 0, 1, 100);
        // "Tone" (449.99 to 450.01 MHz) lies inside "Fits"; "Far" at 100 MHz does not, which the
        // refusal row "event does not fit its record" needs.
        f.EventCfgs << powerLevel(21, "Tone", 449990000, 450010000, -127, -80)
                    << powerLevel(22, "Far", 100000000, 100020000, -127, -80);
        // The start time 1765706520 is 120 past a multiple of 3600 (490474 × 3600 = 1765706400).
        // existingRecordJobReadOnly expects this job to show as period 3600 with offset 120 and
        // priority 5.
        f.AssignRecords << assignRecord(31, f.Header.LocationNr, 11, f.Sdrs[0].SdrNr, 3, 5, 1765706520, 3600);
        // The event job has SdrNr 0 and hangs on record job 31. Start type 1 with period 45 and
        // count 4 is what existingEventJobReadOnly expects in its fields.
        f.AssignEvents << assignEvent(41, f.Header.LocationNr, 21, 0, 31, "/bin/true");
        f.AssignEvents[0].StartCmdType = 1;
        f.AssignEvents[0].StartCmd.Moving.Period = 45;
        f.AssignEvents[0].StartCmd.Moving.Count = 4;
        const QString file = path(name + ".velcfg");
        // writeError keeps writeFile's result (empty on success) and created keeps CreateSqlDb's;
        // the tests check imported instead.
        writeError = writeFile(file, f);
        bool end = false;
        // imported keeps the flag LoadFile sets through its second argument, and every test
        // verifies it first.
        doc.LoadFile({file}, &end);
        imported = end;
        page = std::make_unique<QWidgetAssignConfig>(&doc, &prompt);
        page->resize(640, 820);
        // The page must be shown for the isVisible checks in recordJob to hold, and the fixed size
        // keeps screenshots comparable.
        page->show();
    }
    // Linear search by nameOf. It returns a pointer into the document's list, valid only while
    // that list is unchanged, or nullptr. binding, record and event dereference the result, so the
    // name must exist.
    template <class Item> static const Item *find(const QList<Item> *list, const QString &name)
    {
        for (const Item &i : *list)
            if (nameOf(i) == name)
                return &i;
        return nullptr;
    }
    static QString nameOf(const StructSqlRecordCfgItem &i) { return i.RecordCfgName; }
    static QString nameOf(const StructSqlEventCfgItem &i) { return i.EventCfgName; }
    // Receivers are looked up by serial, not by name.
    static QString nameOf(const StructSqlDeviceSdrItem &i) { return i.SdrSer; }
    const StructSqlDeviceSdrItem &binding(const QString &serial) { return *find(doc.List_DeviceSdr(), serial); }
    const StructSqlRecordCfgItem &record(const QString &name) { return *find(doc.List_RecordCfg(), name); }
    const StructSqlEventCfgItem &event(const QString &name) { return *find(doc.List_EventCfg(), name); }

    // Null when the page's control at that index is not a T.
    template <class T> T *ctl(int i) { return qobject_cast<T *>(page->Control(i)); }
    QString text() { return ctl<QTextEdit>(P::Ctl_Description)->toPlainText(); }
    bool buttonShown() { return !page->Control(P::Ctl_Assign)->isHidden(); }
    // Ctrl+A selects the old text, so typed keys replace it; an empty value is cleared with
    // Delete. Real key events make the page react as it does to a user.
    void type(int index, const QString &value)
    {
        QLineEdit *e = ctl<QLineEdit>(index);
        e->setFocus();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        if (value.isEmpty())
            QTest::keyClick(e, Qt::Key_Delete);
        else
            QTest::keyClicks(e, value);
    }
    // Home selects item 0, then item Down presses reach the 0-based item, each one a real key
    // change the page reacts to.
    void choose(int index, int item)
    {
        QComboBox *c = ctl<QComboBox>(index);
        c->setFocus();
        QTest::keyClick(c, Qt::Key_Home);
        for (int i = 0; i < item; ++i)
            QTest::keyClick(c, Qt::Key_Down);
    }
    void click() { QTest::mouseClick(ctl<QPushButton>(P::Ctl_Assign), Qt::LeftButton); }
    // True when a run of red bold text holds the message.
    bool redBold(const QString &message)
    {
        for (QTextBlock b = ctl<QTextEdit>(P::Ctl_Description)->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment fr = it.fragment();
                // Only the message's first line is matched, and it must lie inside one fragment.
                // Fragments split wherever the format changes, so the text has to be in one
                // uniformly red, weight-75 run.
                if (fr.text().contains(message.section('\n', 0, 0)) &&
                    fr.charFormat().foreground().color() == QColor(Qt::red) && fr.charFormat().fontWeight() == 75)
                    return true;
            }
        return false;
    }
    QString db, created, writeError;
    bool imported = false;
    // Members are destroyed in reverse order, so page, which holds pointers to doc and prompt,
    // goes before them.
    QOndaroConfigDoc doc;
    OndaroScriptedPrompt prompt;
    std::unique_ptr<QWidgetAssignConfig> page;
};

StructAssignRecord decodeJob(const QByteArray &data)
{
    // The stored job blob is decoded into a full monitor record and only its AssignRecord member
    // is returned. The decode result is not checked, so a failed decode shows up as wrong field
    // values in the comparisons.
    auto r = std::make_unique<StructMonitorRecord>();
    Codec_Decode_Record(*r, reinterpret_cast<const uint8_t *>(data.constData()), uint32_t(data.size()));
    return r->AssignRecord;
}
StructAssignEvent decodeEvent(const QByteArray &data)
{
    auto r = std::make_unique<StructMonitorRecord>();
    Codec_Decode_Record(*r, reinterpret_cast<const uint8_t *>(data.constData()), uint32_t(data.size()));
    return r->AssignEvent;
}
}

class TstAssignPage : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives frequency, gain, highest gain and the first calibration byte, then the
    // expected dBm. Gain 0, 7 and 28 at 450 MHz give -119, -114 and -98; frequencies below or
    // beyond the table points give -120 and -96.
    void noiseLevel_data()
    {
        QTest::addColumn<qint64>("frequency");
        QTest::addColumn<int>("gain");
        QTest::addColumn<int>("gainHigh");
        QTest::addColumn<int>("firstStep");
        QTest::addColumn<int>("expected");
        QTest::newRow("450 MHz lowest gain") << qint64(450000000) << 0 << 28 << 40 << -119;
        QTest::newRow("450 MHz gain 7") << qint64(450000000) << 7 << 28 << 40 << -114;
        QTest::newRow("450 MHz highest gain") << qint64(450000000) << 28 << 28 << 40 << -98;
        QTest::newRow("at the second point") << qint64(500000000) << 0 << 28 << 40 << -118;
        QTest::newRow("beyond the last point") << qint64(900000000) << 28 << 28 << 40 << -96;
        QTest::newRow("below the first point") << qint64(100000000) << 0 << 28 << 40 << -120;
        // A first calibration byte of 0 means no noise table, so the result is NoNoiseLevel.
        QTest::newRow("no table") << qint64(450000000) << 0 << 28 << 0 << P::NoNoiseLevel;
        // With highest gain 0 there is one gain step, so gain 9 gives the same -119 as the lowest
        // gain.
        QTest::newRow("one gain step: lowest gain level") << qint64(450000000) << 9 << 0 << 40 << -119;
    }
    void noiseLevel()
    {
        QFETCH(qint64, frequency);
        QFETCH(int, gain);
        QFETCH(int, gainHigh);
        QFETCH(int, firstStep);
        QFETCH(int, expected);
        StructSdrInfo s = noisySdr("x");
        s.GainHigh = int16_t(gainHigh);
        s.CalibPoints[0] = uint8_t(firstStep);
        QCOMPARE(P::Raw_Get_NoiseLevel(s, frequency, int16_t(gain)), expected);
    }

    void receiverDescription()
    {
        Fixture f("describe");
        QVERIFY(f.imported);
        StructSqlDeviceSdrItem b = f.binding("00000003");
        // The 53-dash separator frames the location block and closes the description.
        const QString sep(53, QLatin1Char('-'));
        // Each spectrum line lists the mode's bandwidth divided by its point counts in kHz, cut to
        // three decimals: 2400000 / 1024 = 2343.75 Hz gives 2.343kHz, / 512 gives 4.687kHz, / 256
        // gives 9.375kHz, and 1200000 / 96 = 12500 Hz gives 12.5kHz.
        QCOMPARE(f.page->Raw_Text_DeviceSdr(b),
                 sep + "\nLocation : Berg\nDevice   : PC-Berg\n" + sep + "\nSDR      : Wide: 00000003 (" + b.SdrInfo +
                     ")\nFrequency: 24MHz to 1.700GHz\nOption   : dBm,Join\nReceiver : 3\nStreams  : 1\n"
                     "Gain     : 0 - 28\nSpectrum : 2400000 <2.343kHz,4.687kHz,9.375kHz>\n"
                     "Spectrum : 1200000 <2.343kHz,12.5kHz>\n" + sep);
        // Stored bandwidths that are no number, negative or beyond any integer (a damaged
        // record) give no spectrum line; the sound mode stays.
        for (const float bad : {std::numeric_limits<float>::quiet_NaN(), -2400000.0f,
                                std::numeric_limits<float>::infinity(), 3.0e38f}) {
            StructSqlDeviceSdrItem damaged = b;
            auto rec = std::make_unique<StructMonitorRecord>();
            // The stored receiver record is decoded, only the first mode's bandwidth is damaged,
            // and the record is encoded again into a 65536-byte buffer.
            QVERIFY(Codec_Decode_Record(*rec, reinterpret_cast<const uint8_t *>(b.SdrData.constData()),
                                        uint32_t(b.SdrData.size())) != 0);
            rec->SdrInfo.Modes[0].Bandwidth = bad;
            QByteArray bytes(65536, 0);
            const uint32_t n = Codec_Encode_Record(*rec, reinterpret_cast<uint8_t *>(bytes.data()), uint32_t(bytes.size()));
            // A length of 0 would mean a failed encode, and a full buffer could mean a cut-off
            // one.
            QVERIFY(n > 0 && n < 65536);
            damaged.SdrData = bytes.left(int(n));
            const QString text = f.page->Raw_Text_DeviceSdr(damaged);
            // The damaged first mode must leave no line at all, not even a negative one, while the
            // second mode's line stays intact.
            QVERIFY2(!text.contains("Spectrum : 2400000") && !text.contains("Spectrum : -")
                         && text.contains("Spectrum : 1200000 <2.343kHz,12.5kHz>\n"),
                     qPrintable(text));
        }
        // A binding whose receiver record does not decode: lines 1 to 5 and the separator.
        b.SdrData = QByteArray("broken");
        // Undecodable receiver data keeps the location, device and SDR lines but drops every line
        // built from the record.
        QCOMPARE(f.page->Raw_Text_DeviceSdr(b), sep + "\nLocation : Berg\nDevice   : PC-Berg\n" + sep +
                                                    "\nSDR      : Wide: 00000003 (" + b.SdrInfo + ")\n" + sep);
    }

    // Every refusal: the message in red bold and no button.
    void refusals_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QStringList>("input"); // index=value (combo: #item)
        QTest::addColumn<QString>("message");
        // Inputs are written as index=value; a value starting with # selects that combo item, so
        // #1 on the run type picks periodic.
        const QString periodic = QString("%1=#1").arg(P::Ctl_RunType);
        QTest::newRow("receiver does not fit") << "Too high" << "" << QStringList() << "wanted frequency 1.800GHz - 1.802400000GHz is not supported!";
        // The page builds the rest of this message, so only its "Error:" start is matched.
        QTest::newRow("no power values") << "No values" << "" << QStringList() << "Error:";
        // The period must be 1 to 86400; 0, 86401 and the non-number "1h" all give the same
        // message.
        QTest::newRow("period 0") << "Fits" << "" << QStringList{periodic, QString("%1=0").arg(P::Ctl_Modulo)}
                                  << "Error, Modulo need to be in range from 1 to 86400!";
        QTest::newRow("period 86401") << "Fits" << "" << QStringList{periodic, QString("%1=86401").arg(P::Ctl_Modulo)}
                                      << "Error, Modulo need to be in range from 1 to 86400!";
        QTest::newRow("period no number") << "Fits" << "" << QStringList{periodic, QString("%1=1h").arg(P::Ctl_Modulo)}
                                          << "Error, Modulo need to be in range from 1 to 86400!";
        // The offset must be below the period: with period 60 it may be 0 to 59, so 60 is refused.
        QTest::newRow("offset = period")
            << "Fits" << "" << QStringList{periodic, QString("%1=60").arg(P::Ctl_Modulo), QString("%1=60").arg(P::Ctl_Offset)}
            << "Error, Offset need to be in range from 0 to 59!";
        QTest::newRow("event does not fit its record") << "Fits" << "Far" << QStringList() << "Cannot be assigned to record <Fits>";
        QTest::newRow("event on a record without values") << "No values" << "Tone" << QStringList() << "Error:";
        // Collect type items are 0 every event, 1 moving, 2 fixed, matching the eventJob
        // summaries.
        const QString moving = QString("%1=#1").arg(P::Ctl_CollectType), fixed = QString("%1=#2").arg(P::Ctl_CollectType);
        const QString cmd = QString("%1=/bin/true").arg(P::Ctl_Command);
        QTest::newRow("moving period 0, limit 0")
            << "Fits" << "Tone" << QStringList{moving, QString("%1=0").arg(P::Ctl_Period), QString("%1=0").arg(P::Ctl_MinNumber), cmd}
            << "Need a moving time period from at least 1 second!";
        QTest::newRow("limit 0") << "Fits" << "Tone" << QStringList{moving, QString("%1=0").arg(P::Ctl_MinNumber), cmd}
                                 << "Need one or more triggered events!";
        QTest::newRow("fixed period 0") << "Fits" << "Tone" << QStringList{fixed, QString("%1=0").arg(P::Ctl_EventModulo), cmd}
                                        << "Need a fixed period from at least 1 second!";
        // Stored as 32-bit values: one more than the largest is refused, never stored wrapped.
        QTest::newRow("moving period 4294967296")
            << "Fits" << "Tone" << QStringList{moving, QString("%1=4294967296").arg(P::Ctl_Period), QString("%1=3").arg(P::Ctl_MinNumber), cmd}
            << "The moving time period can be at most 4294967295 seconds!";
        QTest::newRow("fixed period 5000000000")
            << "Fits" << "Tone" << QStringList{fixed, QString("%1=5000000000").arg(P::Ctl_EventModulo), QString("%1=3").arg(P::Ctl_MinNumber), cmd}
            << "The fixed period can be at most 4294967295 seconds!";
        QTest::newRow("limit 4294967296")
            << "Fits" << "Tone" << QStringList{moving, QString("%1=60").arg(P::Ctl_Period), QString("%1=4294967296").arg(P::Ctl_MinNumber), cmd}
            << "The number of triggered events can be at most 4294967295!";
        QTest::newRow("empty command") << "Fits" << "Tone" << QStringList{QString("%1=").arg(P::Ctl_Command)}
                                       << "No execute start commmand is set!";
        // 512 characters are one more than the 511-byte limit.
        QTest::newRow("command too long") << "Fits" << "Tone" << QStringList{QString("%1=").arg(P::Ctl_Command) + QString(512, 'x')}
                                          << "The execute command is longer than 511 bytes!";
    }
    void refusals()
    {
        QFETCH(QString, record);
        QFETCH(QString, event);
        QFETCH(QStringList, input);
        QFETCH(QString, message);
        Fixture f("refuse");
        QVERIFY(f.imported);
        // The receiver is set before the record, so the record is checked against that receiver.
        f.page->SetDeviceSdr(f.binding("00000001"));
        f.page->SetRecordConfig(f.record(record));
        if (!event.isEmpty()) {
            // The file's record job, pointed at the record configuration under test.
            StructSqlAssignRecordItem job = f.doc.List_AssignRecord()->first();
            job.RecordCfgNr = f.record(record).RecordCfgNr;
            f.page->SetAssignedRecord(job);
            f.page->SetEventConfig(f.event(event));
        }
        for (const QString &in : input) {
            const int index = in.section('=', 0, 0).toInt();
            // section('=', 1) returns everything after the first '=', so values may contain '='.
            const QString value = in.section('=', 1);
            if (value.startsWith('#'))
                f.choose(index, value.mid(1).toInt());
            else
                f.type(index, value);
        }
        QVERIFY2(f.redBold(message), qPrintable(f.text()));
        QVERIFY(!f.buttonShown());
        // The screenshot name is the data tag with spaces replaced by underscores.
        TestEnv::saveScreenshot(f.page.get(), "assignpage_refused_" + QString(QTest::currentDataTag()).replace(' ', '_'));
    }

    void recordJob_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("runItem");
        QTest::addColumn<int>("gain");
        QTest::addColumn<int>("receiver");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("storedPriority");
        QTest::addColumn<int>("storedReceiver");
        // Rows give the receiver serial, run type item, gain and receiver slider value, the
        // expected summary, and the stored priority and receiver. The periodic row stores receiver
        // 1 for slider value 2, and the loop row stores priority 0 although the slider and summary
        // say 4.
        QTest::newRow("loop, one receiver")
            << "00000001" << 0 << 7 << 0
            << "Job                : Run continuously in a loop\nJob priority       : 4 (higher value means higher priority)\n"
               "SDR gain level     : 7 (14dB)\nRoughly noise level: -114 dBm (SDR dynamic: 50dB)\n"
            << 0 << 0;
        QTest::newRow("periodic, receiver 2 of 3")
            << "00000003" << 1 << 28 << 2
            << "Job                : Run periodically once in 3600 seconds,\n                     with offset of 120 seconds.\n"
               "Job priority       : 4 (higher value means higher priority)\nReceiver           : 2\n"
               "SDR gain level     : 28 (56dB)\nRoughly noise level: -98 dBm (SDR dynamic: 50dB)\n"
            << 4 << 1;
    }
    void recordJob()
    {
        QFETCH(QString, serial);
        QFETCH(int, runItem);
        QFETCH(int, gain);
        QFETCH(int, receiver);
        QFETCH(QString, summary);
        QFETCH(int, storedPriority);
        QFETCH(int, storedReceiver);
        Fixture f("recordjob");
        QVERIFY(f.imported);
        f.page->SetDeviceSdr(f.binding(serial));
        f.page->SetRecordConfig(f.record("Fits"));
        QVERIFY2(f.buttonShown(), qPrintable(f.text()));
        QVERIFY(f.page->Control(P::Ctl_Description)->isVisible());
        QVERIFY(f.page->Control(P::Ctl_Line1)->isVisible());
        f.choose(P::Ctl_RunType, runItem);
        f.ctl<QSlider>(P::Ctl_Priority)->setValue(4);
        f.ctl<QSlider>(P::Ctl_Gain)->setValue(gain);
        // The receiver slider shows only for a binding with more than one receiver.
        QCOMPARE(f.page->Control(P::Ctl_Receiver)->isHidden(), receiver == 0);
        if (receiver) {
            QCOMPARE(f.ctl<QSlider>(P::Ctl_Receiver)->maximum(), 3);
            f.ctl<QSlider>(P::Ctl_Receiver)->setValue(receiver);
        }
        // Period and offset fields are hidden in loop mode.
        QCOMPARE(f.page->Control(P::Ctl_Modulo)->isHidden(), runItem == 0);
        if (runItem == 1) {
            f.type(P::Ctl_Modulo, "3600");
            f.type(P::Ctl_Offset, "120");
        }
        // The summary must be followed directly by the separator, so no extra line can follow it
        // inside the job section.
        QVERIFY2(f.text().contains(summary + QString(53, '-')), qPrintable(f.text()));
        QVERIFY(f.buttonShown());
        TestEnv::saveScreenshot(f.page.get(), QString("assignpage_record_%1").arg(runItem));
        const int before = f.doc.List_AssignRecord()->size();
        // t0 is taken before the click, so it bounds the start time the page computes.
        const qint64 t0 = QDateTime::currentSecsSinceEpoch();
        f.click();
        QCOMPARE(f.doc.List_AssignRecord()->size(), before + 1);
        const StructAssignRecord job = decodeJob(f.doc.List_AssignRecord()->last().AssignRecordData);
        QCOMPARE(int(job.Priority), storedPriority);
        QCOMPARE(int(job.SdrReceiver), storedReceiver);
        QCOMPARE(int(job.SdrGain), gain);
        // Loop is stored as run type 1 and periodic as 3.
        QCOMPARE(int(job.RunType), runItem ? 3 : 1);
        QCOMPARE(job.SdrNr, f.binding(serial).SdrNr);
        if (runItem) {
            QCOMPARE(job.Period, qint64(3600));
            // The start time lies at offset 120 within a 3600-second period, between one period
            // before t0 and 120 seconds after it, with 5 seconds of slack.
            QCOMPARE(job.StartTime % 3600, qint64(120));
            QVERIFY(job.StartTime <= t0 + 120 + 5 && job.StartTime > t0 - 3600);
        }
        // The same job again: the document refuses it and the page says so in a box.
        f.page->SetDeviceSdr(f.binding(serial));
        f.page->SetRecordConfig(f.record("Fits"));
        if (runItem) {
            f.type(P::Ctl_Modulo, "3600");
            f.type(P::Ctl_Offset, "120");
        }
        // Cleared so that only this click's prompts are counted.
        f.prompt.calls.clear();
        f.click();
        QCOMPARE(f.doc.List_AssignRecord()->size(), before + 1);
        QCOMPARE(f.prompt.calls.size(), 1);
        QCOMPARE(f.prompt.calls[0].kind, QString("critical"));
        // "Can not add assignment!\n" is 24 characters, so a size above 25 demands at least two
        // more characters of reason.
        QVERIFY2(f.prompt.calls[0].text.startsWith("Can not add assignment!\n") && f.prompt.calls[0].text.size() > 25,
                 qPrintable(f.prompt.calls[0].text));
    }

    void existingRecordJobReadOnly()
    {
        Fixture f("existing");
        QVERIFY(f.imported);
        f.page->SetAssignedRecord(f.doc.List_AssignRecord()->first());
        QVERIFY2(f.text().contains("Assignment created: "), qPrintable(f.text()));
        QVERIFY(f.text().contains("Job                : Run periodically once in 3600 seconds,\n"
                                  "                     with offset of 120 seconds.\nJob priority       : 5"));
        // The stored job is loaded into the fields (offset 120 here), but they are disabled and
        // the add button is hidden.
        QCOMPARE(f.ctl<QLineEdit>(P::Ctl_Offset)->text(), QString("120"));
        QVERIFY(!f.page->Control(P::Ctl_Modulo)->isEnabled());
        QVERIFY(!f.buttonShown());
        TestEnv::saveScreenshot(f.page.get(), "assignpage_existing_record");
    }

    void eventJob_data()
    {
        QTest::addColumn<int>("typeItem");
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("summary");
        // Rows give the collect type item, the period typed for it and the expected summary; every
        // summary assumes the limit 3 typed below.
        QTest::newRow("every event") << 0 << "" << "Execute command every time an event occurs.\n";
        QTest::newRow("moving")
            << 1 << "30"
            << "Execute command when an amount of repetitions occur in a moving time period.\nThe timing starts after "
               "the first event.\nThe number of events is counted over the time period of 30 seconds.\nIf the value is "
               "above the desired limit of 3 the command is executed.\n";
        QTest::newRow("fixed")
            << 2 << "600"
            << "Execute command when an amount of repetitions occur in a fixed time period.\nThe time measurement "
               "starts fixed every 600 seconds.\nThe number of events is counted over the time period.\nIf the value "
               "is above the desired limit of 3 the command is executed.\n";
    }
    void eventJob()
    {
        QFETCH(int, typeItem);
        QFETCH(QString, period);
        QFETCH(QString, summary);
        Fixture f("eventjob");
        QVERIFY(f.imported);
        // The new event hangs on the imported record job, and its stored AssignRecordNr must match
        // this job's.
        const StructSqlAssignRecordItem job = f.doc.List_AssignRecord()->first();
        f.page->SetAssignedRecord(job);
        f.page->SetEventConfig(f.event("Tone"));
        f.choose(P::Ctl_CollectType, typeItem);
        // The period field shows only for moving and the event period field only for fixed; the
        // minimum number is hidden only for every-event.
        QCOMPARE(f.page->Control(P::Ctl_Period)->isHidden(), typeItem != 1);
        QCOMPARE(f.page->Control(P::Ctl_EventModulo)->isHidden(), typeItem != 2);
        QCOMPARE(f.page->Control(P::Ctl_MinNumber)->isHidden(), typeItem == 0);
        if (typeItem)
            f.type(typeItem == 1 ? P::Ctl_Period : P::Ctl_EventModulo, period);
        f.type(P::Ctl_MinNumber, "3");
        f.type(P::Ctl_Command, "/bin/echo fired");
        // The frequency range comes from the "Tone" configuration, 449990000 to 450010000 Hz.
        QVERIFY2(f.text().contains("Monitor the <power level> from 449.99MHz to 450.01MHz"), qPrintable(f.text()));
        QVERIFY2(f.text().contains(summary + QString(53, '-')), qPrintable(f.text()));
        QVERIFY(f.buttonShown());
        TestEnv::saveScreenshot(f.page.get(), QString("assignpage_event_%1").arg(typeItem));
        const qint64 t0 = QDateTime::currentSecsSinceEpoch();
        f.click();
        // Two, because the fixture already imported one event job.
        QCOMPARE(f.doc.List_AssignEvent()->size(), 2);
        const StructAssignEvent ev = decodeEvent(f.doc.List_AssignEvent()->last().AssignEventData);
        QCOMPARE(int(ev.StartCmdType), typeItem);
        // A new event job is stored with SdrNr 0.
        QCOMPARE(ev.SdrNr, 0u);
        QCOMPARE(ev.AssignRecordNr, job.AssignRecordNr);
        QCOMPARE(QByteArray(ev.CommandLine), QByteArray("/bin/echo fired"));
        if (typeItem == 1) {
            QCOMPARE(ev.StartCmd.Moving.Period, 30u);
            QCOMPARE(ev.StartCmd.Moving.Count, 3u);
        } else if (typeItem == 2) {
            QCOMPARE(ev.StartCmd.Fixed.Period, 600u);
            QCOMPARE(ev.StartCmd.Fixed.Count, 3u);
            // The fixed reference is a multiple of the period, no later than t0 plus 5 seconds and
            // less than one period before t0.
            QCOMPARE(ev.StartCmd.Fixed.Reference % 600, qint64(0));
            QVERIFY(ev.StartCmd.Fixed.Reference <= t0 + 5 && ev.StartCmd.Fixed.Reference > t0 - 600);
        } else {
            // Every-event jobs leave the moving period and count at 0.
            QCOMPARE(ev.StartCmd.Moving.Period, 0u);
            QCOMPARE(ev.StartCmd.Moving.Count, 0u);
        }
    }

    void existingEventJobReadOnly()
    {
        Fixture f("existingevent");
        QVERIFY(f.imported);
        f.page->SetAssignEvent(f.doc.List_AssignEvent()->first());
        // The fixture's moving event shows period 45 and count 4, visible but disabled, with no
        // add button.
        QCOMPARE(f.ctl<QLineEdit>(P::Ctl_Period)->text(), QString("45"));
        QCOMPARE(f.ctl<QLineEdit>(P::Ctl_MinNumber)->text(), QString("4"));
        QCOMPARE(f.ctl<QLineEdit>(P::Ctl_Command)->text(), QString("/bin/true"));
        QVERIFY(!f.page->Control(P::Ctl_Period)->isHidden());
        QVERIFY(!f.page->Control(P::Ctl_Period)->isEnabled());
        QVERIFY(!f.buttonShown());
        TestEnv::saveScreenshot(f.page.get(), "assignpage_existing_event");
    }
};

QTEST_MAIN(TstAssignPage)
#include "tst_assignpage.moc"
