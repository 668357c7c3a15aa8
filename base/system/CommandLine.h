// The program's own arguments and the splitting and quoting of command-line
// text.
#pragma once

#include "base/core/CoreTypes.h"

#include <string_view>

// The number of arguments after the program name.
int AppParamCount();
// Argument Index as UTF-16, whole. Index 0 is the executable path as the
// system reports it for the running process ("" when it reports none); an
// index beyond the last argument gives "".
UnicodeString AppParamStr(int index);

// One tokenizer step over #0-terminated UTF-16 text: skips characters 1..32
// and pairs of adjacent double quotes, then reads the run of characters above
// 32 into Token. Double quotes open a quoted section (blanks included) that
// runs to the next double quote or the end; the quotes are dropped and a
// quoted section may sit inside a token. Answers the position behind the
// token; at the end of the text Token is "".
const char16_t* NextCmdLineParam(const char16_t* p, UnicodeString& token);
// Token Index (0 is the first) of S; "" when S has fewer tokens.
UnicodeString CmdLineParamStr(const UnicodeString& s, int index);
// The number of tokens of S minus one (the first being the program), never
// below 0.
int CmdLineParamCount(const UnicodeString& s);

// S in double quotes when it does not start with one and either its trimmed
// text holds a blank or S holds an ampersand; otherwise S.
UnicodeString QuoteParamIfNeeded(const UnicodeString& s);
// S without one leading and one trailing double quote (each when present).
UnicodeString UnquoteParam(const UnicodeString& s);

// The argument split of program starts (ExecProcess): blanks, tabs and line
// feeds separate arguments; a double quote at the start of an argument makes
// it run to the next double quote (or the end), the quotes dropped; there is
// no escape character.
TRawByteStringDynArray SplitExecArguments(std::string_view params);
