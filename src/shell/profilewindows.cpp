#include "shell/profilewindows.h"

#include "resources/texttable.h"
#include "settings/profilefile.h"
#include "settings/settingtable.h"
#include "shell/uitext.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>

namespace {

QString accessibleText(TextId id)
{
    return uiText(id).remove(u'&');
}

QPushButton* button(TextId id, QWidget* parent)
{
    auto* made = new QPushButton(uiText(id), parent);
    made->setAccessibleName(accessibleText(id));
    return made;
}

// The lines under an adapter once its plan is known: each setting from -> to, what the write
// sends besides, and what follows the write.
QStringList planOf(const TransactionResult& result)
{
    QStringList lines;
    if (result.status != TransactionResult::Status::Planned)
        return lines;
    for (const Drift& change : driftOf(result.before.configuration, result.change))
        lines.append(driftText(change));
    for (const TouchedSetting& touched : result.plan.touched)
        lines.append(
            text(TextId::CliAlsoWritten).arg(touched.name, touched.current, touched.written));
    if (!result.plan.commands.isEmpty())
        lines.append(uiText(TextId::PlanRestarts));
    if (result.plan.network)
        lines.append(uiText(TextId::PlanNetworkChanges));
    return lines;
}

// Why an adapter did not end as asked, in the command line's words.
QStringList troubleOf(const TransactionResult& result, const Timing& timing)
{
    using Status = TransactionResult::Status;
    QStringList lines;
    for (const SettingRefusal& refusal : result.plan.refusals)
        lines.append(refusal.message);
    const Outcome& outcome = result.outcome();
    if (!outcome.succeeded() && outcome.failedStep != FailedStep::Value) {
        lines.append(text(TextId::CliStepFailed)
                         .arg(stepName(outcome.failedStep), maskedCommand(outcome.command))
                         .arg(outcome.link));
    }
    if (result.write && outcome.succeeded() && !outcome.notStored.isEmpty()) {
        lines.append(text(TextId::CliNotStored)
                         .arg(maskedCommands(outcome.notStored).join(QStringLiteral(", "))));
    }
    if (result.status == Status::NotVerified && result.notBack) {
        lines.append(
            text(TextId::CliNotBack)
                .arg(std::chrono::duration_cast<std::chrono::seconds>(timing.returnWait).count()));
    }
    for (const VerifyMismatch& mismatch : result.mismatches) {
        lines.append(text(TextId::CliReadsOther)
                         .arg(QString(descriptorOf(mismatch.key).name),
                              maskedValue(mismatch.key, mismatch.reads),
                              maskedValue(mismatch.key, mismatch.wanted)));
    }
    return lines;
}

} // namespace

ExportSettingsDialog::ExportSettingsDialog(const QString& adapterName, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("%1 - %2").arg(uiText(TextId::ExportSettingsTitle), adapterName));
    auto* fileLabel = new QLabel(uiText(TextId::ProfileFile), this);
    file = new QLineEdit(this);
    file->setMinimumWidth(320);
    fileLabel->setBuddy(file);
    file->setAccessibleName(accessibleText(TextId::ProfileFile).remove(u':'));
    QPushButton* browseButton = button(TextId::BrowseFile, this);
    password = new QCheckBox(uiText(TextId::ExportWithPassword), this);
    password->setAccessibleName(accessibleText(TextId::ExportWithPassword));
    exportIt = button(TextId::ExportButton, this);
    exportIt->setDefault(true);
    QPushButton* cancel = button(TextId::ExportCancel, this);

    auto* layout = new QGridLayout(this);
    layout->addWidget(fileLabel, 0, 0);
    layout->addWidget(file, 0, 1);
    layout->addWidget(browseButton, 0, 2);
    layout->addWidget(password, 1, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(exportIt);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, 2, 0, 1, 3);
    layout->setColumnStretch(1, 1);
    resize(520, sizeHint().height());

    connect(browseButton, &QPushButton::clicked, this, &ExportSettingsDialog::browse);
    connect(exportIt, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(file, &QLineEdit::textChanged, this,
            [this](const QString& path) { exportIt->setEnabled(!path.trimmed().isEmpty()); });
    exportIt->setEnabled(false);
}

QString ExportSettingsDialog::path() const
{
    return file->text().trimmed();
}

bool ExportSettingsDialog::withPassword() const
{
    return password->isChecked();
}

void ExportSettingsDialog::browse()
{
    // The file dialog asks itself before replacing a file.
    const QString chosen = QFileDialog::getSaveFileName(this, uiText(TextId::SaveProfileTitle),
                                                        path(), uiText(TextId::ProfileFileFilter),
                                                        nullptr, QFileDialog::DontConfirmOverwrite);
    if (!chosen.isEmpty())
        file->setText(chosen);
}

std::optional<QString> SharedPassword::askPassword()
{
    const std::lock_guard lock(asking);
    if (!asked) {
        answer = dialogs.askPassword();
        asked = true;
    }
    return answer;
}

ApplyProfileWindow::ApplyProfileWindow(const QList<DeviceEntry>& adapters, WindowDialogs& dialogs,
                                       const ModuleConnection& like, std::uint16_t heartbeatPort,
                                       QWidget* parent)
    : QDialog(parent), targets(adapters), dialogs(dialogs), like(like),
      heartbeatPort(heartbeatPort), password(dialogs), caches(adapters.size()),
      plans(adapters.size())
{
    setWindowTitle(uiText(TextId::ApplyProfileTitle));
    auto* fileLabel = new QLabel(uiText(TextId::ProfileFile), this);
    file = new QLineEdit(this);
    fileLabel->setBuddy(file);
    file->setAccessibleName(accessibleText(TextId::ProfileFile).remove(u':'));
    browseButton = button(TextId::BrowseFile, this);
    showChanges = button(TextId::ShowChanges, this);
    note = new QLabel(this);
    note->setWordWrap(true);
    plan = new QTreeWidget(this);
    plan->setColumnCount(2);
    plan->setHeaderLabels({uiText(TextId::PlanAdapterColumn), uiText(TextId::PlanChangeColumn)});
    plan->setAccessibleName(uiText(TextId::PlanListName));
    plan->setRootIsDecorated(true);
    plan->header()->setStretchLastSection(true);
    plan->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // Room for a plan line and a step that failed, with the address beside it.
    plan->setMinimumSize(600, 220);
    for (const DeviceEntry& target : targets) {
        auto* item = new QTreeWidgetItem(
            plan, {QStringLiteral("%1 (%2)").arg(target.name, target.address), QString()});
        item->setExpanded(true);
    }
    progress = new QProgressBar(this);
    progress->setAccessibleName(uiText(TextId::ApplyProgress));
    progress->setRange(0, static_cast<int>(targets.size()));
    progress->setValue(0);
    apply = button(TextId::ApplyChanges, this);
    close = button(TextId::CloseWindow, this);

    auto* layout = new QGridLayout(this);
    layout->addWidget(fileLabel, 0, 0);
    layout->addWidget(file, 0, 1);
    layout->addWidget(browseButton, 0, 2);
    layout->addWidget(showChanges, 0, 3);
    layout->addWidget(plan, 1, 0, 1, 4);
    layout->addWidget(note, 2, 0, 1, 4);
    layout->addWidget(progress, 3, 0, 1, 4);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(apply);
    buttons->addWidget(close);
    layout->addLayout(buttons, 4, 0, 1, 4);
    layout->setColumnStretch(1, 1);
    resize(640, 420);

    connect(browseButton, &QPushButton::clicked, this, &ApplyProfileWindow::browse);
    connect(showChanges, &QPushButton::clicked, this, &ApplyProfileWindow::onShowChanges);
    connect(apply, &QPushButton::clicked, this, &ApplyProfileWindow::onApply);
    connect(close, &QPushButton::clicked, this, &ApplyProfileWindow::reject);
    updateButtons();
}

ApplyProfileWindow::~ApplyProfileWindow()
{
    for (std::thread& worker : workers)
        worker.join();
}

QString ApplyProfileWindow::resultText(int adapter) const
{
    const QTreeWidgetItem* item = plan->topLevelItem(adapter);
    return item ? item->text(1) : QString();
}

QStringList ApplyProfileWindow::planLines(int adapter) const
{
    QStringList lines;
    if (const QTreeWidgetItem* item = plan->topLevelItem(adapter)) {
        for (int child = 0; child < item->childCount(); ++child)
            lines.append(item->child(child)->text(1));
    }
    return lines;
}

void ApplyProfileWindow::reject()
{
    // The writes under way finish first: the window holds what they report.
    if (!running())
        QDialog::reject();
}

void ApplyProfileWindow::browse()
{
    const QString chosen = QFileDialog::getOpenFileName(
        this, uiText(TextId::OpenProfileTitle), file->text(), uiText(TextId::ProfileFileFilter));
    if (!chosen.isEmpty())
        file->setText(chosen);
}

void ApplyProfileWindow::onShowChanges()
{
    if (running())
        return;
    const QString path = file->text().trimmed();
    if (path.isEmpty()) {
        dialogs.showMessage(uiText(TextId::ChooseProfileFirst), MessageStyle::Warning);
        return;
    }
    // A profile that cannot be used stops here, before any adapter is asked anything.
    ProfileRead read = loadProfile(path, like);
    if (!read.profile) {
        dialogs.showMessage(read.error, MessageStyle::Warning);
        return;
    }
    // A common fixed address would put every adapter on it.
    if (read.profile->common.count(SettingKey::Ip) > 0 && targets.size() > 1) {
        dialogs.showMessage(
            QStringLiteral("%1: %2").arg(path, text(TextId::CliProfileCommonAddress)),
            MessageStyle::Warning);
        return;
    }
    profile = std::move(read.profile);
    QList<int> all;
    for (int adapter = 0; adapter < targets.size(); ++adapter) {
        all.append(adapter);
        plans[adapter].reset();
        qDeleteAll(plan->topLevelItem(adapter)->takeChildren());
    }
    note->clear();
    start(Stage::Planning, all);
}

void ApplyProfileWindow::onApply()
{
    if (running() || stage != Stage::Planning)
        return;
    QList<int> planned;
    for (int adapter = 0; adapter < targets.size(); ++adapter) {
        if (plans[adapter] && plans[adapter]->status == TransactionResult::Status::Planned)
            planned.append(adapter);
    }
    if (planned.isEmpty())
        return;
    board = std::make_unique<HeartbeatBoard>(like.charset(), like.timing(), heartbeatPort);
    start(Stage::Applying, planned);
}

TransactionContext ApplyProfileWindow::contextFor(int adapter) const
{
    TransactionContext context;
    context.board = board.get();
    // A profile holds the Wi-Fi key for adapters yet to join; those joined keep theirs.
    context.keyOnlyWithNewNetwork = true;
    for (int other = 0; other < targets.size(); ++other) {
        if (other != adapter)
            context.otherTargets.insert(targets[other].address);
    }
    return context;
}

void ApplyProfileWindow::start(Stage begun, const QList<int>& adapters)
{
    stage = begun;
    queue = adapters;
    next = 0;
    done = 0;
    progress->setRange(0, static_cast<int>(adapters.size()));
    progress->setValue(0);
    const TextId under = stage == Stage::Planning ? TextId::PlanReading : TextId::PlanWriting;
    for (const int adapter : adapters)
        plan->topLevelItem(adapter)->setText(1, uiText(under));
    const bool dryRun = stage == Stage::Planning;
    const auto work = [this, dryRun] {
        for (qsizetype index = next++; index < queue.size(); index = next++) {
            const int adapter = queue[index];
            ModuleConnection connection(password, caches[static_cast<std::size_t>(adapter)],
                                        like.charset(), like.timing(), like.commandPort());
            // The profile's values for this adapter are those of its MAC, known once it is read.
            TransactionResult result = runTransaction(
                connection, targets[adapter].address,
                [this](const AdapterConfiguration& read) { return profile->valuesFor(read.mac); },
                contextFor(adapter), profileQueries(), dryRun);
            connection.closeConnection();
            QMetaObject::invokeMethod(
                this, [this, adapter, result] { finishedOne(adapter, result); },
                Qt::QueuedConnection);
        }
    };
    const int threads = std::clamp(static_cast<int>(adapters.size()), 1, MaxAtOnce);
    for (int thread = 0; thread < threads; ++thread)
        workers.emplace_back(work);
    updateButtons();
}

void ApplyProfileWindow::finishedOne(int adapter, const TransactionResult& result)
{
    QTreeWidgetItem* item = plan->topLevelItem(adapter);
    item->setText(1, text(applyStatusText(result.status)).arg(targets[adapter].name));
    if (stage == Stage::Planning)
        plans[adapter] = result;
    else if (result.write && !result.write->outcome.acknowledged.isEmpty())
        wrote = true;
    qDeleteAll(item->takeChildren());
    const QStringList lines = planOf(stage == Stage::Planning ? result : *plans[adapter]) +
                              troubleOf(result, like.timing());
    for (const QString& line : lines)
        new QTreeWidgetItem(item, {QString(), line});
    item->setExpanded(true);
    progress->setValue(++done);
    if (done < queue.size())
        return;
    for (std::thread& worker : workers)
        worker.join();
    workers.clear();
    board.reset();
    if (stage == Stage::Planning)
        note->setText(uiText(TextId::PlanNothingWritten));
    else
        note->clear();
    updateButtons();
}

void ApplyProfileWindow::updateButtons()
{
    const bool idle = !running();
    const bool anyPlanned = std::any_of(plans.cbegin(), plans.cend(), [](const auto& one) {
        return one && one->status == TransactionResult::Status::Planned;
    });
    file->setEnabled(idle);
    browseButton->setEnabled(idle);
    showChanges->setEnabled(idle);
    apply->setEnabled(idle && stage == Stage::Planning && anyPlanned);
    close->setEnabled(idle);
}
