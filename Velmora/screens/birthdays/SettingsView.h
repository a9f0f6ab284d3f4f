#pragma once

#include <QWidget>

class AppStore;

// The settings screen.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    explicit SettingsView(AppStore& store, QWidget* parent = nullptr);
};
