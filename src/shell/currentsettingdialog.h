#pragma once

#include "settings/adapterconfiguration.h"
#include "shell/settingswindow.h"
#include "shell/waitdialog.h"

#include <array>

// The sixteen values the current settings window shows.
enum class CurrentField
{
    FirmwareVersion,
    Dhcp,
    IpAddress,
    SubnetMask,
    DefaultGateway,
    Ssid,
    Baudrate,
    FlowControl,
    Password,
    UartConnectString,
    UartDisconnectString,
    ClientConnectString,
    ReceiveSize,
    TerminateCharacter,
    FlushTimer,
    LeaseTime,
    Count
};

using CurrentFieldTexts = std::array<QString, static_cast<std::size_t>(CurrentField::Count)>;

// What the window shows of a configuration read: the values as reported, the password only as
// set or not set, the lease in whole hours.
CurrentFieldTexts currentFieldTexts(const AdapterConfiguration& configuration);
// The fields a query fills.
QList<CurrentField> fieldsOfQuery(SettingsQuery query);

class QLineEdit;
class QPushButton;

// "Current Settings": a read-only view of every setting of one adapter, read once when the window
// opens, behind a wait window of its own. Nothing is written to the adapter from here.
class currentSettingDialog : public SettingsWindow
{
    Q_OBJECT

public:
    currentSettingDialog(ApplicationContext& context, QWidget* parent = nullptr);

    QLineEdit* field(CurrentField which) const { return fields[static_cast<std::size_t>(which)]; }
    QPushButton* closeButton() const { return close; }
    waitDialog& waitWindow() { return wait; }

protected:
    void customEvent(QEvent* event) override;
    void showValues() override;

private:
    void startRead() override;

    std::array<QLineEdit*, static_cast<std::size_t>(CurrentField::Count)> fields{};
    QPushButton* close;
    WaitWindowTexts waitTexts;
    waitDialog wait;
};
