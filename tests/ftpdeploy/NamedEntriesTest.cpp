// Values by name in one sorted vector: the order std::map keeps, lookups of
// names present and missing, names given twice, many names in any order.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/NamedEntries.h"

namespace ftpdeploy {
namespace {

// Checks a container of values by name against a std::map given the same calls, or against lists
// written out by hand. Both are turned into plain vectors of pairs, so one comparison covers
// names, values and order. Entries come in one at a time by put(), which keeps the order at once,
// or in bulk by append(), after which settle() has to run before the order is checked or a name is
// looked up.
std::vector<std::pair<std::string, int>> itemsOf(const NamedEntries<int>& aEntries) {
    std::vector<std::pair<std::string, int>> aItems;
    for (const auto& [cName, nValue] : aEntries) {
        aItems.emplace_back(cName, nValue);
    }
    return aItems;
}

// The map's own order, by the bytes of the names, is the one expected of the entries.
std::vector<std::pair<std::string, int>> itemsOf(const std::map<std::string, int>& aModel) {
    return {aModel.begin(), aModel.end()};
}

// Names whose order as bytes differs from a naive one: "/" after "-" and
// ".", a prefix before its longer names, UTF-8 after ASCII, blanks and the
// empty name.
const std::vector<std::string> aAwkward{
    "a/b", "a-b", "a.b", "a", "ab", "", "Z", "z", "ä", "a b", "a/b/c", "\x7f", "~",
};

// Each value is the position of its name in the list, so a value shows which put it came from. For
// b, a, b the third put must report the name as not new and point to 0, the value of the first.
TEST(NamedEntries, PutKeepsTheOrderAStdMapKeepsAndTheFirstValueOfANameGivenTwice) {
    struct Case {
        const char* _What;
        std::vector<std::string> _Names;
    };
    std::vector<std::string> aReversed(aAwkward.rbegin(), aAwkward.rend());
    const std::vector<Case> aCases{
        {"in order", {"a", "b", "c", "d"}},
        {"reversed", {"d", "c", "b", "a"}},
        {"awkward names", aAwkward},
        {"awkward names reversed", aReversed},
        {"each name twice", {"b", "a", "b", "c", "a", "c"}},
        {"the last name again", {"a", "b", "b"}},
        {"the first name again", {"a", "b", "a"}},
        {"none", {}},
    };
    for (const Case& oCase : aCases) {
        NamedEntries<int> aEntries;
        std::map<std::string, int> aModel;
        for (std::size_t nAt = 0; nAt < oCase._Names.size(); ++nAt) {
            const std::string& cName = oCase._Names[nAt];
            auto [pValue, bNew] = aEntries.put(cName, static_cast<int>(nAt));
            auto [oModel, bModelNew] = aModel.emplace(cName, static_cast<int>(nAt));
            EXPECT_EQ(bNew, bModelNew) << oCase._What << ": " << cName;
            // Also for a name already there a pointer to its value comes back, never null; checked
            // before it is followed.
            ASSERT_NE(pValue, nullptr);
            EXPECT_EQ(*pValue, oModel->second) << oCase._What << ": " << cName;
        }
        EXPECT_EQ(itemsOf(aEntries), itemsOf(aModel)) << oCase._What;
        EXPECT_EQ(aEntries.size(), aModel.size()) << oCase._What;
        for (const auto& [cName, nValue] : aModel) {
            // Looked up through a const reference, so that the const form of find() is tested;
            // other lookups here use the form for a changeable container.
            const int* pFound = std::as_const(aEntries).find(cName);
            ASSERT_NE(pFound, nullptr) << oCase._What << ": " << cName;
            EXPECT_EQ(*pFound, nValue) << oCase._What << ": " << cName;
        }
    }
}

TEST(NamedEntries, FindsNoNameThatWasNotPut) {
    NamedEntries<int> aEntries;
    // The names leave gaps on purpose: bb has b as its prefix, and f/g is there without f or f/.
    for (const char* cName : {"b", "bb", "d", "f/g"}) {
        aEntries.put(cName, 1);
    }
    // Before the first, between, after the last, a prefix, a longer name, case.
    for (const char* cMissing : {"", "a", "ba", "bbb", "c", "e", "f", "f/", "f/gg", "z", "B"}) {
        EXPECT_EQ(std::as_const(aEntries).find(cMissing), nullptr) << cMissing;
        EXPECT_EQ(aEntries.find(cMissing), nullptr) << cMissing;
    }
    EXPECT_EQ(NamedEntries<int>().find("b"), nullptr);
}

// Looked up along with a cursor: in order, with names missing between and
// around, out of order and twice; each as the plain lookup finds it.
TEST(NamedEntries, FindsAlongTheirOrderWhatAPlainLookupFinds) {
    NamedEntries<int> aEntries;
    int nValue = 0;
    for (const char* cName : {"b", "bb", "d", "f/g", "h"}) {
        aEntries.put(cName, ++nValue);
    }
    const std::vector<std::vector<std::string>> aCases{
        {"b", "bb", "d", "f/g", "h"},
        {"a", "b", "ba", "bb", "c", "d", "e", "f/g", "g", "h", "z"},
        {"h", "d", "b", "f/g", "bb"},
        {"d", "d", "bb", "bb", "z", "b"},
        {"z", "a", "h"},
    };
    for (const std::vector<std::string>& aNames : aCases) {
        // The cursor starts at 0 for each list and is then carried from one lookup to the next, so
        // a name out of order is searched with a cursor that already stands past it.
        std::size_t nNext = 0;
        for (const std::string& cName : aNames) {
            const int* pFound = aEntries.find(cName, nNext);
            const int* pPlain = std::as_const(aEntries).find(cName);
            // Compares the pointers, not the values: both lookups must end at the same entry, or
            // both at none.
            EXPECT_EQ(pFound, pPlain) << cName;
            // The cursor may stand one past the last entry, as after looking for z, but no
            // further.
            EXPECT_LE(nNext, aEntries.size());
        }
    }
    // A cursor beyond the five entries must neither be followed out of the vector nor hide a name
    // that is there.
    std::size_t nNext = 7;
    EXPECT_EQ(aEntries.find("d", nNext), std::as_const(aEntries).find("d"));
    nNext = 0;
    EXPECT_EQ(NamedEntries<int>().find("b", nNext), nullptr);
}

// Against a std::map, over a long run of puts, erasures and lookups of names
// drawn from a small set, so that each is put, found and erased many times.
TEST(NamedEntries, AgreesWithAStdMapOverManyPutsErasuresAndLookups) {
    NamedEntries<int> aEntries;
    std::map<std::string, int> aModel;
    // A fixed start gives the same steps in every run, so a failure can be repeated.
    std::uint32_t nRandom = 12345;
    auto fnNext = [&nRandom]() {
        // The unsigned product wraps around at 32 bits, which is well defined; a signed type would
        // overflow here.
        nRandom = nRandom * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after a few steps, so eight are shifted out
        // before the remainders by 300 and 3 are taken.
        return (nRandom >> 8) & 0xffff;
    };
    for (int nStep = 0; nStep < 4000; ++nStep) {
        std::string cName = "f" + std::to_string(fnNext() % 300);
        switch (fnNext() % 3) {
        case 0:
            // The step number is the value, so a put that wrongly replaced an older value would
            // show in a later lookup or in the final comparison.
            EXPECT_EQ(aEntries.put(cName, nStep).second, aModel.emplace(cName, nStep).second) << cName;
            break;
        case 1:
            // erase() tells whether the name was there, while the map returns how many entries it
            // removed, 0 or 1.
            EXPECT_EQ(aEntries.erase(cName), aModel.erase(cName) == 1) << cName;
            break;
        default: {
            const int* pFound = std::as_const(aEntries).find(cName);
            auto oModel = aModel.find(cName);
            ASSERT_EQ(pFound != nullptr, oModel != aModel.end()) << cName;
            if (pFound != nullptr) {
                EXPECT_EQ(*pFound, oModel->second) << cName;
            }
        }
        }
    }
    EXPECT_EQ(itemsOf(aEntries), itemsOf(aModel));
}

TEST(NamedEntries, AppendedInAnyOrderAreSettledIntoOrderWithTheirNamesGivenTwiceDecided) {
    struct Case {
        const char* _What;
        std::vector<std::pair<std::string, int>> _Appended;
        std::vector<std::pair<std::string, int>> _Settled;  // the later value wins
    };
    const std::vector<Case> aCases{
        {"in order", {{"a", 1}, {"b", 2}}, {{"a", 1}, {"b", 2}}},
        {"out of order", {{"c", 1}, {"a", 2}, {"b", 3}}, {{"a", 2}, {"b", 3}, {"c", 1}}},
        {"a name three times, apart", {{"b", 1}, {"a", 2}, {"b", 3}, {"c", 4}, {"b", 5}},
         {{"a", 2}, {"b", 5}, {"c", 4}}},
        {"a name twice in a row", {{"a", 1}, {"a", 2}}, {{"a", 2}}},
        {"every name twice", {{"b", 1}, {"a", 2}, {"a", 3}, {"b", 4}}, {{"a", 3}, {"b", 4}}},
        {"bytes, not letters", {{"a/b", 1}, {"a-b", 2}, {"a", 3}}, {{"a", 3}, {"a-b", 2}, {"a/b", 1}}},
        {"none", {}, {}},
    };
    for (const Case& oCase : aCases) {
        NamedEntries<int> aEntries;
        for (const auto& [cName, nValue] : oCase._Appended) {
            aEntries.append(cName, nValue);
        }
        std::vector<std::pair<int, int>> aSame;
        // Called once for each value beyond the first of its name, and what it leaves in nKept is
        // the value that stays. For b with 1, 3 and 5 that makes two calls, and 5 must win, so
        // equal names have to keep the order in which they were appended.
        aEntries.settle([&](int& nKept, const int& nLater) {
            aSame.emplace_back(nKept, nLater);
            nKept = nLater;
        });
        EXPECT_EQ(itemsOf(aEntries), oCase._Settled) << oCase._What;
        // One call for each entry that went away: five appended and three settled make two.
        EXPECT_EQ(aSame.size(), oCase._Appended.size() - oCase._Settled.size()) << oCase._What;
        for (const auto& [cName, nValue] : oCase._Settled) {
            const int* pFound = aEntries.find(cName);
            ASSERT_NE(pFound, nullptr) << oCase._What << ": " << cName;
            EXPECT_EQ(*pFound, nValue) << oCase._What << ": " << cName;
        }
        // Settled, it takes single names as before.
        aEntries.put("0", 7);
        // Before and after the names of every case, since the byte of 0 is below the small letters
        // and zz is above c; with no entries, put() starts from an empty vector.
        aEntries.put("zz", 8);
        EXPECT_EQ(*aEntries.find("0"), 7) << oCase._What;
        EXPECT_EQ(itemsOf(aEntries).back(), (std::pair<std::string, int>{"zz", 8})) << oCase._What;
    }
}

TEST(NamedEntries, EraseIfDropsInOnePassAndClearEmptiesAll) {
    NamedEntries<int> aEntries;
    for (int nAt = 0; nAt < 10; ++nAt) {
        aEntries.put("n" + std::to_string(nAt), nAt);
    }
    // The test sees name and value together: the odd values go, and n4 goes by its name, which
    // leaves 0, 2, 6 and 8.
    aEntries.eraseIf([](std::string_view cName, int nValue) { return nValue % 2 == 1 || cName == "n4"; });
    EXPECT_EQ(itemsOf(aEntries),
              (std::vector<std::pair<std::string, int>>{{"n0", 0}, {"n2", 2}, {"n6", 6}, {"n8", 8}}));
    EXPECT_EQ(aEntries.find("n3"), nullptr);
    // Changes the values in place; the names are handed over for reading only, as the order
    // depends on them.
    aEntries.change([](std::string_view, int& nValue) { nValue *= 10; });
    EXPECT_EQ(*aEntries.find("n8"), 80);
    aEntries.clear();
    EXPECT_TRUE(aEntries.empty());
    EXPECT_EQ(aEntries.find("n0"), nullptr);
    // A name put before clear() counts as new again.
    EXPECT_TRUE(aEntries.put("n0", 1).second);
}

}  // namespace
}  // namespace ftpdeploy
