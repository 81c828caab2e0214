#pragma once

#include "discovery/devicelist.h"
#include "link/moduleconnection.h"
#include "link/selecteddevice.h"
#include "settings/profile.h"
#include "settings/settingtransaction.h"
#include "shell/windowdialogs.h"

#include <QDialog>
#include <QList>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// Where Export settings writes the selected adapter's profile, and whether with its password.
class ExportSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ExportSettingsDialog(const QString& adapterName, QWidget* parent = nullptr);

    QString path() const;
    bool withPassword() const;

    QLineEdit* fileBox() const { return file; }
    QCheckBox* passwordBox() const { return password; }
    QPushButton* exportButton() const { return exportIt; }

private:
    void browse();

    QLineEdit* file;
    QCheckBox* password;
    QPushButton* exportIt;
};

// One password for every adapter of a run: the first adapter that asks for one asks the user,
// the others take the same answer, and a refused answer is not asked for again.
class SharedPassword : public UserDialogs
{
public:
    explicit SharedPassword(WindowDialogs& dialogs) : dialogs(dialogs) {}

    std::optional<QString> askPassword() override;
    void showDipSwitchWindow() override { dialogs.showDipSwitchWindow(); }

private:
    WindowDialogs& dialogs;
    std::mutex asking;
    bool asked = false;
    std::optional<QString> answer;
};

// Apply profile over the selected adapters: reads each and shows what the profile would change
// there, writes nothing until Apply is clicked, then writes up to eight adapters at once, off
// this thread, and tells how each one ended.
class ApplyProfileWindow : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MaxAtOnce = 8;

    // The adapters are reached like the connection given, on its port with its timing.
    ApplyProfileWindow(const QList<DeviceEntry>& adapters, WindowDialogs& dialogs,
                       const ModuleConnection& like, std::uint16_t heartbeatPort,
                       QWidget* parent = nullptr);
    ~ApplyProfileWindow() override;

    // What the plan or result line of an adapter says, and the lines of its plan.
    QString resultText(int adapter) const;
    QStringList planLines(int adapter) const;
    bool running() const { return !workers.empty(); }
    // Whether an adapter took a setting: its address or network may have changed since the search.
    bool wroteAny() const { return wrote; }

    QLineEdit* profileBox() const { return file; }
    QPushButton* showChangesButton() const { return showChanges; }
    QPushButton* applyButton() const { return apply; }
    QPushButton* closeButton() const { return close; }
    QTreeWidget* planView() const { return plan; }
    QProgressBar* progressBar() const { return progress; }

    void reject() override;

private:
    enum class Stage
    {
        Planning,
        Applying,
    };
    void browse();
    void onShowChanges();
    void onApply();
    void start(Stage stage, const QList<int>& adapters);
    void finishedOne(int adapter, const TransactionResult& result);
    void updateButtons();
    TransactionContext contextFor(int adapter) const;

    QList<DeviceEntry> targets;
    WindowDialogs& dialogs;
    const ModuleConnection& like;
    std::uint16_t heartbeatPort;
    SharedPassword password;
    // What each adapter's connection learnt of its password, kept from the plan to the write.
    std::deque<SelectedDevice> caches;
    std::optional<Profile> profile;
    QList<std::optional<TransactionResult>> plans;
    Stage stage = Stage::Planning;
    QList<int> queue;
    std::atomic<qsizetype> next = 0;
    int done = 0;
    bool wrote = false;
    std::unique_ptr<HeartbeatBoard> board;
    std::vector<std::thread> workers;

    QLineEdit* file;
    QPushButton* browseButton;
    QPushButton* showChanges;
    QLabel* note;
    QTreeWidget* plan;
    QProgressBar* progress;
    QPushButton* apply;
    QPushButton* close;
};
