#include "shell/tcpsettingdialog.h"

#include "discovery/devicelist.h"
#include "shell/formrows.h"
#include "shell/limitedlineedit.h"
#include "shell/maskedfield.h"
#include "shell/outcomemessages.h"
#include "shell/taborder.h"
#include "shell/uitext.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {

LimitedLineEdit* limitedField(int limit, QWidget* parent)
{
    auto* field = new LimitedLineEdit(parent);
    if (limit > 0)
        field->setEntryLimit(limit);
    return field;
}

} // namespace

tcpSettingDialog::tcpSettingDialog(ApplicationContext& context, QWidget* parent)
    : SettingsWindow(context, parent, TextId::Apply), passwordChoice(new QButtonGroup(this)),
      secured(new QRadioButton(uiText(TextId::Secured), this)),
      open(new QRadioButton(uiText(TextId::Open), this)),
      password(limitedField(TcpLimits::PasswordCharacters, this)),
      hideString(new QCheckBox(uiText(TextId::HideString), this)), lease(new QComboBox(this)),
      terminateCharacter(limitedField(TcpLimits::TerminateCharacterDigits, this)),
      receiveSize(limitedField(TcpLimits::ReceiveSizeDigits, this)),
      flushTimer(limitedField(TcpLimits::FlushTimerDigits, this)),
      connectString(limitedField(0, this)), disconnectString(limitedField(0, this)),
      clientConnectString(limitedField(0, this))
{
    // The caption's line break only serves the menu button.
    setWindowTitle(uiText(TextId::WifiActionSettings).replace(u'\n', u' ').simplified());
    passwordChoice->addButton(secured);
    passwordChoice->addButton(open);
    fillLeaseList();
    // Codes, sizes and strings are typed key by key: no input method composes text into them.
    for (QLineEdit* field :
         {static_cast<QLineEdit*>(terminateCharacter), static_cast<QLineEdit*>(receiveSize),
          static_cast<QLineEdit*>(flushTimer), static_cast<QLineEdit*>(connectString),
          static_cast<QLineEdit*>(disconnectString), static_cast<QLineEdit*>(clientConnectString)})
        field->setAttribute(Qt::WA_InputMethodEnabled, false);

    const auto labelled = [this](QFormLayout* form, TextId label, QWidget* field,
                                 QWidget* shown = nullptr) {
        addLabelledRow(form, uiText(label), field, this, shown);
    };

    auto* form = new QFormLayout;
    labelled(form, TextId::SelectedDevice, selectedBox);
    auto* choiceRow = new QWidget(this);
    auto* choiceLayout = new QHBoxLayout(choiceRow);
    choiceLayout->setContentsMargins(0, 0, 0, 0);
    choiceLayout->addWidget(secured);
    choiceLayout->addWidget(open);
    choiceLayout->addStretch();
    for (QRadioButton* button : {secured, open})
        button->setAccessibleDescription(uiText(TextId::PasswordSetting));
    form->addRow(new QLabel(uiText(TextId::PasswordSetting), this), choiceRow);
    labelled(form, TextId::Password, password);
    form->addRow(QString(), hideString);
    // The list and its unit share a layout, not a widget: assistive technology finds a label only
    // among the siblings of what it labels, and on Linux it names a list by its current entry, so
    // the label is all that says what the list is for.
    auto* leaseRow = new QHBoxLayout;
    leaseRow->addWidget(lease, 1);
    leaseRow->addWidget(new QLabel(uiText(TextId::UnitHours), this));
    lease->setAccessibleDescription(uiText(TextId::UnitHours));
    auto* leaseCaption = new QLabel(uiText(TextId::DhcpLeaseTime), this);
    leaseCaption->setBuddy(lease);
    lease->setAccessibleName(leaseCaption->text());
    form->addRow(leaseCaption, leaseRow);

    auto* trigger = new QGroupBox(uiText(TextId::IpPacketTriggerSettings), this);
    auto* triggerForm = new QFormLayout(trigger);
    // The unit of the terminate character reads the same in every language.
    labelled(triggerForm, TextId::SerialTerminateCharacter, terminateCharacter,
             withUnit(terminateCharacter, QStringLiteral("h"), trigger));
    labelled(triggerForm, TextId::SerialDataReceiveSize, receiveSize,
             withUnit(receiveSize, uiText(TextId::UnitByte), trigger));
    labelled(triggerForm, TextId::SerialBufferFlushTimer, flushTimer,
             withUnit(flushTimer, uiText(TextId::UnitMilliseconds), trigger));

    auto* strings = new QFormLayout;
    labelled(strings, TextId::UartSendOnTcpConnect, connectString);
    labelled(strings, TextId::UartSendOnTcpDisconnect, disconnectString);
    labelled(strings, TextId::ClientSendOnTcpConnect, clientConnectString);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelPush);
    buttons->addWidget(apply);
    apply->setDefault(true);
    cancelPush->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(trigger);
    layout->addLayout(strings);
    layout->addLayout(buttons);

    // Secured, every text empty, "Hide string" clear; it is ticked for the read.
    showValues();
    lease->setCurrentIndex(-1);
    hideString->setChecked(true);

    setTabOrderChain({selectedBox, secured, open, password, hideString, lease, terminateCharacter,
                      receiveSize, flushTimer, connectString, disconnectString, clientConnectString,
                      cancelPush, apply});

    // Toggled, not clicked: assistive technology checks a radio button without a click.
    connect(passwordChoice, &QButtonGroup::idToggled, this,
            &tcpSettingDialog::passwordChoiceChanged);
    connect(hideString, &QCheckBox::toggled, this, [this](bool masked) {
        takeFromControls();
        setMasked(password, masked);
    });
    connect(apply, &QPushButton::clicked, this, &tcpSettingDialog::onApply);
    connect(cancelPush, &QPushButton::clicked, this, &SettingsWindow::reject);
}

void tcpSettingDialog::startRead()
{
    const QString address = deviceAddress;
    const bool started =
        startBehindMainWait(TextId::ReadSettings, TextId::ReadingSettings, [this, address] {
            const ConfigurationRead read =
                readConfiguration(context.connection, address, actionQueries());
            const bool succeeded = reportRead(context.dialogs(), read.outcome);
            handOver([this, succeeded, &read] {
                if (succeeded) {
                    settings = actionFieldTexts(read.configuration);
                    filled = settings;
                    // Selected at once; every other control is filled with the values.
                    fillLeaseList();
                    lease->setCurrentIndex(leaseRow());
                    password->setEnabled(settings.passwordSet);
                } else {
                    endWindow(ActionWindowResult::Cancelled);
                }
                closeCode = ActionWindowResult::Cancelled;
            });
            post(succeeded ? WindowMessage::ReadSucceeded : WindowMessage::EndWindow);
        });
    if (!started)
        endWindow(ActionWindowResult::Cancelled);
}

void tcpSettingDialog::showValues()
{
    (settings.passwordSet ? secured : open)->setChecked(true);
    password->setText(settings.password);
    password->setEnabled(settings.passwordSet);
    setMasked(password, hideString->isChecked());
    lease->setCurrentIndex(leaseRow());
    terminateCharacter->setText(settings.terminateCharacter);
    receiveSize->setText(settings.receiveSize);
    flushTimer->setText(settings.flushTimer);
    connectString->setText(settings.connectString);
    disconnectString->setText(settings.disconnectString);
    clientConnectString->setText(settings.clientConnectString);
    selectedBox->setText(deviceName);
}

void tcpSettingDialog::takeFromControls()
{
    // A trigger field that still holds what was read may be longer than a person can type.
    QList<LimitedLineEdit*> typed = {password};
    for (const auto& [field, shown] :
         {std::pair{terminateCharacter, filled.terminateCharacter},
          std::pair{receiveSize, filled.receiveSize}, std::pair{flushTimer, filled.flushTimer}}) {
        if (field->text() != shown)
            typed.append(field);
    }
    reportOverlongField(context.dialogs(), typed);
    settings.passwordSet = passwordChoice->checkedButton() != open;
    settings.password = password->text();
    // Nothing chosen is the first item.
    settings.leaseSeconds = lease->itemData(std::max(0, lease->currentIndex())).toInt();
    settings.terminateCharacter = terminateCharacter->text();
    settings.receiveSize = receiveSize->text();
    settings.flushTimer = flushTimer->text();
    settings.connectString = connectString->text();
    settings.disconnectString = disconnectString->text();
    settings.clientConnectString = clientConnectString->text();
}

void tcpSettingDialog::fillLeaseList()
{
    lease->clear();
    for (const LeaseChoice& choice : leaseChoices(filled.leaseSeconds))
        lease->addItem(choice.hours, choice.seconds);
}

int tcpSettingDialog::leaseRow() const
{
    return lease->findData(settings.leaseSeconds);
}

void tcpSettingDialog::passwordChoiceChanged()
{
    password->setEnabled(passwordChoice->checkedButton() != open);
}

void tcpSettingDialog::onApply()
{
    takeFromControls();
    ActionFieldTexts typed = settings;
    // The password counts as the field stands: it is examined only while it can be typed in.
    typed.passwordSet = password->isEnabled();
    const ActionCheck checked = checkActionFields(typed, filled);
    if (!fieldAccepted(context.dialogs(), checked.refusal))
        return;
    const QString address = deviceAddress;
    startBehindMainWait(
        TextId::ApplySettings, TextId::ApplyingSettings,
        [this, address, sent = *checked.settings, digits = checked.terminateDigits] {
            if (!reportApply(context.dialogs(),
                             writeActionSettings(context.connection, address, sent, digits)))
                return;
            handOver([this] { context.rescanRequested = true; });
            endWindow(ActionWindowResult::Applied);
        });
}
