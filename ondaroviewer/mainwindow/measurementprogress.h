#pragma once
// The "Processed data" dialog of the event search and the measurement tools. They run in the
// GUI thread and report their progress through the document's Measurement_Progress_* signals;
// this dialog is made at the start of each run (no parent, 0 .. 10000), opened window-modal
// once the run has lasted 300 ms, and its "Stop" asks the document to end the run.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class COndaroViewerDoc;
#include <QProgressDialog>

class CMeasurementProgress : public QObject
{
    Q_OBJECT

public:
    explicit CMeasurementProgress(COndaroViewerDoc *pclDoc, QObject *pclParent = nullptr);
    ~CMeasurementProgress() override;

    // The dialog of the running search or tool; null between runs.
    QProgressDialog *Dialog() const { return pclDialog; }

public slots:
    void Start();
    void SetValue(int lValue);
    void End();

private:
    COndaroViewerDoc *pclDoc;
    QPointer<QProgressDialog> pclDialog;
    QElapsedTimer clStarted;
    bool bOpened = false;
};
