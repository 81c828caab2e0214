#include "shell/easynetworkdialog.h"

#include "easysetup/accesspointapply.h"
#include "easysetup/easysetupsequence.h"
#include "resources/texttable.h"
#include "settings/inputchecks.h"
#include "shell/limitedlineedit.h"
#include "shell/maskedfield.h"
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
    : SettingsWindow(context, parent), selectedBox(new QLineEdit(this)),
      networks(new QTreeWidget(this)), networkTarget(networks),
      research(new QPushButton(uiText(TextId::Research), this)),
      passwordLabel(new QLabel(uiText(TextId::KeyOrPassphrase), this)),
      passwordEdit(new LimitedLineEdit(this)),
      hideString(new QCheckBox(uiText(TextId::HideString), this)),
      cancelPush(new QPushButton(uiText(TextId::Cancel), this)),
      next(new QPushButton(uiText(TextId::Next), this))
{
    setWindowTitle(uiText(TextId::AccessPointSettings));
    selectedBox->setReadOnly(true);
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
    next->setDefault(true);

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
    buttons->addWidget(next);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(instruction);
    layout->addLayout(listRow);
    layout->addLayout(key);
    layout->addLayout(buttons);

    hideString->setChecked(true);
    showValues();
    setTabOrderChain({selectedBox, networks, research, passwordEdit, hideString, cancelPush, next});

    connect(networks, &QTreeWidget::itemSelectionChanged, this,
            &easyNetworkDialog::onSelectionChanged);
    connect(research, &QPushButton::clicked, this, &easyNetworkDialog::onResearch);
    connect(hideString, &QCheckBox::toggled, this, [this](bool masked) {
        takeFromControls();
        setMasked(passwordEdit, masked);
    });
    connect(next, &QPushButton::clicked, this, &easyNetworkDialog::onNext);
    connect(cancelPush, &QPushButton::clicked, this, &SettingsWindow::reject);
}

void easyNetworkDialog::startRead()
{
    const QString address = deviceAddress;
    const bool started = startBehindMainWait(
        TextId::SearchAccessPoint, TextId::SearchingAccessPoint, [this, address] {
            const bool listed = context.scan.scanAccessPoints(networkTarget, ScanTarget::ListView,
                                                              address) == Scan::Success;
            if (!listed)
                showWarning(context.dialogs(), TextId::AccessPointScanFailed);
            handOver([this] { closeCode = 2; });
            post(listed ? WindowMessage::ReadSucceeded : WindowMessage::EndWindow);
        });
    if (!started)
        endWindow(2);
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
    const bool keyed =
        row < context.accessPoints.count &&
        context.accessPoints.entries[static_cast<std::size_t>(row)].security != SecurityClass::None;
    passwordLabel->setEnabled(keyed);
    passwordEdit->setEnabled(keyed);
    showValues();
}

void easyNetworkDialog::onResearch()
{
    // On this thread, while the user waits; an empty list may remain.
    context.scan.scanAccessPoints(networkTarget, ScanTarget::ListView, deviceAddress);
    showValues();
}

void easyNetworkDialog::onNext()
{
    takeFromControls();
    const int row = selectedRow();
    if (row < 0) {
        showWarning(context.dialogs(), TextId::SelectAccessPoint);
        return;
    }
    if (checkTextInput(context.dialogs(), TextId::KeyOrPassphrase, passwordEdit->isEnabled(),
                       password) != InputCheck::Accepted)
        return;
    const QString ssid = networks->topLevelItem(row)->text(0);
    const SecurityClass security =
        row < context.accessPoints.count
            ? context.accessPoints.entries[static_cast<std::size_t>(row)].security
            : SecurityClass::None;
    const QString address = deviceAddress;
    const QString key = password;
    startBehindMainWait(TextId::ApplySettings, TextId::ApplyingSettings,
                        [this, address, ssid, security, key] {
                            const bool applied = applyAccessPoint(context.connection, address, ssid,
                                                                  security, key, context.easySetup);
                            endWindow(applied ? EasySetupResult::AccessPointApplied : 1);
                        });
}
