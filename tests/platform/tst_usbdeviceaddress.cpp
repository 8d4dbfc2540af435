/*
 * Covers the look-ups between receiver index and USB address, the table of known vendor and
 * product ids, and how a bus number and a port path are packed into one 32-bit address.
 */
#include <QtTest>
#include <QSet>
#include "platform/usbdeviceaddress.h"

// No receiver is plugged into a build machine: the look-ups must answer "none" cleanly; the
// address form and the id table are checked directly.
class TstUsbDeviceAddress : public QObject
{
    Q_OBJECT
private slots:
    void noReceiverGivesCleanFailure()
    {
        uint32_t address = 0x12345678;
        QVERIFY(Platform::rtlSdrGetDeviceAddress(0, &address) != 0);
        // On failure the address output is left as it was, while the index output below is set to
        // all ones; a null output pointer gives an error as well.
        QCOMPARE(address, 0x12345678u);
        QVERIFY(Platform::rtlSdrGetDeviceAddress(0, nullptr) != 0);

        uint32_t index = 7;
        QVERIFY(Platform::rtlSdrGetDeviceIndex(0x01100000, &index) != 0);
        QCOMPARE(index, 0xFFFFFFFFu);
        QVERIFY(Platform::rtlSdrGetDeviceIndex(0x01100000, nullptr) != 0);
    }

    void knownIds_data()
    {
        QTest::addColumn<int>("vendor");
        QTest::addColumn<int>("product");
        QTest::addColumn<bool>("known");
        QTest::newRow("generic 2838") << 0x0bda << 0x2838 << true;
        QTest::newRow("generic 2832") << 0x0bda << 0x2832 << true;
        QTest::newRow("last in table") << 0x1f4d << 0xd803 << true;
        QTest::newRow("realtek other") << 0x0bda << 0x8153 << false;
        QTest::newRow("product of other vendor") << 0x1d6b << 0x2838 << false;
    }
    void knownIds()
    {
        QFETCH(int, vendor);
        QFETCH(int, product);
        QFETCH(bool, known);
        QCOMPARE(Platform::isRtlSdrUsbId(uint16_t(vendor), uint16_t(product)), known);
    }

    void addressesDifferPerPortAndBus()
    {
        // Fifteen paths times three buses give 45 addresses that must all differ. They include an
        // empty path, ports 0, 16 and 200, and paths longer than six ports.
        const QVector<QVector<uint8_t>> paths = {
            {}, {1}, {2}, {15}, {1, 1}, {1, 2}, {2, 1}, {1, 1, 1}, {3, 4, 5, 6, 7, 8},
            {3, 4, 5, 6, 7, 8, 9}, {16}, {1, 16}, {200, 3}, {0}, {1, 0, 1},
        };
        QSet<uint32_t> seen;
        for (uint8_t bus : {uint8_t(1), uint8_t(2), uint8_t(255)}) {
            for (const auto &p : paths) {
                const uint32_t a = Platform::usbPortAddress(bus, p.data(), p.size());
                QVERIFY2(!seen.contains(a), qPrintable(QString::number(a, 16)));
                seen.insert(a);
                QVERIFY(a != 0 && a != 0xFFFFFFFFu);
                // The top byte holds the bus number, so bus 255 gives 0xFF here.
                QCOMPARE(a >> 24, uint32_t(bus));
                // The same port gives the same address every time.
                QCOMPARE(Platform::usbPortAddress(bus, p.data(), p.size()), a);
            }
        }
        // The highest bus with six ports of 15 must still not produce the all-ones value used for
        // "no index".
        const uint8_t all15[] = {15, 15, 15, 15, 15, 15};
        QVERIFY(Platform::usbPortAddress(255, all15, 6) != 0xFFFFFFFFu);
        // A null port array is treated as an empty path, whatever length is passed with it.
        QCOMPARE(Platform::usbPortAddress(1, nullptr, 3), Platform::usbPortAddress(1, nullptr, 0));
    }
};

QTEST_GUILESS_MAIN(TstUsbDeviceAddress)
#include "tst_usbdeviceaddress.moc"
