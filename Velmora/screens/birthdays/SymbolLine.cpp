/*
 * Builds a row of a symbol and a wrapping text label, both made by OnboardingViewStyle in the same
 * tint and font. The label is kept so that callers can change its text later.
 */
#include "screens/birthdays/SymbolLine.h"

#include <QHBoxLayout>
#include <QLabel>

SymbolLine::SymbolLine(const QString& symbol, OnboardingViewStyle::Tint tint, const QFont& font, const QString& text,
                       QWidget* parent)
    : QWidget(parent)
    , m_label(OnboardingViewStyle::text(text, font, tint))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Top alignment keeps the symbol beside the first line when the text wraps.
    row->addWidget(OnboardingViewStyle::symbol(symbol, font, tint, 20), 0, Qt::AlignTop);
    row->addWidget(m_label, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}
