// The prompt interface: the real dialogs return what the operator entered and report a
// cancel; the scripted prompt answers in order and records every call.
#include <QtTest>
#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>

#include "appsupport/prompt.h"

namespace {
// Runs action on the next modal dialog once it is shown.
template<typename Dialog, typename F>
void onNextModal(F action)
{
    // The timer is heap-allocated and polls every 20 ms because the prompt call that follows
    // blocks inside the dialog's own event loop. The timer fires from that loop once the dialog is
    // up, and it outlives this function.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        // qobject_cast gives null while no modal is active or the active one is another type, so
        // that tick does nothing and polling continues.
        if (auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget())) {
            // Stopping before running the action keeps a later tick from acting on the same dialog
            // twice; deleteLater frees the timer once control returns to the event loop.
            timer->stop();
            timer->deleteLater();
            action(dialog);
        }
    });
    timer->start();
}
}

class TstPrompt : public QObject
{
    Q_OBJECT
private slots:
    void widgetPromptText_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("entered") << true;
        QTest::newRow("cancelled") << false;
    }

    void widgetPromptText()
    {
        QFETCH(bool, accept);
        // The same body runs for both data rows. With "entered", getText returns true and writes
        // "DE". With "cancelled", it returns false and leaves the output as it was.
        OndaroWidgetPrompt prompt;
        QString seenPreset;
        onNextModal<QInputDialog>([&](QInputDialog *d) {
            seenPreset = d->textValue();
            d->setTextValue(QStringLiteral("DE"));
            accept ? d->accept() : d->reject();
        });
        // The sentinel shows that a rejected dialog does not overwrite the caller's string.
        QString value = QStringLiteral("unchanged");
        QCOMPARE(prompt.getText(QStringLiteral("T"), QStringLiteral("country"), QStringLiteral("FR"), &value), accept);
        QCOMPARE(seenPreset, QStringLiteral("FR"));
        QCOMPARE(value, accept ? QStringLiteral("DE") : QStringLiteral("unchanged"));
    }

    void widgetPromptPasswordIsHidden()
    {
        OndaroWidgetPrompt prompt;
        // Starting from Normal means the later comparison passes only if the dialog really
        // reported Password mode.
        QLineEdit::EchoMode mode = QLineEdit::Normal;
        onNextModal<QInputDialog>([&](QInputDialog *d) {
            mode = d->textEchoMode();
            d->setTextValue(QStringLiteral("s3cret"));
            d->accept();
        });
        QString value;
        QVERIFY(prompt.getPassword(QStringLiteral("T"), QStringLiteral("password"), &value));
        QCOMPARE(mode, QLineEdit::Password);
        QCOMPARE(value, QStringLiteral("s3cret"));
    }

    void widgetPromptQuestionAndChoice()
    {
        OndaroWidgetPrompt prompt;
        // The question result is the button the operator clicked, not the default button (Cancel)
        // passed in.
        onNextModal<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
        QCOMPARE(prompt.question(QStringLiteral("Q"), QStringLiteral("?"), QMessageBox::Yes | QMessageBox::Cancel,
                                 QMessageBox::Cancel),
                 QMessageBox::Yes);

        onNextModal<QInputDialog>([](QInputDialog *d) {
            d->setTextValue(QStringLiteral("second"));
            d->accept();
        });
        QString chosen;
        QVERIFY(prompt.choose(QStringLiteral("C"), QStringLiteral("pick"), {QStringLiteral("first"), QStringLiteral("second")},
                              &chosen));
        QCOMPARE(chosen, QStringLiteral("second"));
    }

    void scriptedPrompt()
    {
        OndaroScriptedPrompt prompt;
        // Answers are used in call order: Yes by question, "b" by choose, 5000 by getInt, and the
        // cancel by getText. information takes no answer, since question still receives Yes.
        prompt.answer(int(QMessageBox::Yes)).answer(QStringLiteral("b")).answer(5000).cancel();
        prompt.information(QStringLiteral("I"), QStringLiteral("info"));
        QCOMPARE(prompt.question("Q", "q", QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel), QMessageBox::Yes);
        QString chosen;
        QVERIFY(prompt.choose("C", "c", {"a", "b"}, &chosen));
        QCOMPARE(chosen, QStringLiteral("b"));
        int days = 0;
        // The scripted 5000 comes back as given, with preset 365 and range 1 to 2147483647.
        QVERIFY(prompt.getInt("D", "days", 365, 1, 2147483647, 1, &days));
        QCOMPARE(days, 5000);
        QString text = QStringLiteral("kept");
        QVERIFY(!prompt.getText("T", "t", "preset", &text));
        QCOMPARE(text, QStringLiteral("kept"));
        // Script used up: everything cancels, a question with Cancel answers Cancel.
        QCOMPARE(prompt.question("Q", "q", QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel), QMessageBox::Cancel);
        QVERIFY(prompt.openFileName("F", "/tmp", "key (*.key)").isEmpty());
        QVERIFY(prompt.openFileNames("M", "/tmp", "*.mf").isEmpty());
        QVERIFY(prompt.saveFileName("S", "/tmp", "*.veldb").isEmpty());

        QStringList kinds;
        // Every call is logged with its kind, including information and the calls made after the
        // answers ran out.
        for (const auto &c : prompt.calls)
            kinds << c.kind;
        QCOMPARE(kinds, QStringList({"information", "question", "choose", "int", "text", "question", "file", "files", "save"}));
        // Entry 3 is the getInt call, and its preset is stored as a variant.
        QCOMPARE(prompt.calls.at(3).preset.toInt(), 365);
        QCOMPARE(prompt.calls.at(4).preset.toString(), QStringLiteral("preset"));
    }
};

// QTEST_MAIN creates the QApplication that the widget dialogs need.
QTEST_MAIN(TstPrompt)
#include "tst_prompt.moc"
