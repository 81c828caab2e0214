#include "shell/customnetworkdialog.h"

#include "discovery/devicelist.h"
#include "resources/texttable.h"
#include "shell/ipv4addressedit.h"
#include "shell/limitedlineedit.h"
#include "shell/maskedfield.h"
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
    : SettingsWindow(context, parent), selectedBox(new QLineEdit(this)),
      dhcpChoice(new QButtonGroup(this)), address(new Ipv4AddressEdit(this)),
      netmask(new Ipv4AddressEdit(this)), gateway(new Ipv4AddressEdit(this)),
      networks(new QComboBox(this)), networkTarget(networks),
      research(new QPushButton(uiText(TextId::Research), this)), ssidSource(new QButtonGroup(this)),
      manualSsid(new LimitedLineEdit(this)), authentication(new QButtonGroup(this)),
      keyLabel(new QLabel(uiText(TextId::KeyOrPassphrase), this)), key(new LimitedLineEdit(this)),
      hideString(new QCheckBox(uiText(TextId::HideString), this)),
      cancelPush(new QPushButton(uiText(TextId::Cancel), this)),
      apply(new QPushButton(uiText(TextId::Apply), this))
{
    // The caption's line break only serves the menu button.
    setWindowTitle(uiText(TextId::WifiConnectSettings).replace(u'\n', u' ').simplified());
    selectedBox->setReadOnly(true);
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
        row({radio(uiText(TextId::Valid), dhcpChoice, NetworkSettings::DhcpValid, dhcp, this),
             radio(uiText(TextId::Invalid), dhcpChoice, NetworkSettings::DhcpInvalid, dhcp, this)},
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
                                NetworkSettings::FoundAccessPoint, ssid, this);
    grid->addWidget(found, line, 0);
    grid->addWidget(networks, line++, 1);
    networks->setAccessibleName(found->text());
    // On Linux assistive technology names a list by its current entry: the description says
    // what the list holds.
    networks->setAccessibleDescription(found->text());
    QRadioButton* typed =
        radio(uiText(TextId::InputManually), ssidSource, NetworkSettings::TypedSsid, ssid, this);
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
    order += {research, ssidSourceButton(NetworkSettings::FoundAccessPoint), networks,
              ssidSourceButton(NetworkSettings::TypedSsid), manualSsid};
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
            NetworkSettings read;
            bool succeeded = readNetworkSettings(context.connection, adapter, read);
            if (succeeded) {
                handOver([this, &read] {
                    settings.dhcpChoice = read.dhcpChoice;
                    address->setParts(read.address);
                    netmask->setParts(read.netmask);
                    gateway->setParts(read.gateway);
                });
                if (context.scan.scanAccessPoints(networkTarget, ScanTarget::DropDownList,
                                                  adapter) != Scan::Success) {
                    showWarning(context.dialogs(), TextId::AccessPointScanFailed);
                    succeeded = false;
                }
            }
            if (!succeeded)
                endWindow(closeCode);
            handOver([this] { closeCode = 2; });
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
    const int row = networks->currentIndex();
    if (row < 0 || row >= context.accessPoints.count)
        return SecurityClass::None;
    return context.accessPoints.entries[static_cast<std::size_t>(row)].security;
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
    const bool fixedAddress = settings.dhcpChoice == NetworkSettings::DhcpInvalid;
    for (Ipv4AddressEdit* field : {address, netmask, gateway})
        field->setEnabled(fixedAddress);
    for (QLabel* label : addressLabels)
        label->setEnabled(fixedAddress);
    const bool keyed = settings.authentication != static_cast<int>(SecurityClass::None);
    key->setEnabled(keyed);
    keyLabel->setEnabled(keyed);
    const bool fromList = settings.ssidSource == NetworkSettings::FoundAccessPoint;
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
    // On this thread, as the user waits for the list; an empty list may remain.
    context.scan.scanAccessPoints(networkTarget, ScanTarget::DropDownList, deviceAddress);
    showState();
}

void customNetworkDialog::onApply()
{
    takeFromControls();
    NetworkSettings chosen = settings;
    chosen.address = address->partValues();
    chosen.netmask = netmask->partValues();
    chosen.gateway = gateway->partValues();
    const NetworkFields fields{
        {address->filledParts(), netmask->filledParts(), gateway->filledParts()},
        manualSsid->isEnabled(),
        key->isEnabled(),
        networks->count()};
    const QString ssid = chosen.ssidSource == NetworkSettings::TypedSsid ? chosen.manualSsid
                                                                         : networks->currentText();
    const QString adapter = deviceAddress;
    startTask(
        TextId::ApplySettings, TextId::ApplyingSettings, [this, chosen, fields, ssid, adapter] {
            // The checks run here, before the wait window, so that their messages stand
            // in front of this window.
            if (checkNetworkFields(context.dialogs(), chosen, fields) == NetworkCheck::Passed) {
                postToMainWindow(WindowMessage::ShowWaitWindow);
                const ApplyResult result =
                    writeNetworkSettings(context.connection, adapter, chosen, ssid);
                if (result != ApplyResult::NotOpened) {
                    handOver([this, result] {
                        if (result == ApplyResult::Saved)
                            context.rescanRequested = true;
                        // Only Cancel leaves the window once the adapter was reached.
                        apply->setEnabled(false);
                        showState();
                    });
                }
                if (result == ApplyResult::Saved)
                    endWindow(1);
            }
            postToMainWindow(WindowMessage::WorkerDone);
        });
}
