#pragma once

#include "ui-kit/OnboardingViewStyle.h"

#include <QWidget>

class QLabel;

// A symbol beside a line of text that wraps, both in one tint: a warning, the outcome of a save.
class SymbolLine : public QWidget {
    Q_OBJECT
public:
    SymbolLine(const QString& symbol, OnboardingViewStyle::Tint tint, const QFont& font,
               const QString& text = QString(), QWidget* parent = nullptr);

    QLabel* label() const { return m_label; }

private:
    QLabel* m_label;
};
