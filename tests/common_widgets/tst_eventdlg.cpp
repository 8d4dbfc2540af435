// The event configuration dialog, driven offscreen with mouse and keys in both builds: the
// viewer's (list column shown) and the configuration program's (list hidden, result at the
// start index).
#include <QtTest>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include "appsupport/prompt.h"
#include "helper_eventdlg.h"
#include "screenshot.h"

using namespace EventDlg;
using D = QDlgEventCfg;

// Registers the struct so it can serve as a QTest data column.
Q_DECLARE_METATYPE(StructEventCfg)

namespace {
// With 120 power values the bin is (102000000 - 99000000) / 120 = 25000 Hz, the 25 kHz step and
// minimum that the tests expect.
constexpr uint64_t RecStart = 99000000;
constexpr uint64_t RecStop = 102000000;

// A dialog over 99 MHz to 102 MHz with 120 power values: the frequency step is 25 kHz.
struct Fixture
{
    // The scripted prompt answers the dialog's questions. SdrNr 55 matches the SdrNr in
    // AssignRecord, and the title differs between the two builds.
    explicit Fixture(bool bList, uint16_t usPowerValues = 120, QWidget *parent = nullptr) : d(parent)
    {
        d.SetPrompt(&prompt);
        d.stRecordCfg = RecordCfg(RecStart, RecStop, usPowerValues);
        d.stAssignRecord = AssignRecord();
        std::memset(static_cast<void *>(&d.stSdrInfo), 0, sizeof d.stSdrInfo);
        d.stSdrInfo.SdrNr = 55;
        d.bShowEventList = bList;
        d.lStartIndex = 0;
        d.clTitle = bList ? QStringLiteral("Local Event configuration") : QStringLiteral("New Event configuration");
    }
    bool Open()
    {
        d.show();
        return QTest::qWaitForWindowExposed(&d);
    }
    // Declared before d, so it is constructed before the dialog that keeps its address and
    // destroyed after it.
    OndaroScriptedPrompt prompt;
    QDlgEventCfg d;
};

// The whole struct is zeroed first, so Dump comparisons also match padding and spare bytes, and
// strncpy always leaves the name terminated. 0xFFFFFFFF is the number the dialog gives an entry it
// has stored.
StructEventCfg Cfg(uint8_t type, const char *name)
{
    StructEventCfg c;
    std::memset(static_cast<void *>(&c), 0, sizeof c);
    c.Version = 1;
    c.EventCfgNr = 0xFFFFFFFFu;
    std::strncpy(c.EventCfgName, name, sizeof c.EventCfgName - 1);
    c.EventCfgType = type;
    return c;
}

// The name depends on the type: "Noise A" for noise, "Power B" for anything else.
StructEventCfg Level(uint8_t type, uint64_t start, uint64_t stop, int32_t a, int32_t b, uint32_t ms)
{
    StructEventCfg c = Cfg(type, type == EventType_Noise ? "Noise A" : "Power B");
    c.Level.StartFreq = start;
    c.Level.StopFreq = stop;
    c.Level.LowerLimit = a;
    c.Level.UpperLimit = b;
    c.Level.MinDuration = ms;
    return c;
}

// Compares raw bytes as hex, so a mismatch shows exactly where it lies. Both sides must therefore
// be zeroed in full, as Cfg does.
QString Dump(const StructEventCfg &c)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(&c), int(sizeof c)).toHex());
}
} // namespace

class TstEventDlg : public QObject
{
    Q_OBJECT
private slots:
    void openEmpty_data();
    void openEmpty();
    void enterEachType_data();
    void enterEachType();
    void validation_data();
    void validation();
    void changeAndDelete();
    void notEditableTypesStay_data();
    void notEditableTypesStay();
    void typeLockedOnceChanged();
    void stepCombosFollow();
    void rangeButtons();
    void stepListsFromRecord_data();
    void stepListsFromRecord();
    void nameLimitedTo127Bytes_data();
    void nameLimitedTo127Bytes();
    void loadSqlAndRestore();
    void compareAndTexts();
};

void TstEventDlg::openEmpty_data()
{
    QTest::addColumn<bool>("list");
    QTest::newRow("viewer") << true;
    QTest::newRow("config") << false;
}

// An empty list opens on one new background-noise entry; "Ok" without changes returns it.
void TstEventDlg::openEmpty()
{
    QFETCH(bool, list);
    Fixture f(list);
    // The configuration build gets the record band as its selection; the viewer gets none (0 to
    // 0).
    f.d.ullSelectedFreqStart = list ? 0 : RecStart;
    f.d.ullSelectedFreqStop = list ? 0 : RecStop;
    QVERIFY(f.Open());
    QCOMPARE(f.d.windowTitle(), f.d.clTitle);
    // The list and its buttons exist only in the viewer build.
    for (int slot : { D::Ctl_ListLabel, D::Ctl_List, D::Ctl_AddNew, D::Ctl_Delete, D::Ctl_ListLine })
        QCOMPARE(f.d.Raw_Control(slot)->isVisible(), list);
    QVERIFY(!f.d.Raw_Control(D::Ctl_LoadSql)->isVisible());
    // The Selected button must be hidden in the configuration build, and disabled in the viewer
    // when the selection is empty.
    QVERIFY(!f.d.Raw_Control(D::Ctl_Selected)->isVisible() || list);
    QVERIFY(!f.d.Raw_Control(D::Ctl_Selected)->isEnabled() || !list);
    if (list)
        QCOMPARE(Control<QListWidget>(f.d, D::Ctl_List)->item(0)->text(), QStringLiteral("Please enter name <noise level>"));
    Click(f.d, D::Ctl_Ok);
    QCOMPARE(f.d.result(), int(QDialog::Accepted));
    QCOMPARE(f.d.clEventList.size(), 1);
    const StructEventList &e = f.d.clEventList.at(f.d.lStartIndex);
    // A new entry has BindFlags 3 and State 0, and carries the fixture's assignment, record and
    // device numbers.
    QCOMPARE(e.BindFlags, uint8_t(3));
    QCOMPARE(e.State, uint8_t(0));
    QCOMPARE(e.AssignRecord.AssignRecordNr, 77u);
    QCOMPARE(e.RecordCfg.RecordCfgNr, 31u);
    QCOMPARE(e.SdrInfo.SdrNr, 55u);
    // Noise defaults: -127 to -100 over 100 ms. The band follows the selection, 0 to 0 in the
    // viewer and the record band in the configuration build.
    StructEventCfg want = Cfg(EventType_Noise, "Please enter name");
    want.Level.StartFreq = list ? 0 : RecStart;
    want.Level.StopFreq = list ? 0 : RecStop;
    want.Level.LowerLimit = -127;
    want.Level.UpperLimit = -100;
    want.Level.MinDuration = 100;
    QCOMPARE(Dump(e.EventCfg), Dump(want));
    QVERIFY(f.prompt.calls.isEmpty());
}

void TstEventDlg::enterEachType_data()
{
    QTest::addColumn<bool>("list");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<StructEventCfg>("want");

    // The name includes a non-ASCII character, so Type sends it as a text event. The expected name
    // holds the UTF-8 bytes of that text.
    const QString name = QStringLiteral("9=Ereignis ä");
    for (bool list : { true, false }) {
        const char *build = list ? "viewer" : "config";
        auto row = [&](const char *tag) -> QTestData & { return QTest::newRow(qPrintable(QStringLiteral("%1_%2").arg(QLatin1String(tag), QLatin1String(build)))); };
        // With the record range selected the band stays 0 to 0; only the levels are typed, and the
        // duration keeps its default of 100.
        StructEventCfg c = Level(EventType_Noise, 0, 0, -90, -60, 100);
        std::strcpy(c.EventCfgName, "Ereignis \xC3\xA4");
        row("noise_record") << list << 0 << QStringList{ name, "26=-90", "28=-60" } << c;
        c = Level(EventType_Noise, 100000000, 100500000, -90, -60, 500);
        std::strcpy(c.EventCfgName, "Ereignis \xC3\xA4");
        // "radio=12" selects the user range, so the start (14) and stop (16) boxes take effect.
        row("noise_user") << list << 0
                          << QStringList{ name, "radio=12", "14=100000000", "16=100500000", "26=-90", "28=-60", "39=500" }
                          << c;
        c = Level(EventType_Power, 100000000, 100100000, -50, -20, 100);
        std::strcpy(c.EventCfgName, "Ereignis \xC3\xA4");
        // Only the stop is typed; the expected start of 100000000 is what the power type loads by
        // itself.
        row("power") << list << 1 << QStringList{ name, "16=100100000", "26=-50", "28=-20" } << c;
        // swapped levels are stored in order
        row("power_swapped") << list << 1 << QStringList{ name, "16=100100000", "26=-20", "28=-50" } << c;
        c = Cfg(EventType_Snr, "Ereignis \xC3\xA4");
        c.Snr.StartFreq = 100000000;
        c.Snr.StopFreq = 100200000;
        c.Snr.ChannelFreq = 100100000;
        c.Snr.ChannelBw = 50000;
        c.Snr.LowerLimit = 20;
        c.Snr.UpperLimit = 60;
        c.Snr.LeftMargin = 10;
        c.Snr.RightMargin = 15;
        c.Snr.MinDuration = 300;
        // The SNR form uses its own slots: 21 for the channel centre, 23 for the channel
        // bandwidth, 30 and 32 for the margins.
        row("snr") << list << 2
                   << QStringList{ name, "16=100200000", "21=100100000", "23=50000", "26=20", "28=60", "30=10", "32=15",
                                   "39=300" }
                   << c;
        c = Cfg(EventType_Peaks, "Ereignis \xC3\xA4");
        c.Peaks.PeakLevel = 20;
        c.Peaks.PeakBandwidth = 25000;
        c.Peaks.MinDuration = 200;
        // With the record range only the peak level, bandwidth and duration are typed.
        row("peaks_record") << list << 3 << QStringList{ name, "34=20", "36=25000", "39=200" } << c;
        // Reuses the previous data, adding a band; the duration goes back to 100 because slot 39
        // is not typed in this row.
        c.Peaks.StartFreq = 100000000;
        c.Peaks.StopFreq = 101000000;
        c.Peaks.PeakLevel = 15;
        c.Peaks.PeakBandwidth = 50000;
        c.Peaks.MinDuration = 100;
        row("peaks_user") << list << 3
                          << QStringList{ name, "radio=12", "14=100000000", "16=101000000", "34=15", "36=50000" } << c;
    }
}

// Each editable type entered with keys and mouse, stored by "Ok"; then changed in a second run.
void TstEventDlg::enterEachType()
{
    QFETCH(bool, list);
    QFETCH(int, type);
    QFETCH(QStringList, edits);
    QFETCH(StructEventCfg, want);

    Fixture f(list);
    QVERIFY(f.Open());
    // The type is picked before the edits, because picking it loads that type's defaults and name,
    // which would undo anything typed earlier.
    Pick(f.d, D::Ctl_Type, type);
    Apply(f.d, edits);
    QCOMPARE(ErrorText(f.d), QString());
    if (list)
        QCOMPARE(Control<QListWidget>(f.d, D::Ctl_List)->item(0)->text(),
                 QDlgEventCfg::Raw_Text_Event(f.d.clEventList.at(0)));
    TestEnv::saveScreenshot(&f.d, QStringLiteral("eventdlg_%1").arg(QString::fromLatin1(QTest::currentDataTag())));
    Click(f.d, D::Ctl_Ok);
    QCOMPARE(f.d.result(), int(QDialog::Accepted));
    QVERIFY(f.prompt.calls.isEmpty());
    QCOMPARE(f.d.clEventList.size(), 1);
    QCOMPARE(Dump(f.d.clEventList.at(f.d.lStartIndex).EventCfg), Dump(want));

    // Opened again on the stored entry: the type is locked and a changed duration is stored.
    Fixture g(list);
    g.d.clEventList = f.d.clEventList;
    QVERIFY(g.Open());
    QVERIFY(!g.d.Raw_Control(D::Ctl_Type)->isEnabled());
    QCOMPARE(Control<QComboBox>(g.d, D::Ctl_Type)->currentIndex(), type);
    Type(g.d, D::Ctl_Duration, QStringLiteral("1500"));
    Click(g.d, D::Ctl_Ok);
    QCOMPARE(g.d.result(), int(QDialog::Accepted));
    // For SNR the stored value at Level.MinDuration is put back and the new duration goes into
    // Snr.MinDuration instead.
    want.Level.MinDuration = 1500; // same place in every type but SNR
    if (type == 2) {
        want.Level.MinDuration = f.d.clEventList.at(0).EventCfg.Level.MinDuration;
        want.Snr.MinDuration = 1500;
    }
    QCOMPARE(Dump(g.d.clEventList.at(g.d.lStartIndex).EventCfg), Dump(want));
}

void TstEventDlg::validation_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("powerValues");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("list");

    for (bool list : { true, false }) {
        const char *build = list ? "viewer" : "config";
        auto row = [&](const char *tag) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1_%2").arg(QLatin1String(tag), QLatin1String(build))));
        };
        const QString center = "Center frequency and the half bandwidth must included in frequency range, a space for "
                               "neighbour channel must be present!";
        // The start stays at 100000000, so the band is 10 kHz, below the 25 kHz minimum.
        row("power_range") << 1 << 120 << QStringList{ "16=100010000" }
                              << "Minimum frequency range of 25kHz needed!" << list;
        row("power_levels") << 1 << 120 << QStringList{ "26=-30", "28=-30" } << "Define a range for power!" << list;
        row("noise_levels") << 0 << 120 << QStringList{ "radio=12", "26=-50", "28=-50" }
                               << "Define a range for power!" << list;
        row("noise_range") << 0 << 120 << QStringList{ "radio=12", "14=100000000", "16=100010000" }
                              << "Minimum frequency range of 25kHz needed!" << list;
        // Each margin that exceeds the allowed difference adds one line; snr_both_neighbours also
        // sets the right margin and gets the message twice.
        row("snr_neighbour") << 2 << 120 << QStringList{ "28=40", "30=20" }
                                << "Wanted smaller diffrential neighbour SNR can not be higher than the minimum "
                                   "channel SNR.!" << list;
        row("snr_both_neighbours") << 2 << 120 << QStringList{ "28=40", "30=20", "32=13" }
                                      << "Wanted smaller diffrential neighbour SNR can not be higher than the "
                                         "minimum channel SNR.!\nWanted smaller diffrential neighbour SNR can not "
                                         "be higher than the minimum channel SNR.!" << list;
        // "12k5" is not a number the box can parse. The duration is typed first, so the text error
        // is the only one.
        row("snr_bandwidth_text") << 2 << 120 << QStringList{ "39=300", "23=12k5" }
                                     << "Can not get value from GUI!" << list;
        row("snr_bandwidth_small") << 2 << 120 << QStringList{ "23=10000" }
                                      << "Minimum bandwidth of 25kHz needed!" << list;
        // 50 kHz is above the 25 kHz maximum, and the channel then also breaks the centre rule
        // once per side.
        row("snr_bandwidth_large") << 2 << 120 << QStringList{ "23=50000" }
                                      << "Maximum bandwidth of 25kHz allowed!\n" + center + "\n" + center << list;
        row("snr_power") << 2 << 120 << QStringList{ "26=40", "28=40" } << "Define a range for power!" << list;
        // 100 power values: a 30 kHz step, the new SNR entry fails five checks
        row("snr_step") << 2 << 100 << QStringList{ "39=200" }
                           << "Minimum frequency range of 90kHz needed!\nMinimum bandwidth of 30kHz needed!\n"
                              "Maximum bandwidth of 15kHz allowed!\n" + center + "\n" + center << list;
        // The band is 25 kHz, so the peak bandwidth may be at most 25 kHz.
        row("peaks_bandwidth") << 3 << 120
                                  << QStringList{ "radio=12", "14=100000000", "16=100025000", "36=50000" }
                                  << "Maximum bandwidth of 25kHz allowed!" << list;
        // A 10 kHz band fails the range minimum and also caps the peak bandwidth at 10 kHz.
        row("peaks_range") << 3 << 120 << QStringList{ "radio=12", "14=100000000", "16=100010000" }
                              << "Minimum frequency range of 25kHz needed!\nMaximum bandwidth of 10kHz allowed!" << list;
        // a record configuration without power values gives no bin width to compute with
        row("no_power_values") << 1 << 0 << QStringList{ "26=-30" }
                                  << "The record configuration has no power values!" << list;
    }
}

// A bad form is shown in the red label; "Ok" asks: Abort keeps the dialog open and the list entry
// as it was, Discard stores the entry as it stands.
void TstEventDlg::validation()
{
    QFETCH(int, type);
    QFETCH(int, powerValues);
    QFETCH(QStringList, edits);
    QFETCH(QString, message);
    QFETCH(bool, list);

    Fixture f(list, uint16_t(powerValues));
    QVERIFY(f.Open());
    Pick(f.d, D::Ctl_Type, type);
    Apply(f.d, edits);
    const QString before = Dump(f.d.clEventList.at(0).EventCfg); // the last state that passed
    QCOMPARE(ErrorText(f.d), message);
    TestEnv::saveScreenshot(&f.d, QStringLiteral("eventdlg_error_%1").arg(QString::fromLatin1(QTest::currentDataTag())));

    // The answer is queued before Ok. Abort must leave the dialog open and the entry as it was
    // after the last form that passed.
    f.prompt.answer(int(QMessageBox::Abort));
    Click(f.d, D::Ctl_Ok);
    QCOMPARE(f.prompt.calls.size(), 1);
    QCOMPARE(f.prompt.calls.at(0).title, QStringLiteral("Warning"));
    QCOMPARE(f.prompt.calls.at(0).text, message);
    QVERIFY(f.d.isVisible());
    QCOMPARE(Dump(f.d.clEventList.at(0).EventCfg), before);

    // Discard accepts the dialog and stores the failing form, so the entry differs from before.
    f.prompt.answer(int(QMessageBox::Discard));
    Click(f.d, D::Ctl_Ok);
    QCOMPARE(f.prompt.calls.size(), 2);
    QCOMPARE(f.d.result(), int(QDialog::Accepted));
    QVERIFY(Dump(f.d.clEventList.at(0).EventCfg) != before);
}

// Entries of the viewer's list: a row changed and stored when leaving it, rows deleted, the last
// delete hides the form and "Ok" accepts the empty list.
void TstEventDlg::changeAndDelete()
{
    Fixture f(true);
    StructEventList a = Entry(EventType_Noise, "A");
    a.EventCfg.Level.LowerLimit = -100;
    a.EventCfg.Level.UpperLimit = -80;
    a.EventCfg.Level.MinDuration = 100;
    StructEventList b = Entry(EventType_Power, "B");
    b.EventCfg.Level.StartFreq = 100000000;
    b.EventCfg.Level.StopFreq = 100500000;
    b.EventCfg.Level.LowerLimit = -70;
    b.EventCfg.Level.UpperLimit = -20;
    b.EventCfg.Level.MinDuration = 100;
    f.d.clEventList = { a, b };
    QVERIFY(f.Open());
    auto *list = Control<QListWidget>(f.d, D::Ctl_List);
    QCOMPARE(list->currentRow(), 0);
    // Each list row shows the name followed by the type in angle brackets.
    QCOMPARE(list->item(1)->text(), QStringLiteral("B <Power level>"));

    ClickRow(f.d, 1);
    // These edits change the row's text at once, but the entry itself is written to the list only
    // when the row is left.
    Type(f.d, D::Ctl_LevelEnd, QStringLiteral("-10"));
    Type(f.d, D::Ctl_Name, QStringLiteral("B2"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("B2 <Power level>"));
    ClickRow(f.d, 0); // leaving the row stores it
    QCOMPARE(f.d.clEventList.at(1).EventCfg.Level.UpperLimit, -10);
    QCOMPARE(QByteArray(f.d.clEventList.at(1).EventCfg.EventCfgName), QByteArray("B2"));
    // Entry gave this entry number 900; once changed and stored, it carries 0xFFFFFFFF.
    QCOMPARE(f.d.clEventList.at(1).EventCfg.EventCfgNr, 0xFFFFFFFFu);
    QCOMPARE(f.d.clEventList.at(1).State, uint8_t(1)); // the state is kept

    // Add new appends an entry and selects it (row 2).
    Click(f.d, D::Ctl_AddNew);
    QCOMPARE(f.d.clEventList.size(), 3);
    QCOMPARE(list->currentRow(), 2);
    // Deleting the selected last row selects the one before it, whose form shows "B2" again.
    Click(f.d, D::Ctl_Delete);
    QCOMPARE(f.d.clEventList.size(), 2);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(Control<QLineEdit>(f.d, D::Ctl_Name)->text(), QStringLiteral("B2"));
    Click(f.d, D::Ctl_Delete);
    Click(f.d, D::Ctl_Delete);
    QCOMPARE(f.d.clEventList.size(), 0);
    QCOMPARE(list->count(), 0);
    // Every control from Ctl_TypeLabel to Ctl_BottomLine must be hidden; the loop relies on those
    // slots being contiguous.
    for (int slot = D::Ctl_TypeLabel; slot <= D::Ctl_BottomLine; ++slot)
        QVERIFY2(!f.d.Raw_Control(slot)->isVisible(), qPrintable(QString::number(slot)));
    Click(f.d, D::Ctl_Ok);
    QCOMPARE(f.d.result(), int(QDialog::Accepted));
    QVERIFY(f.d.clEventList.isEmpty());
    QVERIFY(f.prompt.calls.isEmpty());
}

void TstEventDlg::notEditableTypesStay_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("tag");
    QTest::newRow("temperature") << int(EventType_Temperature) << "<Temperature>";
    QTest::newRow("gps") << int(EventType_GpsLost) << "<GPS lost>";
    QTest::newRow("phase") << int(EventType_PhaseError) << "<phase error> ";
    QTest::newRow("block") << int(EventType_BlockError) << "<Block error>";
    // 0x41 is 65 in decimal, the number shown for an unknown type.
    QTest::newRow("unknown") << 0x41 << "<Unknown:65>";
}

// Listed but not editable: the name is shown, the type box is empty and enabled, "Ok" returns the
// entry untouched, and picking a type turns the row into that type's new entry.
void TstEventDlg::notEditableTypesStay()
{
    QFETCH(int, type);
    QFETCH(QString, tag);
    Fixture f(true);
    StructEventList e = Entry(uint8_t(type), "Fixed");
    e.EventCfg.Temperature.LowerLimit = 3;
    e.EventCfg.Temperature.UpperLimit = 40;
    // Two identical rows: the first stays as it is, the second gets a new type.
    f.d.clEventList = { e, e };
    QVERIFY(f.Open());
    QCOMPARE(Control<QListWidget>(f.d, D::Ctl_List)->item(0)->text(), "Fixed " + tag);
    QCOMPARE(Control<QLineEdit>(f.d, D::Ctl_Name)->text(), QStringLiteral("Fixed"));
    auto *combo = Control<QComboBox>(f.d, D::Ctl_Type);
    // No combo index fits these types, so none is current, yet the box stays enabled.
    QCOMPARE(combo->currentIndex(), -1);
    QVERIFY(combo->isEnabled());
    // A duration typed over a type that cannot be edited must not reach the entry; row 0 still
    // equals e after Ok.
    Type(f.d, D::Ctl_Duration, QStringLiteral("700"));
    ClickRow(f.d, 1);
    // Picking Power on row 1 replaces it with the power default entry, as the final comparison
    // requires.
    Pick(f.d, D::Ctl_Type, 1);
    QCOMPARE(f.d.clEventList.at(1).EventCfg.EventCfgType, uint8_t(EventType_Power));
    Click(f.d, D::Ctl_Ok);
    QCOMPARE(f.d.result(), int(QDialog::Accepted));
    QCOMPARE(Dump(f.d.clEventList.at(0).EventCfg), Dump(e.EventCfg));
    QCOMPARE(Dump(f.d.clEventList.at(1).EventCfg), Dump(f.d.Raw_Default_Event(EventType_Power).EventCfg));
}

// The type of an untouched entry can change (its defaults and name load); once a value changed
// and the row is selected again, the type box is disabled.
void TstEventDlg::typeLockedOnceChanged()
{
    Fixture f(true);
    QVERIFY(f.Open());
    // A typed name alone does not lock the type: picking SNR reloads the default name over "x".
    Type(f.d, D::Ctl_Name, QStringLiteral("x"));
    Pick(f.d, D::Ctl_Type, 2);
    QCOMPARE(Control<QLineEdit>(f.d, D::Ctl_Name)->text(), QStringLiteral("Please enter name"));
    QCOMPARE(Control<QDoubleSpinBox>(f.d, D::Ctl_Center)->value(), 100037500.0);
    QVERIFY(f.d.Raw_Control(D::Ctl_Center)->isVisible());
    // The SNR form shows a centre box and no record/user range choice.
    QVERIFY(!f.d.Raw_Control(D::Ctl_RadioRecord)->isVisible());
    Click(f.d, D::Ctl_AddNew);
    ClickRow(f.d, 0);
    QVERIFY(f.d.Raw_Control(D::Ctl_Type)->isEnabled());
    // Changing the duration, leaving row 0 and selecting it again stores the change and locks the
    // type box.
    Type(f.d, D::Ctl_Duration, QStringLiteral("400"));
    ClickRow(f.d, 1);
    ClickRow(f.d, 0);
    QVERIFY(!f.d.Raw_Control(D::Ctl_Type)->isEnabled());
    Click(f.d, D::Ctl_Restore); // the restore copy is the changed entry
    QCOMPARE(Control<QSpinBox>(f.d, D::Ctl_Duration)->value(), 400);
}

// A step picked in one frequency step box is set in the other two and in the four spin boxes.
void TstEventDlg::stepCombosFollow()
{
    Fixture f(true);
    QVERIFY(f.Open());
    auto *c17 = Control<QComboBox>(f.d, D::Ctl_FreqStep);
    // The default step equals the record's 25 kHz bin width.
    QCOMPARE(c17->currentText(), QStringLiteral("25 kHz"));
    Pick(f.d, D::Ctl_FreqStep, 0); // 100 MHz
    for (int slot : { D::Ctl_FreqStep2, D::Ctl_FreqStep3 })
        QCOMPARE(Control<QComboBox>(f.d, slot)->currentIndex(), 0);
    for (int slot : { D::Ctl_Start, D::Ctl_Stop, D::Ctl_Center })
        QCOMPARE(Control<QDoubleSpinBox>(f.d, slot)->singleStep(), 100000000.0);
    QCOMPARE(Control<QSpinBox>(f.d, D::Ctl_MinBandwidth)->singleStep(), 100000000);
    // Index 3 of the duration step box gives a 1000 ms step.
    Pick(f.d, D::Ctl_DurationStep, 3);
    QCOMPARE(Control<QSpinBox>(f.d, D::Ctl_Duration)->singleStep(), 1000);
}

// "Record range" and "Selected" put their band into the spin boxes, and the entry is stored.
void TstEventDlg::rangeButtons()
{
    Fixture f(true);
    // A non-empty selection enables Selected in the viewer; compare openEmpty, where 0 to 0 leaves
    // it disabled.
    f.d.ullSelectedFreqStart = 100000000;
    f.d.ullSelectedFreqStop = 100400000;
    QVERIFY(f.Open());
    Pick(f.d, D::Ctl_Type, 1);
    QVERIFY(f.d.Raw_Control(D::Ctl_Selected)->isEnabled());
    QCOMPARE(f.d.clEventList.at(0).EventCfg.Level.StopFreq, quint64(100400000)); // new entries take the band
    // The range buttons write their band into the entry at once, without Ok.
    Click(f.d, D::Ctl_RecordRange);
    QCOMPARE(f.d.clEventList.at(0).EventCfg.Level.StartFreq, RecStart);
    QCOMPARE(f.d.clEventList.at(0).EventCfg.Level.StopFreq, RecStop);
    Click(f.d, D::Ctl_Selected);
    QCOMPARE(f.d.clEventList.at(0).EventCfg.Level.StartFreq, quint64(100000000));
    QCOMPARE(f.d.clEventList.at(0).EventCfg.Level.StopFreq, quint64(100400000));
}

void TstEventDlg::stepListsFromRecord_data()
{
    QTest::addColumn<quint64>("start");
    QTest::addColumn<quint64>("stop");
    QTest::addColumn<int>("values");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("current");
    const QStringList base = { "100 MHz", "10 MHz", "1 MHz", "100 kHz", "25 kHz", "12.5 kHz",
                               "6.25 kHz", "3.125 kHz", "1 kHz", "500 Hz", "250 Hz", "125 Hz" };
    // For bin_2000 the bin is 200000 / 100 = 2000 Hz. "2 kHz" is not in the base list, so it goes
    // at index 8, between 3.125 kHz and 1 kHz, keeping the list in descending order.
    QStringList with2k = base;
    with2k.insert(8, "2 kHz");
    QTest::newRow("bin_2000") << quint64(100000000) << quint64(100200000) << 100 << with2k << "2 kHz";
    // The bin is 5000000 / 400 = 12500 Hz, which is already in the list, so only the selection
    // moves.
    QTest::newRow("bin_12500") << quint64(390000000) << quint64(395000000) << 400 << base << "12.5 kHz";
    QTest::newRow("no_range") << quint64(0) << quint64(0) << 0 << base << "125 Hz";
}

// The frequency step is the record's bin width, put into its sorted place in the step list.
void TstEventDlg::stepListsFromRecord()
{
    QFETCH(quint64, start);
    QFETCH(quint64, stop);
    QFETCH(int, values);
    QFETCH(QStringList, steps);
    QFETCH(QString, current);
    Fixture f(true);
    f.d.stRecordCfg = RecordCfg(start, stop, uint16_t(values));
    // A carrier record with a zero band gives no bin width; the current step then falls to the
    // last item, 125 Hz.
    if (start == 0)
        f.d.stRecordCfg.RecordCfgType = RecordType_Carrier;
    QVERIFY(f.Open());
    auto *combo = Control<QComboBox>(f.d, D::Ctl_FreqStep);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    QCOMPARE(items, steps);
    QCOMPARE(combo->currentText(), current);
    // Without a record range the start box's maximum is 40000000000 Hz; otherwise it is the
    // record's stop frequency.
    const double max = start == 0 ? 40000000000.0 : double(stop);
    QCOMPARE(Control<QDoubleSpinBox>(f.d, D::Ctl_Start)->maximum(), max);
}

void TstEventDlg::nameLimitedTo127Bytes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("stored");
    // The name field holds 127 bytes plus a terminating zero. A two-byte character that would need
    // bytes 127 and 128 is dropped whole, while 125 + 2 bytes fits exactly.
    QTest::newRow("ascii_200") << QString(200, QLatin1Char('n')) << QByteArray(127, 'n');
    QTest::newRow("two_byte_at_end") << QString(126, QLatin1Char('n')) + QString::fromUtf8("\xC3\xA4")
                                     << QByteArray(126, 'n');
    QTest::newRow("fits") << QString(125, QLatin1Char('n')) + QString::fromUtf8("\xC3\xA4")
                          << QByteArray(125, 'n') + "\xC3\xA4";
}

void TstEventDlg::nameLimitedTo127Bytes()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    Fixture f(false);
    QVERIFY(f.Open());
    Type(f.d, D::Ctl_Name, typed);
    Click(f.d, D::Ctl_Ok);
    const StructEventCfg &c = f.d.clEventList.at(0).EventCfg;
    // strnlen stops at the array size, so an unterminated name would show up as the wrong length
    // instead of overrunning the array.
    QCOMPARE(QByteArray(c.EventCfgName, int(strnlen(c.EventCfgName, sizeof c.EventCfgName))), stored);
    QCOMPARE(c.EventCfgName[127], '\0');
}

// "Load Sql" replaces the local list without question; "Restore" after "Add new" brings back the
// new entry's defaults.
void TstEventDlg::loadSqlAndRestore()
{
    Fixture f(true);
    StructEventList s = Entry(EventType_Power, "From database");
    s.EventCfg.Level.StartFreq = 100000000;
    s.EventCfg.Level.StopFreq = 101000000;
    s.EventCfg.Level.LowerLimit = -60;
    s.EventCfg.Level.UpperLimit = -10;
    s.EventCfg.Level.MinDuration = 100;
    f.d.clEventListSql = { s };
    QVERIFY(f.Open());
    // Load Sql is shown only when clEventListSql has entries; the second fixture checks the empty
    // case.
    QVERIFY(f.d.Raw_Control(D::Ctl_LoadSql)->isVisible());
    Type(f.d, D::Ctl_LevelStart, QStringLiteral("-90"));
    Click(f.d, D::Ctl_AddNew);
    Type(f.d, D::Ctl_LevelEnd, QStringLiteral("-50"));
    Click(f.d, D::Ctl_Restore);
    // Restore on the added entry brings back its default upper limit of -100, dropping the -50
    // typed into it.
    QCOMPARE(Control<QSpinBox>(f.d, D::Ctl_LevelEnd)->value(), -100);
    // Replaces the list, including the edited first row, without a prompt.
    Click(f.d, D::Ctl_LoadSql);
    QVERIFY(f.prompt.calls.isEmpty());
    QCOMPARE(f.d.clEventList.size(), 1);
    QCOMPARE(Control<QListWidget>(f.d, D::Ctl_List)->count(), 1);
    QCOMPARE(Control<QLineEdit>(f.d, D::Ctl_Name)->text(), QStringLiteral("From database"));
    Click(f.d, D::Ctl_Ok);
    s.EventCfg.EventCfgNr = 0xFFFFFFFFu; // what the dialog stores has no id yet
    QCOMPARE(Dump(f.d.clEventList.at(0).EventCfg), Dump(s.EventCfg));

    Fixture g(true);
    g.d.clEventListSql.clear();
    QVERIFY(g.Open());
    QVERIFY(!g.d.Raw_Control(D::Ctl_LoadSql)->isVisible());
}

// The equality that tells an untouched entry, and the list texts.
void TstEventDlg::compareAndTexts()
{
    // Never shown: the Raw_ members are called directly.
    QDlgEventCfg d;
    for (uint8_t type : { uint8_t(EventType_Noise), uint8_t(EventType_Power), uint8_t(EventType_Snr),
                          uint8_t(EventType_Peaks) }) {
        const StructEventList a = d.Raw_Default_Event(type);
        StructEventList b = a;
        QVERIFY(QDlgEventCfg::Raw_Compare_EventCfg(a.EventCfg, b.EventCfg));
        b.EventCfg.Level.Spare[3] = 1; // the reserved values count
        // Both spare arrays are set, so whichever one the type uses is changed.
        b.EventCfg.Snr.Spare[3] = 1;
        QVERIFY(!QDlgEventCfg::Raw_Compare_EventCfg(a.EventCfg, b.EventCfg));
        b = a;
        b.EventCfg.EventCfgName[0] = 'p';
        QVERIFY(!QDlgEventCfg::Raw_Compare_EventCfg(a.EventCfg, b.EventCfg));
        b = a;
        b.AssignEvent.AssignEventNr = 5; // only the configuration counts
        QVERIFY(QDlgEventCfg::Raw_Compare_EventCfg(a.EventCfg, b.EventCfg));
    }
    // A type that cannot be edited gets a noise entry as its default.
    QCOMPARE(d.Raw_Default_Event(EventType_GpsLost).EventCfg.EventCfgType, uint8_t(EventType_Noise));
    d.ullSelectedFreqStart = 100000000;
    d.ullSelectedFreqStop = 100100000;
    const StructEventCfg snr = d.Raw_Default_Event(EventType_Snr).EventCfg;
    // The SNR default centres on the selection: (100000000 + 100100000) / 2 = 100050000, with the
    // start at the selection start.
    QCOMPARE(snr.Snr.ChannelFreq, quint64(100050000));
    QCOMPARE(snr.Snr.StartFreq, quint64(100000000));
}

QTEST_MAIN(TstEventDlg)
#include "tst_eventdlg.moc"
