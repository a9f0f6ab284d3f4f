#pragma once

#include <QWidget>

class AppStore;

// The Away Mode screen: automatic replies while the user is away.
class AwayView : public QWidget {
    Q_OBJECT

public:
    explicit AwayView(AppStore& store, QWidget* parent = nullptr);
};
