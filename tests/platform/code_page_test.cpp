// The text and path rules of code page 932 that every step over characters and every path copy
// of the program goes through, on one table of texts: each row gives its characters' lengths,
// and every rule is checked against them. Natively the rule is the program's own; under Wine it
// is the system's for code page 932, so both must give the same answers.
#include "platform/code_page.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string Bytes(size_t count, char byte = 'x') { return std::string(count, byte); }

struct TextCase {
    const char* name;
    std::string text;
    std::vector<size_t> characters;  // the length of each character, in order
};

std::vector<size_t> Ones(size_t count) { return std::vector<size_t>(count, 1); }

std::vector<size_t> Then(std::vector<size_t> first, std::vector<size_t> rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

const std::vector<TextCase>& Cases() {
    static const std::vector<TextCase> cases = {
        {"empty", "", {}},
        {"ASCII path", "C:\\img\\a.bmp", Ones(12)},
        {"trail byte 0x5C, then a backslash", "C:\\表\\", {1, 1, 1, 2, 1}},
        {"ends in a trail byte 0x5C", "C:\\表", {1, 1, 1, 2}},
        {"trail bytes in the lead byte ranges", "亜亜", {2, 2}},  // 88 9F 88 9F
        {"lead byte at the end", "ab\x95", {1, 1, 1}},
        {"lead byte alone", "\x95", {1}},
        {"half-width katakana", "ｱｲ", {1, 1}},
        {"range edges", "\x80@\x81@\x9F@\xA0@\xDF@\xE0@\xFC@\xFD@\xFF@",
         {1, 1, 2, 2, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1}},
        {"258 bytes, ending in a trail byte 0x5C", Bytes(256) + "表", Then(Ones(256), {2})},
        {"258 bytes", Bytes(258), Ones(258)},
        {"258 bytes, ending in a backslash", Bytes(257) + "\\", Ones(258)},
        {"259 bytes", Bytes(259), Ones(259)},
        {"259 bytes, ending in a backslash", Bytes(258) + "\\", Ones(259)},
        {"259 bytes, ending in a trail byte 0x5C", Bytes(257) + "表", Then(Ones(257), {2})},
        {"259 bytes, a lead byte at the end", Bytes(258) + "\x95", Ones(259)},
        {"260 bytes", Bytes(260), Ones(260)},
        {"260 bytes, a character across the 259th", Bytes(258) + "表", Then(Ones(258), {2})},
        {"300 bytes", Bytes(300), Ones(300)},
    };
    return cases;
}

// The longest start of the text made of whole characters and at most `limit` bytes long.
size_t LastBoundary(const TextCase& c, size_t limit) {
    size_t at = 0;
    for (size_t length : c.characters) {
        if (at + length > limit) break;
        at += length;
    }
    return at;
}

TEST(CodePage, LeadBytesAreThoseOfCodePage932) {
    ASSERT_EQ(std::string("表"), "\x95\x5C") << "the texts are code page 932";
    for (int byte = 0; byte < 256; ++byte) {
        const bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        EXPECT_EQ(IsLeadByte(static_cast<unsigned char>(byte)), lead ? 1 : 0) << std::hex << byte;
    }
}

TEST(CodePage, CharacterLengthStepsOverWholeCharacters) {
    for (const TextCase& c : Cases()) {
        std::vector<size_t> steps;
        for (size_t at = 0; at < c.text.size(); at += CharacterLength(c.text, at))
            steps.push_back(CharacterLength(c.text, at));
        EXPECT_EQ(steps, c.characters) << c.name;
    }
}

TEST(CodePage, CutAtCharacterNeverEndsInsideACharacter) {
    for (const TextCase& c : Cases())
        for (size_t limit = 0; limit <= c.text.size() + 1; ++limit)
            EXPECT_EQ(CutAtCharacter(c.text, limit), LastBoundary(c, limit)) << c.name << ", limit " << limit;
}

TEST(CodePage, CopyPathKeepsWhatFitsAndCutsTheRestAtACharacter) {
    for (const TextCase& c : Cases()) {
        char path[kPathBytes + 8];
        std::memset(path, '?', sizeof path);
        const bool fits = c.text.size() <= kPathBytes - 1;
        EXPECT_EQ(CopyPath(path, c.text.c_str()), fits ? 1 : 0) << c.name;
        EXPECT_EQ(std::string(path), c.text.substr(0, LastBoundary(c, kPathBytes - 1))) << c.name;
        EXPECT_EQ(path[kPathBytes], '?') << c.name << ": written past the buffer";
    }
}

TEST(CodePage, CopyPathReadsNoMoreThanAPathBuffer) {
    // A full buffer without a terminator, as a record's text field could be: the sanitizers
    // see a read beyond it.
    std::vector<char> unterminated(kPathBytes, 'x');
    unterminated[kPathBytes - 2] = '\x95';  // its trail byte is the buffer's last
    char path[kPathBytes];
    EXPECT_EQ(CopyPath(path, unterminated.data()), 0);
    EXPECT_EQ(std::string(path), Bytes(kPathBytes - 2));
}

TEST(CodePage, AppendBackslashEndsAPathWithOneUnlessItWouldNotFit) {
    for (const TextCase& c : Cases()) {
        if (c.text.size() >= kPathBytes) continue;  // not a path buffer's text
        char path[kPathBytes + 8];
        std::memset(path, '?', sizeof path);
        std::memcpy(path, c.text.c_str(), c.text.size() + 1);
        const bool endsWithBackslash = !c.characters.empty() && c.characters.back() == 1 && c.text.back() == '\\';
        const bool tooLong = c.text.size() >= kPathBytes - 1;
        const std::string expected = c.text.empty() || endsWithBackslash || tooLong ? c.text : c.text + "\\";
        EXPECT_EQ(AppendBackslash(path), tooLong ? 0 : 1) << c.name;
        EXPECT_EQ(std::string(path), expected) << c.name;
        EXPECT_EQ(path[kPathBytes], '?') << c.name << ": written past the buffer";
    }
}

}  // namespace
