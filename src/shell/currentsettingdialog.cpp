#include "shell/currentsettingdialog.h"

#include "discovery/devicelist.h"
#include "shell/formrows.h"
#include "shell/outcomemessages.h"
#include "shell/uitext.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QLineEdit* displayField(QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    field->setMinimumWidth(150);
    return field;
}

} // namespace

currentSettingDialog::currentSettingDialog(ApplicationContext& context, QWidget* parent)
    : SettingsWindow(context, parent), close(new QPushButton(uiText(TextId::Close), this)),
      wait(waitTexts, this)
{
    setWindowTitle(uiText(TextId::CurrentSettings));
    selectedBox->setMinimumWidth(150);
    waitTexts.waitTitle = uiText(TextId::ReadSettings);
    waitTexts.waitText = uiText(TextId::ReadingSettings);
    for (QLineEdit*& shown : fields)
        shown = displayField(this);

    // Each field is announced by its label, for the keyboard and for assistive technology.
    const auto addRow = [this](QFormLayout* form, const QString& label, CurrentField which,
                               std::optional<TextId> unit = std::nullopt) {
        QLineEdit* shown = field(which);
        addLabelledRow(form, label, shown, form->parentWidget(),
                       unit ? withUnit(shown, uiText(*unit), form->parentWidget()) : nullptr);
    };
    const auto group = [this](TextId title) {
        auto* box = new QGroupBox(uiText(title), this);
        return new QFormLayout(box);
    };

    auto* top = new QGridLayout;
    auto* selectedLabel = new QLabel(uiText(TextId::SelectedDevice), this);
    selectedLabel->setBuddy(selectedBox);
    selectedBox->setAccessibleName(selectedLabel->text());
    top->addWidget(selectedLabel, 0, 0);
    top->addWidget(selectedBox, 0, 1);
    auto* versionLabel = new QLabel(uiText(TextId::FirmwareVersion), this);
    QLineEdit* version = field(CurrentField::FirmwareVersion);
    versionLabel->setBuddy(version);
    version->setAccessibleName(versionLabel->text());
    top->addWidget(versionLabel, 0, 2);
    top->addWidget(version, 0, 3);
    top->setColumnStretch(1, 1);
    top->setColumnStretch(3, 1);

    QFormLayout* network = group(TextId::NetworkConnectSettings);
    // "DHCP" reads the same in every language.
    addRow(network, QStringLiteral("DHCP"), CurrentField::Dhcp);
    addRow(network, uiText(TextId::IpAddress), CurrentField::IpAddress);
    addRow(network, uiText(TextId::SubnetMask), CurrentField::SubnetMask);
    addRow(network, uiText(TextId::DefaultGateway), CurrentField::DefaultGateway);
    addRow(network, uiText(TextId::DestinationSsid), CurrentField::Ssid);

    QFormLayout* serial = group(TextId::SerialPortSettings);
    addRow(serial, uiText(TextId::FlowControl), CurrentField::FlowControl);
    addRow(serial, uiText(TextId::Baudrate), CurrentField::Baudrate);

    QFormLayout* trigger = group(TextId::IpPacketTriggerSettings);
    addRow(trigger, uiText(TextId::SerialTerminateCharacter), CurrentField::TerminateCharacter);
    addRow(trigger, uiText(TextId::SerialDataReceiveSize), CurrentField::ReceiveSize,
           TextId::UnitByte);
    addRow(trigger, uiText(TextId::SerialBufferFlushTimer), CurrentField::FlushTimer,
           TextId::UnitMilliseconds);

    QFormLayout* strings = group(TextId::SendDataOnConnection);
    addRow(strings, uiText(TextId::UartSendOnTcpConnect), CurrentField::UartConnectString);
    addRow(strings, uiText(TextId::UartSendOnTcpDisconnect), CurrentField::UartDisconnectString);
    addRow(strings, uiText(TextId::ClientSendOnTcpConnect), CurrentField::ClientConnectString);

    auto* rest = new QFormLayout;
    // Below both columns: stretched to the window's width, the short values would stand far from
    // their unit.
    rest->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    addRow(rest, uiText(TextId::Password), CurrentField::Password);
    addRow(rest, uiText(TextId::DhcpLeaseTime), CurrentField::LeaseTime, TextId::UnitHours);

    auto* columns = new QGridLayout;
    columns->addWidget(network->parentWidget(), 0, 0);
    columns->addWidget(serial->parentWidget(), 0, 1);
    columns->addWidget(trigger->parentWidget(), 1, 0);
    columns->addWidget(strings->parentWidget(), 1, 1);
    columns->setColumnStretch(0, 1);
    columns->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(columns);
    layout->addLayout(rest);
    layout->addLayout(buttons);

    connect(close, &QPushButton::clicked, this, &SettingsWindow::reject);
}

void currentSettingDialog::startRead()
{
    const QString address = deviceAddress;
    const bool started = context.tasks.start([this, address] {
        post(WindowMessage::ShowOwnWaitWindow);
        // Each field is shown as soon as its query has been answered.
        const auto show = [this](SettingsQuery query, const AdapterConfiguration& sofar) {
            handOver([this, filled = fieldsOfQuery(query), texts = currentFieldTexts(sofar)] {
                for (const CurrentField which : filled)
                    field(which)->setText(texts[static_cast<std::size_t>(which)]);
            });
        };
        const ConfigurationRead configuration =
            readConfiguration(context.connection, address, allSettingsQueries(), show);
        const bool read = reportRead(context.dialogs(), configuration.outcome);
        post(WindowMessage::CloseOwnWaitWindow);
        post(read ? WindowMessage::ReadSucceeded : WindowMessage::EndWindow);
    });
    if (!started)
        endWindow(closeCode);
}

void currentSettingDialog::showValues()
{
    selectedBox->setText(deviceName);
}

void currentSettingDialog::customEvent(QEvent* event)
{
    if (isWindowMessage(event)) {
        switch (static_cast<WindowMessageEvent*>(event)->message()) {
        case WindowMessage::ShowOwnWaitWindow:
            wait.run();
            return;
        case WindowMessage::CloseOwnWaitWindow:
            wait.finish();
            return;
        default:
            break;
        }
    }
    SettingsWindow::customEvent(event);
}
