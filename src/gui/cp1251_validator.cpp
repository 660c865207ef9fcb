/*
 * Filters a line edit's text down to what code page 1251 holds. QLineEdit calls validate on each
 * change; refused characters are cut from the text in place and handed to RefusalText, whose
 * sentence appears as a tool tip below the field.
 */
#include "gui/cp1251_validator.h"

#include <QLineEdit>
#include <QToolTip>

#include "gui/text_codec.h"

namespace ats::gui {

Cp1251Validator::Cp1251Validator(QLineEdit* field) : QValidator(field), field_(field) {}

QValidator::State Cp1251Validator::validate(QString& input, int& pos) const {
    // A negative result means every character fits, so ordinary typing leaves text and cursor
    // untouched.
    if (FirstUnrepresentable(input) < 0) return Acceptable;
    QString kept;
    QString refused;
    kept.reserve(input.size());
    int newPos = pos;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        // A pair outside the plane is refused as one character.
        const qsizetype length =
            c.isHighSurrogate() && i + 1 < input.size() && input.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QString character = input.mid(i, length);
        if (FirstUnrepresentable(character) < 0) {
            kept += character;
        } else {
            if (!refused.contains(character)) refused += character;
            // Only removals before the cursor shift it: "a✓b" with the cursor at 2 becomes "ab"
            // with the cursor at 1.
            if (i < pos) newPos -= static_cast<int>(length);
        }
        i += length - 1;
    }
    input = kept;
    pos = newPos;
    if (field_ != nullptr) {
        const QString text = RefusalText(refused);
        // Also kept on the field, where tests and accessibility tools read it.
        field_->setProperty("refusedText", text);
        if (field_->isVisible())
            QToolTip::showText(field_->mapToGlobal(QPoint(0, field_->height())), text, field_);
    }
    // Acceptable even after a removal, because input already holds the cleaned text; Invalid would
    // make the line edit reject the whole change, including a paste's good characters.
    return Acceptable;
}

QString Cp1251Validator::RefusalText(const QString& refused) {
    QStringList quoted;
    for (qsizetype i = 0; i < refused.size(); ++i) {
        const qsizetype length = refused.at(i).isHighSurrogate() ? 2 : 1;
        quoted << QStringLiteral("«") + refused.mid(i, length) + QStringLiteral("»");
        i += length - 1;
    }
    return (quoted.size() == 1 ? QString::fromUtf8("Символ %1 нельзя записать")
                               : QString::fromUtf8("Символы %1 нельзя записать"))
               .arg(quoted.join(QStringLiteral(", "))) +
           QString::fromUtf8(" в кодировке Windows-1251.");
}

void RefuseUnrepresentable(QLineEdit* field) {
    field->setValidator(new Cp1251Validator(field));
}

}  // namespace ats::gui
