// The version texts the model walk validates: a table per class, and the
// same answers as the expressions the check used before on texts the test
// makes itself.

#include "VersionFormat.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

namespace {

struct VersionTextCase {
    const char* versionClass;
    std::string text;
    // Empty when the class is unknown, which is a different answer from false.
    std::optional<bool> passed;
};

TEST(VersionFormat, EachClassChecksItsForm)
{
    // As the first part of a version this is far beyond 64 bits and must still pass, so the check
    // is about form and not about size. As a GUID it must fail.
    const std::string long_(30000, '1');
    // The refused GUID rows are near misses: a digit too few or too many, a doubled or shifted
    // "-", a wrong bracket or two of them. Brackets that do not pair, as in "(...}", are accepted.
    const VersionTextCase cases[] = {
        {"velmor.common.version", "1.20.0.36", true},
        {"velmor.common.version", long_ + ".0.0.0", true},
        {"velmor.common.version", "1.20.0", false},
        {"velmor.common.version", "1.20.0.36.1", false},
        {"velmor.common.version", "v1.20.0.36", false},
        {"velmor.common.version", long_, false},
        {"velmor.common.guid", "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a10", true},
        {"velmor.common.guid", "{6F1C2A8E-3B4D-4E5F-9A6B-7C8D9E0F1A10}", true},
        {"velmor.common.guid", "(6f1c2a8e3b4d4e5f9a6b7c8d9e0f1a10)", true},
        {"velmor.common.guid", "6f1c2a8e3b4d-4e5f9a6b-7c8d9e0f1a10", true},
        {"velmor.common.guid", "(6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a10}", true},
        {"velmor.common.guid", "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a1", false},
        {"velmor.common.guid", "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a100", false},
        {"velmor.common.guid", "6f1c2a8e--3b4d-4e5f-9a6b-7c8d9e0f1a10", false},
        {"velmor.common.guid", "6f1c2a8-e3b4d-4e5f-9a6b-7c8d9e0f1a10", false},
        {"velmor.common.guid", "g f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a10", false},
        {"velmor.common.guid", "[6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a10]", false},
        {"velmor.common.guid", "{{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a10}", false},
        {"velmor.common.guid", "", false},
        {"velmor.common.guid", long_, false},
        {"velmor.common.string", long_, true},
        {"velmor.common.string", "", true},
        {"velmor.common.other", "1.2.3.4", std::nullopt},
        {"", "1.2.3.4", std::nullopt},
    };
    // The message shows at most 40 characters, so a failing row does not print 30000 digits.
    for (const auto& c : cases)
        EXPECT_EQ(CheckVersionText(c.versionClass, c.text), c.passed) << c.versionClass << " " << c.text.substr(0, 40);
}

// An accepted text with up to three bytes replaced, put in or taken out.
std::string Edited(std::mt19937& random, std::string text, const std::string& alphabet)
{
    // Gives 0 to n - 1, so n must be at least 1: for 0 the upper bound would wrap round.
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (std::size_t edits = below(4); edits > 0; --edits) {
        const char c = alphabet[below(alphabet.size())];
        // The position may be one past the end, where only an insertion has an effect. The added 1
        // also keeps the range valid once the text is empty.
        const std::size_t at = below(text.size() + 1);
        const std::size_t kind = below(3);
        if (kind == 0 && at < text.size())
            text[at] = c;
        else if (kind == 1)
            text.insert(at, 1, c);
        else if (at < text.size())
            text.erase(at, 1);
    }
    return text;
}

TEST(VersionFormat, AnswersAsTheOldExpressions)
{
    // The two expressions are the reference: the hand-written checks must agree with them on each
    // text made below.
    static const std::regex oldVersion(R"(^([0-9]+)\.([0-9]+)\.([0-9]+)\.([0-9]+)$)", std::regex::ECMAScript);
    static const std::regex oldGuid(R"([({]?[a-fA-F0-9]{8}[-]?([a-fA-F0-9]{4}[-]?){3}[a-fA-F0-9]{12}[})]?)",
                                    std::regex::ECMAScript);
    // The fixed seed repeats the same texts on each run with the same library, so a failure can be
    // reproduced.
    std::mt19937 random(5);
    int guids = 0, versions = 0;
    for (int i = 0; i < 20000; ++i) {
        // The starting text is itself accepted, with mixed case, one "-" left out and brackets
        // that do not pair. The alphabet adds hexadecimal digits, a letter that is not one,
        // separators and a line break, so the edits land on both sides of the rule.
        const std::string guid = Edited(random, "{6f1c2a8e-3b4d4e5f-9A6B-7c8d9e0f1a10)", "0aFg-{}() \n");
        const bool guidMatched = std::regex_match(guid, oldGuid);
        ASSERT_EQ(IsGuidVersionText(guid), guidMatched) << guid;
        guids += guidMatched;
        const std::string version = Edited(random, "1.20.0.36", "09.a -\n");
        const bool versionMatched = std::regex_match(version, oldVersion);
        // An empty answer equals neither true nor false, so this also requires the class to be
        // known.
        ASSERT_EQ(CheckVersionText("velmor.common.version", version), versionMatched) << version;
        versions += versionMatched;
    }
    // Guards against a run that compares almost only refused texts. About a quarter of the 20000
    // rounds make no edit and keep the accepted text, so some 5000 matches are expected from those
    // alone.
    EXPECT_GT(guids, 1000);
    EXPECT_GT(versions, 1000);
}

} // namespace
