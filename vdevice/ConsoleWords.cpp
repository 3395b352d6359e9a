#include "ConsoleWords.h"

std::vector<std::string> SplitConsoleWords(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        if (i >= n)
            break;
        std::string word;
        if (line[i] == '"') {
            ++i;
            while (i < n && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < n)
                    ++i;
                word += line[i++];
            }
            if (i < n)
                ++i; // closing quote
        } else {
            while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word += line[i++];
        }
        if (word.empty())
            break;
        words.push_back(std::move(word));
    }
    return words;
}

std::vector<std::string> SplitConfigWords(const std::string& line)
{
    auto isSep = [](char c) {
        return c == ' ' || c == ';' || c == '#' || c == '\'' || c == '\t' || c == '\r' || c == '\n';
    };
    std::vector<std::string> words;
    std::string current;
    bool inSep = false;
    for (char c : line) {
        if (isSep(c)) {
            if (!inSep) {
                words.push_back(current);
                current.clear();
                inSep = true;
            }
        } else {
            current += c;
            inSep = false;
        }
    }
    words.push_back(current);
    return words;
}

std::string WithoutConfigComment(const std::string& line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if ((c == '#' || c == ';' || c == '\'') && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
            return line.substr(0, i);
    }
    return line;
}
