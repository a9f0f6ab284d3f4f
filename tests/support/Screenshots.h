#pragma once

#include "model/AppAppearance.h"
#include "support/ContrastCheck.h"
#include "ui-kit/Appearance.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <gtest/gtest.h>

// Saves <name>-light.png, then switches to dark and saves <name>-dark.png, in the build's screenshots
// folder. Build the widget in the light appearance first, so the dark picture also shows that the change
// of appearance reaches every piece. Each picture must read well (ContrastCheck). Leaves the system
// appearance in force.
inline void saveInBothAppearances(QWidget* widget, const QString& name)
{
    const QString folder = QStringLiteral(VELMORA_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        Appearance::apply(appearance);
        QCoreApplication::processEvents();
        const QString path = folder + u'/' + name + u'-' + rawValue(appearance) + QStringLiteral(".png");
        const QImage picture = widget->grab().toImage();
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
        EXPECT_EQ(ContrastCheck::problems(widget, picture), QStringList()) << path.toStdString();
    }
    Appearance::apply(AppAppearance::system);
}
