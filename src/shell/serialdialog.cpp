#include "shell/serialdialog.h"

#include "discovery/devicelist.h"
#include "easysetup/easysetupsequence.h"
#include "shell/formrows.h"
#include "shell/outcomemessages.h"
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

serialDialog::serialDialog(ApplicationContext& context, QWidget* parent)
    : SettingsWindow(context, parent, TextId::Apply), parityGroup(new QButtonGroup(this)),
      flowGroup(new QButtonGroup(this)), baudList(new QComboBox(this))
{
    setWindowTitle(uiText(TextId::SerialPortSettings));
    apply->setText(uiText(mode() == SerialMode::EasySetup ? TextId::SetButton : TextId::Apply));
    fillBaudList();
    baudList->setEditable(false);

    auto* form = new QFormLayout;
    const auto addRow = [this, form](TextId label, QWidget* field) {
        // A fixed value is read as its own text, described by its caption; a control is
        // announced by its caption.
        if (!qobject_cast<QLabel*>(field)) {
            addLabelledRow(form, uiText(label), field, this);
            return;
        }
        auto* caption = new QLabel(uiText(label), this);
        field->setAccessibleDescription(caption->text());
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
    EasySetupSequence* run = context.easySetupRun;
    const bool started =
        startBehindMainWait(TextId::ReadSettings, TextId::ReadingSettings, [this, run] {
            const ConfigurationRead read =
                run ? run->readSerialLine() : readSerialLine(context.connection);
            const bool succeeded = reportRead(context.dialogs(), read.outcome);
            if (succeeded) {
                handOver([this, line = serialLineOf(read.configuration)] {
                    settings = line;
                    rateRead = line.baudRate;
                    // The baud rate is selected at once; the rest is shown with the values.
                    fillBaudList();
                    baudList->setCurrentIndex(baudList->findData(settings.baudRate));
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
    baudList->setCurrentIndex(baudList->findData(settings.baudRate));
    selectedBox->setText(deviceName);
}

void serialDialog::fillBaudList()
{
    baudList->clear();
    for (const int rate : baudRateChoices(rateRead.value_or(settings.baudRate)))
        baudList->addItem(QString::number(rate), rate);
}

void serialDialog::takeFromControls()
{
    settings.parity = static_cast<Serial::Parity>(std::max(0, parityGroup->checkedId()));
    settings.flowControl = static_cast<Serial::FlowControl>(std::max(0, flowGroup->checkedId()));
    // Nothing selected: 9600.
    settings.baudRate = baudList->currentIndex() < 0 ? offeredBaudRates()[Serial::DefaultBaudIndex]
                                                     : baudList->currentData().toInt();
}

void serialDialog::onApply()
{
    takeFromControls();
    const SerialLine chosen = settings;
    const QString address = deviceAddress;
    const SerialMode applyMode = mode();
    EasySetupSequence* run = context.easySetupRun;
    startBehindMainWait(
        TextId::ApplySettings, TextId::ApplyingSettings,
        [this, chosen, address, applyMode, run, read = rateRead] {
            const Outcome written =
                run ? run->writeSerialLine(chosen)
                    : writeSerialLine(context.connection, address, chosen, applyMode, read);
            if (applyMode == SerialMode::EasySetup) {
                // Saved, Easy Settings goes on without a word; the reboot comes with the switch.
                if (!written.succeeded()) {
                    showOpenFailure(context.dialogs(), written);
                    showWarning(context.dialogs(), TextId::SaveFailed);
                    return;
                }
            } else if (!reportApply(context.dialogs(), written)) {
                return;
            }
            endWindow(applyMode == SerialMode::EasySetup ? SerialWindowResult::EasySetupSaved
                                                         : SerialWindowResult::Done);
        });
}

void serialDialog::cancel()
{
    if (mode() != SerialMode::EasySetup) {
        endWindow(SerialWindowResult::Cancelled);
        return;
    }
    // The adapter forgets the access point's unsaved settings with a reboot, behind the wait
    // window; the window ends once it was sent.
    EasySetupSequence* run = context.easySetupRun;
    const QString address = deviceAddress;
    startBehindMainWait(TextId::ApplySettings, TextId::ApplyingSettings, [this, run, address] {
        if (run)
            run->cancel();
        else
            rebootAfterCancel(context.connection, address);
        endWindow(SerialWindowResult::Cancelled);
    });
}
