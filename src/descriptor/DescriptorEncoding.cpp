/*
 * Turns the raw bytes of a descriptor into UTF-8 before the XML parser sees them. toUtf8 tests the
 * evidence from strongest to weakest and leaves at the first that applies: byte order mark, the
 * byte pattern of UTF-16, the declared encoding, then UTF-8 validity and the ANSI code page.
 * UTF-16 is assembled here, while other encodings go through codePages() under a number and a
 * converter name found by fromCodePage. Each way of failing ends in fail, which throws XmlError.
 */
#include "DescriptorEncoding.h"

#include <string_view>

#include "Document.h"
#include "common/AsciiText.h"
#include "common/CodePages.h"
#include "common/Utf8.h"

namespace rtq {

namespace {

// One encoding under both names a converter may need. The pointers are borrowed: those in the
// table are literals, while those set in numbered and fromCodePage point into Text objects that
// must outlive the entry.
struct CodePage {
    const char* cName;  // as a declaration may name it, in lower case
    unsigned nWindows;
    const char* cConverter;  // the C library's name
};

// The names by which declarations name the code pages Windows converts.
constexpr CodePage kCodePages[] = {
    {"iso-8859-1", 1252, "WINDOWS-1252"}, {"iso_8859-1", 1252, "WINDOWS-1252"},
    {"latin1", 1252, "WINDOWS-1252"},     {"l1", 1252, "WINDOWS-1252"},
    {"x-cp1252", 1252, "WINDOWS-1252"},   {"us-ascii", 1252, "WINDOWS-1252"},
    {"ascii", 1252, "WINDOWS-1252"},      {"shift_jis", 932, "CP932"},
    {"shift-jis", 932, "CP932"},          {"sjis", 932, "CP932"},
    {"x-sjis", 932, "CP932"},             {"ms_kanji", 932, "CP932"},
    {"csshiftjis", 932, "CP932"},         {"windows-31j", 932, "CP932"},
    {"gbk", 936, "CP936"},                {"gb2312", 936, "CP936"},
    {"x-gbk", 936, "CP936"},              {"euc-cn", 936, "CP936"},
    {"gb18030", 54936, "GB18030"},        {"big5", 950, "CP950"},
    {"x-x-big5", 950, "CP950"},           {"euc-kr", 949, "CP949"},
    {"ks_c_5601-1987", 949, "CP949"},     {"euc-jp", 20932, "EUC-JP"},
    {"koi8-r", 20866, "KOI8-R"},          {"koi8-u", 21866, "KOI8-U"},
    {"tis-620", 874, "CP874"},            {"iso-8859-2", 28592, "ISO-8859-2"},
    {"iso-8859-3", 28593, "ISO-8859-3"},  {"iso-8859-4", 28594, "ISO-8859-4"},
    {"iso-8859-5", 28595, "ISO-8859-5"},  {"iso-8859-6", 28596, "ISO-8859-6"},
    {"iso-8859-7", 28597, "ISO-8859-7"},  {"iso-8859-8", 28598, "ISO-8859-8"},
    {"iso-8859-9", 28599, "ISO-8859-9"},  {"iso-8859-13", 28603, "ISO-8859-13"},
    {"iso-8859-15", 28605, "ISO-8859-15"}, {"latin-1", 1252, "WINDOWS-1252"},
};

bool startsWith(std::string_view cText, std::string_view cPrefix) {
    return cText.substr(0, cPrefix.size()) == cPrefix;
}

[[noreturn]] void fail(const Text& cDescription) {
    throw XmlError{cDescription};
}

// Joins the bytes by shifting, so the result does not depend on the host's own byte order: 3C 00
// read as little-endian and 00 3C read as big-endian both give 0x003C. cName only serves the error
// text.
Text fromUtf16(std::string_view cBytes, bool bBigEndian, const char* cName) {
    if (cBytes.size() % 2 != 0) {
        fail(Text("the text is not valid ") + cName + ": an odd number of bytes");
    }
    std::u16string cUnits(cBytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < cUnits.size(); ++i) {
        const auto nFirst = static_cast<unsigned char>(cBytes[2 * i]);
        const auto nSecond = static_cast<unsigned char>(cBytes[2 * i + 1]);
        cUnits[i] = static_cast<char16_t>(bBigEndian ? (nFirst << 8) | nSecond : (nSecond << 8) | nFirst);
    }
    Text cText;
    if (!Utf8::fromUtf16(cUnits, cText)) {
        fail(Text("the text is not valid ") + cName + ": an unpaired surrogate");
    }
    return cText;
}

Text checkedUtf8(Text cText, const char* cWhy) {
    if (!Utf8::isValid(cText)) {
        fail(Text("the text is not valid UTF-8, as ") + cWhy + " says");
    }
    return cText;
}

// The encoding the XML declaration names, in lower case; empty when there
// is no declaration or it names none.
Text declaredEncoding(std::string_view cText) {
    if (!startsWith(cText, "<?xml")) {
        return {};
    }
    // Without a closing "?>" nEnd is npos, and substr then takes the whole text as the
    // declaration.
    const std::size_t nEnd = cText.find("?>");
    std::string_view cDeclaration = cText.substr(0, nEnd);
    const std::size_t nAt = cDeclaration.find("encoding");
    if (nAt == std::string_view::npos) {
        return {};
    }
    // Steps over the eight letters of "encoding"; blanks may stand on either side of the equals
    // sign.
    std::size_t n = nAt + 8;
    const auto skipBlanks = [&] {
        while (n < cDeclaration.size() && std::string_view(" \t\r\n").find(cDeclaration[n]) != std::string_view::npos) {
            ++n;
        }
    };
    skipBlanks();
    if (n >= cDeclaration.size() || cDeclaration[n] != '=') {
        return {};
    }
    ++n;
    skipBlanks();
    if (n >= cDeclaration.size() || (cDeclaration[n] != '"' && cDeclaration[n] != '\'')) {
        return {};
    }
    // The value ends at the same kind of quote that opened it, so encoding='x" is not closed by
    // the double quote.
    const std::size_t nClose = cDeclaration.find(cDeclaration[n], n + 1);
    if (nClose == std::string_view::npos) {
        return {};
    }
    return AsciiText::lower(Text(cDeclaration.substr(n + 1, nClose - n - 1)));
}

// A code page named by its number: windows-1251, cp1251, ibm866, ...
bool numbered(const Text& cName, CodePage& oPage, Text& cConverter) {
    // For "windows-1251" this yields number 1251 and converter "CP1251". A known prefix followed
    // by anything but digits ends the search with false, which leaves "windows-31j" to the table.
    for (std::string_view cPrefix : {"windows-", "cp", "ibm", "x-windows-"}) {
        if (!startsWith(cName, cPrefix) || cName.size() == cPrefix.size()) {
            continue;
        }
        const std::string_view cDigits = std::string_view(cName).substr(cPrefix.size());
        // At most five digits also keeps std::stoul below from ever being out of range.
        if (cDigits.find_first_not_of("0123456789") != std::string_view::npos || cDigits.size() > 5) {
            return false;
        }
        oPage.nWindows = static_cast<unsigned>(std::stoul(Text(cDigits)));
        cConverter = "CP" + Text(cDigits);
        // oPage only borrows this text, so the caller owns cConverter and must keep it, unchanged,
        // as long as it uses oPage.
        oPage.cConverter = cConverter.c_str();
        return true;
    }
    return false;
}

Text fromCodePage(const Text& cBytes, const Text& cName) {
    // A name that is neither numbered nor in the table goes on as number 0 with the name itself as
    // converter, so codePages() has the last word on whether it is known.
    CodePage oPage{cName.c_str(), 0, cName.c_str()};
    Text cConverter;
    bool bFound = numbered(cName, oPage, cConverter);
    for (const CodePage& oKnown : kCodePages) {
        if (!bFound && cName == oKnown.cName) {
            oPage = oKnown;
            bFound = true;
        }
    }
    Text cText;
    switch (codePages().toUtf8(oPage.nWindows, oPage.cConverter, cBytes, cText)) {
    case CodePages::Result::Done:
        return cText;
    case CodePages::Result::Unknown:
        // fail does not return, so control cannot run on into the next case.
        fail("the encoding \"" + cName + "\" is not supported");
    case CodePages::Result::Invalid:
        break;
    }
    fail("the text is not valid " + cName + ", as the declaration says");
}

}  // namespace

Text DescriptorEncoding::toUtf8(Text cBytes) {
    const std::string_view cView(cBytes);
    // The marks are cut off before conversion and do not reach the result.
    if (startsWith(cView, "\xEF\xBB\xBF")) {
        return checkedUtf8(cBytes.substr(3), "its byte order mark");
    }
    if (startsWith(cView, "\xFF\xFE")) {
        return fromUtf16(cView.substr(2), false, "UTF-16 LE");
    }
    if (startsWith(cView, "\xFE\xFF")) {
        return fromUtf16(cView.substr(2), true, "UTF-16 BE");
    }
    // UTF-16 without a byte order mark, known by its "<?".
    if (startsWith(cView, std::string_view("<\0?\0", 4))) {
        return fromUtf16(cView, false, "UTF-16 LE");
    }
    // The length is given because the pattern holds zero bytes, which would otherwise end the
    // literal at once.
    if (startsWith(cView, std::string_view("\0<\0?", 4))) {
        return fromUtf16(cView, true, "UTF-16 BE");
    }
    const Text cName = declaredEncoding(cView);
    if (cName == "utf-8" || cName == "utf8") {
        return checkedUtf8(std::move(cBytes), "the declaration");
    }
    // The declaration was just read as single bytes, which UTF-16 text would not have allowed, so
    // such a name contradicts the file.
    if (startsWith(cName, "utf-16") || cName == "ucs-2" || cName == "unicode") {
        fail("the declared encoding \"" + cName + "\" does not match the bytes, which are not UTF-16");
    }
    if (!cName.empty()) {
        return fromCodePage(cBytes, cName);
    }
    // Tried before the ANSI code page because the check is strict: text in a single-byte code page
    // with accented letters seldom happens to be valid UTF-8, whereas a code page may accept UTF-8
    // bytes and garble them. Plain ASCII and an empty file also end here.
    if (Utf8::isValid(cView)) {
        return cBytes;
    }
    Text cText;
    if (!codePages().ansiToUtf8(cView, cText)) {
        fail("the text is neither UTF-8 nor text in the ANSI code page, and no encoding is declared");
    }
    return cText;
}

}  // namespace rtq
