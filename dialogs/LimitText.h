#pragma once
#include <QString>

// The rate-limit texts of the settings dialog, in KB/s of 1000 bytes.

// The largest limit the dialog accepts; anything outside 1..kMaxLimitKB is no limit.
inline constexpr int kMaxLimitKB = 10240;
// What an arrow press adds or takes away.
inline constexpr int kLimitStepKB = 5;

// The text shown for "no limit".
QString UnlimitedText();

// Reads a limit as strtol does: leading white space, an optional sign, decimal
// digits up to the first other character; no digits give 0; a value outside the
// 32-bit range stops at its bound.
int ParseLimitText(const QString& strText);

// The accepted limit for a value: v itself when 1 <= v <= kMaxLimitKB, else 0 (no limit).
int AcceptedLimitKB(int nValue);

// The text shown for a remembered limit: the number, or the unlimited text for 0.
QString LimitKBText(int nLimitKB);

// An arrow press on an edit showing strText, nDelta being +5 or -5: a value in
// 1..kMaxLimitKB moves by nDelta (so 10245 and 0 or below can appear); 0 (the
// unlimited text, empty, no digits) becomes "10240" either way; anything else
// becomes the unlimited text.
QString StepLimitText(const QString& strText, int nDelta);
