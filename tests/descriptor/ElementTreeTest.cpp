#include <gtest/gtest.h>

#include "descriptor/Document.h"

namespace rtq {
namespace {

Element root(const Document& oDocument, std::string_view cName) {
    std::optional<Element> oRoot = oDocument.member(cName);
    EXPECT_TRUE(oRoot.has_value());
    return *oRoot;
}

TEST(DocumentMember, YieldsTheTopLevelElementOnlyUnderItsName) {
    Document oDocument = Document::parse("<Deploy><Platform Name='a'/></Deploy>");
    EXPECT_TRUE(oDocument.member("Deploy").has_value());
    EXPECT_TRUE(oDocument.member("deploy").has_value());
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

    Member oEmpty = oPlatform.member("Empty");
    ASSERT_TRUE(oEmpty.isText());
    EXPECT_EQ(oEmpty.text(), "");

    Member oSingle = oPlatform.member("Single");
    ASSERT_TRUE(oSingle.isElement());
    EXPECT_FALSE(oSingle.text().has_value());
    ASSERT_TRUE(oSingle.elements().has_value());
    EXPECT_EQ(oSingle.elements()->size(), 1u);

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
    std::optional<std::vector<Element>> aPlatforms = oDeploy.member("Platform").elements();
    ASSERT_TRUE(aPlatforms.has_value());
    ASSERT_EQ(aPlatforms->size(), 2u);
    EXPECT_EQ((*aPlatforms)[0].member("Name").text(), "x");
    EXPECT_EQ((*aPlatforms)[1].member("NAME").text(), "y");
}

TEST(GetAttribute, GivesTextOrNoValueButNeverAChild) {
    Document oDocument = Document::parse("<Host name='' port='8172'><user>u</user></Host>");
    Element oHost = root(oDocument, "Host");
    EXPECT_EQ(oHost.getAttribute("name"), "");
    EXPECT_EQ(oHost.getAttribute("port"), "8172");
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
    EXPECT_EQ(aPlatforms[0].getAttribute("skip", "webdeploy"), "");
    EXPECT_EQ(aPlatforms[1].getAttribute("path", "webdeploy"), "sp");
    EXPECT_EQ(aPlatforms[1].getAttribute("skip", "webdeploy"), std::nullopt);
    EXPECT_EQ(aPlatforms[2].getAttribute("path", "webdeploy"), std::nullopt);
}

TEST(DocumentParse, KeepsAttributeBytesUnchanged) {
    Document oDocument = Document::parse("<Host password='p&amp;s w\xc3\xa9\\' user=' padded '/>");
    Element oHost = root(oDocument, "Host");
    EXPECT_EQ(oHost.getAttribute("password"), "p&s w\xc3\xa9\\");
    EXPECT_EQ(oHost.getAttribute("user"), " padded ");
}

TEST(DocumentParse, ReadsByteOrderMarksAndUtf16) {
    const std::string cUtf8Bom = "\xef\xbb\xbf<Deploy Name='bom'/>";
    EXPECT_EQ(root(Document::parse(cUtf8Bom), "Deploy").getAttribute("Name"), "bom");

    std::string cUtf16("\xff\xfe", 2);
    for (char c : std::string("<Deploy Name='wide'/>")) {
        cUtf16 += c;
        cUtf16 += '\0';
    }
    EXPECT_EQ(root(Document::parse(cUtf16), "Deploy").getAttribute("Name"), "wide");
}

TEST(DocumentParse, RaisesADescriptionForTextThatIsNoDocument) {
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
