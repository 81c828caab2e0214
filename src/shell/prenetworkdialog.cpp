#include "shell/prenetworkdialog.h"

#include "discovery/devicelist.h"
#include "settings/factoryreset.h"
#include "shell/applicationcontext.h"
#include "shell/customnetworkdialog.h"
#include "shell/outcomemessages.h"
#include "shell/tcpsettingdialog.h"
#include "shell/uitext.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// A large button with a two-line caption, read as one line by assistive technology and
// described by the explanation beside it.
QPushButton* menuButton(TextId caption, QLabel* explanation, QWidget* parent)
{
    auto* button = new QPushButton(uiText(caption), parent);
    button->setMinimumHeight(56);
    button->setMinimumWidth(150);
    button->setAccessibleName(button->text().replace(u'\n', u' ').simplified());
    button->setAccessibleDescription(explanation->text());
    button->setAutoDefault(false);
    return button;
}

QLabel* explanation(TextId id, QWidget* parent)
{
    auto* label = new QLabel(uiText(id), parent);
    label->setWordWrap(false);
    return label;
}

} // namespace

preNetworkDialog::preNetworkDialog(ApplicationContext& context, QWidget* parent)
    : QDialog(parent), context(context), selectedBox(new QLineEdit(this))
{
    setWindowTitle(uiText(TextId::CustomSettings));
    showConnectSettings = [this] {
        customNetworkDialog window(this->context, this);
        window.exec();
    };
    showActionSettings = [this] {
        tcpSettingDialog window(this->context, this);
        window.exec();
    };

    auto* selectedLabel = new QLabel(uiText(TextId::SelectedDevice), this);
    selectedLabel->setBuddy(selectedBox);
    selectedBox->setReadOnly(true);
    selectedBox->setAccessibleName(selectedLabel->text());
    selectedBox->setText(context.selectedRowText(DeviceList::NameColumn));

    QLabel* connectExplanation = explanation(TextId::WifiConnectSettingsHint, this);
    QLabel* actionExplanation = explanation(TextId::WifiActionSettingsHint, this);
    QLabel* resetExplanation = explanation(TextId::FactoryResetHint, this);
    connectSettings = menuButton(TextId::WifiConnectSettings, connectExplanation, this);
    actionSettings = menuButton(TextId::WifiActionSettings, actionExplanation, this);
    reset = menuButton(TextId::Reset, resetExplanation, this);
    cancel = new QPushButton(uiText(TextId::Cancel), this);
    cancel->setAutoDefault(false);

    auto* layout = new QGridLayout(this);
    layout->addWidget(selectedLabel, 0, 0);
    layout->addWidget(selectedBox, 0, 1);
    layout->addWidget(connectSettings, 1, 0);
    layout->addWidget(connectExplanation, 1, 1);
    layout->addWidget(actionSettings, 2, 0);
    layout->addWidget(actionExplanation, 2, 1);
    layout->addWidget(reset, 3, 0);
    layout->addWidget(resetExplanation, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    layout->addLayout(buttons, 4, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setVerticalSpacing(10);

    // The menu opens on its first choice, not on the read-only name.
    connectSettings->setFocus();

    connect(connectSettings, &QPushButton::clicked, this, [this] { showConnectSettings(); });
    connect(actionSettings, &QPushButton::clicked, this, [this] { showActionSettings(); });
    connect(reset, &QPushButton::clicked, this, &preNetworkDialog::onReset);
    connect(cancel, &QPushButton::clicked, this, &preNetworkDialog::reject);
}

void preNetworkDialog::onReset()
{
    if (context.tasks.running())
        return;
    WindowDialogs& dialogs = context.dialogs();
    if (dialogs.showMessage(text(TextId::ConfirmFactoryReset), MessageStyle::PlainQuestion) !=
        MessageAnswer::Yes)
        return;
    // Behind the wait window, as every adapter operation: the menu stays responsive to nothing
    // but the prompts, and a silent adapter holds no window.
    const QString address = context.selectedRowText(DeviceList::AddressColumn);
    context.runBehindMainWait(
        TextId::ApplySettings, TextId::ApplyingSettings, [&context = context, address] {
            WindowDialogs& shown = context.dialogs();
            const Outcome reset = factoryReset(context.connection, address);
            showOpenFailure(shown, reset);
            showWarning(shown,
                        reset.succeeded() ? TextId::FactoryResetDone : TextId::FactoryResetFailed);
        });
}
