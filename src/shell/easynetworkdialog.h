#pragma once

#include "shell/accesspointlists.h"
#include "shell/settingswindow.h"

class LimitedLineEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// How the access point window ends.
namespace EasyNetworkResult {
inline constexpr int Applied = 100; // the adapter took the settings; the connection is left open
inline constexpr int Failed = 1;
inline constexpr int Cancelled = 2; // also when no network could be listed
} // namespace EasyNetworkResult

// "Access Point Settings", the first step of Easy Settings: the networks the PC sees, one of
// them chosen and its key typed. "Next" runs the access point step of the Easy Settings under
// way, which gives the adapter what it needs to join the network.
class easyNetworkDialog : public SettingsWindow
{
    Q_OBJECT

public:
    static constexpr int MaxPasswordCharacters = 63;

    easyNetworkDialog(ApplicationContext& context, QWidget* parent = nullptr);

    // The window's state, exchanged with its controls.
    QString password;

    QTreeWidget* networkList() const { return networks; }
    QPushButton* researchButton() const { return research; }
    LimitedLineEdit* passwordField() const { return passwordEdit; }
    QCheckBox* hideStringBox() const { return hideString; }
    QPushButton* nextButton() const { return apply; }

protected:
    void showValues() override;
    void cancel() override { endWindow(2); }

private:
    void startRead() override;
    void onSelectionChanged();
    void onResearch();
    void onNext();
    void takeFromControls();
    int selectedRow() const;

    QTreeWidget* networks;
    ListAccessPoints networkTarget;
    QPushButton* research;
    QLabel* passwordLabel;
    LimitedLineEdit* passwordEdit;
    QCheckBox* hideString;
};
