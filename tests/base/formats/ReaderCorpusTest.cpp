// The JSON and XML readers over a corpus of valid and invalid documents: the
// events, trees and errors must stay those stored beside each document in
// its .expected dump. A document without a dump fails and prints what it
// gives, to be checked by hand and stored.
#include "ReaderDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The documents of one kind, sorted by name.
std::vector<fs::path> Documents(const std::string& kind)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(fs::path(QS_READER_CORPUS_DIR) / kind))
        if (entry.path().extension() == "." + kind)
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

void CheckCorpus(const std::string& kind, std::string (*dump)(const std::string&))
{
    const std::vector<fs::path> documents = Documents(kind);
    ASSERT_FALSE(documents.empty()) << "no " << kind << " documents under " << QS_READER_CORPUS_DIR;
    for (const fs::path& document : documents) {
        SCOPED_TRACE(document.filename().string());
        fs::path expectedPath = document;
        expectedPath.replace_extension(".expected");
        const std::string actual = dump(ReadFile(document));
        if (!fs::exists(expectedPath)) {
            ADD_FAILURE() << "no stored dump; the reader gives:\n" << actual;
            continue;
        }
        EXPECT_EQ(actual, ReadFile(expectedPath));
    }
}

TEST(ReaderCorpus, JsonDocumentsGiveTheStoredEventsAndTrees)
{
    CheckCorpus("json", [](const std::string& text) { return qs_test::DumpJsonReading(text); });
}

TEST(ReaderCorpus, XmlDocumentsGiveTheStoredEventsTreesAndErrors)
{
    CheckCorpus("xml", [](const std::string& bytes) { return qs_test::DumpXmlReading(bytes); });
}

} // namespace
