#pragma once
// The steward's main window: the list of managed locations with their state and the commands
// for the selected location or all of them. The window holds no logic: it calls the document.
#include <QMainWindow>
#include <functional>

class OndaroPrompt;
class QOndaroClient;
class QOndaroStewardDoc;
class QTreeView;

class QOndaroStewardMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit QOndaroStewardMainWindow(OndaroPrompt *pclPrompt, const QString &clstrSettingsFile = QString(),
                                      std::function<void(QOndaroClient *)> clientSetup = {});
    ~QOndaroStewardMainWindow() override;

    QOndaroStewardDoc *Doc() const { return m_pclDoc; }
    QTreeView *DeviceView() const { return m_pclView; }

private:
    void Raw_Report(const QString &clstrError);
    uint Raw_Selected() const;

    OndaroPrompt *m_pclPrompt;
    QOndaroStewardDoc *m_pclDoc = nullptr;
    QTreeView *m_pclView = nullptr;
};
