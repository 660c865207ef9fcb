/*
 * Converts between QString and the byte strings used outside the widgets. CP1251 text goes through
 * two lookup tables, both built on first use from cp1251::ToUnicode so that the two directions
 * agree. Names for the system take QFile's encoding instead and never touch the tables.
 */
#include "gui/text_codec.h"

#include <QFile>
#include <array>
#include <vector>

#include "config/cp1251.h"

namespace ats::gui {
namespace {

const std::array<char16_t, 256>& toUnicodeTable() {
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[static_cast<std::size_t>(b)] =
                static_cast<char16_t>(cp1251::ToUnicode(static_cast<unsigned char>(b)));
        return t;
    }();
    return table;
}

// Every CP1251 character lies in the Basic Multilingual Plane, so one table
// over it answers every lookup; -1 marks what CP1251 cannot hold.
const std::vector<short>& fromUnicodeTable() {
    // The 65536 entries let any UTF-16 unit serve as an index without a bounds check, and short
    // has room for -1 beside the byte values 0 to 255.
    static const std::vector<short> table = [] {
        std::vector<short> t(0x10000, -1);
        for (int b = 0; b < 256; ++b) {
            const auto u = cp1251::ToUnicode(static_cast<unsigned char>(b));
            if (u < 0x10000) t[u] = static_cast<short>(b);
        }
        return t;
    }();
    return table;
}

}  // namespace

QString ToQt(std::string_view cp1251) {
    const auto& table = toUnicodeTable();
    // The buffer starts uninitialized, which holds only because the loop writes exactly one
    // character per byte.
    QString s(static_cast<qsizetype>(cp1251.size()), Qt::Uninitialized);
    QChar* out = s.data();
    // The loop variable must be unsigned: byte 0xC0 has to index entry 192 (U+0410), where a
    // signed char would give a negative index.
    for (unsigned char b : cp1251) *out++ = QChar(table[b]);
    return s;
}

qsizetype FirstUnrepresentable(const QString& text) {
    const auto& table = fromUnicodeTable();
    for (qsizetype i = 0; i < text.size(); ++i)
        if (table[text.at(i).unicode()] < 0) return i;
    return -1;
}

std::string ToCp(const QString& text) {
    const auto& table = fromUnicodeTable();
    std::string s;
    s.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const short b = table[text.at(i).unicode()];
        // The whole text is passed on so that the core conversion can throw its own, more precise
        // error. The throw after it runs only if that call returns, so a negative b never reaches
        // push_back.
        if (b < 0) {
            // The strict core conversion words the refusal, naming the character.
            const std::string utf8 = text.toStdString();
            (void)cp1251::FromUtf8(utf8);
            throw cp1251::Unrepresentable("Текст нельзя записать в кодировке Windows-1251", 0, 0,
                                          true);
        }
        s.push_back(static_cast<char>(static_cast<unsigned char>(b)));
    }
    return s;
}

std::string ToSystem(const QString& name) {
    return QFile::encodeName(name).toStdString();
}

QString FromSystem(std::string_view name) {
    return QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
}

QString FromUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace ats::gui
