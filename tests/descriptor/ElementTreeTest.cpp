/*
 * Checks how parsed descriptors are looked up: Document::member finds the top element,
 * Element::member gives text, one element, a list or nothing, and getAttribute gives attribute
 * text alone, if need be from a named child section. Most tests parse a short literal and start
 * from root. They also fix the rule for names that differ in letter case, and the parser's
 * handling of entities, byte order marks, broken text and deep nesting.
 */
#include <gtest/gtest.h>

#include "descriptor/Document.h"

namespace rtq {
namespace {

// Callers must name the document's own top element. The expectation only records a miss and does
// not stop the test, while the dereference needs a value.
Element root(const Document& oDocument, std::string_view cName) {
    std::optional<Element> oRoot = oDocument.member(cName);
    EXPECT_TRUE(oRoot.has_value());
    return *oRoot;
}

TEST(DocumentMember, YieldsTheTopLevelElementOnlyUnderItsName) {
    Document oDocument = Document::parse("<Deploy><Platform Name='a'/></Deploy>");
    EXPECT_TRUE(oDocument.member("Deploy").has_value());
    EXPECT_TRUE(oDocument.member("deploy").has_value());
    // Platform does exist, but one level down, and Deplo is only a prefix, so the lookup neither
    // searches deeper nor matches part of a name.
    EXPECT_FALSE(oDocument.member("Platform").has_value());
    EXPECT_FALSE(oDocument.member("Deplo").has_value());
}

TEST(ElementMember, TellsTextElementListAndNoValueApart) {
    Document oDocument = Document::parse(
        "<Platform Name='web' Empty=''>"
        "<Host Role='a'/><Other/><Host Role='b'/><Host Role='c'/><Single x='1'/>"
        "</Platform>");
    Element oPlatform = root(oDocument, "Platform");

    Member oName = oPlatform.member("Name");
    ASSERT_TRUE(oName.isText());
    EXPECT_EQ(oName.text(), "web");

    // An attribute that is present but empty is text of length zero, unlike Missing at the end,
    // which has no text at all.
    Member oEmpty = oPlatform.member("Empty");
    ASSERT_TRUE(oEmpty.isText());
    EXPECT_EQ(oEmpty.text(), "");

    // A single child also answers elements(), as a list of one, so a caller can loop without
    // asking whether there is one or several.
    Member oSingle = oPlatform.member("Single");
    ASSERT_TRUE(oSingle.isElement());
    EXPECT_FALSE(oSingle.text().has_value());
    ASSERT_TRUE(oSingle.elements().has_value());
    EXPECT_EQ(oSingle.elements()->size(), 1u);

    // The Other element between the hosts is left out, and the hosts keep their document order.
    Member oHosts = oPlatform.member("Host");
    ASSERT_TRUE(oHosts.isList());
    std::vector<Element> aHosts = *oHosts.elements();
    ASSERT_EQ(aHosts.size(), 3u);
    EXPECT_EQ(aHosts[0].getAttribute("Role"), "a");
    EXPECT_EQ(aHosts[1].getAttribute("Role"), "b");
    EXPECT_EQ(aHosts[2].getAttribute("Role"), "c");

    Member oMissing = oPlatform.member("Missing");
    EXPECT_TRUE(oMissing.isNone());
    EXPECT_FALSE(oMissing.text().has_value());
    EXPECT_FALSE(oMissing.elements().has_value());
}

TEST(ElementMember, PrefersTheAttributeOverAChildOfTheSameName) {
    Document oDocument = Document::parse("<Host Role='attribute'><Role>child</Role></Host>");
    Member oRole = root(oDocument, "Host").member("Role");
    ASSERT_TRUE(oRole.isText());
    EXPECT_EQ(oRole.text(), "attribute");
}

TEST(ElementMember, MatchesNamesWithoutRegardToLetterCase) {
    Document oDocument = Document::parse("<deploy><platform name='x'/><PLATFORM name='y'/></deploy>");
    Element oDeploy = root(oDocument, "Deploy");
    // Neither child is spelled exactly Platform, so both count. With one of them in the exact
    // case, only that one would be listed.
    std::optional<std::vector<Element>> aPlatforms = oDeploy.member("Platform").elements();
    ASSERT_TRUE(aPlatforms.has_value());
    ASSERT_EQ(aPlatforms->size(), 2u);
    EXPECT_EQ((*aPlatforms)[0].member("Name").text(), "x");
    EXPECT_EQ((*aPlatforms)[1].member("NAME").text(), "y");
}

// Names that differ in letter case alone: the exact case wins, and only
// without it does the first that differs in case count.
TEST(CaseRule, AnExactCaseMatchWinsOverOneThatDiffersInCase) {
    struct Case {
        const char* cXml;
        const char* cName;
        const char* cSection;  // "" for the one-argument form
        const char* cExpected;  // nullptr: no value
    };
    // An exact match wins wherever it stands: Name finds 'Primary server' as first or second
    // attribute. NAME matches neither exactly, so the first in document order, web01, is taken.
    // With a section, the element's own attribute comes first even in another case, so Path gives
    // own and not s. The section is picked by the same rule before its attribute is read, so in
    // the last row the empty webdeploy is chosen and the path in WebDeploy is not used.
    const Case aCases[] = {
        {"<Host Name='Primary server' name='web01'/>", "name", "", "web01"},
        {"<Host Name='Primary server' name='web01'/>", "Name", "", "Primary server"},
        {"<Host name='web01' Name='Primary server'/>", "Name", "", "Primary server"},
        {"<Host name='web01' Name='Primary server'/>", "NAME", "", "web01"},
        {"<Host NAME='a' Name='b'/>", "name", "", "a"},
        {"<Host NAME='a'/>", "Name", "", "a"},
        {"<Host Names='a'/>", "Name", "", nullptr},
        {"<P path='own'><webdeploy path='s'/></P>", "Path", "webdeploy", "own"},
        {"<P><WebDeploy path='a'/><webdeploy path='b'/></P>", "path", "webdeploy", "b"},
        {"<P><WebDeploy path='a'/><WEBDEPLOY path='b'/></P>", "path", "webdeploy", "a"},
        {"<P><webdeploy PATH='a' path='b'/></P>", "path", "webdeploy", "b"},
        {"<P><webdeploy/><WebDeploy path='a'/></P>", "path", "webdeploy", nullptr},
    };
    for (const Case& oCase : aCases) {
        Document oDocument = Document::parse(oCase.cXml);
        // The second character of the XML tells the two root names apart.
        Element oElement = root(oDocument, oCase.cXml[1] == 'H' ? "Host" : "P");
        const MaybeText cValue = *oCase.cSection ? oElement.getAttribute(oCase.cName, oCase.cSection)
                                                 : oElement.getAttribute(oCase.cName);
        EXPECT_EQ(cValue, oCase.cExpected ? MaybeText(oCase.cExpected) : std::nullopt)
            << oCase.cXml << " " << oCase.cName;
        // Without a section, member and getAttribute must agree, also where there is no value, as
        // when Name is asked of an element that has only Names.
        if (!*oCase.cSection) {
            EXPECT_EQ(oElement.member(oCase.cName).text(), cValue) << oCase.cXml << " " << oCase.cName;
        }
    }
}

TEST(CaseRule, ChildElementsOfTheExactNameAreListedAlone) {
    Document oDocument = Document::parse(
        "<Deploy><platform Name='a'/><Platform Name='b'/><PLATFORM Name='c'/><Platform Name='d'/></Deploy>");
    Element oDeploy = root(oDocument, "Deploy");
    const auto names = [&](std::string_view cAsked) {
        std::vector<std::string> aNames;
        // The empty vector stands in when there is no such child, so the lambda then returns an
        // empty list.
        for (const Element& oPlatform : oDeploy.member(cAsked).elements().value_or(std::vector<Element>{})) {
            aNames.push_back(oPlatform.member("Name").text().value_or("?"));
        }
        return aNames;
    };
    // Exact matches shut out the other spellings, so Platform gives b and d. No child is spelled
    // pLatform, so all four come back in document order.
    EXPECT_EQ(names("Platform"), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(names("platform"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(names("pLatform"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_TRUE(oDeploy.hasChild("pLATFORM"));

    Document oHosts = Document::parse(
        "<Platform><host Role='web' name='lower'/><Host Role='web' name='exact'/><Host role='web' name='r'/></Platform>");
    Element oPlatform = root(oHosts, "Platform");
    // For Host the lower-case first element is passed over, and the first exact one with the role
    // web is taken. For HOST nothing is exact, so all three are candidates and the first of them
    // wins.
    EXPECT_EQ(oPlatform.findChild("Host", "Role", "web")->getAttribute("name"), "exact");
    EXPECT_EQ(oPlatform.findChild("HOST", "Role", "web")->getAttribute("name"), "lower");
}

TEST(GetAttribute, GivesTextOrNoValueButNeverAChild) {
    Document oDocument = Document::parse("<Host name='' port='8172'><user>u</user></Host>");
    Element oHost = root(oDocument, "Host");
    EXPECT_EQ(oHost.getAttribute("name"), "");
    EXPECT_EQ(oHost.getAttribute("port"), "8172");
    // The user element is a child, which getAttribute does not look at, so the answer equals that
    // for a name that is not there.
    EXPECT_EQ(oHost.getAttribute("user"), std::nullopt);
    EXPECT_EQ(oHost.getAttribute("password"), std::nullopt);
}

TEST(GetAttribute, TwoArgumentFormFallsBackToTheNamedSection) {
    Document oDocument = Document::parse(
        "<Deploy>"
        "<Platform Name='own' path='p' skip=''><webdeploy path='ignored' skip='ignored'/></Platform>"
        "<Platform Name='section'><webdeploy path='sp'/></Platform>"
        "<Platform Name='none'><other path='x'/></Platform>"
        "</Deploy>");
    std::vector<Element> aPlatforms = *root(oDocument, "Deploy").member("Platform").elements();
    ASSERT_EQ(aPlatforms.size(), 3u);
    EXPECT_EQ(aPlatforms[0].getAttribute("path", "webdeploy"), "p");
    // An empty attribute of the element's own still counts as present and keeps the section's
    // value out.
    EXPECT_EQ(aPlatforms[0].getAttribute("skip", "webdeploy"), "");
    EXPECT_EQ(aPlatforms[1].getAttribute("path", "webdeploy"), "sp");
    EXPECT_EQ(aPlatforms[1].getAttribute("skip", "webdeploy"), std::nullopt);
    // The path here sits in a section named other, which was not asked for.
    EXPECT_EQ(aPlatforms[2].getAttribute("path", "webdeploy"), std::nullopt);
}

TEST(DocumentParse, KeepsAttributeBytesUnchanged) {
    Document oDocument = Document::parse("<Host password='p&amp;s w\xc3\xa9\\' user=' padded '/>");
    Element oHost = root(oDocument, "Host");
    // The entity is decoded to a plain ampersand, while the backslash, the UTF-8 bytes and the
    // outer spaces stay as they are.
    EXPECT_EQ(oHost.getAttribute("password"), "p&s w\xc3\xa9\\");
    EXPECT_EQ(oHost.getAttribute("user"), " padded ");
}

TEST(DocumentParse, ReadsByteOrderMarksAndUtf16) {
    const std::string cUtf8Bom = "\xef\xbb\xbf<Deploy Name='bom'/>";
    EXPECT_EQ(root(Document::parse(cUtf8Bom), "Deploy").getAttribute("Name"), "bom");

    std::string cUtf16("\xff\xfe", 2);
    // A zero byte after each ASCII character makes it a little-endian UTF-16 unit: "<" becomes 3C
    // 00.
    for (char c : std::string("<Deploy Name='wide'/>")) {
        cUtf16 += c;
        cUtf16 += '\0';
    }
    EXPECT_EQ(root(Document::parse(cUtf16), "Deploy").getAttribute("Name"), "wide");
}

TEST(DocumentParse, RaisesADescriptionForTextThatIsNoDocument) {
    // A comment alone is well-formed markup but has no top element, so it is refused like the
    // others.
    for (const char* cText : {"", "   ", "<Deploy>", "<Deploy></Platform>", "not xml", "<!-- only -->"}) {
        try {
            Document::parse(cText);
            ADD_FAILURE() << "parsed: " << cText;
        } catch (const XmlError& oError) {
            EXPECT_FALSE(oError.Description.empty()) << cText;
        }
    }
}

TEST(DocumentParse, HandlesVeryDeepNesting) {
    // Code that recursed once per level would be likely to exhaust the call stack at this depth.
    // The document is also destroyed when the test ends, so releasing the tree has to cope as
    // well.
    const int nDepth = 200000;
    std::string cText;
    for (int i = 0; i < nDepth; ++i) {
        cText += "<a>";
    }
    for (int i = 0; i < nDepth; ++i) {
        cText += "</a>";
    }
    Document oDocument = Document::parse(cText);
    EXPECT_TRUE(oDocument.member("a").has_value());
}

TEST(Element, KeepsItsDocumentAlive) {
    // Declared outside the block so that it outlives the document and the Platform element.
    // Reading the attribute afterwards works only if an element shares ownership of the tree it
    // points into.
    std::optional<Element> oHost;
    {
        Document oDocument = Document::parse("<Platform><Host Role='web' name='w1'/></Platform>");
        oHost = root(oDocument, "Platform").member("Host").element();
    }
    ASSERT_TRUE(oHost.has_value());
    EXPECT_EQ(oHost->getAttribute("name"), "w1");
}

}  // namespace
}  // namespace rtq
