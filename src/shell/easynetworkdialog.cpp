#include "shell/easynetworkdialog.h"

#include "easysetup/easysetupsequence.h"
#include "resources/texttable.h"
#include "settings/inputchecks.h"
#include "shell/limitedlineedit.h"
#include "shell/maskedfield.h"
#include "shell/outcomemessages.h"
#include "shell/taborder.h"
#include "shell/uitext.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

easyNetworkDialog::easyNetworkDialog(ApplicationContext& context, QWidget* parent)
    : SettingsWindow(context, parent, TextId::Next), networks(new QTreeWidget(this)),
      networkTarget(networks), research(new QPushButton(uiText(TextId::Research), this)),
      passwordLabel(new QLabel(uiText(TextId::KeyOrPassphrase), this)),
      passwordEdit(new LimitedLineEdit(this)),
      hideString(new QCheckBox(uiText(TextId::HideString), this))
{
    setWindowTitle(uiText(TextId::AccessPointSettings));
    auto* selectedLabel = new QLabel(uiText(TextId::SelectedDevice), this);
    selectedLabel->setBuddy(selectedBox);
    selectedBox->setAccessibleName(selectedLabel->text());
    auto* instruction = new QLabel(uiText(TextId::EasySetupInstruction), this);

    // One column "SSID", the same in every language; rows are chosen whole, one at a time.
    networks->setColumnCount(1);
    networks->setHeaderLabels({QStringLiteral("SSID")});
    networks->setColumnWidth(0, 128);
    networks->setRootIsDecorated(false);
    networks->setSelectionMode(QAbstractItemView::SingleSelection);
    networks->setSelectionBehavior(QAbstractItemView::SelectRows);
    networks->setAccessibleName(instruction->text().replace(u'\n', u' '));
    passwordEdit->setEntryLimit(MaxPasswordCharacters);
    passwordLabel->setBuddy(passwordEdit);
    passwordEdit->setAccessibleName(passwordLabel->text());
    research->setAutoDefault(false);
    cancelPush->setAutoDefault(false);
    apply->setDefault(true);

    auto* top = new QHBoxLayout;
    top->addWidget(selectedLabel);
    top->addWidget(selectedBox, 1);
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(networks, 1);
    auto* listButtons = new QVBoxLayout;
    listButtons->addWidget(research);
    listButtons->addStretch();
    listRow->addLayout(listButtons);
    auto* key = new QGridLayout;
    key->addWidget(passwordLabel, 0, 0);
    key->addWidget(passwordEdit, 0, 1);
    key->addWidget(hideString, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelPush);
    buttons->addWidget(apply);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(instruction);
    layout->addLayout(listRow);
    layout->addLayout(key);
    layout->addLayout(buttons);

    hideString->setChecked(true);
    showValues();
    setTabOrderChain(
        {selectedBox, networks, research, passwordEdit, hideString, cancelPush, apply});

    connect(networks, &QTreeWidget::itemSelectionChanged, this,
            &easyNetworkDialog::onSelectionChanged);
    connect(research, &QPushButton::clicked, this, &easyNetworkDialog::onResearch);
    connect(hideString, &QCheckBox::toggled, this, [this](bool masked) {
        takeFromControls();
        setMasked(passwordEdit, masked);
    });
    connect(apply, &QPushButton::clicked, this, &easyNetworkDialog::onNext);
    connect(cancelPush, &QPushButton::clicked, this, &SettingsWindow::reject);
}

void easyNetworkDialog::startRead()
{
    const QString address = deviceAddress;
    const bool started = startBehindMainWait(
        TextId::SearchAccessPoint, TextId::SearchingAccessPoint, [this, address] {
            const bool listed = scanForWindow(context, networkTarget, ScanTarget::ListView,
                                              address) == Scan::Success;
            if (!listed)
                showWarning(context.dialogs(), TextId::AccessPointScanFailed);
            handOver([this] { closeCode = EasyNetworkResult::Cancelled; });
            post(listed ? WindowMessage::ReadSucceeded : WindowMessage::EndWindow);
        });
    if (!started)
        endWindow(EasyNetworkResult::Cancelled);
}

void easyNetworkDialog::showValues()
{
    passwordEdit->setText(password);
    setMasked(passwordEdit, hideString->isChecked());
    selectedBox->setText(deviceName);
}

void easyNetworkDialog::takeFromControls()
{
    reportOverlongField(context.dialogs(), {passwordEdit});
    password = passwordEdit->text();
}

int easyNetworkDialog::selectedRow() const
{
    const QList<QTreeWidgetItem*> chosen = networks->selectedItems();
    return chosen.isEmpty() ? -1 : networks->indexOfTopLevelItem(chosen.first());
}

void easyNetworkDialog::onSelectionChanged()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const bool keyed = securityOfRow(context.accessPoints, row) != SecurityClass::None;
    passwordLabel->setEnabled(keyed);
    passwordEdit->setEnabled(keyed);
    showValues();
}

void easyNetworkDialog::onResearch()
{
    // Behind the wait window, as every adapter operation; an empty list may remain.
    const QString adapter = deviceAddress;
    startBehindMainWait(TextId::SearchAccessPoint, TextId::SearchingAccessPoint, [this, adapter] {
        scanForWindow(context, networkTarget, ScanTarget::ListView, adapter);
        handOver([this] { showValues(); });
    });
}

void easyNetworkDialog::onNext()
{
    takeFromControls();
    const int row = selectedRow();
    if (row < 0) {
        showWarning(context.dialogs(), TextId::SelectAccessPoint);
        return;
    }
    if (!fieldAccepted(context.dialogs(), checkTextInput(TextId::KeyOrPassphrase,
                                                         passwordEdit->isEnabled(), password)))
        return;
    EasySetupSequence* run = context.easySetupRun;
    if (!run)
        return;
    const QString ssid = networks->topLevelItem(row)->text(0);
    const SecurityClass security = securityOfRow(context.accessPoints, row);
    const QString address = deviceAddress;
    const QString key = password;
    startBehindMainWait(
        TextId::ApplySettings, TextId::ApplyingSettings, [this, run, address, ssid, security, key] {
            const Outcome applied = run->applyAccessPoint(address, ssid, security, key);
            if (!applied.succeeded()) {
                showOpenFailure(context.dialogs(), applied);
                showWarning(context.dialogs(), TextId::SaveFailed);
            }
            context.easySetup.ssid = ssid;
            endWindow(applied.succeeded() ? EasyNetworkResult::Applied : EasyNetworkResult::Failed);
        });
}
