#pragma once
// The "Device List" panel: the device tree with a search bar and the bar of device tools (new,
// edit, delete, status, update, clear error). Every tool is a call on the document.
#include <QList>
#include <QWidget>

class OndaroPrompt;
class QAction;
class QOndaroStewardDoc;
class QToolBar;
class QTreeViewDevice;
class QVBoxLayout;
struct StructDeviceInstance;

class QWidgetDevice : public QWidget
{
    Q_OBJECT
public:
    enum EnumTool : int {
        Tool_New = 0,
        Tool_Edit = 1,
        Tool_Delete = 2,
        Tool_Status = 3,
        Tool_StatusAll = 4,
        Tool_Update = 5,
        Tool_UpdateAll = 6,
        Tool_ClearError = 7,
    };

    QWidgetDevice(Qt::WindowFlags flags, QOndaroStewardDoc *pclDoc, OndaroPrompt *pclPrompt);
    ~QWidgetDevice() override;

    // Fills a tool bar of the main window: kind 0 the search field, kind 1 the device tools.
    void SetToolBar(QToolBar *pclToolBar, int iKind);
    StructDeviceInstance *GetSelectedDevice() const;

    QTreeViewDevice *Tree() const { return m_pclTree; }
    QAction *SearchAction() const { return m_lstSearchActions.value(0); }
    QAction *ToolAction(int iIndex) const { return m_lstToolActions.value(iIndex); }

public slots:
    void Raw_Tool_New(const QString &clstrStartIpAddress);
    void Raw_Tool_New();
    void Raw_Tool_Edit();
    void Raw_Tool_Delete();
    void Raw_Tool_Status();
    void Raw_Tool_StatusAll();
    void Raw_Tool_Update();
    void Raw_Tool_UpdateAll();
    void Raw_Tool_ClearError();

private:
    bool Raw_AskAddress(const QString &clstrStart, QString *pclstrAddress);
    void Raw_Report(const QString &clstrError);

    QOndaroStewardDoc *m_pclDoc;
    OndaroPrompt *m_pclPrompt;
    QTreeViewDevice *m_pclTree = nullptr;
    QVBoxLayout *m_pclLayout = nullptr;
    QToolBar *m_pclSearchBar = nullptr;
    QList<QAction *> m_lstSearchActions;
    QToolBar *m_pclToolBar = nullptr;
    QList<QAction *> m_lstToolActions;
};
