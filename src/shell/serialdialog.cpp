#include "shell/serialdialog.h"

#include "discovery/devicelist.h"
#include "shell/taborder.h"
#include "shell/uitext.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A row of radio buttons with the ids given, announced by the label.
QWidget* radioRow(QButtonGroup* group, std::initializer_list<std::pair<TextId, int>> buttons,
                  const QString& label, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const auto& [caption, id] : buttons) {
        auto* button = new QRadioButton(uiText(caption), row);
        button->setAccessibleDescription(label);
        group->addButton(button, id);
        layout->addWidget(button);
    }
    layout->addStretch();
    return row;
}

} // namespace

serialDialog::serialDialog(ApplicationContext& context, QWidget* parent)
    : SettingsWindow(context, parent), selectedBox(new QLineEdit(this)),
      parityGroup(new QButtonGroup(this)), flowGroup(new QButtonGroup(this)),
      baudList(new QComboBox(this)), cancelPush(new QPushButton(uiText(TextId::Cancel), this)),
      apply(new QPushButton(this))
{
    setWindowTitle(uiText(TextId::SerialPortSettings));
    apply->setText(uiText(mode() == SerialMode::EasySetup ? TextId::SetButton : TextId::Apply));
    selectedBox->setReadOnly(true);
    baudList->addItems(baudRateItems());
    baudList->setEditable(false);

    auto* form = new QFormLayout;
    const auto addRow = [this, form](TextId label, QWidget* field) {
        auto* caption = new QLabel(uiText(label), this);
        // A fixed value is read as its own text, described by its caption; a control is
        // announced by its caption.
        if (qobject_cast<QLabel*>(field)) {
            field->setAccessibleDescription(caption->text());
        } else {
            caption->setBuddy(field);
            field->setAccessibleName(caption->text());
        }
        form->addRow(caption, field);
    };
    addRow(TextId::SelectedDevice, selectedBox);
    addRow(TextId::StopBit, new QLabel(uiText(TextId::StopBitFixed), this));
    addRow(TextId::DataBit, new QLabel(uiText(TextId::DataBitFixed), this));
    addRow(TextId::Parity, radioRow(parityGroup,
                                    {{TextId::None, Serial::NoParity},
                                     {TextId::Even, Serial::EvenParity},
                                     {TextId::Odd, Serial::OddParity}},
                                    uiText(TextId::Parity), this));
    addRow(TextId::FlowControl, radioRow(flowGroup,
                                         {{TextId::None, Serial::NoFlowControl},
                                          {TextId::Hardware, Serial::HardwareFlowControl}},
                                         uiText(TextId::FlowControl), this));
    addRow(TextId::Baudrate, baudList);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelPush);
    buttons->addWidget(apply);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    apply->setDefault(true);

    // Both radio groups start on None, and no baud rate is selected before the read.
    showValues();
    baudList->setCurrentIndex(-1);

    QList<QWidget*> order = {selectedBox};
    for (QAbstractButton* button : parityGroup->buttons() + flowGroup->buttons())
        order.append(button);
    setTabOrderChain(order + QList<QWidget*>{baudList, cancelPush, apply});

    connect(apply, &QPushButton::clicked, this, &serialDialog::onApply);
    connect(cancelPush, &QPushButton::clicked, this, &SettingsWindow::reject);
}

SerialMode serialDialog::mode() const
{
    return context.serialFromEasySetup ? SerialMode::EasySetup : SerialMode::MainWindow;
}

QRadioButton* serialDialog::parityButton(Serial::Parity parity) const
{
    return static_cast<QRadioButton*>(parityGroup->button(parity));
}

QRadioButton* serialDialog::flowControlButton(Serial::FlowControl flowControl) const
{
    return static_cast<QRadioButton*>(flowGroup->button(flowControl));
}

void serialDialog::startRead()
{
    const bool started = startBehindMainWait(TextId::ReadSettings, TextId::ReadingSettings, [this] {
        SerialSettings read;
        const bool succeeded = readSerialSettings(context.connection, read);
        if (succeeded) {
            handOver([this, &read] {
                settings = read;
                // The baud rate is selected at once; the rest is shown with the values.
                baudList->setCurrentIndex(settings.baudIndex);
            });
        } else {
            endWindow(SerialWindowResult::Done);
        }
        // A window whose read failed has ended already; this message changes nothing then.
        handOver([this] { closeCode = SerialWindowResult::Cancelled; });
        post(succeeded ? WindowMessage::ReadSucceeded : WindowMessage::EndWindow);
    });
    if (!started) {
        context.connection.closeConnection();
        endWindow(SerialWindowResult::Done);
    }
}

void serialDialog::showValues()
{
    parityGroup->button(settings.parity)->setChecked(true);
    flowGroup->button(settings.flowControl)->setChecked(true);
    baudList->setCurrentIndex(settings.baudIndex);
    selectedBox->setText(deviceName);
}

void serialDialog::takeFromControls()
{
    settings.parity = static_cast<Serial::Parity>(std::max(0, parityGroup->checkedId()));
    settings.flowControl = static_cast<Serial::FlowControl>(std::max(0, flowGroup->checkedId()));
    settings.baudIndex = baudList->currentIndex();
}

void serialDialog::onApply()
{
    takeFromControls();
    const SerialSettings chosen = settings;
    const QString address = deviceAddress;
    const SerialMode applyMode = mode();
    startBehindMainWait(
        TextId::ApplySettings, TextId::ApplyingSettings, [this, chosen, address, applyMode] {
            const ApplyResult result =
                writeSerialSettings(context.connection, address, chosen, applyMode);
            if (result != ApplyResult::Saved)
                return;
            endWindow(applyMode == SerialMode::EasySetup ? SerialWindowResult::EasySetupSaved
                                                         : SerialWindowResult::Done);
        });
}

void serialDialog::cancel()
{
    if (mode() == SerialMode::EasySetup)
        rebootAfterCancel(context.connection, deviceAddress);
    endWindow(SerialWindowResult::Cancelled);
}
