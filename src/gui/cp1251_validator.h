#pragma once

#include <QValidator>

class QLineEdit;

namespace ats::gui {

/// Keeps out of a field what code page 1251 cannot hold, as it is typed or
/// pasted: such characters are dropped from the input, the rest is taken, and
/// a tool tip at the field tells the user which characters were refused and
/// why. Stored text is never given a substituted character.
class Cp1251Validator : public QValidator {
public:
    explicit Cp1251Validator(QLineEdit* field);

    State validate(QString& input, int& pos) const override;

    /// The text shown when characters are refused, e.g. for "✓":
    /// Символ «✓» нельзя записать в кодировке Windows-1251.
    static QString RefusalText(const QString& refused);

private:
    QLineEdit* field_;
};

/// Installs a Cp1251Validator on the field.
void RefuseUnrepresentable(QLineEdit* field);

}  // namespace ats::gui
