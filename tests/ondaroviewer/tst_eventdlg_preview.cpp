// The viewer's event dialog previews the current entry, as last stored in the list, on its
// spectrum widget and removes the preview when no entry is current and on "Ok".
#include <QtTest>

#include "../common_widgets/helper_eventdlg.h"
#include "appsupport/prompt.h"
#include "ondaroviewer/qdialog/qdlgeventcfgpreview.h"

using namespace EventDlg;
using D = QDlgEventCfg;

namespace {
// Records each previewed event and reports one mark for types from EventType_Noise through
// EventType_Peaks. It counts how often the marks are cleared.
class FakeSpectrum : public IEventPreview
{
public:
    void SetData_SetEvent(StructEventTriggeredData stEventData) override
    {
        shown.append(stEventData);
        const uint8_t t = stEventData.EventCfg.EventCfgType;
        marks = (t >= EventType_Noise && t <= EventType_Peaks) ? 1 : 0;
    }
    int EventMarkCount() const override { return marks; }
    void ClearEventMarks() override
    {
        marks = 0;
        ++clears;
    }
    QList<StructEventTriggeredData> shown;
    int marks = 0;
    int clears = 0;
};

StructEventList Power(const char *name, int32_t upper)
{
    StructEventList e = Entry(EventType_Power, name);
    e.EventCfg.Level.StartFreq = 100000000;
    e.EventCfg.Level.StopFreq = 100500000;
    e.EventCfg.Level.LowerLimit = -70;
    e.EventCfg.Level.UpperLimit = upper;
    e.EventCfg.Level.MinDuration = 100;
    e.AssignEvent.AssignEventNr = 12;
    return e;
}
} // namespace

class TstEventDlgPreview : public QObject
{
    Q_OBJECT
private slots:
    void previewFollowsStoredEntry();
    void okClearsPreview();
};

// Showing the dialog previews the first entry, A. The preview carries flags 1, the entry's name
// and assignment number 12, and event type 0.
void TstEventDlgPreview::previewFollowsStoredEntry()
{
    OndaroScriptedPrompt prompt;
    FakeSpectrum spectrum;
    QDlgEventCfgPreview d;
    d.SetPrompt(&prompt);
    d.pclWidgetSpectrum = &spectrum;
    d.stRecordCfg = RecordCfg(99000000, 102000000, 120);
    d.clEventList = { Power("A", -20), Power("B", -30) };
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QVERIFY(!spectrum.shown.isEmpty());
    const StructEventTriggeredData first = spectrum.shown.last();
    QCOMPARE(first.ulFlags, 1u);
    QCOMPARE(QByteArray(first.EventCfg.EventCfgName), QByteArray("A"));
    QCOMPARE(first.AssignEvent.AssignEventNr, 12u);
    QCOMPARE(first.Event.EventType, 0u);

    // A valid edit is stored and previewed at once.
    Type(d, D::Ctl_LevelEnd, QStringLiteral("-25"));
    QCOMPARE(spectrum.shown.last().EventCfg.Level.UpperLimit, -25);
    Type(d, D::Ctl_LevelEnd, QStringLiteral("-70")); // equal levels: not stored, not previewed
    // The last preview still shows -7, the value on the way to -70, which differed from the lower
    // limit.
    QCOMPARE(spectrum.shown.last().EventCfg.Level.UpperLimit, -7);

    // The scripted Discard answers any prompt raised by leaving the edited row.
    prompt.answer(int(QMessageBox::Discard));
    ClickRow(d, 1);
    QCOMPARE(QByteArray(spectrum.shown.last().EventCfg.EventCfgName), QByteArray("B"));
    // Entry B's power type counts as one mark in FakeSpectrum.
    QCOMPARE(spectrum.marks, 1);

    // Deleting both entries leaves none current, which clears the marks at least once.
    Click(d, D::Ctl_Delete);
    Click(d, D::Ctl_Delete);
    QCOMPARE(spectrum.marks, 0);
    QVERIFY(spectrum.clears >= 1);
}

void TstEventDlgPreview::okClearsPreview()
{
    FakeSpectrum spectrum;
    QDlgEventCfgPreview d;
    d.pclWidgetSpectrum = &spectrum;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // The dialog opens with one background-noise entry, even though the list is empty.
    QCOMPARE(spectrum.marks, 1); // the new background-noise entry
    // Ok accepts the dialog and clears the preview exactly once.
    Click(d, D::Ctl_Ok);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(spectrum.marks, 0);
    QCOMPARE(spectrum.clears, 1);
}

QTEST_MAIN(TstEventDlgPreview)
#include "tst_eventdlg_preview.moc"
