#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QString>
#include <QWidget>

// A field with its unit after it, as one row of a form; the unit also describes the field.
inline QWidget* withUnit(QWidget* field, const QString& unit, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    field->setParent(row);
    layout->addWidget(field, 1);
    layout->addWidget(new QLabel(unit, row));
    field->setAccessibleDescription(unit);
    return row;
}
