#include "screens/birthdays/SettingsView.h"

#include "ui-kit/FriendlyEmpty.h"

#include <QVBoxLayout>

SettingsView::SettingsView(AppStore&, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new FriendlyEmpty(QStringLiteral("gearshape"), QStringLiteral("Settings"),
                                        QStringLiteral("Your send time, message and other settings will be here."), this),
                      0, Qt::AlignCenter);
}
