#include "screens/family/FamilyListView.h"

#include "ui-kit/FriendlyEmpty.h"

#include <QVBoxLayout>

FamilyListView::FamilyListView(FamilyShare&, AppStore&, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new FriendlyEmpty(QStringLiteral("person.2"), QStringLiteral("Family Birthdays"),
                                        QStringLiteral("The birthday list you share with your family will be "
                                                       "shown here."),
                                        this),
                      0, Qt::AlignCenter);
}
