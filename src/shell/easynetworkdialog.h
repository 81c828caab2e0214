#pragma once

#include "shell/accesspointlists.h"
#include "shell/settingswindow.h"

class LimitedLineEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// "Access Point Settings", the first step of Easy Settings: the networks the PC sees, one of
// them chosen and its key typed. "Next" gives the adapter what it needs to join it and leaves the
// connection open for the switch-over (result 100); 1 when that failed, 2 on Cancel or when no
// network could be listed.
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
    QPushButton* nextButton() const { return next; }
    QPushButton* cancelButton() const { return cancelPush; }
    QLineEdit* selectedDeviceBox() const { return selectedBox; }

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

    QLineEdit* selectedBox;
    QTreeWidget* networks;
    ListAccessPoints networkTarget;
    QPushButton* research;
    QLabel* passwordLabel;
    LimitedLineEdit* passwordEdit;
    QCheckBox* hideString;
    QPushButton* cancelPush;
    QPushButton* next;
};
