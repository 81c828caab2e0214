#pragma once

#include "shell/uitext.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QString>
#include <QWidget>
#include <initializer_list>
#include <utility>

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

// A form row whose caption announces the field, for the keyboard and for assistive technology.
// What the row shows may be a larger widget that holds the field.
inline QLabel* addLabelledRow(QFormLayout* form, const QString& caption, QWidget* field,
                              QWidget* parent, QWidget* shown = nullptr)
{
    auto* label = new QLabel(caption, parent);
    label->setBuddy(field);
    field->setAccessibleName(caption);
    form->addRow(label, shown ? shown : field);
    return label;
}

// A row of radio buttons, each put into the group with its id and described by the label.
inline QWidget* radioRow(QButtonGroup* group, std::initializer_list<std::pair<TextId, int>> buttons,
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
