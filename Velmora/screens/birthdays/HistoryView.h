#pragma once

#include <QWidget>

class AppStore;

// The sent history.
class HistoryView : public QWidget {
    Q_OBJECT

public:
    explicit HistoryView(AppStore& store, QWidget* parent = nullptr);
};
