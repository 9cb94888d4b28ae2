/*
 * Checks how the descriptor parser settles on an encoding and turns the bytes into UTF-8. Tables
 * of byte strings go through Document::parse, and the tests compare either the decoded Name
 * attribute or the description of the XmlError raised. The last test swaps the ANSI conversion for
 * a marking one, so that the result shows which texts took that path.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/CodePages.h"
#include "descriptor/Document.h"

namespace rtq {
namespace {

using namespace std::string_literals;

// A descriptor whose one Deploy element has the attribute Name.
Text nameOf(const Text& cBytes) {
    // A missing element and a missing attribute give different texts, so a failed comparison shows
    // which of them was absent.
    std::optional<Element> oRoot = Document::parse(cBytes).member("Deploy");
    if (!oRoot) {
        return "(no Deploy element)";
    }
    return oRoot->getAttribute("Name").value_or("(no Name)");
}

// Turns the outcome of a parse into text. A parse that succeeds gives "(parsed)", which contains
// none of the fragments looked for and so fails a test that expects a refusal.
Text describe(const Text& cBytes) {
    try {
        Document::parse(cBytes);
    } catch (const XmlError& oError) {
        return oError.Description;
    }
    return "(parsed)";
}

// Writes each 16-bit unit as two bytes and adds no mark: U+30A6 becomes A6 30 in little endian and
// 30 A6 in big endian. Units are not checked, so an unpaired surrogate gets through, as the
// refusal test needs.
Text utf16(const std::u16string& cUnits, bool bBigEndian) {
    Text cBytes;
    for (char16_t c : cUnits) {
        const char cHigh = static_cast<char>(c >> 8);
        const char cLow = static_cast<char>(c & 0xFF);
        cBytes += bBigEndian ? cHigh : cLow;
        cBytes += bBigEndian ? cLow : cHigh;
    }
    return cBytes;
}

struct Decoded {
    const char* cCase;
    Text cBytes;
    Text cName;  // UTF-8
};

TEST(DescriptorEncoding, DecodesEveryFormToTheSameUtf8) {
    // Expected names are spelled out as UTF-8 bytes. In the ISO-8859-1 row the byte 0x80 must
    // become the euro sign, E2 82 AC, which it is in windows-1252 only; in true ISO-8859-1 it is a
    // control character. U+1F600 takes two UTF-16 units and must come out as one four-byte
    // sequence.
    const Decoded aCases[] = {
        {"UTF-8 without a mark", "<Deploy Name='web-\xC3\xA9.platform'/>", "web-\xC3\xA9.platform"},
        {"UTF-8 with a mark", "\xEF\xBB\xBF<Deploy Name='web-\xC3\xA9.platform'/>", "web-\xC3\xA9.platform"},
        {"UTF-8 declared", "<?xml version='1.0' encoding='UTF-8'?><Deploy Name='\xE3\x82\xA6'/>", "\xE3\x82\xA6"},
        {"UTF-16 LE with a mark", "\xFF\xFE"s + utf16(u"<Deploy Name='\u30A6\u30A7\u30D6 \U0001F600'/>", false),
         "\xE3\x82\xA6\xE3\x82\xA7\xE3\x83\x96 \xF0\x9F\x98\x80"},
        {"UTF-16 BE with a mark", "\xFE\xFF"s + utf16(u"<Deploy Name='\u0441\u0430\u0439\u0442'/>", true),
         "\xD1\x81\xD0\xB0\xD0\xB9\xD1\x82"},
        {"UTF-16 LE declared, no mark",
         utf16(u"<?xml version='1.0' encoding='UTF-16'?><Deploy Name='\u00FC'/>", false), "\xC3\xBC"},
        {"UTF-16 BE declared, no mark",
         utf16(u"<?xml version='1.0' encoding='UTF-16'?><Deploy Name='\u00FC'/>", true), "\xC3\xBC"},
        {"windows-1252 declared", "<?xml version='1.0' encoding='windows-1252'?><Deploy Name='Daten_\xE4 \x80'/>",
         "Daten_\xC3\xA4 \xE2\x82\xAC"},
        {"ISO-8859-1 declared, read as windows-1252",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Deploy Name='\xFC\x80'/>", "\xC3\xBC\xE2\x82\xAC"},
        {"windows-1251 declared", "<?xml version='1.0' encoding='Windows-1251'?><Deploy Name='\xF1\xE0\xE9\xF2'/>",
         "\xD1\x81\xD0\xB0\xD0\xB9\xD1\x82"},
        // 0x83 0x5C is one character; its trail byte is no backslash.
        {"shift_jis declared, a 0x5C trail byte",
         "<?xml version='1.0' encoding='shift_jis'?><Deploy Name='/\x83\x5C'/>", "/\xE3\x82\xBD"},
        {"a mark wins over the declaration",
         "\xEF\xBB\xBF<?xml version='1.0' encoding='windows-1252'?><Deploy Name='\xC3\xA9'/>", "\xC3\xA9"},
        {"a UTF-16 mark wins over a declaration of UTF-8",
         "\xFF\xFE"s + utf16(u"<?xml version='1.0' encoding='UTF-8'?><Deploy Name='\u00E9'/>", false), "\xC3\xA9"},
    };
    for (const Decoded& oCase : aCases) {
        // Caught for each row, so a form that is refused is reported under its name and the
        // remaining rows still run.
        try {
            EXPECT_EQ(nameOf(oCase.cBytes), oCase.cName) << oCase.cCase;
        } catch (const XmlError& oError) {
            ADD_FAILURE() << oCase.cCase << ": " << oError.Description;
        }
    }
}

struct Refused {
    const char* cCase;
    Text cBytes;
    const char* cDescribed;  // what the description must contain
};

TEST(DescriptorEncoding, RefusesWhatIsNotTextInItsEncodingNamingTheEncoding) {
    const Refused aCases[] = {
        {"an unknown encoding", "<?xml version='1.0' encoding='x-klingon'?><Deploy Name='a'/>",
         "the encoding \"x-klingon\" is not supported"},
        {"invalid UTF-8 declared as UTF-8", "<?xml version='1.0' encoding='utf-8'?><Deploy Name='\xE4'/>",
         "not valid UTF-8, as the declaration says"},
        {"invalid UTF-8 after a UTF-8 mark", "\xEF\xBB\xBF<Deploy Name='\xE4'/>", "not valid UTF-8"},
        {"UTF-16 declared over single bytes", "<?xml version='1.0' encoding='UTF-16'?><Deploy Name='a'/>",
         "\"utf-16\" does not match the bytes"},
        {"UTF-16 with an odd byte", "\xFF\xFE"s + utf16(u"<Deploy Name='a'/>", false) + "x", "UTF-16 LE"},
        {"UTF-16 with an unpaired surrogate", "\xFE\xFF"s + utf16(u"<Deploy Name='\xD800'/>", true),
         "unpaired surrogate"},
        {"shift_jis cut inside a character", "<?xml version='1.0' encoding='shift_jis'?><Deploy Name='\x83",
         "not valid shift_jis"},
    };
    for (const Refused& oCase : aCases) {
        EXPECT_NE(describe(oCase.cBytes).find(oCase.cDescribed), Text::npos)
            << oCase.cCase << ": " << describe(oCase.cBytes);
    }
}

// A converter that marks what went through the ANSI code page.
bool markedAnsi(std::string_view cBytes, Text& cResult) {
    // Refusing by content lets one converter serve both the accepted and the refused texts of the
    // test below.
    if (cBytes.find("refuse") != std::string_view::npos) {
        return false;
    }
    cResult = Text(cBytes);
    // Needs an E9 byte in the text, since replace throws when find comes back with npos. The
    // undeclared texts that are not UTF-8 each hold one.
    cResult.replace(cResult.find('\xE9'), 1, "[ANSI]");
    return true;
}

TEST(DescriptorEncoding, UndeclaredTextThatIsNotUtf8IsTheAnsiCodePages) {
    // Only the ANSI conversion is replaced; the rest of the table stays the platform's.
    CodePages oFake = platformCodePages();
    oFake.ansiToUtf8 = markedAnsi;
    ScopedCodePages oScope(oFake);
    // E9 opens a three-byte sequence in UTF-8, and the quote after it cannot continue one, so the
    // text fails as UTF-8 and goes to the converter.
    EXPECT_EQ(nameOf("<Deploy Name='caf\xE9'/>"), "caf[ANSI]");
    EXPECT_EQ(nameOf("<?xml version='1.0'?><Deploy Name='caf\xE9'/>"), "caf[ANSI]");
    // Valid UTF-8 never goes there, and a declared code page neither.
    EXPECT_EQ(nameOf("<Deploy Name='caf\xC3\xA9'/>"), "caf\xC3\xA9");
    EXPECT_EQ(nameOf("<?xml version='1.0' encoding='windows-1252'?><Deploy Name='caf\xE9'/>"), "caf\xC3\xA9");
    // When the converter returns false, the parse must fail with a description that names both
    // attempts.
    EXPECT_NE(describe("<Deploy Name='refuse\xE9'/>").find("neither UTF-8 nor text in the ANSI code page"),
              Text::npos);
}

}  // namespace
}  // namespace rtq
