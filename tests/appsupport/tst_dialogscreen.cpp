// Dialogs kept on their screen: where a dialog's frame goes in the free area of a 1280x800
// screen (a panel of 40 pixels at the bottom), and a real dialog larger than the screen's free
// area, sized down and moved inside it.
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include "appsupport/dialogscreen.h"

class TstDialogScreen : public QObject
{
    Q_OBJECT

private slots:
    void placeInArea_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("placed");
        const QRect area(0, 0, 1280, 760);
        QTest::newRow("inside stays") << QRect(100, 100, 600, 400) << QRect(100, 100, 600, 400);
        QTest::newRow("filling stays") << area << area;
        QTest::newRow("off the right") << QRect(1000, 100, 600, 400) << QRect(680, 100, 600, 400);
        QTest::newRow("off the bottom") << QRect(100, 600, 600, 400) << QRect(100, 360, 600, 400);
        QTest::newRow("off top and left") << QRect(-50, -20, 600, 400) << QRect(0, 0, 600, 400);
        QTest::newRow("too high") << QRect(100, 50, 600, 1000) << QRect(100, 0, 600, 760);
        QTest::newRow("too wide and high") << QRect(300, 300, 1500, 900) << area;
    }
    void placeInArea()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, placed);
        const QRect area(0, 0, 1280, 760);
        QCOMPARE(OndaroDialogScreen::PlaceInArea(frame, area), placed);
        QVERIFY(area.contains(placed));
    }

    // A main window without a saved layout: four fifths of the free area, centred in it, never
    // less than the window needs and never more than the area.
    void firstWindowFrame_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("frame");
        QTest::newRow("share of 1280x760") << QRect(0, 0, 1280, 760) << QSize(300, 200) << QRect(128, 76, 1024, 608);
        QTest::newRow("panel on the left") << QRect(60, 0, 1220, 800) << QSize(300, 200) << QRect(182, 80, 976, 640);
        QTest::newRow("needs more than the share") << QRect(0, 0, 1280, 800) << QSize(1100, 300)
                                                  << QRect(90, 80, 1100, 640);
        QTest::newRow("needs more than the area") << QRect(0, 0, 1280, 800) << QSize(1500, 900) << QRect(0, 0, 1280, 800);
    }
    void firstWindowFrame()
    {
        QFETCH(QRect, area);
        QFETCH(QSize, minimum);
        QFETCH(QRect, frame);
        QCOMPARE(OndaroDialogScreen::FirstWindowFrame(area, minimum), frame);
    }

    // A dialog that grew beyond its screen at show time fits again, its buttons on the screen.
    void largeDialogFits()
    {
        struct Grown : QDialog {
            void showEvent(QShowEvent *e) override
            {
                QDialog::showEvent(e);
                const QRect area = OndaroDialogScreen::AvailableArea(this);
                resize(area.width() + 300, area.height() + 200);
                move(area.topLeft() + QPoint(100, 100));
                OndaroDialogScreen::FitToScreen(this);
            }
        } d;
        auto *layout = new QVBoxLayout(&d);
        layout->addStretch();
        auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        layout->addWidget(box);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QRect area = OndaroDialogScreen::AvailableArea(&d);
        QVERIFY(area.contains(d.frameGeometry()));
        for (QPushButton *b : box->findChildren<QPushButton *>()) {
            QVERIFY(b->isVisible());
            QVERIFY(area.contains(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())));
        }
    }

    // A dialog that builds its form in its showEvent is placed with the size of the form:
    // centred over its window, and it keeps that size and place once its controls show (without
    // SizeBuiltForm it was placed small and grew to the right and down).
    void formBuiltAtShowIsPlacedWithItsSize_data()
    {
        QTest::addColumn<bool>("sized");
        QTest::newRow("sized before placing") << true;
        QTest::newRow("the toolkit alone") << false;
    }
    void formBuiltAtShowIsPlacedWithItsSize()
    {
        QFETCH(bool, sized);
        struct Built : QDialog {
            bool sizeFirst = true;
            QPushButton *cancel = nullptr;
            explicit Built(QWidget *parent) : QDialog(parent) {}
            void showEvent(QShowEvent *e) override
            {
                if (!layout()) {
                    auto *column = new QVBoxLayout(this);
                    auto *tall = new QWidget;
                    tall->setMinimumSize(500, 380);
                    column->addWidget(tall);
                    cancel = new QPushButton(QStringLiteral("Cancel"));
                    column->addWidget(cancel);
                }
                if (sizeFirst)
                    OndaroDialogScreen::SizeBuiltForm(this);
                QDialog::showEvent(e);
                adjustSize();
                OndaroDialogScreen::FitToScreen(this);
            }
        };
        const QRect area = OndaroDialogScreen::AvailableArea(nullptr);
        QWidget window;
        window.setGeometry(area.x() + 20, area.y() + 20, area.width() - 40, area.height() - 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Built d(&window);
        d.sizeFirst = sized;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTest::qWait(200); // the toolkit shows the new controls after the show event
        QVERIFY(area.contains(d.frameGeometry()));
        QVERIFY(area.contains(QRect(d.cancel->mapToGlobal(QPoint(0, 0)), d.cancel->size())));
        const QPoint off = d.frameGeometry().center() - window.frameGeometry().center();
        if (sized)
            QVERIFY2(off.manhattanLength() <= 60, qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));
        else
            QVERIFY(off.manhattanLength() > 60);
    }
};

QTEST_MAIN(TstDialogScreen)
#include "tst_dialogscreen.moc"
