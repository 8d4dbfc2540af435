// The record configuration dialog driven offscreen with real key and mouse input: loading a
// record, the worked plans, refused input in the summary, and the record it leaves on "Ok".
#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include "helper_receivers.h"
#include "qdialog/qdlgrecordcfg.h"
#include "screenshot.h"

namespace {
// Separator line that the summary puts around each warning and error block; the refused-input and
// worked-example checks build their expected summaries from it, so a change to it in the dialog
// must be matched here.
const QString kSep = QStringLiteral("-------------------------------------------------");

// Its item text reads "Narrow: 24MHz - 1.766GHz FFT (Join)", a higher limit than the wide
// receiver's 1.7 GHz; storedFrequenciesKept relies on 1.740 GHz fitting only this type, and its
// 1.25 MHz entry is the step size shown in the first plan.
StructSdrInfo narrowSdr()
{
    return makeSdr("Narrow", 0x02, 24000, 1766000, {{1250000.0f, {50, 100}}});
}

// Fetches a dialog control by its slot and casts it; a slot that holds another widget type yields
// null rather than a wrong pointer.
template<class T> T *ctl(QDlgRecordCfg &d, int slot)
{
    return qobject_cast<T *>(d.Raw_Control(slot));
}

// Plain text only, so comparisons against it ignore colour; colourOf checks that separately.
QString summary(QDlgRecordCfg &d)
{
    return ctl<QTextEdit>(d, QDlgRecordCfg::Ctl_Summary)->toPlainText();
}

// The colour of the summary's paragraph that holds the text.
QColor colourOf(QDlgRecordCfg &d, const QString &text)
{
    // Walks the paragraphs in order and answers for the first one that contains the text.
    QTextDocument *doc = ctl<QTextEdit>(d, QDlgRecordCfg::Ctl_Summary)->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.text().contains(text))
            return b.charFormat().foreground().color().isValid() && b.begin() != b.end()
                       ? b.begin().fragment().charFormat().foreground().color()
                       : QColor();
    // An invalid colour never equals red or dark yellow, so a missing paragraph or a paragraph
    // without a foreground fails the colour compare.
    return QColor();
}

// Types a value into a spin box like an operator: click, select all, type, Tab.
void typeInto(QWidget *w, const QString &text)
{
    // Clicking at x = 10, halfway down, lands in the edit part of the spin box. Ctrl+A makes the
    // typed text replace the old value. Tab moves focus on, so the spin box takes the text as its
    // value before the next step reads it.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, w->height() / 2));
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w, text);
    QTest::keyClick(w, Qt::Key_Tab);
}

// Moves a combo box to an index with the keyboard.
void pick(QComboBox *c, int index)
{
    // Home puts the box on item 0, then one Down per step reaches the index; the change comes from
    // keys, as an operator's would.
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(c, Qt::Key_Down);
}
}

// Each test builds its own dialog through open, drives it with synthetic input and reads back the
// summary text, its colours and the record left on "Ok".
class TstRecordCfgDlg : public QObject
{
    Q_OBJECT

    std::unique_ptr<QDlgRecordCfg> open(const StructRecordCfg &rec, const QList<StructSdrInfo> &sdrs)
    {
        // Title, record, then receiver list: the list comes last, so the receiver type and
        // resolution offered are chosen against the record already set.
        auto d = std::make_unique<QDlgRecordCfg>();
        d->SetTitle(QStringLiteral("New Record configuration"));
        d->SetRecordCfg(rec);
        d->SetSdrInfoList(sdrs);
        d->show();
        // Returns null when the window never shows, so each test's QVERIFY(d) stops it before any
        // input is sent.
        if (!QTest::qWaitForWindowExposed(d.get()))
            return nullptr;
        return d;
    }

private slots:
    void loadsRecordAndDescribesPlan()
    {
        // The record is 390 to 395 MHz with 200 power values. Receivers are passed wide first, and
        // the combo items keep that order.
        auto d = open(makeSpectrum(390000000, 395000000, 200), {joinSdr(), narrowSdr()});
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QStringLiteral("New Record configuration"));
        // The testers watch both combo models for the rest of the test, including the refill that
        // pick causes.
        QAbstractItemModelTester t1(ctl<QComboBox>(*d, QDlgRecordCfg::Ctl_SdrType)->model());
        QAbstractItemModelTester t2(ctl<QComboBox>(*d, QDlgRecordCfg::Ctl_Resolution)->model());
        // 5 MHz / 200 = 25 kHz: only the second receiver type offers it.
        auto *sdr = ctl<QComboBox>(*d, QDlgRecordCfg::Ctl_SdrType);
        QCOMPARE(sdr->itemText(0), QStringLiteral("Wide: 24MHz - 1.700GHz FFT (Join,dBm)"));
        QCOMPARE(sdr->itemText(1), QStringLiteral("Narrow: 24MHz - 1.766GHz FFT (Join)"));
        // Index 1 although the wide type comes first: 5 MHz / 200 = 25 kHz, and only the second
        // type offers 25 kHz.
        QCOMPARE(sdr->currentIndex(), 1);
        auto *res = ctl<QComboBox>(*d, QDlgRecordCfg::Ctl_Resolution);
        QCOMPARE(res->currentText(), QStringLiteral("25kHz: <Bandwidth: 1.25MHz>"));
        QCOMPARE(ctl<QLineEdit>(*d, QDlgRecordCfg::Ctl_Name)->text(), QStringLiteral("Band"));
        QCOMPARE(ctl<QComboBox>(*d, QDlgRecordCfg::Ctl_FullJob)->currentText(), QStringLiteral("Run once"));
        // Worked plan: 5 MHz in 1.25 MHz steps is 4 steps, 5 MHz at 25 kHz is 200 values, and "Run
        // once" gives one measuring result.
        QCOMPARE(summary(*d), QStringLiteral("Spectrum scan:\n"
                                             "Spectrum from 390MHz to 395MHz, Bandwidth: 5MHz\n"
                                             "Scan bandwidth in 4 steps (step size 1.25MHz)\n"
                                             "Spectral power resolution: 25kHz\n"
                                             "Number of power values: 200\n"
                                             "Assumed time for one measuring result: 800 ms\n"
                                             "Generate one measuring result."));
        TestEnv::saveScreenshot(d.get(), QStringLiteral("recordcfgdlg_fitting"));

        // Another receiver type refills the resolutions; its first item is then the one used.
        pick(sdr, 0);
        // After the switch the wide type's four resolutions replace the list, and index 0 (12.5
        // kHz) is the one used at once.
        QCOMPARE(res->count(), 4);
        QCOMPARE(res->currentIndex(), 0);
        QVERIFY2(summary(*d).contains(QStringLiteral("Spectral power resolution: 12.5kHz")), qPrintable(summary(*d)));

        // Escape closes the dialog without accepting it.
        QTest::keyClick(d.get(), Qt::Key_Escape);
        QCOMPARE(d->result(), int(QDialog::Rejected));
    }

    // Opening the dialog on a stored record shows its frequencies as stored: the chosen receiver
    // type's limits are the range, widened where the record lies beyond every receiver.
    void storedFrequenciesKept_data()
    {
        QTest::addColumn<uint64_t>("start");
        QTest::addColumn<uint64_t>("stop");
        QTest::addColumn<uint16_t>("values");
        QTest::addColumn<QString>("sdrText");
        QTest::addColumn<QString>("planStart");
        // 1.740 GHz is above the wide type's 1.7 GHz but below the narrow one's 1.766 GHz, so the
        // narrow type is chosen and a normal plan follows.
        QTest::newRow("second type, above the first one's limit")
            << uint64_t(1740000000) << uint64_t(1745000000) << uint16_t(200) << "Narrow: 24MHz - 1.766GHz FFT (Join)"
            << "Spectrum from 1.740GHz to 1.745GHz";
        // 1.8 GHz lies beyond both receivers: the narrow type is still shown, and the summary
        // opens with the error instead of a plan, while the stored frequencies stay in the boxes.
        QTest::newRow("beyond every receiver")
            << uint64_t(1800000000) << uint64_t(1805000000) << uint16_t(200) << "Narrow: 24MHz - 1.766GHz FFT (Join)"
            << "Error: <Narrow: Test is not compatible with record set, wanted frequency 1.800GHz - 1.805GHz is not supported!>";
    }
    void storedFrequenciesKept()
    {
        QFETCH(uint64_t, start);
        QFETCH(uint64_t, stop);
        QFETCH(uint16_t, values);
        QFETCH(QString, sdrText);
        QFETCH(QString, planStart);
        auto d = open(makeSpectrum(start, stop, values), {joinSdr(), narrowSdr()});
        QVERIFY(d);
        QCOMPARE(ctl<QComboBox>(*d, QDlgRecordCfg::Ctl_SdrType)->currentText(), sdrText);
        // Exact compare: whole numbers of this size are held exactly by a double.
        QCOMPARE(ctl<QDoubleSpinBox>(*d, QDlgRecordCfg::Ctl_Start)->value(), double(start));
        QCOMPARE(ctl<QDoubleSpinBox>(*d, QDlgRecordCfg::Ctl_Stop)->value(), double(stop));
        QVERIFY2(summary(*d).startsWith("Spectrum scan:\n" + planStart), qPrintable(summary(*d)));
        // "Ok" is accepted even in the error row, and the record keeps the stored start, stop and
        // value count.
        QTest::mouseClick(ctl<QPushButton>(*d, QDlgRecordCfg::Ctl_Ok), Qt::LeftButton);
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QCOMPARE(d->RecordCfg().Spectrum.StartFreq, start);
        QCOMPARE(d->RecordCfg().Spectrum.StopFreq, stop);
        QCOMPARE(int(d->RecordCfg().Spectrum.PowerValues), int(values));
    }

    void refusedInputKeepsDialogOpen_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("collect");
        QTest::addColumn<QString>("job");
        QTest::addColumn<QString>("error");
        // Each row's error is the only text between the two separators of the summary.
        QTest::newRow("equal") << "395000000" << "395000000" << "100" << "" << "Start and Stop frequency is equal!!";
        QTest::newRow("smaller") << "396000000" << "395000000" << "100" << "" << "Stop frequency is smaller than Start frequency!!";
        QTest::newRow("min bandwidth") << "395000000" << "395070000" << "100" << ""
                                       << "Need minimum bandwidth of 75kHz, (see Start/Stop frequency)!!";
        QTest::newRow("collection step") << "390000000" << "395000000" << "150" << ""
                                         << "Need a step size of 100ms for Spectrum collection time!";
        QTest::newRow("job time letters") << "390000000" << "395000000" << "100" << "soon" << "Can not get Full job time from GUI!!";
        QTest::newRow("job time zero") << "390000000" << "395000000" << "100" << "0 ms" << "Can not get Full job time from GUI!!";
    }
    void refusedInputKeepsDialogOpen()
    {
        QFETCH(QString, start);
        QFETCH(QString, stop);
        QFETCH(QString, collect);
        QFETCH(QString, job);
        QFETCH(QString, error);
        auto d = open(makeSpectrum(390000000, 395000000, 200), {joinSdr(), narrowSdr()});
        QVERIFY(d);
        // The stop goes to 1 GHz before the start is typed, so that the start is entered while the
        // stop is above it, including the 396 MHz start of the "smaller" row; the row's own stop
        // is typed afterwards.
        typeInto(ctl<QWidget>(*d, QDlgRecordCfg::Ctl_Stop), QStringLiteral("1000000000"));
        typeInto(ctl<QWidget>(*d, QDlgRecordCfg::Ctl_Start), start);
        typeInto(ctl<QWidget>(*d, QDlgRecordCfg::Ctl_Stop), stop);
        typeInto(ctl<QWidget>(*d, QDlgRecordCfg::Ctl_Collect), collect);
        // The job text is typed without leaving the box. The summary is compared right after, so
        // the check depends on the summary following the edit text as it is typed.
        if (!job.isEmpty()) {
            auto *combo = ctl<QComboBox>(*d, QDlgRecordCfg::Ctl_FullJob);
            QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
            QTest::keyClick(combo->lineEdit(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(combo->lineEdit(), job);
        }
        QCOMPARE(summary(*d), QStringLiteral("Spectrum scan:\n") + kSep + "\n" + error + "\n" + kSep);
        QCOMPARE(colourOf(*d, error), QColor(Qt::red));
        if (QTest::currentDataTag() == QByteArray("equal"))
            TestEnv::saveScreenshot(d.get(), QStringLiteral("recordcfgdlg_refused"));
        // "Ok" is refused: the dialog stays visible and its result stays 0, the value it has
        // before it is closed.
        QTest::mouseClick(ctl<QPushButton>(*d, QDlgRecordCfg::Ctl_Ok), Qt::LeftButton);
        QVERIFY(d->isVisible());
        QCOMPARE(d->result(), 0);
    }

    // The worked examples typed in: the record left on "Ok" carries the raised stop, the values
    // and the join count, and its own fit check accepts it on the receiver it was made for.
    void workedExamples_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<uint64_t>("planStop");
        QTest::addColumn<int>("values");
        QTest::addColumn<int>("join");
        QTest::addColumn<QString>("warnings");
        // 5 MHz / 2343.75 Hz = 2133.33 is rounded up to 2134 values; 2134 × 2343.75 = 5,001,562.5,
        // so the stop becomes 390,000,000 + 5,001,562 = 395,001,562.
        QTest::newRow("5 MHz") << "395000000" << uint64_t(395001562) << 2134 << 1
                               << "Warning: Bandwidth of 5MHz is not an exact multiple of 2.343kHz!\n"
                                  "Will round up to Stop frequency to 395.001562MHz\n"
                               + kSep;
        // 20 MHz / 2343.75 Hz = 8533.33, rounded up to 8534 values. That is above 4096, so 3
        // values are joined into one: 8534 / 3 = 2844.67, stored as 2845 values at 3 × 2343.75 =
        // 7.031 kHz. The stop is 390 MHz + 8534 × 2343.75 Hz = 410,001,562.
        QTest::newRow("20 MHz") << "410000000" << uint64_t(410001562) << 2845 << 3
                                << "Warning: Bandwidth of 20MHz is not an exact multiple of 2.343kHz!\n"
                                   "Will round up to Stop frequency to 410.001562MHz\n"
                                + kSep
                                + "\nWarning: 8534 of 4096 possible spectral power values needed!\n"
                                  "Joining 3 values into one (Saved spectral power resolution: 7.031kHz)\n"
                                + kSep;
    }
    void workedExamples()
    {
        QFETCH(QString, stop);
        QFETCH(uint64_t, planStop);
        QFETCH(int, values);
        QFETCH(int, join);
        QFETCH(QString, warnings);
        // Narrow first this time, so pick index 1 selects the wide type, and resolution index 3 is
        // 2.343 kHz.
        auto d = open(makeSpectrum(390000000, 395000000, 200), {narrowSdr(), joinSdr()});
        QVERIFY(d);
        QTest::keyClicks(ctl<QLineEdit>(*d, QDlgRecordCfg::Ctl_Name), QStringLiteral(" plan"));
        pick(ctl<QComboBox>(*d, QDlgRecordCfg::Ctl_SdrType), 1);
        auto *res = ctl<QComboBox>(*d, QDlgRecordCfg::Ctl_Resolution);
        pick(res, 3);
        QCOMPARE(res->currentText(), QStringLiteral("2.343kHz: <Bandwidth: 1.2MHz, 2.4MHz>"));
        typeInto(ctl<QWidget>(*d, QDlgRecordCfg::Ctl_Stop), stop);
        // The fourth job choice; the record keeps it as a full job time of 1000, as checked below.
        pick(ctl<QComboBox>(*d, QDlgRecordCfg::Ctl_FullJob), 3);
        // The warnings come before the plan, each closed by a separator, and the plan then starts
        // from the typed 390 MHz.
        QVERIFY2(summary(*d).startsWith(QStringLiteral("Spectrum scan:\n") + kSep + "\n" + warnings + "\nSpectrum from 390MHz"),
                 qPrintable(summary(*d)));
        QCOMPARE(colourOf(*d, QStringLiteral("Warning: Bandwidth")), QColor(Qt::darkYellow));
        if (join > 1)
            TestEnv::saveScreenshot(d.get(), QStringLiteral("recordcfgdlg_joined"));
        // Control 9 still shows what was typed.
        QCOMPARE(ctl<QDoubleSpinBox>(*d, QDlgRecordCfg::Ctl_Stop)->value(), stop.toDouble());

        QTest::mouseClick(ctl<QPushButton>(*d, QDlgRecordCfg::Ctl_Ok), Qt::LeftButton);
        QCOMPARE(d->result(), int(QDialog::Accepted));
        const StructRecordCfg r = d->RecordCfg();
        // The typed " plan" lands after the loaded name "Band".
        QCOMPARE(QByteArray(r.RecordCfgName), QByteArray("Band plan"));
        QCOMPARE(int(r.RecordCfgType), int(RecordType_Spectrum));
        QCOMPARE(r.Version, 1u);
        // The dialog leaves the record key at 0; the store assigns it.
        QCOMPARE(r.RecordCfgNr, 0u);
        QCOMPARE(r.Spectrum.StartFreq, uint64_t(390000000));
        QCOMPARE(r.Spectrum.StopFreq, planStop);
        QCOMPARE(int(r.Spectrum.PowerValues), values);
        QCOMPARE(int(r.Spectrum.JoinCount), join);
        QCOMPARE(r.Spectrum.FullJobTime, 1000u);
        QCOMPARE(r.Spectrum.CollectTime, 100u);
        QCOMPARE(int(r.Spectrum.TraceSelect), 2);
        QString text;
        const StructSdrInfo sdr = joinSdr();
        // The dialog's own static fit check, run against the wide receiver; on failure its text
        // holds the reason and becomes the failure message.
        QVERIFY2(QDlgRecordCfg::Raw_Check_SdrFit(r, &sdr, text), qPrintable(text));
    }

    // The name field holds 127 bytes: a longer name is cut before a character that would not fit.
    void nameStored_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("stored");
        // 130 ASCII letters are cut to 127 bytes. 70 "ä" take 140 UTF-8 bytes; 63 take 126, and a
        // 64th would need 128 bytes, more than the 127 that fit, so the cut falls before it.
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("plain") << "Airport 390" << QByteArray("Airport 390");
        QTest::newRow("ascii cut") << QString(130, QLatin1Char('x')) << QByteArray(127, 'x');
        QTest::newRow("utf-8 cut whole") << QString(70, QChar(0x00E4)) << QString(63, QChar(0x00E4)).toUtf8();
    }
    void nameStored()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, stored);
        auto d = open(makeSpectrum(390000000, 395000000, 200), {narrowSdr()});
        QVERIFY(d);
        auto *name = ctl<QLineEdit>(*d, QDlgRecordCfg::Ctl_Name);
        QTest::mouseClick(name, Qt::LeftButton);
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        // Clears the loaded "Band" so that the empty row really stores an empty name.
        QTest::keyClick(name, Qt::Key_Delete);
        // Key events that carry their text, as a keyboard layout with umlauts sends them.
        for (const QChar ch : typed) {
            // Key_unknown with the character as the event's text, so the edit inserts characters
            // that have no key code of their own.
            QTest::sendKeyEvent(QTest::Press, name, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, name, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
        QCOMPARE(name->text(), typed);
        QTest::mouseClick(ctl<QPushButton>(*d, QDlgRecordCfg::Ctl_Ok), Qt::LeftButton);
        QCOMPARE(d->result(), int(QDialog::Accepted));
        const StructRecordCfg r = d->RecordCfg();
        // qstrnlen keeps the read inside the array, and the last byte is checked separately to be
        // the terminating zero.
        QCOMPARE(QByteArray(r.RecordCfgName, int(qstrnlen(r.RecordCfgName, sizeof r.RecordCfgName))), stored);
        QCOMPARE(r.RecordCfgName[sizeof r.RecordCfgName - 1], '\0');
    }

    void joinBeyondOneByteRefused()
    {
        // 20 Hz resolution over 25 MHz needs 1,250,000 values: 306 joined into one.
        const StructSdrInfo fine = makeSdr("Fine", 0x02, 24000, 1766000, {{1000000.0f, {50000}}});
        auto d = open(makeSpectrum(390000000, 390002000, 100), {fine});
        QVERIFY(d);
        // A 25 MHz span at 20 Hz needs 1,250,000 values; 1,250,000 / 4096 = 305.2, rounded up to
        // 306 joined values.
        typeInto(ctl<QWidget>(*d, QDlgRecordCfg::Ctl_Stop), QStringLiteral("415000000"));
        QVERIFY2(summary(*d).endsWith(QStringLiteral("Joining 306 values into one exceeds the limit of 255 joined values, "
                                                     "choose a larger resolution or a smaller span!\n")
                                      + kSep),
                 qPrintable(summary(*d)));
        // With the join over its limit, "Ok" is refused and the dialog stays open.
        QTest::mouseClick(ctl<QPushButton>(*d, QDlgRecordCfg::Ctl_Ok), Qt::LeftButton);
        QVERIFY(d->isVisible());
    }

    void noResolutionOffered()
    {
        // A receiver whose table offers nothing leaves the resolution box empty.
        const StructSdrInfo none = makeSdr("None", 0x02, 24000, 1766000, {{0.0f, {50}}});
        auto d = open(makeSpectrum(390000000, 395000000, 200), {none});
        QVERIFY(d);
        // A zero channel width gives no resolution at all, so the box is empty and the summary
        // holds only the resolution error.
        QCOMPARE(ctl<QComboBox>(*d, QDlgRecordCfg::Ctl_Resolution)->count(), 0);
        QCOMPARE(summary(*d), QStringLiteral("Spectrum scan:\n") + kSep + "\nCan not get Spectral power resolution from GUI!!\n" + kSep);
    }

    void noBandwidthWithoutJoin()
    {
        // 25 kHz comes from a 1.25 MHz channel; 5 MHz needs several steps, which this receiver lacks.
        const StructSdrInfo single = makeSdr("Single", 0x00, 24000, 1766000, {{1250000.0f, {50}}});
        auto d = open(makeSpectrum(390000000, 395000000, 200), {single});
        QVERIFY(d);
        // Compared word for word as the dialog composes it, with the receiver's message set inside
        // its GUI error sentence.
        QCOMPARE(summary(*d), QStringLiteral("Spectrum scan:\n") + kSep + "\nCan not get No supported bandwidth from SDR! from GUI!!\n" + kSep);
    }
};

// One application runs every slot in order, and each test builds and drops its own dialog.
QTEST_MAIN(TstRecordCfgDlg)
#include "tst_recordcfgdlg.moc"
