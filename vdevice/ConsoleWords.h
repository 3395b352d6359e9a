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

// The configuration line without its comment: a '#', ';' or '\'' that begins
// the line or follows a blank or tab starts one, and it runs to the end of
// the line. Inside a word those characters stay (and then split the line).
std::string WithoutConfigComment(const std::string& line);
