#include "screens/away/AwayView.h"

#include "ui-kit/FriendlyEmpty.h"

#include <QVBoxLayout>

AwayView::AwayView(AppStore&, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new FriendlyEmpty(QStringLiteral("airplane"), QStringLiteral("Away Mode"),
                                        QStringLiteral("Automatic replies for while you're away will be set "
                                                       "up here."),
                                        this),
                      0, Qt::AlignCenter);
}
