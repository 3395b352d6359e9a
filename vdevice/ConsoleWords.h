#pragma once

#include <string>
#include <vector>

// Splits a console line into words: blanks separate words, a word in double
// quotes keeps its blanks and loses its quotes and backslash escapes. The
// list ends at the end of the line or at the first empty word.
std::vector<std::string> SplitConsoleWords(const std::string& line);

// Splits a configuration line at runs of the separator characters (blank,
// ';', '#', '\'', tab, CR, LF); a separator at either end gives an empty word.
std::vector<std::string> SplitConfigWords(const std::string& line);
