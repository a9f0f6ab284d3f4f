#pragma once

// Finders and pictures shared by the tests of the first-run screens.

#include "model/AppAppearance.h"
#include "ui-kit/Appearance.h"

#include <QCoreApplication>
#include <QDir>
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

// Whether a visible label under root shows exactly this text.
inline bool showsText(QWidget* root, const QString& text)
{
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisible())
            return true;
    }
    return false;
}

// Saves <name>-light.png, then switches to dark and saves <name>-dark.png, in the build's screenshots
// folder. Build the widget in the light appearance first, so the dark picture also shows that the change
// of appearance reaches every piece. Leaves the system appearance in force.
inline void saveInBothAppearances(QWidget* widget, const QString& name)
{
    const QString folder = QStringLiteral(VELMORA_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        Appearance::apply(appearance);
        QCoreApplication::processEvents();
        const QString path = folder + u'/' + name + u'-' + rawValue(appearance) + QStringLiteral(".png");
        EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
    }
    Appearance::apply(AppAppearance::system);
}
