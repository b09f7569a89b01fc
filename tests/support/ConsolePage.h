#ifndef KW_TESTS_SUPPORT_CONSOLEPAGE_H
#define KW_TESTS_SUPPORT_CONSOLEPAGE_H

#include <string>

// The header a console page prints with TextDialog::noClear set: five blank lines, the title and
// its rule of 79 '='.
inline std::string pageHeader(const std::string& title)
{
    return "\n\n\n\n\n" + title + "\n" + std::string(79, '=') + "\n\n";
}

#endif
