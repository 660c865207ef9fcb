// The strong hash and the program's side of a version, without a database.

#include "db/store_note.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/sha256.h"

namespace ats::db {
namespace {

TEST(Sha256, KnownDigests) {
    const struct {
        // Held as std::string because one case contains a zero byte, which would end a C string
        // early. That case gives its length, 12, for the same reason, and splits its literal so
        // that the "e" of "end" is not read as another hex digit of \x80.
        std::string bytes;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // The ends of the one-block tail: 55 bytes fit it, 56 need a second block.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Bytes above 0x7F, as CP1251 texts have them.
        {std::string("\xcf\xf0\xe8\xe2\xe5\xf2\xff\x00\x80"
                     "end",
                     12),
         "8742c75f778889cf7eb8a94aa1f10aa3342c62274997401fd3cf2b97f9c12f5a"},
    };
    for (const auto& c : cases) {
        // Keeps the trace short, as one input is a million bytes long.
        SCOPED_TRACE(c.bytes.substr(0, 60));
        EXPECT_EQ(Sha256Hex(c.bytes), c.digest);
    }
}

// StoreMessageProblem returns a value only for a message it refuses, so accepted means no value.
// Length is measured in CP1251 bytes, one per character: 1000 pass, 1001 do not. Control
// characters are refused, DEL included, while bytes above 0x7F are ordinary letters.
TEST(StoreNote, MessagesTheVersionCanHold) {
    const struct {
        const char* name;
        std::string message;
        bool accepted;
    } cases[] = {
        {"none", "", true},
        {"Cyrillic in CP1251", "\xcf\xf0\xe0\xe2\xea\xe0 \xb8\xa8", true},
        {"as long as the column", std::string(1000, 'x'), true},
        {"longer than the column", std::string(1001, 'x'), false},
        {"a line end", "first\r\nsecond", false},
        {"a tab", "a\tb", false},
        {"DEL", "a\x7f", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!StoreMessageProblem(c.message).has_value(), c.accepted);
    }
}

// The name comes in as UTF-8 and is stored as CP1251, so the ten bytes of the Cyrillic case become
// five.
TEST(StoreNote, SystemNamesAreKeptOnlyWhenCp1251HoldsThem) {
    const struct {
        const char* name;
        std::string system;
        // No value means the name is left out whole: one that is too long is not truncated, one
        // that cannot be converted gets no substitute characters, and an empty one does not become
        // an empty string.
        std::optional<std::string> stored;
    } cases[] = {
        {"ASCII", "operator", "operator"},
        {"Cyrillic", "\xd0\xb0\xd0\xb4\xd0\xbc\xd0\xb8\xd0\xbd", "\xe0\xe4\xec\xe8\xed"},
        {"a character CP1251 lacks", "\xe6\x97\xa5", std::nullopt},
        {"not UTF-8", "op\xff", std::nullopt},
        {"empty", "", std::nullopt},
        {"as long as the column", std::string(255, 'h'), std::string(255, 'h')},
        {"longer than the column", std::string(256, 'h'), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StorableSystemName(c.system), c.stored);
    }
}

}  // namespace
}  // namespace ats::db
