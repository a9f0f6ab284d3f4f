#pragma once

// Finders and pictures shared by the tests of the first-run screens.

#include "support/Screenshots.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

// The visible button with this text, or null.
inline QPushButton* button(QWidget* root, const QString& text)
{
    for (QPushButton* candidate : root->findChildren<QPushButton*>()) {
        if (candidate->text() == text && candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

// The visible button of any kind (a push button, a card's action row) with this text, or null.
inline QAbstractButton* anyButton(QWidget* root, const QString& text)
{
    for (QAbstractButton* candidate : root->findChildren<QAbstractButton*>()) {
        if (candidate->text() == text && candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

// Whether a visible label under root shows exactly this text.
inline bool showsText(QWidget* root, const QString& text)
{
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisible())
            return true;
    }
    return false;
}
