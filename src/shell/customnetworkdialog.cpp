#include "shell/customnetworkdialog.h"

#include "discovery/devicelist.h"
#include "resources/texttable.h"
#include "shell/ipv4addressedit.h"
#include "shell/limitedlineedit.h"
#include "shell/maskedfield.h"
#include "shell/outcomemessages.h"
#include "shell/taborder.h"
#include "shell/uitext.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QRadioButton* radio(const QString& caption, QButtonGroup* group, int id, const QString& described,
                    QWidget* parent)
{
    auto* button = new QRadioButton(caption, parent);
    button->setAccessibleDescription(described);
    group->addButton(button, id);
    return button;
}

QWidget* row(std::initializer_list<QWidget*> widgets, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : widgets) {
        widget->setParent(holder);
        layout->addWidget(widget);
    }
    layout->addStretch();
    return holder;
}

} // namespace

customNetworkDialog::customNetworkDialog(ApplicationContext& context, QWidget* parent)
    : SettingsWindow(context, parent, TextId::Apply), dhcpChoice(new QButtonGroup(this)),
      address(new Ipv4AddressEdit(this)), netmask(new Ipv4AddressEdit(this)),
      gateway(new Ipv4AddressEdit(this)), networks(new QComboBox(this)), networkTarget(networks),
      research(new QPushButton(uiText(TextId::Research), this)), ssidSource(new QButtonGroup(this)),
      manualSsid(new LimitedLineEdit(this)), authentication(new QButtonGroup(this)),
      keyLabel(new QLabel(uiText(TextId::KeyOrPassphrase), this)), key(new LimitedLineEdit(this)),
      hideString(new QCheckBox(uiText(TextId::HideString), this))
{
    // The caption's line break only serves the menu button.
    setWindowTitle(uiText(TextId::WifiConnectSettings).replace(u'\n', u' ').simplified());
    manualSsid->setEntryLimit(MaxSsidCharacters);
    key->setEntryLimit(MaxKeyCharacters);
    networks->setMinimumWidth(200);
    research->setAutoDefault(false);
    cancelPush->setAutoDefault(false);
    apply->setDefault(true);

    auto* grid = new QGridLayout;
    int line = 0;
    const auto addLine = [&](QLabel* label, QWidget* field) {
        if (label) {
            label->setBuddy(field);
            field->setAccessibleName(label->text());
            grid->addWidget(label, line, 0);
        }
        grid->addWidget(field, line, 1);
        ++line;
    };
    addLine(new QLabel(uiText(TextId::SelectedDevice), this), selectedBox);

    // "DHCP", "SSID", "WEP" and "WPA" read the same in every language.
    const QString dhcp = QStringLiteral("DHCP");
    auto* dhcpLabel = new QLabel(dhcp, this);
    grid->addWidget(dhcpLabel, line, 0);
    grid->addWidget(
        row({radio(uiText(TextId::Valid), dhcpChoice, NetworkChoices::DhcpValid, dhcp, this),
             radio(uiText(TextId::Invalid), dhcpChoice, NetworkChoices::DhcpInvalid, dhcp, this)},
            this),
        line++, 1);
    for (const auto& [labelId, field] :
         {std::pair{TextId::IpAddress, address}, std::pair{TextId::SubnetMask, netmask},
          std::pair{TextId::DefaultGateway, gateway}}) {
        auto* label = new QLabel(uiText(labelId), this);
        addressLabels.append(label);
        for (int part = 0; part < 4; ++part)
            field->part(part)->setAccessibleDescription(label->text());
        addLine(label, field);
    }

    auto* destination = new QLabel(uiText(TextId::DestinationSettings), this);
    QFont bold = destination->font();
    bold.setBold(true);
    destination->setFont(bold);
    grid->addWidget(destination, line++, 0, 1, 2);
    const QString ssid = QStringLiteral("SSID");
    grid->addWidget(new QLabel(ssid, this), line, 0);
    grid->addWidget(row({research}, this), line++, 1);
    QRadioButton* found = radio(uiText(TextId::SelectFromFoundAccessPoints), ssidSource,
                                NetworkChoices::FoundAccessPoint, ssid, this);
    grid->addWidget(found, line, 0);
    grid->addWidget(networks, line++, 1);
    networks->setAccessibleName(found->text());
    // On Linux assistive technology names a list by its current entry: the description says
    // what the list holds.
    networks->setAccessibleDescription(found->text());
    QRadioButton* typed =
        radio(uiText(TextId::InputManually), ssidSource, NetworkChoices::TypedSsid, ssid, this);
    grid->addWidget(typed, line, 0);
    grid->addWidget(manualSsid, line++, 1);
    manualSsid->setAccessibleName(typed->text());

    const QString authenticationText = uiText(TextId::Authentication);
    grid->addWidget(new QLabel(authenticationText, this), line, 0);
    grid->addWidget(row({radio(uiText(TextId::None), authentication,
                               static_cast<int>(SecurityClass::None), authenticationText, this),
                         radio(QStringLiteral("WEP"), authentication,
                               static_cast<int>(SecurityClass::Wep), authenticationText, this),
                         radio(QStringLiteral("WPA"), authentication,
                               static_cast<int>(SecurityClass::Wpa), authenticationText, this)},
                        this),
                    line++, 1);
    addLine(keyLabel, key);
    addLine(nullptr, hideString);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelPush);
    buttons->addWidget(apply);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // The key is masked from the start.
    hideString->setChecked(true);
    showState();
    applyEnablingRules();

    QList<QWidget*> order = {selectedBox};
    const auto addButtons = [&order](QButtonGroup* group) {
        for (QAbstractButton* button : group->buttons())
            order.append(button);
    };
    addButtons(dhcpChoice);
    for (Ipv4AddressEdit* field : {address, netmask, gateway}) {
        for (int part = 0; part < 4; ++part)
            order.append(field->part(part));
    }
    order += {research, ssidSourceButton(NetworkChoices::FoundAccessPoint), networks,
              ssidSourceButton(NetworkChoices::TypedSsid), manualSsid};
    addButtons(authentication);
    order += {key, hideString, cancelPush, apply};
    setTabOrderChain(order);

    // Toggled, not clicked: assistive technology checks a radio button without a click. The
    // window's own checking (showState) blocks these signals.
    for (QButtonGroup* group : {dhcpChoice, ssidSource, authentication}) {
        connect(group, &QButtonGroup::idToggled, this, [this](int, bool checked) {
            if (checked)
                onChoiceClicked();
        });
    }
    connect(networks, &QComboBox::activated, this, &customNetworkDialog::onNetworkChosen);
    connect(research, &QPushButton::clicked, this, &customNetworkDialog::onResearch);
    connect(hideString, &QCheckBox::toggled, this, [this](bool masked) {
        takeFromControls();
        setMasked(key, masked);
    });
    connect(apply, &QPushButton::clicked, this, &customNetworkDialog::onApply);
    connect(cancelPush, &QPushButton::clicked, this, &SettingsWindow::reject);
}

QRadioButton* customNetworkDialog::dhcpButton(int choice) const
{
    return static_cast<QRadioButton*>(dhcpChoice->button(choice));
}

QRadioButton* customNetworkDialog::ssidSourceButton(int source) const
{
    return static_cast<QRadioButton*>(ssidSource->button(source));
}

QRadioButton* customNetworkDialog::authenticationButton(SecurityClass security) const
{
    return static_cast<QRadioButton*>(authentication->button(static_cast<int>(security)));
}

void customNetworkDialog::startRead()
{
    const QString adapter = deviceAddress;
    const bool started =
        startBehindMainWait(TextId::ReadSettings, TextId::ReadingSettings, [this, adapter] {
            const ConfigurationRead read =
                readConfiguration(context.connection, adapter, {SettingsQuery::Addresses});
            bool succeeded = reportRead(context.dialogs(), read.outcome);
            if (succeeded) {
                handOver([this, &read] {
                    const AdapterConfiguration& c = read.configuration;
                    settings.dhcpChoice =
                        c.dhcp ? NetworkChoices::DhcpValid : NetworkChoices::DhcpInvalid;
                    address->setParts(addressParts(c.address));
                    netmask->setParts(addressParts(c.netmask));
                    gateway->setParts(addressParts(c.gateway));
                });
                if (scanForWindow(context, networkTarget, ScanTarget::DropDownList, adapter) !=
                    Scan::Success) {
                    showWarning(context.dialogs(), TextId::AccessPointScanFailed);
                    succeeded = false;
                }
            }
            if (!succeeded)
                endWindow(closeCode);
            handOver([this] { closeCode = ConnectWindowResult::Cancelled; });
            post(succeeded ? WindowMessage::ReadSucceeded : WindowMessage::EndWindow);
        });
    if (!started)
        endWindow(closeCode);
}

void customNetworkDialog::showValues()
{
    showState();
    takeFromControls();
    settings.authentication = static_cast<int>(securityOfChosenNetwork());
    showState();
    applyEnablingRules();
}

SecurityClass customNetworkDialog::securityOfChosenNetwork() const
{
    return securityOfRow(context.accessPoints, networks->currentIndex());
}

void customNetworkDialog::takeFromControls()
{
    reportOverlongField(context.dialogs(), {manualSsid, key});
    settings.dhcpChoice = std::max(0, dhcpChoice->checkedId());
    settings.ssidSource = std::max(0, ssidSource->checkedId());
    settings.manualSsid = manualSsid->text();
    settings.authentication = std::max(0, authentication->checkedId());
    settings.key = key->text();
}

void customNetworkDialog::showState()
{
    const QSignalBlocker dhcpBlocker(dhcpChoice);
    const QSignalBlocker sourceBlocker(ssidSource);
    const QSignalBlocker authenticationBlocker(authentication);
    dhcpChoice->button(settings.dhcpChoice)->setChecked(true);
    ssidSource->button(settings.ssidSource)->setChecked(true);
    manualSsid->setText(settings.manualSsid);
    authentication->button(settings.authentication)->setChecked(true);
    key->setText(settings.key);
    setMasked(key, hideString->isChecked());
    selectedBox->setText(deviceName);
}

void customNetworkDialog::applyEnablingRules()
{
    const bool fixedAddress = settings.dhcpChoice == NetworkChoices::DhcpInvalid;
    for (Ipv4AddressEdit* field : {address, netmask, gateway})
        field->setEnabled(fixedAddress);
    for (QLabel* label : addressLabels)
        label->setEnabled(fixedAddress);
    const bool keyed = settings.authentication != static_cast<int>(SecurityClass::None);
    key->setEnabled(keyed);
    keyLabel->setEnabled(keyed);
    const bool fromList = settings.ssidSource == NetworkChoices::FoundAccessPoint;
    networks->setEnabled(fromList);
    research->setEnabled(fromList);
    manualSsid->setEnabled(!fromList);
}

void customNetworkDialog::onChoiceClicked()
{
    takeFromControls();
    applyEnablingRules();
    showState();
}

void customNetworkDialog::onNetworkChosen()
{
    takeFromControls();
    settings.authentication = static_cast<int>(securityOfChosenNetwork());
    showState();
    applyEnablingRules();
}

void customNetworkDialog::onResearch()
{
    // Behind the wait window, as every adapter operation; an empty list may remain.
    const QString adapter = deviceAddress;
    startBehindMainWait(TextId::SearchAccessPoint, TextId::SearchingAccessPoint, [this, adapter] {
        scanForWindow(context, networkTarget, ScanTarget::DropDownList, adapter);
        handOver([this] { showState(); });
    });
}

void customNetworkDialog::onApply()
{
    takeFromControls();
    NetworkSettings chosen;
    chosen.dhcp = settings.dhcpChoice == NetworkChoices::DhcpValid;
    chosen.address = address->partValues();
    chosen.netmask = netmask->partValues();
    chosen.gateway = gateway->partValues();
    chosen.ssid = settings.ssidSource == NetworkChoices::TypedSsid ? settings.manualSsid
                                                                   : networks->currentText();
    chosen.authentication = static_cast<SecurityClass>(settings.authentication);
    chosen.key = settings.key;
    const NetworkFields fields{
        {address->filledParts(), netmask->filledParts(), gateway->filledParts()},
        manualSsid->isEnabled(),
        settings.manualSsid,
        key->isEnabled(),
        settings.key,
        networks->count()};
    const QString adapter = deviceAddress;
    startTask(TextId::ApplySettings, TextId::ApplyingSettings, [this, chosen, fields, adapter] {
        // The checks run here, before the wait window, so that their messages stand in front of
        // this window.
        const NetworkFieldCheck checked = checkNetworkFields(fields);
        if (checked.check == NetworkCheck::Refused)
            context.dialogs().showMessage(checked.message, MessageStyle::Plain);
        if (checked.check == NetworkCheck::Passed) {
            postToMainWindow(WindowMessage::ShowWaitWindow);
            const Outcome written = writeNetworkSettings(context.connection, adapter, chosen);
            showOpenFailure(context.dialogs(), written);
            // The adapter refused the network name and went on without it: saying that the
            // settings changed would tell the user of a network it does not join.
            const bool nameStored = !written.notStored.contains(ssidCommand(chosen.ssid));
            showWarning(context.dialogs(), !written.succeeded() ? TextId::SaveFailed
                                           : nameStored         ? TextId::SettingsChanged
                                                                : TextId::NetworkNameNotStored);
            if (written.failedStep != FailedStep::Open) {
                handOver([this, saved = written.succeeded()] {
                    if (saved)
                        context.rescanRequested = true;
                    // Only Cancel leaves the window once the adapter was reached.
                    apply->setEnabled(false);
                    showState();
                });
            }
            if (written.succeeded())
                endWindow(ConnectWindowResult::Applied);
        }
        postToMainWindow(WindowMessage::WorkerDone);
    });
}
