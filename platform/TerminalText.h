#pragma once
#include <QString>

// Text that cannot drive the terminal or window that shows it: tab, CR and LF as \t, \r and \n,
// every other control character (C0, DEL and C1) as \xHH. Outside texts (file names, titles,
// addresses) reach standard error and message boxes only in this form.

// The form of the tsv listing's cells: a backslash as \\ too, so that the text reads back.
QString EscapeForTerminal(const QString &AText);

// The form of a message: a backslash stays as it is (Windows paths hold it, and an escape already
// made stays whole, so that escaping twice changes nothing). AKeepLineBreaks: LF stays too, for
// a text of several lines whose line breaks are its own (a message box).
QString EscapeMessage(const QString &AText, bool AKeepLineBreaks = false);
