#pragma once
// The "Processed data" dialog of the event search and the measurement tools. They run in the
// GUI thread and report their progress through the document's Measurement_Progress_* signals;
// this dialog is made at the start of each run (no parent, 0 .. 10000) and opened once the run
// has lasted 300 ms, never earlier; its "Stop" asks the document to end the run. While a run
// lasts it holds every other window of the program: the dialog is application-modal, and
// before it opens the user's input to the other windows is dropped, so that nothing else of
// the document can be asked for in the middle of a run.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class COndaroViewerDoc;
#include <QProgressDialog>

class CMeasurementProgress : public QObject
{
    Q_OBJECT

public:
    // A run's dialog opens after this many milliseconds.
    static const int OpenAfterMs = 300;

    explicit CMeasurementProgress(COndaroViewerDoc *pclDoc, QObject *pclParent = nullptr);
    ~CMeasurementProgress() override;

    // The dialog of the running search or tool; null between runs.
    QProgressDialog *Dialog() const { return pclDialog; }

public slots:
    void Start();
    void SetValue(int lValue);
    void End();

protected:
    bool eventFilter(QObject *pclWatched, QEvent *pclEvent) override;

private:
    void Open();
    // The user's input to anything but the dialog, while a run lasts.
    bool IsBlockedInput(QObject *pclWatched, QEvent *pclEvent) const;

    COndaroViewerDoc *pclDoc;
    QPointer<QProgressDialog> pclDialog;
    QElapsedTimer clStarted;
    int lLastValue = 0;
    bool bFiltering = false;
};
