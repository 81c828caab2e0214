#pragma once

#include "discovery/accesspointscan.h"

class ApplicationContext;
class QComboBox;
class QTreeWidget;

// The scan of the networks for a window, from any thread: what the opening said is shown, and
// when the adapter answered but its network could not be read, its settings cannot be trusted:
// the user is told and the application ends.
ScanResult scanForWindow(ApplicationContext& context, AccessPointControl& control,
                         ScanTarget target, const QString& address);

// A drop-down list as the target of the access point scan. The scan may run on a worker: every
// call is handed over to the list's thread and has taken effect when it returns.
class ComboAccessPoints : public AccessPointControl
{
public:
    explicit ComboAccessPoints(QComboBox* list) : list(list) {}

    void clear() override;
    void append(const QString& name) override;
    QString itemText(int row) const override;
    void select(int row) override;

private:
    QComboBox* list;
};

// A one-column list of networks as the target of the access point scan, on the same terms.
class ListAccessPoints : public AccessPointControl
{
public:
    explicit ListAccessPoints(QTreeWidget* list) : list(list) {}

    void clear() override;
    void append(const QString& name) override;
    QString itemText(int row) const override;
    void select(int row) override;

private:
    QTreeWidget* list;
};
