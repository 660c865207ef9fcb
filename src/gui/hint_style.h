#pragma once

#include <QProxyStyle>

class QWidget;

namespace ats::gui {

/// Tool-tip timing of the program: a tool-tip shows 50 ms after the pointer
/// rests on a control and stays up to ten minutes. Qt shows the next
/// tool-tip at once when the pointer moves on while one is up, where the
/// timing asks for 30 ms.
inline constexpr int kHintPause = 50;
inline constexpr int kHintShortPause = 30;
inline constexpr int kHintHidePause = 600000;

class HintStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
};

/// Gives every control under root with a tool-tip the program's display time.
void ApplyHintDuration(QWidget* root);

}  // namespace ats::gui
